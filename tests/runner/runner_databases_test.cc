// The process's two databases on their own: who may open them, and the per-user switch.
#include "tavurin/runner/runner_databases.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

// Opens real database files in a temporary folder and checks the outcome by isOpen, by the files
// that appear and by the count of refused requests. The user id lives in the fixture and is
// changed inside SwitchUser, while OpenUser gets a function that reads it. Tests therefore switch
// first and then open through User().
class RunnerDatabasesTest : public ::testing::Test {
  protected:
    sql::Database& User() {
        return databases_.OpenUser(folder_.dir(), true, [this] { return userId_.load(); });
    }

    // Members are destroyed in reverse order, so databases_ goes before the folder that holds its
    // files.
    tavtest::TempDir folder_;
    RunnerDatabases databases_;
    std::atomic<int> userId_{-1};
};

TEST_F(RunnerDatabasesTest, SystemDatabaseOpensOnlyWhereItMay) {
    EXPECT_FALSE(databases_.OpenSystem(folder_.dir(), false).isOpen());
    EXPECT_FALSE(databases_.OpenSystem("", true).isOpen());
    EXPECT_FALSE(std::filesystem::exists(folder_.path() / "sys.db"));
    // Only the request where it may not open counts as browser-process work asked for here.
    EXPECT_EQ(databases_.RefusedRequests(), 1u);
    EXPECT_TRUE(databases_.OpenSystem(folder_.dir(), true).isOpen());
    EXPECT_TRUE(std::filesystem::exists(folder_.path() / "sys.db"));
    databases_.CloseAll();
    // CloseAll puts the system database back to needing permission: a request that may not open is
    // refused and counted again, though sys.db exists by now.
    EXPECT_FALSE(databases_.OpenSystem(folder_.dir(), false).isOpen());
    EXPECT_EQ(databases_.RefusedRequests(), 2u);
}

TEST_F(RunnerDatabasesTest, UserDatabaseFollowsTheCurrentUser) {
    EXPECT_FALSE(User().isOpen());  // nobody logged in
    databases_.SwitchUser([this] { userId_ = 12; });
    // The id given is valid, so the refusal comes from the permission flag alone.
    EXPECT_FALSE(databases_.OpenUser(folder_.dir(), false, [] { return 12; }).isOpen());
    EXPECT_EQ(databases_.RefusedRequests(), 1u);
    EXPECT_TRUE(User().isOpen());
    EXPECT_TRUE(std::filesystem::exists(folder_.path() / "12.db"));
    databases_.SwitchUser([this] { userId_ = 13; });
    EXPECT_TRUE(User().isOpen());
    EXPECT_TRUE(std::filesystem::exists(folder_.path() / "13.db"));
    // An id of 0 opens nothing, just like the initial -1, and user 13's database is no longer
    // handed out.
    databases_.SwitchUser([this] { userId_ = 0; });
    EXPECT_FALSE(User().isOpen());
}

TEST_F(RunnerDatabasesTest, ConcurrentOpenersShareOneOpening) {
    databases_.SwitchUser([this] { userId_ = 7; });
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, and the slots are read after the joins, so no lock is
    // needed. A thread that got a closed database leaves nullptr and fails the comparison below.
    std::vector<sql::Database*> seen(8, nullptr);
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([this, &seen, i] {
            sql::Database& db = User();
            if (db.isOpen()) seen[i] = &db;
        });
    }
    for (auto& t : threads) t.join();
    for (sql::Database* db : seen) EXPECT_EQ(db, &User());
}

}  // namespace
