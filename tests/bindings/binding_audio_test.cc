// The speech-evaluation unit as the page meets it: names and argument shapes, the engine's
// bring-up and release, the score rules, audio handed over by the page, and real scoring of
// espeak-ng speech with the model trained at build time (right text against a wrong one), with
// the evaluation log the companion receives.
#include "tavurin/bindings/binding_audio.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

#include "common/code_page.h"
#include "common/string_util.h"
#include "engine/local_eval_engine.h"
#include "platform/ipc/exam_message.h"
#include "platform/ipc/local_window.h"
#include "platform/speech/st_engine.h"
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

#ifdef TAV_ENGINE_TEST_MODEL_DIR
// The folder must hold the model file, the dictionary, heldout.txt and the raw recordings that
// heldout.txt names.
const std::string kModelDir = TAV_ENGINE_TEST_MODEL_DIR;
#else
// Without the build's folder the name stays empty, which HaveModel takes as no model.
const std::string kModelDir;
#endif

// The empty name is ruled out first, since the path would otherwise point to the root of the file
// system.
bool HaveModel() {
    return !kModelDir.empty() && std::filesystem::exists(kModelDir + "/vryhmms.dll");
}
// Skips locally, fails under CI, without espeak-ng or the model trained from its speech.
#define REQUIRE_MODEL()            \
    TAV_REQUIRE_TOOL("espeak-ng"); \
    TAV_REQUIRE(HaveModel(), "no trained test model (espeak-ng missing at build time)")

using LogReceiver = tavtest::EvaluationLogReceiver;

// One held-out recording as mono 16-bit samples with noise around the speech, and the words spoken
// in it. The words go to WriteForm as one sentence.
struct Utterance {
    std::vector<int16_t> samples;
    std::vector<std::string> words;
};

// Registers the speech-evaluation unit and lays out the files a request reads: recordings go to
// temp under the home folder, forms to the place the test names. InstallModel has to run before
// WriteForm, because the forms are written with the pronunciations it loads.
class BindingAudioTest : public BindingFixture {
  protected:
    BindingAudioTest() : BindingFixture(&binding_audio::CreateDelegates) {}

    void SetUp() override {
        std::filesystem::create_directories(home().path() / "temp");
        // The engine belongs to the process and not to the fixture. Left running by an earlier
        // test, it would make a test that expects no engine depend on the order of the tests.
        LocalEvalEngine_Release();
    }
    void TearDown() override { LocalEvalEngine_Release(); }

    // The model in the install folder, the pronunciations and the held-out utterances.
    void InstallModel() {
        // To be called once in a test: copy_file without options throws when the target is already
        // there.
        std::filesystem::copy_file(kModelDir + "/vryhmms.dll", install().path() / "vryhmms.dll");
        prons_ = tavtest::ReadTestModelDictionary(kModelDir);
        std::ifstream list(kModelDir + "/heldout.txt");
        // The fixed seed gives the same background in each run, so the scores do not move from one
        // run to the next.
        std::mt19937 rng(3);
        std::normal_distribution<double> noise(0, 40);
        auto background = [&](std::vector<int16_t>& out) {
            // 8000 samples are half a second at 16 kHz. It is added before and after the speech,
            // so no recording starts or ends in the middle of a sound.
            for (int i = 0; i < 8000; ++i) out.push_back(static_cast<int16_t>(noise(rng)));
        };
        for (std::string line; std::getline(list, line);) {
            // Each line holds a file name, a bar and the spoken words parted by blanks; the bar
            // must be there for the two parts to be told apart.
            const size_t bar = line.find('|');
            std::ifstream raw(kModelDir + "/" + line.substr(0, bar), std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(raw)), {});
            Utterance u;
            background(u.samples);
            // The raw files hold two bytes for a sample, without a header. The division drops an
            // odd last byte, and the copy takes n * 2 bytes to match.
            const size_t n = bytes.size() / 2;
            const size_t at = u.samples.size();
            // The vector grows before data() is taken, because growing may move its storage. The
            // speech then starts at the index where the leading noise ended.
            u.samples.resize(at + n);
            std::memcpy(u.samples.data() + at, bytes.data(), n * 2);
            background(u.samples);
            std::istringstream words(line.substr(bar + 1));
            for (std::string w; words >> w;) u.words.push_back(w);
            heldOut_.push_back(std::move(u));
        }
        ASSERT_GE(heldOut_.size(), 2u);
    }

    void WriteWav(const std::string& name, const std::vector<int16_t>& samples, int channels = 1) {
        SF_INFO info{};
        info.samplerate = 16000;
        info.channels = channels;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        const std::string path = (home().path() / "temp" / (name + ".wav")).string();
        SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        // The call counts frames and not single values, so the interleaved samples are divided by
        // the channels: 32000 values in two channels are 16000 frames.
        sf_writef_short(f, samples.data(), static_cast<sf_count_t>(samples.size() / channels));
        sf_close(f);
    }
    // Writes the sentences as a form below the home folder and returns the full path. The sentence
    // numbers in the requests are places in this list, counted from 0.
    std::string WriteForm(const std::string& relative,
                          const std::vector<std::vector<std::string>>& sentences) {
        return home().write(relative, tav::tools::WriteTaggedForm(sentences, prons_)).string();
    }

    // Sends one request and waits for its one reply.
    Reply Ask(const std::string& name, const ListValue& args) {
        // Send only tells whether a handler took the name. The result comes later as a reply,
        // which is why the messages are pumped afterwards.
        EXPECT_TRUE(Send(name, args)) << name;
        auto replies = PumpUntilReplies(1);
        EXPECT_EQ(replies.size(), 1u) << name;
        // The missing reply is already recorded as a failure above; this only keeps the empty list
        // from being indexed.
        return replies.empty() ? Reply{} : replies[0];
    }

    // The folder is declared before the variable that points to it, since members are built in
    // this order. They are destroyed in reverse, so the variable's guard goes before the folder
    // does.
    tavtest::TempDir runtime_;
    tavtest::ScopedEnv runtimeEnv_{"TAV_RUNTIME_DIR", runtime_.dir()};
    std::vector<tav::tools::TaggedPronunciation> prons_;
    std::vector<Utterance> heldOut_;
};

// --- names, shapes and the default replies ----------------------------------------------------

