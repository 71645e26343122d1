#pragma once
// PackageKeys: unpacking keys of unit packages that catalogue pages received from the
// server, by (unit type, unit id). The keys stay in the browser process; a page hands the
// front end a marker instead, and the package download resolves it here.
//
// Threads: any thread, under the registry's own lock.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

class PackageKeys {
  public:
    // A later key of a unit replaces the earlier one; an empty key removes it.
    void Remember(int32_t unitType, int32_t unitId, const std::string& key);
    // The key of a unit; empty when none was remembered.
    std::string KeyOf(int32_t unitType, int32_t unitId) const;

  private:
    mutable std::mutex lock_;
    std::map<std::pair<int32_t, int32_t>, std::string> keys_;
};
