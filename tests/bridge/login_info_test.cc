/*
 * Checks how a renderer's TavRunner takes over the login information, a JSON object in text form.
 * Three tests hand the text straight to ApplyLoginInfo, and the last sends it as a
 * "Process.LoginInfo" message through a delegate; the runner's getters then show what was stored.
 * The runner starts with no user and with known storage settings, so a value that was left alone
 * can be told from one that was written.
 */
#include <gtest/gtest.h>

#include "common/string_util.h"
#include "tavurin/bridge/tav_renderer_delegate.h"
#include "tavurin/runner/tav_runner.h"
#include "tests/support/temp_dir.h"

namespace {

using tav::browser::ProcessId;
using tav::browser::ProcessMessage;

// Both arguments are pasted in unescaped, so a quote or backslash in them would break the JSON.
// The session key is 2^53 + 1, which a double cannot hold: read through a double it would become
// 9007199254740992 and fail the comparison.
std::string LoginJson(const std::string& oss, const std::string& mm = "M_01@1,M_02@3") {
    return R"({"userId": 42, "sessionKey": 9007199254740993, "tavAccessToken": "tok", "gradeName": "三年级",
               "userName": "小明", "userArea": "海淀", "userCityId": "110", "mm": ")" +
           mm + R"(", "orderType": 2, "userMsg": "消息", "ossInfoStr": ")" + oss + "\"}";
}

class LoginInfoTest : public tavtest::TavHomeTest {
  protected:
    void SetUp() override {
        runner.SetAppDir(home().dir());
        runner.SetInRenderer(true);
        // All four fields are filled beforehand so that "unchanged" and "stored as empty" look
        // different.
        runner.SetOssInfo("oldId", "oldKey", "oldBucket", "oldHost");
    }
    std::string Oss() const {
        OssInfo o = runner.GetOssInfo();
        return o.accessId + "|" + o.accessKey + "|" + o.bucketName + "|" + o.resourceHost;
    }
    TavRunner runner;
};

TEST_F(LoginInfoTest, EveryMemberReachesTheRenderersServiceObject) {
    TavRendererDelegate::ApplyLoginInfo(runner, LoginJson("id@key@bucket@http://res/"));
    EXPECT_EQ(runner.GetCurUserId(), 42);
    EXPECT_EQ(runner.GetSessionKey(), 9007199254740993LL);
    EXPECT_EQ(runner.GetTavAccessToken(), "tok");
    EXPECT_TRUE(runner.IsUserLoggedIn());
    EXPECT_EQ(runner.GetCurUserOrderType(), 2);
    // Texts arrive as UTF-8 and are kept in the system code page.
    EXPECT_EQ(runner.GetCurUserName(), StringUtil::Utf8ToAnsi("小明"));
    EXPECT_NE(runner.GetCurUserName(), "小明");
    EXPECT_EQ(runner.GetCurUserGradeName(), StringUtil::Utf8ToAnsi("三年级"));
    EXPECT_EQ(runner.GetCurUserArea(), StringUtil::Utf8ToAnsi("海淀"));
    EXPECT_EQ(runner.GetCurUserCityId(), "110");
    EXPECT_EQ(runner.GetCurUserMsg(), StringUtil::Utf8ToAnsi("消息"));
    EXPECT_EQ(runner.GetUserModuleMaskByMId("M_01"), 1);
    EXPECT_EQ(runner.GetUserModuleMaskByMId("M_02"), 3);
    EXPECT_EQ(Oss(), "id|key|bucket|http://res/");

    // A second login switches the user and replaces the modules, even with none.
    TavRendererDelegate::ApplyLoginInfo(runner, LoginJson("", ""));
    // The first login gave M_01 the mask 1; reading 0 here shows that the old list was dropped,
    // not merged.
    EXPECT_EQ(runner.GetUserModuleMaskByMId("M_01"), 0);
    EXPECT_EQ(Oss(), "id|key|bucket|http://res/");  // empty: unchanged
}

TEST_F(LoginInfoTest, StorageSettingsNeedThreeOrFourFields) {
    // With three fields the host is stored empty, and "oldHost" does not survive. Five fields are
    // refused as a whole, not cut down to four.
    const std::pair<const char*, const char*> cases[] = {
        {"a@b@c", "a|b|c|"},
        {"a@b@c@d", "a|b|c|d"},
        {"a@@b@c", "a|b|c|"},  // empty fields do not count
        {"@a@b@c@", "a|b|c|"},
        {"a@b", "oldId|oldKey|oldBucket|oldHost"},
        {"a@b@c@d@e", "oldId|oldKey|oldBucket|oldHost"},
    };
    for (const auto& [oss, stored] : cases) {
        SCOPED_TRACE(oss);
        // An accepted case overwrites the settings. Without this reset "a@b" would find "a|b|c|"
        // left by the case before it.
        runner.SetOssInfo("oldId", "oldKey", "oldBucket", "oldHost");
        TavRendererDelegate::ApplyLoginInfo(runner, LoginJson(oss));
        EXPECT_EQ(Oss(), stored);
        EXPECT_EQ(runner.GetCurUserId(), 42);  // the other members are stored all the same
    }
}

TEST_F(LoginInfoTest, MalformedInformationChangesNothing) {
    // The last two texts are valid JSON with a readable orderType of 5, yet it stays -1: without
    // an integer userId no other member is stored either.
    for (const char* text : {"", "not json", "[1]", "\"text\"",
                             "{\"userId\": \"42\", \"orderType\": 5}", "{\"orderType\": 5}"}) {
        SCOPED_TRACE(text);
        TavRendererDelegate::ApplyLoginInfo(runner, text);
        EXPECT_EQ(runner.GetCurUserId(), -1);
        EXPECT_EQ(runner.GetCurUserOrderType(), -1);
        EXPECT_FALSE(runner.IsUserLoggedIn());
    }
    // A member of another type keeps the value it had; the rest is stored.
    TavRendererDelegate::ApplyLoginInfo(
        runner, R"({"userId": 7, "orderType": "2", "sessionKey": 1.5, "userName": 3})");
    EXPECT_EQ(runner.GetCurUserId(), 7);
    EXPECT_EQ(runner.GetCurUserOrderType(), -1);
    EXPECT_EQ(runner.GetCurUserName(), "");
    EXPECT_TRUE(runner.IsUserLoggedIn());
}

TEST_F(LoginInfoTest, TheMessageIsAlwaysConsumed) {
    auto delegate = std::make_shared<TavRendererDelegate>(runner);
    auto send = [&](const std::function<void(tav::browser::ListValue&)>& fill) {
        auto m = ProcessMessage::Create("Process.LoginInfo");
        fill(m->GetArgumentList());
        return delegate->OnProcessMessageReceived(nullptr, nullptr, nullptr, ProcessId::kBrowser,
                                                  m);
    };
    // No argument, an integer, and a good text followed by a second argument: each is reported as
    // handled, but the user id is still -1 afterwards. Only a single string is applied.
    EXPECT_TRUE(send([](auto&) {}));
    EXPECT_TRUE(send([](auto& a) { a.SetInt(0, 42); }));
    EXPECT_TRUE(send([](auto& a) {
        a.SetString(0, LoginJson("a@b@c"));
        a.SetString(1, "extra");
    }));
    EXPECT_EQ(runner.GetCurUserId(), -1);
    EXPECT_TRUE(send([](auto& a) { a.SetString(0, LoginJson("a@b@c")); }));
    EXPECT_EQ(runner.GetCurUserId(), 42);
}

}  // namespace
