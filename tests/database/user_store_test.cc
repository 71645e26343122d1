#include "database/stores/user_store.h"

#include <gtest/gtest.h>

#include "tests/database/store_fixture.h"

namespace {

using dbtest::Query;
using dbtest::QueryOne;
using dbtest::Rows;
using tavstore::UserBook;
using tavstore::UserStore;

class UserStoreTest : public dbtest::StoreTest {
  protected:
    static tavstore::LoginUserRow Login(int64_t id, const std::string& name) {
        tavstore::LoginUserRow user;
        user.userId = id;
        user.username = name;
        user.pwd = "sealed";
        user.gradeName = "g";
        user.isRememberMe = true;
        return user;
    }
};

TEST_F(UserStoreTest, ALoginAddsTheUserOnceAndThenWritesOnlyItsOwnColumns) {
    UserStore store(systemDb());
    ASSERT_TRUE(store.SaveLogin(Login(5, "ann")));
    ASSERT_TRUE(store.SetChosenBookInfo(5, UserBook::Main, 42, "Book"));
    auto again = Login(5, "anne");
    again.isRememberMe = false;
    ASSERT_TRUE(store.SaveLogin(again));
    EXPECT_EQ(Query(systemDb(),
                    "select username, pwd, isRememberMe, curBookId, curBookName, "
                    "bookCatalogTimeStamp from tav_user"),
              (Rows{{"anne", "sealed", "0", "42", "Book", ""}}));
    EXPECT_EQ(Query(systemDb(), "select userId, curBookExtId, curBookPhonicsId from tav_user_ext"),
              (Rows{{"5", "0", "0"}}));
}

TEST_F(UserStoreTest, ALoginThatCannotBeWrittenIsAFailure) {
    RefuseWrites(systemDb(), "tav_user");
    EXPECT_FALSE(UserStore(systemDb()).SaveLogin(Login(5, "ann")));
}

TEST_F(UserStoreTest, ALoginWhoseExtraRowIsRefusedKeepsNoHalfOfIt) {
    RefuseWrites(systemDb(), "tav_user_ext");
    EXPECT_FALSE(UserStore(systemDb()).SaveLogin(Login(5, "ann")));
    EXPECT_EQ(QueryOne(systemDb(), "select count(*) from tav_user"), "0");
}

TEST_F(UserStoreTest, TheLoginListHasEveryAccountAndTheLastLogin) {
    UserStore store(systemDb());
    ASSERT_TRUE(store.SaveLogin(Login(5, "ann")));
    ASSERT_TRUE(store.SaveLogin(Login(6, "bob")));
    store.SetLastLoginUserId(6);
    store.SetLastLoginUserId(5);
    auto list = store.LoginList();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->lastLoginUserId, 5);
    ASSERT_EQ(list->users.size(), 2u);
    EXPECT_EQ(list->users[1].username, "bob");
    EXPECT_TRUE(list->users[1].isRememberMe);
    EXPECT_EQ(QueryOne(systemDb(), "select count(*) from tav_system"), "1");
}

TEST_F(UserStoreTest, ChosenBooksKeepTheirOwnColumns) {
    UserStore store(systemDb());
    EXPECT_FALSE(store.SetChosenBook(5, UserBook::Phonics, 3));  // no row yet
    ASSERT_TRUE(store.SaveLogin(Login(5, "ann")));
    const struct {
        UserBook book;
        int64_t id;
        const char* name;
    } cases[] = {{UserBook::Main, 1, "main"},
                 {UserBook::WordExercise, 2, "word"},
                 {UserBook::Phonics, 3, "phonics"},
                 {UserBook::Exercise, 4, "exercise"}};
    for (const auto& c : cases)
        ASSERT_TRUE(store.SetChosenBookInfo(5, c.book, c.id, c.name, "pic"));
    for (const auto& c : cases) {
        const tavstore::ChosenBookRow chosen = store.ChosenBook(5, c.book);
        EXPECT_EQ(chosen.bookId, c.id);
        EXPECT_EQ(chosen.name.value_or("<null>"), c.name);
        EXPECT_EQ(chosen.picUrl.has_value(), c.book == UserBook::Phonics);
    }
    ASSERT_TRUE(store.SetChosenBook(5, UserBook::Exercise, 9));
    EXPECT_EQ(store.ChosenBook(5, UserBook::Exercise).name.value_or(""), "exercise");
    EXPECT_EQ(store.ChosenBook(6, UserBook::Main).bookId, 0);
}

