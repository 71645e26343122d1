#pragma once
// Names of the lock files and message sockets kept in the per-user runtime folder.
#include <cstdint>
#include <string>
#include <string_view>

namespace tav {

// 64-bit FNV-1a of the bytes; names only need to be distinct, not secret.
uint64_t Fnv1a64(std::string_view bytes);

// The path, without extension, of a runtime file: RuntimeDir() + prefix + "-" + a readable
// rendering of `display` (letters, digits, ".", "-", "_"; others become "_") + "-" + 16 hex
// digits of the hash of `key`. The readable part is cut so that the path with a 5-byte
// extension still fits a Unix socket address; two keys differ in the hash even when their
// readable parts are equal.
std::string RuntimeFileBase(std::string_view prefix, std::string_view display,
                            std::string_view key);

}  // namespace tav
