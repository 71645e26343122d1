#pragma once
// sql::Database, one SQLite database file, and sql::Transaction, a transaction that rolls
// back unless it is committed.
//
// Thread safety: a Database may be shared by many threads. Its own state (open or closed,
// error text) is guarded by an internal lock; statements on its connection are serialised
// by the connection's lock, held for each whole operation and for the whole life of a
// Transaction (the statements and transactions of that thread inside it run on that hold). Closing
// never waits: an operation or transaction in progress on another thread finishes on the old
// connection, which closes when it ends.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "database/sql_base.h"

namespace sql {

class Connection;
// The connection of an open database, shared by the tables and record sets made over it.
// A table keeps working on the connection it was given: after the database is closed (or
// reopened on another file) its statements fail instead of reaching the new file.
using Handle = std::shared_ptr<Connection>;

class Database {
  public:
    // How long a statement waits for another connection's lock before failing with
    // SQLITE_BUSY (sqlite3_busy_timeout).
    static constexpr int kDefaultBusyTimeoutMs = 5000;

    Database();
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Closes first, then opens (creating the file when missing) the UTF-8 path. A file that
    // cannot be opened, is not a database or fails SQLite's quick check (a damaged file, see
    // SetDamageReporter) throws sql::Exception "Database::open: " + SQLite's message, the latter
    // two with the code SQLITE_NOTADB or SQLITE_CORRUPT; the database then stays closed,
    // errorMessage() holds the message and the file is left as it is.
    bool open(const std::string& path);
    // The same, running `prepare` on the new connection before anyone else can reach it:
    // isOpen() stays false and handle() null until it has returned. A failure of `prepare`
    // (an exception) closes the new connection and passes the exception on.
    bool open(const std::string& path, const std::function<void(const Handle&)>& prepare);
    // Closes the connection (at once, or when the operation in progress ends); handle() is
    // null from now on.
    void close();
    bool isOpen() const;

    // The connection for sql::Table and sql::RecordSet; null while closed.
    Handle handle() const;
    std::string errorMessage() const;
    // SQLite's result code of the last open; 1 when new or closed.
    int resultCode() const;

    // "BEGIN TRANSACTION" / "COMMIT TRANSACTION" / "ROLLBACK TRANSACTION"; true when SQLite
    // accepted the statement. A commit that fails rolls the transaction back, so no
    // transaction is left open on the connection. These forms do not keep other threads out
    // between the calls; prefer sql::Transaction, which does.
    bool transactionBegin();
    bool transactionCommit();
    bool transactionRollback();

    // Applies to the open connection and to later opens.
    void setBusyTimeout(int milliseconds);
    // Called with the text of each statement as it starts; applies to later opens too.
    void setTrace(std::function<void(const std::string&)> trace);

  private:
    // Opens the file and checks that it is a database; throws sql::Exception otherwise.
    Handle connect(const std::string& path);

    mutable std::mutex mutex_;
    Handle conn_;
    std::string error_;
    int resultCode_ = 1;
    int busyTimeoutMs_ = kDefaultBusyTimeoutMs;
    std::function<void(const std::string&)> trace_;
};

// Who hears of a damaged database file (one that is no database, or whose pages fail SQLite's
// quick check when it is opened or in a later statement): called once per file and process
// with a line that names the file and what SQLite found. Without a call, the line goes to
// standard error and to the program's log (CLogHelper). An empty function says nothing.
void SetDamageReporter(std::function<void(const std::string& text)> reporter);

// A transaction on one connection: begins in the constructor, rolls back in the destructor
// unless commit() or rollback() ran. It holds the connection's lock for its whole life, so the
// statements of other threads wait and never join it. Used by one thread.
// Inside another transaction on the same connection it becomes a savepoint of it.
class Transaction {
  public:
    enum class Mode {
        Deferred,   // BEGIN TRANSACTION: locks are taken by the first read and write
        Immediate,  // BEGIN IMMEDIATE TRANSACTION: the write lock is taken at once, so a
                    // read-then-write cannot fail half way on another connection's lock
    };

    // Throws sql::Exception when the database is closed or the transaction cannot begin.
    explicit Transaction(const Database& db, Mode mode = Mode::Immediate);
    explicit Transaction(Handle conn, Mode mode = Mode::Immediate);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Commits; when that fails the transaction is rolled back and false is returned.
    bool tryCommit();
    // The same, throwing sql::Exception on failure.
    void commit();
    void rollback();
    bool isActive() const { return !done_; }
    std::string errorMessage() const { return error_; }

  private:
    bool run(const std::string& sql);
    void unlock();

    Handle conn_;
    bool locked_ = false;
    std::string savepoint_;  // set when nested in an open transaction
    std::string error_;
    int errorCode_ = 0;
    bool done_ = false;
};

}  // namespace sql
