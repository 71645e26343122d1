#include "engine/hmm_set.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tests/engine/toy_model.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tav::engine;
using enginetest::ToyModelBytes;
using enginetest::ToyModelDesc;

ModelLoadResult LoadBytes(HmmSet& set, const std::string& bytes) {
    return set.LoadFromBuffer(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

TEST(HmmSetTest, NamedFileGivesNamesVowelsAndSpecialModels) {
    tavtest::TempDir dir;
    const auto path = dir.write("vryhmms.dll", ToyModelBytes());
    HmmSet set;
    ASSERT_EQ(set.Load(path.string()), ModelLoadResult::kOk);
    EXPECT_TRUE(set.named());
    ASSERT_EQ(set.modelCount(), 6);
    EXPECT_EQ(set.models()[2].name, "\"a\"");
    EXPECT_EQ(set.silenceModel(), 0);
    EXPECT_EQ(set.shortPauseModel(), 1);
    // The silence model counts as a vowel (its centre phone holds an i); the short pause does not.
    EXPECT_TRUE(set.models()[0].vowel);
    EXPECT_FALSE(set.models()[1].vowel);
    EXPECT_TRUE(set.models()[2].vowel);
    EXPECT_FALSE(set.models()[3].vowel);
    // Probabilities become natural logs; 0 becomes the impossible value.
    EXPECT_FLOAT_EQ(set.Transition(2, 2, 2), std::log(0.5f));
    EXPECT_FLOAT_EQ(set.Transition(2, 1, 2), 0.0f);
    EXPECT_FLOAT_EQ(set.Transition(2, 2, 4), static_cast<float>(kLogZero));
    EXPECT_FLOAT_EQ(set.Transition(1, 1, 5), std::log(0.5f));
}

TEST(HmmSetTest, UnnamedFileTakesSpecialModelsFromItsEnd) {
    auto desc = ToyModelDesc(false);
    desc.silenceModel = 3;
    desc.shortPauseModel = 1;
    HmmSet set;
    ASSERT_EQ(LoadBytes(set, tav::tools::WriteModelFile(desc)), ModelLoadResult::kOk);
    EXPECT_FALSE(set.named());
    EXPECT_EQ(set.silenceModel(), 3);
    EXPECT_EQ(set.shortPauseModel(), 1);
    for (const auto& m : set.models()) {
        EXPECT_TRUE(m.name.empty());
        EXPECT_FALSE(m.vowel);
    }
}

TEST(HmmSetTest, CentrePhoneTable) {
    const struct {
        const char* name;
        const char* centre;
        bool vowel;
    } cases[] = {
        {"\"a-b+c\"", "b", false}, {"\"aa\"", "aa", true},   {"\"sil\"", "sil", true},
        {"\"sp\"", "sp", false},   {"\"k-iy\"", "iy", true}, {"\"ow+t\"", "ow", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CentrePhone(c.name), c.centre) << c.name;
        EXPECT_EQ(CentrePhone(c.name).find_first_of("aeiou") != std::string::npos, c.vowel)
            << c.name;
    }
}

TEST(HmmSetTest, StateScoreFollowsTheGaussianAndIsCachedPerFrame) {
    HmmSet set;
    ASSERT_EQ(LoadBytes(set, ToyModelBytes()), ModelLoadResult::kOk);
    float x[39] = {};
    x[0] = 12.0f;
    set.StartFrame();
    const double a = set.StateScore(x, enginetest::kA, 2);
    EXPECT_NEAR(a, enginetest::ToyScore(12, 10), 1e-4);
    EXPECT_EQ(set.StateScore(x, enginetest::kA, 2), a);  // cached
    EXPECT_EQ(set.frameCount(), 1);
    const double b = set.StateScore(x, enginetest::kB, 3);
    EXPECT_EQ(set.frameCount(), 2);
    EXPECT_DOUBLE_EQ(set.frameBest(), std::max(a, b));
    EXPECT_DOUBLE_EQ(set.frameMean(), (a + b) / 2);
    // The short pause shares the silence model's middle state: one score, counted once.
    set.StateScore(x, enginetest::kSil, 3);
    set.StateScore(x, enginetest::kSp, 2);
    EXPECT_EQ(set.frameCount(), 3);
    set.StartFrame();
    EXPECT_EQ(set.frameCount(), 0);
    EXPECT_EQ(set.frameBest(), kLogZero);
    EXPECT_EQ(set.frameMean(), 0.0);
}

TEST(HmmSetTest, NegligibleMixturesAreSkipped) {
    auto desc = ToyModelDesc();
    desc.states[3].weights = {0.000005f};
    // A second state with two mixtures, the second one negligible: only the first counts.
    desc.states[6].weights = {1.0f, 0.000009f};
    desc.states[6].means.push_back(desc.states[6].means[0]);
    desc.states[6].variances.push_back(desc.states[6].variances[0]);
    desc.states[6].means[1][0] = 12.0f;
    HmmSet set;
    ASSERT_EQ(LoadBytes(set, tav::tools::WriteModelFile(desc)), ModelLoadResult::kOk);
    float x[39] = {};
    x[0] = 12.0f;
    set.StartFrame();
    EXPECT_EQ(set.StateScore(x, enginetest::kA, 2), kLogZero);
    EXPECT_NEAR(set.StateScore(x, enginetest::kB, 2), enginetest::ToyScore(12, 20), 1e-3);
}

// A state of many mixtures scores the log of its weighted sum: each mixture's Gaussian summed in
// float over the dimensions in their order, the mixtures of negligible weight left out, the sum
// as LogAdd takes it one mixture after another (to within rounding). Processors with and without
// the wide instructions give the same bits.
TEST(HmmSetTest, StateScoreIsTheLogOfTheMixturesWeightedSum) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int mixtures : {1, 3, 8, 9, 16, 20, 32, 33}) {
        auto desc = ToyModelDesc();
        auto& st = desc.states[3];
        st = {};
        for (int m = 0; m < mixtures; ++m) {
            // A few weights below 0.00001, which are skipped.
            st.weights.push_back(m % 7 == 3 ? 0.000004f : 0.05f + unit(rng));
            std::array<float, 39> mean, var;
            for (int d = 0; d < 39; ++d) {
                mean[d] = 4 * unit(rng) - 2;
                var[d] = 0.2f + unit(rng);
            }
            st.means.push_back(mean);
            st.variances.push_back(var);
        }
        HmmSet set;
        ASSERT_EQ(LoadBytes(set, tav::tools::WriteModelFile(desc)), ModelLoadResult::kOk);
        const HmmState& loaded = set.states()[3];
        for (int frame = 0; frame < 20; ++frame) {
            float x[39];
            // Frames near the mixtures and far from them (every term but the best below the
            // floor of the sum).
            for (float& v : x) v = (frame < 10 ? 3 : 40) * (2 * unit(rng) - 1);
            double want = kLogZero;
            for (int m = 0; m < mixtures; ++m) {
                const float lw = loaded.logWeights[m];
                if (lw <= -11.5f) continue;
                float sum = loaded.gconsts[m];
                for (int d = 0; d < 39; ++d) {
                    const float diff = x[d] - loaded.means[m * 39 + d];
                    sum += diff * diff / loaded.variances[m * 39 + d];
                }
                want = LogAdd(want, static_cast<double>(lw) + -0.5f * sum);
            }
            set.StartFrame();
            const double score = set.StateScore(x, enginetest::kA, 2);
            EXPECT_NEAR(score, want, 1e-12 * std::max(1.0, std::fabs(want)))
                << mixtures << " mixtures, frame " << frame;
            EXPECT_EQ(StateScoreOnAnyProcessor(loaded, x), score);
        }
    }
}

