#include "engine/local_eval_engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <random>

#include "engine/feature_extraction.h"
#include "tests/engine/toy_model.h"
#include "tests/support/temp_dir.h"
#include "tools/engine_model/form_writer.h"
#include "tools/engine_model/model_writer.h"

namespace {

using namespace tav::engine;
using tav::tools::ModelFileDesc;

constexpr int kSegment = 4800;  // 0.3 s

// Silence (faint noise), then tones of 500, 2000 and 1000 Hz standing for the phones a, b and k,
// then silence again.
std::vector<int16_t> ToneRecording(uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-60, 60);
    const double freq[] = {0, 500, 2000, 1000, 0};
    std::vector<int16_t> x;
    for (double f : freq)
        for (int i = 0; i < kSegment; ++i) {
            const double tone =
                f > 0 ? 20000 * std::sin(2 * 3.14159265358979 * f * i / 16000.0) : 0;
            x.push_back(static_cast<int16_t>(tone + noise(rng)));
        }
    x[kSegment + 100] =
        25000;  // peak at the normalisation target, so level normalisation is a no-op
    return x;
}

// Model whose states are estimated from the frames of each segment of the recording, away from the
// segment boundaries; models: sil, sp, a, b, k.
ModelFileDesc ToneModel(const std::vector<int16_t>& x) {
    WaveRecord w;
    w.samples = x;
    w.sampleCount = static_cast<int32_t>(x.size());
    const FeatureMatrix f = ComputeFeatures(w, true);
    ModelFileDesc desc;
    desc.transitions = {tav::tools::LeftToRight(0.8f), tav::tools::TeeModel(0.5f, 0.5f)};
    const int segmentFrames = kSegment / 160;
    const int order[] = {0, 1, 2, 3};  // segments of sil, a, b, k
    for (int seg : order) {
        std::array<double, 39> sum{}, sq{};
        int n = 0;
        for (int t = seg * segmentFrames + 4; t < (seg + 1) * segmentFrames - 4; ++t, ++n)
            for (int d = 0; d < 39; ++d) {
                sum[d] += f.row(t)[d];
                sq[d] += f.row(t)[d] * f.row(t)[d];
            }
        tav::tools::ModelStateDesc s;
        s.weights = {1.0f};
        std::array<float, 39> mean, var;
        for (int d = 0; d < 39; ++d) {
            mean[d] = static_cast<float>(sum[d] / n);
            var[d] = static_cast<float>(std::max(sq[d] / n - mean[d] * mean[d], 0.05));
        }
        s.means = {mean};
        s.variances = {var};
        for (int k = 0; k < 3; ++k) desc.states.push_back(s);
    }
    auto model = [](const char* name, int32_t first, int32_t trans) {
        tav::tools::ModelDesc m;
        m.name = name;
        m.states = {first, first + 1, first + 2};
        m.transition = trans;
        return m;
    };
    desc.models = {model("sil", 0, 0), model("sp", 1, 1), model("a", 3, 0), model("b", 6, 0),
                   model("k", 9, 0)};
    return desc;
}

constexpr int32_t kA = 2, kB = 3, kK = 4;

class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        LocalEvalEngine_Release();
        recording_ = ToneRecording(1);
        modelPath_ = dir_.dir() + "vryhmms.dll";
        ASSERT_TRUE(tav::tools::SaveModelFile(modelPath_, ToneModel(recording_)));
    }
    void TearDown() override { LocalEvalEngine_Release(); }

    void Start() { ASSERT_EQ(LocalEvalEngine_Init(modelPath_.c_str(), dir_.dir().c_str()), 0); }
    int32_t LoadSentences(const std::vector<std::vector<std::string>>& sentences) {
        const auto path = dir_.write(
            "allSen.dat",
            tav::tools::WriteTaggedForm(
                sentences,
                {{"A", {kA}}, {"B", {kB}}, {"K", {kK}}, {"AK", {kA, kK}}, {"BA", {kB, kA}}}));
        return LocalEvalEngine_LoadForms(path.c_str());
    }
    float Evaluate(int32_t index) {
        return LocalEvalEngine_Evaluate(recording_.data(), static_cast<int32_t>(recording_.size()),
                                        index, 1);
    }

    tavtest::TempDir dir_;
    std::string modelPath_;
    std::vector<int16_t> recording_;
};

