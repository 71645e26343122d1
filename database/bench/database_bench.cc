// Inserts and reads back 10,000 result rows through the sql wrapper and through plain prepared
// sqlite3 statements, in the same run, and prints how many times slower the wrapper is.
// The BM_Open* cases measure what opening a per-user database file of 8, 32 and 128 MB costs:
// with the file's check (a file opened first in the process, or changed since), its pages in the
// system's cache or read from the disk, and without it (the file as it was at its last check).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "database/sql.h"
#include "database/table_definitions.h"

namespace {

constexpr int kRows = 10000;

std::string Uuid(int i) { return "3f2a9c1e-0000-4000-8000-" + std::to_string(100000000000 + i); }

// A fresh in-memory database holding an empty tav_resultlist created from its definition.
void CreateResultTable(sql::Database& db) {
    db.open(":memory:");
    sql::Table(db.handle(), "tav_resultlist", tabledef::tav_resultlist).create();
}

// The same table on a plain connection, created with the same statement.
void CreatePlainTable(sqlite3* db) {
    std::string create =
        sql::Table(nullptr, "tav_resultlist", tabledef::tav_resultlist).createStatement();
    sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr);
}

void InsertThroughWrapper(sql::Database& db) {
    sql::Transaction transaction(db);
    sql::Table table(db.handle(), "tav_resultlist", tabledef::tav_resultlist);
    for (int i = 0; i < kRows; ++i) {
        sql::Record record(table.fields());
        record.setString("resultUuid", Uuid(i));
        record.setInteger("objId", i % 7);
        record.setInteger("unitId", 1000 + i);
        record.setInteger("type", 3);
        record.setInteger("actionType", 1);
        record.setDouble("fraction", 87.5);
        record.setString("taskTime", "20240102030405");
        record.setBool("isLocalOnly", false);
        record.setBool("isReady", true);
        record.setString("sendData", "a.wav@1@2@3@4;b.wav@1@2@3@4");
        record.setInteger("state", 0);
        record.setInteger("fileNo", 2);
        record.setInteger("isUploaded", 0);
        record.setInteger("isUploadedWav", 0);
        record.setString("paramData", "{\"k\":1}");
        if (!table.addRecord(&record)) std::abort();
    }
    transaction.commit();
}

