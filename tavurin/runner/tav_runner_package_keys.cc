// TavRunner: unpacking keys of unit packages, forwarded to PackageKeys (package_keys.h).
#include "tavurin/runner/package_keys.h"
#include "tavurin/runner/tav_runner.h"

void TavRunner::RememberPackageKey(int32_t unitType, int32_t unitId, const std::string& key) {
    packageKeys_.Call(&PackageKeys::Remember, unitType, unitId, key);
}

std::string TavRunner::PackageKeyOf(int32_t unitType, int32_t unitId) const {
    return packageKeys_.Call(&PackageKeys::KeyOf, unitType, unitId);
}