TEST_F(EngineTest, StartAndRelease) {
    EXPECT_EQ(LocalEvalEngine_SetMemoryLimit(300), 0);
    EXPECT_EQ(LocalEvalEngine_Init((dir_.dir() + "none.dll").c_str(), ""), 1);
    // The failed start keeps the engine marked as started until it is released.
    EXPECT_EQ(LocalEvalEngine_Init(modelPath_.c_str(), ""), 2);
    LocalEvalEngine_Release();
    EXPECT_EQ(LocalEvalEngine_Init(modelPath_.c_str(), ""), 0);
    EXPECT_EQ(LocalEvalEngine_Init(modelPath_.c_str(), ""), 2);
    EXPECT_EQ(LocalEvalEngine_SetMemoryLimit(300), 300);
    LocalEvalEngine_Release();
    LocalEvalEngine_Release();  // safe twice
}

TEST_F(EngineTest, CorrectReadingScoresHighAndAMismatchLow) {
    Start();
    ASSERT_EQ(LoadSentences({{"A", "B", "K"}, {"K", "B", "A"}, {"A", "K", "B"}}), 3);
    const std::vector<int16_t> before = recording_;
    const float good = Evaluate(0);
    EXPECT_EQ(recording_, before);  // the caller's samples are not rewritten
    EXPECT_GT(good, 90.0f);
    EXPECT_GT(LocalEvalEngine_GetGoodWordRatio(), 0.99f);
    for (int w = 0; w < 3; ++w) {
        EXPECT_EQ(LocalEvalEngine_GetWordMark(w), 0) << w;
        EXPECT_EQ(LocalEvalEngine_GetWordPhoneCount(w), 1) << w;
        EXPECT_EQ(LocalEvalEngine_GetWordPassedPhoneCount(w), 1) << w;
    }
    EXPECT_EQ(LocalEvalEngine_GetWordScore(3), 0.0f);
    EXPECT_EQ(LocalEvalEngine_GetWordMark(-1), 0);

    const float reversed = Evaluate(1);
    EXPECT_LT(reversed, good - 40);
    // The middle word is read as b but expected as k: its score falls below the word threshold,
    // and the words around it keep their own results.
    Evaluate(2);
    EXPECT_GT(LocalEvalEngine_GetWordScore(0), 0.6f);
    EXPECT_LT(LocalEvalEngine_GetWordScore(1), 0.6f);
    EXPECT_EQ(LocalEvalEngine_GetWordPhoneCount(2), 1);
}

// The recording says a, b, k. "BA" gets its b right and its a in place of the k: half its phones
// pass. With a score not above the word threshold it is not a good word, and its mark says so; a
// half-passed word scoring above the threshold is a good word and is not marked.
TEST_F(EngineTest, AWordWithHalfItsPhonesPassedIsMarkedWhenItsScoreIsLow) {
    Start();
    ASSERT_EQ(LoadSentences({{"A", "BA"}, {"AK", "K"}}), 2);
    LocalEvalEngine_SetThresholds(0.65f, 0.85f);
    Evaluate(0);
    ASSERT_EQ(LocalEvalEngine_GetWordPhoneCount(1), 2);
    ASSERT_EQ(LocalEvalEngine_GetWordPassedPhoneCount(1), 1);
    ASSERT_LE(LocalEvalEngine_GetWordScore(1), 0.85f);
    EXPECT_GT(LocalEvalEngine_GetWordMark(1), 50);
    EXPECT_LT(LocalEvalEngine_GetGoodWordRatio(), 0.75f);

    Evaluate(1);
    ASSERT_EQ(LocalEvalEngine_GetWordPassedPhoneCount(0), 1);
    ASSERT_GT(LocalEvalEngine_GetWordScore(0), 0.85f);
    EXPECT_EQ(LocalEvalEngine_GetWordMark(0), 50);
    EXPECT_GT(LocalEvalEngine_GetGoodWordRatio(), 0.99f);
}

