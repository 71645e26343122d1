// The resources of one resource group of a contest stage: package state, pictures, names,
// the pupil's scores and the submit flags.
#include "tests/pages_contest/contest_page_test.h"
#include "tests/support/temp_dir.h"

namespace {

using contesttest::StageInfoRow;
using pagetest::Gbk;

// Checks the page that lists the resources of one group of a contest stage, through its normal and
// its dubbing template. Groups builds the stored group list, AddResult inserts the pupil's result
// rows, and Page renders for activity 4, stage 9 and group 2. The page combines three sources: the
// stage row, the package and picture folders, and, only when the group uploads audio, the result
// rows. The ids in the rows therefore have to agree with the fixed query of Page.
class StageResourceTest : public contesttest::ContestPageTest {
  protected:
    StageResourceTest() {
        WriteDumpTemplate("main_trainingKyds_ifm.tpl");
        WriteDumpTemplate("main_trainingKydsDub_ifm.tpl");
    }
    // A result row of a contest resource: objId is the negated stage id.
    void AddResult(int objId, int groupId, int resourceId, double fraction, bool ready,
                   const std::string& uuid) {
        // type holds the group id and actionType the resource id; unitId is fixed to the activity
        // of Page. All rows share one taskTime, so only the order of insertion sets them apart.
        Exec(
            "INSERT INTO tav_resultlist (resultUuid, objId, unitId, type, actionType, fraction, "
            "taskTime,"
            " isLocalOnly, isReady, state, fileNo, isUploaded) VALUES "
            "(?,?,?,?,?,?,'20190101000000',0,?,0,0,0)",
            {uuid, objId, 4, groupId, resourceId, fraction, ready ? 1 : 0});
    }
    // The wanted group comes second, so it has to be found by its id. Its resources cover a full
    // web address with a capital extension, a missing name and type, a text id instead of a
    // number, and a path that climbs upwards.
    static std::string Groups(int uploadAudio) {
        return R"([{"id":1,"name":"Other"},{"id":2,"name":"Group <2>","uploadAudio":)" +
               std::to_string(uploadAudio) +
               R"(,"resList":[
                 {"id":31,"resName":"Lesson","resPath":"https://res.example/pkg/Lesson1.ZIP","resImg":"img/a.png","resType":3},
                 {"id":32,"resName":"","resPath":"x/y/b.zip"},
                 {"id":"sync","resName":"ignored","resPath":"z"},
                 {"id":33,"resName":"Up","resPath":"../../evil"}]}])";
    }
    tavtest::RenderedPage Page(const char* name = "main_trainingKyds_ifm.tpl") {
        return Render(name, "activityId=4&stageId=9&groupId=2");
    }
};

TEST_F(StageResourceTest, ResourcesOfTheGroupWithPackagesAndPictures) {
    AddStageInfo({.stageId = 9, .resGroupList = Groups(0), .trainingType = 0, .paramData = "p=1"});
    // The folder is the last part of resPath without its extension, and this marker file makes it
    // count as an installed package.
    WriteFile("unit_zip_dl/AcitivityRes/Lesson1/__tav__", "");
    WriteFile("activity_img_dl/a.png", "not an image");
    AddResult(-9, 2, 31, 87.26, false, "r1");
    Exec(
        "INSERT INTO tav_filmMyDubUpload (resultId, userId, cartoonId, score) VALUES (1, 1001, 5, "
        "80)");

    for (const char* name : {"main_trainingKyds_ifm.tpl", "main_trainingKydsDub_ifm.tpl"}) {
        SCOPED_TRACE(name);
        // The training type has to suit the template being rendered. The last pass leaves it at 1,
        // which the dubbing checks after the loop rely on.
        Exec("UPDATE tav_activitystageinfo SET trainingType = ?",
             {std::string(name).find("Dub") != std::string::npos ? 1 : 0});
        const tavtest::RenderedPage page = Page(name);
        EXPECT_EQ(page.text("RESGROUP_NAME"), "Group &lt;2&gt;");
        EXPECT_FALSE(page.has("GROUP_NORESULT"));
        EXPECT_EQ(page.text("NEED_SUBMIT"), "0");
        EXPECT_EQ(page.text("CAN_SUBMIT"), "0");  // results are not read without uploads
        EXPECT_NE(page.text("REC_ID"), "0");
        // The entry with the text id is listed as well, so there are four rows.
        ASSERT_EQ(page.rows("UNIT_INFO").size(), 4u);
        EXPECT_EQ(page.cell("UNIT_INFO", 0, "UNIT_FILE_ID"), "Lesson1");
        EXPECT_EQ(page.cell("UNIT_INFO", 0, "UNIT_RES_TYPE"), "3");
        EXPECT_EQ(page.cell("UNIT_INFO", 0, "UNIT_HAS_PIC"), "0");
        EXPECT_EQ(page.cell("UNIT_INFO", 0, "UNIT_IMG_LOCAL"), "../activity_img_dl/a.png");
        EXPECT_EQ(page.cell("UNIT_INFO", 0, "UNIT_IMG_WEB"),
                  runner().GetServerBaseUrl() + "img/a.png");
        // A result for resource 31 is stored, but this group does not upload, so the row shows no
        // score.
        EXPECT_EQ(page.cell("UNIT_INFO", 0, "UNIT_DEFEN_STATUS"), "none_defen");
        EXPECT_EQ(page.cell("UNIT_INFO", 1, "UNIT_NAME"), Gbk("[未命名]"));
        EXPECT_EQ(page.cell("UNIT_INFO", 1, "UNIT_ZIP_STATUS"), "none_zipfile");
        EXPECT_EQ(page.cell("UNIT_INFO", 1, "UNIT_RES_TYPE"), "0");
        // The text id becomes -1 and the stored name is replaced by a fixed one. This entry counts
        // as installed although no folder exists for it.
        EXPECT_EQ(page.cell("UNIT_INFO", 2, "UNIT_ID"), "-1");
        EXPECT_EQ(page.cell("UNIT_INFO", 2, "UNIT_NAME"), Gbk("[同步训练]"));
        EXPECT_EQ(page.cell("UNIT_INFO", 2, "UNIT_ZIP_STATUS"), "already_zipfile");
        // A package path that would climb out of the package folders is never looked at.
        EXPECT_EQ(page.cell("UNIT_INFO", 3, "UNIT_ZIP_STATUS"), "none_zipfile");
        EXPECT_EQ(page.cell("UNIT_INFO", 0, "UNIT_PARAMDATA"), "p=1");
    }
    // Dubbing stages need the sentence file too.
    EXPECT_EQ(Page("main_trainingKydsDub_ifm.tpl").cell("UNIT_INFO", 0, "UNIT_ZIP_STATUS"),
              "none_zipfile");
    WriteFile("unit_zip_dl/AcitivityRes/Lesson1/allSen.dat", "x");
    EXPECT_EQ(Page("main_trainingKydsDub_ifm.tpl").cell("UNIT_INFO", 0, "UNIT_ZIP_STATUS"),
              "already_zipfile");
    Exec("UPDATE tav_activitystageinfo SET trainingType = 0");
    EXPECT_EQ(Page().cell("UNIT_INFO", 0, "UNIT_ZIP_STATUS"), "already_zipfile");

    // The dubbing uploads the upload list page shows are left alone.
    sql::RecordSet left(UserDb().handle());
    ASSERT_TRUE(left.query("SELECT * FROM tav_filmMyDubUpload", {}));
    EXPECT_EQ(left.count(), 1);
}

