// The paper evaluator as the page drives it ("JsExt.CotEval"), with a scripted evaluator
// program installed in the install folder's "coteval": the work folder's cleaning, the job's layout
// (package files, converted recordings, file list), the run (output on either stream, more than 4
// KB, 22 or 24 lines, past its time limit, an exit code) and the 46 texts read back.
#include "tavurin/bindings/binding_coteval.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "common/string_util.h"
#include "tavurin/bindings/coteval_runner.h"
#include "tests/support/binding_fixture.h"

namespace {

using namespace bindingtest;
namespace fs = std::filesystem;

// The evaluator's 23 lines (UTF-8 here; written in the system code page).
std::vector<std::string> OutputLines() {
    std::vector<std::string> lines(23, "-");
    lines[0] = "COTEval";
    lines[1] = "result:  Part A 语音语调得分：8.5 信息得分：7.0 总分：15.5 (错漏单词: apple pie )";
    const char* names[8] = {"问题一", "问题二", "问题三", "回答一",
                            "回答二", "回答三", "回答四", "回答五"};
    for (int b = 0; b < 8; ++b)
        lines[3 + 2 * b] = std::string("result:  Part B ") + names[b] + "语言：" +
                           std::to_string(b) + ".5信息：1.0得分：" + std::to_string(b + 10) + "。";
    lines[19] =
        "result:  Part C 10个信息点得分：(1 0 1 1 0 1 1 1 0 1)=7；综合得分：5.5。总分：12.5。";
    lines[20] = "output: 1\t2\t\t3\t4\t5 ";
    return lines;
}
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += StringUtil::Utf8ToAnsi(l) + "\r\n";
    return text;
}

