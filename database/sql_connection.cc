#include "database/sql_connection.h"

#include <cstdio>
#include <cstdlib>

namespace sql {

namespace {
// Enough for every insert, update and check the program runs over and over; statements past
// this are simply finalised after use.
constexpr size_t kMaxCachedStatements = 96;
}  // namespace

Connection::Connection(sqlite3* db) : db_(db) {}

Connection::~Connection() {
    // Nobody holds a reference any more, so nobody can hold the lock either.
    std::lock_guard<std::mutex> lock(mutex_);
    closeNow();
}

void Connection::lock() {
    if (heldHere()) {
        // Taking it again would wait for ever: a path that re-enters must use Hold.
        std::fputs("sql::Connection::lock: the lock is already held by this thread\n", stderr);
        std::abort();
    }
    state_.fetch_add(1, std::memory_order_acq_rel);
    mutex_.lock();
    holder_.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

void Connection::unlock() {
    holder_.store(std::thread::id(), std::memory_order_relaxed);
    const uint32_t before = state_.fetch_sub(1, std::memory_order_acq_rel);
    if (before == (kCloseRequested | 1)) closeNow();  // the last user; still under the lock
    mutex_.unlock();
}

void Connection::close() {
    uint32_t state = state_.load(std::memory_order_acquire);
    uint32_t wanted;
    do {
        // With users the last of them closes it; otherwise this call counts as a user.
        wanted = (state & ~kCloseRequested) > 0 ? state | kCloseRequested
                                                : (state | kCloseRequested) + 1;
    } while (!state_.compare_exchange_weak(state, wanted, std::memory_order_acq_rel));
    if ((state & ~kCloseRequested) > 0) return;
    // Nobody used the connection a moment ago. Never wait for the lock here: the caller may
    // hold locks that a user arriving just now needs.
    // The count was 0: no thread holds the lock, this one neither, so try_lock is sound here.
    if (mutex_.try_lock()) {
        unlock();  // closes it, unless a user arrived meanwhile and will close it instead
        return;
    }
    // A user took the lock in between; it is counted, so its last unlock closes the connection.
    state_.fetch_sub(1, std::memory_order_acq_rel);
}

void Connection::closeNow() {
    for (auto& entry : cache_) sqlite3_finalize(entry.second.stmt);
    cache_.clear();
    if (db_ != nullptr) {
        sqlite3_trace_v2(db_, 0, nullptr, nullptr);
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
    trace_ = nullptr;
}

Connection::Cached* Connection::take(const std::string& sql) {
    auto it = cache_.find(sql);
    if (it == cache_.end() || it->second.inUse) return nullptr;
    Cached& entry = it->second;
    entry.inUse = true;
    // Callers without a hint bind only their non-null values.
    if (entry.held != 0) {
        sqlite3_clear_bindings(entry.stmt);
        entry.held = 0;
    }
    return &entry;
}

Connection::Cached* Connection::take(const std::string& sql, Cached*& hint) {
    if (hint != nullptr && !hint->inUse && *hint->text == sql) {
        hint->inUse = true;
        return hint;
    }
    Cached* entry = take(sql);
    if (entry != nullptr) hint = entry;
    return entry;
}

void Connection::giveBack(Cached* entry, bool keepBindings) {
    sqlite3_reset(entry->stmt);
    if (!keepBindings) {
        sqlite3_clear_bindings(entry->stmt);
        entry->held = 0;
    }
    entry->inUse = false;
}

void Connection::put(const std::string& sql, sqlite3_stmt* stmt) {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (db_ == nullptr || cache_.size() >= kMaxCachedStatements) {
        sqlite3_finalize(stmt);
        return;
    }
    auto [it, added] = cache_.emplace(sql, Cached{stmt, false, nullptr, 0});
    if (!added) {
        sqlite3_finalize(stmt);
        return;
    }
    it->second.text = &it->first;
}

void Connection::setTrace(TraceFn trace) {
    Hold hold(*this);
    trace_ = std::move(trace);
    if (db_ == nullptr) return;
    if (trace_) {
        sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &Connection::OnTrace, this);
    } else {
        sqlite3_trace_v2(db_, 0, nullptr, nullptr);
    }
}

int Connection::OnTrace(unsigned type, void* context, void* statement, void* text) {
    auto* self = static_cast<Connection*>(context);
    if (type != SQLITE_TRACE_STMT || !self->trace_) return 0;
    const char* sql = static_cast<const char*>(text);
    // A text starting with "--" is the comment of a trigger program, not a statement we ran.
    if (sql != nullptr && !(sql[0] == '-' && sql[1] == '-')) {
        self->trace_(sql);
    } else if (sql == nullptr && statement != nullptr) {
        const char* own = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        if (own != nullptr) self->trace_(own);
    }
    return 0;
}

}  // namespace sql
