#pragma once
// Random (version 4) UUIDs in their lower-case 36-character text form, without braces:
// "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx". The one maker of the program and its companion (file
// names, result and request identities).
#include <string>
#include <string_view>

namespace tav {

// A new UUID from the kernel's randomness; without it, from the C library's generator.
std::string RandomUuid();

// True when `text` has the UUID text form: 36 characters, hyphens at 8, 13, 18 and 23,
// hexadecimal digits of either case elsewhere (no version check: names written by others count).
bool IsUuid(std::string_view text);

}  // namespace tav
