#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "database/sql.h"
#include "tests/database/db_test_util.h"
#include "tests/support/damaged_file.h"
#include "tests/support/temp_dir.h"

namespace {

const sql::Field kCounter[] = {
    sql::Field(sql::UseKey),
    sql::Field("owner", sql::TypeInteger, sql::FlagNotNull),
    sql::Field("value", sql::TypeInteger, sql::FlagNotNull),
    sql::Field(sql::UseEnd),
};

TEST(SqlDatabase, NewAndClosedState) {
    sql::Database db;
    EXPECT_FALSE(db.isOpen());
    EXPECT_EQ(db.resultCode(), 1);
    EXPECT_EQ(db.handle(), nullptr);
    EXPECT_FALSE(db.transactionBegin());
    EXPECT_FALSE(db.transactionCommit());
    db.close();  // nothing to close
    ASSERT_TRUE(db.open(":memory:"));
    EXPECT_TRUE(db.isOpen());
    EXPECT_NE(db.handle(), nullptr);
    db.close();
    EXPECT_FALSE(db.isOpen());
    EXPECT_EQ(db.resultCode(), 1);
}

TEST(SqlDatabase, FilesThatCannotServeAsADatabaseAreReported) {
    tavtest::TempDir dir;
    std::filesystem::create_directory(dir.path() / "folder.db");
    struct Case {
        std::string path;
        const char* message;
    } cases[] = {
        {(dir.path() / "missing" / "a.db").string(), "unable to open database file"},
        {(dir.path() / "folder.db").string(), "unable to open database file"},
        {dir.write("text.db", std::string(4096, 'x')).string(), "file is not a database"},
        {dir.path().string() + std::string("/a\0b.db", 7), "zero byte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        sql::Database db;
        try {
            db.open(c.path);
            FAIL() << "opened";
        } catch (const sql::Exception& e) {
            EXPECT_EQ(e.message().rfind("Database::open: ", 0), 0u) << e.message();
            EXPECT_NE(e.message().find(c.message), std::string::npos) << e.message();
        }
        EXPECT_FALSE(db.isOpen());
        EXPECT_NE(db.errorMessage(), "");
        EXPECT_EQ(db.handle(), nullptr);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "a"));
    EXPECT_EQ(dir.read("text.db"), std::string(4096, 'x'));  // left as it was
}

// The lines the wrapper reports damaged files with, for the life of the object.
class DamageLines {
  public:
    DamageLines() {
        sql::SetDamageReporter([this](const std::string& text) {
            std::lock_guard<std::mutex> guard(lock_);
            lines_.push_back(text);
        });
    }
    ~DamageLines() { sql::SetDamageReporter(nullptr); }
    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> guard(lock_);
        return lines_;
    }

  private:
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
};

std::string Bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A database file of a few dozen pages: a table of rows and an index over them.
void MakeDatabaseOfPages(const std::filesystem::path& path) {
    sql::Database db;
    db.open(path.string());
    sql::RecordSet set(db.handle());
    ASSERT_TRUE(set.query(
        "CREATE TABLE t (id INTEGER PRIMARY KEY, text TEXT); CREATE INDEX t_text ON t (text);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
        "INSERT INTO t (text) SELECT printf('row %d of the table, with some words', i) FROM n"));
}

