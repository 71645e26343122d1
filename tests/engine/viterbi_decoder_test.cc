#include "engine/viterbi_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "engine/feature_extraction.h"
#include "engine/hmm_set.h"
#include "engine/recognition_network.h"
#include "tests/engine/toy_model.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tav::engine;
using namespace enginetest;

class DecoderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string bytes = ToyModelBytes();
        ASSERT_EQ(
            set_.LoadFromBuffer(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()),
            ModelLoadResult::kOk);
        decoder_.SetCacheFolder(tmp_.path().string());
    }

    // Decodes the features over the network and traces back its first sentence.
    std::optional<Alignment> Run(const RecognitionNetwork& net, const FeatureMatrix& f,
                                 int32_t memoryMb = 0) {
        decoder_.SetMemoryLimit(memoryMb);
        decoder_.SetNetwork(&net);
        decoder_.SetHmmSet(&set_);
        EXPECT_TRUE(decoder_.Prepare(f.rows));
        EXPECT_TRUE(decoder_.Decode(f, f.rows));
        return decoder_.Traceback(net.startNodes()[0], net.endNodes()[0]);
    }

    static RecognitionNetwork Chain(int32_t padding = 0) {
        RecognitionNetwork net;
        net.AddModelChain({kSil, kA, kB, kSil}, kSp);
        // Unconnected nodes make the lattice wide, so a 1 MB budget gives a ring of few rows.
        for (int32_t i = 0; i < padding; ++i) net.AddNode(kK, 0);
        return net;
    }

    static std::vector<int32_t> Models(const Alignment& a) {
        std::vector<int32_t> m;
        for (const auto& e : a) m.push_back(e.modelIndex);
        return m;
    }

    tavtest::TempDir tmp_;
    HmmSet set_;
    Decoder decoder_;
};

const std::vector<float> kSilAbSil = {0, 0, 0, 10, 10, 10, 10, 20, 20, 20, 0, 0, 0};

TEST_F(DecoderTest, AlignsFramesToTheModelsThatExplainThem) {
    const auto net = Chain();
    const auto a = Run(net, Frames(kSilAbSil));
    ASSERT_TRUE(a);
    EXPECT_EQ(Models(*a), (std::vector<int32_t>{kSil, kSil, kSil, kA, kA, kA, kA, kB, kB, kB, kSil,
                                                kSil, kSil}));
    const int32_t codes[] = {2, 3, 4};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ((*a)[i].stateCode, kSil * 10 + codes[i]);
        EXPECT_EQ((*a)[7 + i].stateCode, kB * 10 + codes[i]);
    }
    // Every step between frames costs ln 0.5 (a self-loop, a next state, or an exit whose entry is
    // certain), so the final path score is 12 ln 0.5 plus the state scores along the path.
    double states = 0;
    for (size_t t = 0; t < a->size(); ++t) {
        states += (*a)[t].stateScore;
        EXPECT_DOUBLE_EQ((*a)[t].frameBest, decoder_.frameBest()[t]);
    }
    EXPECT_NEAR(a->back().pathScore, states + 12 * std::log(0.5), 1e-6);
    EXPECT_NEAR((*a)[3].stateScore, ToyScore(10, 10), 1e-4);
    EXPECT_EQ(decoder_.framesDone(), 13);
    EXPECT_EQ(decoder_.spillFilesWritten(), 0);
}

// A model file in which a phone of the free loop is a tee model like the short pause hub: the
// loop can then be passed hub, phone, hub without a frame. The decoder ends such passes and
// still finds the best path (it used to recurse without end).
TEST_F(DecoderTest, TeeModelsInTheFreeLoopAreDecoded) {
    tav::tools::ModelFileDesc desc = ToyModelDesc();
    desc.models[kK].transition =
        1;  // "k" gets the short pause's transitions, entry to exit included
    const std::string bytes = tav::tools::WriteModelFile(desc);
    HmmSet teeSet;
    ASSERT_EQ(
        teeSet.LoadFromBuffer(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()),
        ModelLoadResult::kOk);
    const std::vector<int32_t> loop = BuildLoopModels(teeSet);
    ASSERT_NE(std::find(loop.begin(), loop.end(), static_cast<int32_t>(kK)), loop.end());
    RecognitionNetwork net;
    net.AddPhoneLoop(loop, kSp);
    decoder_.SetNetwork(&net);
    decoder_.SetHmmSet(&teeSet);
    const FeatureMatrix f = Frames({0, 10, 10, 10, 30, 20, 20, 20, 0});
    ASSERT_TRUE(decoder_.Prepare(f.rows));
    ASSERT_TRUE(decoder_.Decode(f, f.rows));
    const auto a = decoder_.Traceback(net.startNodes()[0], net.endNodes()[0]);
    ASSERT_TRUE(a);
    EXPECT_EQ(Models(*a), (std::vector<int32_t>{kSp, kA, kA, kA, kK, kB, kB, kB, kSp}));
}

