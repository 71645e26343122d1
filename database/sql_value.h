#pragma once
// Cell values: sql::Value, one cell as the wrapper stores it (text plus a null flag and the
// type of the column it was read from), and sql::Param/sql::Values, the values bound to the
// "?" placeholders of a statement. A Value or Param belongs to one thread at a time.
//
// A value set from a number keeps the number and writes its text only when something reads
// the text: a record filled for an insert binds the number straight away and never needs it.
// Every getter answers exactly as it would from the text.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "database/sql_base.h"

namespace sql {

class Value {
  public:
    Value() = default;

    // Sets text and type; a null text makes the value null (with empty text).
    void setValue(const char* text, FieldType type);
    void setValue(const char* text, size_t length, FieldType type);
    void setNull();
    void setString(const std::string& text);
    void setInteger(int64_t value);
    // Fixed notation with eight decimals ("%0.8f"), however long the text gets. A number that is
    // not finite reads as its text ("inf", "-inf", "nan") but is never stored: its bind fails
    // (BindReal, sql_execute.h).
    void setDouble(double value);
    void setBool(bool value);

    bool isNull() const { return null_; }
    // Set by setDouble from a number that is not finite, until another setter replaces it.
    bool notFinite() const { return not_finite_; }
    FieldType type() const { return type_; }
    // The stored text as is (empty when null).
    const std::string& text() const {
        if (form_ != Form::Text) render();
        return text_;
    }

    // A time-typed value reads as its local-time text; any other value as its text.
    std::string asString() const;
    // The leading decimal integer (optional white space and sign), saturating at the 64-bit
    // limits; 0 when null or when the text does not begin with a number.
    int64_t asInteger() const;
    // The leading decimal number as a double; 0 when null or not a number.
    double asDouble() const;
    // True exactly when the text is "1".
    bool asBool() const;

    // The value written as an SQL literal for a column of the given type: null, a bare
    // number, or a single-quoted text with its quotes doubled. A value can never change the
    // statement it is written into.
    std::string sqlLiteral(FieldType columnType) const;

    // How the value is held. Text: the text itself (empty for null). Integer and Real: a number
    // a setter stored (setInteger or setBool; setDouble when its eight-decimal text reads back
    // as the same double), kept until something reads the text, which is then written in its
    // place (the value becomes Text and reads the same).
    enum class Form : unsigned char { Text, Integer, Real };
    Form form() const { return form_; }
    // The number of an Integer or a Real value; 0 for any other.
    int64_t integer() const { return form_ == Form::Integer ? number<int64_t>() : 0; }
    double real() const { return form_ == Form::Real ? number<double>() : 0.0; }

  private:
    friend class Record;

    // Back to the state of a new value, keeping the text's buffer when it is a small one (the
    // values of a record that ended are reused for the next record made on the same thread).
    void reset() {
        constexpr size_t kKeptCapacity = 256;
        if (text_.capacity() > kKeptCapacity)
            std::string().swap(text_);
        else
            text_.clear();
        null_ = true;
        form_ = Form::Text;
        type_ = TypeNone;
        not_finite_ = false;
    }
    // Writes the text of the stored number in its place.
    void render() const;
    // A number is kept as its bytes in text_ (short enough to need no allocation), so that a
    // value stays as small as a text value: a record read from a table holds many values.
    template <class T>
    void holdNumber(Form form, T number) {
        null_ = false;
        form_ = form;
        not_finite_ = false;
        text_.assign(reinterpret_cast<const char*>(&number), sizeof number);
    }
    template <class T>
    T number() const {
        T n;
        std::memcpy(&n, text_.data(), sizeof n);
        return n;
    }

    mutable std::string text_;
    bool null_ = true;
    bool not_finite_ = false;
    mutable Form form_ = Form::Text;
    FieldType type_ = TypeNone;
};

// True for an optional sign followed by decimal digits with at most one "." among them and at
// least one digit: the texts that sqlLiteral writes bare.
bool isPlainNumber(std::string_view text);

// One value bound to a statement parameter.
class Param {
  public:
    enum class Kind { Null, Integer, Real, Text };

    Param() = default;
    Param(std::nullptr_t) {}
    template <std::integral T>
    Param(T value) : kind_(Kind::Integer), integer_(static_cast<int64_t>(value)) {}
    Param(double value) : kind_(Kind::Real), real_(value) {}
    Param(float value) : kind_(Kind::Real), real_(value) {}
    // A null pointer binds SQL NULL.
    Param(const char* text) : kind_(text ? Kind::Text : Kind::Null), text_(text ? text : "") {}
    Param(std::string text) : kind_(Kind::Text), text_(std::move(text)) {}
    Param(std::string_view text) : kind_(Kind::Text), text_(text) {}

    // The parameter that stores exactly what Value::sqlLiteral would write for the column.
    static Param forColumn(const Value& value, FieldType columnType);
    // The same without copying the value's text: valid only while the value lives unchanged.
    static Param referTo(const Value& value, FieldType columnType);

    Kind kind() const { return kind_; }
    int64_t integer() const { return integer_; }
    double real() const { return real_; }
    std::string_view text() const { return borrowed_ ? view_ : std::string_view(text_); }

  private:
    static Param fromValue(const Value& value, FieldType columnType, bool borrow);

    Kind kind_ = Kind::Null;
    int64_t integer_ = 0;
    double real_ = 0;
    std::string text_;
    std::string_view view_;
    bool borrowed_ = false;
};

// The values of a statement's "?" placeholders, in order: sql::Values{userId, name}.
using Values = std::vector<Param>;

}  // namespace sql

// Compiled once, in sql_value.cc, rather than in each of the many sources that bind values.
extern template class std::vector<sql::Param>;
