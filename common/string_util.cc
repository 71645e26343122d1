#include "common/string_util.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <limits>
#include <new>

#include "common/code_page.h"
#include "common/settings/program_settings.h"

namespace {

constexpr wchar_t kReplacementChar = 0xFFFD;

// The part before the first zero, as the converters of the original platform take it.
size_t TextLength(const std::string& text) {
    size_t zero = text.find('\0');
    return zero == std::string::npos ? text.size() : zero;
}

size_t TextLength(const std::wstring& text) {
    size_t zero = text.find(L'\0');
    return zero == std::wstring::npos ? text.size() : zero;
}

// The shift bytes of stateful code pages (ISO-2022's escape, shift-out and shift-in): a text
// holding one is always converted.
bool IsShiftByte(unsigned char c) { return c == 0x1B || c == 0x0E || c == 0x0F; }

// True when the text before its first zero is plain ASCII without shift bytes and the system
// code page writes such text as it is (checked once per code page by a round trip of all of it):
// the text then reads the same in UTF-8 and in the code page and needs no conversion. Most texts
// of the page script are, and converting a large one twice each way costs milliseconds.
bool SameInUtf8AndCodePage(const std::string& text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80 || IsShiftByte(c)) return false;
    }
    const std::string codePage = StringUtil::CodePage();
    thread_local std::string probedFor;
    thread_local bool asciiIsAscii = false;
    if (codePage != probedFor) {
        std::string ascii;
        for (int c = 1; c < 0x80; ++c) {
            if (!IsShiftByte(static_cast<unsigned char>(c))) ascii.push_back(static_cast<char>(c));
        }
        const std::wstring wide(ascii.begin(), ascii.end());
        asciiIsAscii = tav::codepage::Decode(ascii.data(), ascii.size(), codePage, L'?') == wide &&
                       tav::codepage::Encode(wide.data(), wide.size(), codePage, "?") == ascii;
        probedFor = codePage;
    }
    return asciiIsAscii;
}

template <typename Char>
bool IsSpace(Char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

template <typename Str>
std::vector<Str> SplitImpl(const Str& text, const Str& separator, bool keepEmpty) {
    std::vector<Str> parts;
    if (separator.empty()) {
        parts.push_back(text);
        return parts;
    }
    size_t start = 0;
    for (;;) {
        size_t hit = text.find(separator, start);
        Str piece = text.substr(start, hit == Str::npos ? Str::npos : hit - start);
        if (keepEmpty || !piece.empty()) parts.push_back(std::move(piece));
        if (hit == Str::npos) break;
        start = hit + separator.size();
    }
    return parts;
}

template <typename Str>
Str& TrimLeftImpl(Str& text) {
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    text.erase(0, i);
    return text;
}

template <typename Str>
Str& TrimRightImpl(Str& text) {
    size_t n = text.size();
    while (n > 0 && IsSpace(text[n - 1])) --n;
    text.erase(n);
    return text;
}

template <typename Str>
Str ToUpperImpl(Str text) {
    for (auto& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<typename Str::value_type>(c - 'a' + 'A');
    }
    return text;
}

// Wide text whose UTF-16 surrogate pairs (as "\u" escapes produce them) are joined into one
// character, so that they convert like the pair did on a UTF-16 platform.
std::wstring JoinSurrogates(const std::wstring& units) {
    std::wstring out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        wchar_t hi = units[i];
        if (hi >= 0xD800 && hi <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            out += static_cast<wchar_t>(0x10000 + ((hi - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else {
            out += hi;
        }
    }
    return out;
}

}  // namespace

std::string StringUtil::CodePage() {
    static constexpr const char* kDefault = "CP936";
    const std::string& name_set = tav::Settings().codepage;
    if (name_set.empty()) return kDefault;
    std::string name = name_set;
    // A Windows code page number is accepted as well ("936", "65001").
    if (name.find_first_not_of("0123456789") == std::string::npos && name.size() < 6) {
        unsigned number = static_cast<unsigned>(std::atoi(name.c_str()));
        if (number == kCodePageUtf8) return tav::codepage::kUtf8;
        name = number == kCodePageAcp ? kDefault : "CP" + name;
    }
    // An unknown name would make every conversion empty; fall back to the default.
    thread_local std::string lastChecked;
    thread_local bool lastKnown = false;
    if (name != lastChecked) {
        lastKnown = tav::codepage::IsKnown(name);
        lastChecked = name;
    }
    return lastKnown ? name : kDefault;
}

std::wstring StringUtil::AnsiToWide(const std::string& text) {
    try {
        return tav::codepage::Decode(text.data(), TextLength(text), CodePage(), L'?');
    } catch (const std::bad_alloc&) {
        // Out of memory: the empty text the conversions give for a failed allocation; a log
        // line would need memory as well.
        return {};
    }
}

std::string StringUtil::WideToAnsi(const std::wstring& text) {
    try {
        return tav::codepage::Encode(text.data(), TextLength(text), CodePage(), "?");
    } catch (const std::bad_alloc&) {
        // Out of memory: the empty text the conversions give for a failed allocation; a log
        // line would need memory as well.
        return {};
    }
}

std::wstring StringUtil::Utf8ToWide(const std::string& text) {
    try {
        return tav::codepage::Decode(text.data(), TextLength(text), tav::codepage::kUtf8,
                                     kReplacementChar);
    } catch (const std::bad_alloc&) {
        // Out of memory: the empty text the conversions give for a failed allocation; a log
        // line would need memory as well.
        return {};
    }
}

std::string StringUtil::WideToUtf8(const std::wstring& text) {
    try {
        // Only invalid code points (lone surrogates, values past U+10FFFF) are refused.
        return tav::codepage::Encode(text.data(), TextLength(text), tav::codepage::kUtf8,
                                     "\xEF\xBF\xBD");
    } catch (const std::bad_alloc&) {
        // Out of memory: the empty text the conversions give for a failed allocation; a log
        // line would need memory as well.
        return {};
    }
}

std::string StringUtil::CharsetToUtf8(const std::string& text, const std::string& charset) {
    if (tav::codepage::IsUtf8Name(charset) || !tav::codepage::IsKnown(charset)) return text;
    try {
        const std::wstring wide =
            tav::codepage::Decode(text.data(), text.size(), charset, kReplacementChar);
        return tav::codepage::Encode(wide.data(), wide.size(), tav::codepage::kUtf8,
                                     "\xEF\xBF\xBD");
    } catch (const std::bad_alloc&) {
        // Out of memory: the empty text the conversions give for a failed allocation (the
        // reply then reads as an empty body, which its caller answers as a failed request).
        return {};
    }
}

namespace {

// The length of the well-formed UTF-8 character at p (1 for ASCII), 0 when none starts there.
size_t Utf8CharLength(const unsigned char* p, const unsigned char* end) {
    const unsigned char c = *p;
    if (c < 0x80) return 1;
    int extra;
    uint32_t value;
    if (c >= 0xC2 && c <= 0xDF) {
        extra = 1;
        value = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        extra = 2;
        value = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        extra = 3;
        value = c & 0x07;
    } else {
        return 0;  // a trail byte, an overlong lead (C0, C1) or past F4
    }
    if (end - p <= extra) return 0;
    for (int i = 1; i <= extra; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        value = (value << 6) | (p[i] & 0x3F);
    }
    const uint32_t least = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    return static_cast<size_t>(extra) + 1;
}

}  // namespace

bool StringUtil::IsUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        const size_t n = Utf8CharLength(p, end);
        if (n == 0) return false;
        p += n;
    }
    return true;
}

std::string StringUtil::ToValidUtf8(std::string text) {
    if (IsUtf8(text)) return text;
    std::string out;
    out.reserve(text.size() + 16);
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        const size_t n = Utf8CharLength(p, end);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++p;
        } else {
            out.append(reinterpret_cast<const char*>(p), n);
            p += n;
        }
    }
    return out;
}

