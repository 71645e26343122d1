// The keyword configurations and module masks on their own.
#include "tavurin/runner/keyword_configs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tavurin/runner/tav_runner_types.h"

namespace {

// Builds configurations that differ only in their first number, so a lookup shows which entry it
// found. The tests fill a KeyWordConfigs from replies or module lists and read it back by word, id
// or module name, where an unknown key gives an empty configuration or mask 0. One test reads from
// a second thread while replies are being applied.
KeyWordConfig Config(float pv) { return KeyWordConfig{pv, 1.0f, 0.5f, "x"}; }

TEST(KeyWordConfigsTest, AReplyReplacesBothMapsAndNormalisesItsWords) {
    KeyWordConfigs configs;
    // These two entries are missing from the reply, so they must be gone after Apply; a merge
    // would keep them.
    configs.AddByWord("old", Config(1));
    configs.AddById(9, Config(1));
    httpclient::KeyWordList list;
    list.byWord = {{"  Apple\t", Config(2)}, {"   ", Config(3)}};
    list.byId = {{7, Config(4)}, {0, Config(5)}};
    configs.Apply(list);
    EXPECT_EQ(configs.ByWord("apple"), Config(2));
    EXPECT_EQ(configs.ByWord(" APPLE "), Config(2));
    EXPECT_EQ(configs.ById(7), Config(4));
    EXPECT_TRUE(IsKeyWordConfigEmpty(configs.ByWord("old")));
    EXPECT_TRUE(IsKeyWordConfigEmpty(configs.ById(9)));
    EXPECT_TRUE(IsKeyWordConfigEmpty(configs.ById(0)));
}

TEST(KeyWordConfigsTest, ReadersNeverSeeAReplyHalfApplied) {
    KeyWordConfigs configs;
    httpclient::KeyWordList first, second;
    for (int i = 1; i <= 200; ++i) {
        first.byId.emplace_back(i, Config(1));
        second.byId.emplace_back(i, Config(2));
    }
    // Applied before the reader starts, since id 200 would otherwise be missing from the still
    // empty map and be counted.
    configs.Apply(first);
    std::atomic<bool> done{false};
    std::atomic<int> missing{0};
    std::thread reader([&] {
        while (!done) {
            // The last id of a reply is missing only while a reply is half in.
            if (IsKeyWordConfigEmpty(configs.ById(200))) ++missing;
        }
    });
    // Round 0 applies the second list over the first, so every round changes the contents.
    for (int round = 0; round < 200; ++round) configs.Apply(round % 2 ? first : second);
    done = true;
    reader.join();
    EXPECT_EQ(missing.load(), 0);
}

TEST(KeyWordConfigsTest, ModulesKeepTheFirstMaskAndGiveTheRealTimeMode) {
    KeyWordConfigs configs;
    EXPECT_FALSE(configs.HasRealTimeEvalModule());
    // M_02 comes twice and keeps mask 1, not the later 0.
    configs.SetModules({"M_01@3", "M_02@1", "M_02@0", "broken", "a@b@c"});
    EXPECT_EQ(configs.ModuleMask("M_01"), 3);
    EXPECT_EQ(configs.ModuleMask("M_02"), 1);
    EXPECT_EQ(configs.ModuleMask("broken"), 0);
    EXPECT_TRUE(configs.HasRealTimeEvalModule());
    configs.SetModules({"M_03@2"});
    // Mask 2 alone does not give the real-time mode. The earlier M_01 and M_02 must be gone too,
    // or they would still give it.
    EXPECT_FALSE(configs.HasRealTimeEvalModule());
    configs.ClearModules();
    EXPECT_EQ(configs.ModuleMask("M_03"), 0);
}

}  // namespace