TEST_F(StageResourceTest, ScoresAndSubmitFlagsOfUploadingGroups) {
    AddStageInfo({.stageId = 9, .resGroupList = Groups(1)});
    // Scores are shown with one decimal, so 87.26 appears as 87.3. The first row of a resource
    // wins, and the 12.0 inserted after it is not shown.
    AddResult(-9, 2, 31, 87.26, false, "r1");
    AddResult(-9, 2, 31, 12.0, false, "r2");  // a later row of the same resource
    AddResult(9, 2, 32, 50.0, false, "r3");   // positive stage id: not a contest result
    AddResult(-9, 1, 32, 50.0, false, "r4");  // another group
    const tavtest::RenderedPage page = Page();
    EXPECT_EQ(page.text("NEED_SUBMIT"), "1");
    EXPECT_EQ(page.text("CAN_SUBMIT"), "1");
    EXPECT_EQ(page.text("HAS_SUBMIT"), "0");
    EXPECT_EQ(page.cell("UNIT_INFO", 0, "UNIT_DISP_SCORE0"), "87.3");
    // A scored resource leaves the status unset; only one without a score gets none_defen.
    EXPECT_EQ(page.cell("UNIT_INFO", 0, "UNIT_DEFEN_STATUS"), "<unset>");
    EXPECT_EQ(page.cell("UNIT_INFO", 1, "UNIT_DISP_SCORE0"), "");
    EXPECT_EQ(page.cell("UNIT_INFO", 1, "UNIT_DEFEN_STATUS"), "none_defen");
    EXPECT_EQ(page.cell("UNIT_INFO", 0, "UNIT_UPLOAD_AUDIO"), "1");

    // A single ready row, here for resource 33, marks the whole group as submitted. The scores of
    // rows that are not ready then disappear, including the 87.3 of resource 31.
    AddResult(-9, 2, 33, 70.0, true, "r5");
    const tavtest::RenderedPage submitted = Page();
    EXPECT_EQ(submitted.text("HAS_SUBMIT"), "1");
    EXPECT_EQ(submitted.cell("UNIT_INFO", 0, "UNIT_DISP_SCORE0"), "");
    EXPECT_EQ(submitted.cell("UNIT_INFO", 0, "UNIT_DEFEN_STATUS"), "none_defen");
}

TEST_F(StageResourceTest, MissingStageOrGroup) {
    const tavtest::RenderedPage noStage = Page();
    // Without a stage the list is not set at all, while a known stage without the group gives a
    // list with no rows.
    EXPECT_FALSE(noStage.has("UNIT_INFO"));
    EXPECT_EQ(noStage.text("GROUP_NORESULT"), "noresult");
    EXPECT_EQ(noStage.text("REC_ID"), "0");
    // The stage exists now, but its only group has id 5 and the page asks for 2.
    AddStageInfo({.stageId = 9, .resGroupList = R"([{"id":5}])"});
    const tavtest::RenderedPage noGroup = Page();
    EXPECT_TRUE(noGroup.has("UNIT_INFO"));
    EXPECT_TRUE(noGroup.rows("UNIT_INFO").empty());
    EXPECT_EQ(noGroup.text("GROUP_NORESULT"), "noresult");
    EXPECT_EQ(noGroup.text("RESGROUP_NAME"), "");
}

}  // namespace
