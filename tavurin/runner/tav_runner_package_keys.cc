// Unpacking keys of unit packages, kept in the process instead of in pages.
#include "tavurin/runner/tav_runner.h"

void TavRunner::RememberPackageKey(int32_t unitType, int32_t unitId, const std::string& key) {
    std::lock_guard<std::mutex> guard(packageKeyLock_);
    if (key.empty()) {
        packageKeys_.erase({unitType, unitId});
    } else {
        packageKeys_[{unitType, unitId}] = key;
    }
}

std::string TavRunner::PackageKeyOf(int32_t unitType, int32_t unitId) const {
    std::lock_guard<std::mutex> guard(packageKeyLock_);
    auto it = packageKeys_.find({unitType, unitId});
    return it == packageKeys_.end() ? std::string() : it->second;
}