// Every kind of damage is found when the file is opened: the database stays closed, the open
// says why with SQLite's code of a damaged file, the file keeps its bytes, and the damage is
// reported once however often the file is asked for.
TEST(SqlDatabase, ADamagedFileIsFoundAtItsOpeningReportedOnceAndLeftAsItIs) {
    for (tavtest::Damage damage : tavtest::AllDamages()) {
        SCOPED_TRACE(tavtest::DamageName(damage));
        tavtest::TempDir dir;
        const std::filesystem::path path = dir.path() / "4711.db";
        MakeDatabaseOfPages(path);
        ASSERT_TRUE(tavtest::DamageFile(path, damage));
        const std::string damaged = Bytes(path);
        DamageLines reported;
        for (int attempt = 0; attempt < 3; ++attempt) {
            sql::Database db;
            try {
                db.open(path.string());
                ADD_FAILURE() << "a damaged file opened";
            } catch (const sql::Exception& e) {
                EXPECT_EQ(e.message().rfind("Database::open: ", 0), 0u) << e.message();
                EXPECT_TRUE(e.code() == SQLITE_CORRUPT || e.code() == SQLITE_NOTADB)
                    << e.code() << " " << e.message();
            }
            EXPECT_FALSE(db.isOpen());
            EXPECT_EQ(db.handle(), nullptr);
        }
        EXPECT_EQ(Bytes(path), damaged) << "the damaged file was changed";
        EXPECT_FALSE(std::filesystem::exists(path.string() + "-journal"));
        const std::vector<std::string> lines = reported.lines();
        ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
        EXPECT_NE(lines[0].find("the database file " + path.string() + " is damaged"),
                  std::string::npos)
            << lines[0];
        EXPECT_NE(lines[0].find("it is kept as it is"), std::string::npos) << lines[0];
    }
}

// The check's verdict is kept while the file stays as it was: a sound file opens again, and a
// file that changed is checked again, so damage done after an earlier opening is found at the
// next one; a damaged file that is replaced by a sound one opens.
TEST(SqlDatabase, AFileThatChangedIsCheckedAgainAtItsNextOpening) {
    tavtest::TempDir dir;
    const std::filesystem::path path = dir.path() / "sys.db";
    MakeDatabaseOfPages(path);
    DamageLines reported;
    {
        sql::Database db;
        EXPECT_TRUE(db.open(path.string()));
        EXPECT_TRUE(db.open(path.string()));
    }
    ASSERT_TRUE(tavtest::DamageFile(path, tavtest::Damage::kPagesOverwritten));
    sql::Database db;
    EXPECT_THROW(db.open(path.string()), sql::Exception);
    EXPECT_EQ(reported.lines().size(), 1u);

    std::filesystem::remove(path);
    MakeDatabaseOfPages(path);
    EXPECT_TRUE(db.open(path.string()));
    EXPECT_EQ(dbtest::QueryOne(db, "select count(*) from t"), "2000");
}

// Damage done while the file is open (a failing disk, another program writing into it) is met
// by a statement: it is reported once too, and the file is not opened again.
TEST(SqlDatabase, DamageMetByAStatementIsReportedAndTheFileIsNotOpenedAgain) {
    tavtest::TempDir dir;
    const std::filesystem::path path = dir.path() / "4712.db";
    MakeDatabaseOfPages(path);
    DamageLines reported;
    sql::Database db;
    ASSERT_TRUE(db.open(path.string()));
    // The pages are read from the file again, not from the connection's cache.
    sql::RecordSet(db.handle()).query("PRAGMA cache_size = 1");
    ASSERT_TRUE(tavtest::DamageFile(path, tavtest::Damage::kPagesOverwritten));
    sql::RecordSet set(db.handle());
    EXPECT_FALSE(set.query("SELECT count(*), max(text) FROM t NOT INDEXED"));
    EXPECT_FALSE(set.query("SELECT count(*), max(text) FROM t NOT INDEXED"));
    const std::vector<std::string> lines = reported.lines();
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_NE(lines[0].find(path.string() + " is damaged"), std::string::npos) << lines[0];
    db.close();
    EXPECT_THROW(db.open(path.string()), sql::Exception);
    EXPECT_EQ(reported.lines().size(), 1u);
}

TEST(SqlDatabase, TablesOfAClosedOrReopenedDatabaseFailInsteadOfReachingTheNewFile) {
    tavtest::TempDir dir;
    sql::Database db;
    db.open((dir.path() / "one.db").string());
    sql::Table table(db.handle(), "tav_counter", kCounter);
    ASSERT_TRUE(table.create());
    db.close();
    EXPECT_FALSE(table.exists());
    db.open((dir.path() / "two.db").string());
    EXPECT_FALSE(table.create());
    EXPECT_EQ(dbtest::StoredNames(db, "table").size(), 0u);
}

class SqlTransactionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        db_.open((dir_.path() / "t.db").string());
        // Only to keep the test fast: no waiting for the disk at each commit.
        sql::RecordSet(db_.handle()).query("PRAGMA synchronous = OFF");
        sql::Table(db_.handle(), "tav_counter", kCounter).create();
    }

    bool Insert(int owner, int value) {
        sql::Table table(db_.handle(), "tav_counter", kCounter);
        sql::Record record(table.fields());
        record.setInteger("owner", owner);
        record.setInteger("value", value);
        return table.addRecord(&record);
    }
    std::string Count() { return dbtest::QueryOne(db_, "select count(*) from tav_counter"); }

    // A commit that fails: a deferred foreign key that is still broken at COMMIT.
    void PrepareFailingCommit() {
        sql::RecordSet set(db_.handle());
        ASSERT_TRUE(
            set.query("PRAGMA foreign_keys = ON;"
                      "CREATE TABLE parent (id INTEGER PRIMARY KEY);"
                      "CREATE TABLE child (pid INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY "
                      "DEFERRED)"));
    }

    tavtest::TempDir dir_;
    sql::Database db_;
};

TEST_F(SqlTransactionTest, RollsBackUnlessCommitted) {
    {
        sql::Transaction transaction(db_);
        ASSERT_TRUE(Insert(1, 1));
    }
    EXPECT_EQ(Count(), "0");
    {
        sql::Transaction transaction(db_, sql::Transaction::Mode::Deferred);
        ASSERT_TRUE(Insert(1, 1));
        transaction.commit();
        EXPECT_FALSE(transaction.isActive());
    }
    EXPECT_EQ(Count(), "1");
    {
        sql::Transaction outer(db_);
        ASSERT_TRUE(Insert(2, 2));
        {
            sql::Transaction inner(db_);  // a savepoint inside the outer transaction
            ASSERT_TRUE(Insert(3, 3));
        }
        outer.commit();
    }
    EXPECT_EQ(dbtest::QueryOne(db_, "select group_concat(owner) from tav_counter"), "1,2");
}

TEST_F(SqlTransactionTest, AFailedCommitLeavesNoOpenTransaction) {
    PrepareFailingCommit();
    {
        sql::Transaction transaction(db_);
        ASSERT_TRUE(Insert(1, 1));
        ASSERT_TRUE(sql::RecordSet(db_.handle()).query("INSERT INTO child VALUES (42)"));
        EXPECT_FALSE(transaction.tryCommit());
        EXPECT_NE(transaction.errorMessage().find("FOREIGN KEY"), std::string::npos);
    }
    EXPECT_EQ(Count(), "0");
    ASSERT_TRUE(db_.transactionBegin());  // would fail inside a transaction still open
    ASSERT_TRUE(db_.transactionCommit());

    // The same through the plain calls, and through commit(), which throws.
    ASSERT_TRUE(db_.transactionBegin());
    ASSERT_TRUE(sql::RecordSet(db_.handle()).query("INSERT INTO child VALUES (43)"));
    EXPECT_FALSE(db_.transactionCommit());
    EXPECT_TRUE(db_.transactionBegin());
    EXPECT_TRUE(db_.transactionCommit());
    sql::Transaction transaction(db_);
    ASSERT_TRUE(sql::RecordSet(db_.handle()).query("INSERT INTO child VALUES (44)"));
    EXPECT_THROW(transaction.commit(), sql::Exception);
    EXPECT_EQ(dbtest::QueryOne(db_, "select count(*) from child"), "0");
}

