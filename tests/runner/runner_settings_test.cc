// The settings service on its own: start values, texts, engine keys, the fail counter.
#include "tavurin/runner/runner_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Flag = RunnerSettings::Flag;
using SettingText = RunnerSettings::Text;

TEST(RunnerSettingsTest, OnlyTheDueFlagsStartTrue) {
    RunnerSettings settings;
    // The loop runs up to kCount, so a flag added to the enum is checked too and must start false
    // unless it is named in `due`.
    for (int i = 0; i < static_cast<int>(Flag::kCount); ++i) {
        const Flag flag = static_cast<Flag>(i);
        const bool due = flag == Flag::kCartoonParamsDue || flag == Flag::kResultSyncPending;
        EXPECT_EQ(settings.Is(flag), due) << "flag " << i;
    }
    // Exchange returns the value from before the call, here true, and stores the new one. A caller
    // can thus claim pending work and clear the mark in one step.
    EXPECT_TRUE(settings.Exchange(Flag::kResultSyncPending, false));
    EXPECT_FALSE(settings.Is(Flag::kResultSyncPending));
}

TEST(RunnerSettingsTest, EachTextIsKeptApart) {
    RunnerSettings settings;
    // All texts are written before the first is read back; if two names shared a slot, the earlier
    // one would return the later one's text.
    for (int i = 0; i < static_cast<int>(SettingText::kCount); ++i)
        settings.Set(static_cast<SettingText>(i), "text " + std::to_string(i));
    for (int i = 0; i < static_cast<int>(SettingText::kCount); ++i)
        EXPECT_EQ(settings.Get(static_cast<SettingText>(i)), "text " + std::to_string(i));
}

TEST(RunnerSettingsTest, EngineKeysKeepTheOpenPairWhenTheReplyHasNone) {
    RunnerSettings settings;
    settings.ApplyEvalEngineKeys({"app", "secret", std::string("appOpen"), std::string("open")});
    // The second reply replaces app and secret, while its two nullopt values leave appOpen and
    // open from the first reply in place.
    settings.ApplyEvalEngineKeys({"app2", "secret2", std::nullopt, std::nullopt});
    EXPECT_EQ(settings.Get(SettingText::kStAppKey), "app2");
    EXPECT_EQ(settings.Get(SettingText::kStSecretKey), "secret2");
    EXPECT_EQ(settings.Get(SettingText::kStAppKeyOpen), "appOpen");
    EXPECT_EQ(settings.Get(SettingText::kStSecretKeyOpen), "open");
}

TEST(RunnerSettingsTest, ResourceHostFallsBackWhileTheStorageHasNone) {
    RunnerSettings settings;
    // Until SetOssInfo gives a resource host, the caller's own address is returned.
    EXPECT_EQ(settings.ResourceHostOr("http://srv/"), "http://srv/");
    settings.SetOssInfo(OssInfo{"id", "key", "bucket", "http://res/"});
    EXPECT_EQ(settings.ResourceHostOr("http://srv/"), "http://res/");
    EXPECT_EQ(settings.GetOssInfo().bucketName, "bucket");
}

TEST(RunnerSettingsTest, NewVersionTextIsJson) {
    RunnerSettings settings;
    // The remark contains quotes, which must come out escaped or the text would not parse as JSON.
    settings.SetNewVersionInfo(true, "8.0", "say \"hi\"");
    EXPECT_TRUE(settings.HasNewVersion());
    EXPECT_EQ(settings.GetNewVersionInfo(), R"({"versionNo":"8.0","versionRemark":"say \"hi\""})");
}

TEST(RunnerSettingsTest, FailCountResetsOnlyAtTheLimit) {
    RunnerSettings settings;
    EXPECT_EQ(settings.AddStEvalFailure(), 1);
    EXPECT_EQ(settings.AddStEvalFailure(), 2);
    // The count is 2 and the limit 3, so nothing is reset. At 3 the same call returns true and the
    // count starts again from 0.
    EXPECT_FALSE(settings.ResetStEvalFailCountAt(3));
    EXPECT_EQ(settings.StEvalFailCount(), 2);
    EXPECT_EQ(settings.AddStEvalFailure(), 3);
    EXPECT_TRUE(settings.ResetStEvalFailCountAt(3));
    EXPECT_EQ(settings.StEvalFailCount(), 0);
}

}  // namespace
