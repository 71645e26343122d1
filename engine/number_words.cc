/*
 * Fixed tables of English number words, read through functions that check their range and return
 * an empty view where there is no word.
 */
#include "engine/number_words.h"

namespace tav::engine {
namespace {

// Tens from thirty up sit at 20 plus their digit, so 7 finds "seventy" at 27; "twenty" sits at 20,
// which leaves 21 and 22 empty.
constexpr std::string_view kUnitWords[kUnitWordCount] = {
    "zero",    "one",       "two",      "three",    "four",   "five",     "six",      "seven",
    "eight",   "nine",      "ten",      "eleven",   "twelve", "thirteen", "fourteen", "fifteen",
    "sixteen", "seventeen", "eighteen", "nineteen", "twenty", "",         "",         "thirty",
    "forty",   "fifty",     "sixty",    "seventy",  "eighty", "ninety",
};

constexpr std::string_view kGroupWords[17] = {
    "thousand",      "million",      "billion",      "trillion",     "quadrillion",
    "quintillion",   "sextillion",   "septillion",   "octillion",    "nonillion",
    "decillion",     "undecillion",  "duodecillion", "tredecillion", "quattuordecillion",
    "quindecillion", "sexdecillion",
};

}  // namespace

std::string_view UnitWord(int index) {
    return index >= 0 && index < kUnitWordCount ? kUnitWords[index] : std::string_view();
}

std::string_view TensWord(int digit) {
    if (digit == 2) return kUnitWords[20];
    return digit >= 3 && digit <= 9 ? kUnitWords[20 + digit] : std::string_view();
}

std::string_view ScaleWord(int position) {
    if (position == 2) return "hundred";
    if (position == 14) return " ";
    if (position < 3 || position >= 54) return std::string_view();
    // Positions 3 and 4 both give group 1, entry 0; position 52 gives group 17, the last entry, so
    // 54 would read past the table.
    const int group = position / 3;
    return position % 3 == 2 ? std::string_view() : kGroupWords[group - 1];
}

}  // namespace tav::engine