TEST_F(BindingAudioTest, NamesReachTheirHandlerAndMalformedRequestsAreAnsweredAtOnce) {
    struct Case {
        const char* name;
        ListValue args;
        size_t replyValues;  // 1: one text; 3: three values
        bool listInMiddle;   // the plain evaluation answers an empty list in position 1
    };
    // Each row breaks the shape in one way. Seven values for SpeechEval lie between the five and
    // the eight that the other tests send, SpeechEval#42 has the number 3 where the form name
    // belongs, and SaveAudio gets one text too many or a number.
    const std::vector<Case> cases = {
        {"JsExt.SaveAudio", Args({S("a"), S("b")}), 1, false},
        {"JsExt.SaveAudio#1", Args({I(1)}), 1, false},
        {"JsExt.SpeechEval#", Args({S("a"), I(1), I(2), S("f"), I(0), I(0), I(0)}), 3, true},
        {"JsExt.SpeechEval#42", Args({S("a"), I(1), I(2), I(3), I(0)}), 3, true},
        {"JsExt.SpeechEvalPlus#7", Args({S("a"), I(1)}), 3, false},
        {"JsExt.TaotiSpeechEvalPlus", Args({S("a"), S("t"), I(10)}), 3, false},
        {"JsExt.SpeechEvalActivity#x", Args({S("a"), I(1), I(2), S("t"), I(0)}), 3, false},
        {"JsExt.SpeechEvalPlusActivity", Args({S("a"), S("f"), S("g")}), 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Send(c.name, c.args));
        // Answered on the UI thread, before any file-thread work ran.
        auto replies = Replies();
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].name, c.name);
        ASSERT_EQ(replies[0].args.GetSize(), c.replyValues);
        if (c.replyValues == 1) {
            EXPECT_EQ(replies[0].args.GetString(0), "");
            continue;
        }
        // A malformed request is answered with "0" and no message. A refused file name, tested
        // further down, gives "0.0" and a text instead.
        EXPECT_EQ(replies[0].args.GetString(0), "0");
        if (c.listInMiddle)
            EXPECT_EQ(replies[0].args.GetList(1).GetSize(), 0u);
        else
            EXPECT_EQ(replies[0].args.GetString(1), "");
        EXPECT_EQ(replies[0].args.GetString(2), "");
    }
    // The answer-part and activity-answer requests of no form are dropped without a reply.
    EXPECT_TRUE(Send("JsExt.SpeechEvalPartAbc#1", Args({S("a"), S("1"), I(2), S("k")})));
    EXPECT_TRUE(Send("JsExt.SpeechEvalPartAbc", Args({S("a"), I(1), I(2), S("k"), I(0)})));
    EXPECT_TRUE(
        Send("JsExt.SpeechEvalPlusActivityABC", Args({S("a"), I(1), I(2), I(3), I(4), S("f")})));
    // The wait ends early when a reply does come, so the full second is spent only when the three
    // requests stay unanswered.
    EXPECT_TRUE(
        PumpUntil([](const std::vector<Reply>& r) { return !r.empty(); }, std::chrono::seconds(1))
            .empty());
    // Six values again fit no form of these names: the other tests send five, or eight for the
    // listening test.
    for (const char* name : {"JsExt.SpeechEvalCustom#3", "JsExt.SpeechEvalListenTest"}) {
        ASSERT_TRUE(Send(name, Args({S("a"), I(1), I(2), S("f"), I(0), I(0)})));
        auto replies = Replies();
        ASSERT_EQ(replies.size(), 1u) << name;
        EXPECT_EQ(replies[0].args.GetString(0), "0");
    }
    // A name has to match whole up to the # sign. A longer name that begins like a known one finds
    // no handler, so Send itself returns false and no reply is made.
    EXPECT_FALSE(Send("JsExt.SpeechEvalX", Args({S("a")})));
    EXPECT_FALSE(Send("JsExt.SpeechEvalPartAbcd", Args({})));
    EXPECT_TRUE(Replies().empty());
}

TEST_F(BindingAudioTest, PageNamesOutsideTheirFolderAreRefused) {
    // Each row has one bad name among good ones: a climb with "..", a slash in a plain file name
    // or an absolute path. A custom form may be a path with folders, as custom/job1/f.dat is in a
    // later test, so there the ".." inside it or the leading slash is what counts.
    const std::vector<std::pair<std::string, ListValue>> cases = {
        {"JsExt.SpeechEval#1", Args({S("../x"), I(1), I(2), S("f.dat"), I(0)})},
        {"JsExt.SpeechEval#2", Args({S("rec"), I(1), I(2), S("../../sys.db"), I(0)})},
        {"JsExt.SpeechEvalPlus#3", Args({S("rec"), I(1), I(2), S("a/b.dat"), I(0)})},
        {"JsExt.SpeechEvalActivity#4", Args({S("rec"), I(1), S(".."), S("t"), I(0)})},
        {"JsExt.SpeechEvalPlusActivity#5", Args({S("rec"), S("act"), S("/etc/passwd"), I(0)})},
        {"JsExt.SpeechEvalCustom#6",
         Args({S("rec"), I(0), I(0), S("unit_zip_dl/../../x.dat"), I(0)})},
        {"JsExt.SpeechEvalCustom#7", Args({S("rec"), I(0), I(0), S("/etc/x.dat"), I(0)})},
        {"JsExt.SpeechEvalListenTest#8", Args({S("rec"), I(1), I(2), S("../x.dat"), I(0)})},
    };
    for (const auto& [name, args] : cases) {
        SCOPED_TRACE(name);
        const Reply reply = Ask(name, args);
        // No model is installed in this test, yet the answer speaks of the file name and not of
        // the engine. The names are therefore checked before the engine is brought up, and that
        // order has to stay for these cases to hold.
        EXPECT_EQ(reply.args.GetString(0), "0.0");
        EXPECT_EQ(reply.args.GetString(2), "文件名无效");
    }
}

TEST_F(BindingAudioTest, EngineThatCannotStartSaysSo) {
    // No model in the program folder.
    const Reply reply = Ask("JsExt.SpeechEval#9", Args({S("rec"), I(1), I(2), S("f.dat"), I(0)}));
    // The reply carries the name as it was sent, with the part after the # sign, so that replies
    // to several requests of one kind can be told apart.
    EXPECT_EQ(reply.name, "JsExt.SpeechEval#9");
    EXPECT_EQ(reply.args.GetString(0), "0");
    EXPECT_EQ(reply.args.GetString(2), "测评引擎初始化失败");
    EXPECT_FALSE(runner_->IsLocalEngineReady());
}

// --- engine bring-up, budget and release ------------------------------------------------------

TEST_F(BindingAudioTest, BringUpRetriesThenSucceedsOnceTheModelIsThereAndIsReleasedAtShutdown) {
    REQUIRE_MODEL();
    // Only a lower bound is checked, as a busy machine may take longer. The steady clock does not
    // jump when the system time is set.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(binding_audio::InitLocalEvalEngine(*runner_));
    // Three starts, two pauses of 200 ms between them.
    EXPECT_GE(std::chrono::steady_clock::now() - before, 400ms);
    EXPECT_FALSE(runner_->IsLocalEngineReady());

    // The same runner gets its model only now. The second call succeeds, so a failed bring-up is
    // not remembered as final.
    std::filesystem::copy_file(kModelDir + "/vryhmms.dll", install().path() / "vryhmms.dll");
    EXPECT_TRUE(binding_audio::InitLocalEvalEngine(*runner_));
    EXPECT_TRUE(runner_->IsLocalEngineReady());
    // Once ready no start is made: the model may even go away.
    std::filesystem::remove(install().path() / "vryhmms.dll");
    EXPECT_TRUE(binding_audio::InitLocalEvalEngine(*runner_));

    // The browser process's shut-down releases the engine (a started engine takes a budget).
    EXPECT_GT(LocalEvalEngine_SetMemoryLimit(100), 0);
    binding_audio::InstallEngineServices(*runner_);
    runner_->Shutdown();
    EXPECT_EQ(LocalEvalEngine_SetMemoryLimit(100), 0);
}

// The expected values fit a share of the free memory that shrinks with it, cut to a whole number:
// 1200 x 0.75 = 900, 800 x 0.7 = 560, and 499.9 x 0.62 = 309.9, which gives 309. The pair 500 and
// 499.9 stands on both sides of one step, with 500 on the upper one. From 1500 the share would
// pass 1000, which is the limit.
TEST(BindingAudioRules, MemoryBudget) {
    const std::vector<std::pair<double, int>> cases = {
        {3000, 1000}, {1500, 1000}, {1200, 900}, {800, 560}, {499.9, 309}, {500, 350}, {0, 0}};
    for (const auto& [free, budget] : cases)
        EXPECT_EQ(binding_audio::MemoryBudget(free), budget) << free;
}

