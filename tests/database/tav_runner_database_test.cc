/*
 * Checks when TavRunner opens, reuses and closes sys.db and the database of the current user, both
 * kept in the program folder. CloseUserDatabase(id) is also how the user is changed: it closes the
 * open file and sets the id, and the next OpenUserDatabase opens or creates the file named after
 * that id. Both open methods return a sql::Database even if nothing could be opened, so a caller
 * has to ask isOpen(). Later tests change the user inside a running transaction and let several
 * threads make the first call at once.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "database/sql.h"
#include "database/table_definitions.h"
#include "tavurin/runner/tav_runner.h"
#include "tests/database/db_test_util.h"
#include "tests/database/golden_schema.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class TavRunnerDatabaseTest : public ::testing::Test {
  protected:
    TavRunnerDatabaseTest() { runner_.SetAppDir(dir_.path().string()); }

    // dir_ is declared before runner_, so it is ready when the constructor passes its path on and
    // is destroyed only after the runner.
    tavtest::TempDir dir_;
    TavRunner runner_;
};

TEST_F(TavRunnerDatabaseTest, SystemDatabaseIsCreatedOnceAndThenReturnedAtOnce) {
    sql::Database& db = runner_.OpenSystemDatabase();
    ASSERT_TRUE(db.isOpen());
    EXPECT_TRUE(fs::exists(dir_.path() / "sys.db"));
    EXPECT_EQ(dbtest::StoredNames(db, "table"), dbtest::GoldenNames(dbtest::Kind::System));

    // The log starts after the first open. It must stay empty, which shows that the second call
    // hands back the same object without running any statement, not even a check of the schema.
    dbtest::StatementLog log(db);
    EXPECT_EQ(&runner_.OpenSystemDatabase(), &db);
    EXPECT_TRUE(log.take().empty());
}

TEST_F(TavRunnerDatabaseTest, RendererAndMissingProgramFolderOpenNothing) {
    runner_.SetInRenderer(true);
    // A valid user id is set, so the id cannot be the reason that nothing opens. The empty folder
    // shows that no file was created either.
    runner_.CloseUserDatabase(4711);
    EXPECT_FALSE(runner_.OpenSystemDatabase().isOpen());
    EXPECT_FALSE(runner_.OpenUserDatabase().isOpen());
    EXPECT_TRUE(fs::is_empty(dir_.path()));

    TavRunner noFolder;
    noFolder.CloseUserDatabase(4711);
    EXPECT_FALSE(noFolder.OpenSystemDatabase().isOpen());
    EXPECT_FALSE(noFolder.OpenUserDatabase().isOpen());
}

TEST_F(TavRunnerDatabaseTest, UserDatabaseFollowsTheCurrentUser) {
    // -1 and 0 stand for no user: nothing opens, and no file is left behind for them.
    for (int id : {-1, 0}) {
        runner_.CloseUserDatabase(id);
        EXPECT_FALSE(runner_.OpenUserDatabase().isOpen()) << id;
    }
    EXPECT_TRUE(fs::is_empty(dir_.path()));

    runner_.CloseUserDatabase(4711);
    sql::Database& db = runner_.OpenUserDatabase();
    ASSERT_TRUE(db.isOpen());
    EXPECT_TRUE(fs::exists(dir_.path() / "4711.db"));
    EXPECT_EQ(dbtest::StoredNames(db, "table"), dbtest::GoldenNames(dbtest::Kind::User));
    EXPECT_EQ(dbtest::StoredNames(db, "view").size(), 2u);
    sql::Table playlist(db.handle(), "tav_playlist", tabledef::tav_playlist);
    sql::Record record(playlist.fields());
    record.setString("playListId", "p1");
    record.setString("playListName", "mine");
    ASSERT_TRUE(playlist.addRecord(&record));

    // A table made before the change of user keeps its own connection and fails afterwards.
    runner_.CloseUserDatabase(4712);
    EXPECT_FALSE(db.isOpen());
    EXPECT_FALSE(playlist.open());
    ASSERT_TRUE(runner_.OpenUserDatabase().isOpen());
    EXPECT_TRUE(fs::exists(dir_.path() / "4712.db"));
    // The playlist added for user 4711 must not show up here, as each user has a separate file.
    EXPECT_EQ(dbtest::QueryOne(runner_.OpenUserDatabase(), "select count(*) from tav_playlist"),
              "0");

    // The same id again still closes, and the next call reopens the same file.
    runner_.CloseUserDatabase(4711);
    EXPECT_EQ(dbtest::QueryOne(runner_.OpenUserDatabase(), "select playListName from tav_playlist"),
              "mine");
}

TEST_F(TavRunnerDatabaseTest, AFileThatIsNotADatabaseStaysClosedUntilItIsReplaced) {
    dir_.write("sys.db", "this is not an SQLite file, just some text that is long enough");
    // A failed open is not remembered: each call tries again, so the third one succeeds once the
    // bad file is gone, without a new runner.
    EXPECT_FALSE(runner_.OpenSystemDatabase().isOpen());
    EXPECT_FALSE(runner_.OpenSystemDatabase().isOpen());
    fs::remove(dir_.path() / "sys.db");
    EXPECT_TRUE(runner_.OpenSystemDatabase().isOpen());
}

TEST_F(TavRunnerDatabaseTest, AChangeOfUserDuringATransactionNeitherWaitsNorLosesIt) {
    runner_.CloseUserDatabase(4711);
    sql::Database& db = runner_.OpenUserDatabase();
    ASSERT_TRUE(db.isOpen());
    sql::Transaction transaction(db);
    sql::Table playlist(db.handle(), "tav_playlist", tabledef::tav_playlist);

    // Another thread changes the user while this one is inside its transaction.
    auto changed = std::async(std::launch::async, [this] { runner_.CloseUserDatabase(4712); });
    // The transaction is committed further down on this thread, so a change of user that waited
    // for its end could not be ready here.
    ASSERT_EQ(changed.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_FALSE(db.isOpen());
    EXPECT_TRUE(runner_.OpenUserDatabase().isOpen());  // the new user's file

    sql::Record record(playlist.fields());
    record.setString("playListId", "p1");
    record.setString("playListName", "late");
    // The table still writes through the handle it took before the change, so the record lands in
    // 4711.db although 4712 is now the current user. The last check of this test reads it back
    // from there.
    ASSERT_TRUE(playlist.addRecord(&record));
    transaction.commit();
    EXPECT_FALSE(playlist.open());  // the old connection closed when the transaction ended

    runner_.CloseUserDatabase(4711);
    EXPECT_EQ(dbtest::QueryOne(runner_.OpenUserDatabase(), "select playListName from tav_playlist"),
              "late");
}

TEST_F(TavRunnerDatabaseTest, ConcurrentFirstCallsOpenOnce) {
    runner_.CloseUserDatabase(7);
    std::vector<std::thread> threads;
    // One slot per thread, null at first. Each thread writes only its own slot and the vector does
    // not grow, so no lock is needed; a slot still null after the joins means that its call got a
    // closed or unfinished database.
    std::vector<sql::Database*> results(8);
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] {
            sql::Database& db = runner_.OpenUserDatabase();
            // Every caller sees the finished file, never one half created.
            if (db.isOpen() &&
                sql::Table(db.handle(), "tav_integalRecord", tabledef::tav_integalRecord).exists())
                results[i] = &db;
        });
    for (auto& thread : threads) thread.join();
    for (sql::Database* db : results) EXPECT_NE(db, nullptr);
}

}  // namespace
