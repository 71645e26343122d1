/*
 * Checks that RandomUuid yields distinct version 4 texts and that IsUuid takes the hyphenated
 * 36-character form in either letter case but refuses near misses.
 */
#include "common/random_uuid.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// The form every caller names files and identities with: lower case, hyphens, no braces,
// version 4 and the RFC 4122 variant.
TEST(RandomUuid, NewOnesAreLowerCaseVersionFourAndDiffer) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string uuid = tav::RandomUuid();
        // A malformed text ends the test here, so the fixed indexes 14 and 19 below stay within
        // the string.
        ASSERT_TRUE(tav::IsUuid(uuid)) << uuid;
        for (char c : uuid)
            EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
        EXPECT_EQ(uuid[14], '4') << uuid;
        EXPECT_NE(std::string("89ab").find(uuid[19]), std::string::npos) << uuid;
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(RandomUuid, TheTextFormIsChecked) {
    for (const char* good :
         {"0123abcd-89ab-cdef-0123-456789abcdef", "0123ABCD-89AB-CDEF-0123-456789ABCDEF"})
        EXPECT_TRUE(tav::IsUuid(good)) << good;
    // The third text has the right length, 36, but no hyphens, so a check of length and digits
    // alone would wrongly pass it.
    for (const char* bad :
         {"", "../../etc", "0123456789abcdef0123456789abcdef0123",
          "0123456g-89ab-cdef-0123-456789abcdef", "{0123abcd-89ab-cdef-0123-456789abcdef}",
          "0123abcd-89ab-cdef-0123-456789abcde", "0123abcd-89ab-cdef-0123-456789abcdef0",
          "0123abcd+89ab-cdef-0123-456789abcdef"})
        EXPECT_FALSE(tav::IsUuid(bad)) << bad;
}

}  // namespace