class CotEvalTest : public BindingFixture {
  protected:
    CotEvalTest() : BindingFixture(&binding_coteval::CreateDelegates) {}
    void SetUp() override {
        work_ = home().path() / "coteval";
        installed_ = install().path() / "coteval";
        fs::create_directories(installed_);
        fs::copy_file(FAKE_COTEVAL_PATH, installed_ / "COTEval.exe");
        install().write("coteval/quimbel.dll", "lib");
        install().write("coteval/blank.wav", "blank");
        ASSERT_TRUE(CotEvalRunner::PrepareWorkFolder(home().dir(), install().dir()));
        home().write("coteval/fake_output.txt", Joined(OutputLines()));
        fs::create_directories(home().path() / "temp");
    }
    void Package(const std::string& keyword) {
        home().write("unit_zip_dl/3/0/paper.dat", keyword + "\n");
        home().write("unit_zip_dl/3/0/paper2.dat", "second");
    }
    void WriteStereo44k(const std::string& name, double seconds) {
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* f = sf_open((home().path() / "temp" / (name + ".wav")).c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        const auto frames = static_cast<size_t>(seconds * 44100);
        std::vector<int16_t> samples(frames * 2);
        for (size_t i = 0; i < frames; ++i) {
            samples[2 * i] = static_cast<int16_t>(8000 * std::sin(i * 0.05));
            samples[2 * i + 1] = samples[2 * i];
        }
        sf_writef_short(f, samples.data(), static_cast<sf_count_t>(frames));
        sf_close(f);
    }
    // Sends the request with the recordings given (the rest empty); the reply's flag and texts.
    std::pair<bool, rapidjson::Document> Evaluate(int limit,
                                                  std::vector<std::string> recordings = {},
                                                  const std::string& first = "paper.dat",
                                                  const std::string& second = "paper2.dat") {
        recordings.resize(10);
        ListValue args = Args({I(limit), I(0), I(3), S(second), S(first)});
        for (size_t i = 0; i < 10; ++i) args.SetString(5 + i, recordings[i]);
        EXPECT_TRUE(Send("JsExt.CotEval#p1", args));
        auto replies = PumpUntilReplies(1);
        std::pair<bool, rapidjson::Document> result;
        if (replies.size() != 1) return result;
        EXPECT_EQ(replies[0].name, "JsExt.CotEval#p1");
        result.first = replies[0].args.GetBool(0);
        result.second.Parse(replies[0].args.GetString(1).c_str());
        return result;
    }
    std::string Log() { return home().read("coteval/fake_run.log"); }

    fs::path work_;       // in the data folder
    fs::path installed_;  // the evaluator's folder in the install folder
};

TEST_F(CotEvalTest, StartUpEmptiesTheWorkFolderAndFindsTheEvaluatorInTheInstallation) {
    home().write("coteval/old.dat", "x");
    home().write("coteval/job/rec.wav", "x");
    // An evaluator left in the data folder (by an older layout) is neither used nor kept.
    home().write("coteval/COTEval.exe", "old");
    EXPECT_TRUE(CotEvalRunner::PrepareWorkFolder(home().dir(), install().dir(),
                                                 false));  // a renderer: nothing removed
    EXPECT_TRUE(fs::exists(work_ / "old.dat"));
    EXPECT_TRUE(fs::exists(work_ / "job" / "rec.wav"));
    EXPECT_TRUE(CotEvalRunner::PrepareWorkFolder(home().dir(), install().dir()));
    EXPECT_TRUE(fs::is_empty(work_));
    std::set<std::string> installed;
    for (const auto& e : fs::directory_iterator(installed_))
        installed.insert(e.path().filename().string());
    EXPECT_EQ(installed, (std::set<std::string>{"COTEval.exe", "blank.wav", "quimbel.dll"}));
    // Each of the three must be installed, under its exact name.
    fs::rename(installed_ / "quimbel.dll", installed_ / "Quimbel.dll");
    EXPECT_FALSE(CotEvalRunner::PrepareWorkFolder(home().dir(), install().dir()));
    fs::rename(installed_ / "Quimbel.dll", installed_ / "quimbel.dll");
    fs::remove(installed_ / "blank.wav");
    EXPECT_FALSE(CotEvalRunner::PrepareWorkFolder(home().dir(), install().dir()));
    // The data folder never stands in for the installation.
    home().write("coteval/blank.wav", "blank");
    EXPECT_FALSE(CotEvalRunner::PrepareWorkFolder(home().dir(), install().dir(), false));
}

TEST_F(CotEvalTest, RunsTheJobInTheWorkFolderAndAnswersThe46Texts) {
    Package("lines");
    home().write("coteval/paper.dat", "stale paper of an earlier run");
    WriteStereo44k("r1", 0.5);
    auto [ran, json] = Evaluate(20, {"r1", "", "r1"});
    ASSERT_TRUE(ran);
    ASSERT_TRUE(json.IsObject());
    EXPECT_EQ(json.MemberCount(), 46u);
    auto text = [&](const char* key) { return std::string(json[key].GetString()); };
    EXPECT_EQ(text("pa_r1"), "8.5");
    EXPECT_EQ(text("pa_r3"), "15.5");
    EXPECT_EQ(text("pa_err"), "apple pie");
    EXPECT_EQ(text("pb1_r1"), "0.5");
    EXPECT_EQ(text("pb8_r3"), "17");
    EXPECT_EQ(text("pc_x1"), "1");
    EXPECT_EQ(text("pc_x10"), "1");
    EXPECT_EQ(text("pc_xxx"), "7");
    EXPECT_EQ(text("pc_r3"), "12.5");
    EXPECT_EQ(text("zz_x1"), "1");
    EXPECT_EQ(text("zz_x5"), "5");
    EXPECT_EQ(json.MemberBegin()->name.GetString(), std::string("pa_r1"));

    // The evaluator of the installation ran in the work folder with the paper's file and the list.
    const std::string log = Log();
    EXPECT_NE(log.find("cwd " + work_.string() + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("arg " + (installed_ / "COTEval.exe").string() + "\narg paper.dat\n"),
              std::string::npos)
        << log;
    // Every listed recording, the blank one too, is there for the evaluator to read.
    EXPECT_EQ(log.find("unreadable "), std::string::npos) << log;
    const size_t jobAt = log.find("arg ", log.find("arg paper.dat") + 1) + 4;
    const std::string job = log.substr(jobAt, 36);
    EXPECT_NE(log.find(job + "/testfiles.lst"), std::string::npos);
    std::string list = "./" + job + "/r1.wav\r\n./blank.wav\r\n./" + job + "/r1.wav\r\n";
    for (int i = 0; i < 7; ++i) list += "./blank.wav\r\n";
    EXPECT_NE(log.find("list " + list + "\n"), std::string::npos) << log;
    // This paper's files, not a stale one of the same name.
    EXPECT_EQ(home().read("coteval/paper.dat"), "lines\n");
    EXPECT_EQ(home().read("coteval/paper2.dat"), "second");
    // The recording went in as 16 kHz mono, resampled rather than relabelled.
    SF_INFO info{};
    SNDFILE* f = sf_open((work_ / job / "r1.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    sf_close(f);
    EXPECT_EQ(info.samplerate, 16000);
    EXPECT_EQ(info.channels, 1);
    EXPECT_NEAR(static_cast<double>(info.frames), 8000, 10);
}

TEST_F(CotEvalTest, WhatTheEvaluatorDoesDecidesTheFlag) {
    struct Case {
        const char* keyword;
        int limit;
        bool ran;
    };
    const std::vector<Case> cases = {
        {"lines22", 20, false}, {"lines24", 20, false}, {"stderr", 20, true},
        {"big", 20, true},      {"exit3", 20, true},    {"sleep", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyword);
        Package(c.keyword);
        auto [ran, json] = Evaluate(c.limit);
        EXPECT_EQ(ran, c.ran);
        ASSERT_TRUE(json.IsObject());
        EXPECT_EQ(std::string(json["pa_r1"].GetString()), c.ran ? "8.5" : "");
    }
}

TEST_F(CotEvalTest, WrongRequestsAreAnsweredWithFalseAndNothingRuns) {
    Package("lines");
    ListValue fourteen = Args({I(20), I(0), I(3), S("paper2.dat"), S("paper.dat")});
    for (size_t i = 5; i < 14; ++i) fourteen.SetString(i, "");
    ASSERT_TRUE(Send("JsExt.CotEval", fourteen));
    auto replies = Replies();  // at once
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_FALSE(replies[0].args.GetBool(0));
    rapidjson::Document empty;
    empty.Parse(replies[0].args.GetString(1).c_str());
    ASSERT_TRUE(empty.IsObject());
    EXPECT_EQ(empty.MemberCount(), 46u);
    for (auto& m : empty.GetObject()) EXPECT_STREQ(m.value.GetString(), "");
    EXPECT_FALSE(Send("JsExt.CotEvalX", fourteen));

    EXPECT_FALSE(Evaluate(20, {}, "../../../sys.db").first);
    EXPECT_FALSE(Evaluate(20, {"../x"}).first);
    EXPECT_FALSE(Evaluate(20, {}, "missing.dat").first);
    EXPECT_EQ(Log(), "");
}

// Names from the page and the package that reach the evaluator's command line and its work
// folder: a name that looks like an option is still the file, shell characters are plain
// bytes, and a package file can never take the place of the installed evaluator, its library
// or the blank recording, nor a recording name add lines to the file list.
TEST_F(CotEvalTest, HostileNamesStayFileNamesOfTheWorkFolder) {
    struct Case {
        std::string first, second;
        std::vector<std::string> recordings;
        bool ran;
        std::string argument;  // the evaluator's first argument when it ran
    };
    const std::vector<Case> cases = {
        {"-paper.dat", "paper2.dat", {}, true, "./-paper.dat"},
        {"--help", "paper2.dat", {}, true, "./--help"},
        {"-oProxyCommand=id", "paper2.dat", {}, true, "./-oProxyCommand=id"},
        {"$(id)", "paper2.dat", {}, true, "$(id)"},
        {"`id`;rm -rf ~", "paper2.dat", {}, true, "`id`;rm -rf ~"},
        {"COTEval.exe", "paper2.dat", {}, false, ""},
        {"paper.dat", "quimbel.dll", {}, false, ""},
        {"blank.wav", "paper2.dat", {}, false, ""},
        {"paper.dat", "paper2.dat", {"r1\r\n./evil"}, false, ""},
        {"paper.dat", "paper2.dat", {"r1\nr1"}, false, ""},
        // A zero byte ends the page's text on its way in: what is left names the paper's file.
        {std::string("paper.dat\0/../../sys.db", 23), "paper2.dat", {}, true, "paper.dat"},
        {"/etc/passwd", "paper2.dat", {}, false, ""},
        {"..", "paper2.dat", {}, false, ""},
        {std::string(300, 'p'), "paper2.dat", {}, false, ""},
    };
    const auto evaluatorSize = fs::file_size(installed_ / "COTEval.exe");
    WriteStereo44k("r1", 0.2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first.substr(0, 40) + " / " + c.second);
        Package("lines");
        for (const std::string& name : {c.first, c.second}) {
            if (name.size() < 255 && name.find('\0') == std::string::npos &&
                name.find('/') == std::string::npos && name != "..")
                home().write("unit_zip_dl/3/0/" + name, "#!/bin/sh\nlines\n");
        }
        fs::remove(work_ / "fake_run.log");
        auto [ran, json] = Evaluate(20, c.recordings, c.first, c.second);
        EXPECT_EQ(ran, c.ran);
        const std::string log = Log();
        if (c.ran) {
            EXPECT_NE(log.find("\narg " + c.argument + "\narg "), std::string::npos) << log;
        } else {
            EXPECT_EQ(log, "");
        }
        // The installation's own files are untouched.
        EXPECT_EQ(fs::file_size(installed_ / "COTEval.exe"), evaluatorSize);
        EXPECT_EQ(install().read("coteval/quimbel.dll"), "lib");
        EXPECT_EQ(install().read("coteval/blank.wav"), "blank");
        if (c.ran) {
            EXPECT_EQ(home().read("coteval/blank.wav"), "blank");
        }
    }
}

TEST(CotOutput, LinesThatDoNotFitLeaveTheirFieldsEmpty) {
    tavtest::ScopedEnv codepage("TAV_CODEPAGE", "CP936");
    auto lines = OutputLines();
    lines[1] = "result:  Part A 语音语调得分：8.5 信息得分：7.0 总分：15.5";
    lines[3] = "garbage";
    lines[19] =
        "result:  Part C 10个信息点得分：(1 0 1 1 0 1 1 1 0)=6；综合得分：5.5。总分：11.5。";
    const EvalParamRecord record = ParseCotOutput(Joined(lines));
    const auto& f = record.fields;
    EXPECT_EQ(f[0], "8.5");
    EXPECT_EQ(f[3], "");
    EXPECT_EQ(f[4], "");
    EXPECT_EQ(f[7], "1.5");
    for (int i = 28; i < 38; ++i) EXPECT_EQ(f[i], "") << i;
    EXPECT_EQ(f[38], "6");
    EXPECT_EQ(f[40], "11.5");
    EXPECT_EQ(f[45], "5");
    lines.pop_back();
    EXPECT_EQ(ParseCotOutput(Joined(lines)).fields[0], "");
}

// The evaluator's output is outside text: a line of any length is read without ending the
// program (the pattern engine once recursed once per character).
TEST(CotOutput, LongLinesAreReadToo) {
    tavtest::ScopedEnv codepage("TAV_CODEPAGE", "CP936");
    auto lines = OutputLines();
    const std::string digits(100000, '8');
    lines[1] = "result:  Part A 语音语调得分：" + digits + " 信息得分：7.0 总分：15.5";
    lines[20] = "output:" + std::string(100000, 'x');
    const EvalParamRecord record = ParseCotOutput(Joined(lines));
    const auto& f = record.fields;
    EXPECT_EQ(f[0], digits);
    EXPECT_EQ(f[1], "7.0");
    EXPECT_EQ(f[2], "15.5");
    EXPECT_EQ(f[41], "");  // not five values
    EXPECT_EQ(f[7], "1.5");
}

}  // namespace
