// Unpacking keys of unit packages, kept in the process instead of in pages.
#include "tavurin/runner/package_keys.h"

void PackageKeys::Remember(int32_t unitType, int32_t unitId, const std::string& key) {
    std::lock_guard<std::mutex> guard(lock_);
    if (key.empty()) {
        keys_.erase({unitType, unitId});
    } else {
        keys_[{unitType, unitId}] = key;
    }
}

std::string PackageKeys::KeyOf(int32_t unitType, int32_t unitId) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = keys_.find({unitType, unitId});
    return it == keys_.end() ? std::string() : it->second;
}
