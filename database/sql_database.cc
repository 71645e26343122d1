#include "database/sql_database.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <ctime>

#include "database/sql_check.h"
#include "database/sql_connection.h"
#include "database/sql_execute.h"
#include "database/sql_log.h"

namespace sql {

Database::Database() {
    // Local-time texts of time columns follow the machine's zone or TZ.
    ::tzset();
}

Database::~Database() { close(); }

bool Database::open(const std::string& path) { return open(path, nullptr); }

bool Database::open(const std::string& path, const std::function<void(const Handle&)>& prepare) {
    close();
    Handle conn = connect(path);
    // The new connection is private to this call until it is published below.
    if (prepare) prepare(conn);
    std::lock_guard<std::mutex> lock(mutex_);
    if (conn_) conn_->close();  // another open that finished meanwhile: the last one wins
    conn_ = std::move(conn);
    resultCode_ = SQLITE_OK;
    error_.clear();
    return true;
}

Handle Database::connect(const std::string& path) {
    int busyTimeoutMs;
    std::function<void(const std::string&)> trace;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        busyTimeoutMs = busyTimeoutMs_;
        trace = trace_;
    }
    auto fail = [this](int code, int extended, const std::string& message) {
        std::lock_guard<std::mutex> lock(mutex_);
        resultCode_ = code;
        error_ = message;
        return Exception("Database::open: " + message, code, extended);
    };
    // A zero byte would silently cut the path short and open another file.
    if (path.find('\0') != std::string::npos)
        throw fail(SQLITE_CANTOPEN, SQLITE_CANTOPEN, "the path holds a zero byte");
    // A file found damaged earlier in this run and not changed since is refused at once.
    if (std::string finding; KnownDamaged(path, &finding))
        throw fail(SQLITE_CORRUPT, SQLITE_CORRUPT, finding);
    sqlite3* db = nullptr;
    // Never through a symbolic link in the file's place: the file it names lies wherever
    // whoever made it chose. (The folders above it are the caller's business; SQLite's own
    // no-follow flag refuses a link anywhere in the path, a linked home folder too.)
    if (struct stat st{}; ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        throw fail(SQLITE_CANTOPEN, SQLITE_CANTOPEN_SYMLINK, "the file is a symbolic link");
    int rc = sqlite3_open_v2(path.c_str(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, busyTimeoutMs);
        // SQLite reads the file only at the first statement: read the schema now, so that a
        // file which is not a database is reported here instead of counting as open.
        rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        int extended = db ? sqlite3_extended_errcode(db) : rc;
        std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        if (IsDamageCode(rc)) NoteDamaged(path, message);
        throw fail(rc, extended, message);
    }
    // Pages overwritten or cut off inside the file: its data would be read wrong and writes
    // would land in a broken structure. Such a file is not used.
    if (const CheckVerdict check = CheckOpenedFile(db, path); check.code != SQLITE_OK) {
        sqlite3_close_v2(db);
        if (check.code == SQLITE_CORRUPT) NoteDamaged(path, check.finding);
        throw fail(check.code, check.code, check.finding);
    }
    // The databases hold pupils' data and the access token. One made by an earlier version, or
    // copied in, may still be readable by others: it becomes private like one made now.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 077))
        ::chmod(path.c_str(), st.st_mode & 0700);
    Handle conn = std::make_shared<Connection>(db);
    if (trace) conn->setTrace(trace);
    return conn;
}

void Database::close() {
    Handle conn;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!conn_) return;
        conn = std::move(conn_);
        error_.clear();
        resultCode_ = 1;
    }
    conn->close();
}

bool Database::isOpen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return resultCode_ == SQLITE_OK;
}

Handle Database::handle() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return conn_;
}

std::string Database::errorMessage() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

int Database::resultCode() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return resultCode_;
}

bool Database::transactionBegin() {
    return Execute(handle(), "BEGIN TRANSACTION", nullptr, nullptr, false).ok();
}

bool Database::transactionCommit() {
    Handle conn = handle();
    if (!conn) return false;
    Connection::Hold hold(*conn);
    ExecResult result = Execute(conn, "COMMIT TRANSACTION", nullptr, nullptr, false);
    if (result.ok()) return true;
    // A failed COMMIT (a deferred constraint, a lock) leaves the transaction open; end it so
    // that later statements of other callers do not silently join it.
    if (conn->db() != nullptr && sqlite3_get_autocommit(conn->db()) == 0)
        Execute(conn, "ROLLBACK TRANSACTION", nullptr, nullptr, false);
    LogFailure("COMMIT TRANSACTION", "", result.error);
    return false;
}

