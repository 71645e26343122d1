#include "common/json_text.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <stdexcept>
#include <vector>

namespace tavjson {

namespace {

constexpr unsigned kFlags = rapidjson::kParseIterativeFlag;
constexpr unsigned kExactFlags =
    kFlags | rapidjson::kParseNanAndInfFlag | rapidjson::kParseFullPrecisionFlag;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of the four hex digits at `p` (within `end`), or -1.
long Hex4(const char* p, const char* end) {
    if (end - p < 4) return -1;
    long unit = 0;
    for (int i = 0; i < 4; ++i) {
        const int d = HexDigit(p[i]);
        if (d < 0) return -1;
        unit = unit * 16 + d;
    }
    return unit;
}

bool IsHigh(long unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLow(long unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// What one pass over the text finds, reading it as the parser will: strings with their
// escapes, and brackets outside strings.
struct Survey {
    // Offset just after the first bracket nested deeper than kMaxDepth; 0 when none is.
    size_t too_deep_at = 0;
    // Offsets of the four hex digits of each \u escape of a lone surrogate.
    std::vector<size_t> lone;
    // Offset of the first \u0000 escape (its backslash) plus one; 0 when there is none.
    size_t zero_at = 0;
};

Survey SurveyText(const char* text, size_t length) {
    Survey survey;
    const char* const end = text + length;
    unsigned depth = 0;
    bool in_string = false;
    for (const char* p = text; p < end; ++p) {
        const char c = *p;
        if (!in_string) {
            if (c == '"') {
                in_string = true;
            } else if (c == '[' || c == '{') {
                if (++depth > kMaxDepth) {
                    survey.too_deep_at = static_cast<size_t>(p - text) + 1;
                    return survey;
                }
            } else if ((c == ']' || c == '}') && depth > 0) {
                --depth;
            }
            continue;
        }
        if (c == '"') {
            in_string = false;
            continue;
        }
        if (c != '\\' || p + 1 >= end) continue;
        if (p[1] != 'u') {
            ++p;  // the escaped character
            continue;
        }
        const long unit = Hex4(p + 2, end);
        if (unit < 0) {
            ++p;  // malformed: the parser refuses it
            continue;
        }
        if (IsHigh(unit) && end - p >= 12 && p[6] == '\\' && p[7] == 'u' &&
            IsLow(Hex4(p + 8, end))) {
            p += 11;  // a whole pair
            continue;
        }
        if (IsHigh(unit) || IsLow(unit)) survey.lone.push_back(static_cast<size_t>(p - text) + 2);
        if (unit == 0 && survey.zero_at == 0) survey.zero_at = static_cast<size_t>(p - text) + 1;
        p += 5;
    }
    return survey;
}

template <unsigned flags, bool zeros>
rapidjson::Document& ParseBounded(rapidjson::Document& doc, const char* text, size_t length) {
    const Survey survey = SurveyText(text, length);
    try {
        if (survey.too_deep_at != 0) {
            // The text up to the bracket that is one too deep leaves that bracket open, so it
            // fails as a cut text would, with the offset of the place it went too deep.
            return doc.Parse<flags>(text, survey.too_deep_at);
        }
        // The same for a string that holds U+0000: it fails where the escape begins.
        if (!zeros && survey.zero_at != 0) return doc.Parse<flags>(text, survey.zero_at - 1);
        if (survey.lone.empty()) return doc.Parse<flags>(text, length);
        std::string mended(text, length);
        for (size_t at : survey.lone) mended.replace(at, 4, "FFFD");
        return doc.Parse<flags>(mended.data(), mended.size());
    } catch (const std::logic_error&) {
        // RapidJSON's assertions throw (the full-precision reader asserts on some malformed
        // numbers, "Infe91"): such a text is malformed like any other.
        return doc.Parse<flags>("", 0);
    }
}

}  // namespace

rapidjson::Document& Parse(rapidjson::Document& doc, const char* text, size_t length) {
    return ParseBounded<kFlags, false>(doc, text, length);
}

rapidjson::Document& ParseKeepingZeros(rapidjson::Document& doc, const char* text, size_t length) {
    return ParseBounded<kFlags, true>(doc, text, length);
}

rapidjson::Document& ParseExact(rapidjson::Document& doc, const char* text, size_t length) {
    return ParseBounded<kExactFlags, true>(doc, text, length);
}

std::string Write(const rapidjson::Value& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace tavjson
