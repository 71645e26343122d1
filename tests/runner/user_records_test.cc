// UserRecords on its own, over real databases of a test host: the time stamps' columns, the
// rules between the main and the word-exercise book, the login list and profile, and the
// answers where the databases may not be opened.
#include "tavurin/runner/user_records.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "fake_runner_host.h"

namespace {

using tavtest::Exec;
using tavtest::QueryOne;
using Stamp = UserRecords::Stamp;

class UserRecordsTest : public runnertest::RecordsTest {
  protected:
    UserRecords records_{host_};
};

TEST_F(UserRecordsTest, EachStampHasItsOwnColumn) {
    const struct {
        Stamp stamp;
        const char* table;
        const char* column;
    } stamps[] = {
        {Stamp::kZipLog, "tav_system", "zipLogTimeStamp"},
        {Stamp::kBookExercise, "tav_user_ext", "bookExerciseTimeStamp"},
        {Stamp::kPartAbcCatalog, "tav_user", "partAbcCatalogTimeStamp"},
        {Stamp::kTestCatalog, "tav_user", "testCatalogTimeStamp"},
        {Stamp::kTestHistory, "tav_user", "testHistoryTimeStamp"},
        {Stamp::kFilmTrackCatalog, "tav_user_ext", "filmTrackCatalogTimeStamp"},
    };
    int n = 0;
    for (const auto& s : stamps) {
        EXPECT_EQ(records_.GetTimeStamp(s.stamp), "") << s.column;
        const std::string text = "2025010100000" + std::to_string(n++);
        records_.SetTimeStamp(s.stamp, text);
        EXPECT_EQ(records_.GetTimeStamp(s.stamp), text) << s.column;
        EXPECT_EQ(QueryOne(sys(), std::string("select ") + s.column + " from " + s.table), text);
    }
    // Every stamp kept its own text: no two share a column.
    n = 0;
    for (const auto& s : stamps)
        EXPECT_EQ(records_.GetTimeStamp(s.stamp), "2025010100000" + std::to_string(n++));

    // Texts are kept in UTF-8 and handed out in the system code page.
    records_.SetTimeStamp(Stamp::kTestCatalog, "\xD6\xD0");
    EXPECT_EQ(QueryOne(sys(), "select testCatalogTimeStamp from tav_user"), "\xE4\xB8\xAD");
    EXPECT_EQ(records_.GetTimeStamp(Stamp::kTestCatalog), "\xD6\xD0");

    // A user without rows: the user stamps store nothing, the machine-wide one still works.
    host_.SetUser(77);
    records_.SetTimeStamp(Stamp::kTestHistory, "x");
    EXPECT_EQ(records_.GetTimeStamp(Stamp::kTestHistory), "");
    EXPECT_EQ(QueryOne(sys(), "select count(*) from tav_user"), "1");
    EXPECT_EQ(records_.GetTimeStamp(Stamp::kZipLog), "20250101000000");
}

TEST_F(UserRecordsTest, MainAndWordExerciseBooksFollowEachOther) {
    Exec(sys(), "insert into tav_wordExBookCatalog (bookId, bookName) values (31, 'w31')");
    // A word-exercise book chosen without a main book becomes the main book, with its name.
    EXPECT_TRUE(records_.SetUserCurBookExtInfo(31, "Words"));
    EXPECT_EQ(records_.GetUserCurBook(), 31);
    EXPECT_EQ(records_.GetUserCurBookName(), "Words");
    // With a main book, it stays.
    EXPECT_TRUE(records_.SetUserCurBook(12));
    EXPECT_TRUE(records_.SetUserCurBookExt(40));
    EXPECT_EQ(records_.GetUserCurBook(), 12);
    std::string name;
    EXPECT_EQ(records_.GetUserCurBookExtInfo(name), 40);
    // A main book that is a word-exercise book becomes that too; one that is not leaves it.
    EXPECT_TRUE(records_.SetUserCurBookInfo(31, "Main"));
    EXPECT_EQ(QueryOne(sys(), "select curBookExtId from tav_user_ext"), "31");
    EXPECT_TRUE(records_.SetUserCurBook(13));
    EXPECT_EQ(QueryOne(sys(), "select curBookExtId from tav_user_ext"), "31");
    // The word-exercise book counts while the user's catalogue lists it.
    EXPECT_EQ(records_.GetUserCurBookExt(), 0);
    Exec(user(), "insert into tav_bookcatalog (bookId, bookName, isDel) values (31, 'w', 0)");
    EXPECT_EQ(records_.GetUserCurBookExt(), 31);

    // The phonics and exercise books are kept apart from them.
    EXPECT_TRUE(records_.SetUserCurBookPhonicsInfo(9, "P", "http://p"));
    EXPECT_TRUE(records_.SetUserCurBookExerciseInfo(4, "E"));
    std::string phonicsName, picUrl;
    EXPECT_EQ(records_.GetUserCurBookPhonicsInfo(phonicsName, picUrl), 9);
    EXPECT_EQ(phonicsName + "|" + picUrl, "P|http://p");
    EXPECT_EQ(records_.GetUserCurBookExerciseInfo(name), 4);
    EXPECT_EQ(name, "E");
    EXPECT_EQ(records_.GetUserCurBook(), 13);

    // A user without rows: no setter adds one.
    host_.SetUser(77);
    EXPECT_FALSE(records_.SetUserCurBookExt(31));
    EXPECT_FALSE(records_.SetUserCurBookPhonics(9));
    EXPECT_EQ(QueryOne(sys(), "select count(*) from tav_user"), "1");
}

TEST_F(UserRecordsTest, LoginListProfileAndVersionReset) {
    const std::string sealed = UserRecords::ProtectPassword("s3cret");
    ASSERT_NE(sealed, "s3cret");
    Exec(sys(), "update tav_user set pwd = '" + sealed + "', isRememberMe = 1, userNames = 'Amy'");
    records_.SetLastLoginUserId(12);
    EXPECT_EQ(records_.GetLoginInfo(),
              "{\"userList\":{\"results\":[{\"id\":\"12\",\"name\":\"amy\"}],\"total\":1},"
              "\"pwdList\":{\"results\":[{\"name\":\"amy\",\"pwd\":\"s3cret\","
              "\"isRememberMe\":true}],\"total\":1},\"lastLoginUserName\":\"amy\"}");
    records_.UserPasswordChange();
    EXPECT_EQ(QueryOne(sys(), "select ifnull(pwd, '') from tav_user"), "");

    records_.SetUserCurBook(5);
    EXPECT_EQ(records_.GetCurUserInfo(),
              "{\"userId\":12,\"userNames\":\"Amy\",\"picurl\":\"\",\"gradeName\":\"\","
              "\"area\":\"\",\"className\":\"\"}");
    EXPECT_EQ(records_.GetUserCurBook(), 5);  // no version folder: no reset
    // The host's program folder and client version name the version folder.
    std::filesystem::create_directory(home().path() / "version7.9");
    records_.GetCurUserInfo();
    EXPECT_EQ(records_.GetUserCurBook(), 0);
    records_.SetUserCurBook(6);
    records_.GetCurUserInfo();
    EXPECT_EQ(records_.GetUserCurBook(), 6);  // once per user and version

    host_.SetUser(77);
    EXPECT_EQ(records_.GetCurUserInfo(), "{}");
}

TEST_F(UserRecordsTest, WithoutDatabasesEveryAnswerIsItsFailureValue) {
    runnertest::FakeRunnerHost renderer(home().dir());
    renderer.SetUser(12);
    renderer.mayOpen = false;
    UserRecords records(renderer);
    EXPECT_EQ(records.GetLoginInfo(), "");
    EXPECT_EQ(records.GetCurUserInfo(), "");
    records.SetLastLoginUserId(12);
    records.UserPasswordChange();
    EXPECT_FALSE(records.SetUserCurBookInfo(3, "x"));
    EXPECT_FALSE(records.SetUserCurBookExt(3));
    EXPECT_EQ(records.GetUserCurBook(), 0);
    EXPECT_EQ(records.GetUserCurBookExt(), 0);
    EXPECT_EQ(records.GetUserCurBookName(), "");
    records.SetTimeStamp(Stamp::kZipLog, "z");
    EXPECT_EQ(records.GetTimeStamp(Stamp::kZipLog), "");
    EXPECT_GT(renderer.RefusedRequests(), 0u);
    // Nothing reached the files.
    EXPECT_EQ(QueryOne(sys(), "select count(*) from tav_system"), "0");
    EXPECT_EQ(QueryOne(sys(), "select ifnull(curBookId, 0) from tav_user"), "0");
}

}  // namespace
