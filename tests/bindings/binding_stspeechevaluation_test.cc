// The cloud-engine evaluation unit as the page meets it, with the scripted engine library:
// names and shapes (every request answered), reference texts, the texts sent to the engine,
// the evaluation kind by text length, the failure count with its local fallback, the answer
// jobs of the evaluation queue, and recordings handed over by the page.
#include "tavurin/bindings/st/binding_stspeechevaluation.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "common/string_util.h"
#include "engine/local_eval_engine.h"
#include "platform/ipc/exam_message.h"
#include "platform/ipc/local_window.h"
#include "platform/speech/st_engine.h"
#include "tavurin/bindings/binding_audio.h"
#include "tavurin/bindings/st/st_internal.h"
#include "tavurin/runner/st_evaluation_wrapper.h"
#include "tests/support/binding_fixture.h"
#include "tests/support/evaluation_log_receiver.h"
#include "tests/support/require.h"
#include "tests/support/st_result_documents.h"
#include "tests/support/test_media.h"
#include "tests/support/test_model.h"
#include "tools/engine_model/form_writer.h"

namespace {

using namespace bindingtest;
using namespace std::chrono_literals;
namespace st = binding_stspeechevaluation;

using LogReceiver = tavtest::EvaluationLogReceiver;

#ifdef TAV_ENGINE_TEST_MODEL_DIR
const std::string kModelDir = TAV_ENGINE_TEST_MODEL_DIR;
#else
const std::string kModelDir;
#endif

size_t CountOf(const std::vector<std::string>& logs, const std::string& part) {
    size_t n = 0;
    for (const auto& l : logs) n += l.find(part) != std::string::npos;
    return n;
}

std::string Words(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += (i ? " " : "") + std::string("word");
    return text + ".";
}

class StBindingTest : public BindingFixture {
  protected:
    StBindingTest() : BindingFixture(&st::CreateDelegates) {}

    void SetUp() override {
        LocalEvalEngine_Release();
        std::string error;
        auto engine = tav::speech::LoadStEngine(FAKE_ST_ENGINE_PATH, &error);
        ASSERT_TRUE(engine) << error;
        runner_->GetStEvaluationWrapper().SetEngine(std::move(engine));
        runner_->GetStEvaluationWrapper().SetWaitLimit(5s);
        Script("now", sttest::kOpenResult);
        // Half a second of a tone as the pupil's recording.
        WriteWav("rec1", 8000);
    }
    void TearDown() override {
        binding_audio::SetAnswerLibrary(nullptr);
        LocalEvalEngine_Release();
    }

