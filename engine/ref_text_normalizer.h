#pragma once
// Reduction of displayed reference texts (system code page) to words separated by spaces, and
// numbers written out in English.
#include <string>
#include <vector>

class RefTextNormalizer {
  public:
    // Punctuation becomes spaces; speaker marks, brackets, quotes and control characters go.
    static std::string Normalize(std::string text);
    // Keeps an apostrophe only between two ASCII letters.
    static std::string FixLetterApostrophes(std::string text);
    // Keeps a comma only between two ASCII digits.
    static std::string FixDigitCommas(std::string text);
    // English words of a run of decimal digits; "invalid input" or "too long input" (over 52
    // digits).
    static std::string NumberToWords(const std::string& digits);
    // Words of digit values 0-9, least significant first.
    static std::string DigitsToWords(const std::vector<int>& digits);
};
