#include "tmpl/values.h"

#include <cmath>

namespace tmpl {

namespace detail {

void assign_number(std::string& out, double v) {
    char buf[64];
    // to_chars with a precision is printf's "%.6g" in the "C" locale, whatever the process locale.
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    const std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
    const std::size_t e = text.find('e');
    // "inf", "-inf" and "nan" have no exponent.
    if (e == std::string_view::npos || !std::isfinite(v)) {
        out.assign(text);
        return;
    }
    // The Windows C library writes at least three exponent digits: 1e-05 becomes 1e-005.
    const std::size_t digits = e + 2;  // after the sign
    const std::size_t count = text.size() - digits;
    out.assign(text.substr(0, digits));
    if (count < 3) out.append(3 - count, '0');
    out.append(text.substr(digits));
}

std::string format_number(double v) {
    std::string text;
    assign_number(text, v);
    return text;
}

std::string to_upper(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

const std::string& rows_text(const loop& rows) {
    static const std::string empty;
    if (rows.empty()) return empty;
    auto it = rows.front().find(std::string_view());
    return it == rows.front().end() ? empty : it->second.text();
}

bool rows_scalar(const loop& rows) {
    return rows.empty() || (rows.size() == 1 && rows.front().count(std::string_view()) != 0);
}

}  // namespace detail

// ---- value ----

value::value() = default;

value::value(const value& other)
    : text_(other.text_), loop_(other.loop_ ? std::make_unique<loop>(*other.loop_) : nullptr) {}

value::value(value&& other) noexcept = default;

value& value::operator=(const value& other) {
    if (this != &other) {
        auto copy = other.loop_ ? std::make_unique<loop>(*other.loop_) : nullptr;
        text_ = other.text_;
        loop_ = std::move(copy);
    }
    return *this;
}

value& value::operator=(value&& other) noexcept = default;

value::~value() = default;

value& value::operator=(const std::string& text) {
    text_ = text;
    return *this;
}

value& value::operator=(std::string&& text) {
    text_ = std::move(text);
    return *this;
}

value& value::operator=(const char* text) {
    if (text) {
        text_ = text;
    } else {
        text_.clear();
    }
    return *this;
}

value& value::operator=(float v) {
    detail::assign_number(text_, static_cast<double>(v));
    return *this;
}

value& value::operator=(double v) {
    detail::assign_number(text_, v);
    return *this;
}

void value::set_loop_row(const loop& rows) { loop_ = std::make_unique<loop>(rows); }

value& row_var(row& r, std::string_view name) {
    // Cell names are short: turned to capitals on the stack, and copied only for a new cell.
    char buf[64];
    if (name.size() > sizeof buf) {
        std::string key = detail::to_upper(name);
        auto it = r.find(key);
        if (it == r.end()) it = r.emplace(std::move(key), value()).first;
        return it->second;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        buf[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    const std::string_view key(buf, name.size());
    auto it = r.find(key);
    if (it == r.end()) it = r.emplace(std::string(key), value()).first;
    return it->second;
}

// ---- variable ----

variable::variable() = default;
variable::variable(std::string name) : name_(std::move(name)) {}
variable::variable(const variable& other) = default;
variable::variable(variable&& other) noexcept = default;
variable& variable::operator=(const variable& other) = default;
variable& variable::operator=(variable&& other) noexcept = default;
variable::~variable() = default;

variable& variable::operator=(const loop& rows) {
    rows_ = rows;
    return *this;
}

variable& variable::operator=(loop&& rows) {
    rows_ = std::move(rows);
    return *this;
}

variable& variable::operator=(const std::string& text) {
    append_text(text);
    return *this;
}

variable& variable::operator=(const char* text) {
    append_text(text ? std::string(text) : std::string());
    return *this;
}

variable& variable::operator=(double v) {
    append_text(detail::format_number(v));
    return *this;
}

const std::string& variable::text() const { return detail::rows_text(rows_); }

bool variable::is_scalar() const { return detail::rows_scalar(rows_); }

void variable::append_text(std::string text) {
    row r;
    r.emplace(std::string(), value()).first->second = std::move(text);
    rows_.push_back(std::move(r));
}

}  // namespace tmpl