    void WriteWav(const std::string& name, int samples) {
        std::filesystem::create_directories(home().path() / "temp");
        SF_INFO info{};
        info.samplerate = 16000;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        const std::string path = (home().path() / "temp" / (name + ".wav")).string();
        SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        std::vector<int16_t> pcm(static_cast<size_t>(samples));
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = static_cast<int16_t>((i % 40) * 300 - 6000);
        sf_writef_short(f, pcm.data(), static_cast<sf_count_t>(pcm.size()));
        sf_close(f);
    }
    void Script(const std::string& firstLine, const std::string& result = "") {
        std::ofstream(stDir_.path() / "script", std::ios::trunc) << firstLine << "\n" << result;
        std::filesystem::remove(stDir_.path() / "calls.log");
    }
    std::vector<std::string> Starts() {
        std::ifstream log(stDir_.path() / "calls.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(log, line);)
            if (line.rfind("start ", 0) == 0) lines.push_back(line);
        return lines;
    }
    static std::string CoreTypeOf(const std::string& start) {
        const size_t at = start.find("\"coreType\":\"");
        if (at == std::string::npos) return "";
        return start.substr(at + 12, start.find('"', at + 12) - at - 12);
    }
    static std::string RefTextOf(const std::string& start) {
        const size_t at = start.find("\"refText\":\"");
        if (at == std::string::npos) return "";
        return start.substr(at + 11, start.find('"', at + 11) - at - 11);
    }
    Reply Ask(const std::string& name, const ListValue& args) {
        EXPECT_TRUE(Send(name, args)) << name;
        auto replies = PumpUntilReplies(1);
        EXPECT_EQ(replies.size(), 1u) << name;
        return replies.empty() ? Reply{} : replies[0];
    }
    // An activity's list.xml with answer records "1.1.<n>".
    struct Rec {
        std::string evalType;
        std::string recScore;
        std::vector<std::pair<std::string, int>> texts;  // senId -1: none
    };
    void WriteList(const std::string& folder, const std::vector<Rec>& recs,
                   const std::string& datUrl, const std::string& dicUrl = "words.dic") {
        std::string xml =
            "<xml><dicUrl>" + dicUrl + "</dicUrl><datUrl>" + datUrl +
            "</datUrl><sections><section><secId>1</secId><items><item><itemId>1</itemId>"
            "<itemScore>20</itemScore><mp3Recs>";
        for (size_t i = 0; i < recs.size(); ++i) {
            xml += "<mp3Rec><recId>" + std::to_string(i + 1) + "</recId><evalType>" +
                   recs[i].evalType + "</evalType><recScore>" + recs[i].recScore +
                   "</recScore><evalTxts>";
            for (const auto& [text, senId] : recs[i].texts)
                xml += senId < 0 ? "<evalTxt>" + text + "</evalTxt>"
                                 : "<evalTxt senId=\"" + std::to_string(senId) + "\">" + text +
                                       "</evalTxt>";
            xml += "</evalTxts></mp3Rec>";
        }
        xml += "</mp3Recs></item></items></section></sections></xml>";
        home().write(folder + "/list.xml", xml);
        if (!datUrl.empty()) home().write(folder + "/" + datUrl, "form");
    }
    ListValue AbcArgs(const std::string& key, bool taskForm) {
        return taskForm ? Args({S("rec1"), I(0), I(0), I(0), I(16), S("act1"), S(key), I(7), I(2),
                                I(901), I(4)})
                        : Args({S("rec1"), I(0), I(0), I(0), I(16), S("act1"), S(key)});
    }

    tavtest::TempDir stDir_;
    tavtest::ScopedEnv fakeEnv_{"TAV_FAKE_ST_DIR", stDir_.path().string()};
    // The companion's window of this test only: tests running at the same time log to theirs.
    tavtest::TempDir runtimeDir_;
    tavtest::ScopedEnv runtimeEnv_{"TAV_RUNTIME_DIR", runtimeDir_.path().string()};
};

TEST_F(StBindingTest, ReferenceTexts) {
    auto gbk = [](const char* utf8) { return StringUtil::Utf8ToAnsi(utf8); };
    auto utf8 = [](const std::string& ansi) { return StringUtil::AnsiToUtf8(ansi); };
    struct Count {
        const char* text;
        int words;
    };
    for (const Count& c : std::vector<Count>{{"Hello world", 1},
                                             {"Hello world ", 2},
                                             {"don't ", 1},
                                             {"I'm 12 years old ", 3},
                                             {"", 0},
                                             {"你好 ok.", 1}})
        EXPECT_EQ(st::CountRefWords(gbk(c.text).c_str()), c.words) << c.text;

    struct Change {
        const char* in;
        const char* out;
    };
    const std::vector<Change> labels = {{"Tom: Hi!", "Hi!"},
                                        {"Hi: there", "there"},
                                        {"Mr Green: Sit down.", "Sit down."},
                                        {"A: yes", "A: yes"},
                                        {"TOM: yes", "TOM: yes"},
                                        {"Tom Green Smith: yes", "Tom Green Smith: yes"},
                                        {"no label", "no label"}};
    for (const Change& c : labels) EXPECT_EQ(st::StripSpeakerLabel(c.in), c.out) << c.in;
    // A package sentence of any length (a 100 KB name once ended the program).
    const std::string letters(100000, 'a');
    EXPECT_EQ(st::StripSpeakerLabel("Tom" + letters + ": hi"), "hi");
    EXPECT_EQ(st::StripSpeakerLabel("tom" + letters + ": hi"), "tom" + letters + ": hi");

    const std::vector<Change> cleaned = {{"Hello, Mr. Green!", "Hello  Mr  Green "},
                                         {"M: Hi. W: Hello.", " Hi   Hello "},
                                         {"￥5", "yuan 5"},
                                         {"M：", "M:"},
                                         {"well-known", "well known"},
                                         {"你好吗", "你好吗"},
                                         {"“Quote”—end…", "Quote end"}};
    for (const Change& c : cleaned) EXPECT_EQ(utf8(st::CleanRefText(gbk(c.in))), c.out) << c.in;
    EXPECT_EQ(utf8(st::CleanRefTextKeepPunctuation(gbk("“Hello,” she said？"))),
              "Hello, she said?");
    EXPECT_EQ(utf8(st::CleanRefTextKeepPunctuation(gbk("Say \"hi\"！"))), "Say hi!");
}

// The data.json texts: every entry's text for a passage, the last entry of an id for one line.
TEST(StDetailListTest, PassageAndLineTexts) {
    tavtest::TempDir home;
    const std::string root = home.dir() + "pkg";
    const std::string data =
        home.write("pkg/data.json",
                   R"({"detailList":[{"senId":1,"content":"One."},{"senId":2,"content":"Two"},)"
                   R"({"senId":"1","content":"Text id"},{"senId":1},{"other":1},)"
                   R"({"senId":1,"content":"Again "},7]})")
            .string();
    home.write("pkg/bad.json", R"({"detailList":[{"senId":1,"content":"One."})");
    EXPECT_EQ(st::internal::DetailListText(root, data), "One. Two Text id Again ");
    struct Case {
        std::string root, file;
        int32_t id;
        std::string text;
    };
    const std::vector<Case> cases = {
        {root, data, 1, "Again "},  // the last line with the id, not one with a text id
        {root, data, 2, "Two"},
        {root, data, 3, ""},
        {root, home.dir() + "pkg/bad.json", 1, ""},
        {root, home.dir() + "pkg/none.json", 1, ""},
        {home.dir() + "missing", data, 1, ""},  // no package root, no text
    };
    for (const Case& c : cases)
        EXPECT_EQ(st::internal::DetailLineText(c.root, c.file, c.id), c.text)
            << c.file << " " << c.id;
    EXPECT_EQ(st::internal::DetailListText(home.dir() + "missing", data), "");
}

TEST_F(StBindingTest, EveryOperationTakesItsNamesAndAnswersEveryRequest) {
    const std::vector<std::string> names = {"JsExt.StSaveAudio",
                                            "JsExt.StSpeechEval",
                                            "JsExt.StSpeechEvalPlus",
                                            "JsExt.StTaotiSpeechEvalPlus",
                                            "JsExt.StSpeechEvalActivity",
                                            "JsExt.StSpeechEvalPlusActivity",
                                            "JsExt.StSpeechEvalPlusActivityABC",
                                            "JsExt.StSpeechEvalPartAbc",
                                            "JsExt.StSpeechEvalListenTest",
                                            "JsExt.StSpeechEvalCustom",
                                            "JsExt.StNewSpeechEvalPartAbc",
                                            "JsExt.StCartoonSpeechEval"};
    for (const auto& name : names) {
        for (const std::string& asked : {name, name + "#cb7"}) {
            SCOPED_TRACE(asked);
            // A shape no operation takes: answered at once, from the thread it arrived on.
            ASSERT_TRUE(Send(asked, Args({I(1), S("x")})));
            const auto replies = Replies();
            ASSERT_EQ(replies.size(), 1u);
            EXPECT_EQ(replies[0].name, asked);
            // No request went to the file thread: at most the start of the engine did.
            EXPECT_LE(fake_.PendingCount(ThreadId::kFile), 1u);
        }
    }
    EXPECT_FALSE(Send("JsExt.StSaveAudioX", Args({S("a")})));
    EXPECT_FALSE(Send("JsExt.StSaveAudio abc", Args({S("a")})));
    EXPECT_FALSE(Send("JsExt.SpeechEval", Args({S("a")})));
}

// Ten malformed requests while the engine's model is missing: the thread that delivers the
// page's messages (and serves its synchronous calls) answers each at once with the engine's
// failure as it stands, never trying the start itself; one start waits on the file thread.
// Once the model is there, that start brings the engine up, and the next malformed request is
// answered without the failure.
TEST_F(StBindingTest, TheEnginesStartNeverHoldsUpThePagesThread) {
    runner_->SetLocalEngineReady(false);
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(Send("JsExt.StSpeechEval#m" + std::to_string(i), Args({I(1), S("x")})));
        const auto replies = Replies();
        ASSERT_EQ(replies.size(), 1u) << i;
        EXPECT_EQ(replies[0].args.GetString(2), "测评引擎初始化失败") << i;
    }
    // One start is waiting, not ten.
    EXPECT_EQ(fake_.PendingCount(ThreadId::kFile), 1u);
    EXPECT_FALSE(runner_->IsLocalEngineReady());

