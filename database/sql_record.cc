/*
 * Keeps a row as a list of values parallel to the columns of a FieldSet and turns such rows into
 * insert and update texts, with the values as literals or as placeholders plus a list to bind.
 * Access by name first becomes a position, and reads and writes then go through that position. A
 * RecordSet runs a text through Execute with a Sink, which maps the result columns to positions
 * once per statement and then appends one Record per row. Those records point at the RecordSet's
 * own columns, so they must not be used after it ends.
 */
#include "database/sql_record.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

#include "database/sql_execute.h"

namespace sql {

// --- Record ---

namespace {

// The value lists of records that ended on this thread, kept for the next records made here: a
// program that makes a record per row to insert then allocates nothing per row once the texts
// it sets have been as long once. Every value of a kept list is reset first, so a new record
// sees nothing of the old one.
struct SpareValueLists {
    static constexpr size_t kLists = 4;
    static constexpr size_t kMaxValues = 64;  // larger lists go back to the heap
    std::vector<Value> lists[kLists];
    size_t count = 0;
    ~SpareValueLists();
};

// Set once this thread's lists are destroyed: records that end after that (at thread or
// program exit) free their values as usual. Constant-initialised, so it is never destroyed.
thread_local bool t_spareListsGone = false;
thread_local SpareValueLists t_spareLists;

// The body runs before the members are destroyed, so the flag is already set while the lists
// themselves are freed.
SpareValueLists::~SpareValueLists() { t_spareListsGone = true; }

}  // namespace

Record::Record(const FieldSet* fields) : fields_(fields) {
    const size_t count = fields ? static_cast<size_t>(fields->count()) : 0;
    if (count == 0) return;
    if (!t_spareListsGone) {
        SpareValueLists& spare = t_spareLists;
        // A kept list of another length is fine: the resize below cuts a list of 10 to 3 for a
        // three-column set, or adds new values to a shorter one.
        if (spare.count > 0) values_ = std::move(spare.lists[--spare.count]);
    }
    values_.resize(count);
}

Record::~Record() {
    // An empty list was moved away or never filled, so there is nothing to keep. The flag is
    // tested before t_spareLists is touched, as the lists may be gone already.
    if (values_.empty() || values_.size() > SpareValueLists::kMaxValues || t_spareListsGone) return;
    SpareValueLists& spare = t_spareLists;
    if (spare.count == SpareValueLists::kLists) return;
    // Needed before the list is kept, because the constructor's resize initialises only the values
    // it adds and leaves the others as they are.
    for (Value& value : values_) value.reset();
    spare.lists[spare.count++] = std::move(values_);
}

Value* Record::getValueAt(int position) {
    if (position < 0 || position >= valueCount()) return nullptr;
    return &values_[position];
}

const Value* Record::getValueAt(int position) const {
    return const_cast<Record*>(this)->getValueAt(position);
}

void Record::setValueAt(int position, const char* text, FieldType type) {
    if (Value* v = getValueAt(position)) v->setValue(text, type);
}

Value* Record::getValue(const std::string& name) { return getValueAt(positionOf(name)); }

const Value* Record::getValue(const std::string& name) const {
    return const_cast<Record*>(this)->getValue(name);
}

Value* Record::getKeyIdValue() {
    if (fields_ == nullptr) return nullptr;
    return getValueAt(fields_->keyIndex());
}

const Value* Record::getKeyIdValue() const { return const_cast<Record*>(this)->getKeyIdValue(); }

// With columns a, b, a the names are not unique: position 0 then gives the value at position 2,
// the one that getValue finds for a. That branch needs a position inside the set.
const Value* Record::columnValue(int position) const {
    if (fields_->uniqueNames_) return getValueAt(position);
    return getValue(fields_->getByIndex(position)->nameRef());
}

namespace {

// Equal texts; column names are short, so the bytes are compared here, eight or four at a time
// (the last chunk overlapping the one before), without a call.
inline bool SameName(const std::string& a, const std::string& b) {
    const size_t n = a.size();
    if (n != b.size()) return false;
    const char* p = a.data();
    const char* q = b.data();
    // Copies through memcpy because a chunk may start at any address, where a direct read of a
    // wider integer would be undefined.
    auto same = [&](size_t at, auto chunk) {
        decltype(chunk) x;
        decltype(chunk) y;
        std::memcpy(&x, p + at, sizeof x);
        std::memcpy(&y, q + at, sizeof y);
        return x == y;
    };
    // For 11 bytes the loop compares 0 to 7 and the last chunk 3 to 10; for exactly 8 the loop
    // does not run and the last chunk is the whole name. With 4 to 7 bytes two four-byte chunks do
    // the same: for 6 bytes, 0 to 3 and 2 to 5.
    if (n >= 8) {
        for (size_t i = 0; i + 8 < n; i += 8)
            if (!same(i, uint64_t{})) return false;
        return same(n - 8, uint64_t{});
    }
    if (n >= 4) return same(0, uint32_t{}) && same(n - 4, uint32_t{});
    for (size_t i = 0; i < n; ++i)
        if (p[i] != q[i]) return false;
    return true;
}

}  // namespace

// Even this const look-up writes lastFound_, so one record must not be read by name from two
// threads at once.
int Record::positionOf(const std::string& name) const {
    if (fields_ == nullptr) return -1;
    // With a name twice in the set the later column wins, which only the look-up knows.
    // Otherwise the column after the last one found, and the one after it (a new record's
    // first name is mostly the column after the key), are tried before the look-up.
    if (fields_->uniqueNames_) {
        const int count = fields_->count();
        // With lastFound_ at its initial -1 this tries positions 0 and 1; at 3 in a set of five
        // columns it tries only 4.
        for (int next = lastFound_ + 1; next < count && next <= lastFound_ + 2; ++next)
            if (SameName(fields_->fields_[next].nameRef(), name)) return lastFound_ = next;
    }
    const int position = fields_->find(name);
    // A miss keeps the old position, so an unknown name does not spoil the guess for the next one.
    if (position >= 0) lastFound_ = position;
    return position;
}

const Field* Record::fieldByName(const std::string& name) const {
    const Field* field = fields_ ? fields_->getByIndex(positionOf(name)) : nullptr;
    if (field == nullptr) throw Exception("Record::fieldByName: field '" + name + "' not found");
    return field;
}

Value* Record::valueToSet(const std::string& name) {
    // A column's index is its position in the set, so the value is found without the Field.
    const int position = positionOf(name);
    if (position < 0) fieldByName(name);  // throws
    return position < valueCount() ? &values_[position] : nullptr;
}

void Record::setNull(const std::string& name) {
    if (Value* v = valueToSet(name)) v->setNull();
}
void Record::setString(const std::string& name, const std::string& text) {
    if (Value* v = valueToSet(name)) v->setString(text);
}
void Record::setInteger(const std::string& name, int64_t value) {
    if (Value* v = valueToSet(name)) v->setInteger(value);
}
void Record::setDouble(const std::string& name, double value) {
    if (Value* v = valueToSet(name)) v->setDouble(value);
}
void Record::setBool(const std::string& name, bool value) {
    if (Value* v = valueToSet(name)) v->setBool(value);
}

void Record::setNullAt(int position) {
    if (Value* v = getValueAt(position)) v->setNull();
}
void Record::setStringAt(int position, const std::string& text) {
    if (Value* v = getValueAt(position)) v->setString(text);
}
void Record::setIntegerAt(int position, int64_t value) {
    if (Value* v = getValueAt(position)) v->setInteger(value);
}
void Record::setDoubleAt(int position, double value) {
    if (Value* v = getValueAt(position)) v->setDouble(value);
}
void Record::setBoolAt(int position, bool value) {
    if (Value* v = getValueAt(position)) v->setBool(value);
}

std::string Record::valueList() const {
    std::string text;
    if (fields_ == nullptr) return text;
    const int count = fields_->count();
    for (int i = 0; i < count; ++i) {
        const Field* field = fields_->getByIndex(i);
        const Value* value = columnValue(i);
        if (value == nullptr) continue;
        text += value->sqlLiteral(field->type());
        if (i < count - 1) text += ", ";
    }
    return text;
}

std::string Record::insertStatement(const std::string& table) const {
    std::string names = fields_ ? fields_->names() : std::string();
    return "insert into " + table + " (" + names + ") values (" + valueList() + ")";
}

std::string Record::updateStatement(const std::string& table) const {
    std::string text = "update " + table + " set ";
    if (fields_ == nullptr) return text;
    const int count = fields_->count();
    for (int i = 0; i < count; ++i) {
        const Field* field = fields_->getByIndex(i);
        if (field->isKey()) continue;
        const Value* value = columnValue(i);
        if (value == nullptr) continue;
        text += field->nameRef() + "=" + value->sqlLiteral(field->type());
        if (i < count - 1) text += ", ";
    }
    if (const Value* key = getKeyIdValue()) text += " where _ID = " + key->sqlLiteral(TypeInteger);
    return text;
}

// Name, mark and value of a column are written or skipped together: insertValues tests columnValue
// in the same order, so the nth mark gets the nth value. Columns _ID, name, age give (_ID, name,
// age) values (?, ?, ?). The key is included; when its value is null, SQLite picks the row id
// itself.
std::string Record::insertStatementBound(const std::string& table, Values& values) const {
    std::string names;
    std::string marks;
    const int count = fields_ ? fields_->count() : 0;
    for (int i = 0; i < count; ++i) {
        const Field* field = fields_->getByIndex(i);
        if (columnValue(i) == nullptr) continue;
        if (!names.empty()) {
            names += ", ";
            marks += ", ";
        }
        names += field->nameRef();
        marks += "?";
    }
    insertValues(values);
    return "insert into " + table + " (" + names + ") values (" + marks + ")";
}

std::string Record::updateStatementBound(const std::string& table, Values& values) const {
    std::string text = "update " + table + " set ";
    const int count = fields_ ? fields_->count() : 0;
    // The key, often at position 0, is skipped, so the separator cannot depend on i. Columns _ID,
    // name, age give name=?, age=? where _ID = ?.
    bool first = true;
    for (int i = 0; i < count; ++i) {
        const Field* field = fields_->getByIndex(i);
        if (field->isKey() || columnValue(i) == nullptr) continue;
        if (!first) text += ", ";
        first = false;
        text += field->nameRef() + "=?";
    }
    // Tests that the key has a place in the record, not that it is set: with a null key the
    // condition stays and matches no row.
    if (getKeyIdValue() != nullptr) text += " where _ID = ?";
    updateValues(values);
    return text;
}

void Record::insertValues(Values& values) const {
    const int count = fields_ ? fields_->count() : 0;
    values.reserve(values.size() + count);
    for (int i = 0; i < count; ++i) {
        const Field* field = fields_->getByIndex(i);
        if (const Value* value = columnValue(i))
            values.push_back(Param::referTo(*value, field->type()));
    }
}

void Record::updateValues(Values& values) const {
    const int count = fields_ ? fields_->count() : 0;
    values.reserve(values.size() + count);
    for (int i = 0; i < count; ++i) {
        const Field* field = fields_->getByIndex(i);
        // Must skip the same columns as updateStatementBound, or later values would move to the
        // wrong placeholders.
        if (field->isKey()) continue;
        if (const Value* value = columnValue(i))
            values.push_back(Param::referTo(*value, field->type()));
    }
    // Comes last because the condition's placeholder follows those of the set list.
    if (const Value* key = getKeyIdValue()) values.push_back(Param::referTo(*key, TypeInteger));
}

// --- RecordSet ---

// Turns the rows of each statement into records: a result column goes to the set's column of
// the same name, otherwise to its own position unless a named column already took it.
class RecordSet::Sink : public RowSink {
  public:
    Sink(const FieldSet& fields, std::vector<Record>& rows) : fields_(fields), rows_(rows) {}

