#pragma once
// The fixture of the store tests: the system and per-user databases as the program makes them
// (the runner's own schema code), in a fresh folder per test.
#include <gtest/gtest.h>

#include <string>

#include "database/sql.h"
#include "tavurin/runner/tav_runner.h"
#include "tests/database/db_test_util.h"
#include "tests/support/temp_dir.h"

namespace dbtest {

class StoreTest : public ::testing::Test {
  protected:
    StoreTest() {
        runner_.SetAppDir(dir_.path().string());
        runner_.CloseUserDatabase(4711);
    }
    sql::Database& sys() { return runner_.OpenSystemDatabase(); }
    sql::Database& user() { return runner_.OpenUserDatabase(); }
    // Runs a statement that must succeed (set-up rows, triggers).
    static void Exec(sql::Database& db, const std::string& sql) {
        Rows rows = Query(db, sql);
        ASSERT_TRUE(rows.empty() || rows[0].empty() || rows[0][0].rfind("<error>", 0) != 0)
            << sql << ": " << rows[0][0];
    }
    // Makes every insert into the table fail from now on.
    static void RefuseInserts(sql::Database& db, const std::string& table) {
        Exec(db, "CREATE TRIGGER refuse_" + table + " BEFORE INSERT ON " + table +
                     " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }

    tavtest::TempDir dir_;
    TavRunner runner_;
};

}  // namespace dbtest
