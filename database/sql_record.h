#pragma once
// sql::Record, one row of a table, and sql::RecordSet, the rows of one SQL text.
// Both belong to the thread that made them; several threads may run record sets on one
// connection at once (each statement holds the connection's lock while it runs).
#include <cstdint>
#include <string>
#include <vector>

#include "database/sql_database.h"
#include "database/sql_field.h"
#include "database/sql_value.h"

namespace sql {

class Record {
  public:
    // One null value per column of `fields`, which must outlive the record.
    explicit Record(const FieldSet* fields);
    ~Record();
    Record(const Record&) = default;
    Record(Record&&) noexcept = default;
    Record& operator=(const Record&) = default;
    Record& operator=(Record&&) noexcept = default;

    const FieldSet* fields() const { return fields_; }
    int valueCount() const { return static_cast<int>(values_.size()); }

    // None outside 0..valueCount-1.
    Value* getValueAt(int position);
    const Value* getValueAt(int position) const;
    void setValueAt(int position, const char* text, FieldType type);
    // The value of the named column; none when the set lacks it. Never throws.
    Value* getValue(const std::string& name);
    const Value* getValue(const std::string& name) const;
    // The value of the first key column; none when the set has none.
    Value* getKeyIdValue();
    const Value* getKeyIdValue() const;

    // The named column; throws sql::Exception "Record::fieldByName: field '<name>' not found".
    const Field* fieldByName(const std::string& name) const;

    // By name: throw like fieldByName for a column the set lacks, changing nothing.
    void setNull(const std::string& name);
    void setString(const std::string& name, const std::string& text);
    void setInteger(const std::string& name, int64_t value);
    void setDouble(const std::string& name, double value);
    void setBool(const std::string& name, bool value);
    // By position: a position outside the values changes nothing.
    void setNullAt(int position);
    void setStringAt(int position, const std::string& text);
    void setIntegerAt(int position, int64_t value);
    void setDoubleAt(int position, double value);
    void setBoolAt(int position, bool value);

    // The statement texts with every value written as a literal (Value::sqlLiteral).
    std::string valueList() const;
    std::string insertStatement(const std::string& table) const;
    std::string updateStatement(const std::string& table) const;

    // The same statements with "?" placeholders; the values to bind are appended to `values`,
    // which refer to the record's texts and are valid while the record lives unchanged.
    // The update form has no condition text when the record has no key value.
    std::string insertStatementBound(const std::string& table, Values& values) const;
    std::string updateStatementBound(const std::string& table, Values& values) const;
    // Only the values of those statements, for a text made before for the same columns.
    void insertValues(Values& values) const;
    void updateValues(Values& values) const;

  private:
    friend class RecordSet;
    friend class Table;

    // The value that getValue gives for the name of the column at `position`, found without
    // a look-up when the column names are unique.
    const Value* columnValue(int position) const;
    // The position of the named column, or -1.
    int positionOf(const std::string& name) const;
    // The value of the named column for a setter: throws like fieldByName for a name the set
    // lacks; none when the record holds fewer values.
    Value* valueToSet(const std::string& name);

    const FieldSet* fields_;
    std::vector<Value> values_;
    // The position last found by name: records are mostly filled in column order, so the
    // next name is tried against the next column before it is looked up.
    mutable int lastFound_ = -1;
};

class RecordSet {
  public:
    explicit RecordSet(Handle handle);
    RecordSet(Handle handle, const FieldSet* fields);
    RecordSet(Handle handle, const Field* definition);
    ~RecordSet();
    RecordSet(const RecordSet&) = delete;
    RecordSet& operator=(const RecordSet&) = delete;

    // Drops the rows and the error text; result code 1.
    void close();
    const FieldSet* fields() const { return &fields_; }

    // Runs the text (one or more statements) and keeps the rows that come back, each matched
    // to the set's columns by name, and by position for columns the set does not name. Rows
    // delivered before a failure stay.
    bool query(const std::string& sql);
    // The same with values bound to the "?" placeholders in order.
    bool query(const std::string& sql, const Values& values);

    bool isResult() const { return resultCode_ == 0; }
    int resultCode() const { return resultCode_; }
    std::string errorMessage() const { return error_; }
    int count() const { return static_cast<int>(rows_.size()); }
    Record* getRecord(int position);
    // The first row's first value after a successful query (counts); none otherwise.
    Value* firstValue();

    // Of the last statement run: the row id it inserted and the number of rows it changed.
    int64_t lastInsertRowId() const { return lastInsertRowId_; }
    int changes() const { return changes_; }

    // Internal: runs a statement the wrapper built, keeping its prepared form for reuse.
    bool run(const std::string& sql, const Values* values, bool cache);

  private:
    class Sink;

    Handle handle_;
    FieldSet fields_;
    std::vector<Record> rows_;
    std::string error_;
    int resultCode_ = 1;
    int64_t lastInsertRowId_ = 0;
    int changes_ = 0;
};

}  // namespace sql