// The same rows with one prepared statement, bound column by column.
void InsertPlain(sqlite3* db) {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "insert into tav_resultlist (resultUuid, objId, unitId, type, actionType, "
                       "fraction, taskTime, isLocalOnly, isReady, sendData, state, fileNo, "
                       "isUploaded, isUploadedWav, paramData) "
                       "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       -1, &stmt, nullptr);
    for (int i = 0; i < kRows; ++i) {
        std::string uuid = Uuid(i);
        sqlite3_bind_text(stmt, 1, uuid.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(stmt, 2, i % 7);
        sqlite3_bind_int64(stmt, 3, 1000 + i);
        sqlite3_bind_int64(stmt, 4, 3);
        sqlite3_bind_int64(stmt, 5, 1);
        sqlite3_bind_double(stmt, 6, 87.5);
        sqlite3_bind_text(stmt, 7, "20240102030405", -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(stmt, 8, 0);
        sqlite3_bind_int64(stmt, 9, 1);
        sqlite3_bind_text(stmt, 10, "a.wav@1@2@3@4;b.wav@1@2@3@4", -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(stmt, 11, 0);
        sqlite3_bind_int64(stmt, 12, 2);
        sqlite3_bind_int64(stmt, 13, 0);
        sqlite3_bind_int64(stmt, 14, 0);
        sqlite3_bind_text(stmt, 15, "{\"k\":1}", -1, SQLITE_TRANSIENT);
        if (sqlite3_step(stmt) != SQLITE_DONE) std::abort();
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

// What a plain reader keeps of a row: every column's text or null.
using PlainRow = std::vector<std::optional<std::string>>;

std::vector<PlainRow> ReadPlain(sqlite3* db) {
    std::vector<PlainRow> rows;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "select * from tav_resultlist", -1, &stmt, nullptr);
    const int columns = sqlite3_column_count(stmt);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        PlainRow row(columns);
        for (int c = 0; c < columns; ++c) {
            if (sqlite3_column_type(stmt, c) == SQLITE_NULL) continue;
            row[c].emplace(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                           sqlite3_column_bytes(stmt, c));
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return rows;
}

// Like BM_InsertPlain, which leaves sqlite3_close out, the database is opened and closed outside
// the timed part.
void BM_InsertWrapper(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<sql::Database> db(std::in_place);
        CreateResultTable(*db);
        state.ResumeTiming();
        InsertThroughWrapper(*db);
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_InsertPlain(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3* db = nullptr;
        sqlite3_open(":memory:", &db);
        CreatePlainTable(db);
        state.ResumeTiming();
        InsertPlain(db);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_ReadWrapper(benchmark::State& state) {
    sql::Database db;
    CreateResultTable(db);
    InsertThroughWrapper(db);
    for (auto _ : state) {
        sql::Table table(db.handle(), "tav_resultlist", tabledef::tav_resultlist);
        if (!table.open() || table.recordCount() != kRows) std::abort();
        benchmark::DoNotOptimize(table.getRecord(kRows - 1)->getValue("fraction")->asDouble());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_ReadPlain(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    CreatePlainTable(db);
    InsertPlain(db);
    for (auto _ : state) {
        std::vector<PlainRow> rows = ReadPlain(db);
        if (rows.size() != kRows) std::abort();
        benchmark::DoNotOptimize(rows.back()[6]);
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kRows);
}

// A per-user database file of about `megabytes` MB on disk: result rows as a pupil's practice
// leaves them (answers, scores and the page's parameters, about 1.5 KB a row), made once.
std::string UserDatabaseFile(int megabytes) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("bench_user_" + std::to_string(megabytes) + "mb.db"))
                                 .string();
    // A file that is missing or cannot be measured is made (file_size answers -1 for it).
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (!ec && size >= static_cast<uintmax_t>(megabytes) << 20) return path;
    std::filesystem::remove(path, ec);
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), db ? sqlite3_errmsg(db) : "out of memory");
        std::abort();
    }
    CreatePlainTable(db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "insert into tav_resultlist (resultUuid, objId, unitId, type, actionType, "
                       "fraction, taskTime, isLocalOnly, isReady, sendData, state, fileNo, "
                       "isUploaded, isUploadedWav, paramData) values (?, ?, ?, 3, 1, 87.5, "
                       "'20240102030405', 0, 1, ?, 0, 2, 0, 0, ?)",
                       -1, &stmt, nullptr);
    const std::string sendData(400, 's');
    const std::string paramData(1000, 'p');
    const int rows = megabytes * 1024 * 1024 / 1600;
    for (int i = 0; i < rows; ++i) {
        const std::string uuid = Uuid(i);
        sqlite3_bind_text(stmt, 1, uuid.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(stmt, 2, i % 7);
        sqlite3_bind_int64(stmt, 3, 1000 + i);
        sqlite3_bind_text(stmt, 4, sendData.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, 5, paramData.c_str(), -1, SQLITE_STATIC);
        if (sqlite3_step(stmt) != SQLITE_DONE) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), sqlite3_errmsg(db));
            std::abort();
        }
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return path;
}

// Makes the file look changed (a new modification time), so that its next opening checks it;
// with `cold`, its pages also leave the system's cache, as after a reboot.
void ForgetCheck(const std::string& path, bool cold) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::perror(path.c_str());
        std::abort();
    }
    ::futimens(fd, nullptr);
    if (cold) {
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    }
    ::close(fd);
}

void OpenFile(benchmark::State& state, bool check, bool cold) {
    const std::string path = UserDatabaseFile(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        if (check) ForgetCheck(path, cold);
        sql::Database db;
        state.ResumeTiming();
        try {
            db.open(path);
        } catch (const sql::Exception& e) {
            state.SkipWithError(e.message().c_str());
            break;
        }
        state.PauseTiming();
        db.close();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * (state.range(0) << 20));
}

void BM_OpenCheckedCached(benchmark::State& state) { OpenFile(state, true, false); }
void BM_OpenCheckedFromDisk(benchmark::State& state) { OpenFile(state, true, true); }
void BM_OpenUnchanged(benchmark::State& state) { OpenFile(state, false, false); }

BENCHMARK(BM_OpenCheckedCached)->Arg(8)->Arg(32)->Arg(128)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCheckedFromDisk)->Arg(8)->Arg(32)->Arg(128)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenUnchanged)->Arg(8)->Arg(32)->Arg(128)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_InsertWrapper)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadWrapper)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPlain)->Unit(benchmark::kMillisecond);

// Prints the usual table, then the wrapper's time over plain sqlite3's for both directions.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        PrintRatio("insert", "BM_InsertWrapper", "BM_InsertPlain");
        PrintRatio("read", "BM_ReadWrapper", "BM_ReadPlain");
    }

  private:
    void PrintRatio(const char* what, const char* wrapper, const char* plain) {
        auto w = times_.find(wrapper);
        auto p = times_.find(plain);
        if (w == times_.end() || p == times_.end() || p->second <= 0) return;
        std::printf("%s of %d rows: wrapper / plain sqlite3 = %.2f\n", what, kRows,
                    w->second / p->second);
    }

    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
