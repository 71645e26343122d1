#pragma once
// The English words used to write numbers out: unit words (0-19 and the tens) and scale words
// indexed by a digit's position counted from the units digit.
#include <string_view>

namespace tav::engine {

inline constexpr int kUnitWordCount = 30;
inline constexpr int kScaleWordCount = 55;

// 0-19 as words, 20 "twenty", 21-22 empty, 23-29 "thirty" to "ninety".
std::string_view UnitWord(int index);
// Tens word of a digit 2-9 ("twenty" .. "ninety").
std::string_view TensWord(int digit);
// Scale word of a digit position: 2 "hundred", 3k and 3k+1 the word of group k, else empty
// (position 14 holds a single space).
std::string_view ScaleWord(int position);

}  // namespace tav::engine