    // Has to run before the rows of each statement, since row relies on the mapping made here. For
    // a set _ID, name and a result name, total, the first pass sends name to position 1; total
    // would fall on position 1 as well, which is taken, so it is dropped. Two result columns of
    // one name share a target, and the later one's value stays.
    void columns(sqlite3_stmt* stmt) override {
        const int n = sqlite3_column_count(stmt);
        const int m = fields_.count();
        width_ = std::max(n, m);
        target_.assign(n, -1);
        type_.assign(n, TypeNone);
        std::vector<bool> takenByName(std::max(n, m), false);
        for (int i = 0; i < n; ++i) {
            const char* name = sqlite3_column_name(stmt, i);
            int index = name ? fields_.indexOf(name) : -1;
            if (index >= 0) {
                target_[i] = index;
                type_[i] = fields_.getByIndex(index)->type();
                takenByName[index] = true;
            }
        }
        for (int i = 0; i < n; ++i) {
            if (target_[i] >= 0 || takenByName[i]) continue;
            target_[i] = i;
            const Field* field = fields_.getByIndex(i);
            type_[i] = field ? field->type() : TypeNone;
        }
    }

    void row(sqlite3_stmt* stmt) override {
        Record record(&fields_);
        // Grows the record past its set when the result has more columns; set columns missing from
        // the result stay null.
        record.values_.resize(width_);
        const int n = static_cast<int>(target_.size());
        for (int i = 0; i < n; ++i) {
            if (target_[i] < 0) continue;
            Value& value = record.values_[target_[i]];
            if (sqlite3_column_type(stmt, i) == SQLITE_NULL) {
                value.setValue(nullptr, type_[i]);
            } else {
                const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
                // Read after sqlite3_column_text, which may convert the value; the length then is
                // that of the text just fetched.
                size_t length = static_cast<size_t>(sqlite3_column_bytes(stmt, i));
                value.setValue(text ? text : "", text ? length : 0, type_[i]);
            }
        }
        rows_.push_back(std::move(record));
    }