    TAV_REQUIRE(!kModelDir.empty() && std::filesystem::exists(kModelDir + "/vryhmms.dll"),
                "no trained test model (espeak-ng missing at build time)");
    std::filesystem::copy_file(kModelDir + "/vryhmms.dll", install().path() / "vryhmms.dll");
    fake_.RunPending(ThreadId::kFile);
    EXPECT_TRUE(runner_->IsLocalEngineReady());
    ASSERT_TRUE(Send("JsExt.StSpeechEval#m10", Args({I(1), S("x")})));
    const auto replies = Replies();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].args.GetString(2), "");
}

TEST_F(StBindingTest, TextsSentToTheEngineAndANewEngineForNewSettings) {
    // The initialisation text of the engine.
    StEvaluationWrapper::InitSettings settings{"app", "secret", "/opt/skegn.provision",
                                               "ws://127.0.0.1:8080"};
    EXPECT_EQ(
        StEvaluationWrapper::BuildInitJson(settings),
        R"({"appKey":"app","secretKey":"secret","provision":"/opt/skegn.provision","cloud":{"enable":1,)"
        R"("server":"ws://127.0.0.1:8080","serverTimeout":240,"serverList":""},"vad":{"enable":1,"seek":5000}})");
    // One request per kind the handlers use.
    struct Case {
        int coreType;
        const char* request;
    };
    const std::vector<Case> cases = {
        {kStOpenEval,
         R"({"coreType":"open.eval","qType":4,"slack":1,"refText":"a b","phoneme_output":0})"},
        {kStWordEval, R"({"coreType":"word.eval","refText":"a b","slack":1,"phoneme_output":0})"},
        {kStAlignEval, R"({"coreType":"align.eval","refText":"a b","slack":1,"phoneme_output":0})"},
        {kStChoiceRec, R"({"coreType":"choice.rec","refText":"a b","slack":1,"phoneme_output":0})"},
        {kStWordEvalPro,
         R"({"coreType":"word.eval.pro","refText":"a b","slack":1,"phoneme_output":0})"},
        {kStSentEvalPro,
         R"({"coreType":"sent.eval.pro","refText":"a b","slack":1,"phoneme_output":0})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            StEvaluationWrapper::BuildRequestJson(3, "wav", c.coreType, 4, "a b"),
            std::string(
                R"({"coreProvideType":"cloud","app":{"userId":"3"},"audio":{"audioType":"wav",)"
                R"("sampleRate":16000,"channel":1,"sampleBytes":2},"request":)") +
                c.request + "}");

    // A question-set answer with Chinese in it: the engine gets the text in UTF-8, once.
    Script("now", sttest::kOpenResult);
    Reply r = Ask("JsExt.StTaotiSpeechEvalPlus#q",
                  Args({S("rec1"), S("你好, world"), I(11), S("55"), I(2), I(0), I(4), I(901)}));
    EXPECT_EQ(r.args.GetString(0), "55.0");
    EXPECT_EQ(r.args.GetString(2), "");
    auto starts = Starts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(RefTextOf(starts[0]), "你好  world");
    EXPECT_EQ(CoreTypeOf(starts[0]), "open.eval");

    // The same settings keep the engine; another server or provision file makes a new one.
    std::ifstream before(stDir_.path() / "calls.log");
    auto news = [&] {
        std::ifstream log(stDir_.path() / "calls.log");
        size_t n = 0;
        for (std::string line; std::getline(log, line);) n += line.rfind("new ", 0) == 0;
        return n;
    };
    Script("now", sttest::kOpenResult);
    Ask("JsExt.StTaotiSpeechEvalPlus",
        Args({S("rec1"), S("hi there"), I(11), S("5"), I(0), I(0), I(0), I(0)}));
    EXPECT_EQ(news(), 0u);
    {
        tavtest::ScopedEnv server("TAV_ST_SERVER_URL", "ws://127.0.0.1:8081");
        Ask("JsExt.StTaotiSpeechEvalPlus",
            Args({S("rec1"), S("hi there"), I(11), S("5"), I(0), I(0), I(0), I(0)}));
        EXPECT_EQ(news(), 1u);
        tavtest::ScopedEnv provision("TAV_ST_PROVISION_FILE", home().dir() + "other.provision");
        Ask("JsExt.StTaotiSpeechEvalPlus",
            Args({S("rec1"), S("hi there"), I(11), S("5"), I(0), I(0), I(0), I(0)}));
        EXPECT_EQ(news(), 2u);
        std::ifstream log(stDir_.path() / "calls.log");
        std::string all((std::istreambuf_iterator<char>(log)), {});
        EXPECT_NE(all.find("\"provision\":\"" + home().dir() + "other.provision\""),
                  std::string::npos)
            << all;
        EXPECT_NE(all.find("ws://127.0.0.1:8081"), std::string::npos);
    }
}

TEST_F(StBindingTest, AnswerPartKindFollowsTheTextLength) {
    WriteList("unit_zip_dl/AcitivityRes/act1",
              {{"PA", "100", {{Words(49), 0}}},
               {"PA", "100", {{Words(50), 0}}},
               {"PA", "100", {{Words(51), 0}}},
               {"PA", "100", {{Words(249), 0}}},
               {"PA", "100", {{Words(250), 0}}}},
              "forms.dat");
    const std::vector<std::string> kinds = {"sent.eval", "open.eval", "para.eval", "para.eval",
                                            "open.eval"};
    for (size_t i = 0; i < kinds.size(); ++i) {
        SCOPED_TRACE(i);
        Script("now", sttest::kOpenResult);
        Reply r = Ask("JsExt.StSpeechEvalPlusActivityABC",
                      AbcArgs("1.1." + std::to_string(i + 1), false));
        EXPECT_EQ(r.args.GetString(1), "PA");
        const auto starts = Starts();
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(CoreTypeOf(starts[0]), kinds[i]);
        EXPECT_EQ(r.args.GetString(0), "55.0");
    }
    // A sentence evaluation that fails is asked again as an open one.
    Script("now", sttest::kBusyResult);
    Reply r = Ask("JsExt.StSpeechEvalPlusActivityABC", AbcArgs("1.1.1", false));
    const auto starts = Starts();
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(CoreTypeOf(starts[1]), "open.eval");
    EXPECT_EQ(r.args.GetString(0), "0.0");
    EXPECT_EQ(r.args.GetString(2), "测评异常:错误码 42,错误信息 busy");
}

TEST_F(StBindingTest, FailureCountGoesToThreeThenScoresLocallyAndStartsAgain) {
    LogReceiver companion;
    ASSERT_TRUE(companion.ok());
    // "PB" with two texts naming sentences and one that names none: only the pairs are sent.
    WriteList("unit_zip_dl/AcitivityRes/act1",
              {{"PB", "10", {{"Loose text", -1}, {"First answer.", 0}, {"Second answer!", 1}}}},
              "forms.dat");
    runner_->SetStEvalFailCount(0);
    Script("now", sttest::kBusyResult);
    Reply r = Ask("JsExt.StSpeechEvalPlusActivityABC#f", AbcArgs("1.1.1", true));
    auto starts = Starts();
    ASSERT_EQ(starts.size(), 3u);  // three failed cloud attempts
    for (const auto& s : starts) {
        EXPECT_EQ(CoreTypeOf(s), "open.eval");
        EXPECT_NE(s.find("\"qType\":6"), std::string::npos) << s;
        EXPECT_EQ(RefTextOf(s), "First answer |Second answer ");
    }
    // Scored locally (the engine is not there in this test), the count back at 0, and the
    // cloud's error text is not what the page gets.
    EXPECT_EQ(runner_->GetStEvalFailCount(), 0);
    EXPECT_EQ(r.name, "JsExt.StSpeechEvalPlusActivityABC#f");
    EXPECT_EQ(r.args.GetString(0), "0.0");
    EXPECT_EQ(r.args.GetString(2).find("busy"), std::string::npos);
    auto logs = companion.WaitFor(4);
    ASSERT_EQ(logs.size(), 4u);
    EXPECT_EQ(CountOf(logs, "\"evalType\": 3"), 3u);
    EXPECT_EQ(CountOf(logs, "\"evalType\": 1"), 1u);
    EXPECT_NE(logs[3].find("forms.dat"), std::string::npos) << logs[3];

    // A successful attempt leaves the count as it was.
    runner_->SetStEvalFailCount(2);
    Script("now", sttest::kOpenResult);
    r = Ask("JsExt.StSpeechEvalPlusActivityABC", AbcArgs("1.1.1", true));
    EXPECT_EQ(r.args.GetString(0), "5.5");
    EXPECT_EQ(runner_->GetStEvalFailCount(), 2);

    // No result in time is no failed attempt and is not asked again; the pupil is told.
    runner_->GetStEvaluationWrapper().SetWaitLimit(200ms);
    Script("never");
    r = Ask("JsExt.StSpeechEvalPlusActivityABC", AbcArgs("1.1.1", true));
    EXPECT_EQ(Starts().size(), 1u);
    EXPECT_EQ(runner_->GetStEvalFailCount(), 2);
    EXPECT_EQ(r.args.GetString(0), "0.0");
    EXPECT_EQ(r.args.GetString(2), "测评异常:没有有效的测评结果");

    // At 3 at the start: no cloud attempt; a key that names nothing also resets the count.
    runner_->SetStEvalFailCount(3);
    Script("now", sttest::kOpenResult);
    Ask("JsExt.StSpeechEvalPlusActivityABC", AbcArgs("1.1.1", true));
    EXPECT_TRUE(Starts().empty());
    EXPECT_EQ(runner_->GetStEvalFailCount(), 0);
    runner_->SetStEvalFailCount(4);
    r = Ask("JsExt.StSpeechEvalPlusActivityABC", AbcArgs("9.9.9", true));
    EXPECT_EQ(r.args.GetString(0), "0.0");
    EXPECT_EQ(r.args.GetString(1), "");
    EXPECT_EQ(runner_->GetStEvalFailCount(), 0);

    // The count itself: failures of evaluations at the same time all count; the reset takes
    // back only a count at the limit.
    runner_->SetStEvalFailCount(1);
    EXPECT_EQ(runner_->AddStEvalFailure(), 2);
    EXPECT_FALSE(runner_->ResetStEvalFailCountAt(3));
    EXPECT_EQ(runner_->AddStEvalFailure(), 3);
    EXPECT_TRUE(runner_->ResetStEvalFailCountAt(3));
    EXPECT_EQ(runner_->GetStEvalFailCount(), 0);
}

// An engine that never answers holds neither the file thread (the page's other requests are
// answered meanwhile) nor the pupil for more than one wait: a part-A record of three texts
// asks once and stops at the first missing result.
TEST_F(StBindingTest, SilentEngineHoldsNothingElseAndIsAskedOnce) {
    WriteList("unit_zip_dl/AcitivityRes/act1",
              {{"PA", "10", {{"One text.", 0}, {"Two text.", 1}, {"Three text.", 2}}}},
              "forms.dat");
    runner_->SetStEvalFailCount(0);
    runner_->GetStEvaluationWrapper().SetWaitLimit(5s);
    Script("never");
    ASSERT_TRUE(Send("JsExt.StSpeechEvalPlusActivityABC#slow", AbcArgs("1.1.1", true)));
    const std::string dataName =
        runner_->SaveTempDataFile(tavtest::Base64(std::string(3200, '\x01')));
    ASSERT_TRUE(Send("JsExt.StSaveAudio#quick", Args({S(dataName)})));
    auto replies = PumpUntilReplies(1);
    ASSERT_FALSE(replies.empty());
    EXPECT_EQ(replies[0].name, "JsExt.StSaveAudio#quick");
    if (replies.size() < 2) {
        const auto later = PumpUntilReplies(1);
        replies.insert(replies.end(), later.begin(), later.end());
    }
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[1].name, "JsExt.StSpeechEvalPlusActivityABC#slow");
    EXPECT_EQ(replies[1].args.GetString(2), "测评异常:没有有效的测评结果");
    EXPECT_EQ(Starts().size(), 1u);
    EXPECT_EQ(runner_->GetStEvalFailCount(), 0);
}

TEST_F(StBindingTest, PartJobsOnTheQueueAndTheTwentyFirstRefused) {
    // Part C by the library once the cloud has failed three times; the library holds both
    // workers until the test opens it.
    WriteList("unit_zip_dl/3/12", {{"PC", "12", {{"An answer.", -1}}}}, "");
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    binding_audio::SetAnswerLibrary(
        [&](int type, std::vector<int16_t>&, const std::vector<std::string>&, const std::string&,
            const std::string&, const std::string&, std::string& result, std::string&) {
            std::unique_lock<std::mutex> lock(mutex);
            opened.wait(lock, [&] { return open; });
            EXPECT_EQ(type, 2);
            result = StringUtil::WideToAnsi(L"信息点得分: 10.0 综合得分: 8.0 总分: 18.0");
            return true;
        });
    runner_->SetStEvalFailCount(3);
    Script("now", sttest::kOpenResult);
    std::vector<std::string> refused;
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(Send("JsExt.StSpeechEvalPartAbc#" + std::to_string(i),
                         Args({S("rec1"), I(12), I(3), S("1.1.1"), I(1), I(2), I(3)})));
        for (const auto& r : Replies()) {
            EXPECT_EQ(r.args.GetString(0), "0.0");
            EXPECT_EQ(r.args.GetString(2), "加入测评队列失败");
            refused.push_back(r.name);
        }
    }
    // Twenty waiting places; the two workers may have taken one job each meanwhile.
    const size_t accepted = 30 - refused.size();
    EXPECT_GE(accepted, 20u);
    EXPECT_LE(accepted, 22u);
    for (const auto& name : refused) EXPECT_GE(std::atoi(name.c_str() + 26), 20) << name;
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
    }
    opened.notify_all();
    const auto scored = PumpUntilReplies(accepted);
    ASSERT_EQ(scored.size(), accepted);
    size_t local = 0;
    for (const auto& r : scored) {
        EXPECT_EQ(r.args.GetString(1), "PC");
        // 18 of 24 on 12 marks, or the cloud's 55 of 100 once the count went back to 0.
        const std::string score = r.args.GetString(0);
        EXPECT_TRUE(score == "9.0" || score == "6.6") << score;
        local += score == "9.0";
    }
    EXPECT_GE(local, 1u);
    // The job leaves its queue once its worker has sent the reply, which may come first.
    PumpUntil([this](const auto&) { return runner_->EvalJobCount() == 0; });
    EXPECT_EQ(runner_->EvalJobCount(), 0u);
}

