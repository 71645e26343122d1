// Scores synthetic speech with the engine's trained test model padded to the full model set and a
// dictionary from its espeak-ng transcriptions.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>

#include "evalcot/client/eval_cot_library.h"
#include "evalcot/eval_engine.h"
#include "evalcot/eval_flow.h"
#include "evalcot/eval_log.h"
#include "evalcot/part_scoring.h"
#include "evalcot_fixtures.h"
#include "tests/support/require.h"
#include "tests/support/temp_dir.h"
#include "tools/engine_eval/heldout.h"
#include "tools/engine_trainer/corpus.h"

namespace tav::evalcot {
namespace {

struct Scores {
    bool ok = false;
    float a = 0, b = 0, total = 0;
};

class EvalEndToEndTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
#ifdef TAV_ENGINE_TEST_MODEL_DIR
        if (!evaltest::HaveEspeak()) return;
        dir_ = new tavtest::TempDir();
        const std::string trained = TAV_ENGINE_TEST_MODEL_DIR;
        ready_ = evaltest::PadTrainedModel(trained + "/vryhmms.dll", Model()) &&
                 evaltest::WriteDictionaryFromTrained(trained, Dictionary());
#endif
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        TAV_REQUIRE_TOOL("espeak-ng");
        TAV_REQUIRE(ready_, "no trained test model or no espeak-ng");
    }

    static std::string Model() { return (dir_->path() / "vryhmms.dll").string(); }
    static std::string Dictionary() { return (dir_->path() / "words.dic").string(); }
    static std::vector<int16_t> Speak(const std::string& text) {
        return evaltest::Speak(text, dir_->path().string());
    }

    static Scores Evaluate(int32_t type, std::vector<int16_t> samples,
                           const std::vector<std::string>& templates) {
        char result[4096] = {}, error[4096] = {};
        Scores s;
        s.ok =
            RunEvaluation(type, samples.data(), static_cast<int32_t>(samples.size()), 1.0f,
                          templates, Dictionary(), Model(), dir_->path().string(), result, error) &&
            result[0] != 0;
        // The three numbers follow the three ": " of the text.
        const char* p = result;
        float* out[] = {&s.a, &s.b, &s.total};
        for (float* v : out) {
            p = std::strstr(p, ": ");
            if (!p) break;
            p += 2;
            *v = std::strtof(p, nullptr);
        }
        return s;
    }

    static inline tavtest::TempDir* dir_ = nullptr;
    static inline bool ready_ = false;
};

TEST_F(EvalEndToEndTest, PartAScoresTheReadTextAboveAnotherText) {
    const auto speech = Speak("the girl has a red apple");
    ASSERT_GT(speech.size(), 16000u);
    const Scores right = Evaluate(0, speech, {"The girl has a red apple."});
    const Scores wrong = Evaluate(0, speech, {"our sister takes the yellow moon"});
    ASSERT_TRUE(right.ok);
    ASSERT_TRUE(wrong.ok);
    EXPECT_GT(right.total, wrong.total)
        << right.a << "/" << right.b << " vs " << wrong.a << "/" << wrong.b;
    EXPECT_GT(right.total, 0);
    EXPECT_FLOAT_EQ(right.total, right.a + right.b);
}

// A misread content word costs points: reading "yellow" for "red" (or "cake" for "apple") must not
// keep the full score of the correct reading.
TEST_F(EvalEndToEndTest, PartASubstitutedContentWordLowersTheTotal) {
    const std::string reference = "the girl has a red apple";
    const Scores right = Evaluate(0, Speak(reference), {reference});
    ASSERT_TRUE(right.ok);
    for (const char* misread :
         {"the girl has a yellow apple", "the girl has a red cake", "the dog has a red apple"}) {
        const Scores wrong = Evaluate(0, Speak(misread), {reference});
        ASSERT_TRUE(wrong.ok) << misread;
        EXPECT_LT(wrong.total, right.total)
            << misread << ": " << wrong.a << "/" << wrong.b << " vs " << right.a << "/" << right.b;
    }
}

