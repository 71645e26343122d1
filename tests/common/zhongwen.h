#pragma once
// The word 中文 in the two encodings the string tests convert between.
#include <string>

inline const std::string kGbkZhongWen = "\xD6\xD0\xCE\xC4";  // 中文
inline const std::string kUtf8ZhongWen = "\xE4\xB8\xAD\xE6\x96\x87";