TEST(BindingAudioRules, ScoreCorrection) {
    struct Case {
        float raw;
        const char* formula;
        float expected;
    };
    // Without a formula the built-in correction applies: 50 gives 2.25 + 48.5 = 50.75, and 100
    // would give 106 but is held at 100. A formula takes its place, with x in either case, and its
    // result is held between 0 and 100 too: 95 + 10 gives 100 and 50 - 80 gives 0. A formula that
    // cannot be read, or that uses another name such as y, falls back to the built-in correction,
    // so 80 gives 83.36 again.
    const std::vector<Case> cases = {
        {50, "", 50.75f},
        {80, "", 83.36f},
        {100, "", 100},
        {0, "", 0},
        {80, "x/2", 40},
        {95, "X+10", 100},
        {0, "x+5", 5},
        {80, "x*(", 83.36f},
        {80, "y+1", 83.36f},
        {50, "x-80", 0},
        {20, "sqrt(x)", 4.472136f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(binding_audio::CorrectScore(c.raw, c.formula), c.expected, 1e-3)
            << c.raw << " " << c.formula;
    // The built-in correction is the float nearest to the exact value (the short request form
    // logs it as it is): 0.0009 x 80 x 80 + 0.97 x 80 = 83.36.
    const std::vector<std::pair<float, float>> exact = {
        {80, 83.36f}, {72.5f, 75.055625f}, {50, 50.75f}};
    // Compared for equality on purpose: arithmetic that rounds to float at each step may end on a
    // neighbouring value, which the tolerance above would let pass.
    for (const auto& [raw, corrected] : exact)
        EXPECT_EQ(binding_audio::CorrectScore(raw, ""), corrected) << raw;
}

TEST(BindingAudioRules, CountWordsCountsEveryRunOfLetters) {
    // An apostrophe does not part a word, so "don't go" is two, and the last word counts with or
    // without a mark after it. Text without letters gives 0. The two bytes outside ASCII part a
    // from b; the literal is split there because b is a hex digit and would be read as part of the
    // escape before it.
    const std::vector<std::pair<const char*, int>> cases = {
        {"Hello.", 1},
        {"good morning.", 2},
        {"good morning", 2},
        {"don't go", 2},
        {"", 0},
        {"  ... ", 0},
        {"a\xB0\xA1"
         "b",
         2},
        {"it's fine, isn't it?", 4},
    };
    for (const auto& [text, count] : cases)
        EXPECT_EQ(binding_audio::MessageRouterDelegate::CountWords(text), count) << text;
}

TEST_F(BindingAudioTest, SentenceSettingsFallBackFromTextToWordCountToStar) {
    // The values are the phone threshold, the word threshold, the least share of good words and
    // the formula. The star entry serves the sentences that match neither by text nor by word
    // count.
    runner_->AddKeyWordConfigByWord("*", {0.5f, 0.4f, 0.3f, "x+1"});
    // The id is a number of words: this entry serves the sentence "one two three" below. Its phone
    // threshold of -1 is not usable and gives the default 0.65, not the 0.5 of the star entry.
    runner_->AddKeyWordConfigById(3, {-1.0f, 0.7f, -20.0f, "x/2"});
    runner_->AddKeyWordConfigByWord("good morning", {0.9f, 0.0f, 0.5f, ""});

    // Capitals and the blank at the end do not prevent the match. The entry found is used as a
    // whole: its empty formula stays empty, although the star entry has one.
    auto s = binding_audio::SettingsForSentence(*runner_, "Good Morning ", 2);
    EXPECT_FLOAT_EQ(s.phoneThreshold, 0.9f);
    EXPECT_FLOAT_EQ(s.wordThreshold, 0.65f);  // 0 or below: the default
    EXPECT_FLOAT_EQ(s.leastGoodWordShare, 0.5f);
    EXPECT_EQ(s.formula, "");

    s = binding_audio::SettingsForSentence(*runner_, "one two three", 3);
    EXPECT_FLOAT_EQ(s.phoneThreshold, 0.65f);
    EXPECT_FLOAT_EQ(s.wordThreshold, 0.7f);
    EXPECT_EQ(s.formula, "x/2");

    // No entry has this text or four words, so the star entry is the last resort.
    s = binding_audio::SettingsForSentence(*runner_, "other", 4);
    EXPECT_EQ(s.formula, "x+1");

    // With no entries at all the built-in values remain, and the least share stays at -999, below
    // any real share.
    runner_->ClearKeyWordConfigs();
    s = binding_audio::SettingsForSentence(*runner_, "other", 4);
    EXPECT_FLOAT_EQ(s.phoneThreshold, 0.65f);
    EXPECT_FLOAT_EQ(s.leastGoodWordShare, -999.0f);
    EXPECT_EQ(s.formula, "");
}

// --- audio from the page ------------------------------------------------------------------------

TEST_F(BindingAudioTest, SaveAudioWritesTheDecodedSamplesAsA16kMonoWav) {
    // 32000 bytes are 16000 samples of 16 bits, one second at 16 kHz, which is the frame count
    // expected below.
    std::string pcm(32000, '\0');
    // Only the first byte of each sample is set, to the sample's number modulo 251. As 251 is not
    // a power of two, the pattern does not line up with the usual block sizes, and a shifted or
    // repeated block would show in the comparison.
    for (size_t i = 0; i < pcm.size(); i += 2) pcm[i] = static_cast<char>(i / 2 % 251);
    const std::string dataName = runner_->SaveTempDataFile(tavtest::Base64(pcm));
    ASSERT_FALSE(dataName.empty());

    const Reply reply = Ask("JsExt.SaveAudio#5", Args({S(dataName)}));
    const std::string uuid = reply.args.GetString(0);
    // The reply is a bare name of 36 characters, the length of a UUID written with hyphens. It has
    // neither folder nor ending, which is the form in which the evaluation requests take a
    // recording.
    ASSERT_EQ(uuid.size(), 36u);
    EXPECT_EQ(uuid.find('/'), std::string::npos);
    SF_INFO info{};
    SNDFILE* f = sf_open((home().path() / "temp" / (uuid + ".wav")).c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(info.frames, 16000);
    EXPECT_EQ(info.samplerate, 16000);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    std::vector<int16_t> back(16000);
    sf_readf_short(f, back.data(), 16000);
    sf_close(f);
    // The samples read back must equal the bytes sent, so nothing on the way may scale, filter or
    // cut them.
    EXPECT_EQ(std::memcmp(back.data(), pcm.data(), pcm.size()), 0);

    // A missing data file, or a text that decodes to nothing, writes nothing.
    EXPECT_EQ(Ask("JsExt.SaveAudio", Args({S(dataName)})).args.GetString(0), "");
    EXPECT_EQ(
        Ask("JsExt.SaveAudio", Args({S(runner_->SaveTempDataFile("!!!!"))})).args.GetString(0), "");
    EXPECT_EQ(Ask("JsExt.SaveAudio", Args({S("../../sys")})).args.GetString(0), "");
}

// --- scoring real speech ------------------------------------------------------------------------

TEST_F(BindingAudioTest, SpeechEvalScoresTheRightTextClearlyAboveAWrongOneAndLogsEachEvaluation) {
    REQUIRE_MODEL();
    LogReceiver companion;
    ASSERT_TRUE(companion.ok());
    InstallModel();
    const Utterance& u = heldOut_[0];
    const Utterance& other = heldOut_[1];
    WriteWav("rec0", u.samples);
    // Unit type 131 always scores sentence 0 of allSen.dat; another unit names its form file.
    WriteForm("unit_zip_dl/131/77/allSen.dat", {u.words});
    // The right words are sentence 0 and the other ones sentence 1. The second request asks for 1;
    // were the number ignored, it would score the right words and the distance below would vanish.
    WriteForm("unit_zip_dl/5/78/wrong.dat", {u.words, other.words});

    // The request gives the unit id before the unit type, but the folders are nested the other way
    // round: 77 and 131 lead to unit_zip_dl/131/77. The form name and sentence 3 play no part in
    // the scoring for this type, as allSen.dat has one sentence only, yet the 3 is still logged.
    const Reply right =
        Ask("JsExt.SpeechEval#42",
            Args({S("rec0"), I(77), I(131), S("ignored"), I(3), I(2), I(901), I(4)}));
    const Reply wrong =
        Ask("JsExt.SpeechEval#43", Args({S("rec0"), I(78), I(5), S("wrong.dat"), I(1)}));
    ASSERT_EQ(right.name, "JsExt.SpeechEval#42");
    EXPECT_EQ(right.args.GetString(2), "");
    EXPECT_EQ(wrong.args.GetString(2), "");
    const double good = std::atof(right.args.GetString(0).c_str());
    const double bad = std::atof(wrong.args.GetString(0).c_str());
    EXPECT_GT(good, 60);
    // A high score alone could come from an engine that likes everything. The distance of 15 shows
    // that the result depends on the text.
    EXPECT_GT(good, bad + 15) << right.args.GetString(0) << " vs " << wrong.args.GetString(0);
    EXPECT_EQ(right.args.GetList(1).GetSize(), 0u);

    // The checks below take the logs in the order of the requests, which Ask keeps by waiting for
    // each reply before the next request goes out.
    const auto logs = companion.WaitFor(2);
    ASSERT_EQ(logs.size(), 2u);
    // The long form logs the reply's one-decimal score, the sentence id as sent and its extras.
    EXPECT_NE(logs[0].find("\"unitType\": \"131\""), std::string::npos) << logs[0];
    EXPECT_NE(logs[0].find("\"senId\": \"3\""), std::string::npos) << logs[0];
    EXPECT_NE(logs[0].find("\"wavFileName\": \"rec0\""), std::string::npos) << logs[0];
    EXPECT_NE(logs[0].find("allSen.dat"), std::string::npos) << logs[0];
    const size_t at = logs[0].find("\"score\": ");
    ASSERT_NE(at, std::string::npos);
    // The searched text is nine characters long, so the number starts at at + 9, and atof stops at
    // the first character that cannot belong to it.
    EXPECT_DOUBLE_EQ(std::atof(logs[0].c_str() + at + 9),
                     std::atof(right.args.GetString(0).c_str()))
        << logs[0];
    EXPECT_NE(logs[0].find("\"evalType\": 1"), std::string::npos) << logs[0];
    EXPECT_NE(logs[0].find("\"taskId\": \"901\""), std::string::npos) << logs[0];
    EXPECT_NE(logs[1].find("wrong.dat"), std::string::npos) << logs[1];
}

TEST_F(BindingAudioTest, FormSentenceRequestsAnswerWordValuesAndFailuresAreNotLoggedAsScores) {
    REQUIRE_MODEL();
    LogReceiver companion;
    ASSERT_TRUE(companion.ok());
    InstallModel();
    const Utterance& u = heldOut_[2];
    WriteWav("rec2", u.samples);
    // The matching words are sentence 1 here, so the good score below also shows that the sentence
    // number is followed.
    WriteForm("unit_zip_dl/7/70/lesson.dat", {heldOut_[0].words, u.words});
    // An activity's forms lie under its name, here act1. The first activity request names no form
    // and reads allSen.dat; the second one names its own file. The folder's spelling is part of
    // the path the unit opens and has to stay as it is.
    WriteForm("unit_zip_dl/AcitivityRes/act1/allSen.dat", {u.words});
    WriteForm("unit_zip_dl/AcitivityRes/act1/named.dat", {u.words});

    const Reply plus =
        Ask("JsExt.SpeechEvalPlus#1", Args({S("rec2"), I(70), I(7), S("lesson.dat"), I(1)}));
    EXPECT_GT(std::atof(plus.args.GetString(0).c_str()), 50) << plus.args.GetString(0);
    // The second value holds one number for each word of the sentence asked for, parted by commas.
    // A different count would mean that words were lost or that another sentence was scored.
    const auto values = StringUtil::Split(plus.args.GetString(1), ",", false);
    EXPECT_EQ(values.size(), u.words.size()) << plus.args.GetString(1);

    const Reply activity =
        Ask("JsExt.SpeechEvalActivity#2", Args({S("rec2"), I(0), S("act1"), S("t"), I(0)}));
    EXPECT_GT(std::atof(activity.args.GetString(0).c_str()), 50);
    EXPECT_EQ(activity.args.GetString(1), "");

    const Reply named =
        Ask("JsExt.SpeechEvalPlusActivity#3",
            Args({S("rec2"), S("act1"), S("named.dat"), I(0), I(12), I(131), I(1), I(2), I(3)}));
    // The same recording and words, read through the activity's folder, must give the same texts
    // to the last digit. Scoring is thus repeatable and does not depend on where the form lies.
    EXPECT_EQ(named.args.GetString(0), plus.args.GetString(0));
    EXPECT_EQ(named.args.GetString(1), plus.args.GetString(1));
    ASSERT_EQ(companion.WaitFor(3).size(), 3u);

    // A recording or a form file that cannot be read is an error, not a score, and no log.
    const Reply noRecording =
        Ask("JsExt.SpeechEvalPlus", Args({S("missing"), I(70), I(7), S("lesson.dat"), I(1)}));
    EXPECT_EQ(noRecording.args.GetString(0), "0.0");
    EXPECT_EQ(noRecording.args.GetString(2), "录音文件读取失败");
    const Reply noForm =
        Ask("JsExt.SpeechEvalPlus", Args({S("rec2"), I(70), I(7), S("none.dat"), I(1)}));
    EXPECT_EQ(noForm.args.GetString(0), "0.0");
    EXPECT_EQ(noForm.args.GetString(2), "测评文件读取失败");
    // Asks for one log more than there should be and gives up after 500 ms. Getting three shows
    // that neither failure was logged.
    EXPECT_EQ(companion.WaitFor(4, 500ms).size(), 3u);
}

// The page shows a word whose value is 0 as badly read: a reference word the pupil replaced by
// another gets 0, while most words read as written keep a value.
TEST_F(BindingAudioTest, FormSentenceWordValuesZeroTheMisreadWord) {
    REQUIRE_MODEL();
    LogReceiver companion;
    ASSERT_TRUE(companion.ok());
    InstallModel();
    const Utterance& u = heldOut_[0];
    std::vector<std::string> misread = u.words;
    // The change is made in the reference text while the recording stays the same. The middle word
    // is replaced, and if it happens to be YESTERDAY already, ORANGE is taken, so it always
    // differs from what was spoken.
    const size_t k = misread.size() / 2;
    misread[k] = misread[k] == "YESTERDAY" ? "ORANGE" : "YESTERDAY";
    WriteWav("rec4", u.samples);
    WriteForm("unit_zip_dl/7/70/misread.dat", {u.words, misread});

    const Reply right =
        Ask("JsExt.SpeechEvalPlus#1", Args({S("rec4"), I(70), I(7), S("misread.dat"), I(0)}));
    const auto rightValues = StringUtil::Split(right.args.GetString(1), ",", false);
    ASSERT_EQ(rightValues.size(), u.words.size()) << right.args.GetString(1);
    size_t kept = 0;
    // Each comparison adds 0 or 1, so kept is the number of words with a value above 0.
    for (const auto& v : rightValues) kept += std::atof(v.c_str()) > 0;
    // One correctly read word may still come out as 0. The 1 is added on the left because size()
    // is unsigned and would wrap if 1 were taken from an empty list.
    EXPECT_GE(kept + 1, rightValues.size()) << right.args.GetString(1);

    const Reply wrong =
        Ask("JsExt.SpeechEvalPlus#2", Args({S("rec4"), I(70), I(7), S("misread.dat"), I(1)}));
    const auto wrongValues = StringUtil::Split(wrong.args.GetString(1), ",", false);
    ASSERT_EQ(wrongValues.size(), misread.size()) << wrong.args.GetString(1);
    // The value at place k belongs to the replaced word, as the values follow the order of the
    // reference words.
    EXPECT_EQ(std::atof(wrongValues[k].c_str()), 0.0)
        << u.words[k] << " read for " << misread[k] << ": " << wrong.args.GetString(1);
    // The wrong word must also pull down the score of the whole sentence, not just its own value.
    EXPECT_LT(std::atof(wrong.args.GetString(0).c_str()),
              std::atof(right.args.GetString(0).c_str()));
    EXPECT_EQ(companion.WaitFor(2).size(), 2u);
}

TEST_F(BindingAudioTest, SpeechEvalPlusTakesTheBestWeightedSentenceAndLeavesTheCallersSamples) {
    REQUIRE_MODEL();
    InstallModel();
    const Utterance& u = heldOut_[3];
    // This test calls the scoring function directly with a full path, so the form may lie outside
    // the folders that the requests are bound to.
    const std::string form = WriteForm("forms/f.dat", {heldOut_[4].words, u.words});
    std::vector<int16_t> samples = u.samples;
    // The function gets a pointer through which it could write, so a copy is kept for comparison
    // after all the passes.
    const std::vector<int16_t> original = samples;
    std::string error;

    // With no sentence listed there is nothing to score, and the result is "0.0".
    binding_audio::EvalPlusParams none;
    EXPECT_EQ(
        binding_audio::SpeechEvalPlus(*runner_, samples.data(),
                                      static_cast<int32_t>(samples.size()), form, none, error),
        "0.0");

    binding_audio::EvalPlusParams params;
    params.sentences = {1};
    const double alone = std::atof(
        binding_audio::SpeechEvalPlus(*runner_, samples.data(),
                                      static_cast<int32_t>(samples.size()), form, params, error)
            .c_str());
    // The other speaker text comes first here and last in the next pass, so taking simply the
    // first or the last sentence would fail one of the two.
    params.sentences = {0, 1};
    const double best = std::atof(
        binding_audio::SpeechEvalPlus(*runner_, samples.data(),
                                      static_cast<int32_t>(samples.size()), form, params, error)
            .c_str());
    params.sentences = {1, 0};
    // The weight divides the score: 80 would become 8.0. The first passes leave it at its default,
    // which does not change the score.
    params.weight = 10;
    const double weighted = std::atof(
        binding_audio::SpeechEvalPlus(*runner_, samples.data(),
                                      static_cast<int32_t>(samples.size()), form, params, error)
            .c_str());
    EXPECT_EQ(error, "");
    EXPECT_GT(alone, 50);
    // The right sentence wins whatever its place; every pass saw the whole recording.
    EXPECT_NEAR(best, alone, 0.05);
    // With scores rounded to one decimal, the weighted one may be off by 0.05 and a tenth of the
    // other by 0.005, which a tolerance of 0.06 just covers.
    EXPECT_NEAR(weighted, alone / 10, 0.06);
    EXPECT_EQ(samples, original);
}

}  // namespace

// --- question-bank answers scored by the cloud engine ------------------------------------------

namespace {

// Puts a fake cloud engine behind the runner. A test writes the wanted result with Script, sends a
// request with Taoti and reads what the engine was asked with LastRequest; the files for both lie
// in the folder given by TAV_FAKE_ST_DIR.
class TaotiTest : public BindingAudioTest {
  protected:
    void SetUp() override {
        BindingAudioTest::SetUp();
        std::string error;
        auto engine = tav::speech::LoadStEngine(FAKE_ST_ENGINE_PATH, &error);
        ASSERT_TRUE(engine) << error;
        // The wrapper takes over the engine, so the local pointer must not be used after this
        // line.
        runner_->GetStEvaluationWrapper().SetEngine(std::move(engine));
        // Limits the wait for a result to five seconds, so a result that does not come ends in a
        // failed check and does not hold up the run.
        runner_->GetStEvaluationWrapper().SetWaitLimit(5s);
    }
    void Script(const std::string& mode, const std::string& result) {
        // The first line is the mode and the rest is the result. The stream is a temporary that
        // closes at the end of the statement, so the script is complete before the next request is
        // sent.
        std::ofstream(fake_.path() / "script") << mode << "\n" << result;
    }
    // The request text of the last evaluation the engine received.
    std::string LastRequest() {
        std::ifstream log(fake_.path() / "calls.log");
        std::string last;
        for (std::string line; std::getline(log, line);)
            if (line.rfind("start ", 0) == 0) last = line;
        return last;
    }
    void WriteSeconds(const std::string& name, int seconds) {
        // The samples are silence, as the fake engine gives the scripted result whatever it hears;
        // only the length matters. The seconds are widened before they are multiplied.
        WriteWav(name, std::vector<int16_t>(static_cast<size_t>(seconds) * 16000, 0));
    }
    // Words(3) gives "word word word.": blanks stand only between words, and one full stop ends
    // the text.
    static std::string Words(int n) {
        std::string text;
        for (int i = 0; i < n; ++i) text += (i ? " word" : "word");
        return text + ".";
    }
    Reply Taoti(const std::string& wav, const std::string& text, int questionType) {
        // After the recording, the text and the question type come values for the log: q7 appears
        // there as the sentence id, 3 as the evaluation type and 66 as the unit id.
        return Ask("JsExt.TaotiSpeechEvalPlus#t",
                   Args({S(wav), S(text), I(questionType), S("q7"), I(2), I(501), I(3), I(66)}));
    }

    // The folder has to be built before the variable that names it. Both exist by the time SetUp
    // loads the engine.
    tavtest::TempDir fake_;
    tavtest::ScopedEnv fakeEnv_{"TAV_FAKE_ST_DIR", fake_.path().string()};
};

TEST_F(TaotiTest, KindOfEvaluationFollowsQuestionTextAndRecordingLength) {
    WriteSeconds("short", 2);
    WriteSeconds("long", 95);
    WriteSeconds("minute", 60);
    struct Case {
        const char* wav;
        std::string text;
        int questionType;
        const char* request;  // what the request's evaluation part begins with
    };
    // For question type 10 one word gives the word kind and more give the sentence kind. A long
    // text becomes a paragraph through its recording or its size: 150 words do so at 95 seconds
    // but not at 60, while 250 words do so at 60 as well. For type 11 a text without a bar gives
    // qType 0; with a bar, a first answer of 21 words gives 4 and short ones give 6.
    const std::vector<Case> cases = {
        {"short", "Hello.", 10, R"("request":{"coreType":"word.eval",)"},
        {"short", "good morning.", 10, R"("request":{"coreType":"sent.eval",)"},
        {"short", "good morning", 10,
         R"("request":{"coreType":"sent.eval",)"},  // the last word counts
        {"short", "it's", 10, R"("request":{"coreType":"word.eval",)"},
        {"long", Words(150), 10, R"("request":{"coreType":"para.eval","refText")"},
        {"minute", Words(150), 10, R"("request":{"coreType":"sent.eval",)"},
        {"minute", Words(250), 10, R"("request":{"coreType":"para.eval","refText")"},
        {"short", "Tell me about your school.", 11,
         R"("request":{"coreType":"open.eval","qType":0,)"},
        {"short", Words(21) + "|short answer", 11,
         R"("request":{"coreType":"open.eval","qType":4,)"},
        {"short", "one answer|other answer", 11, R"("request":{"coreType":"open.eval","qType":6,)"},
    };
    // One scripted result serves every kind, so the score of 88.0 is the same in each case and
    // only the request text shows which kind was chosen.
    Script("now", sttest::kSentenceResult);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        const Reply reply = Taoti(c.wav, c.text, c.questionType);
        EXPECT_NE(LastRequest().find(c.request), std::string::npos) << LastRequest();
        EXPECT_EQ(reply.args.GetString(0), "88.0");
        EXPECT_EQ(reply.args.GetString(2), "");
    }
    // The paragraph kind asks for word scores.
    Taoti("long", Words(150), 10);
    EXPECT_NE(LastRequest().find("\"paragraph_need_word_score\":1"), std::string::npos);
}

TEST_F(TaotiTest, RepliesTheResolvedTextsAndLogsOnlyRealScores) {
    LogReceiver companion;
    ASSERT_TRUE(companion.ok());
    WriteSeconds("rec", 2);
    Script("now", sttest::kWordResult);
    Reply r = Taoti("rec", "apple", 10);
    EXPECT_EQ(r.name, "JsExt.TaotiSpeechEvalPlus#t");
    EXPECT_EQ(r.args.GetString(0), "75.0");
    // The values of the single parts come back in one text, parted by commas, beside the total of
    // 75.0.
    EXPECT_EQ(r.args.GetString(1), "0.85,0.6");
    auto logs = companion.WaitFor(1);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(logs[0].find("\"unitId\": \"66\""), std::string::npos) << logs[0];
    EXPECT_NE(logs[0].find("\"senId\": \"q7\""), std::string::npos) << logs[0];
    EXPECT_NE(logs[0].find("\"score\": 75"), std::string::npos) << logs[0];
    EXPECT_NE(logs[0].find("\"evalType\": 3"), std::string::npos) << logs[0];

    // The engine's error is replied; a missing recording or no engine result is a failure.
    Script("now", sttest::kBusyResult);
    r = Taoti("rec", "apple pie.", 10);
    EXPECT_EQ(r.args.GetString(0), "0.0");
    EXPECT_EQ(r.args.GetString(2), "测评异常:错误码 42,错误信息 busy");
    // This name is well formed and only the file is absent, so the answer speaks of no valid
    // result. The next name climbs out of the folder and is stopped by the name check with another
    // text.
    r = Taoti("missing", "apple pie.", 10);
    EXPECT_EQ(r.args.GetString(0), "0.0");
    EXPECT_EQ(r.args.GetString(2), "测评异常:没有有效的测评结果");
    r = Taoti("../rec", "apple pie.", 10);
    EXPECT_EQ(r.args.GetString(2), "文件名无效");
    // Still the one log of the first request: none of the three failures was recorded as a score.
    EXPECT_EQ(companion.WaitFor(2, 500ms).size(), 1u);

    // A kind the cloud does not score: nothing is sent to it, the log says so with no score.
    r = Taoti("rec", "apple", 12);
    EXPECT_EQ(r.args.GetString(0), "0");
    EXPECT_EQ(r.args.GetString(2), "");
    logs = companion.WaitFor(2);
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_NE(logs[1].find("\"score\": 0"), std::string::npos) << logs[1];
}

}  // namespace

// --- answer records: parts A, B and C, activities ---------------------------------------------

namespace {

// The answer library speaks CP936, so its scripted texts are encoded that way before the unit
// parses them. A character without a place in that code page becomes a question mark.
std::string Gbk(const std::wstring& text) {
    return tav::codepage::Encode(text.data(), text.size(), "CP936", "?");
}

// A list.xml with answer records; each record: key parts, evalType, recScore, answers (with an
// optional senId each).
constexpr char kListXml[] = R"(<?xml version="1.0" encoding="utf-8"?>
<xml><dicUrl>words.dic</dicUrl><datUrl>sen.dat</datUrl><sections>
 <section><secId>1</secId><items>
  <item><itemId>1</itemId><mp3Recs>
   <mp3Rec><recId>1</recId><evalType>PA</evalType><recScore>2</recScore>
     <evalTxts><evalTxt>the boy eats</evalTxt></evalTxts></mp3Rec>
   <mp3Rec><recId>2</recId><evalType>PB</evalType><recScore>5</recScore>
     <evalTxts><evalTxt>one</evalTxt><evalTxt>two</evalTxt></evalTxts></mp3Rec>
   <mp3Rec><recId>3</recId><evalType>PC</evalType><recScore>6</recScore>
     <evalTxts><evalTxt>a passage</evalTxt></evalTxts></mp3Rec>
   <mp3Rec><recId>4</recId><evalType>PB</evalType><recScore>0</recScore>
     <evalTxts><evalTxt>x</evalTxt></evalTxts></mp3Rec>
  </mp3Recs></item>
  <item><itemId>2</itemId><mp3Recs>
   <mp3Rec><recId>1</recId><evalType></evalType><recScore>3</recScore>
     <evalTxts><evalTxt>first</evalTxt></evalTxts></mp3Rec>
  </mp3Recs></item>
  <item><itemId>2</itemId><mp3Recs>
   <mp3Rec><recId>1</recId><evalType>PC</evalType><recScore>3</recScore>
     <evalTxts><evalTxt>second</evalTxt></evalTxts></mp3Rec>
  </mp3Recs></item>
 </items></section>
</sections></xml>)";

// Replaces the answer library by a function that notes what it was given and returns a scripted
// text. The function runs on the worker threads as well, so the gate and the list of calls are
// guarded by the mutex. The scripted text is read outside that lock, so a test has to set it
// before it sends a request.
class AnswerTest : public BindingAudioTest {
  protected:
    void SetUp() override {
        BindingAudioTest::SetUp();
        binding_audio::SetAnswerLibrary(
            [this](int type, std::vector<int16_t>& samples, const std::vector<std::string>& answers,
                   const std::string& dictionary, const std::string&, const std::string&,
                   std::string& result, std::string& error) {
                {
                    std::unique_lock<std::mutex> lock(mutex_);
                    ++entered_;
                    gate_.notify_all();
                    // Waiting gives the mutex back, so the second worker can enter and Open can
                    // get through. While the gate is open, as it is by default, the condition
                    // holds at once and nothing waits.
                    gate_.wait(lock, [this] { return open_; });
                    calls_.push_back({type, answers, dictionary, samples.size()});
                }
                // A recording that cannot be read arrives here as an empty list. The failure is
                // then the library's own, and its text is what the page receives.
                if (samples.empty()) {
                    error = Gbk(L"WAV录音数据为空");
                    return false;
                }
                result = libraryResult_;
                return true;
            });
        // The same package is laid out twice, once as unit 12 of type 3 and once as an activity,
        // so both kinds of request can be held to the same scores.
        home().write("unit_zip_dl/3/12/list.xml", kListXml);
        home().write("unit_zip_dl/3/12/words.dic", "dictionary");
        home().write("unit_zip_dl/AcitivityRes/act2024/list.xml", kListXml);
        home().write("unit_zip_dl/AcitivityRes/act2024/words.dic", "dictionary");
        WriteWav("rec1", std::vector<int16_t>(16000, 100));
    }
    void TearDown() override {
        // The gate opens first, as a worker still waiting there would never finish. The function
        // is taken out next because it holds a pointer to this fixture, and the base class follows
        // last.
        Open();
        binding_audio::SetAnswerLibrary(nullptr);
        BindingAudioTest::TearDown();
    }
    void Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        // Changed under the mutex, so that a worker between its check and its wait cannot miss the
        // wake-up.
        open_ = true;
        gate_.notify_all();
    }

    // What one library call was given; for the recording only the number of samples is kept.
    struct Call {
        int type;
        std::vector<std::string> answers;
        std::string dictionary;
        size_t samples;
    };
    std::mutex mutex_;
    std::condition_variable gate_;
    bool open_ = true;
    int entered_ = 0;
    std::vector<Call> calls_;
    std::string libraryResult_;
};

