// UnitInfo on its own: neighbours decided by the registry it is given, what it answers without
// the user's database, and the content index it owns across a change of user.
#include "tavurin/runner/unit_info.h"

#include <gtest/gtest.h>

#include <string>

#include "common/string_util.h"
#include "fake_runner_host.h"
#include "tavurin/runner/unit_package_registry.h"
#include "tests/support/db_rows.h"

namespace {

using tavtest::Exec;

class UnitInfoServiceTest : public ::testing::Test {
  protected:
    UnitInfoServiceTest() : info_(host_, packages_) { host_.SetUser(12); }

    sql::Database& User() { return host_.OpenUserDatabase(); }
    // The head of the practice-unit answer, up to its list.xml part.
    std::string Head(int objId, int unitId) {
        const std::string json = info_.PartAbcUnitInfo(objId, unitId, 2, "g10");
        return json.substr(0, json.find(",\"xml\""));
    }

    tavtest::ScopedEnv codepage_{"TAV_CODEPAGE", "CP936"};
    tavtest::TempDir dir_;
    runnertest::FakeRunnerHost host_{dir_.dir()};
    UnitPackageRegistry packages_;
    UnitInfo info_;
};

TEST_F(UnitInfoServiceTest, NeighboursAreTheReadyPackagesOfTheRegistry) {
    Exec(
        User(),
        "insert into tav_partabccatalog (unitId, unitName, unitType, gradeName, isDel) values "
        "(21, 'a', 2, '\xE9\xAB\x98\xE4\xB8\x80', 0), (22, 'b', 2, '\xE9\xAB\x98\xE4\xB8\x80', 0), "
        "(23, 'c', 2, '\xE9\xAB\x98\xE4\xB8\x80', 0)");
    Exec(User(),
         "insert into tav_resultlist (resultUuid, objId, unitId, type, actionType, fraction, "
         "taskTime, isLocalOnly, isReady, state, fileNo, isUploaded) values "
         "('r-9', 4, 22, 2, 1, 70, '', 0, 1, 0, 0, 0)");
    dir_.write("unit_zip_dl/2/22/list.xml", "<xml><partName>P</partName></xml>");

    EXPECT_EQ(Head(0, 22),
              "{\"preUnitId\":0,\"nextUnitId\":0,\"resultUuid\":\"\",\"resultScore\":0.0");
    packages_.Add(2, 21, {"", true, 100});
    packages_.Add(2, 23, {"", false, 0});  // still downloading
    EXPECT_EQ(Head(0, 22),
              "{\"preUnitId\":21,\"nextUnitId\":0,\"resultUuid\":\"\",\"resultScore\":0.0");
    packages_.ApplyDownloadStatus(2, 23, "TAV_OK", false);
    EXPECT_EQ(Head(0, 22),
              "{\"preUnitId\":21,\"nextUnitId\":23,\"resultUuid\":\"\",\"resultScore\":0.0");
    EXPECT_EQ(Head(4, 22),
              "{\"preUnitId\":0,\"nextUnitId\":0,\"resultUuid\":\"r-9\",\"resultScore\":70.0");

    // Nobody logged in: the package's content alone, as the renderer answers it.
    host_.SetUser(0);
    EXPECT_EQ(info_.PartAbcUnitInfo(4, 22, 2, "g10"),
              "{\"preUnitId\":0,\"nextUnitId\":0,\"resultUuid\":\"\",\"resultScore\":0.0,"
              "\"xml\":{\"grade\":\"\",\"partName\":\"P\",\"playUrl\":\"../unit_zip_dl/2/22/\","
              "\"config\":\"\",\"items\":[]}}");
    EXPECT_EQ(info_.TestCatalogUnitInfo(4, 201, "g10"),
              "{\"xml\":{\"grade\":\"\xB8\xDF\xD2\xBB\",\"partName\":\"\",\"preUnitId\":0,"
              "\"nextUnitId\":0},\"resultUuid\":\"\",\"resultScore\":0.0,\"unitId_a\":0,"
              "\"unitId_b\":0,\"unitId_c\":0}");
}

TEST_F(UnitInfoServiceTest, TheContentIndexOutlivesAChangeOfUserUntilTheNextRebuild) {
    // The name's second byte in the code page is a backslash: the list is parsed before the
    // conversion, so the name arrives whole.
    Exec(User(),
         "insert into tav_bookcatalog (bookId, bookName, lessonList, isDel) values (1, 'b', "
         "'[{\"unitList\":[{\"unitId\":12,\"unitType\":3,\"unitName\":\"\xE6\xB7\xBA\","
         "\"content\":\"c\\\\d\"}]}]', 0)");
    Exec(User(),
         "insert into tav_filmtrackNewcatalog (unitId, unitType, name, gradeId, content, isDel) "
         "values (12, 3, 'later', 0, 'x', 0), (3, 12, 'film', 0, 'f', 0)");
    EXPECT_TRUE(info_.LoadContentIndex());
    std::string name, content;
    ASSERT_TRUE(info_.FindContent(12, 3, name, content));
    EXPECT_EQ(name, "\x9C\x5C");
    EXPECT_EQ(content, "c\\d");
    ASSERT_TRUE(info_.FindContent(3, 12, name, content));
    EXPECT_EQ(name, "film");

    host_.SetUser(13);
    EXPECT_TRUE(info_.FindContent(12, 3, name, content));
    EXPECT_TRUE(info_.LoadContentIndex());  // user 13's catalogues are empty
    EXPECT_FALSE(info_.FindContent(12, 3, name, content));
    host_.SetUser(0);
    EXPECT_FALSE(info_.LoadContentIndex());
    name = "kept";
    EXPECT_FALSE(info_.FindContent(3, 12, name, content));
    EXPECT_EQ(name, "kept");
}

}  // namespace
