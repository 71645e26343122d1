/*
 * Builds the SQL texts for one table or view and runs them along three paths. Reads, create and
 * truncate go through runOwn into the table's own record set and so replace the rows loaded there.
 * Other writes go through Execute without a sink and end in finishWrite, which sets the error
 * text, the change count and the last inserted id. Counts and existence checks use a temporary
 * record set and leave the loaded rows alone. Names, conditions and orders go into the texts as
 * given; only values are bound.
 */
#include "database/sql_table.h"

#include "database/sql_execute.h"
#include "database/sql_log.h"

namespace sql {

// Members are initialised in the order the class declares them, so handle_ has to be declared
// before recordSet_: otherwise it would copy a handle already moved away.
Table::Table(Handle handle, std::string name, const Field* definition)
    : handle_(handle), name_(std::move(name)), recordSet_(std::move(handle), definition) {}

// Out of line: the tables' users (most of the program's sources) do not each compile it.
Table::~Table() = default;

// --- statement texts ---

std::string Table::createStatement() const {
    return "CREATE TABLE " + name_ + " (" + fields()->definition() + ")";
}

std::string Table::selectStatement(const std::string& where, const std::string& order) const {
    std::string sql = "select * from " + name_;
    if (!where.empty()) sql += " where " + where;
    if (!order.empty()) sql += " order by " + order;
    return sql;
}

// An empty condition leaves a delete of every row, which truncate uses.
std::string Table::deleteStatement(const std::string& where) const {
    std::string sql = "delete from " + name_;
    if (!where.empty()) sql += " where " + where;
    return sql;
}

std::string Table::addColumnStatement(const Field& field) const {
    return "ALTER TABLE '" + name_ + "' ADD " + field.definition();
}

std::string Table::createViewStatement(const std::string& select) const {
    return "CREATE VIEW " + name_ + " AS " + select;
}

std::string Table::dropViewStatement() const { return "DROP VIEW " + name_; }

// --- running ---

bool Table::runOwn(const std::string& sql, const Values* values, bool cache) {
    // Drops the rows loaded before, even when the statement then fails; lastChanges_ and
    // lastInsertId_ keep their values.
    bool ok = recordSet_.run(sql, values, cache);
    error_ = recordSet_.errorMessage();
    return ok;
}

bool Table::runWrite(const std::string& sql, const Values* values, bool cache,
                     const char* operation) {
    return finishWrite(Execute(handle_, sql, values, nullptr, cache), operation);
}

// After a failure the change count is 0, while the last inserted id stays as the last successful
// write left it.
bool Table::finishWrite(const ExecResult& result, const char* operation) {
    error_ = result.error;
    lastChanges_ = result.ok() ? result.changes : 0;
    if (result.ok())
        lastInsertId_ = result.lastInsertRowId;
    else
        LogFailure(operation, name_, error_);
    return result.ok();
}

// A failed query gives false too, with its reason in error_; a query that works leaves error_ as
// it was.
bool Table::countAboveZero(const std::string& sql, const Values& values) {
    RecordSet temporary(handle_);
    if (!temporary.run(sql, &values, true)) {
        error_ = temporary.errorMessage();
        return false;
    }
    Value* count = temporary.firstValue();
    return count != nullptr && count->asInteger() > 0;
}

// --- operations ---

bool Table::create() {
    if (exists()) return true;
    bool ok = runOwn(createStatement(), nullptr, false);
    if (!ok) LogFailure("create", name_, error_);
    return ok;
}

bool Table::query(const std::string& sql) { return runOwn(sql, nullptr, false); }

bool Table::query(const std::string& sql, const Values& values) {
    return runOwn(sql, &values, true);
}

bool Table::open() { return runOwn(selectStatement("", ""), nullptr, false); }

bool Table::open(const std::string& where) {
    return runOwn(selectStatement(where, ""), nullptr, false);
}

bool Table::open(const std::string& where, const std::string& order) {
    return runOwn(selectStatement(where, order), nullptr, false);
}

bool Table::open(const std::string& where, const Values& values) {
    return runOwn(selectStatement(where, ""), &values, true);
}

bool Table::open(const std::string& where, const std::string& order, const Values& values) {
    return runOwn(selectStatement(where, order), &values, true);
}

bool Table::openFirst(const std::string& where, const std::string& order, const Values& values,
                      int limit) {
    return runOwn(selectStatement(where, order) + " limit " + std::to_string(limit), &values, true);
}

// Gives -1 on failure. With limit 1 and 5000 matching rows the inner select stops after one row
// and the result is 1, which is enough to learn whether a row exists.
int64_t Table::countRecords(const std::string& where, const Values& values, int64_t limit) {
    std::string sql;
    if (limit < 0) {
        sql = "select count(*) from " + name_;
        if (!where.empty()) sql += " where " + where;
    } else {
        // The inner select stops at the limit; the outer one counts what it gave.
        sql = "select count(*) from (select 1 from " + name_;
        if (!where.empty()) sql += " where " + where;
        sql += " limit " + std::to_string(limit) + ")";
    }
    RecordSet temporary(handle_);
    if (!temporary.run(sql, &values, true)) {
        error_ = temporary.errorMessage();
        return -1;
    }
    error_.clear();
    Value* count = temporary.firstValue();
    return count != nullptr ? count->asInteger() : -1;
}

// Goes through runOwn, so the loaded rows are dropped as well; lastChanges_ does not tell how many
// were deleted.
bool Table::truncate() {
    bool ok = runOwn(deleteStatement(""), nullptr, false);
    if (!ok) LogFailure("truncate", name_, error_);
    return ok;
}

bool Table::deleteRecords(const std::string& where) {
    return runWrite(deleteStatement(where), nullptr, false, "delete");
}

bool Table::deleteRecords(const std::string& where, const Values& values) {
    return runWrite(deleteStatement(where), &values, true, "delete");
}

// The first record made over the table's own columns takes the general path below, which keeps its
// text in insertSql_; later ones can bind straight from their values. A record over another
// FieldSet takes the general path each time, even with equal columns.
bool Table::addRecord(Record* record) {
    if (record == nullptr) return false;
    const FieldSet* own = fields();
    // The binder reads values by position without a check, so names must be unique and the record
    // must hold a value for every column.
    if (record->fields() == own && !insertSql_.empty() && own->uniqueNames_ &&
        record->valueCount() >= own->count()) {
        // Binds every column of the record straight from its values, in column order: the
        // values of Record::insertValues for a set whose column names are unique, without a
        // list of copies.
        class RecordBinder : public Binder {
          public:
            RecordBinder(const Record& record, const FieldSet& fields)
                : record_(record), fields_(fields) {}
            size_t count() const override { return static_cast<size_t>(fields_.count()); }
            int bind(sqlite3_stmt* stmt, int index, size_t position) const override {
                return BindValue(stmt, index, record_.values_[position],
                                 fields_.fields_[position].type());
            }
            // Bit i of held tells that parameter i+1 may still have a non-null value from the last
            // run, since SQLite keeps bindings over a reset. Say held is 101 in binary and now
            // only column 0 has a value: parameter 1 is bound anew, parameter 2 is left as the
            // null it was, parameter 3 is set to null, and held becomes 001.
            int bindAll(sqlite3_stmt* stmt, size_t first, size_t count,
                        uint64_t* held) const override {
                // The mask has 64 bits, one per column, so a longer row is left to the base class.
                if (held != nullptr && count > 64) return Binder::bindAll(stmt, first, count, held);
                const uint64_t before = held != nullptr ? *held : 0;
                // If a bind fails midway, every bit stays set, so the next run binds each null
                // explicitly rather than relying on what the statement holds.
                if (held != nullptr) *held = ~uint64_t{0};  // until all went well
                uint64_t now = 0;
                const Value* values = record_.values_.data() + first;
                const Field* fields = fields_.fields_.data() + first;
                for (size_t i = 0; i < count; ++i) {
                    const Value& value = values[i];
                    const int index = static_cast<int>(i + 1);
                    int rc = SQLITE_OK;
                    if (value.isNull()) {
                        // Null unless the last run left a value there.
                        if ((before >> i) & 1) rc = sqlite3_bind_null(stmt, index);
                    } else {
                        const FieldType type = fields[i].type();
                        // The most common value, an integer set on a record, without
                        // BindValue's case analysis (which gives the same).
                        rc = value.form() == Value::Form::Integer && type != TypeText
                                 ? sqlite3_bind_int64(stmt, index, value.integer())
                                 : BindValue(stmt, index, value, type);
                        now |= uint64_t{1} << i;
                    }
                    if (rc != SQLITE_OK) return rc;
                }
                if (held != nullptr) *held = now;
                return SQLITE_OK;
            }

          private:
            const Record& record_;
            const FieldSet& fields_;
        };
        ExecResult result = ExecuteBound(handle_, insertSql_, RecordBinder(*record, *own), nullptr,
                                         true, &insertStatement_);
        return finishWrite(result, "insert");
    }
    Values values;
    std::string sql = record->insertStatementBound(name_, values);
    if (record->fields() == own) insertSql_ = sql;  // the same for every record made over it
    return runWrite(sql, &values, true, "insert");
}

bool Table::updateRecord(Record* record) {
    if (record == nullptr) return false;
    // Without a key the statement would match no row (a null key) or every row (no key
    // column): either way the caller's change would be lost or spread. Refuse it.
    const Value* key = record->getKeyIdValue();
    if (key == nullptr || key->isNull()) {
        error_ = "the record has no key value";
        LogFailure("update", name_, error_);
        return false;
    }
    Values values;
    std::string sql = record->updateStatementBound(name_, values);
    if (!runWrite(sql, &values, true, "update")) return false;
    // An update that stores equal values still counts its row in SQLite, so 0 means that no row
    // matched.
    if (lastChanges_ == 0) {
        // The row is gone (deleted meanwhile): the change was not stored anywhere.
        error_ = "no row has that _ID";
        LogFailure("update", name_, error_);
        return false;
    }
    return true;
}

// The values come in the order of the placeholders: one for each column, then those of the
// condition. Columns name, age with where _ID = ? give update t set name=?, age=? where _ID = ?
// and need three values. An empty condition changes every row, and unlike updateRecord a run that
// matches no row is still a success.
bool Table::updateColumns(const std::vector<std::string>& columns, const std::string& where,
                          const Values& values) {
    if (columns.empty()) return false;
    std::string sql = "update " + name_ + " set ";
    for (size_t i = 0; i < columns.size(); ++i) {
        // Column names are spliced into the text: only the definition's own names pass.
        if (fields() == nullptr || fields()->getByName(columns[i]) == nullptr) {
            error_ = "no column " + columns[i];
            LogFailure("update", name_, error_);
            return false;
        }
        sql += (i ? ", " : "") + columns[i] + "=?";
    }
    if (!where.empty()) sql += " where " + where;
    return runWrite(sql, &values, true, "update");
}

// Compares without case, as SQLite does for table names; a view of that name does not count.
bool Table::exists() {
    return countAboveZero(
        "select count(*) from sqlite_master where type = 'table' and name = ? collate nocase",
        Values{name_});
}

bool Table::columnExists(const std::string& column) {
    return countAboveZero("select count(*) from pragma_table_info(?) where name = ? collate nocase",
                          Values{name_, column});
}

// The definition has no default value, so SQLite refuses a NOT NULL column once the table has
// rows.
bool Table::addColumn(const Field& field) {
    return runWrite(addColumnStatement(field), nullptr, false, "add column");
}

bool Table::createView(const std::string& select) {
    return runWrite(createViewStatement(select), nullptr, false, "create view");
}

bool Table::dropView() { return runWrite(dropViewStatement(), nullptr, false, "drop view"); }

bool Table::recreateView(const std::string& select) {
    // One transaction, so that a create that fails does not leave the view dropped.
    try {
        Transaction transaction(handle_, Transaction::Mode::Immediate);
        // The view must exist: DROP VIEW fails without one, and then no create is tried.
        if (!dropView() || !createView(select)) return false;  // rolled back
        if (!transaction.tryCommit()) {
            error_ = transaction.errorMessage();
            return false;
        }
        return true;
    } catch (const Exception& e) {
        error_ = e.message();  // passed on in errorMessage(), which the caller reports
        return false;
    }
}

bool Table::viewExists() {
    return countAboveZero(
        "select count(*) from sqlite_master where type = 'view' and name = ? collate nocase",
        Values{name_});
}

bool Table::viewHasColumn(const std::string& column) {
    return countAboveZero("select count(*) from pragma_table_info(?) where name = ? collate nocase",
                          Values{name_, column});
}

}  // namespace sql