TEST_F(AnswerTest, ScoresByPartWithTheLibrarysTotal) {
    // The last field is the number the library is called with: 0 for PA, 1 for PB and 2 for PC. A
    // -1 means that the library must not be called at all.
    struct Case {
        const char* key;
        std::wstring library;
        const char* score;
        const char* activityScore;
        const char* evalType;
        const char* error;
        int type;
    };
    // The scores work out as the library's total times the record's recScore, divided by 20 for
    // PA, 2 for PB and 24 for PC: 15 x 2 / 20 = 1.5, 3 x 5 / 2 = 7.5 and 12 x 6 / 24 = 3. The
    // stated total counts, not the sum of its parts: 11.7 x 6 / 24 = 2.925, though 8 and 4 make
    // 12. The plain form keeps one decimal and the activity form writes the number as it is. A
    // total without its parts cannot be read, and a recScore of 0 is an error.
    const std::vector<Case> cases = {
        {"1.1.1", L"语音语调得分: 9.0 信息得分: 6.0 总分: 15.0", "1.5", "1.5", "PA", "", 0},
        {"1.1.2", L"发音: 2.0 信息: 1.0 总分: 3.0", "7.5", "7.5", "PB", "", 1},
        {"1.1.3", L"信息点得分: 8.0 综合得分: 4.0 总分: 12.0", "3.0", "3", "PC", "", 2},
        {"1.1.3", L"信息点得分: 8.0 综合得分: 4.0 总分: 11.7\n", "2.9", "2.925", "PC", "",
         2},  // trimmed first
        {"1.1.3", L"总分: 12.0", "0.0", "0.0", "PC", "测评结果无法解析", 2},
        {"1.1.4", L"发音: 2.0 信息: 1.0 总分: 3.0", "0.0", "0.0", "PB", "答案满分为0", 1},
        // The first record with the key ends the search, though its part is empty.
        {"1.2.1", L"", "0.0", "0.0", "", "", -1},
        {"9.9.9", L"", "0.0", "0.0", "", "", -1},
    };
    const std::string folder = home().dir() + "unit_zip_dl/3/12";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        libraryResult_ = Gbk(c.library);
        calls_.clear();
        // Each row runs in both forms, which is why two library calls are expected below.
        for (const bool activity : {false, true}) {
            const auto r =
                binding_audio::EvalAnswerTemplate(*runner_, folder, "rec1", c.key, activity);
            EXPECT_EQ(r.score, activity ? c.activityScore : c.score);
            EXPECT_EQ(r.evalType, c.evalType);
            EXPECT_EQ(StringUtil::AnsiToUtf8(r.error), c.error);
            // A log is due only when the library was called and gave a usable score; neither an
            // error nor an unknown key asks for one.
            EXPECT_EQ(r.logDue, std::string(c.error).empty() && c.type >= 0);
        }
        if (c.type >= 0) {
            ASSERT_EQ(calls_.size(), 2u);
            EXPECT_EQ(calls_[0].type, c.type);
            // The dictionary path is the package's folder joined with the dicUrl of its list.xml.
            EXPECT_EQ(calls_[0].dictionary, folder + "/words.dic");
            EXPECT_EQ(calls_[0].samples, 16000u);
        } else {
            EXPECT_TRUE(calls_.empty());
        }
    }
    libraryResult_ = Gbk(L"发音: 2.0 信息: 1.0 总分: 3.0");
    calls_.clear();
    binding_audio::EvalAnswerTemplate(*runner_, folder, "rec1", "1.1.2", false);
    // The record's answers go to the library one by one, in the order in which they stand in
    // list.xml.
    EXPECT_EQ(calls_.at(0).answers, (std::vector<std::string>{"one", "two"}));
    // A missing recording: the library's own error, no score.
    const auto missing =
        binding_audio::EvalAnswerTemplate(*runner_, folder, "none", "1.1.2", false);
    EXPECT_EQ(missing.score, "0.0");
    EXPECT_EQ(StringUtil::AnsiToUtf8(missing.error), "WAV录音数据为空");
    EXPECT_FALSE(missing.logDue);
}

