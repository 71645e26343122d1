// Remembered logins, the current user's profile, the version reset and the protection of the
// remembered password, on fixture databases.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/ipc/data_protection.h"
#include "runner_test_util.h"

namespace {

using runnertest::Exec;
using runnertest::QueryOne;

// Works on the system database, which holds the accounts. Each test that needs it asserts that it
// is open first, since the fixture rows are inserted straight into it.
class LoginStoreTest : public runnertest::RunnerTest {
  protected:
    sql::Database& sys() { return runner().OpenSystemDatabase(); }
};

TEST_F(LoginStoreTest, NoAccounts) {
    ASSERT_TRUE(sys().isOpen());
    // No accounts still gives the complete structure with empty lists, in contrast to the empty
    // string returned in the renderer.
    EXPECT_EQ(runner().GetLoginInfo(),
              "{\"userList\":{\"results\":[],\"total\":0},\"pwdList\":{\"results\":[],\"total\":0},"
              "\"lastLoginUserName\":\"\"}");
}

TEST_F(LoginStoreTest, AccountsWithProtectedPlainAndMissingPasswords) {
    ASSERT_TRUE(sys().isOpen());
    const std::string sealed = TavRunner::ProtectPassword("s3cret");
    // If protection handed back the same text, the amy row would only repeat the plain case and
    // show nothing about unprotecting.
    ASSERT_NE(sealed, "s3cret");
    // The rows cover a protected password, a plain one with a quote to be escaped, and a missing
    // one, which is reported as an empty string. For isRememberMe, NULL counts as false just like
    // 0. The name of 13 is stored in UTF-8 and comes back in the ANSI code page.
    Exec(sys(),
         "insert into tav_user (userId, username, pwd, isRememberMe) values "
         "(12, 'amy', '" +
             sealed +
             "', 1), "
             "(13, '\xE5\xB0\x8F\xE6\x98\x8E', 'plain\"pw', NULL), "
             "(14, 'bob', NULL, 0)");
    runner().SetLastLoginUserId(13);
    EXPECT_EQ(
        runner().GetLoginInfo(),
        "{\"userList\":{\"results\":[{\"id\":\"12\",\"name\":\"amy\"},"
        "{\"id\":\"13\",\"name\":\"\xD0\xA1\xC3\xF7\"},{\"id\":\"14\",\"name\":\"bob\"}],"
        "\"total\":3},"
        "\"pwdList\":{\"results\":[{\"name\":\"amy\",\"pwd\":\"s3cret\",\"isRememberMe\":true},"
        "{\"name\":\"\xD0\xA1\xC3\xF7\",\"pwd\":\"plain\\\"pw\",\"isRememberMe\":false},"
        "{\"name\":\"bob\",\"pwd\":\"\",\"isRememberMe\":false}],\"total\":3},"
        "\"lastLoginUserName\":\"\xD0\xA1\xC3\xF7\"}");
    // An id without an account leaves the name empty, and the rest of the answer is still built.
    runner().SetLastLoginUserId(99);  // no such account
    EXPECT_NE(runner().GetLoginInfo().find("\"lastLoginUserName\":\"\""), std::string::npos);
}

TEST_F(LoginStoreTest, LastLoginUserIdInsertsOnceThenUpdates) {
    ASSERT_TRUE(sys().isOpen());
    runner().SetLastLoginUserId(7);
    // The count in the result shows that the second call changes the existing row and does not add
    // another one.
    EXPECT_EQ(QueryOne(sys(), "select count(*) || ':' || lastLoginUserId from tav_system"), "1:7");
    runner().SetLastLoginUserId(8);
    EXPECT_EQ(QueryOne(sys(), "select count(*) || ':' || lastLoginUserId from tav_system"), "1:8");
}

TEST_F(LoginStoreTest, PasswordProtectionRoundTripAndFallback) {
    const std::string sealed = TavRunner::ProtectPassword("pa55");
    EXPECT_EQ(TavRunner::UnprotectPassword(sealed), "pa55");
    // An empty password stays empty instead of being sealed, so it still reads as no password.
    EXPECT_EQ(TavRunner::ProtectPassword(""), "");
    // Plain rows of earlier versions, and texts that look like hex but do not unprotect.
    std::string tampered = sealed;
    // Swaps the last character for a different hex digit. The text keeps its length and form, so
    // only the failing unprotect can tell that it is not a sealed password.
    tampered.back() = tampered.back() == '0' ? '1' : '0';
    for (const std::string& plain :
         {std::string("pa55"), std::string("ABCDEF0123"), std::string(), tampered}) {
        EXPECT_EQ(TavRunner::UnprotectPassword(plain), plain);
    }
    // Another key (another user or machine) cannot read it: the stored text is shown as is.
    tavtest::TempDir otherConfig;
    // The key depends on the configuration folder, so pointing it at an empty one stands for
    // another machine. Declared after the folder, the variable is restored before the folder is
    // removed.
    tavtest::ScopedEnv otherKey("TAV_CONFIG_DIR", otherConfig.dir());
    EXPECT_EQ(TavRunner::UnprotectPassword(sealed), sealed);
}

TEST_F(LoginStoreTest, CurrentUserInfoAndPasswordChange) {
    ASSERT_TRUE(sys().isOpen());
    EXPECT_EQ(runner().GetCurUserInfo(), "{}");  // nobody logged in
    Exec(sys(),
         "insert into tav_user (userId, username, userNames, pwd, picurl, gradeName, area, "
         "className, isRememberMe) values (12, 'amy', 'Amy', 'pw', 'http://p/1.png', "
         "'\xE4\xB8\x80\xE5\xB9\xB4\xE7\xBA\xA7', 'A', NULL, 1)");
    // From here on 12 is the current user. The account row alone was not enough, and before any
    // user was set the answer was "{}".
    runner().CloseUserDatabase(12);
    // The grade name is converted from UTF-8 to the ANSI code page, and the NULL class name
    // becomes an empty string.
    EXPECT_EQ(runner().GetCurUserInfo(),
              "{\"userId\":12,\"userNames\":\"Amy\",\"picurl\":\"http://p/1.png\","
              "\"gradeName\":\"\xD2\xBB\xC4\xEA\xBC\xB6\",\"area\":\"A\",\"className\":\"\"}");

    runner().UserPasswordChange();
    // The password is emptied and the remember flag stays 1. It must be an empty string and not
    // NULL, since NULL would make the joined result NULL and not ":1".
    EXPECT_EQ(QueryOne(sys(), "select pwd || ':' || isRememberMe from tav_user where userId = 12"),
              ":1");
}

TEST_F(LoginStoreTest, VersionResetRunsOncePerUserAndVersion) {
    ASSERT_TRUE(sys().isOpen());
    Exec(sys(),
         "insert into tav_user (userId, username, curBookId, bookCatalogTimeStamp, "
         "testCatalogTimeStamp, testHistoryTimeStamp) values (12, 'amy', 5, 't1', 't2', 't3')");
    Exec(sys(),
         "insert into tav_user_ext (userId, filmSharedTrackTimeStamp, bookExerciseTimeStamp) "
         "values (12, 'f1', 'b1')");
    runner().CloseUserDatabase(12);

    // Without the version folder nothing is reset.
    runner().GetCurUserInfo();
    EXPECT_EQ(QueryOne(sys(), "select curBookId || testCatalogTimeStamp from tav_user"), "5t2");

    std::filesystem::create_directory(home().path() / "version7.9");
    runner().GetCurUserInfo();
    // The chosen book goes back to 0 and the three time stamps become empty, which leaves the 0
    // and three separators.
    EXPECT_EQ(QueryOne(sys(),
                       "select curBookId || '|' || bookCatalogTimeStamp || '|' || "
                       "testCatalogTimeStamp || '|' || testHistoryTimeStamp from tav_user"),
              "0|||");
    // Only the film track stamp is cleared in the extension table; the exercise stamp b1 has to
    // stay.
    EXPECT_EQ(QueryOne(sys(),
                       "select filmSharedTrackTimeStamp || '|' || bookExerciseTimeStamp "
                       "from tav_user_ext"),
              "|b1");
    // This folder marks the reset as done for user 12. Its odd name, leading space included, is
    // part of the rule: under another spelling, existing marks would not be found and the reset
    // would run again.
    EXPECT_TRUE(std::filesystem::is_directory(home().path() / "version7.9" / " userId == 12"));

    // Once done, a new choice stays.
    Exec(sys(), "update tav_user set curBookId = 9");
    runner().GetCurUserInfo();
    EXPECT_EQ(QueryOne(sys(), "select curBookId from tav_user"), "9");
}

TEST_F(LoginStoreTest, RendererFindsNoDatabase) {
    runner().SetInRenderer(true);
    // In the renderer the answer is an empty string, neither the empty lists nor "{}", so callers
    // can tell a missing database from one without accounts.
    EXPECT_EQ(runner().GetLoginInfo(), "");
    EXPECT_EQ(runner().GetCurUserInfo(), "");
    runner().SetLastLoginUserId(3);  // nothing to do, nothing fails
}

}  // namespace