TEST_F(EngineTest, AllSentencesScoreOnlyWhenTheFirstEndsBest) {
    Start();
    ASSERT_EQ(LoadSentences({{"A", "B", "K"}, {"K", "B", "A"}}), 2);
    EXPECT_GT(Evaluate(-1), 90.0f);
    ASSERT_EQ(LoadSentences({{"K", "B", "A"}, {"A", "B", "K"}}), 2);
    EXPECT_EQ(Evaluate(-1), 0.0f);
    EXPECT_EQ(LocalEvalEngine_GetWordPhoneCount(0), 0);
}

TEST_F(EngineTest, EvaluationsThatCannotRunScoreZero) {
    EXPECT_EQ(Evaluate(0), 0.0f);  // not started
    Start();
    EXPECT_EQ(Evaluate(0), 0.0f);  // no forms
    ASSERT_EQ(LoadSentences({{"A", "B", "K"}}), 1);
    EXPECT_EQ(Evaluate(1), 0.0f);
    EXPECT_EQ(LocalEvalEngine_Evaluate(recording_.data(), 1599, 0, 1), 0.0f);
    EXPECT_EQ(LocalEvalEngine_GetWordPhoneCount(0), 0);
    EXPECT_EQ(LocalEvalEngine_Evaluate(nullptr, 20000, 0, 1), 0.0f);
    // 1600 samples (8 frames) are decoded: the traceback starts from the first word, the furthest
    // node reached, and scores it (badly: the figure may leave the 0-100 range).
    LocalEvalEngine_Evaluate(recording_.data(), 1600, 0, 1);
    EXPECT_EQ(LocalEvalEngine_GetWordPhoneCount(0), 1);
    // A sentence naming a model the set does not have is refused rather than decoded.
    const auto path =
        dir_.write("bad.dat", tav::tools::WriteTaggedForm({{"A"}}, {{"A", {kA, 99}}}));
    ASSERT_EQ(LocalEvalEngine_LoadForms(path.c_str()), 1);
    EXPECT_EQ(Evaluate(0), 0.0f);
}

TEST_F(EngineTest, UntaggedFormsScoreThroughTheirModelSequence) {
    Start();
    std::vector<tav::tools::UntaggedSentence> s = {
        {"a b k", {{"A", 0}, {"B", 0}, {"K", 0}}, {0, kA, 1, kB, 1, kK, 1, 0}},
        {"k b a", {{"K", 0}, {"B", 0}, {"A", 0}}, {0, kK, 1, kB, 1, kA, 1, 0}},
    };
    const auto path = dir_.write("forms.dat", tav::tools::WriteUntaggedForm(s));
    ASSERT_EQ(LocalEvalEngine_LoadForms(path.c_str()), 2);
    const float good = Evaluate(0);
    EXPECT_GT(good, 90.0f);
    EXPECT_LT(Evaluate(1), good - 30);
}

TEST_F(EngineTest, TrimKeepsTheTonesWithAMargin) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> noise(-60, 60);
    std::vector<int16_t> padded;
    for (int i = 0; i < 32000; ++i) padded.push_back(static_cast<int16_t>(noise(rng)));
    padded.insert(padded.end(), recording_.begin() + kSegment, recording_.end() - kSegment);
    for (int i = 0; i < 32000; ++i) padded.push_back(static_cast<int16_t>(noise(rng)));
    const auto original = padded;
    const int32_t kept =
        LocalEvalEngine_TrimToSpeech(padded.data(), static_cast<int32_t>(padded.size()));
    // The first loud window starts at 32000 - 2000 (it overlaps the first tone); one hop before it
    // is kept, and the end follows the last loud window by 0.5 s.
    EXPECT_EQ(padded[0], original[28000]);
    EXPECT_EQ(kept, 46000 + 8000 - 28000);  // the last loud window starts at 46000
}

TEST_F(EngineTest, LockHeldAcrossLoadAndClearKeepsOtherThreadsOut) {
    Start();
    std::future<int32_t> other;
    {
        LocalEvalEngineLock lock;
        ASSERT_EQ(LoadSentences({{"A", "B", "K"}}), 1);
        other =
            std::async(std::launch::async, [] { return LocalEvalEngine_GetSentenceWordCount(0); });
        // While this thread holds the engine, the other thread's call cannot run.
        EXPECT_EQ(other.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
        LocalEvalEngine_ClearForms();
    }
    EXPECT_EQ(other.get(), 0);  // it ran after the clear
}

}  // namespace
