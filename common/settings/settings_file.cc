/*
 * Reads a settings file's bytes in one pass, sorting its lines into entries and problems. Each
 * line is checked as UTF-8, then trimmed, then tried as blank or comment, section line and
 * setting, in that order. The section name carries over between lines, so a rejected section line
 * leaves the earlier section in force. A repeated key gives a further entry; nothing is merged
 * here.
 */
#include "common/settings/settings_file.h"

#include <cctype>

namespace tav {

namespace {

std::string Trim(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return "";
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

std::string Lower(std::string text) {
    // The inner cast matters: tolower is undefined for a negative char other than EOF.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Refusing the empty name makes "[]" and "= value" problems.
bool PlainName(const std::string& name) {
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (!std::isalnum(c) && c != '_' && c != '-' && c != '.') return false;
    return true;
}

}  // namespace

bool IsUtf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t follow = 0;
        unsigned min = 0;
        unsigned code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            follow = 1, min = 0x80, code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            follow = 2, min = 0x800, code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            follow = 3, min = 0x10000, code = c & 0x07;
        } else {
            return false;
        }
        // i + follow is the character's last byte: a lone 0xC3 gives 0 + 1 >= 1 and is refused
        // before the loop reads past the end.
        if (i + follow >= text.size()) return false;
        for (size_t k = 1; k <= follow; ++k) {
            const unsigned char n = static_cast<unsigned char>(text[i + k]);
            if ((n & 0xC0) != 0x80) return false;
            code = (code << 6) | (n & 0x3F);
        }
        // Refuses overlong forms (C0 AF decodes to 0x2F, below min 0x80), surrogates and codes
        // beyond Unicode.
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += follow + 1;
    }
    return true;
}

SettingsFileText ParseSettingsText(const std::string& text, const std::string& name) {
    SettingsFileText out;
    std::string section;
    size_t start = 0;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) start = 3;
    int number = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // Without a final newline this becomes size + 1, which ends the loop.
        start = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string where = name + ":" + std::to_string(number) + ": ";
        // A zero byte is valid UTF-8, hence its own test. Problems give only the place, never the
        // line's text, which may hold a secret.
        if (!IsUtf8(line) || line.find('\0') != std::string::npos) {
            out.problems.push_back(where + "the line is no UTF-8 text; it is left out");
            continue;
        }
        line = Trim(line);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            const std::string inner =
                close == std::string::npos ? "" : Trim(line.substr(1, close - 1));
            if (close == std::string::npos || !Trim(line.substr(close + 1)).empty() ||
                !PlainName(inner)) {
                out.problems.push_back(where +
                                       "a section line is \"[name]\"; the line is left out");
                continue;
            }
            section = Lower(inner);
            continue;
        }
        // The first "=" splits, so "u = h?a=1" keeps "h?a=1" as its value.
        const size_t eq = line.find('=');
        const std::string key = eq == std::string::npos ? "" : Trim(line.substr(0, eq));
        if (eq == std::string::npos || !PlainName(key)) {
            out.problems.push_back(where + "a setting is \"key = value\"; the line is left out");
            continue;
        }
        std::string value = Trim(line.substr(eq + 1));
        // The size test keeps a lone quote from counting as both ends. Trimming came first, so
        // blanks inside the quotes survive.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        out.entries.push_back({section, Lower(key), value, number});
    }
    return out;
}

}  // namespace tav