std::string StringUtil::Utf8ToAnsi(const std::string& text) {
    const size_t length = TextLength(text);
    if (SameInUtf8AndCodePage(text, length)) return text.substr(0, length);
    return WideToAnsi(Utf8ToWide(text));
}

std::string StringUtil::AnsiToUtf8(const std::string& text) {
    const size_t length = TextLength(text);
    if (SameInUtf8AndCodePage(text, length)) return text.substr(0, length);
    return WideToUtf8(AnsiToWide(text));
}

int StringUtil::UnescapeUnicode(const char* text, wchar_t* out, int mode) {
    if (!text) return 0;
    const bool write = mode == kUnescapeWrite && out;
    int count = 0;
    auto emit = [&](unsigned unit) {
        if (write) out[count] = static_cast<wchar_t>(unit & 0xFFFF);
        ++count;
    };
    const char* p = text;
    while (*p) {
        if (*p != '\\') {
            emit(static_cast<unsigned char>(*p++));
            continue;
        }
        ++p;  // the backslash
        if (*p == '\0') {
            emit(0);
            break;
        }
        if (*p == 'u') {
            ++p;
            // The four characters after "u", or fewer at the end, read as "%04x" reads them.
            char digits[5] = {};
            for (int i = 0; i < 4 && *p; ++i) digits[i] = *p++;
            unsigned value = 0;
            if (std::sscanf(digits, "%04x", &value) != 1) value = 0;
            emit(value);
            continue;
        }
        // Any other escape: the character and the one after it are copied as they are. The
        // text ends at its terminator: nothing is read past it.
        emit(static_cast<unsigned char>(*p++));
        if (*p == '\0') {
            emit(0);
            break;
        }
        emit(static_cast<unsigned char>(*p++));
    }
    return count;
}

std::string StringUtil::UnescapeUnicodeToAnsi(const char* text) {
    try {
        int count = UnescapeUnicode(text, nullptr, kUnescapeCount);
        std::wstring units(static_cast<size_t>(count) + 2, L'\0');
        UnescapeUnicode(text, units.data(), kUnescapeWrite);
        units.resize(TextLength(units));
        return WideToAnsi(JoinSurrogates(units));
    } catch (const std::bad_alloc&) {
        // Out of memory: the empty text the conversions give for a failed allocation; a log
        // line would need memory as well.
        return {};
    }
}

