#pragma once
// Internal: one SQLite connection shared by a sql::Database and the tables, record sets and
// transactions made over it. Only the wrapper's own .cc files include this header.
//
// Thread safety: every statement runs while its thread holds the connection's lock (lock() and
// unlock()) for the whole operation (prepare, bind, every step, reset). A sql::Transaction
// holds the same lock for its whole life, so no other thread's statement can slip into it. The
// lock is not recursive: code that may run while its own thread holds it (a statement inside a
// transaction, a transaction inside another) asks heldHere() and then runs on the lock it has
// (Hold does that) instead of taking it again.
//
// Closing never waits: close() closes at once when nobody uses the connection, otherwise the
// last operation or transaction that holds or waits for the lock closes it when it lets go.
// So a thread that closes a database while holding other locks cannot deadlock with a thread
// that is inside a transaction and needs one of those locks.
#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace sql {

// A prepared statement kept for reuse by a connection, keyed by its text.
struct CachedStatement {
    sqlite3_stmt* stmt;
    bool inUse;
    const std::string* text;  // the key of the entry
    // The placeholders (bit i for placeholder i + 1) that may still hold a value of the last
    // run, left there by a caller that rebinds them itself; take() without a hint clears them.
    uint64_t held = 0;
};

class Connection {
  public:
    using TraceFn = std::function<void(const std::string&)>;

    explicit Connection(sqlite3* db);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The statement lock (BasicLockable, so std::lock_guard<Connection> works). A thread that
    // holds it must not take it again.
    void lock();
    void unlock();
    // True when the calling thread holds the lock.
    bool heldHere() const {
        return holder_.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }

    // Holds the lock for a scope: takes it, unless the calling thread holds it already (then
    // the scope runs on that hold).
    class Hold {
      public:
        explicit Hold(Connection& conn) : conn_(conn), taken_(!conn.heldHere()) {
            if (taken_) conn_.lock();
        }
        ~Hold() {
            if (taken_) conn_.unlock();
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

      private:
        Connection& conn_;
        bool taken_;
    };
    // The SQLite handle; null once closed. Read it while holding the lock.
    sqlite3* db() const { return db_; }

    // Finalises the cached statements and closes the handle (sqlite3_close_v2), now or, while
    // the connection is in use, when its last user lets go of the lock.
    void close();

    using Cached = CachedStatement;
    // Prepared statements kept for reuse. A statement taken is marked in use until it is given
    // back, so a nested use of the same text prepares its own. An entry stays where it is
    // until the connection closes.
    Cached* take(const std::string& sql);
    // The same, trying first the entry that `hint` remembers from an earlier call with the same
    // text on this connection (a text of a few hundred bytes is compared instead of hashed and
    // looked up); the entry found is remembered in `hint`. Call it only while the connection is
    // open: the entries go when it closes.
    Cached* take(const std::string& sql, Cached*& hint);
    // Resets a statement from take() and marks it free again; its bindings are cleared unless
    // `keepBindings` (entry->held then tells which placeholders hold a value).
    void giveBack(Cached* entry, bool keepBindings = false);
    // Keeps a statement prepared by the caller, or finalises it when the cache is full or
    // already holds that text.
    void put(const std::string& sql, sqlite3_stmt* stmt);

    // Called with the text of every statement as it starts running (tests and diagnostics).
    void setTrace(TraceFn trace);

  private:
    static int OnTrace(unsigned type, void* context, void* statement, void* text);
    // Called with the lock held.
    void closeNow();

    // The close request (kCloseRequested) and the number of lock() calls not yet matched by
    // unlock(), waiting ones too, in one word: each step of the close protocol reads and
    // changes both at once.
    static constexpr uint32_t kCloseRequested = 1u << 31;

    sqlite3* db_;
    std::mutex mutex_;
    // The thread that holds mutex_ (none: a default id). Only that thread finds its own id here.
    std::atomic<std::thread::id> holder_{};
    std::atomic<uint32_t> state_{0};
    std::unordered_map<std::string, Cached> cache_;
    TraceFn trace_;
};

}  // namespace sql
