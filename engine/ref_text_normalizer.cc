#include "engine/ref_text_normalizer.h"

#include "engine/number_words.h"

namespace {

void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
        s.replace(pos, from.size(), to);
}

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A mark stays only between two characters of the class. A mark elsewhere becomes a space, except
// at the start of the text or right after another dropped mark, where it simply goes. Each mark is
// judged by its own neighbours, so in "1,2,3" both commas stay.
std::string KeepMarkBetween(const std::string& text, char mark, bool (*inClass)(char)) {
    std::string out;
    bool afterDropped = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != mark) {
            out.push_back(c);
            afterDropped = false;
            continue;
        }
        const bool keep =
            i > 0 && i + 1 < text.size() && inClass(text[i - 1]) && inClass(text[i + 1]);
        if (keep) {
            out.push_back(c);
            afterDropped = false;
        } else {
            if (i > 0 && !afterDropped) out.push_back(' ');
            afterDropped = true;
        }
    }
    return out;
}

}  // namespace

std::string RefTextNormalizer::Normalize(std::string text) {
    // Code page 936 byte sequences of the full-width marks.
    static const std::pair<const char*, const char*> kTable[] = {
        {"!", " "},        {"?", " "},        {".", " "},
        {"\xA3\xAC", " "}, {"\xA1\xA3", " "}, {"\xA3\xBF", " "},
        {"\xA3\xA1", " "}, {"\"", " "},       {"M:", ""},
        {"W:", ""},        {"-", " "},        {"\t", ""},
        {"\n", ""},        {"\b", ""},        {"\f", ""},
        {"\r", ""},        {"\xA3\xBA", ":"}, {"\xA3\xA4", "yuan "},
        {"(", ""},         {")", ""},         {"[", ""},
        {"]", ""},         {"\xA1\xAD", ""},  {"\xA1\xAE", ""},
        {"\xA1\xAF", ""},  {"\xA1\xB0", ""},  {"\xA1\xB1", ""},
    };
    for (const auto& [from, to] : kTable) ReplaceAll(text, from, to);
    return text;
}

std::string RefTextNormalizer::FixLetterApostrophes(std::string text) {
    return KeepMarkBetween(text, '\'', &IsLetter);
}

std::string RefTextNormalizer::FixDigitCommas(std::string text) {
    return KeepMarkBetween(text, ',', &IsDigit);
}

std::string RefTextNormalizer::NumberToWords(const std::string& digits) {
    for (auto it = digits.rbegin(); it != digits.rend(); ++it)
        if (!IsDigit(*it)) return "invalid input";
    std::vector<int> values;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) values.push_back(*it - '0');
    return DigitsToWords(values);
}

std::string RefTextNormalizer::DigitsToWords(const std::vector<int>& d) {
    using tav::engine::ScaleWord;
    using tav::engine::TensWord;
    using tav::engine::UnitWord;
    const int n = static_cast<int>(d.size());
    if (n == 1 && d[0] == 0) return std::string(UnitWord(0));
    if (n > 52) return "too long input";
    std::string out;
    auto word = [&out](std::string_view w) {
        if (!out.empty()) out.push_back(' ');
        out.append(w);
    };
    // Group by group from the most significant: a group writes its hundreds, tens and units and
    // then its own scale word; a group of zeros writes nothing.
    for (int group = (n - 1) / 3; group >= 0; --group) {
        const int base = group * 3;
        auto digit = [&](int pos) { return pos < n ? d[pos] : 0; };
        const int h = digit(base + 2), t = digit(base + 1), u = digit(base);
        if (h == 0 && t == 0 && u == 0) continue;
        if (h != 0) {
            word(UnitWord(h));
            out += " ";
            out.append(ScaleWord(2));
        }
        if (t == 1) {
            word(UnitWord(10 + u));
        } else if (t >= 2) {
            word(TensWord(t));
            if (u != 0) {
                out += "-";
                out.append(UnitWord(u));
            }
        } else if (u != 0) {
            word(UnitWord(u));
        }
        if (group > 0) word(ScaleWord(base));
    }
    return out;
}