TEST(HmmSetTest, LogAddTable) {
    EXPECT_NEAR(LogAdd(0, 0), std::log(2.0), 1e-12);
    EXPECT_NEAR(LogAdd(-1, -3), -1 + std::log1p(std::exp(-2.0)), 1e-12);
    EXPECT_EQ(LogAdd(0, -30), 0);  // beyond the floor: the larger value
    EXPECT_EQ(LogAdd(kLogZero, -1e9), -1e9);
    EXPECT_EQ(LogAdd(-6e9, kLogZero), kLogZero);
}

TEST(HmmSetTest, BrokenFilesAreRefusedWithoutReadingPastTheData) {
    const std::string good = ToyModelBytes();
    HmmSet set;
    // Every truncation of a valid file must be refused (the ones ending in a 0 byte look named).
    for (size_t n : {size_t{0}, size_t{4}, size_t{12}, size_t{100}, good.size() / 2,
                     good.size() - 37, good.size() - 1}) {
        EXPECT_EQ(LoadBytes(set, good.substr(0, n)), ModelLoadResult::kMalformed) << n;
        EXPECT_TRUE(set.empty());
    }
    auto noSil = ToyModelDesc();
    noSil.models[0].name = "silence";
    EXPECT_EQ(LoadBytes(set, tav::tools::WriteModelFile(noSil)), ModelLoadResult::kMalformed);
    auto badState = ToyModelDesc();
    badState.models[2].states[1] = 99;
    EXPECT_EQ(LoadBytes(set, tav::tools::WriteModelFile(badState)), ModelLoadResult::kMalformed);
    std::string hugeCount = good;
    hugeCount[4] = '\xff';
    hugeCount[7] = '\x7f';
    EXPECT_EQ(LoadBytes(set, hugeCount), ModelLoadResult::kMalformed);
    EXPECT_EQ(set.Load("/nonexistent/vryhmms.dll"), ModelLoadResult::kCannotOpen);
}

}  // namespace
