// The speech client unit as the page meets it, with the scripted client library loaded through
// the setting: names and argument forms, the login, one session's chunks and status sequences,
// and every request end to end over unit and activity packages, with the evaluation logs the
// companion receives.
#include "tavurin/bindings/iflytek/binding_speechevaluation.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "common/code_page.h"
#include "common/string_util.h"
#include "platform/ipc/exam_message.h"
#include "platform/ipc/local_window.h"
#include "platform/speech/ise_client.h"
#include "tavurin/bindings/binding_audio.h"
#include "tests/support/binding_fixture.h"
#include "tests/support/evaluation_log_receiver.h"
#include "tests/support/ise_result_documents.h"
#include "tests/support/page_package.h"

namespace {

using namespace bindingtest;
using namespace std::chrono_literals;

// The scripted answer library hands its verdict back in code page 936, so the wide literal it is
// written as passes through here first.
std::string Gbk(const std::wstring& text) {
    return tav::codepage::Encode(text.data(), text.size(), "CP936", "?");
}

using LogReceiver = tavtest::EvaluationLogReceiver;

// A plain substring match, so the parts looked for carry their own delimiters: the comma in
// "\"score\": 86.4," is what tells a logged 86.4 from 86.44.
bool Has(const std::string& log, const std::string& part) {
    return log.find(part) != std::string::npos;
}

// Item 1 is a single word and item 2 a sentence, so the item number a request names decides which
// text and which category the session is expected to get.
constexpr char kUnitList[] = R"(<?xml version="1.0" encoding="utf-8"?>
<xml><items>
 <item><itemId>1</itemId><content>apple</content></item>
 <item><itemId>2</itemId><content>Good morning, sir.</content></item>
 <item><itemId>3</itemId><content>aa</content></item>
</items></xml>)";

// A record is addressed by section, item and record number: "1.2.3" is secId 1, itemId 2, recId 3,
// the PD record. Record 4 has no evalTxts at all, and recScore is the full mark a result is scaled
// to.
constexpr char kRecords[] = R"(<?xml version="1.0" encoding="utf-8"?>
<xml><dicUrl>words.dic</dicUrl><sections><section><secId>1</secId><items><item><itemId>2</itemId><mp3Recs>
 <mp3Rec><recId>1</recId><evalType>PA</evalType><recScore>5</recScore>
  <evalTxts><evalTxt>Good morning.</evalTxt><evalTxt>How are you?</evalTxt></evalTxts></mp3Rec>
 <mp3Rec><recId>2</recId><evalType>PC</evalType><recScore>6</recScore>
  <evalTxts><evalTxt>I like it.</evalTxt></evalTxts></mp3Rec>
 <mp3Rec><recId>3</recId><evalType>PD</evalType><recScore>6</recScore>
  <evalTxts><evalTxt>x</evalTxt></evalTxts></mp3Rec>
 <mp3Rec><recId>4</recId><evalType>PA</evalType><recScore>5</recScore></mp3Rec>
</mp3Recs></item></items></section></sections></xml>)";

// Runs the speech delegates against the scripted client. A test writes a script, sends a request
// through Ask, then reads what the client saw from the files it leaves in ise_: the call log by
// Calls, Writes and Params, and the evaluation text by Text.
class SpeechEvaluationTest : public BindingFixture {
  protected:
    SpeechEvaluationTest() : BindingFixture(&binding_speechevaluation::CreateDelegates) {}

    void SetUp() override {
        // The client and the deadline sit behind free functions and outlive a single test, so both
        // are set afresh here and again in TearDown.
        binding_speechevaluation::ResetIseClient();
        binding_speechevaluation::SetResultDeadline(5s);
        runner_->SetXfSpeechEvaluationAppId("app-1");
        ise_.write("word.xml", isetest::kWordResult);
        ise_.write("sentence.xml", isetest::kSentenceResult);
        ise_.write("best.xml", isetest::kBestSentenceResult);
        ise_.write("chapter.xml", isetest::kChapterResult);
        ise_.write("rejected.xml", isetest::kRejectedResult);
        // A result line holds the status, the error code and the document to hand out, with "-"
        // for no document. Status 5 ends the polling and 2 means more is to come, so this default
        // completes on the first poll.
        Script("result 5 0 word.xml\n");
        // 64000 bytes is the largest recording that goes out in a single audio write, which keeps
        // the call lists of most cases short.
        Recording("rec1", 64000);
        unit_.Write("list.xml", kUnitList);
    }
    void TearDown() override {
        binding_speechevaluation::ResetIseClient();
        binding_speechevaluation::SetResultDeadline(60s);
        // AnswerPartTest installs a callback that captures the fixture, and it has no TearDown of
        // its own. Clearing it here keeps the binding from holding a pointer to a destroyed
        // object.
        binding_audio::SetAnswerLibrary(nullptr);
    }

