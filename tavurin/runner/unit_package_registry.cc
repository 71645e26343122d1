/*
 * Holds the known unit packages in one map and turns download reports into changes of it. Entries
 * come in only through Add; ApplyDownloadStatus alters or erases existing ones, so a unit must be
 * added before its reports count. The lookups return plain values, and nothing refers into the map
 * once the lock is released.
 */
#include "tavurin/runner/unit_package_registry.h"

#include <cstdlib>

#include "tavurin/runner/job_reports.h"

using tavnames::kStatusError;
using tavnames::kStatusOk;

bool UnitPackageRegistry::Add(int32_t unitType, int32_t unitId, Entry entry) {
    std::lock_guard<std::mutex> guard(lock_);
    return units_.emplace(std::make_pair(unitType, unitId), std::move(entry)).second;
}

bool UnitPackageRegistry::IsReady(int32_t unitType, int32_t unitId) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = units_.find({unitType, unitId});
    return it != units_.end() && it->second.ready;
}

int32_t UnitPackageRegistry::Progress(int32_t unitType, int32_t unitId) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = units_.find({unitType, unitId});
    return it == units_.end() ? -1 : it->second.progress;
}

void UnitPackageRegistry::Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    units_.clear();
}

size_t UnitPackageRegistry::Size() const {
    std::lock_guard<std::mutex> guard(lock_);
    return units_.size();
}

void UnitPackageRegistry::ApplyDownloadStatus(int32_t unitType, int32_t unitId,
                                              const std::string& status, bool requestedAgain) {
    std::lock_guard<std::mutex> guard(lock_);
    auto entry = units_.find({unitType, unitId});
    if (entry == units_.end()) return;
    // Must come before the plain error case, which would match too and erase the entry. The folder
    // is kept.
    if (status == kStatusError && requestedAgain) {
        entry->second.ready = false;
        entry->second.progress = 0;
    } else if (status == kStatusError) {
        units_.erase(entry);
    } else if (status == kStatusOk) {
        if (unitId < 0) {
            units_.erase(entry);
        } else {
            entry->second.ready = true;
        }
    } else {
        // "45" sets 45, and text that is no number sets 0; the ready flag is left as it was.
        entry->second.progress = std::atoi(status.c_str());
    }
}