TEST_F(AnswerTest, PartAbcJobsAnswerFromTheQueueAndLogTheirTask) {
    LogReceiver companion;
    ASSERT_TRUE(companion.ok());
    libraryResult_ = Gbk(L"发音: 2.0 信息: 1.0 总分: 3.0");
    // The short form has four values and the long one adds three for the log, among them the task
    // 5501 and the action type 66666. Both ask for the same record and must get the same score.
    ASSERT_TRUE(Send("JsExt.SpeechEvalPartAbc#7f3c", Args({S("rec1"), I(12), I(3), S("1.1.2")})));
    ASSERT_TRUE(Send("JsExt.SpeechEvalPartAbc#7f3d",
                     Args({S("rec1"), I(12), I(3), S("1.1.2"), I(2), I(5501), I(66666)})));
    auto replies = PumpUntilReplies(2);
    ASSERT_EQ(replies.size(), 2u);
    // Two workers take the jobs, so the replies may come in either order and are checked alike.
    for (const auto& r : replies) {
        EXPECT_EQ(r.args.GetString(0), "7.5");
        EXPECT_EQ(r.args.GetString(1), "PB");
        EXPECT_EQ(r.args.GetString(2), "");
    }
    const auto logs = companion.WaitFor(2);
    ASSERT_EQ(logs.size(), 2u);
    // The logs may come in either order too. Only the long form writes a task id, so that text
    // finds the right one; if neither has it, the checks below fail on the second.
    const std::string& task = logs[0].find("taskId") != std::string::npos ? logs[0] : logs[1];
    EXPECT_NE(task.find("\"taskId\": \"5501\""), std::string::npos) << task;
    EXPECT_NE(task.find("\"actionType\": \"66666\""), std::string::npos) << task;
    EXPECT_NE(task.find("\"senId\": \"1.1.2\""), std::string::npos) << task;
    EXPECT_NE(task.find("words.dic"), std::string::npos) << task;
    // The job leaves its queue once its worker has sent the reply, which may come first.
    PumpUntil([this](const auto&) { return runner_->EvalJobCount() == 0; });
    EXPECT_EQ(runner_->EvalJobCount(), 0u);
}