TEST_F(SqlTransactionTest, ATransactionCannotBeginOnAClosedDatabase) {
    sql::Database closed;
    EXPECT_THROW(sql::Transaction{closed}, sql::Exception);
    sql::Transaction first(db_);
    ASSERT_TRUE(Insert(1, 1));
    db_.close();  // the connection stays open until the transaction ends
    EXPECT_FALSE(db_.isOpen());
    EXPECT_EQ(db_.handle(), nullptr);
    first.commit();
    db_.open((dir_.path() / "t.db").string());
    EXPECT_EQ(Count(), "1");
}

TEST_F(SqlTransactionTest, ConcurrentWritersLoseNoRow) {
    constexpr int kThreads = 8;
    constexpr int kRows = 50;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRows; ++i) {
                if (!Insert(t, i)) ++failures;
                // Read-modify-write of one shared row in a transaction: no increment may be
                // lost to another thread's interleaved statements.
                try {
                    sql::Transaction transaction(db_);
                    sql::Table table(db_.handle(), "tav_counter", kCounter);
                    if (!table.open("owner = ?", sql::Values{-1})) throw sql::Exception("open");
                    if (table.recordCount() == 0) {
                        sql::Record record(table.fields());
                        record.setInteger("owner", -1);
                        record.setInteger("value", 1);
                        if (!table.addRecord(&record)) throw sql::Exception("add");
                    } else {
                        sql::Record* row = table.getTopRecord();
                        row->setInteger("value", row->getValue("value")->asInteger() + 1);
                        if (!table.updateRecord(row)) throw sql::Exception("update");
                    }
                    transaction.commit();
                } catch (const sql::Exception&) {
                    ++failures;
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(dbtest::QueryOne(db_, "select count(*) from tav_counter where owner >= 0"),
              std::to_string(kThreads * kRows));
    EXPECT_EQ(dbtest::QueryOne(db_, "select value from tav_counter where owner = -1"),
              std::to_string(kThreads * kRows));
    EXPECT_EQ(dbtest::QueryOne(db_, "select count(distinct _ID) from tav_counter"),
              std::to_string(kThreads * kRows + 1));
}

TEST_F(SqlTransactionTest, TwoConnectionsToOneFileWaitForEachOther) {
    sql::Database other;
    other.open((dir_.path() / "t.db").string());
    sql::RecordSet(other.handle()).query("PRAGMA synchronous = OFF");
    std::thread writer([&] {
        sql::Table table(other.handle(), "tav_counter", kCounter);
        for (int i = 0; i < 100; ++i) {
            sql::Record record(table.fields());
            record.setInteger("owner", 100);
            record.setInteger("value", i);
            EXPECT_TRUE(table.addRecord(&record)) << table.errorMessage();
        }
    });
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(Insert(200, i));
    writer.join();
    EXPECT_EQ(Count(), "200");
}

// A change of the busy time-out or of the trace waits for a transaction of another thread to
// end; the thread in the transaction meanwhile keeps asking the database for its connection.
// Were the change to hold the database's lock while waiting for the connection's, the two
// threads would wait for each other (ThreadSanitizer reports the two lock orders even when the
// timing spares them).
TEST_F(SqlTransactionTest, SettingsChangedDuringAnotherThreadsTransactionWaitForItsEnd) {
    std::atomic<int> traced{0};
    std::atomic<bool> started{false};
    std::future<void> changer;
    {
        sql::Transaction transaction(db_);
        ASSERT_TRUE(Insert(1, 1));
        changer = std::async(std::launch::async, [&] {
            started = true;
            db_.setBusyTimeout(200);
            db_.setTrace([&](const std::string&) { ++traced; });
        });
        for (int i = 0; i < 30000 && !started; ++i) std::this_thread::yield();
        for (int i = 0; i < 20; ++i) ASSERT_TRUE(Insert(2, i));
        transaction.commit();
    }
    ASSERT_EQ(changer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    ASSERT_TRUE(Insert(3, 3));
    EXPECT_GT(traced.load(), 0);
    EXPECT_EQ(Count(), "22");
}

}  // namespace
