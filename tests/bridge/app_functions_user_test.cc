// The `app` functions of the login state, client, tips and notices, and the completeness of
// the function table.
#include <filesystem>

#include "common/string_util.h"
#include "tavurin/bridge/app_functions.h"
#include "tests/bridge/app_page_fixture.h"

namespace {

using namespace apptest;

TEST(AppFunctionTableTest, EveryDeclaredMemberHasANativeSide) {
    const auto& table = tav::bridge::AppFunctionTable();
    for (const auto& decl : AppExtensionFunctions()) {
        SCOPED_TRACE(decl.name);
        auto it = table.find(decl.name);
        ASSERT_NE(it, table.end());
        // A wrapper that passes its declared parameters must meet the native count.
        if (it->second.count != tav::bridge::AppFunction::kAnyCount &&
            decl.name != "getUserMsgNum") {
            EXPECT_EQ(static_cast<std::size_t>(it->second.count), decl.params.size());
        }
    }
    EXPECT_EQ(table.size(), AppExtensionFunctions().size());
}

using UserFunctionsTest = AppPageTest;
using UserStoreFunctionsTest = AppStorePageTest;

TEST_F(UserFunctionsTest, FunctionsOfTheStoreOpenNoDatabaseInTheRenderer) {
    // Only the browser process opens the databases: called in the renderer, the functions of
    // the store answer without creating or opening a database file of their own.
    for (const char* name :
         {"alreadyShowListentestTips", "isShowListentestTips", "getUserCurBook", "unreadNotice"})
        Native(name);
    Native("setUserCurBook", {Int(401)});
    EXPECT_FALSE(runner.OpenSystemDatabase().isOpen());
    EXPECT_FALSE(user().isOpen());
    EXPECT_FALSE(std::filesystem::exists(home().path() / "sys.db"));
    EXPECT_FALSE(std::filesystem::exists(home().path() / "12.db"));
}

TEST_F(UserStoreFunctionsTest, StateGettersAndStoredTips) {
    runner.SetNewVersionInfo(true, "8.0", StringUtil::Utf8ToAnsi("修复"));
    const CallCase cases[] = {
        {"getNewVersionInfo", {}, "'{\"versionNo\":\"8.0\",\"versionRemark\":\"修复\"}'"},
        {"checkUpdateWithoutUi", {}, "true"},
        // A tip shows until it is marked shown; marking stores it in the user's database.
        {"alreadyShowAnswerTips", {}, "true"},
        {"isShowListentestTips", {}, "true"},
        {"alreadyShowListentestTips", {}, "true"},
        {"isShowListentestTips", {}, "false"},
        {"isShowTestHistoryTips", {}, "true"},
        {"alreadyShowTestHistoryTips", {}, "true"},
        {"isShowTestHistoryTips", {}, "false"},
        {"isShowTestVoiceTips", {}, "true"},
        {"alreadyShowTestVoiceTips", {}, "true"},
        {"isShowTestVoiceTips", {}, "false"},
        {"alreadyShowQytkOperationTip", {}, "true"},
        // No notice is stored.
        {"unreadNotice", {}, "0"},
        {"setReadNotice", {Int(3)}, "false"},
        {"clearResourceAndRecord", {}, "false"},
        // Misuse: one argument too many, or of the wrong kind.
        {"getNewVersionInfo", {Int(1)}, kInvalid},
        {"isShowTestVoiceTips", {Bool(true)}, kInvalid},
        {"setReadNotice", {Str("3")}, kInvalid},
        {"setReadNotice", {Num(3.5)}, kInvalid},
        {"setReadNotice", {}, kInvalid},
        {"getLoginInfo", {Null()}, kInvalid},
        {"getCurUserInfo", {Int(0)}, kInvalid},
    };
    for (const CallCase& c : cases) EXPECT_EQ(Native(c.name, c.args), c.expected) << c.name;
}

TEST_F(UserFunctionsTest, ProfileAndRememberedLoginsAreText) {
    for (const char* name : {"getLoginInfo", "getCurUserInfo"}) {
        ScriptResult r = App(name);
        ASSERT_FALSE(r.threw()) << name;
        EXPECT_TRUE(r.value->IsString()) << name;
    }
    // The page sees the same text the service object answers, converted from the code page.
    EXPECT_EQ(App("getLoginInfo").value->GetString(),
              StringUtil::AnsiToUtf8(runner.GetLoginInfo()));
}

// The companion hears from a page only the page's own codes, each with a JSON object; the
// same rule as the query "Exam.SendExamMessage".
TEST_F(UserFunctionsTest, CompanionMessagesOnlyThePagesOwn) {
    const CallCase cases[] = {
        {"sendExamMessage", {Int(10), Str("{\"paperId\":3}")}, "true"},
        {"sendExamMessage", {Int(101), Str(" {} ")}, "true"},
        // Login, logout and evaluation logs are the client's; 1000 and up the companion's.
        {"sendExamMessage", {Int(1), Str("{}")}, "false"},
        {"sendExamMessage", {Int(2), Str("{\"userId\": 12}")}, "false"},
        {"sendExamMessage", {Int(105), Str("{}")}, "false"},
        {"sendExamMessage", {Int(1000), Str("{}")}, "false"},
        // The companion reads one JSON object.
        {"sendExamMessage", {Int(10), Str("")}, "false"},
        {"sendExamMessage", {Int(10), Str("[1]")}, "false"},
        {"sendExamMessage", {Int(10), Str("{\"a\":1")}, "false"},
        {"sendExamMessage", {Int(10), Str("{} {}")}, "false"},
        {"sendExamMessage", {Int(10), Str("paperId=3")}, "false"},
        {"sendExamMessage", {Str("10"), Str("{}")}, kInvalid},
    };
    for (const CallCase& c : cases) {
        EXPECT_EQ(Native(c.name, c.args), c.expected) << Show(c.args[0]) << " " << Show(c.args[1]);
    }
}

TEST_F(UserFunctionsTest, LogoutLeavesNothingOfTheSession) {
    runner.SetUserLoggedIn(true);
    runner.SetZoqToken("zoq");
    runner.SetSessionKey(55);
    runner.SetTavAccessToken("tav-token");
    runner.SetAccessToken("access");
    runner.SetLoginCredentials("pupil", "secret", 1);
    runner.SetLoginUuid("login-uuid");
    runner.SetLoginSign("login-sign");
    ScriptResult r = App("userLogout");
    ASSERT_FALSE(r.threw());
    EXPECT_EQ(Show(r.value), "true");
    EXPECT_FALSE(runner.IsUserLoggedIn());
    const CallCase after[] = {
        {"getZoqToken", {}, "''"},     {"getArgToken", {}, "''"}, {"getTavAccessToken", {}, "''"},
        {"getSessionKey", {}, "'-1'"},  // never set: no log-in-again for the pupil who left
        {"getCurUserId", {}, "-1"},
    };
    for (const CallCase& c : after) EXPECT_EQ(Native(c.name, c.args), c.expected) << c.name;
    EXPECT_EQ(runner.GetAccessToken(), "");
    // The signed access parameters of the page are built from these two.
    EXPECT_EQ(runner.GetLoginUuid(), "");
    EXPECT_EQ(runner.GetLoginSign(), "");
    EXPECT_FALSE(user().isOpen());  // nobody is current, so no per-user file opens
}

}  // namespace