TEST_F(StBindingTest, QuestionJobFindsItsQuestionScalesAndRetries) {
    LogReceiver companion;
    ASSERT_TRUE(companion.ok());
    home().write("unit_zip_dl/2/30/data.json", R"({"partIds":"3,5,7","partList":[
        {"actionList":[{"priority":1,"questionList":[{"id":4,"evalContent":"Wrong part","score":9,"questionType":10}]}]},
        {"actionList":[{"priority":2,"questionList":[{"id":4,"evalContent":"Hello.","score":2.5,"questionType":10}]},
                       {"priority":1,"questionList":[{"id":4,"evalContent":"Not this","score":1,"questionType":10}]}]}]})");
    Script("now", sttest::kWordResult);
    auto args = Args({S("rec1"), I(30), I(2), S("1.2.3"), I(2), I(4), I(5), I(7), I(901), I(4)});
    ASSERT_TRUE(Send("JsExt.StNewSpeechEvalPartAbc#42", args));
    auto replies = PumpUntilReplies(1);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].name, "JsExt.StNewSpeechEvalPartAbc#42");
    // The word's mean 75 beats its overall 72: 75 × 2.5 / 100.
    EXPECT_EQ(replies[0].args.GetString(0), "1.9");
    EXPECT_EQ(replies[0].args.GetString(1), "5");
    EXPECT_EQ(replies[0].args.GetString(2), "2");
    EXPECT_EQ(replies[0].args.GetString(3), "");
    ASSERT_EQ(Starts().size(), 1u);
    EXPECT_EQ(CoreTypeOf(Starts()[0]), "word.eval");

    // An engine that keeps failing is asked three times, each attempt logged.
    Script("now", sttest::kBusyResult);
    ASSERT_TRUE(Send("JsExt.StNewSpeechEvalPartAbc", args));
    replies = PumpUntilReplies(1);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].args.GetString(3), "测评异常:错误码 42,错误信息 busy");
    EXPECT_EQ(Starts().size(), 3u);
    EXPECT_EQ(companion.WaitFor(4).size(), 4u);
    // The job leaves its queue once its worker has sent the reply, which may come first.
    PumpUntil([this](const auto&) { return runner_->EvalJobCount() == 0; });
    EXPECT_EQ(runner_->EvalJobCount(), 0u);

    // No result at all is not asked for again.
    runner_->GetStEvaluationWrapper().SetWaitLimit(200ms);
    Script("never");
    ASSERT_TRUE(Send("JsExt.StNewSpeechEvalPartAbc", args));
    ASSERT_EQ(PumpUntilReplies(1).size(), 1u);
    EXPECT_EQ(Starts().size(), 1u);
}

