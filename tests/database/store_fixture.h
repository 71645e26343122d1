#pragma once
// The fixture of the store tests: a fresh per-user database and sys.db made by the program's
// own schema code in a temporary folder, with helpers to run statements on them.
#include <gtest/gtest.h>

#include <string>

#include "database/schema_upgrade.h"
#include "database/sql.h"
#include "tests/database/db_test_util.h"
#include "tests/support/temp_dir.h"

namespace dbtest {

class StoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(user_.open((dir_.path() / "user.db").string()));
        ASSERT_TRUE(tabledef::UpgradeUserDatabase(user_).ok());
        ASSERT_TRUE(system_.open((dir_.path() / "sys.db").string()));
        ASSERT_TRUE(tabledef::UpgradeSystemDatabase(system_).ok());
    }

    sql::Database& userDb() { return user_; }
    sql::Database& systemDb() { return system_; }
    static void Exec(sql::Database& db, const std::string& statements) {
        sql::RecordSet set(db.handle());
        ASSERT_TRUE(set.query(statements)) << statements << ": " << set.errorMessage();
    }
    // Makes every insert into (or update of) `table` fail, as a full disk or a constraint
    // would, so that a store's handling of a failed write shows.
    static void RefuseWrites(sql::Database& db, const std::string& table) {
        Exec(db, "create trigger refuse_insert_" + table + " before insert on " + table +
                     " begin select raise(abort, 'refused'); end;"
                     "create trigger refuse_update_" +
                     table + " before update on " + table +
                     " begin select raise(abort, 'refused'); end;");
    }

    tavtest::TempDir dir_;
    sql::Database user_;
    sql::Database system_;
};

// The per-user database alone, in memory, made by the program's own schema code, for the
// stores that need no file and no sys.db.
class MemoryUserDbTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(db_.open(":memory:"));
        ASSERT_TRUE(tabledef::UpgradeUserDatabase(db_).ok());
    }

    // Runs statements that return no rows.
    void Exec(const std::string& text) {
        const Rows rows = Query(db_, text);
        ASSERT_TRUE(rows.empty()) << rows[0][0];
    }

    sql::Database db_;
};

}  // namespace dbtest
