#pragma once
// Column definitions: sql::Field, one entry of a table's definition array, and sql::FieldSet,
// the ordered columns of one table or query built from such an array.
//
// A definition array is: the key entry Field(UseKey), one Field(name, type, flags) per column
// in table order, and the end marker Field(UseEnd). Arrays are built before main and only read
// afterwards, so any thread may read them. A FieldSet belongs to one thread at a time.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "database/sql_base.h"

namespace sql {

class Field {
  public:
    // UseEnd gives the end marker; UseKey gives the key column _ID INTEGER PRIMARY KEY.
    explicit Field(FieldUse use);
    Field(std::string name, FieldType type, int flags);

    std::string name() const { return name_; }
    const std::string& nameRef() const { return name_; }
    FieldUse use() const { return use_; }
    FieldType type() const { return type_; }
    int index() const { return index_; }
    int flags() const { return flags_; }

    bool isKey() const { return use_ == UseKey; }
    bool isEnd() const { return use_ == UseEnd; }
    bool isNotNull() const { return (flags_ & FlagNotNull) != 0; }
    bool isPrimaryKey() const { return (flags_ & FlagPrimaryKey) != 0; }

    // "INTEGER" (integer, bool, time), "TEXT", "REAL", or "" for any other code.
    std::string typeName() const;
    // The column as CREATE TABLE and ALTER TABLE ADD write it: name, type word,
    // " PRIMARY KEY", " NOT NULL", trimmed.
    std::string definition() const;

  private:
    friend class FieldSet;

    std::string name_;
    FieldUse use_;
    FieldType type_;
    int index_ = -1;
    int flags_;
};

class FieldSet {
  public:
    // Takes the entries up to (not including) the first end marker; null gives an empty set.
    explicit FieldSet(const Field* definition);
    FieldSet(const FieldSet& other);
    FieldSet& operator=(const FieldSet& other);

    int count() const { return static_cast<int>(fields_.size()); }
    // None outside 0..count-1.
    const Field* getByIndex(int index) const;
    // Exact, case-sensitive; when two columns share a name the later one is found.
    const Field* getByName(const std::string& name) const;
    // Position of the column of that name, or -1.
    int indexOf(const std::string& name) const;
    // Position of the first key column, or -1.
    int keyIndex() const { return keyIndex_; }

    // Every column's definition, joined by ", ".
    std::string definition() const;
    // Every column name, joined by ", ".
    std::string names() const;

  private:
    friend class Record;
    friend class Table;

    void index();
    int find(std::string_view name) const;

    std::vector<Field> fields_;
    // Open addressing over the column names. A record sets and reads its values by name many
    // times per row, so the look-up is kept to one short hash and usually one comparison.
    struct Slot {
        uint32_t hash;
        int position;  // -1 for an empty slot
    };
    std::vector<Slot> slots_;
    size_t mask_ = 0;
    int keyIndex_ = -1;
    // True when no two columns share a name, so a column's value is the one at its position.
    bool uniqueNames_ = true;
};

}  // namespace sql