TEST_F(StBindingTest, RecordingHandedOverByThePage) {
    const std::string pcm(32000, '\x01');
    const std::string dataName = runner_->SaveTempDataFile(tavtest::Base64(pcm));
    Reply r = Ask("JsExt.StSaveAudio#abc", Args({S(dataName)}));
    EXPECT_EQ(r.name, "JsExt.StSaveAudio#abc");
    const std::string uuid = r.args.GetString(0);
    ASSERT_EQ(uuid.size(), 36u);
    SF_INFO info{};
    SNDFILE* f = sf_open((home().dir() + "temp/" + uuid + ".wav").c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(info.frames, 16000);
    EXPECT_EQ(info.samplerate, 16000);
    EXPECT_EQ(info.channels, 1);
    sf_close(f);
    EXPECT_EQ(std::filesystem::file_size(home().path() / "temp" / (uuid + ".wav")), 32044u);
    EXPECT_NE(Ask("JsExt.StSaveAudio", Args({S(dataName)})).args.GetString(0), uuid);
    EXPECT_EQ(Ask("JsExt.StSaveAudio", Args({S("../../sys")})).args.GetString(0), "");
    EXPECT_EQ(Ask("JsExt.StSaveAudio", Args({S("none")})).args.GetString(0), "");
}

TEST_F(StBindingTest, PageNamesStayInTheirFolders) {
    for (const auto& [name, args] : std::vector<std::pair<std::string, ListValue>>{
             {"JsExt.StSpeechEvalPlus", Args({S("../rec1"), I(1), I(2), S("f.dat"), I(0)})},
             {"JsExt.StSpeechEvalActivity", Args({S("rec1"), I(1), S("../../x"), S("t"), I(0)})},
             {"JsExt.StSpeechEvalPlusActivity", Args({S("rec1"), S("a"), S("/etc/passwd"), I(0)})},
             {"JsExt.StCartoonSpeechEval",
              Args({S("rec1"), I(1), S(".."), S("f"), I(0), I(0), I(0), I(0), I(0)})},
             {"JsExt.StSpeechEvalPlusActivityABC",
              Args({S("rec1"), I(0), I(0), I(0), I(0), S(".."), S("1.1.1")})}}) {
        SCOPED_TRACE(name);
        Reply r = Ask(name, args);
        EXPECT_EQ(r.args.GetString(0), "0.0");
        EXPECT_EQ(r.args.GetString(2), "文件名无效");
    }
    EXPECT_TRUE(Starts().empty());
}

TEST_F(StBindingTest, ReadAloudOfUnitItemsByLength) {
    // Without the local engine the texts come from list.xml, cleaned and freed of labels.
    home().write("unit_zip_dl/5/9/list.xml",
                 "<xml><items><item><itemId>0</itemId><content>Tom: Apple.</content></item>"
                 "<item><itemId>1</itemId><tpl_dat></tpl_dat><content>Subject: Good morning, "
                 "Tom.</content></item>"
                 "</items></xml>");
    Script("now", sttest::kWordResult);
    Reply r = Ask("JsExt.StSpeechEvalPlus",
                  Args({S("rec1"), I(9), I(5), S("f.dat"), I(0), I(1), I(2), I(3)}));
    EXPECT_EQ(r.args.GetString(0), "75.0");
    EXPECT_EQ(r.args.GetString(1), "0.85,0.6");
    ASSERT_EQ(Starts().size(), 1u);
    EXPECT_EQ(CoreTypeOf(Starts()[0]), "word.eval");
    EXPECT_EQ(RefTextOf(Starts()[0]), "Apple  ");

    Script("now", sttest::kSentenceResult);
    Ask("JsExt.StSpeechEvalPlus",
        Args({S("rec1"), I(9), I(5), S("f.dat"), I(1), I(1), I(2), I(3)}));
    ASSERT_EQ(Starts().size(), 1u);
    EXPECT_EQ(CoreTypeOf(Starts()[0]), "sent.eval");
    EXPECT_EQ(RefTextOf(Starts()[0]), "Subject  Good morning  Tom  ");

    // The page's own text: two hundred words make a paragraph with word scores.
    Script("now", sttest::kParagraphResult);
    r = Ask("JsExt.StSpeechEvalPlus",
            Args({S("rec1"), I(9), I(5), S("f.dat"), I(1), I(1), I(2), I(3), S(Words(200))}));
    ASSERT_EQ(Starts().size(), 1u);
    EXPECT_NE(Starts()[0].find("\"paragraph_need_word_score\":1"), std::string::npos);
    EXPECT_EQ(r.args.GetString(1), "0.8,0.9,0.7");
}

// The listening test and the custom evaluation read their sentences through the local engine.
class StLocalEngineTest : public StBindingTest {
  protected:
    void SetUp() override {
        StBindingTest::SetUp();
        TAV_REQUIRE(!kModelDir.empty() && std::filesystem::exists(kModelDir + "/vryhmms.dll"),
                    "no trained test model (espeak-ng missing at build time)");
        std::filesystem::copy_file(kModelDir + "/vryhmms.dll", install().path() / "vryhmms.dll");
        const auto prons = tavtest::ReadTestModelDictionary(kModelDir);
        ASSERT_FALSE(prons.empty());
        const std::string w = prons[0].word;
        // Sentences of 1, 39, 40 and 2 words.
        std::vector<std::vector<std::string>> sentences = {
            {w}, std::vector<std::string>(39, w), std::vector<std::string>(40, w), {w, w}};
        home().write("unit_zip_dl/4/8/lt.dat", tav::tools::WriteTaggedForm(sentences, prons));
    }
    ListValue ListenArgs(int index, bool full = true) {
        return full ? Args({S("rec1"), I(8), I(4), S("lt.dat"), I(index), I(2), I(901), I(4)})
                    : Args({S("rec1"), I(8), I(4), S("lt.dat"), I(index)});
    }
};

TEST_F(StLocalEngineTest, ListeningTestCountsFailuresAndFallsBackToTheLocalEngine) {
    LogReceiver companion;
    ASSERT_TRUE(companion.ok());
    runner_->SetStEvalFailCount(0);
    Script("now", sttest::kBusyResult);
    Reply r = Ask("JsExt.StSpeechEvalListenTest#t", ListenArgs(3));
    auto starts = Starts();
    ASSERT_EQ(starts.size(), 3u);
    for (const auto& s : starts) EXPECT_NE(s.find("\"qType\":6"), std::string::npos) << s;
    EXPECT_EQ(runner_->GetStEvalFailCount(), 0);
    EXPECT_EQ(r.args.GetString(2), "");
    const std::string score = r.args.GetString(0);
    EXPECT_EQ(score.size() - score.find('.'), 2u) << score;  // one decimal
    auto logs = companion.WaitFor(4);
    ASSERT_EQ(logs.size(), 4u);
    EXPECT_EQ(CountOf(logs, "\"evalType\": 3"), 3u);
    EXPECT_NE(logs[3].find("\"evalType\": 1"), std::string::npos) << logs[3];

    // 39 words are an open answer of qType 6, 40 of qType 7.
    Script("now", sttest::kOpenResult);
    EXPECT_EQ(Ask("JsExt.StSpeechEvalListenTest", ListenArgs(1)).args.GetString(0), "55.0");
    ASSERT_EQ(Starts().size(), 1u);
    EXPECT_NE(Starts()[0].find("\"qType\":6"), std::string::npos);
    Script("now", sttest::kOpenResult);
    Ask("JsExt.StSpeechEvalListenTest", ListenArgs(2));
    ASSERT_EQ(Starts().size(), 1u);
    EXPECT_NE(Starts()[0].find("\"qType\":7"), std::string::npos);

    // One word never counts as a failure; the short form never touches the count.
    runner_->SetStEvalFailCount(1);
    Script("now", sttest::kBusyResult);
    r = Ask("JsExt.StSpeechEvalListenTest", ListenArgs(0));
    EXPECT_EQ(Starts().size(), 2u);  // word, then open
    EXPECT_EQ(r.args.GetString(0), "0.0");
    EXPECT_EQ(r.args.GetString(2), "测评异常:错误码 42,错误信息 busy");
    r = Ask("JsExt.StSpeechEvalListenTest", ListenArgs(3, false));
    EXPECT_EQ(runner_->GetStEvalFailCount(), 1);

    // No result is no failed attempt and is not asked for again, in either form.
    runner_->GetStEvaluationWrapper().SetWaitLimit(200ms);
    for (int index : {3, 0}) {
        Script("never");
        r = Ask("JsExt.StSpeechEvalListenTest", ListenArgs(index));
        EXPECT_EQ(Starts().size(), 1u) << index;
        EXPECT_EQ(runner_->GetStEvalFailCount(), 1);
        EXPECT_EQ(r.args.GetString(2), "测评异常:没有有效的测评结果");
    }
}

TEST_F(StLocalEngineTest, CustomSentenceScoredLocallyWithinTheProgramFolder) {
    LogReceiver companion;
    ASSERT_TRUE(companion.ok());
    Reply r = Ask("JsExt.StSpeechEvalCustom#c",
                  Args({S("rec1"), I(0), I(0), S("unit_zip_dl\\4\\8\\lt.dat"), I(3)}));
    EXPECT_EQ(r.name, "JsExt.StSpeechEvalCustom#c");
    EXPECT_EQ(r.args.GetString(2), "");
    const std::string score = r.args.GetString(0);
    EXPECT_EQ(score.size() - score.find('.'), 2u) << score;
    auto logs = companion.WaitFor(1);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(logs[0].find("\"unitType\": \"0\""), std::string::npos) << logs[0];
    EXPECT_NE(logs[0].find("\"evalType\": 3"), std::string::npos) << logs[0];
    EXPECT_TRUE(Starts().empty());
    r = Ask("JsExt.StSpeechEvalCustom", Args({S("rec1"), I(0), I(0), S("../outside.dat"), I(0)}));
    EXPECT_EQ(r.args.GetString(2), "文件名无效");
}

// A recording that is not there is no answer to score: neither a valid score nor a failure of
// the cloud engine, and nothing is logged.
TEST_F(StLocalEngineTest, MissingRecordingIsAnsweredAsSuchAndNotScored) {
    LogReceiver companion;
    ASSERT_TRUE(companion.ok());
    runner_->SetStEvalFailCount(0);
    Script("now", sttest::kOpenResult);
    const std::string formula = "unit_zip_dl\\4\\8\\lt.dat";
    struct Case {
        const char* name;
        ListValue args;
    };
    const Case cases[] = {
        {"JsExt.StSpeechEvalCustom", Args({S("gone"), I(0), I(0), S(formula), I(3)})},
        {"JsExt.StSpeechEvalListenTest",
         Args({S("gone"), I(8), I(4), S("lt.dat"), I(3), I(2), I(901), I(4)})},
        {"JsExt.StSpeechEvalListenTest", Args({S("gone"), I(8), I(4), S("lt.dat"), I(3)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.args.GetSize()));
        const Reply r = Ask(c.name, c.args);
        EXPECT_EQ(r.args.GetString(0), "0.0");
        EXPECT_EQ(r.args.GetString(2), "录音文件读取失败");
        EXPECT_TRUE(Starts().empty());
        EXPECT_EQ(runner_->GetStEvalFailCount(), 0);
    }
    // The next scored request's log is the first and only one the companion gets.
    Ask("JsExt.StSpeechEvalCustom", Args({S("rec1"), I(0), I(0), S(formula), I(2)}));
    const auto logs = companion.WaitFor(1);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(logs[0].find("rec1"), std::string::npos) << logs[0];
}

}  // namespace
