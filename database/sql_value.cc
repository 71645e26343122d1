#include "database/sql_value.h"

#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "database/sql_execute.h"

namespace sql {

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The leading integer of `text` as the C runtime's _atoi64 reads it: white space, an optional
// sign, digits; the result saturates instead of overflowing.
int64_t LeadingInteger(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    uint64_t magnitude = 0;
    const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    bool saturated = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        unsigned digit = static_cast<unsigned>(text[i] - '0');
        if (saturated || magnitude > (limit - digit) / 10) {
            saturated = true;
            continue;
        }
        magnitude = magnitude * 10 + digit;
    }
    if (saturated) magnitude = limit;
    return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

// The leading number of `text` as atof reads it, independent of the process locale.
double LeadingDouble(const std::string& text) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end && IsSpace(*p)) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    if (p < end && (*p == '+' || *p == '-')) return 0;  // from_chars would take a second sign
    double value = 0;
    auto result = std::from_chars(p, end, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // Like strtod: overflow gives infinity, underflow zero.
        bool tiny = false;
        for (const char* q = p; q < result.ptr; ++q) {
            if (*q == 'e' || *q == 'E') {
                tiny = q + 1 < result.ptr && q[1] == '-';
                break;
            }
        }
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (result.ec != std::errc()) {
        return 0;
    }
    return negative ? -value : value;
}

std::string Quoted(const std::string& text) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '\'';
    quoted += escapeQuotes(text);
    quoted += '\'';
    return quoted;
}

}  // namespace

namespace {

// True when printf("%0.8f") of `value` is exact, so that its text reads back as the same double:
// a finite double with no binary digits beyond the eighth after the point (10^8 is a multiple of
// 2^8). Money-like and whole values such as 87.5 or 3 are; 0.1 is not.
bool ExactInEightDecimals(double value) {
    if (!std::isfinite(value)) return false;
    const double scaled = value * 256.0;                            // exact: a power of two
    return !std::isfinite(scaled) || scaled == std::trunc(scaled);  // so large it is whole
}

// printf("%0.8f") of `value` into `out`. to_chars gives the exact decimal rounding that printf
// gives, without depending on the process locale's decimal point. 1.8e308 needs 309 digits
// before the point.
void FixedEightDecimals(double value, std::string& out) {
    char buffer[400];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 8);
    out.assign(buffer, result.ec == std::errc() ? result.ptr : buffer);
}

}  // namespace

void Value::setValue(const char* text, FieldType type) {
    setValue(text, text ? std::char_traits<char>::length(text) : 0, type);
}

void Value::setValue(const char* text, size_t length, FieldType type) {
    type_ = type;
    form_ = Form::Text;
    not_finite_ = false;
    if (text == nullptr) {
        null_ = true;
        text_.clear();
    } else {
        null_ = false;
        text_.assign(text, length);
    }
}

void Value::setNull() {
    null_ = true;
    form_ = Form::Text;
    not_finite_ = false;
    text_.clear();
}

void Value::setString(const std::string& text) {
    null_ = false;
    form_ = Form::Text;
    not_finite_ = false;
    text_ = text;
}

void Value::setInteger(int64_t value) { holdNumber(Form::Integer, value); }

void Value::setDouble(double value) {
    if (ExactInEightDecimals(value)) {
        holdNumber(Form::Real, value);
        return;
    }
    // The text rounds the number: from now on the value is that text, as read back by every
    // getter and by a bind.
    null_ = false;
    form_ = Form::Text;
    FixedEightDecimals(value, text_);
    // Its text ("inf", "-inf", "nan") reads as usual, but it is no number to store.
    not_finite_ = !std::isfinite(value);
}

void Value::setBool(bool value) { holdNumber(Form::Integer, int64_t{value ? 1 : 0}); }

void Value::render() const {
    if (form_ == Form::Integer)
        text_ = int64ToText(number<int64_t>());
    else
        FixedEightDecimals(number<double>(), text_);
    form_ = Form::Text;
}

std::string Value::asString() const {
    if (type_ == TypeTime) return time(asInteger()).asString();
    return text();
}

int64_t Value::asInteger() const {
    if (null_) return 0;
    if (form_ == Form::Integer) return number<int64_t>();
    return LeadingInteger(text());
}