    // Starts a fresh scenario: the old call log and session texts go with the old script, so
    // Calls, Params and Text report only what follows. Tests that run several requests count on
    // this when they look at session 1 after each new script.
    void Script(const std::string& text) {
        ise_.write("script", text);
        std::filesystem::remove(ise_.path() / "calls.log");
        // Clears the texts of sessions 1 to 9; a scenario with more sessions than that would need
        // a higher bound, or Text could return a stale file.
        for (int session = 1; session < 10; ++session)
            std::filesystem::remove(ise_.path() / ("text." + std::to_string(session)));
    }
    // Writes filler bytes without a WAV header. The evaluation sends the file as it stands, so the
    // size given here equals the sum of the write sizes in the call log.
    void Recording(const std::string& name, size_t bytes) {
        home().write("temp/" + name + ".wav", std::string(bytes, 'r'));
    }
    // The client's calls since the script was written; login lines left out unless asked.
    std::vector<std::string> Calls(bool logins = false) {
        // A log that does not exist cannot be opened, so the loop reads nothing and the result is
        // empty; this is how tests see that the client was never called.
        std::ifstream log(ise_.path() / "calls.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(log, line);)
            if (logins || line.rfind("login", 0) != 0) lines.push_back(line);
        return lines;
    }
    std::vector<std::string> Writes() {
        std::vector<std::string> writes;
        for (const std::string& c : Calls())
            if (c.rfind("write", 0) == 0) writes.push_back(c);
        return writes;
    }
    std::string Text(int session = 1) {
        // Binary mode keeps the "\r\n" in the text from being translated on Windows. A missing
        // file yields "", which tests use to show that no session received a text.
        std::ifstream in(ise_.path() / ("text." + std::to_string(session)), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string Params(int session = 1) {
        int n = 0;
        // The counter rises only on begin lines because the prefix test comes first. substr(6)
        // drops "begin " and leaves the bare parameter string; with fewer sessions than asked for,
        // the result is empty.
        for (const std::string& c : Calls())
            if (c.rfind("begin ", 0) == 0 && ++n == session) return c.substr(6);
        return "";
    }

    // Sends one message and pumps until its answer arrives, for requests whose work may finish on
    // another thread. It uses EXPECT because a gtest ASSERT returns void and cannot stand in a
    // function with a result; without a reply the caller gets an empty Reply.
    Reply Ask(const std::string& name, const ListValue& args) {
        EXPECT_TRUE(Send(name, args)) << name;
        auto replies = PumpUntilReplies(1);
        EXPECT_EQ(replies.size(), 1u) << name;
        return replies.empty() ? Reply{} : replies[0];
    }
    static std::string Text3(const Reply& r, size_t i) { return r.args.GetString(i); }

    // Must stay above iseDir_, whose initialiser takes its path: members are built in the order
    // they are declared.
    tavtest::TempDir ise_;
    // The environment is set while the fixture is constructed, before SetUp resets the client, so
    // the next load finds the scripted library.
    tavtest::ScopedEnv library_{tav::speech::kIseClientLibrarySetting, FAKE_ISE_CLIENT_PATH};
    tavtest::ScopedEnv iseDir_{"TAV_FAKE_ISE_DIR", ise_.dir()};
    tavtest::TempDir runtime_;
    tavtest::ScopedEnv runtimeEnv_{"TAV_RUNTIME_DIR", runtime_.dir()};
    // The package takes the unit type first and the unit id second, while the messages send the id
    // first: this type 5, id 12 package is reached by I(12), I(5).
    tavtest::PagePackage unit_{home().dir(), 5, 12};
};

// Parameter strings are compared whole, so a changed order or an added key fails the tests. These
// three without vad keys belong to item, answer part and listening requests.
const std::string kWordParams =
    "sub=ise,category=read_word,language=en_us,aue=speex-wb;7,auf=audio/L16;rate=16000";
const std::string kSentenceParams =
    "sub=ise,category=read_sentence,language=en_us,aue=speex-wb;7,auf=audio/L16;rate=16000";
const std::string kChapterParams =
    "sub=ise,category=read_chapter,language=en_us,aue=speex-wb;7,auf=audio/L16;rate=16000";
// The vad forms are expected where a whole reading text is evaluated: SpeechEvaluationPlus and the
// folder form of SpeechEvaluationActivity.
const std::string kVadSentenceParams =
    "sub=ise,category=read_sentence,language=en_us,vad_enable=1,vad_timeout=30000,vad_speech_tail="
    "30000,"
    "aue=speex-wb;7,auf=audio/L16;rate=16000";
const std::string kVadChapterParams =
    "sub=ise,category=read_chapter,language=en_us,vad_enable=1,vad_timeout=30000,vad_speech_tail="
    "30000,"
    "aue=speex-wb;7,auf=audio/L16;rate=16000";

// --- names, forms, login ------------------------------------------------------------------------

TEST_F(SpeechEvaluationTest, NamesReachTheirHandlerAndALoginFailureIsAnswered) {
    runner_->SetXfSpeechEvaluationAppId("");  // no app id: the login fails without a call
    struct Case {
        const char* name;
        ListValue args;
        const char* score;
    };
    // One accepted argument form for each handler, plus the eight-argument form of the first. What
    // follows "#" is the page's own tag and may be missing. The answer part handler reports
    // failure with the score "0.0", the others here with an empty one.
    const std::vector<Case> cases = {
        {"JsExt.SpeechEvaluation#abc", Args({S("rec1"), I(12), I(5), S(""), I(1)}), ""},
        {"JsExt.SpeechEvaluation", Args({S("rec1"), I(12), I(5), S(""), I(1), I(2), I(3), I(4)}),
         ""},
        {"JsExt.SpeechEvaluationPlus#12", Args({S("rec1"), I(12), I(5), S(""), I(1)}), ""},
        {"JsExt.SpeechEvaluationActivity#1", Args({S("rec1"), S("act"), S("f.dat"), I(1)}), ""},
        {"JsExt.SpeechEvaluationPlusActivityABC#1",
         Args({S("rec1"), I(0), I(0), I(0), I(12), S("act"), S("1.2.1")}), ""},
        {"JsExt.SpeechEvaluationPartAbc#1", Args({S("rec1"), I(12), I(5), S("1.2.1")}), "0.0"},
        {"JsExt.SpeechEvaluationListenTest#1",
         Args({S("rec1"), I(12), I(5), S(""), I(0), S("yes"), I(2)}), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply r = Ask(c.name, c.args);
        // The reply must carry the full name with its tag, since that is how the page finds the
        // callback waiting for it.
        EXPECT_EQ(r.name, c.name);
        EXPECT_EQ(r.args.GetString(0), c.score);
        EXPECT_EQ(r.args.GetString(2), "测评引擎初始化失败");
    }
    // A name has to match completely up to the "#": a longer word, a space or a cut-off name is
    // left unhandled, and Send returns false.
    for (const char* other :
         {"JsExt.SpeechEvaluationX", "JsExt.SpeechEvaluation abc", "JsExt.SpeechEval"})
        EXPECT_FALSE(Send(other, Args({S("rec1")}))) << other;
    // Login lines are asked for here, because the point is that without an app id not even a login
    // is tried.
    EXPECT_TRUE(Calls(true).empty());
}

TEST_F(SpeechEvaluationTest, ArgumentsOfNoFormAreAnsweredAtOnceWithoutASession) {
    struct Case {
        const char* name;
        ListValue args;
        const char* score;
    };
    // Wrong counts and wrong types both count as no form. SpeechEvaluation takes five or eight
    // arguments, so six and seven fail; the SpeechEvaluationPlus case has the right count but an
    // integer where the fourth argument must be text.
    const std::vector<Case> cases = {
        {"JsExt.SpeechEvaluation#1", Args({S("rec1"), I(12), I(5), S(""), I(1), I(2)}), ""},
        {"JsExt.SpeechEvaluation#2", Args({S("rec1"), I(12), I(5), S(""), I(1), I(2), I(3)}), ""},
        {"JsExt.SpeechEvaluationPlus#3",
         Args({S("rec1"), I(12), I(5), I(0), I(1), I(2), I(3), I(4)}), ""},
        {"JsExt.SpeechEvaluationActivity#4",
         Args({S("rec1"), S("act"), S("act"), S(""), I(1), I(2), I(3), I(4)}), ""},
        {"JsExt.SpeechEvaluationPlusActivityABC#5",
         Args({S("rec1"), S("x"), I(0), I(0), I(12), S("act"), S("1.2.1")}), ""},
        {"JsExt.SpeechEvaluationPartAbc#6", Args({S("rec1"), I(12), I(5), S("1.2.1"), I(1)}),
         "0.0"},
        {"JsExt.SpeechEvaluationListenTest#7",
         Args({S("rec1"), I(12), I(5), S(""), I(0), S("yes")}), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Send(c.name, c.args));
        // Answered on the thread the message arrived on: nothing was posted.
        const auto replies = Replies();
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].name, c.name);
        EXPECT_EQ(replies[0].args.GetString(0), c.score);
        // The error text stays empty for a malformed request, unlike a failed login, which names
        // its cause.
        EXPECT_EQ(replies[0].args.GetString(2), "");
    }
    EXPECT_TRUE(Calls().empty());
}

TEST_F(SpeechEvaluationTest, LoginTriesThreeTimesOnceAndAFailureIsTriedAgainByTheNextRequest) {
    // Six login answers for two rounds of three tries: the first request uses up three failures,
    // the second gets two more and then the 0 that succeeds.
    Script("login 10407 10407 10407 10407 10407 0\nresult 5 0 word.xml\n");
    const ListValue args = Args({S("rec1"), I(12), I(5), S(""), I(1)});
    EXPECT_EQ(Ask("JsExt.SpeechEvaluation#1", args).args.GetString(2), "测评引擎初始化失败");
    EXPECT_EQ(Calls(true), std::vector<std::string>(3, "login appid = app-1"));
    EXPECT_FALSE(runner_->IsIFlySpeechReady());
    // The next request tries again; its third try succeeds and stays so.
    EXPECT_EQ(Ask("JsExt.SpeechEvaluation#2", args).args.GetString(0), "86.4");
    // The third request finds the login already made and adds none.
    EXPECT_EQ(Ask("JsExt.SpeechEvaluation#3", args).args.GetString(0), "86.4");
    // Calls(true) counts everything and Calls() leaves the logins out, so the difference is the
    // number of logins: 3 + 3 + 0 = 6.
    EXPECT_EQ(Calls(true).size() - Calls().size(), 6u);
    EXPECT_TRUE(runner_->IsIFlySpeechReady());
    // At shut-down the runner logs the client out once.
    binding_speechevaluation::InstallLogoutService(*runner_);
    runner_->Shutdown();
    EXPECT_EQ(Calls().back(), "logout");
}

TEST_F(SpeechEvaluationTest, NoClientConfiguredFailsTheLogin) {
    // Overrides the library setting of the fixture for the length of this test.
    tavtest::ScopedEnv none(tav::speech::kIseClientLibrarySetting, "");
    // The setting changed after SetUp had reset the client, so it is reset once more to make the
    // next request look the library up again.
    binding_speechevaluation::ResetIseClient();
    const Reply r =
        Ask("JsExt.SpeechEvaluationPartAbc", Args({S("rec1"), I(12), I(5), S("1.2.1")}));
    EXPECT_EQ(r.args.GetString(0), "0.0");
    EXPECT_EQ(r.args.GetString(2), "测评引擎初始化失败");
}

// --- one session
// ----------------------------------------------------------------------------------

TEST_F(SpeechEvaluationTest, RecordingsGoInChunksOfOneSecondWithTheRemainderUpToTwo) {
    struct Case {
        size_t bytes;
        std::vector<std::string> writes;
    };
    // One second at 16000 samples of 2 bytes is 32000 bytes. A second is split off while more than
    // 64000 bytes remain: 64001 gives 32000 and then 32001, while 96000 gives 32000 and then
    // 64000. The first write is marked 1, later ones 2, and an empty write marked 4 closes the
    // audio.
    const std::vector<Case> cases = {
        {64000, {"write 64000 1", "write 0 4"}},
        {64001, {"write 32000 1", "write 32001 2", "write 0 4"}},
        {96000, {"write 32000 1", "write 64000 2", "write 0 4"}},
        {160000, {"write 32000 1", "write 32000 2", "write 32000 2", "write 64000 2", "write 0 4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        // The first poll brings an unfinished result without a document, so the score is right
        // only if the binding polls again.
        Script("result 2 0 -\nresult 5 0 word.xml\n");
        Recording("rec1", c.bytes);
        const Reply r = Ask("JsExt.SpeechEvaluation", Args({S("rec1"), I(12), I(5), S(""), I(1)}));
        EXPECT_EQ(r.args.GetString(0), "86.4");
        EXPECT_EQ(r.args.GetString(2), "");
        EXPECT_EQ(Writes(), c.writes);
        // The session has to be closed as the last call, after the result was taken.
        EXPECT_EQ(Calls().back(), "end sid-1");
    }
}

TEST_F(SpeechEvaluationTest, SessionStatusSequences) {
    // A low score for the partial result: were it read as the final one, the reply would not be
    // 86.4.
    ise_.write(
        "low.xml",
        R"(<xml_result><read_word><rec_paper><read_word total_score="1.0"/></rec_paper></read_word></xml_result>)");
    struct Case {
        const char* what;
        std::string script;
        size_t bytes;
        std::vector<std::string> calls;
        const char* error;
        const char* score;
    };
    // A write line of the script gives the number of the write, its error code and two statuses: 3
    // in the first means end of speech, 0 in the second that a result can be fetched already.
    // "text 13" is the length of "[word]\r\napple", 6 + 2 + 5. Once a session has begun, every
    // path closes it with "end sid-1".
    const std::vector<Case> cases = {
        {"begin fails: the session ends at once",
         "begin 10101\n",
         64000,
         {"begin " + kWordParams, "end (none)"},
         "开始测评会话失败 错误码 10101",
         "0.0"},
        {"text put fails: the session goes on",
         "text 10109\nresult 5 0 word.xml\n",
         64000,
         {"begin " + kWordParams, "text 13", "write 64000 1", "write 0 4", "result", "end sid-1"},
         "写入测评文本失败 错误码 10109",
         "86.4"},
        {"a chunk write fails",
         "write 1 10114 0 2\n",
         96000,
         {"begin " + kWordParams, "text 13", "write 32000 1", "end sid-1"},
         "测评音频写入失败 错误码 10114",
         "0.0"},
        {"end of speech after the first chunk",
         "write 1 0 3 2\nresult 5 0 word.xml\n",
         96000,
         {"begin " + kWordParams, "text 13", "write 32000 1", "write 0 4", "result", "end sid-1"},
         "",
         "86.4"},
        {"a partial result is fetched but not read",
         "write 1 0 0 0\nresult 2 0 low.xml\nresult 5 0 word.xml\n",
         96000,
         {"begin " + kWordParams, "text 13", "write 32000 1", "result", "write 64000 2",
          "write 0 4", "result", "end sid-1"},
         "",
         "86.4"},
        {"a partial result fails",
         "write 1 0 0 0\nresult 2 10150 -\n",
         96000,
         {"begin " + kWordParams, "text 13", "write 32000 1", "result", "end sid-1"},
         "获取测评结果失败 错误码 10150",
         "0.0"},
        {"the closing write fails",
         "write 2 10120 0 2\n",
         64000,
         {"begin " + kWordParams, "text 13", "write 64000 1", "write 0 4", "end sid-1"},
         "写入测评音频失败 错误码 10120.",
         "0.0"},
        {"result polling fails",
         "result 2 0 -\nresult 2 10160 -\n",
         64000,
         {"begin " + kWordParams, "text 13", "write 64000 1", "write 0 4", "result", "result",
          "end sid-1"},
         "测评结果获取失败 错误码 10160",
         "0.0"},
        {"a missing recording is reported",
         "",
         0,
         {"begin " + kWordParams, "text 13", "end sid-1"},
         "录音文件读取失败",
         "0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Script(c.script);
        // The last case has no recording, so the file of the case before it must be gone;
        // otherwise its audio would be sent.
        std::filesystem::remove(home().path() / "temp" / "rec1.wav");
        if (c.bytes) Recording("rec1", c.bytes);
        const Reply r = Ask("JsExt.SpeechEvaluation", Args({S("rec1"), I(12), I(5), S(""), I(1)}));
        EXPECT_EQ(Calls(), c.calls);
        EXPECT_EQ(r.args.GetString(2), c.error);
        // A failed text put is the one case with both an error and a score: the session runs on
        // and the reply carries the two together.
        EXPECT_EQ(r.args.GetString(0), c.score);
    }
    // The results went to the bounded debug copy in the data folder.
    std::ifstream debug(home().path() / "output.txt");
    const std::string kept((std::istreambuf_iterator<char>(debug)), {});
    // 1.0 comes from low.xml, so a partial result is copied too although its score is not used.
    // 4.3215 is from the word document; times 20 it makes 86.43, which is answered as 86.4.
    EXPECT_NE(kept.find("total_score=\"1.0\""), std::string::npos);
    EXPECT_NE(kept.find("4.3215"), std::string::npos);
}

TEST_F(SpeechEvaluationTest, PollingThatNeverCompletesGivesUpAtTheDeadline) {
    // Short enough to keep the test quick; TearDown puts the long deadline back.
    binding_speechevaluation::SetResultDeadline(300ms);
    Script("stall\n");
    const Reply r = Ask("JsExt.SpeechEvaluation", Args({S("rec1"), I(12), I(5), S(""), I(1)}));
    EXPECT_EQ(r.args.GetString(2), "测评结果获取超时");
    EXPECT_EQ(r.args.GetString(0), "0.0");
    // Giving up still closes the session, so a stalled evaluation does not leave one open in the
    // client.
    EXPECT_EQ(Calls().back(), "end sid-1");
}

// --- requests end to end ---------------------------------------------------------------------

TEST_F(SpeechEvaluationTest, UnitItemEvaluationByWordOrSentenceWithItsLogs) {
    // Set up before the first request, so that no log can be sent before there is a window to
    // receive it.
    LogReceiver companion;
    ASSERT_TRUE(companion.ok());
    // A word item: the word category and one score per word.
    Script("result 5 0 word.xml\n");
    // The eight-argument form: the fifth value picks the item and the seventh is the task, which
    // come back in the log as senId 1 and taskId 901.
    Reply r = Ask("JsExt.SpeechEvaluation#a7",
                  Args({S("rec1"), I(12), I(5), S(""), I(1), I(2), I(901), I(4)}));
    EXPECT_EQ(r.name, "JsExt.SpeechEvaluation#a7");
    EXPECT_EQ(r.args.GetString(0), "86.4");
    ASSERT_EQ(r.args.GetList(1).GetSize(), 1u);
    EXPECT_FLOAT_EQ(static_cast<float>(r.args.GetList(1).GetDouble(0)), 86.43f);
    EXPECT_EQ(Params(), kWordParams);
    // A text from the item list stands on its own line after the marker, and the marker follows
    // the category: "[word]" here, "[content]" for the sentence below.
    EXPECT_EQ(Text(), "[word]\r\napple");

    // A sentence item: the sentence category and one score per sentence; the short form logs
    // the unrounded score.
    Script("result 5 0 sentence.xml\n");
    r = Ask("JsExt.SpeechEvaluation#a8", Args({S("rec1"), I(12), I(5), S(""), I(2)}));
    EXPECT_EQ(r.args.GetString(0), "86.4");
    ASSERT_EQ(r.args.GetList(1).GetSize(), 1u);
    EXPECT_FLOAT_EQ(static_cast<float>(r.args.GetList(1).GetDouble(0)), 82.0f);
    EXPECT_EQ(Params(), kSentenceParams);
    EXPECT_EQ(Text(), "[content]\r\nGood morning, sir.");

    // No item list: nothing to evaluate against, no session, the log still sent with 0.
    Script("result 5 0 word.xml\n");
    r = Ask("JsExt.SpeechEvaluation", Args({S("rec1"), I(99), I(5), S(""), I(1)}));
    EXPECT_EQ(r.args.GetString(0), "0.0");
    EXPECT_EQ(r.args.GetString(2), "加载测评文本失败");
    EXPECT_TRUE(Calls().empty());
    // A recording name that leaves its folder is refused.
    r = Ask("JsExt.SpeechEvaluation", Args({S("../rec1"), I(12), I(5), S(""), I(1)}));
    EXPECT_EQ(r.args.GetString(2), "文件名无效");

    // Three logs for four requests: the missing item list is logged with 0, while the refused file
    // name accounts for none.
    const auto logs = companion.WaitFor(3);
    ASSERT_EQ(logs.size(), 3u);
    EXPECT_TRUE(Has(logs[0], "\"senId\": \"1\"")) << logs[0];
    EXPECT_TRUE(Has(logs[0], "\"taskId\": \"901\"")) << logs[0];
    EXPECT_TRUE(Has(logs[0], "\"score\": 86.4,")) << logs[0];
    EXPECT_TRUE(Has(logs[0], "\"evalType\": 2")) << logs[0];
    EXPECT_TRUE(Has(logs[1], "\"score\": 86.44,")) << logs[1];
    // The five-argument form brings no task, so the key is left out of the log rather than sent
    // empty.
    EXPECT_FALSE(Has(logs[1], "taskId")) << logs[1];
    EXPECT_TRUE(Has(logs[2], "\"unitId\": \"99\"")) << logs[2];
    EXPECT_TRUE(Has(logs[2], "\"score\": 0,")) << logs[2];
}

TEST_F(SpeechEvaluationTest, UnitTextEvaluationFromDataJsonOrTheItemList) {
    LogReceiver companion;
    ASSERT_TRUE(companion.ok());
    tavtest::PagePackage reading(home().dir(), 131, 7);
    // The expected text below shows the clean-up: the speaker "Amy:" is dropped, the digit 2
    // becomes the word two with its own spaces around it, and a content ends in one space whether
    // it had one, like "Bye. ", or not.
    reading.Write("data.json",
                  R"({"detailList":[{"content":"Amy: Hello 2 you"},{"content":"Bye. "}]})");
    Script("result 5 0 sentence.xml\n");
    Reply r = Ask("JsExt.SpeechEvaluationPlus#1",
                  Args({S("rec1"), I(7), I(131), S(""), I(0), I(2), I(5), I(6)}));
    EXPECT_EQ(r.args.GetString(0), "86.4");
    // The detail is one string with five decimals here, where SpeechEvaluation answers a list of
    // numbers.
    EXPECT_EQ(r.args.GetString(1), "0.90000,0.60000,1.00000");
    EXPECT_EQ(Text(), "[content]Hello  two  you Bye. ");
    EXPECT_EQ(Params(), kVadSentenceParams);

    // 300 bytes of text read as a chapter, 299 as a sentence.
    for (const size_t length : {size_t(290), size_t(289)}) {
        SCOPED_TRACE(length);
        reading.Write("data.json",
                      R"({"detailList":[{"content":")" + std::string(length, 'a') + "\"}]}");
        Script("result 5 0 chapter.xml\nresult 5 0 sentence.xml\n");
        r = Ask("JsExt.SpeechEvaluationPlus", Args({S("rec1"), I(7), I(131), S(""), I(0)}));
        // The marker "[content]" adds nine bytes and the closing space one: 290 letters make
        // exactly 300, the lower bound of a chapter, and 289 make 299.
        EXPECT_EQ(Text().size(), length + 10);
        EXPECT_EQ(Params(), length == 290 ? kVadChapterParams : kVadSentenceParams);
        // The script starts afresh in both passes, so both sessions get the chapter document
        // first. The sentence evaluation finds no score of its own category in it and answers
        // "0.0".
        EXPECT_EQ(r.args.GetString(0), length == 290 ? "90.0" : "0.0");
    }

    // Unit type 41 reads data.json only while the external-resource flag is set.
    tavtest::PagePackage external(home().dir(), 41, 3);
    external.Write("data.json", R"({"detailList":[{"content":"outside"}]})");
    // Both sources exist with different texts, so the text of the session shows which one was
    // read.
    external.Write("list.xml", kUnitList);
    Script("result 5 0 sentence.xml\n");
    Ask("JsExt.SpeechEvaluationPlus", Args({S("rec1"), I(3), I(41), S(""), I(2)}));
    EXPECT_EQ(Text(), "[content]\r\nGood morning, sir.");
    runner_->SetExternalUnitRes(true);
    Script("result 5 0 sentence.xml\n");
    Ask("JsExt.SpeechEvaluationPlus", Args({S("rec1"), I(3), I(41), S(""), I(2)}));
    EXPECT_EQ(Text(), "[content]outside ");
    runner_->SetExternalUnitRes(false);

    // Another unit without a list: no text, no session, "0.0", the log still sent.
    Script("");
    r = Ask("JsExt.SpeechEvaluationPlus", Args({S("rec1"), I(4), I(5), S(""), I(2)}));
    EXPECT_EQ(r.args.GetString(0), "0.0");
    EXPECT_EQ(r.args.GetString(2), "加载测评文本失败");
    EXPECT_TRUE(Calls().empty());

    // One log from the first request, two from the length cases, two from type 41 and one from the
    // unit without a list make six.
    const auto logs = companion.WaitFor(6);
    ASSERT_EQ(logs.size(), 6u);
    EXPECT_TRUE(Has(logs[0], "\"score\": 86.4,")) << logs[0];
    EXPECT_TRUE(Has(logs[0], "\"evalModel\": 2")) << logs[0];
    EXPECT_TRUE(Has(logs[5], "\"unitId\": \"4\"")) << logs[5];
}

TEST_F(SpeechEvaluationTest, ActivityEvaluationInItsThreeForms) {
    LogReceiver companion;
    ASSERT_TRUE(companion.ok());
    // The folder name is spelled this way in the path the binding reads, so it must not be
    // corrected here alone.
    home().write("unit_zip_dl/AcitivityRes/act1/data.json",
                 R"({"detailList":[{"content":"We go."}]})");
    home().write("unit_zip_dl/AcitivityRes/act1/list.xml", kUnitList);

    Script("result 5 0 sentence.xml\n");
    // An integer in second place marks the folder form, which evaluates the whole data.json text.
    // It is logged as unit type 131 with that integer, 55, as the unit id.
    Reply r = Ask("JsExt.SpeechEvaluationActivity#d",
                  Args({S("rec1"), I(55), S("act1"), S(""), I(4), I(2), I(3), I(1)}));
    EXPECT_EQ(r.args.GetString(0), "86.4");
    EXPECT_EQ(r.args.GetString(1), "0.90000,0.60000,1.00000");
    EXPECT_EQ(Text(), "[content]We go. ");
    EXPECT_EQ(Params(), kVadSentenceParams);

    // The item forms without a form file take the item list's text: a word is read as a word
    // and answers no detail.
    Script("result 5 0 word.xml\n");
    r = Ask("JsExt.SpeechEvaluationActivity#i",
            Args({S("rec1"), S("act1"), S("none.dat"), I(1), I(55), I(140), I(2), I(3), I(1)}));
    EXPECT_EQ(Text(), "[content]\r\napple");
    // Item requests of an activity are sent as sentences even for the single word apple, unlike
    // SpeechEvaluation, which uses the word category for the same item.
    EXPECT_EQ(Params(), kSentenceParams);
    EXPECT_EQ(r.args.GetString(0), "0.0");  // a sentence read gets no word document's score
    Script("result 5 0 sentence.xml\n");
    // The four-argument form has no unit type to report, so its log shows the folder name act1 in
    // that place, with the unrounded score.
    r = Ask("JsExt.SpeechEvaluationActivity#s", Args({S("rec1"), S("act1"), S("none.dat"), I(2)}));
    EXPECT_EQ(r.args.GetString(0), "86.4");
    EXPECT_EQ(Text(), "[content]\r\nGood morning, sir.");
    // An unknown folder: no text.
    r = Ask("JsExt.SpeechEvaluationActivity", Args({S("rec1"), S("none"), S("none.dat"), I(2)}));
    EXPECT_EQ(r.args.GetString(2), "加载测评文本失败");
    r = Ask("JsExt.SpeechEvaluationActivity", Args({S("rec1"), S(".."), S("none.dat"), I(2)}));
    EXPECT_EQ(r.args.GetString(2), "文件名无效");

    // The unknown folder still leaves a log, the refused ".." does not, so five requests give
    // four.
    const auto logs = companion.WaitFor(4);
    ASSERT_EQ(logs.size(), 4u);
    EXPECT_TRUE(Has(logs[0], "\"unitType\": \"131\"")) << logs[0];
    EXPECT_TRUE(Has(logs[0], "\"unitId\": \"55\"")) << logs[0];
    EXPECT_TRUE(Has(logs[1], "\"unitType\": \"140\"")) << logs[1];
    EXPECT_TRUE(Has(logs[2], "\"unitType\": \"act1\"")) << logs[2];
    EXPECT_TRUE(Has(logs[2], "\"score\": 86.44,")) << logs[2];
}

// Adds what answer parts need to the speech fixture: packages with records and a dictionary, a
// real WAV file, and a scripted answer library that notes its calls in calls_.
class AnswerPartTest : public SpeechEvaluationTest {
  protected:
    void SetUp() override {
        // Has to run first: it writes a plain item list and a headerless recording that the lines
        // below replace.
        SpeechEvaluationTest::SetUp();
        home().write("unit_zip_dl/AcitivityRes/act1/list.xml", kRecords);
        home().write("unit_zip_dl/AcitivityRes/act1/words.dic", "dictionary");
        unit_.Write("list.xml", kRecords);
        unit_.Write("words.dic", "dictionary");
        binding_audio::SetAnswerLibrary(
            [this](int type, std::vector<int16_t>& samples, const std::vector<std::string>& answers,
                   const std::string& dictionary, const std::string&, const std::string&,
                   std::string& result, std::string& error) {
                calls_.push_back({type, answers, dictionary, samples.size()});
                if (!std::filesystem::exists(dictionary)) {
                    // The library reports in the ANSI code page, and the tests expect the reply in
                    // UTF-8, so the conversion in the binding is covered as well.
                    error = StringUtil::Utf8ToAnsi("文件参数错误");
                    return false;
                }
                result = Gbk(L"信息点得分: 8.0 综合得分: 4.0 总分: 12.0");
                return true;
            });
        std::filesystem::remove(home().path() / "temp" / "rec1.wav");
        std::vector<int16_t> silence(16000, 0);
        std::string wav = "RIFF";
        // WAV header fields are little-endian, so the two helpers append the low byte first.
        auto put32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i) wav += static_cast<char>((v >> (8 * i)) & 0xff);
        };
        auto put16 = [&](uint16_t v) {
            wav += static_cast<char>(v & 0xff), wav += static_cast<char>(v >> 8);
        };
        // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk
        // and 8 for the data chunk header make 36, plus 32000 bytes of audio.
        put32(36 + 32000);
        wav += "WAVEfmt ";
        // In order: format chunk size, PCM, one channel, 16000 samples a second, 32000 bytes a
        // second, 2 bytes a frame, 16 bits a sample.
        put32(16), put16(1), put16(1), put32(16000), put32(32000), put16(2), put16(16);
        wav += "data";
        put32(32000);
        wav += std::string(32000, '\0');
        home().write("temp/rec1.wav", wav);
    }
    struct Call {
        int type;
        std::vector<std::string> answers;
        std::string dictionary;
        size_t samples;
    };
    // Filled by the callback on every call, failed ones included, so its size tells whether a
    // request reached the library.
    std::vector<Call> calls_;
};

TEST_F(AnswerPartTest, ActivityAnswerPartsByTheirType) {
    LogReceiver companion;
    ASSERT_TRUE(companion.ok());
    struct Case {
        const char* key;
        const char* score;
        const char* type;
        const char* error;
        bool session;
    };
    // The evalType of the record picks the engine: PA opens a speech session, PC asks the answer
    // library, and PD or a record without texts uses neither and answers "0.0" without an error.
    // The score form differs too: a session gives "4.0", the library a bare "3".
    const std::vector<Case> cases = {
        {"1.2.1", "4.0", "PA", "", true},  // best sentence 80 of 100, record score 5
        {"1.2.2", "3", "PC", "", false},   // library total 12 of 24, record score 6
        {"1.2.3", "0.0", "PD", "", false},
        {"1.2.4", "0.0", "PA", "", false},  // no texts
        {"9.9.9", "0.0", "", "加载测评文本失败", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Script("result 5 0 best.xml\n");
        const Reply r = Ask("JsExt.SpeechEvaluationPlusActivityABC#k",
                            Args({S("rec1"), I(0), I(0), I(0), I(77), S("act1"), S(c.key)}));
        EXPECT_EQ(r.args.GetString(0), c.score);
        EXPECT_EQ(r.args.GetString(1), c.type);
        EXPECT_EQ(r.args.GetString(2), c.error);
        EXPECT_EQ(!Calls().empty(), c.session);
        if (c.session) {
            // The answer texts of the record go into one session, one to a line, with no line
            // break after the last.
            EXPECT_EQ(Text(), "[content]\r\nGood morning.\r\nHow are you?");
            EXPECT_EQ(Params(), kSentenceParams);
        }
    }
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].type, 2);
    EXPECT_EQ(calls_[0].answers, (std::vector<std::string>{"I like it."}));
    // dicUrl is relative to the folder of the package, and the library is given the full path.
    EXPECT_EQ(calls_[0].dictionary, home().dir() + "unit_zip_dl/AcitivityRes/act1/words.dic");
    // 32000 bytes of audio are 16000 samples of 16 bits, so the WAV header was not passed on as
    // sound.
    EXPECT_EQ(calls_[0].samples, 16000u);

    // The eleven-argument form logs under the task.
    Script("result 5 0 best.xml\n");
    Ask("JsExt.SpeechEvaluationPlusActivityABC",
        Args(
            {S("rec1"), I(0), I(0), I(0), I(77), S("act1"), S("1.2.1"), I(140), I(2), I(8), I(9)}));
    // Of the six requests three are logged: "1.2.1", "1.2.2" and the long form. PD, the record
    // without texts and the unknown key add nothing. evalType is 2 for a session and 1 for the
    // answer library.
    const auto logs = companion.WaitFor(3);
    ASSERT_EQ(logs.size(), 3u);
    EXPECT_TRUE(Has(logs[0], "\"unitType\": \"act1\"")) << logs[0];
    EXPECT_TRUE(Has(logs[0], "\"unitId\": \"1.2.1\"")) << logs[0];
    EXPECT_TRUE(Has(logs[0], "\"evalType\": 2")) << logs[0];
    EXPECT_TRUE(Has(logs[1], "words.dic")) << logs[1];
    EXPECT_TRUE(Has(logs[1], "\"evalType\": 1")) << logs[1];
    EXPECT_TRUE(Has(logs[1], "\"score\": 3,")) << logs[1];
    EXPECT_TRUE(Has(logs[2], "\"unitType\": \"140\"")) << logs[2];
    EXPECT_TRUE(Has(logs[2], "\"senId\": \"1.2.1\"")) << logs[2];
    EXPECT_TRUE(Has(logs[2], "\"taskId\": \"8\"")) << logs[2];
    EXPECT_TRUE(Has(logs[2], "\"score\": 4,")) << logs[2];
}

TEST_F(AnswerPartTest, UnitAnswerPartsAndTheirLogs) {
    LogReceiver companion;
    ASSERT_TRUE(companion.ok());
    Script("result 5 0 chapter.xml\n");
    // Overall 90, best sentence 92: 92 of 100 of record score 5.
    unit_.Write("list.xml",
                StringUtil::Replace(kRecords, "How are you?", std::string(300, 'b'), false));
    Reply r = Ask("JsExt.SpeechEvaluationPartAbc#p",
                  Args({S("rec1"), I(12), I(5), S("1.2.1"), I(2), I(7), I(1)}));
    EXPECT_EQ(r.args.GetString(0), "4.6");
    EXPECT_EQ(r.args.GetString(1), "PA");
    // The 300 letters put in place of the second text carry the session text past the 300 byte
    // limit, so the answer part is read as a chapter.
    EXPECT_EQ(Params(), kChapterParams);
    r = Ask("JsExt.SpeechEvaluationPartAbc", Args({S("rec1"), I(12), I(5), S("1.2.2")}));
    EXPECT_EQ(r.args.GetString(0), "3");
    EXPECT_EQ(r.args.GetString(1), "PC");
    // A dictionary the package lacks: the library's own error, no score, no log.
    unit_.Write("list.xml", StringUtil::Replace(kRecords, "words.dic", "gone.dic", false));
    r = Ask("JsExt.SpeechEvaluationPartAbc", Args({S("rec1"), I(12), I(5), S("1.2.2")}));
    EXPECT_EQ(r.args.GetString(0), "0.0");
    EXPECT_EQ(r.args.GetString(2), "文件参数错误");
    // A dictionary name that leaves the package is refused before the library.
    unit_.Write("list.xml", StringUtil::Replace(kRecords, "words.dic", "../words.dic", false));
    r = Ask("JsExt.SpeechEvaluationPartAbc", Args({S("rec1"), I(12), I(5), S("1.2.2")}));
    EXPECT_EQ(r.args.GetString(2), "文件名无效");
    // The library ran for words.dic and for gone.dic; the name with ".." was refused before it.
    EXPECT_EQ(calls_.size(), 2u);

    // Two requests here must leave no log, so the test takes what has arrived in the end instead
    // of waiting for a given number.
    const auto logs = companion.Settled();
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_TRUE(Has(logs[0], "\"senId\": \"1.2.1\"")) << logs[0];
    EXPECT_TRUE(Has(logs[0], "\"taskId\": \"7\"")) << logs[0];
    EXPECT_TRUE(Has(logs[0], "\"score\": 4.6,")) << logs[0];
    EXPECT_TRUE(Has(logs[1], "\"evalType\": 1")) << logs[1];
    EXPECT_FALSE(Has(logs[1], "taskId")) << logs[1];
}

TEST_F(AnswerPartTest, ListeningTestAnswersByMode) {
    struct Case {
        int mode;
        const char* dictionary;
        const char* answers;
        const char* score;
        const char* error;
        const char* text;  // the session's text, "" for none
    };
    // Mode 1 sends the answers as words, mode 2 as sentences, and both turn "\n" into "\r\n" and
    // answer the best sentence out of 100, as there is no record score to scale by. Mode 3 needs a
    // dictionary and goes to the library; without one, and in modes 0 and 4, the reply is empty.
    const std::vector<Case> cases = {
        {1, "", "yes\nno", "80.0", "", "[word]\r\nyes\r\nno"},
        {2, "", "I am fine.\n", "80.0", "", "[content]\r\nI am fine.\r\n"},
        {0, "", "yes", "", "", ""},
        {4, "", "yes", "", "", ""},
        {3, "", "yes", "", "", ""},
        {3, "gone.dic", "yes", "0.0", "文件参数错误", ""},
        {3, "words.dic", "yes", "0.0", "", ""},  // no full mark: the verdict without a score
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Rewritten for each case so that no text of an earlier session is left, since most cases
        // expect Text() to be empty.
        Script("result 5 0 best.xml\n");
        const Reply r =
            Ask("JsExt.SpeechEvaluationListenTest#t",
                Args({S("rec1"), I(12), I(5), S(c.dictionary), I(0), S(c.answers), I(c.mode)}));
        EXPECT_EQ(r.args.GetString(0), c.score);
        // The second value echoes the mode as a number, where the other answer part requests give
        // the record's type as text.
        EXPECT_EQ(r.args.GetInt(1), c.mode);
        EXPECT_EQ(r.args.GetString(2), c.error);
        EXPECT_EQ(Text(), c.text);
        if (*c.text) {
            // The sentence category holds for mode 1 as well, even though its text stands under
            // "[word]".
            EXPECT_EQ(Params(), kSentenceParams);
        }
    }
}

}  // namespace