TEST_F(EvalEndToEndTest, PartBAlignsWithTheSpokenTemplate) {
    const std::vector<std::string> templates = {
        "my father likes hot milk", "the dog runs in the park", "she sings with her sister"};
    EvalEngine& e = Engine();
    for (int32_t spoken = 0; spoken < 3; ++spoken) {
        auto speech = Speak(templates[spoken]);
        ASSERT_EQ(e.Start(Model(), dir_->path().string()), EvalEngine::kStarted);
        ASSERT_GT(e.LoadDictionary(Dictionary()), 0);
        for (const auto& t : templates) ASSERT_EQ(e.AddTemplate(t), "");
        e.ScorePartB(speech.data(), static_cast<int32_t>(speech.size()), {0, 1, 2}, 1.0f);
        EXPECT_EQ(e.bestTemplate(), spoken);
        e.Release();
    }
    const Scores s = Evaluate(1, Speak(templates[1]), templates);
    ASSERT_TRUE(s.ok);
    EXPECT_GT(s.total, 0);
}

TEST_F(EvalEndToEndTest, PartCGivesFewerPointsForHalfAPassage) {
    const std::string first =
        "my mother reads a book in the garden this morning. the teacher writes with a blue pen. ";
    const std::string second =
        "our brother drinks cold water under the tree. yesterday the small bird sings very slow";
    const std::string passage = first + second;
    const Scores whole = Evaluate(2, Speak(passage), {passage});
    const Scores half = Evaluate(2, Speak(first), {passage});
    ASSERT_TRUE(whole.ok);
    ASSERT_TRUE(half.ok);
    EXPECT_GT(whole.a, half.a) << whole.a << "/" << whole.b << " vs " << half.a << "/" << half.b;
    EXPECT_GT(whole.total, half.total);
    EXPECT_LE(whole.total, 24);
}

TEST_F(EvalEndToEndTest, PausesAreCutBeforeScoring) {
    auto speech = Speak("the boy eats green cake");
    const size_t spoken = speech.size();
    const size_t middle = spoken / 2;
    speech.insert(speech.begin() + static_cast<long>(middle), 80000, 0);  // a five-second pause
    std::vector<int16_t> samples = speech;
    const int32_t n = TrimPauses(samples.data(), static_cast<int32_t>(samples.size()));
    EXPECT_LT(static_cast<size_t>(n), spoken + 5000);
    EXPECT_GT(static_cast<size_t>(n), spoken / 2);
    const Scores withPause = Evaluate(0, speech, {"the boy eats green cake"});
    EXPECT_TRUE(withPause.ok);
    EXPECT_GT(withPause.total, 0);
}

// Exact digital silence (a muted, noise-gated or noise-suppressing microphone's zeros) before,
// between and after the words is judged as the same speech without it is: the library cuts long
// pauses of either alike, but frames of zeros left inside the speech had every filter's log
// energy at 0, far below any background, and took the cepstral mean with them. Readings in a
// noisy room (white noise 20 dB below the speech) through a noise gate, which leaves zeros where
// the noise alone was heard, and the same in a second of zeros on each side: their totals (of 20)
// stay within a point of those of the readings as the room gave them (the gated ones scored 0).
TEST_F(EvalEndToEndTest, DigitalSilenceIsJudgedAsTheSameSpeechWithoutIt) {
    const char* const sentences[] = {"the girl has a red apple", "my teacher reads a good book",
                                     "the boy eats green cake", "our sister takes the yellow moon"};
    std::mt19937 rng(4);
    double inRoom = 0, gatedTotal = 0, aroundTotal = 0;
    for (const char* text : sentences) {
        const auto speech = Speak(text);
        ASSERT_GT(speech.size(), 16000u) << text;
        const auto room =
            tav::heldout::WithNoise(tav::heldout::Recording(speech, rng), speech, 20.0, rng);
        const auto gated = tav::heldout::NoiseGated(room);
        const Scores a = Evaluate(0, room, {text});
        const Scores g = Evaluate(0, gated, {text});
        const Scores z = Evaluate(0, tav::heldout::InDigitalSilence(gated, 16000), {text});
        ASSERT_TRUE(a.ok && g.ok && z.ok) << text;
        std::printf("%s: as heard %.1f, gated %.1f, gated in a second of zeros %.1f\n", text,
                    a.total, g.total, z.total);
        inRoom += a.total;
        gatedTotal += g.total;
        aroundTotal += z.total;
    }
    EXPECT_NEAR(gatedTotal / 4, inRoom / 4, 1.0);
    EXPECT_NEAR(aroundTotal / 4, inRoom / 4, 1.0);
}