double Value::asDouble() const {
    if (null_) return 0.0;
    // The text of an integer reads back as the integer rounded to the nearest double, and the
    // text of a Real-form double reads back as that double.
    if (form_ == Form::Integer) return static_cast<double>(number<int64_t>());
    if (form_ == Form::Real) return number<double>();
    return LeadingDouble(text_);
}

bool Value::asBool() const {
    if (null_) return false;
    if (form_ == Form::Integer) return number<int64_t>() == 1;
    return text() == "1";
}

std::string Value::sqlLiteral(FieldType columnType) const {
    if (null_) return "null";
    if (columnType == TypeText) return Quoted(asString());
    // A value read from a time column goes back as its plain number of seconds.
    if (type_ == TypeTime) return int64ToText(asInteger());
    const std::string& stored = text();
    if (isPlainNumber(stored)) return stored;
    return Quoted(stored);
}

bool isPlainNumber(std::string_view text) {
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    bool digit = false;
    bool point = false;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digit;
}

namespace {

// Hands `out` the value as a column of `columnType` stores what Value::sqlLiteral writes:
// out.null(), out.integer(n), out.real(x), out.text(view of the value's own text) or
// out.made(a text made here).
template <class Out>
auto Classify(const Value& value, FieldType columnType, Out& out) {
    if (value.isNull()) return out.null();
    // Binds as the number it is, which no bind takes (BindReal), in a column of any type.
    if (value.notFinite()) return out.real(std::numeric_limits<double>::quiet_NaN());
    // A number a setter stored: its text is a plain number that reads back as that number,
    // which is what the text would bind as (a time-typed value binds its leading integer).
    if (columnType != TypeText) {
        if (value.form() == Value::Form::Integer) return out.integer(value.integer());
        if (value.form() == Value::Form::Real && value.type() != TypeTime)
            return out.real(value.real());
    }
    if (columnType == TypeText)
        return value.type() == TypeTime ? out.made(value.asString()) : out.text(value.text());
    if (value.type() == TypeTime) return out.integer(value.asInteger());
    const std::string& stored = value.text();
    if (!isPlainNumber(stored)) return out.text(stored);
    // A bare number literal: SQLite reads it as an integer when it has no point and fits in
    // 64 bits, otherwise as a real. The bound value takes the same type.
    if (stored.find('.') == std::string::npos) {
        const char* begin = stored.data() + (stored[0] == '+' ? 1 : 0);
        int64_t integer = 0;
        auto result = std::from_chars(begin, stored.data() + stored.size(), integer);
        if (result.ec == std::errc() && result.ptr == stored.data() + stored.size())
            return out.integer(integer);
    }
    return out.real(value.asDouble());
}

}  // namespace

Param Param::forColumn(const Value& value, FieldType columnType) {
    return fromValue(value, columnType, false);
}

Param Param::referTo(const Value& value, FieldType columnType) {
    return fromValue(value, columnType, true);
}

Param Param::fromValue(const Value& value, FieldType columnType, bool borrow) {
    struct Maker {
        bool borrow;
        Param null() { return Param(); }
        Param integer(int64_t n) { return Param(n); }
        Param real(double x) { return Param(x); }
        Param made(std::string text) { return Param(std::move(text)); }
        Param text(const std::string& stored) {
            if (!borrow) return Param(stored);
            Param param;
            param.kind_ = Kind::Text;
            param.view_ = stored;
            param.borrowed_ = true;
            return param;
        }
    } maker{borrow};
    return Classify(value, columnType, maker);
}

int BindValue(sqlite3_stmt* stmt, int index, const Value& value, FieldType columnType) {
    struct Binder {
        sqlite3_stmt* stmt;
        int index;
        // Every placeholder is null until bound (see BindParam).
        int null() { return SQLITE_OK; }
        int integer(int64_t n) { return sqlite3_bind_int64(stmt, index, n); }
        int real(double x) { return BindReal(stmt, index, x); }
        int made(const std::string& text) {
            return sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                       SQLITE_UTF8);
        }
        // The value outlives the statement's run, as a Param's text does.
        int text(const std::string& stored) {
            return sqlite3_bind_text64(stmt, index, stored.data(), stored.size(), SQLITE_STATIC,
                                       SQLITE_UTF8);
        }
    } binder{stmt, index};
    return Classify(value, columnType, binder);
}

}  // namespace sql

template class std::vector<sql::Param>;