TEST_F(UserStoreTest, TheMainBookIsSetOnlyWhileThereIsNone) {
    UserStore store(systemDb());
    ASSERT_TRUE(store.SaveLogin(Login(5, "ann")));
    const std::string name = "first";
    store.SetMainBookIfNone(5, 7, &name);
    store.SetMainBookIfNone(5, 8, nullptr);
    EXPECT_EQ(store.ChosenBook(5, UserBook::Main).bookId, 7);
    EXPECT_EQ(store.ChosenBook(5, UserBook::Main).name.value_or(""), "first");
}

TEST_F(UserStoreTest, ProfileResetAndForgottenPassword) {
    UserStore store(systemDb());
    std::optional<tavstore::UserProfileRow> profile;
    ASSERT_TRUE(store.ReadProfile(5, &profile));
    EXPECT_FALSE(profile);
    ASSERT_TRUE(store.SaveLogin(Login(5, "ann")));
    ASSERT_TRUE(store.SetChosenBook(5, UserBook::Main, 3));
    Exec(systemDb(), "update tav_user set taskListTimeStamp = 't'");
    Exec(systemDb(),
         "update tav_user_ext set filmSharedTrackTimeStamp = 's', "
         "filmTrackCatalogTimeStamp = 'k'");
    ASSERT_TRUE(store.ReadProfile(5, &profile));
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->gradeName, "g");
    store.ResetCatalogueState(5);
    store.ForgetPassword(5);
    EXPECT_EQ(Query(systemDb(), "select curBookId, taskListTimeStamp, pwd, username from tav_user"),
              (Rows{{"0", "", "", "ann"}}));
    EXPECT_EQ(Query(systemDb(),
                    "select filmSharedTrackTimeStamp, filmTrackCatalogTimeStamp from "
                    "tav_user_ext"),
              (Rows{{"", "k"}}));
}

// The synchronisation time stamps, over a system database alone.
class UserStoreStampTest : public ::testing::Test {
  protected:
    void SetUp() override {
        db_.open(":memory:");
        ASSERT_TRUE(tabledef::UpgradeSystemDatabase(db_).ok());
        dbtest::Query(db_, "insert into tav_user (userId, username) values (7, 'a'), (8, 'b')");
        dbtest::Query(db_, "insert into tav_user_ext (userId) values (7)");
    }

    sql::Database db_;
    UserStore store_{db_};
};

TEST_F(UserStoreStampTest, UserStampsGoIntoTheUsersRowOnly) {
    store_.SetStamp("tav_user", "testCatalogTimeStamp", 7, "20260101'1");
    EXPECT_EQ(store_.Stamp("tav_user", "testCatalogTimeStamp", 7), "20260101'1");
    EXPECT_EQ(store_.Stamp("tav_user", "testCatalogTimeStamp", 8), "");
    EXPECT_EQ(store_.Stamp("tav_user", "username", 8), "b");  // the other columns stay
    store_.SetStamp("tav_user_ext", "bookExerciseTimeStamp", 7, "e");
    EXPECT_EQ(store_.Stamp("tav_user_ext", "bookExerciseTimeStamp", 7), "e");
    // No user row is added for a stamp.
    store_.SetStamp("tav_user_ext", "bookExerciseTimeStamp", 9, "e");
    EXPECT_EQ(dbtest::QueryOne(db_, "select count(*) from tav_user_ext"), "1");
    // A column the table does not define is not written.
    store_.SetStamp("tav_user", "username = 'x', testCatalogTimeStamp", 7, "z");
    EXPECT_EQ(store_.Stamp("tav_user", "username", 7), "a");
}

TEST_F(UserStoreStampTest, MachineStampLivesInTheFirstSystemRow) {
    EXPECT_EQ(store_.Stamp("tav_system", "zipLogTimeStamp", 0), "");
    store_.SetStamp("tav_system", "zipLogTimeStamp", 0, "s1");
    store_.SetStamp("tav_system", "zipLogTimeStamp", 0, "s2");
    EXPECT_EQ(dbtest::QueryOne(db_, "select count(*) from tav_system"), "1");
    EXPECT_EQ(store_.Stamp("tav_system", "zipLogTimeStamp", 0), "s2");
    EXPECT_EQ(store_.Stamp("tav_other", "zipLogTimeStamp", 0), "");
    dbtest::Query(db_, "drop table tav_system");
    store_.SetStamp("tav_system", "zipLogTimeStamp", 0, "s3");
    EXPECT_EQ(store_.Stamp("tav_system", "zipLogTimeStamp", 0), "");
}

}  // namespace