TEST_F(AnswerTest, AFullQueueRefusesTheJobAtOnce) {
    libraryResult_ = Gbk(L"发音: 2.0 信息: 1.0 总分: 3.0");
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The gate has to be shut before the first job is sent, or early jobs could finish and
        // free places in the queue.
        open_ = false;  // both workers stay busy
    }
    std::vector<std::string> refused;
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(Send("JsExt.SpeechEvalPartAbc#" + std::to_string(i),
                         Args({S("rec1"), I(12), I(3), S("1.1.2")})));
        // While the gate is shut no accepted job can reply, so whatever arrives in this loop is a
        // refusal.
        for (const auto& r : Replies()) {
            EXPECT_EQ(r.args.GetString(0), "0.0");
            EXPECT_EQ(r.args.GetString(1), "");
            EXPECT_EQ(r.args.GetString(2), "加入测评队列失败");
            refused.push_back(r.name);
        }
    }
    // Twenty waiting places, and the two workers may have taken one job each off the queue
    // meanwhile: no job among the first twenty is refused, at most twenty-two are taken.
    const size_t accepted = 30 - refused.size();
    EXPECT_GE(accepted, 20u);
    EXPECT_LE(accepted, 22u);
    // The number after the # sign is the job's place in the loop, so this shows that the refusals
    // fall on the late jobs.
    for (const auto& name : refused)
        EXPECT_GE(std::atoi(name.c_str() + std::strlen("JsExt.SpeechEvalPartAbc#")), 20) << name;
    // Only from here on can the accepted jobs pass the library and reply, so the gate has to open
    // before the wait for them begins.
    Open();
    const auto scored = PumpUntilReplies(accepted);
    ASSERT_EQ(scored.size(), accepted);
    for (const auto& r : scored) EXPECT_EQ(r.args.GetString(0), "7.5");
}

