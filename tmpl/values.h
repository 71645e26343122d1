#pragma once
// What a page hands to its template: cells (tmpl::value), rows of cells, loops of rows and the
// named variables of the template. Every setter writes the text a default output stream would
// write (numbers in the "C" locale), so templates can compare against fixed texts like "1".
#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tmpl {

class value;
// One loop row: its cells by upper-case name.
using row = std::map<std::string, value, std::less<>>;
// The rows of a loop, in order.
using loop = std::vector<row>;

namespace detail {

// The decimal text of an integer written into `out`, reusing its storage. Out of line: the
// integer setters below only pick one of these, so each page's many assignments stay calls.
void assign_signed(std::string& out, long long v);
void assign_unsigned(std::string& out, unsigned long long v);

// The "%g" text of a number with the exponent written with at least three digits
// ("1.23457e+006"), the form the templates and the stored pages were made with.
std::string format_number(double v);
// format_number written into `out`, reusing its storage.
void assign_number(std::string& out, double v);

// ASCII letters to capitals; other bytes (code-page text) stay.
std::string to_upper(std::string_view name);

// The text of a list of rows: the empty-named cell of its first row, else the empty text.
const std::string& rows_text(const loop& rows);
// A list of rows reads as a plain value when it has no rows, or one row with an empty-named cell.
bool rows_scalar(const loop& rows);

}  // namespace detail

// One cell of a row: a text and, optionally, a nested loop that the cell owns.
class value {
  public:
    value();
    value(const value& other);
    value(value&& other) noexcept;
    value& operator=(const value& other);
    value& operator=(value&& other) noexcept;
    ~value();

    // Each setter replaces the text and leaves the nested loop in place.
    value& operator=(const std::string& text);
    value& operator=(std::string&& text);
    // A null pointer gives the empty text.
    value& operator=(const char* text);
    // Decimal text; "1" / "0" for a bool.
    template <std::integral T>
    value& operator=(T v) {
        if constexpr (std::same_as<T, bool>)
            *this = v ? "1" : "0";
        else if constexpr (std::is_signed_v<T>)
            detail::assign_signed(text_, v);
        else
            detail::assign_unsigned(text_, v);
        return *this;
    }
    value& operator=(float v);
    value& operator=(double v);

    // Gives the cell its own copy of `rows` as nested loop, in place of any it had.
    void set_loop_row(const loop& rows);

    const std::string& text() const { return text_; }
    // The nested loop, or null when the cell has none.
    const loop* nested_loop() const { return loop_.get(); }

  private:
    std::string text_;
    std::unique_ptr<loop> loop_;
};

// The cell `name` (turned to capitals) of a row, inserted empty when the row has none.
value& row_var(row& r, std::string_view name);

// A named template variable: a list of rows. A plain variable is one row holding its text in
// the cell named with the empty text; a loop variable is any other list of rows.
class variable {
  public:
    variable();
    explicit variable(std::string name);
    variable(const variable& other);
    variable(variable&& other) noexcept;
    variable& operator=(const variable& other);
    variable& operator=(variable&& other) noexcept;
    virtual ~variable();

    // Replaces the rows by (a copy of) the loop.
    variable& operator=(const loop& rows);
    variable& operator=(loop&& rows);

    // The scalar setters append one row holding the text under the empty name; after
    // template_file::get_var that is the variable's only row.
    variable& operator=(const std::string& text);
    // A null pointer appends the empty text.
    variable& operator=(const char* text);
    // Decimal text; "1" / "0" for a bool.
    template <std::integral T>
    variable& operator=(T v) {
        if constexpr (std::same_as<T, bool>)
            *this = v ? "1" : "0";
        else if constexpr (std::is_signed_v<T>)
            append_signed(v);
        else
            append_unsigned(v);
        return *this;
    }
    variable& operator=(double v);

    const std::string& name() const { return name_; }
    const loop& rows() const { return rows_; }
    // The text of the empty-named cell of the first row; empty when there is none.
    const std::string& text() const;
    // No rows, or one row with an empty-named cell.
    bool is_scalar() const;

  private:
    void append_text(std::string text);
    void append_signed(long long v);
    void append_unsigned(unsigned long long v);

    std::string name_;
    loop rows_;
};

// The variables of one template by upper-case name.
using var_table = std::map<std::string, variable, std::less<>>;

}  // namespace tmpl