// A form whose sentence is a long run of words that are only a short pause (a pronunciation
// with every model taken out) makes a chain of tee models as long as the sentence: a frame
// passes a bounded number of them, so the decoder neither recurses once per word (300,000 of
// them ended the process) nor walks the chain again from every cell. Short runs pass within the
// frame as before.
TEST_F(DecoderTest, ChainsOfTeeModelsPassABoundedNumberPerFrame) {
    constexpr int32_t kWords = 300000;
    const std::vector<std::string> words(kWords, "W");
    RecognitionNetwork net;
    net.AddWordNetwork(words, kWords, {{"W", {}}}, kSil, kSp);
    const auto a = Run(net, Frames({0, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(a);  // the end is out of reach: traced back from the furthest node
    EXPECT_EQ(a->size(), 6u);

    // Sixty words that are only a pause between "a" and "b": passed within a frame.
    std::vector<std::string> shortRun = {"A"};
    for (int i = 0; i < 60; ++i) shortRun.push_back("W");
    shortRun.push_back("B");
    RecognitionNetwork passable;
    passable.AddWordNetwork(shortRun, static_cast<int32_t>(shortRun.size()),
                            {{"A", {kA}}, {"W", {}}, {"B", {kB}}}, kSil, kSp);
    const auto b = Run(passable, Frames({0, 0, 0, 10, 10, 10, 20, 20, 20, 0, 0, 0}));
    ASSERT_TRUE(b);
    EXPECT_EQ(Models(*b),
              (std::vector<int32_t>{kSil, kSil, kSil, kA, kA, kA, kB, kB, kB, kSil, kSil, kSil}));
}

TEST_F(DecoderTest, EqualScoresKeepThePathThatArrivedFirst) {
    // "a" and "a2" are identical models: both pronunciations tie and the earlier node wins.
    for (bool aFirst : {true, false}) {
        const std::vector<PronunciationEntry> prons =
            aFirst ? std::vector<PronunciationEntry>{{"A", {kA}}, {"A", {kA2}}}
                   : std::vector<PronunciationEntry>{{"A", {kA2}}, {"A", {kA}}};
        RecognitionNetwork net;
        net.AddWordNetwork({"A"}, 1, prons, kSil, kSp);
        const auto a = Run(net, Frames({0, 0, 0, 10, 10, 10, 0, 0, 0}));
        ASSERT_TRUE(a);
        EXPECT_EQ((*a)[4].modelIndex, aFirst ? kA : kA2);
        EXPECT_EQ((*a)[4].wordIndex, 0);
        EXPECT_EQ(a->back().wordIndex, -1);
    }
}

TEST_F(DecoderTest, UnreachedEndTracesBackFromTheFurthestNode) {
    const auto net = Chain();
    const auto a = Run(net, Frames({0, 0, 0, 10, 10}));
    ASSERT_TRUE(a);
    EXPECT_EQ(Models(*a), (std::vector<int32_t>{kSil, kSil, kSil, kA, kA}));
}

TEST_F(DecoderTest, BestEndPicksTheBestScoringSentence) {
    RecognitionNetwork net;
    net.AddModelChain({kSil, kA, kSil}, kSp);
    net.AddModelChain({kSil, kB, kSil}, kSp);
    Run(net, Frames({0, 0, 0, 20, 20, 20, 0, 0, 0}));
    EXPECT_EQ(decoder_.BestEnd(0), 1);
    EXPECT_EQ(decoder_.BestEnd(1), 1);
    EXPECT_EQ(decoder_.BestEnd(2), -1);
    const auto a = decoder_.Traceback(net.startNodes()[1], net.endNodes()[1]);
    ASSERT_TRUE(a);
    EXPECT_EQ((*a)[4].modelIndex, kB);
}

TEST_F(DecoderTest, RingSizeFollowsTheBudgetIn64Bits) {
    const struct {
        int32_t padding;
        int32_t memoryMb;
        int32_t ringRows;
    } cases[] = {
        {2496, 1, 5},                      // 1048576 / (2500 x 72) = 5.8
        {5996, 1, 2},                      // 2.4
        {15996, 1, 2},                     // 0.9: never fewer than 2
        {0, 5000, Decoder::kMaxRingRows},  // 5000 MB overflows 32-bit arithmetic; capped
    };
    for (const auto& c : cases) {
        const auto net = Chain(c.padding);
        ASSERT_TRUE(Run(net, Frames(kSilAbSil), c.memoryMb)) << c.padding;
        EXPECT_EQ(decoder_.ringRows(), c.ringRows) << c.padding;
    }
}

TEST_F(DecoderTest, SpilledLatticeGivesTheSameAlignment) {
    const auto net = Chain(5996);
    const auto full = Run(net, Frames(kSilAbSil));
    ASSERT_TRUE(full);
    decoder_.Reset();
    const auto spilled = Run(net, Frames(kSilAbSil), 1);
    ASSERT_EQ(decoder_.ringRows(), 2);
    EXPECT_EQ(decoder_.spillFilesWritten(), 6);  // at frames 2, 4, ..., 12
    ASSERT_TRUE(spilled);
    ASSERT_EQ(spilled->size(), full->size());
    for (size_t t = 0; t < full->size(); ++t) {
        EXPECT_EQ((*spilled)[t].stateCode, (*full)[t].stateCode) << t;
        EXPECT_EQ((*spilled)[t].pathScore, (*full)[t].pathScore) << t;
        EXPECT_EQ((*spilled)[t].stateScore, (*full)[t].stateScore) << t;
    }
    // The spill files live in a private folder inside the cache folder and go at reset.
    EXPECT_FALSE(std::filesystem::is_empty(tmp_.path()));
    decoder_.Reset();
    EXPECT_TRUE(std::filesystem::is_empty(tmp_.path()));
}

TEST_F(DecoderTest, ExactlyRingFramesDoNotSpill) {
    const auto net = Chain(2496);  // ring of 5 rows at 1 MB
    ASSERT_TRUE(Run(net, Frames({0, 0, 0, 10, 10}), 1));
    EXPECT_EQ(decoder_.spillFilesWritten(), 0);
    decoder_.Reset();
    const auto a = Run(net, Frames({0, 0, 0, 10, 10, 10}), 1);
    EXPECT_EQ(decoder_.spillFilesWritten(), 1);
    EXPECT_NE(decoder_.SpillFileName(1).find("LatticeCache_1"), std::string::npos);
    ASSERT_TRUE(a);
    EXPECT_EQ(Models(*a), (std::vector<int32_t>{kSil, kSil, kSil, kA, kA, kA}));
}

TEST_F(DecoderTest, MissingSpillFileFailsTheTraceback) {
    const auto net = Chain(5996);
    decoder_.SetMemoryLimit(1);
    decoder_.SetNetwork(&net);
    decoder_.SetHmmSet(&set_);
    const auto f = Frames(kSilAbSil);
    ASSERT_TRUE(decoder_.Prepare(f.rows));
    ASSERT_TRUE(decoder_.Decode(f, f.rows));
    ASSERT_TRUE(std::filesystem::remove(decoder_.SpillFileName(3)));
    EXPECT_FALSE(decoder_.Traceback(net.startNodes()[0], net.endNodes()[0]));
}

TEST_F(DecoderTest, RefusesToRunWithoutNetworkOrModel) {
    Decoder d;
    EXPECT_FALSE(d.Prepare(10));
    RecognitionNetwork net;
    d.SetNetwork(&net);
    d.SetHmmSet(&set_);
    EXPECT_FALSE(d.Prepare(10));  // empty network
    EXPECT_EQ(d.BestEnd(0), -1);
    EXPECT_FALSE(d.Traceback(0, 0));
}

}  // namespace