  private:
    const FieldSet& fields_;
    std::vector<Record>& rows_;
    int width_ = 0;
    std::vector<int> target_;
    std::vector<FieldType> type_;
};

RecordSet::RecordSet(Handle handle) : handle_(std::move(handle)), fields_(nullptr) {}

// Copies the set, so the caller's may end before this object; the rows refer to the copy.
RecordSet::RecordSet(Handle handle, const FieldSet* fields)
    : handle_(std::move(handle)), fields_(fields ? *fields : FieldSet(nullptr)) {}

RecordSet::RecordSet(Handle handle, const Field* definition)
    : handle_(std::move(handle)), fields_(definition) {}

RecordSet::~RecordSet() { close(); }

// Ends every pointer that getRecord or firstValue gave out. The row id and change count of the
// last run stay.
void RecordSet::close() {
    error_.clear();
    rows_.clear();
    resultCode_ = 1;
}

bool RecordSet::query(const std::string& sql) { return run(sql, nullptr, false); }

bool RecordSet::query(const std::string& sql, const Values& values) {
    return run(sql, &values, true);
}

bool RecordSet::run(const std::string& sql, const Values* values, bool cache) {
    close();
    Sink sink(fields_, rows_);
    ExecResult result = Execute(handle_, sql, values, &sink, cache);
    resultCode_ = result.code;
    error_ = result.error;
    lastInsertRowId_ = result.lastInsertRowId;
    changes_ = result.changes;
    return result.ok();
}

Record* RecordSet::getRecord(int position) {
    if (position < 0 || position >= count()) return nullptr;
    return &rows_[position];
}

Value* RecordSet::firstValue() {
    if (!isResult() || rows_.empty()) return nullptr;
    return rows_.front().getValueAt(0);
}

}  // namespace sql
