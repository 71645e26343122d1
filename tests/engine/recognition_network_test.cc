/*
 * Checks the graphs a recognition network builds by comparing nodes, word numbers and successor
 * lists with ones worked out by hand. Three builders are covered: a fixed chain of models, a word
 * sequence with parallel pronunciations, and a phone loop whose models are picked from a loaded
 * model set. Nodes are addressed by index, so the tests hold the order in which nodes are appended
 * as well as the links between them.
 */
#include "engine/recognition_network.h"

#include <gtest/gtest.h>

#include "engine/hmm_set.h"
#include "tests/engine/toy_model.h"

namespace {

using namespace tav::engine;
using namespace enginetest;

// Lists the word numbers in node order, so one comparison covers both the node count and the word
// of each node.
std::vector<int32_t> Words(const RecognitionNetwork& net) {
    std::vector<int32_t> w;
    for (const auto& n : net.nodes()) w.push_back(n.word);
    return w;
}

TEST(RecognitionNetworkTest, ModelChainClosesWordsAtShortPauses) {
    RecognitionNetwork net;
    // The short pause still belongs to the word it closes and the number moves on after it: kA, kB
    // and kSp are word 0, kK is word 1. The last silence keeps word 1, while the first has -1.
    net.AddModelChain({kSil, kA, kB, kSp, kK, kSil}, kSp);
    EXPECT_EQ(Words(net), (std::vector<int32_t>{-1, 0, 0, 0, 1, 1}));
    EXPECT_EQ(net.startNodes(), std::vector<int32_t>{0});
    EXPECT_EQ(net.endNodes(), std::vector<int32_t>{5});
    for (int i = 0; i < 5; ++i) EXPECT_EQ(net.nodes()[i].successors, std::vector<int32_t>{i + 1});

    // A chain of one model is its own start and end; an empty chain adds no start node.
    RecognitionNetwork one;
    one.AddModelChain({kA}, kSp);
    EXPECT_EQ(one.startNodes(), std::vector<int32_t>{0});
    EXPECT_EQ(one.endNodes(), std::vector<int32_t>{0});
    RecognitionNetwork none;
    none.AddModelChain({}, kSp);
    EXPECT_TRUE(none.startNodes().empty());
}

TEST(RecognitionNetworkTest, WordNetworkHasParallelPronunciations) {
    RecognitionNetwork net;
    // "AB" is listed on both sides of "K", so its pronunciations have to be gathered from the
    // whole list, not from one adjacent run.
    const std::vector<PronunciationEntry> prons = {
        {"AB", {kA, kB}}, {"K", {kK}}, {"AB", {kA2}}, {"X", {}}};
    net.AddWordNetwork({"AB", "K"}, 2, prons, kSil, kSp);
    // 0 start sil; 1 end of word 0; 2-3 first "AB"; 4 second "AB"; 5 end of word 1; 6 "K"; 7 end
    // sil.
    ASSERT_EQ(net.nodeCount(), 8);
    EXPECT_EQ(Words(net), (std::vector<int32_t>{-1, 0, 0, 0, 0, 1, 1, -1}));
    EXPECT_EQ(net.nodes()[0].successors, (std::vector<int32_t>{2, 4}));
    EXPECT_EQ(net.nodes()[2].successors, std::vector<int32_t>{3});
    EXPECT_EQ(net.nodes()[3].successors, std::vector<int32_t>{1});
    EXPECT_EQ(net.nodes()[4].successors, std::vector<int32_t>{1});
    EXPECT_EQ(net.nodes()[1].successors, std::vector<int32_t>{6});
    EXPECT_EQ(net.nodes()[5].successors, std::vector<int32_t>{7});
    EXPECT_EQ(net.nodes()[1].model, kSp);
    EXPECT_EQ(net.endNodes(), std::vector<int32_t>{7});

    // A pronunciation without models links straight to the word end; an unknown word is
    // unreachable.
    RecognitionNetwork gap;
    // Node 0 is the start silence, 1 and 2 are the word ends. As nothing leaves node 1, a word
    // without an entry blocks the way to the end instead of being skipped.
    gap.AddWordNetwork({"X", "NOPE"}, 2, prons, kSil, kSp);
    EXPECT_EQ(gap.nodes()[0].successors, std::vector<int32_t>{1});
    EXPECT_TRUE(gap.nodes()[1].successors.empty());  // "NOPE" has no pronunciation to enter
    EXPECT_EQ(gap.nodes()[2].model, kSp);            // word end of "NOPE", nothing leads to it
    for (const auto& n : gap.nodes())
        for (int32_t s : n.successors) EXPECT_NE(s, 2);
}

TEST(RecognitionNetworkTest, LoopModelsAndEntries) {
    HmmSet set;
    const std::string bytes = ToyModelBytes();
    ASSERT_EQ(
        set.LoadFromBuffer(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()),
        ModelLoadResult::kOk);
    const auto loop = BuildLoopModels(set);
    EXPECT_EQ(loop, (std::vector<int32_t>{kA, kB, kK, kA2}));

    RecognitionNetwork net;
    net.AddPhoneLoop(loop, kSp);
    ASSERT_EQ(net.nodeCount(), 5);
    // Node 0 is the hub: it leads to the four phone nodes and a phone leads back to it, so phones
    // can follow each other in any order.
    EXPECT_EQ(net.nodes()[0].successors, (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(net.nodes()[3].successors, std::vector<int32_t>{0});
    EXPECT_EQ(net.nodes()[0].word, -1);
    EXPECT_EQ(net.nodes()[1].word, 0);
    for (int s = 0; s < 3; ++s) net.AddModelChain({kSil, kA, kSil}, kSp);
    // The loop gives one start and one end, and the three chains added beside it give one each: 1
    // + 3 = 4.
    EXPECT_EQ(net.startNodes().size(), 4u);
    EXPECT_EQ(net.endNodes().size(), 4u);
    EXPECT_EQ(net.startNodes()[0], net.endNodes()[0]);

    // Models sharing a centre phone count once; an unnamed set has no loop.
    auto desc = ToyModelDesc();
    // The centre of "k-a+b" is a, which kA already stands for, so the list keeps kA and loses kA2.
    desc.models[5].name = "k-a+b";
    HmmSet ctx;
    const std::string b2 = tav::tools::WriteModelFile(desc);
    ASSERT_EQ(ctx.LoadFromBuffer(reinterpret_cast<const unsigned char*>(b2.data()), b2.size()),
              ModelLoadResult::kOk);
    EXPECT_EQ(BuildLoopModels(ctx), (std::vector<int32_t>{kA, kB, kK}));
    HmmSet unnamed;
    const std::string b3 = ToyModelBytes(false);
    ASSERT_EQ(unnamed.LoadFromBuffer(reinterpret_cast<const unsigned char*>(b3.data()), b3.size()),
              ModelLoadResult::kOk);
    EXPECT_TRUE(BuildLoopModels(unnamed).empty());
    RecognitionNetwork empty;
    empty.AddPhoneLoop({}, kSp);
    EXPECT_EQ(empty.nodeCount(), 0);
}

}  // namespace