std::vector<std::string> StringUtil::Split(const std::string& text, const std::string& separator,
                                           bool keepEmpty) {
    return SplitImpl(text, separator, keepEmpty);
}

std::vector<std::wstring> StringUtil::SplitW(const std::wstring& text,
                                             const std::wstring& separator, bool keepEmpty) {
    return SplitImpl(text, separator, keepEmpty);
}

std::string& StringUtil::TrimLeft(std::string& text) { return TrimLeftImpl(text); }
std::string& StringUtil::TrimRight(std::string& text) { return TrimRightImpl(text); }
std::string& StringUtil::Trim(std::string& text) { return TrimLeftImpl(TrimRightImpl(text)); }
std::wstring& StringUtil::TrimLeftW(std::wstring& text) { return TrimLeftImpl(text); }
std::wstring& StringUtil::TrimRightW(std::wstring& text) { return TrimRightImpl(text); }
std::wstring& StringUtil::TrimW(std::wstring& text) { return TrimLeftImpl(TrimRightImpl(text)); }

std::string StringUtil::Replace(const std::string& text, const std::string& search,
                                const std::string& replacement, bool all) {
    if (search.empty()) return text;  // nothing to find; an empty search would never end
    // The result is built front to back, so that replacing every one of many occurrences costs
    // the length of the text, not that length for each occurrence.
    std::string out;
    size_t copied = 0, pos = 0;
    while ((pos = text.find(search, copied)) != std::string::npos) {
        out.append(text, copied, pos - copied);
        out += replacement;
        copied = pos + search.size();
        if (!all) break;
    }
    out.append(text, copied);
    return out;
}

std::string StringUtil::Format(const char* format, ...) {
    if (!format) return {};
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    char small[512];
    int needed = std::vsnprintf(small, sizeof(small), format, args);
    va_end(args);
    std::string out;
    if (needed >= 0 && static_cast<size_t>(needed) < sizeof(small)) {
        out.assign(small, static_cast<size_t>(needed));
    } else if (needed > 0) {
        try {
            out.resize(static_cast<size_t>(needed));
            std::vsnprintf(out.data(), out.size() + 1, format, again);
        } catch (const std::bad_alloc&) {
            // Out of memory: empty text, as for an unusable format; a log line would need
            // memory as well.
            out.clear();
        }
    }
    va_end(again);
    return out;
}

std::string StringUtil::UInt64ToString(uint64_t value) { return std::to_string(value); }

int64_t StringUtil::ToInt64(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Accumulate as a negative number so that the smallest value fits.
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    int64_t value = 0;
    bool overflow = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        int digit = text[i] - '0';
        if (value < (kMin + digit) / 10) {
            overflow = true;
            continue;
        }
        value = value * 10 - digit;
    }
    if (overflow) return negative ? kMin : std::numeric_limits<int64_t>::max();
    if (negative) return value;
    return value == kMin ? std::numeric_limits<int64_t>::max() : -value;
}

std::string StringUtil::GetFileNameFromPath(const std::string& path) {
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string StringUtil::ToUpper(const std::string& text) { return ToUpperImpl(text); }

std::wstring StringUtil::ToUpperW(const std::wstring& text) { return ToUpperImpl(text); }

std::string StringUtil::RemoveGbkChinese(const std::string& text) {
    const auto& leadBytes = tav::codepage::LeadBytes();
    std::string out = text;
    size_t pos = 0;
    while (pos + 1 < out.size()) {
        auto lead = static_cast<unsigned char>(out[pos]);
        auto next = static_cast<unsigned char>(out[pos + 1]);
        if (!leadBytes[lead]) {
            ++pos;
        } else if (next != 0 && lead > 0xA0 && next > 0xA0) {
            out.erase(pos, 2);
        } else {
            ++pos;
        }
    }
    return out;
}

bool StringUtil::HasDoubleByteChar(const char* text) {
    if (!text) return false;
    for (const char* p = text; p[0] && p[1]; ++p) {
        if (static_cast<unsigned char>(p[0]) >= 0x80 && static_cast<unsigned char>(p[1]) >= 0x80) {
            return true;
        }
    }
    return false;
}

bool StringUtil::HasDoubleByteChar(const std::string& text) {
    return HasDoubleByteChar(text.c_str());
}

std::vector<std::pair<std::string, std::string>> FindNamedPairs(std::string_view text,
                                                                std::string_view valueStops) {
    const auto isNameChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '+' || c == '%';
    };
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!isNameChar(text[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && isNameChar(text[end])) ++end;
        // A run that does not end at '=' names nothing; no later start inside it does either.
        if (end == text.size() || text[end] != '=') {
            i = end;
            continue;
        }
        std::size_t valueEnd = text.find_first_of(valueStops, end + 1);
        if (valueEnd == std::string_view::npos) valueEnd = text.size();
        pairs.emplace_back(std::string(text.substr(i, end - i)),
                           std::string(text.substr(end + 1, valueEnd - end - 1)));
        i = valueEnd;
    }
    return pairs;
}
