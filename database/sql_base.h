#pragma once
// Basic types of the sql wrapper: column type codes, column roles and flags, the wrapper's
// exception, the time value of time-typed columns and a few text helpers.
#include <cstdint>
#include <string>
#include <utility>

namespace sql {

// Column type codes; sql::Field and sql::Value share them. The underlying type is fixed, so a
// code outside the list is still a valid value (such a column is declared by its name alone).
enum FieldType : int {
    TypeNone = 0,
    TypeInteger = 1,
    TypeText = 2,
    TypeReal = 3,
    TypeBool = 4,  // stored as INTEGER 1 or 0
    TypeTime = 5,  // stored as INTEGER seconds since 1970-01-01 00:00 UTC
};

// The role of an entry of a definition array.
enum FieldUse : int {
    UseColumn = 0,
    UseKey = 1,  // the key column _ID
    UseEnd = 2,  // the end marker of a definition array
};

// Column flags, bits of one integer.
enum FieldFlags : int {
    FlagNone = 0,
    FlagNotNull = 1,
    FlagPrimaryKey = 2,
};

// The wrapper's only exception. It deliberately has no base class, so that code which
// catches std::exception for its own purposes never swallows a database failure by accident.
// Besides the message it carries SQLite's result code and extended code when SQLite gave one
// (0 for failures of the wrapper itself, such as an unknown column name).
class Exception {
  public:
    explicit Exception(std::string message, int code = 0, int extendedCode = 0)
        : message_(std::move(message)), code_(code), extendedCode_(extendedCode) {}

    std::string message() const { return message_; }
    int code() const { return code_; }
    int extendedCode() const { return extendedCode_; }

  private:
    std::string message_;
    int code_;
    int extendedCode_;
};

// Seconds since 1970-01-01 00:00 UTC, shown in local time.
class time {
  public:
    explicit time(int64_t seconds) : seconds_(seconds) {}

    int64_t seconds() const { return seconds_; }
    // strftime of the local calendar time into 128 bytes; empty when the count cannot be
    // converted (negative, or past the year 3000 like the C runtime the files were written
    // with) or the text does not fit.
    std::string format(const char* pattern) const;
    // format("%d-%m-%Y %H:%M, %a").
    std::string asString() const;

  private:
    int64_t seconds_;
};

// Decimal digits with a leading "-" for negative numbers.
std::string int64ToText(int64_t value);
// A copy in which every single quote is doubled; nothing else changes.
std::string escapeQuotes(const std::string& text);
// White space is " \t\n\v\f\r".
std::string trimLeft(const std::string& text);
std::string trimRight(const std::string& text);
std::string trim(const std::string& text);

}  // namespace sql
