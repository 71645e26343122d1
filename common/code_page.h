#pragma once
// Internal helpers of StringUtil: iconv conversions through wide text and the lead-byte
// table of the system code page. Not meant for other callers; use StringUtil.
#include <array>
#include <string>

namespace tav::codepage {

// The iconv name used for UTF-8.
inline constexpr const char* kUtf8 = "UTF-8";

// True when `name` is a spelling of UTF-8 ("utf8", "UTF-8", "CP65001", "65001").
bool IsUtf8Name(const std::string& name);

// The iconv name for a Windows code page number: 0 the system setting, 65001 UTF-8,
// 936 CP936, others "CP<n>" when iconv knows it, else the system setting.
std::string NameForNumber(unsigned codePage);

// True when iconv can convert between `name` and wide text.
bool IsKnown(const std::string& name);

// Decodes `len` bytes in encoding `from` to wide text. A malformed or incomplete sequence
// becomes `invalid` and decoding resumes at the next byte. Throws std::bad_alloc.
std::wstring Decode(const char* data, size_t len, const std::string& from, wchar_t invalid);

// Encodes wide text to `to`. A character that `to` cannot hold (or an invalid code point)
// becomes `unmappable`. Throws std::bad_alloc.
std::string Encode(const wchar_t* data, size_t len, const std::string& to,
                   const std::string& unmappable);

// For each byte value, whether it starts a double-byte character of the system code page
// (a byte that is not a complete character by itself). All false for single-byte pages and
// UTF-8. The table belongs to the calling thread and stays valid until its next call.
const std::array<bool, 256>& LeadBytes();

}  // namespace tav::codepage
