#include "tmpl/values.h"

#include <cmath>

namespace tmpl {

namespace detail {

std::string format_number(double v) {
    char buf[64];
    // to_chars with a precision is printf's "%.6g" in the "C" locale, whatever the process locale.
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    std::string text(buf, res.ptr);
    if (!std::isfinite(v)) return text;  // "inf", "-inf", "nan"
    // The Windows C library writes at least three exponent digits: 1e-05 becomes 1e-005.
    size_t e = text.find('e');
    if (e != std::string::npos) {
        size_t digits = e + 2;  // after the sign
        size_t count = text.size() - digits;
        if (count < 3) text.insert(digits, 3 - count, '0');
    }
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
    text_ = detail::format_number(static_cast<double>(v));
    return *this;
}

value& value::operator=(double v) {
    text_ = detail::format_number(v);
    return *this;
}

void value::set_loop_row(const loop& rows) { loop_ = std::make_unique<loop>(rows); }

value& row_var(row& r, std::string_view name) {
    std::string key = detail::to_upper(name);
    auto it = r.find(key);
    if (it == r.end()) it = r.emplace(std::move(key), value()).first;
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
