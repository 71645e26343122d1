// The package-key registry on its own.
#include "tavurin/runner/package_keys.h"

#include <gtest/gtest.h>

namespace {

// Swapping the two numbers names a different entry, a later Remember replaces the earlier key, and
// an entry that was removed reads the same as one never stored.
TEST(PackageKeysTest, KeysAreKeptPerUnitAndAnEmptyKeyRemovesOne) {
    PackageKeys keys;
    EXPECT_EQ(keys.KeyOf(1, 2), "");
    keys.Remember(1, 2, "first");
    keys.Remember(2, 1, "other");
    keys.Remember(1, 2, "second");
    EXPECT_EQ(keys.KeyOf(1, 2), "second");
    EXPECT_EQ(keys.KeyOf(2, 1), "other");
    keys.Remember(1, 2, "");
    EXPECT_EQ(keys.KeyOf(1, 2), "");
    EXPECT_EQ(keys.KeyOf(2, 1), "other");
}

}  // namespace