TEST_F(AnswerTest, ActivityAnswersWritePlainNumbersAndLogUnderTheActivity) {
    LogReceiver companion;
    ASSERT_TRUE(companion.ok());
    // The total of 12 out of 24 times a recScore of 6 gives 3, which the activity form writes
    // without a decimal.
    libraryResult_ = Gbk(L"信息点得分: 8.0 综合得分: 4.0 总分: 12.0");
    Reply r = Ask("JsExt.SpeechEvalPlusActivityABC#a1",
                  Args({S("rec1"), I(16), I(0), I(0), I(0), S("act2024"), S("1.1.3")}));
    EXPECT_EQ(r.args.GetString(0), "3");
    EXPECT_EQ(r.args.GetString(1), "PC");
    // The long form of eleven values. The unit id 16 now stands in the fifth place, and 7 follows
    // the key as the unit type.
    r = Ask("JsExt.SpeechEvalPlusActivityABC#a2",
            Args({S("rec1"), I(0), I(0), I(0), I(16), S("act2024"), S("1.1.3"), I(7), I(2), I(5501),
                  I(66666)}));
    EXPECT_EQ(r.args.GetString(0), "3");
    auto logs = companion.WaitFor(2);
    ASSERT_EQ(logs.size(), 2u);
    // The short form has no unit of its own to log, so the activity's name and the record's key
    // take the two fields. The long form logs the 7 and 16 it was sent.
    EXPECT_NE(logs[0].find("\"unitType\": \"act2024\""), std::string::npos) << logs[0];
    EXPECT_NE(logs[0].find("\"unitId\": \"1.1.3\""), std::string::npos) << logs[0];
    EXPECT_NE(logs[1].find("\"unitType\": \"7\""), std::string::npos) << logs[1];
    EXPECT_NE(logs[1].find("\"unitId\": \"16\""), std::string::npos) << logs[1];

    // No list.xml, a failing library, a folder outside the packages: no score and no log.
    r = Ask("JsExt.SpeechEvalPlusActivityABC",
            Args({S("rec1"), I(0), I(0), I(0), I(0), S("none"), S("1.1.3")}));
    EXPECT_EQ(r.args.GetString(0), "0.0");
    EXPECT_EQ(r.args.GetString(1), "");
    // The package exists here and only the recording does not, so the request gets as far as the
    // library and brings back its text.
    r = Ask("JsExt.SpeechEvalPlusActivityABC",
            Args({S("gone"), I(0), I(0), I(0), I(0), S("act2024"), S("1.1.3")}));
    EXPECT_EQ(r.args.GetString(2), "WAV录音数据为空");
    r = Ask("JsExt.SpeechEvalPlusActivityABC",
            Args({S("rec1"), I(0), I(0), I(0), I(0), S(".."), S("1.1.3")}));
    EXPECT_EQ(r.args.GetString(2), "文件名无效");
    // Both logs are from the scored requests at the top; none of the three failures added one.
    EXPECT_EQ(companion.WaitFor(3, 500ms).size(), 2u);
}

}  // namespace

