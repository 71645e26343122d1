// UnitPackageRegistry: what each download report does to a registered unit.
#include "tavurin/runner/unit_package_registry.h"

#include <gtest/gtest.h>

namespace {

struct ReportCase {
    const char* name;
    int32_t unitId;
    const char* status;
    bool requestedAgain;
    // What the registry holds afterwards: -1 progress when the unit is gone.
    bool ready;
    int32_t progress;
};

class RegistryReportTest : public ::testing::TestWithParam<ReportCase> {};

TEST_P(RegistryReportTest, AReportChangesTheUnitAsItSays) {
    const ReportCase& c = GetParam();
    UnitPackageRegistry registry;
    ASSERT_TRUE(registry.Add(7, c.unitId, {"unit_zip_dl/7/x", false, 40}));
    registry.ApplyDownloadStatus(7, c.unitId, c.status, c.requestedAgain);
    EXPECT_EQ(registry.IsReady(7, c.unitId), c.ready);
    EXPECT_EQ(registry.Progress(7, c.unitId), c.progress);
}

INSTANTIATE_TEST_SUITE_P(
    Reports, RegistryReportTest,
    ::testing::Values(ReportCase{"Progress", 12, "65", false, false, 65},
                      ReportCase{"Ready", 12, "TAV_OK", false, true, 40},
                      // A dubbing file is looked for on disk: the registry forgets it.
                      ReportCase{"DubbingFileDone", -12, "TAV_OK", false, false, -1},
                      ReportCase{"Failed", 12, "TAV_ERROR", false, false, -1},
                      // Asked for again while the failure was told: a fresh entry waits.
                      ReportCase{"FailedButAskedAgain", 12, "TAV_ERROR", true, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UnitPackageRegistryTest, AKnownUnitKeepsItsEntryAndUnknownUnitsHearNothing) {
    UnitPackageRegistry registry;
    EXPECT_TRUE(registry.Add(1, 2, {"a", true, 100}));
    // A download registered later for a ready package does not make it unready.
    EXPECT_FALSE(registry.Add(1, 2, {"a", false, 0}));
    EXPECT_TRUE(registry.IsReady(1, 2));

    registry.ApplyDownloadStatus(1, 3, "TAV_OK", false);
    EXPECT_FALSE(registry.IsReady(1, 3));
    EXPECT_EQ(registry.Progress(1, 3), -1);
    EXPECT_EQ(registry.Size(), 1u);

    registry.Clear();
    EXPECT_FALSE(registry.IsReady(1, 2));
    EXPECT_EQ(registry.Size(), 0u);
}

}  // namespace
