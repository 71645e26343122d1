// The changed-unit check of the start-up over the real request: the stored time stamp goes to
// the server, the units it names are deleted from the unit folder and its new stamp is kept.
#include <filesystem>

#include "tavurin/httpclient/httpclient_session.h"
#include "tests/httpclient/httpclient_test_util.h"

namespace {

using httptest::HttpClientTest;
using tavtest::FakeTavApi;

constexpr char kPath[] = "/tavurinweb/index/modifyUnitList.do";

TEST_F(HttpClientTest, ChangedUnitCheckOverTheServer) {
    HttpSessionBackend backend;
    // Replies that fail the data-result check, or none at all, report nothing.
    api().json(kPath, R"({"code":200,"data":{"result":false,"updateList":[{"unitId":5}]}})",
               FakeTavApi::kHeaders);
    EXPECT_FALSE(backend.GetChangedUnits(base(), "1").has_value());
    EXPECT_FALSE(backend.GetChangedUnits(base() + "nowhere/", "1").has_value());

    api().json(kPath,
               R"({"code":200,"data":{"result":true,"timestamp":"20250101000000",)"
               R"("updateList":[{"unitId":5},{"unitId":"6"},{"unitId":-2}]}})",
               FakeTavApi::kHeaders);
    const auto changed = backend.GetChangedUnits(base(), "20240101000000");
    ASSERT_TRUE(changed.has_value());
    EXPECT_EQ(changed->unitIds, (std::vector<int>{5, -2}));
    EXPECT_EQ(changed->timeStamp, "20250101000000");
    EXPECT_EQ(FakeTavApi::param(Last(kPath), "timestamp"), "20240101000000");

    // The start-up asks with the stored stamp, deletes unit 5 and stores the new stamp.
    runner().SetSessionBackend(&backend);
    runner().SetZipLogTimeStamp("20240601000000");
    home().write("unit_zip_dl/2/5/__tav__", "");
    home().write("unit_zip_dl/2/7/__tav__", "");
    runner().RunUnitFolderStartup(false);
    EXPECT_EQ(FakeTavApi::param(Last(kPath), "timestamp"), "20240601000000");
    EXPECT_FALSE(std::filesystem::exists(home().path() / "unit_zip_dl/2/5"));
    EXPECT_TRUE(runner().IsUnitZipFileReady(2, 7));
    EXPECT_EQ(runner().GetZipLogTimeStamp(), "20250101000000");
    runner().SetSessionBackend(nullptr);
    ExpectNoProblems();
}

}  // namespace
