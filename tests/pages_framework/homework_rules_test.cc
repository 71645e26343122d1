// Package addresses of homework units: the standard resource base is a setting without a
// default, so no address is rewritten onto a host nobody configured.
#include "pages/homework_rules.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

using tavpages::homework::ClassifyPackageAddress;

TEST(HomeworkPackageAddressTest, StandardPackagesAreKnownOnlyByTheConfiguredBase) {
    const std::string zip = "http://res.example/res/zip/a.zip";
    {
        tavtest::ScopedEnv unset("TAV_STANDARD_RES_BASE", "");
        const auto p = ClassifyPackageAddress(zip);
        EXPECT_TRUE(p.external);
        EXPECT_EQ(p.address, zip);
    }
    tavtest::ScopedEnv base("TAV_STANDARD_RES_BASE", "http://res.example/res");
    const auto p = ClassifyPackageAddress(zip);
    EXPECT_FALSE(p.external);
    EXPECT_EQ(p.address, "/zip/a.zip");
}

}  // namespace