// A recording whose first sample is speech (the pupil spoke before the recording started) is
// judged as its twin with a lead-in of background is: the silence the template's network opens
// with takes frames of its own rather than the first phone's, so as many phones pass and the first
// word passes as often. Spoken by festival's diphone voice kal, whose first phones lose the most.
TEST_F(EvalEndToEndTest, RecordingsWithoutALeadInAreJudgedAsTheirPaddedTwins) {
    TAV_REQUIRE_TOOL("festival");
    TAV_REQUIRE(tav::trainer::HaveFestivalVoice("kal"),
                "festival's kal voice (festvox-kallpc16k) is not installed");
    const auto sentences = tav::heldout::HeldOutSentences(54, 12);
    std::vector<std::string> texts;
    for (const auto& s : sentences) texts.push_back(tav::heldout::Join(s));
    const auto speech = tav::trainer::SynthesizeFestival(texts, "kal", 1.0, dir_->path().string());
    ASSERT_EQ(speech.size(), texts.size());
    std::mt19937 rng(5);
    std::normal_distribution<double> faint(0, 40);
    auto background = [&](std::vector<int16_t>* x, size_t at) {
        std::vector<int16_t> b(8000);
        for (auto& v : b) v = static_cast<int16_t>(faint(rng));
        x->insert(x->begin() + static_cast<long>(at), b.begin(), b.end());
    };
    EvalEngine& e = Engine();
    double padded = 0, leadless = 0;
    int paddedFirst = 0, leadlessFirst = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
        ASSERT_EQ(e.Start(Model(), dir_->path().string()), EvalEngine::kStarted);
        ASSERT_GT(e.LoadDictionary(Dictionary()), 0);
        ASSERT_EQ(e.AddTemplate(texts[i]), "");
        e.SetThresholds(0.6f, 0.5f);
        std::vector<int16_t> withLeadIn = speech[i];
        background(&withLeadIn, 0);
        background(&withLeadIn, withLeadIn.size());
        std::vector<int16_t> withoutLeadIn(
            speech[i].begin() + static_cast<long>(tav::heldout::SpeechSpan(speech[i]).first),
            speech[i].end());
        background(&withoutLeadIn, withoutLeadIn.size());
        e.Evaluate(withLeadIn.data(), static_cast<int32_t>(withLeadIn.size()));
        const double a = e.passedPhoneRatio();
        ASSERT_FALSE(e.wordResults().empty()) << texts[i];
        paddedFirst += e.wordResults()[0].passPercent >= 50;
        e.Evaluate(withoutLeadIn.data(), static_cast<int32_t>(withoutLeadIn.size()));
        const double b = e.passedPhoneRatio();
        ASSERT_FALSE(e.wordResults().empty()) << texts[i];
        leadlessFirst += e.wordResults()[0].passPercent >= 50;
        e.Release();
        std::printf("%s: phones passed %.2f padded, %.2f without a lead-in\n", texts[i].c_str(), a,
                    b);
        padded += a;
        leadless += b;
    }
    const auto n = static_cast<double>(texts.size());
    std::printf("phones passed %.3f padded, %.3f without a lead-in; first word passed %d / %d\n",
                padded / n, leadless / n, paddedFirst, leadlessFirst);
    EXPECT_GT(leadless / n, padded / n - 0.02);
    EXPECT_GE(leadlessFirst, paddedFirst - 1);
}

TEST_F(EvalEndToEndTest, TheLoadedLibraryScoresLikeTheCore) {
    EvalCotLibrary lib;
    ASSERT_TRUE(lib.Load(TAV_EVALCOT_LIBRARY_FILE)) << lib.error();
    auto speech = Speak("the girl has a red apple");
    auto copy = speech;
    char result[4096] = {}, error[4096] = {};
    ASSERT_TRUE(lib.Evaluate(tavEvalCOT_PartA, speech.data(), static_cast<int32_t>(speech.size()),
                             1.0f, {"the girl has a red apple"}, Dictionary(), Model(),
                             dir_->path().string(), result, error))
        << error;
    char mine[4096] = {};
    ASSERT_TRUE(RunEvaluation(0, copy.data(), static_cast<int32_t>(copy.size()), 1.0f,
                              {"the girl has a red apple"}, Dictionary(), Model(),
                              dir_->path().string(), mine, error));
    EXPECT_STREQ(result, mine);
}

}  // namespace
}  // namespace tav::evalcot