bool Database::transactionRollback() {
    return Execute(handle(), "ROLLBACK TRANSACTION", nullptr, nullptr, false).ok();
}

// These two take the connection's lock after letting go of the database's own: a thread inside
// a transaction holds the connection's lock and may ask for handle(), which takes the database's
// lock; holding both the other way round here could leave the two threads waiting on each other.
void Database::setBusyTimeout(int milliseconds) {
    Handle conn;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        busyTimeoutMs_ = milliseconds;
        conn = conn_;
    }
    if (conn) {
        Connection::Hold hold(*conn);
        if (conn->db() != nullptr) sqlite3_busy_timeout(conn->db(), milliseconds);
    }
}

void Database::setTrace(std::function<void(const std::string&)> trace) {
    Handle conn;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        trace_ = std::move(trace);
        conn = conn_;
        trace = trace_;
    }
    if (conn) conn->setTrace(std::move(trace));
}

// --- Transaction ---

Transaction::Transaction(const Database& db, Mode mode) : Transaction(db.handle(), mode) {}

Transaction::Transaction(Handle conn, Mode mode) : conn_(std::move(conn)) {
    if (!conn_)
        throw Exception("Transaction: the database is not open", SQLITE_MISUSE, SQLITE_MISUSE);
    // A transaction of this thread inside another holds the outer one's lock already.
    if (!conn_->heldHere()) {
        conn_->lock();
        locked_ = true;
    }
    sqlite3* db = conn_->db();
    bool ok = false;
    if (db == nullptr) {
        error_ = "the database is not open";
        errorCode_ = SQLITE_MISUSE;
    } else if (sqlite3_get_autocommit(db) == 0) {
        // Already inside a transaction on this connection: nest as a savepoint.
        static std::atomic<unsigned> counter{0};
        savepoint_ = "tav_savepoint_" + std::to_string(++counter);
        ok = run("SAVEPOINT " + savepoint_);
    } else {
        ok = run(mode == Mode::Immediate ? "BEGIN IMMEDIATE TRANSACTION" : "BEGIN TRANSACTION");
    }
    if (!ok) {
        done_ = true;
        unlock();  // the destructor does not run for an object whose constructor throws
        throw Exception("Transaction: " + error_, errorCode_, errorCode_);
    }
}

Transaction::~Transaction() {
    if (!done_) rollback();
    unlock();
}

void Transaction::unlock() {
    if (locked_) conn_->unlock();
    locked_ = false;
}

bool Transaction::run(const std::string& sql) {
    ExecResult result = Execute(conn_, sql, nullptr, nullptr, false);
    if (!result.ok()) {
        error_ = result.error;
        errorCode_ = result.code;
    }
    return result.ok();
}

bool Transaction::tryCommit() {
    if (done_) return false;
    done_ = true;
    bool ok = run(savepoint_.empty() ? "COMMIT TRANSACTION" : "RELEASE SAVEPOINT " + savepoint_);
    if (!ok) {
        std::string error = error_;
        int code = errorCode_;
        // End the failed transaction here; a COMMIT that failed leaves it open otherwise.
        if (savepoint_.empty()) {
            if (conn_->db() != nullptr && sqlite3_get_autocommit(conn_->db()) == 0)
                run("ROLLBACK TRANSACTION");
        } else {
            run("ROLLBACK TO SAVEPOINT " + savepoint_);
            run("RELEASE SAVEPOINT " + savepoint_);
        }
        error_ = error;
        errorCode_ = code;
        LogFailure("commit", "", error_);
    }
    unlock();
    return ok;
}

void Transaction::commit() {
    if (!tryCommit()) throw Exception("Transaction::commit: " + error_, errorCode_, errorCode_);
}

void Transaction::rollback() {
    if (done_) return;
    done_ = true;
    if (savepoint_.empty()) {
        if (conn_->db() != nullptr && sqlite3_get_autocommit(conn_->db()) == 0)
            run("ROLLBACK TRANSACTION");
    } else {
        run("ROLLBACK TO SAVEPOINT " + savepoint_);
        run("RELEASE SAVEPOINT " + savepoint_);
    }
    unlock();
}

}  // namespace sql
