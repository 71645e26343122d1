#include "tmpl/values.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace tmpl {

namespace detail {

namespace {

// The text "%.6g" gives for a number that lies nearest to a decimal of six significant digits
// in fixed notation (scores, percentages, money), worked out without the general conversion;
// false for any other number, which then takes the general road. Such a number is rounded to
// that very decimal, as it lies far closer to it than to where rounding would turn.
bool assign_short_decimal(std::string& out, double v) {
    const double a = std::fabs(v);
    if (!(a >= 1e-4 && a < 1e6)) return false;  // also NaN, zero and the exponent forms
    static constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    static constexpr double kExponentFloor[] = {1e-4, 1e-3, 1e-2, 1e-1, 1e0,
                                                1e1,  1e2,  1e3,  1e4,  1e5};
    int x = 5;  // the decimal exponent of the first digit
    while (x > -4 && a < kExponentFloor[x + 4]) --x;
    const int k = 5 - x;  // 0..9: the power that makes six digits whole
    const double scaled = a * kPow10[k];
    if (!(scaled < 9.2e18)) return false;
    const long long m = std::llround(scaled);
    if (m < 100000 || m >= 1000000) return false;
    // Both are exact, so the quotient is the double nearest to the decimal m / 10^k.
    if (static_cast<double>(m) / kPow10[k] != a) return false;

    char digits[6];
    long long rest = m;
    for (int i = 5; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    }
    int used = 6;
    while (used > 0 && digits[used - 1] == '0') --used;
    char buf[16];
    char* w = buf;
    if (v < 0) *w++ = '-';
    if (x >= 0) {
        for (int i = 0; i <= x; ++i) *w++ = digits[i];
        if (used > x + 1) {
            *w++ = '.';
            for (int i = x + 1; i < used; ++i) *w++ = digits[i];
        }
    } else {
        *w++ = '0';
        *w++ = '.';
        for (int i = 0; i < -x - 1; ++i) *w++ = '0';
        for (int i = 0; i < used; ++i) *w++ = digits[i];
    }
    out.assign(buf, w);
    return true;
}

}  // namespace

void assign_number(std::string& out, double v) {
    if (assign_short_decimal(out, v)) return;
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

void assign_signed(std::string& out, long long v) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.assign(buf, res.ptr);
}

void assign_unsigned(std::string& out, unsigned long long v) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.assign(buf, res.ptr);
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
    // Rows hold a handful of cells: a scan that compares lengths first settles most names
    // without comparing bytes, which each step of the tree's ordered search does.
    if (r.size() <= 8) {
        for (auto& [cell, v] : r) {
            if (cell.size() == key.size() &&
                std::memcmp(cell.data(), key.data(), key.size()) == 0) {
                return v;
            }
        }
        return r.emplace(std::string(key), value()).first->second;
    }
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

void variable::append_signed(long long v) {
    std::string text;
    detail::assign_signed(text, v);
    append_text(std::move(text));
}

void variable::append_unsigned(unsigned long long v) {
    std::string text;
    detail::assign_unsigned(text, v);
    append_text(std::move(text));
}

}  // namespace tmpl
