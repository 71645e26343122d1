// binding_stspeechevaluation: reference texts made ready for the engines.
#include <utility>

#include "common/string_util.h"
#include "engine/bounded_pattern.h"
#include "tavurin/bindings/st/binding_stspeechevaluation.h"

namespace binding_stspeechevaluation {

namespace {

// One replacement; the full-width marks are given in UTF-8 and turned into the system code
// page when the table is applied, as the texts are held in it.
struct Replacement {
    const char* find;
    const char* by;
    bool utf8;
};

std::string Apply(std::string text, const Replacement* table, size_t size) {
    std::vector<std::pair<std::string, std::string>> pairs;
    pairs.reserve(size);
    bool any = false;
    for (size_t i = 0; i < size; ++i) {
        std::string find =
            table[i].utf8 ? StringUtil::Utf8ToAnsi(table[i].find) : std::string(table[i].find);
        if (find.empty()) continue;  // a mark the code page cannot hold
        any = any || text.find(find) != std::string::npos;
        pairs.emplace_back(std::move(find), table[i].by);
    }
    // Unchanged, byte for byte, when none of the strings occurs.
    if (!any) return text;
    for (const auto& [find, by] : pairs) text = StringUtil::Replace(text, find, by, true);
    return text;
}

constexpr Replacement kClean[] = {
    {",", " ", false},  {"!", " ", false}, {"?", " ", false},     {".", " ", false},
    {"，", " ", true},  {"。", " ", true}, {"？", " ", true},     {"！", " ", true},
    {"\"", " ", false}, {"M:", "", false}, {"W:", "", false},     {"-", " ", false},
    {"\t", "", false},  {"\n", "", false}, {"\b", "", false},     {"\f", "", false},
    {"\r", "", false},  {"：", ":", true}, {"￥", "yuan ", true}, {"(", "", false},
    {")", "", false},   {"[", "", false},  {"]", "", false},      {"…", "", true},
    {"‘", "", true},    {"’", "", true},   {"“", "", true},       {"”", "", true},
    {"—", " ", true},
};

constexpr Replacement kCleanKeepMarks[] = {
    {"？", "?", true},     {"！", "!", true}, {"\"", "", false}, {"M:", "", false},
    {"W:", "", false},     {"-", " ", false}, {"\t", "", false}, {"\n", "", false},
    {"\b", "", false},     {"\f", "", false}, {"\r", "", false}, {"：", ":", true},
    {"￥", "yuan ", true}, {"(", "", false},  {")", "", false},  {"[", "", false},
    {"]", "", false},      {"…", "", true},   {"‘", "", true},   {"’", "", true},
    {"“", "", true},       {"”", "", true},   {"—", " ", true},
};

bool IsWordByte(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '\''; }

}  // namespace

std::string StripSpeakerLabel(std::string text) {
    if (text.find(':') == std::string::npos) return text;
    // Package sentences are outside text: the bounded road keeps a sentence of any length from
    // ending the program.
    static const tav::BoundedPattern<std::string> label(
        "^([ ]*)(([A-Z]{1})([a-z']+)([ ]*)){1,2}([:]{1})([ ]*)");
    return label.ReplaceAll(text, "");
}

int32_t CountRefWords(const char* text) {
    if (!text) return 0;
    int32_t count = 0;
    bool inWord = false;
    for (const char* p = text; *p; ++p) {
        if (IsWordByte(*p)) {
            inWord = true;
        } else if (inWord) {
            ++count;
            inWord = false;
        }
    }
    return count;
}

std::string CleanRefText(std::string text) {
    return Apply(std::move(text), kClean, sizeof(kClean) / sizeof(kClean[0]));
}

std::string CleanRefTextKeepPunctuation(std::string text) {
    return Apply(std::move(text), kCleanKeepMarks,
                 sizeof(kCleanKeepMarks) / sizeof(kCleanKeepMarks[0]));
}

}  // namespace binding_stspeechevaluation
