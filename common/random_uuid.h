#pragma once
// Random (version 4) UUIDs in their lower-case 36-character text form.
#include <string>

namespace tav {

// A new UUID from the kernel's randomness; without it, from the C library's generator.
std::string RandomUuid();

}  // namespace tav
