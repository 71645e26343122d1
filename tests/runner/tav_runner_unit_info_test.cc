// The unit information of the unit player: neighbours in the catalogue (grade filter, packages
// on disk), the result stored within a task, and a practice unit's list.xml, as exact JSON.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/string_util.h"
#include "result_test_util.h"
#include "tests/support/read_refusal.h"

namespace {

using runnertest::Exec;

constexpr char kListXml[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<xml><grade>高二</grade><partName>Part A</partName><playUrl>a.mp3</playUrl>"
    "<config>c=1</config><items>"
    "<item><sid>1</sid><ftime>00:01:05</ftime><timelong>3</timelong>"
    "<itemdata>Hi \"x\"</itemdata></item>"
    "<item><sid>2</sid><ftime>1:05</ftime><itemdata>B</itemdata></item>"
    "</items></xml>";

class UnitInfoTest : public runnertest::ResultsTest {
  protected:
    void SetUp() override {
        ResultsTest::SetUp();
        // Practice units of type 1 in the order stored; 15 is deleted.
        Exec(user(),
             "insert into tav_partabccatalog (unitId, unitName, unitType, gradeName, "
             "isDel) values (11, 'a', 1, '高一', 0), (12, 'b', 1, '高二', 0), "
             "(13, 'c', 1, '高二', 0), (14, 'd', 1, '高一', 0), (15, 'e', 1, '高二', 1), "
             "(16, 'f', 1, '高二', 0), (17, 'g', 2, '高二', 0)");
        for (int id : {11, 12, 14, 15, 16, 17}) runner().SetUnitZipFileReady(1, id);
        for (int id : {11, 13, 16, 99})
            home().write("unit_zip_dl/1/" + std::to_string(id) + "/list.xml", kListXml);
        // Tests: 201 and 202 have all units ready only for 201; 203 has no unit list.
        Exec(user(),
             "insert into tav_testcatalog (testId, testName, gradeName, unitList, isDel) "
             "values (201, 'Test A', '高二', '[{\"unitId\":1,\"unitType\":4},"
             "{\"unitId\":2,\"unitType\":5},{\"unitId\":3,\"unitType\":6}]', 0), "
             "(202, 'Test B', '高二', '[{\"unitId\":7,\"unitType\":5},"
             "{\"unitId\":8,\"unitType\":4},{\"unitId\":9,\"unitType\":6}]', 0), "
             "(203, 'Test C', '高二', '', 0), "
             "(204, 'Test D', '高一', '[{\"unitId\":21,\"unitType\":4},"
             "{\"unitId\":22,\"unitType\":5},{\"unitId\":23,\"unitType\":6}]', 0)");
        for (auto [type, id] : {std::pair{4, 1}, {5, 2}, {6, 3}})
            runner().SetUnitZipFileReady(type, id);
        Exec(user(),
             "insert into tav_resultlist (resultUuid, objId, unitId, type, actionType, "
             "fraction, taskTime, isLocalOnly, isReady, state, fileNo, isUploaded) values "
             "('r-1', 12, 13, 1, 1, 85.5, '', 0, 1, 0, 0, 0), "
             "('r-7', 12, 202, 7, 1, 90, '', 0, 1, 0, 0, 0)");
    }
    // The answer in UTF-8, so that the expectations read as written.
    std::string Unit(int objId, int unitId, const char* grade, int unitType = 1) {
        return StringUtil::AnsiToUtf8(runner().GetPartAbcUnitInfo(objId, unitId, unitType, grade));
    }
    std::string Test(int objId, int testId, const char* grade) {
        return StringUtil::AnsiToUtf8(runner().GetTestCatalogUnitInfo(objId, testId, grade));
    }
};

TEST_F(UnitInfoTest, PracticeUnitJson) {
    EXPECT_EQ(Unit(0, 13, "g11"),
              "{\"preUnitId\":12,\"nextUnitId\":16,\"resultUuid\":\"\",\"resultScore\":0.0,"
              "\"xml\":{\"grade\":\"高二\",\"partName\":\"Part A\","
              "\"playUrl\":\"../unit_zip_dl/1/13/a.mp3\",\"config\":\"c=1\",\"items\":["
              "{\"sid\":1,\"ftime\":65,\"timelong\":3,\"itemdata\":\"Hi \\\"x\\\"\","
              "\"itemWavUrl\":\"\"},"
              "{\"sid\":2,\"ftime\":0,\"timelong\":0,\"itemdata\":\"B\",\"itemWavUrl\":\"\"}]}}");

    struct Case {
        int objId, unitId;
        const char* grade;
        const char* head;  // the answer up to "xml"
    } const cases[] = {
        // No grade filter: 14 (another grade) is the next unit.
        {0, 13, "g9",
         "{\"preUnitId\":12,\"nextUnitId\":14,\"resultUuid\":\"\",\"resultScore\":0.0,"},
        {0, 13, "", "{\"preUnitId\":12,\"nextUnitId\":14,\"resultUuid\":\"\",\"resultScore\":0.0,"},
        // The first unit has no previous one.
        {0, 11, "", "{\"preUnitId\":0,\"nextUnitId\":12,\"resultUuid\":\"\",\"resultScore\":0.0,"},
        // The last unit: its previous unit 13 is not on disk, and there is no next one.
        {0, 16, "g11",
         "{\"preUnitId\":0,\"nextUnitId\":0,\"resultUuid\":\"\",\"resultScore\":0.0,"},
        // Not in the catalogue: the last unit is the previous one.
        {0, 99, "g11",
         "{\"preUnitId\":16,\"nextUnitId\":0,\"resultUuid\":\"\",\"resultScore\":0.0,"},
        // Within a task: no neighbours, the stored result when there is one.
        {12, 13, "g11",
         "{\"preUnitId\":0,\"nextUnitId\":0,\"resultUuid\":\"r-1\",\"resultScore\":85.5,"},
        {12, 11, "g11",
         "{\"preUnitId\":0,\"nextUnitId\":0,\"resultUuid\":\"\",\"resultScore\":0.0,"},
    };
    for (const Case& c : cases) {
        const std::string json = Unit(c.objId, c.unitId, c.grade);
        EXPECT_EQ(json.substr(0, std::string(c.head).size()), c.head)
            << c.objId << "/" << c.unitId << "/" << c.grade << ": " << json;
    }
}

TEST_F(UnitInfoTest, PracticeUnitWithoutContent) {
    EXPECT_EQ(Unit(0, 12, "g11"), "");  // in the catalogue, but no list.xml
    home().write("unit_zip_dl/1/12/list.xml", "<xml><grade>g</grade>");  // not well formed
    EXPECT_EQ(Unit(0, 12, "g11"), "");
    home().write("unit_zip_dl/1/12/list.xml", "<xml><partName>P</partName></xml>");
    EXPECT_EQ(Unit(0, 12, "g11"),
              "{\"preUnitId\":0,\"nextUnitId\":0,\"resultUuid\":\"\",\"resultScore\":0.0,"
              "\"xml\":{\"grade\":\"\",\"partName\":\"P\",\"playUrl\":\"../unit_zip_dl/1/12/\","
              "\"config\":\"\",\"items\":[]}}");
    std::filesystem::remove_all(home().path() / "unit_zip_dl");
    EXPECT_EQ(Unit(0, 11, ""), "");

    // The renderer's runner has no database: the package content without neighbours.
    home().write("unit_zip_dl/1/13/list.xml", kListXml);
    TavRunner renderer;
    renderer.SetAppDir(home().dir());
    renderer.SetInRenderer(true);
    renderer.SetUnitZipFileReady(1, 12);
    const std::string json = StringUtil::AnsiToUtf8(renderer.GetPartAbcUnitInfo(0, 13, 1, "g11"));
    EXPECT_EQ(
        json.rfind("{\"preUnitId\":0,\"nextUnitId\":0,\"resultUuid\":\"\",\"resultScore\":0.0,"
                   "\"xml\":{\"grade\":\"高二\"",
                   0),
        0u)
        << json;
}

TEST_F(UnitInfoTest, TestCatalogJson) {
    // Previous test all ready; next test has no unit list, so it is offered. Units by type.
    EXPECT_EQ(Test(0, 202, "g11"),
              "{\"xml\":{\"grade\":\"高二\",\"partName\":\"Test B\",\"preUnitId\":201,"
              "\"nextUnitId\":203},\"resultUuid\":\"\",\"resultScore\":0.0,\"unitId_a\":8,"
              "\"unitId_b\":7,\"unitId_c\":9}");
    // Neighbours whose units are not all on disk are 0; an empty unit list gives no units.
    EXPECT_EQ(Test(0, 203, ""),
              "{\"xml\":{\"grade\":\"\",\"partName\":\"Test C\",\"preUnitId\":0,"
              "\"nextUnitId\":0},\"resultUuid\":\"\",\"resultScore\":0.0,\"unitId_a\":0,"
              "\"unitId_b\":0,\"unitId_c\":0}");
    // Within a task: the test by its id (whatever its grade), no neighbours, the stored result.
    EXPECT_EQ(Test(12, 202, "g10"),
              "{\"xml\":{\"grade\":\"高一\",\"partName\":\"Test B\",\"preUnitId\":0,"
              "\"nextUnitId\":0},\"resultUuid\":\"r-7\",\"resultScore\":90.0,\"unitId_a\":8,"
              "\"unitId_b\":7,\"unitId_c\":9}");
    // An unknown test still answers, empty.
    EXPECT_EQ(Test(12, 999, "g12"),
              "{\"xml\":{\"grade\":\"高三\",\"partName\":\"\",\"preUnitId\":0,"
              "\"nextUnitId\":0},\"resultUuid\":\"\",\"resultScore\":0.0,\"unitId_a\":0,"
              "\"unitId_b\":0,\"unitId_c\":0}");
}

// A catalogue that could not be read used to answer as one without neighbours; the reply is ""
// then, as when the unit's content cannot be read.
TEST_F(UnitInfoTest, AnUnreadableCatalogueAnswersNothing) {
    ASSERT_NE(Unit(0, 13, "g11"), "");
    ASSERT_NE(Test(0, 201, "g11"), "");
    ASSERT_NE(Test(12, 202, "g11"), "");
    {
        tavtest::ReadRefusal refusal(user(), "tav_partabccatalog");
        EXPECT_EQ(Unit(0, 13, "g11"), "");
    }
    tavtest::ReadRefusal refusal(user(), "tav_testcatalog");
    EXPECT_EQ(Test(0, 201, "g11"), "");
    EXPECT_EQ(Test(12, 202, "g11"), "");
}

}  // namespace
