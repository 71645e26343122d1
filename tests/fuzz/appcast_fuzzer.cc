// The update feed: a fuzzed appcast, and the version comparison on the versions it names.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/shell/appcast.h"
#include "tests/fuzz/fuzz_support.h"

// Parses the input as an appcast and, when an item comes back, compares its version with itself
// and with its display version in both directions. A refusal must carry an error text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string xml(reinterpret_cast<const char*>(data), size);
    std::string error;
    auto item = tav::updater::ParseAppcast(xml, &error);
    if (!item) {
        tavfuzz::Check(!error.empty(), "a refused appcast without a reason");
        return 0;
    }
    tavfuzz::Check(!item->version.empty(), "an item without a version");
    const std::string& v = item->version;
    const std::string& s = item->DisplayVersion();
    tavfuzz::Check(tav::updater::CompareVersions(v, v) == 0, "a version unequal to itself: " + v);
    const int ab = tav::updater::CompareVersions(v, s);
    const int ba = tav::updater::CompareVersions(s, v);
    // Swapping the arguments must flip the sign: ab below zero needs ba above zero, and zero must
    // answer zero.
    tavfuzz::Check((ab < 0) == (ba > 0) && (ab == 0) == (ba == 0),
                   "an asymmetric comparison: " + v + " / " + s);
    return 0;
}
