// The cloud evaluation gateway against the scripted engine library (loaded as the vendor's
// would be): the texts it sends, one engine for unchanged keys, results delivered at once,
// later, twice, too late or never, start and feed failures; and the result resolvers on the
// engine's recorded documents.
#include "tavurin/runner/st_evaluation_wrapper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/des_cipher.h"
#include "common/string_util.h"
#include "platform/speech/st_engine.h"
#include "runner_test_util.h"
#include "tests/support/st_result_documents.h"

namespace {

using namespace std::chrono_literals;

// Each test gets its own engine, loaded from the fake library, and its own folder for steering it.
// The test writes a script into that folder before an evaluation and reads the library's call log
// from it afterwards.
class StWrapperTest : public runnertest::RunnerTest {
  protected:
    void SetUp() override {
        std::string error;
        auto engine = tav::speech::LoadStEngine(FAKE_ST_ENGINE_PATH, &error);
        // A failed load ends the set-up here, and the test body is then not run, so no test works
        // with a missing engine.
        ASSERT_TRUE(engine) << error;
        wrapper().SetEngine(std::move(engine));
        // The limit is kept short so that a lost result ends a test soon; tests about waiting set
        // their own.
        wrapper().SetWaitLimit(2s);
        // A WAV of a 44-byte header and 2500 bytes of samples: three feeds.
        audio_ = home().write("temp/a.wav", std::string(44, 'H') + std::string(2500, 'x')).string();
    }
    StEvaluationWrapper& wrapper() { return runner().GetStEvaluationWrapper(); }
    void Script(const std::string& firstLine, const std::string& result = "") {
        // Opening the file empties it, so each call replaces the former script. The stream is a
        // temporary and closes at the end of the statement, which puts the script on disk before
        // the next evaluation.
        std::ofstream(fake_.path() / "script") << firstLine << "\n" << result;
    }
    // The log is read afresh on each call and grows over the whole test, so counts taken from it
    // are totals, not those of the last evaluation.
    std::vector<std::string> Calls() {
        std::ifstream log(fake_.path() / "calls.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(log, line);) lines.push_back(line);
        return lines;
    }
    size_t Count(const std::string& prefix) {
        size_t n = 0;
        // rfind with position 0 can match only at the start of the line, which makes this a prefix
        // test; each match adds 1.
        for (const auto& c : Calls()) n += c.rfind(prefix, 0) == 0;
        return n;
    }

    tavtest::TempDir fake_;
    // Declared after fake_, whose path it needs. Both exist before SetUp loads the engine.
    tavtest::ScopedEnv fakeEnv_{"TAV_FAKE_ST_DIR", fake_.path().string()};
    std::string audio_;
};

TEST_F(StWrapperTest, SendsTheTextsFeedsTheAudioAndKeepsOneEngineWhileTheKeysStay) {
    // The provision file comes with the engine, from the installation.
    tavtest::TempDir install;
    // The folder has to be known before the first evaluation, because the provision path is part
    // of the text that creates the engine.
    runner().SetInstallDir(install.dir());
    // The settings hold the keys encrypted; the creation text checked below has them in plain
    // form.
    runner().SetStAppKeyOpen(DesCipher::EncryptToHex("app-1"));
    runner().SetStSecretKeyOpen(DesCipher::EncryptToHex("secret"));
    Script("now", sttest::kWordResult);
    EXPECT_EQ(wrapper().Evaluate("He said \"hi\"\\", audio_, kStOpenEval, "wav", 6),
              sttest::kWordResult);
    EXPECT_EQ(wrapper().Evaluate("apple", audio_, kStWordEval, "wav", 6), sttest::kWordResult);
    // The second evaluation has another text and core type but the same keys, so the engine of the
    // first one is used again.
    EXPECT_EQ(Count("new "), 1u);
    EXPECT_EQ(Count("feed "), 6u);  // 1024 + 1024 + 452 bytes, twice
    const auto calls = Calls();
    ASSERT_GE(calls.size(), 2u);
    // The log starts with the engine's creation, and the first request follows it, hence the
    // indexes 0 and 1.
    EXPECT_NE(calls[0].find("\"appKey\":\"app-1\""), std::string::npos) << calls[0];
    EXPECT_NE(calls[0].find("\"provision\":\"" + install.dir() + "skegn.provision\""),
              std::string::npos)
        << calls[0];
    // The reference text is escaped; the open evaluation carries qType before slack.
    EXPECT_NE(
        calls[1].find(
            R"("request":{"coreType":"open.eval","qType":6,"slack":1,"refText":"He said \"hi\"\\")"),
        std::string::npos)
        << calls[1];
    EXPECT_NE(calls[1].find(
                  R"("audio":{"audioType":"wav","sampleRate":16000,"channel":1,"sampleBytes":2})"),
              std::string::npos);
    EXPECT_NE(Calls().back().find("stop"), std::string::npos);

    // New keys from the server make a new engine before the next request.
    runner().SetStAppKeyOpen(DesCipher::EncryptToHex("app-2"));
    // Changing one key of the pair is enough. The old engine is deleted and a second one created,
    // which gives two creations and one deletion in the log.
    wrapper().Evaluate("apple", audio_, kStWordEval, "wav", 0);
    EXPECT_EQ(Count("new "), 2u);
    EXPECT_EQ(Count("delete"), 1u);
}

// A word-scored paragraph has the same coreType as a plain one and differs by an extra member. An
// unknown type such as 9 still gives a complete request, with a blank coreType.
TEST(StRequestText, CoreTypes) {
    struct Case {
        int coreType;
        const char* request;
    };
    const std::vector<Case> cases = {
        {kStSentEval, R"({"coreType":"sent.eval","refText":"a b","slack":1,"phoneme_output":0})"},
        {kStParaEval, R"({"coreType":"para.eval","refText":"a b","slack":1,"phoneme_output":0})"},
        {kStParaWordEval,
         R"({"coreType":"para.eval","refText":"a b","slack":1,"paragraph_need_word_score":1,"phoneme_output":0})"},
        {9, R"({"coreType":"","refText":"a b","slack":1,"phoneme_output":0})"},
    };
    for (const Case& c : cases) {
        // The user number 7 must appear as a JSON string. The question type 6 is passed in each
        // case but must not appear, since none of these is an open evaluation.
        const std::string text =
            StEvaluationWrapper::BuildRequestJson(7, "wav", c.coreType, 6, "a b");
        EXPECT_EQ(
            text,
            std::string(
                R"({"coreProvideType":"cloud","app":{"userId":"7"},"audio":{"audioType":"wav",)"
                R"("sampleRate":16000,"channel":1,"sampleBytes":2},"request":)") +
                c.request + "}");
    }
}

TEST_F(StWrapperTest, ResultsThatComeLaterTwiceTooLateOrNever) {
    // Later: waited for.
    Script("later 100", sttest::kSentenceResult);
    // The delay of 100 ms lies well within the limit of 2 seconds, so the result is returned and
    // not lost.
    EXPECT_EQ(wrapper().Evaluate("a", audio_, kStSentEval, "wav", 0), sttest::kSentenceResult);
    // Twice: the first result is the request's.
    Script("twice", sttest::kOpenResult);
    EXPECT_EQ(wrapper().Evaluate("a", audio_, kStOpenEval, "wav", 0), sttest::kOpenResult);
    // Never: the wait ends at its limit with no result.
    wrapper().SetWaitLimit(300ms);
    Script("never");
    EXPECT_EQ(wrapper().Evaluate("a", audio_, kStSentEval, "wav", 0), "");
    // Too late: the result of the abandoned request arrives while the next one waits and is
    // not taken for it.
    Script("later 450", sttest::kBusyResult);
    // The limit is still 300 ms, so this call gives up about 150 ms before its result is due.
    EXPECT_EQ(wrapper().Evaluate("a", audio_, kStSentEval, "wav", 0), "");
    wrapper().SetWaitLimit(5s);
    // The delay of 1000 leaves time for the abandoned result to arrive first. If the gateway did
    // not tell requests apart, the busy document would be returned here instead of the word
    // result.
    Script("later 1000", sttest::kWordResult);
    EXPECT_EQ(wrapper().Evaluate("a", audio_, kStWordEval, "wav", 0), sttest::kWordResult);
    wrapper().SetWaitLimit(2s);
    Script("now", sttest::kParagraphResult);
    // One more ordinary evaluation shows that the gateway is still usable after a late result.
    EXPECT_EQ(wrapper().Evaluate("a", audio_, kStParaWordEval, "wav", 0), sttest::kParagraphResult);
}

TEST_F(StWrapperTest, StartOrFeedFailuresFailAtOnce) {
    wrapper().SetWaitLimit(30s);  // a wait would show as a hang
    Script("start_fail", sttest::kWordResult);
    EXPECT_EQ(wrapper().Evaluate("a", audio_, kStWordEval, "wav", 0), "");
    EXPECT_EQ(Count("feed "), 0u);
    // The engine is told to stop even though the start failed and no audio was fed.
    EXPECT_EQ(Count("stop"), 1u);
    Script("feed_fail", sttest::kWordResult);
    EXPECT_EQ(wrapper().Evaluate("a", audio_, kStWordEval, "wav", 0), "");
    // The recording would need three feeds, but the first refusal ends the feeding, so the total
    // for both evaluations is 1.
    EXPECT_EQ(Count("feed "), 1u);
    // A recording that cannot be read never reaches the engine.
    Script("now", sttest::kWordResult);
    EXPECT_EQ(wrapper().Evaluate("a", home().dir() + "temp/none.wav", kStWordEval, "wav", 0), "");
    // The two starts are those of the failing evaluations above; the missing recording added none.
    EXPECT_EQ(Count("start "), 2u);
}

TEST_F(StWrapperTest, WithoutAConfiguredLibraryEveryEvaluationFails) {
    tavtest::ScopedEnv none(tav::speech::kStEngineLibrarySetting, "");
    // A separate runner is needed, because SetUp has already given an engine to the fixture's own.
    TavRunner other;
    other.SetAppDir(home().dir());
    EXPECT_EQ(other.GetStEvaluationWrapper().Evaluate("a", audio_, kStWordEval, "wav", 0), "");
    std::string error;
    // A library that cannot be loaded gives back no engine and a reason in `error`.
    EXPECT_FALSE(tav::speech::LoadStEngine(home().dir() + "missing.so", &error));
    EXPECT_FALSE(error.empty());
}

// --- resolvers ------------------------------------------------------------------------------

struct Resolved {
    // The order of the fields matters: the cases below fill them by position.
    std::string code, score, list, error, recordId;
};
using Resolver = std::string (*)(const std::string&, std::string&, std::string&, std::string&,
                                 std::string&);

Resolved Apply(Resolver resolver, const std::string& answer) {
    // The outputs start as "init", so a text that a resolver leaves untouched can be told from one
    // it has cleared.
    Resolved r{"", "init", "init", "init", "init"};
    r.code = resolver(answer, r.score, r.list, r.error, r.recordId);
    return r;
}

TEST(StResolvers, RecordedDocuments) {
    struct Case {
        const char* what;
        Resolver resolver;
        std::string answer;
        Resolved expected;
    };
    // The resolvers give their messages in the ANSI code page, so the expected texts are converted
    // the same way before they are compared.
    const std::string busy = StringUtil::Utf8ToAnsi("测评异常:错误码 42,错误信息 busy");
    const std::string failed = StringUtil::Utf8ToAnsi("测评异常:没有有效的测评结果");
    // In the second word case the pronunciations 85 and 60 become the list 0.85,0.6, and the
    // overall 80 stands because the means of the word scores, 72.5 and 75, are lower. A document
    // without a result still gives its record id and leaves score, list and error alone. Text that
    // is not JSON yields code -1, score 0.0 and the general failure message.
    const std::vector<Case> cases = {
        {"word, mean wins",
         &StEvaluationWrapper::WordResolve,
         sttest::kWordResult,
         {"", "75.0", "0.85,0.6", "", "w-1"}},
        {"word, overall wins",
         &StEvaluationWrapper::WordResolve,
         R"({"result":{"overall":80,"words":[{"scores":{"pronunciation":85,"overall":80}},{"scores":{"pronunciation":60,"overall":70}}]}})",
         {"", "80.0", "0.85,0.6", "", "init"}},
        {"sentence",
         &StEvaluationWrapper::sensResolve,
         sttest::kSentenceResult,
         {"", "88.0", "0.9,1,0.7", "", "s-1"}},
        {"paragraph details",
         &StEvaluationWrapper::paraResolveEx,
         sttest::kParagraphResult,
         {"", "64.0", "0.8,0.9,0.7", "", "p-1"}},
        {"paragraph",
         &StEvaluationWrapper::paraResolve,
         sttest::kParagraphResult,
         {"", "64.0", "", "", "p-1"}},
        {"open",
         &StEvaluationWrapper::openResolve,
         sttest::kOpenResult,
         {"", "55.0", "", "", "o-1"}},
        {"busy",
         &StEvaluationWrapper::sensResolve,
         sttest::kBusyResult,
         {"42", "0.0", "", busy, "init"}},
        {"error without id",
         &StEvaluationWrapper::openResolve,
         R"({"error":"x"})",
         {"0", "0.0", "", "init", "init"}},
        {"error as a number is no error",
         &StEvaluationWrapper::openResolve,
         R"({"error":3,"result":{"overall":9}})",
         {"", "9.0", "", "", "init"}},
        {"no overall",
         &StEvaluationWrapper::openResolve,
         R"({"result":{}})",
         {"", "0.0", "", "", "init"}},
        {"empty words",
         &StEvaluationWrapper::WordResolve,
         R"({"result":{"overall":61,"words":[]}})",
         {"", "61.0", "", "", "init"}},
        {"no result",
         &StEvaluationWrapper::WordResolve,
         R"({"recordId":"r"})",
         {"", "init", "init", "init", "r"}},
        {"empty text", &StEvaluationWrapper::WordResolve, "", {"-1", "0.0", "", failed, "init"}},
        {"not json",
         &StEvaluationWrapper::paraResolveEx,
         "<xml/>",
         {"-1", "0.0", "", failed, "init"}},
    };
    for (const Case& c : cases) {
        // The code is the resolver's return value, while the other four come back through
        // reference parameters.
        const Resolved r = Apply(c.resolver, c.answer);
        EXPECT_EQ(r.code, c.expected.code) << c.what;
        EXPECT_EQ(r.score, c.expected.score) << c.what;
        EXPECT_EQ(r.list, c.expected.list) << c.what;
        EXPECT_EQ(r.error, c.expected.error) << c.what;
        EXPECT_EQ(r.recordId, c.expected.recordId) << c.what;
    }
}

}  // namespace
