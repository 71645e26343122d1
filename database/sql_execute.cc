#include "database/sql_execute.h"

#include <mutex>

#include "database/sql_check.h"
#include "database/sql_connection.h"

namespace sql {

namespace {

// True when only white space and ";" remain, i.e. the statement just prepared is the last.
bool NothingFollows(const char* p, const char* end) {
    for (; p < end; ++p) {
        char c = *p;
        if (c != ';' && c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f')
            return false;
    }
    return true;
}

}  // namespace

int BindParam(sqlite3_stmt* stmt, int index, const Param& param) {
    switch (param.kind()) {
        case Param::Kind::Null:
            // A statement comes freshly prepared or with its bindings cleared (Connection::put
            // and giveBack), so every parameter is null already.
            return SQLITE_OK;
        case Param::Kind::Integer:
            return sqlite3_bind_int64(stmt, index, param.integer());
        case Param::Kind::Real:
            return BindReal(stmt, index, param.real());
        case Param::Kind::Text:
            // The parameters outlive the statement's run (bindings are cleared before a
            // statement goes back to the cache), so SQLite need not copy the text.
            return sqlite3_bind_text64(stmt, index, param.text().data(), param.text().size(),
                                       SQLITE_STATIC, SQLITE_UTF8);
    }
    return SQLITE_MISUSE;
}

namespace {

class ValuesBinder : public Binder {
  public:
    explicit ValuesBinder(const Values* values) : values_(values) {}
    size_t count() const override { return values_ ? values_->size() : 0; }
    int bind(sqlite3_stmt* stmt, int index, size_t position) const override {
        return BindParam(stmt, index, (*values_)[position]);
    }

  private:
    const Values* values_;
};

void Fail(ExecResult& result, sqlite3* db, int code) {
    result.code = code;
    result.extendedCode = db ? sqlite3_extended_errcode(db) : code;
    result.error = db ? sqlite3_errmsg(db) : "";
    if (IsDamageCode(code)) NoteDamageInStatement(db, code);
}

void FailCount(ExecResult& result, size_t placeholders, size_t values) {
    result.code = SQLITE_RANGE;
    result.extendedCode = SQLITE_RANGE;
    result.error = "the statement has " + std::to_string(placeholders) + " placeholders but " +
                   std::to_string(values) + " values were given";
}

}  // namespace

ExecResult Execute(const std::shared_ptr<Connection>& conn, const std::string& sql,
                   const Values* params, RowSink* sink, bool cache) {
    return ExecuteBound(conn, sql, ValuesBinder(params), sink, cache);
}

ExecResult ExecuteBound(const std::shared_ptr<Connection>& conn, const std::string& sql,
                        const Binder& params, RowSink* sink, bool cache, CachedStatement** hint) {
    ExecResult result;
    if (!conn) {
        result.code = result.extendedCode = SQLITE_MISUSE;
        return result;
    }
    // Inside a transaction of this thread the statement runs on the transaction's hold.
    Connection::Hold hold(*conn);
    sqlite3* db = conn->db();
    if (db == nullptr) {
        result.code = result.extendedCode = SQLITE_MISUSE;
        return result;
    }
    const size_t valueCount = params.count();
    size_t used = 0;
    const char* p = sql.data();
    const char* end = p + sql.size();
    while (p < end) {
        sqlite3_stmt* stmt = nullptr;
        const char* tail = end;
        Connection::Cached* cached = nullptr;
        if (cache && p == sql.data()) cached = hint ? conn->take(sql, *hint) : conn->take(sql);
        if (cached != nullptr) {
            stmt = cached->stmt;
        } else {
            int rc = sqlite3_prepare_v2(db, p, static_cast<int>(end - p), &stmt, &tail);
            if (rc != SQLITE_OK) {
                Fail(result, db, rc);
                return result;
            }
            if (stmt == nullptr) {  // only white space or a comment was left
                p = tail;
                continue;
            }
        }
        const bool reusable = cache && p == sql.data() && NothingFollows(tail, end);
        // A caller that runs its text again and again keeps track of the values the statement
        // holds between runs and rebinds them itself (Binder::bindAll).
        uint64_t* held = cached != nullptr && hint != nullptr ? &cached->held : nullptr;
        bool keepBindings = false;
        // A reusable statement goes back to the cache on every way out, failures included.
        auto release = [&] {
            if (cached != nullptr)
                conn->giveBack(cached, keepBindings);
            else if (reusable)
                conn->put(sql, stmt);
            else
                sqlite3_finalize(stmt);
        };

        const size_t placeholders = static_cast<size_t>(sqlite3_bind_parameter_count(stmt));
        const bool last = NothingFollows(tail, end);
        if (used + placeholders > valueCount || (last && used + placeholders != valueCount)) {
            release();
            FailCount(result, used + placeholders, valueCount);
            return result;
        }
        int rc = params.bindAll(stmt, used, placeholders, held);
        used += placeholders;
        if (rc == kNotFiniteCode) {
            release();
            result.code = result.extendedCode = rc;
            result.error = kNotFiniteMessage;
            return result;
        }
        if (rc == SQLITE_OK) {
            bool first = true;
            while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
                if (sink == nullptr) continue;
                if (first) sink->columns(stmt);
                first = false;
                sink->row(stmt);
            }
            if (rc == SQLITE_DONE) rc = SQLITE_OK;
        }
        if (rc != SQLITE_OK) {
            Fail(result, db, rc);
            release();
            return result;
        }
        result.lastInsertRowId = sqlite3_last_insert_rowid(db);
        result.changes = sqlite3_changes(db);
        keepBindings = held != nullptr;
        release();
        p = tail;
    }
    if (used != valueCount) {
        FailCount(result, used, valueCount);
        return result;
    }
    result.code = result.extendedCode = SQLITE_OK;
    return result;
}

}  // namespace sql
