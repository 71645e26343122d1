#include "platform/ipc/runtime_names.h"

#include <sys/un.h>

#include <cstdio>

#include "common/app_paths.h"

namespace tav {

namespace {

// Longest readable part: enough to tell windows apart in a folder listing.
constexpr size_t kMaxReadable = 40;
// Longest extension the callers append (".sock", ".lock").
constexpr size_t kExtension = 5;

bool IsSafeChar(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

}  // namespace

uint64_t Fnv1a64(std::string_view bytes) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string RuntimeFileBase(std::string_view prefix, std::string_view display,
                            std::string_view key) {
    const std::string dir = RuntimeDir();
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv1a64(key)));

    // sun_path holds the path and its terminating zero.
    const size_t limit = sizeof(sockaddr_un::sun_path) - 1;
    const size_t fixed = dir.size() + prefix.size() + 2 + 16 + kExtension;
    size_t room = fixed < limit ? limit - fixed : 0;
    if (room > kMaxReadable) room = kMaxReadable;

    std::string readable;
    for (unsigned char c : display) {
        if (readable.size() >= room) break;
        readable += IsSafeChar(c) ? static_cast<char>(c) : '_';
    }
    // A leading "." or "-" would make a hidden file or look like an option.
    if (!readable.empty() && (readable[0] == '.' || readable[0] == '-')) readable[0] = '_';

    std::string path = dir;
    path.append(prefix).append("-").append(readable).append("-").append(hash);
    return path;
}

}  // namespace tav