namespace {

TEST_F(BindingAudioTest, AnswerPartsWithSentenceFormsCustomJobsAndListenTestsScoreRealSpeech) {
    REQUIRE_MODEL();
    LogReceiver companion;
    ASSERT_TRUE(companion.ok());
    InstallModel();
    const Utterance& u = heldOut_[5];
    WriteWav("rec5", u.samples);
    // A part-A record whose answers read sentence 1 of the package's form file.
    std::string words;
    // The blank is put before every word but the first, so the joined text neither starts nor ends
    // with one.
    for (const auto& w : u.words) words += (words.empty() ? "" : " ") + w;
    // The senId of the answer points to sentence 1 of sen.dat. Sentence 0 holds another utterance,
    // so a wrong pick would show in the score.
    home().write(
        "unit_zip_dl/4/40/list.xml",
        std::string(
            R"(<xml><dicUrl>words.dic</dicUrl><datUrl>sen.dat</datUrl><sections><section>)") +
            "<secId>1</secId><items><item><itemId>1</itemId><mp3Recs><mp3Rec><recId>1</recId>"
            "<evalType>PA</evalType><recScore>10</recScore><evalTxts><evalTxt senId=\"1\">" +
            words +
            "</evalTxt></evalTxts></mp3Rec></mp3Recs></item></items></section></sections></xml>");
    WriteForm("unit_zip_dl/4/40/sen.dat", {heldOut_[0].words, u.words});
    WriteForm("custom/job1/f.dat", {u.words});
    WriteForm("unit_zip_dl/3/1201/listen.dat", {u.words});

    const auto part = binding_audio::EvalAnswerTemplate(*runner_, home().dir() + "unit_zip_dl/4/40",
                                                        "rec5", "1.1.1", false);
    // This fixture sets no answer library. An answer that names a sentence of the form is scored
    // by the local engine, and the result says which road was taken.
    EXPECT_EQ(part.road, binding_audio::AnswerRoad::kLocalEngine);
    EXPECT_EQ(part.evalType, "PA");
    // The score is scaled to the recScore of 10, so more than 5 means that over half of the marks
    // were reached.
    EXPECT_GT(std::atof(part.score.c_str()), 5.0) << part.score;  // of 10
    EXPECT_LE(std::atof(part.score.c_str()), 10.0);
    EXPECT_TRUE(part.logDue);

    // A custom request gives the form's path below the home folder. The listening test gives unit
    // id, type and file name, which lead to unit_zip_dl/3/1201/listen.dat.
    const Reply custom = Ask("JsExt.SpeechEvalCustom#42",
                             Args({S("rec5"), I(0), I(0), S("custom/job1/f.dat"), I(0)}));
    const Reply listen =
        Ask("JsExt.SpeechEvalListenTest#9",
            Args({S("rec5"), I(1201), I(3), S("listen.dat"), I(0), I(2), I(77), I(8)}));
    EXPECT_EQ(custom.name, "JsExt.SpeechEvalCustom#42");
    EXPECT_GT(std::atof(custom.args.GetString(0).c_str()), 50);
    // Both forms hold the same words and both requests the same recording, so the two scores must
    // agree as text.
    EXPECT_EQ(custom.args.GetString(0), listen.args.GetString(0));
    EXPECT_EQ(custom.args.GetString(1), "");
    // Three evaluations were made but two logs are expected: the direct call only reports that a
    // log is due, and sending it is left to the caller.
    const auto logs = companion.WaitFor(2);
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_NE(logs[0].find("\"unitType\": \"0\""), std::string::npos) << logs[0];
    EXPECT_NE(logs[1].find("\"unitId\": \"1201\""), std::string::npos) << logs[1];
    const size_t at = logs[1].find("\"score\": ");
    ASSERT_NE(at, std::string::npos);
    // The logged number has to equal the score in the reply, which already is rounded, and not the
    // longer value behind it.
    EXPECT_DOUBLE_EQ(std::atof(logs[1].c_str() + at + 9),
                     std::atof(listen.args.GetString(0).c_str()))
        << logs[1];
    EXPECT_NE(logs[1].find("\"taskId\": \"77\""), std::string::npos) << logs[1];
}

}  // namespace
