// Part A, B and C catalogues, their grade menus, the simulation side menu and test list; and
// every template name of the exam pages served by its class.
#include "pages/template_page_factory.h"
#include "tavurin/runner/tav_runner.h"
#include "tests/pages_exam/exam_page_test.h"

namespace {

using pagetest::CatalogRow;
using pagetest::Gbk;

// Fixture for the catalogue pages. Its helpers fill the two tables the pages read:
// tav_partabccatalog for the units of Parts A, B and C, and tav_testcatalog for the simulation
// tests. Each test then sets modules or zip states on the runner and renders.
class CataloguePagesTest : public examtest::ExamPageTest {
  protected:
    CataloguePagesTest() {
        for (const char* name : {"partA_list.tpl", "partB_list.tpl", "partC_list.tpl",
                                 "right_partA.tpl", "right_partB.tpl", "right_partC.tpl",
                                 "right_simulation.tpl", "simulation_list.tpl"}) {
            WriteDumpTemplate(name);
        }
    }
    // Fields a test does not name keep the defaults of CatalogRow, and some checks rely on them:
    // the "u.zip" expected in the first test comes from there.
    void AddUnit(const CatalogRow& r) {
        Exec(pagetest::kCatalogInsert, pagetest::CatalogValues(r));
    }
    // Fills just the columns the grade menus depend on and leaves the rest to the table's
    // defaults. A unit counts for a menu by its type, its exact grade name and isDel.
    void AddUnitOfGrade(int id, int type, const char* grade, int isDel = 0) {
        Exec(
            "INSERT INTO tav_partabccatalog (unitId, unitName, unitType, gradeName, isDel) VALUES "
            "(?,?,?,?,?)",
            {id, "u", type, grade, isDel});
    }
    // `units` is stored as given, so a test can pass broken JSON. The test name is derived from
    // the id: 6 gives "T6".
    void AddTest(int id, const std::string& units, int isDel = 0, const std::string& pic = "") {
        Exec(
            "INSERT INTO tav_testcatalog (testId, testName, picurl, unitList, isDel) VALUES "
            "(?,?,?,?,?)",
            {id, "T" + std::to_string(id), pic, units, isDel});
    }
};

// Unit types 4, 5 and 6 belong to Parts A, B and C. Both isDel 1 and isDel -1 hide a unit, so any
// test for deletion has to be "not zero" and not "greater than zero".
TEST_F(CataloguePagesTest, PartListsShowTheirOwnUnits) {
    AddUnit({.unitId = 1, .unitName = "A1", .unitType = 4});
    AddUnit({.unitId = 2, .unitName = "A2", .unitType = 4, .picurl = "p.jpg", .isDel = 1});
    AddUnit({.unitId = 3, .unitName = "B1", .unitType = 5, .picurl = " "});
    AddUnit({.unitId = 4, .unitName = "C1", .unitType = 6, .isDel = -1});
    // The arguments are the unit type and then the unit id: this marks Part A's unit 1 as ready.
    // Part B's unit is left alone and must report none_zipfile.
    runner().SetUnitZipFileReady(4, 1);
    const std::string host = runner().GetResourceHost();
    const tavtest::RenderedPage a = Render("partA_list.tpl");
    EXPECT_EQ(a.text("VAR_GRADE"), "");
    ASSERT_EQ(a.rows("UNIT_INFO").size(), 1u);
    // No picture was given, so the page puts in its default image. Part B's unit below has a
    // single blank as its picture, which is not empty and is passed through unchanged.
    EXPECT_EQ(a.cell("UNIT_INFO", 0, "UNIT_PIC"), "images/L_030102.jpg");
    EXPECT_EQ(a.cell("UNIT_INFO", 0, "UNIT_ZIP_STATUS"), "already_zipfile");
    // The zip address is the resource host without its last character, followed by the stored
    // zipFile.
    EXPECT_EQ(a.cell("UNIT_INFO", 0, "UNIT_ZIPFILE"), host.substr(0, host.size() - 1) + "u.zip");
    const tavtest::RenderedPage b = Render("partB_list.tpl");
    ASSERT_EQ(b.rows("UNIT_INFO").size(), 1u);
    EXPECT_EQ(b.cell("UNIT_INFO", 0, "UNIT_TYPE"), "5");
    EXPECT_EQ(b.cell("UNIT_INFO", 0, "UNIT_PIC"), " ");
    EXPECT_EQ(b.cell("UNIT_INFO", 0, "UNIT_ZIP_STATUS"), "none_zipfile");
    const tavtest::RenderedPage c = Render("partC_list.tpl");
    // The one Part C unit is deleted. The loop is still set, but with no rows.
    EXPECT_TRUE(c.has("UNIT_INFO"));
    EXPECT_TRUE(c.rows("UNIT_INFO").empty());
}

// The menu offers the three senior grades and hides those without units. The entry marked active
// is the lowest grade shown, whatever order the units were added in.
TEST_F(CataloguePagesTest, GradeMenusShowTheGradesThatHaveUnits) {
    struct Case {
        std::vector<const char*> grades;  // grades of Part B units
        // Index 0, 1 and 2 stand for G10, G11 and G12, in step with styleVars and classVars below.
        // An empty style means the entry is visible.
        const char* styles[3];
        const char* classes[3];
        const char* active;
    };
    const char* hidden = "display: none;";
    // When none of the three grades has a unit, nothing is hidden and g10 is active. The fourth
    // case reaches this state with rows present: one grade is outside the menu, and the other has
    // a trailing blank and so does not match.
    const Case cases[] = {
        {{"高二"}, {hidden, "", hidden}, {"blnormal", "active", "blnormal"}, "g11"},
        {{"高一", "高三"}, {"", hidden, ""}, {"active", "blnormal", "blnormal"}, "g10"},
        {{"高三", "高二", "高一"}, {"", "", ""}, {"active", "blnormal", "blnormal"}, "g10"},
        {{"八年级", "高二 "}, {"", "", ""}, {"active", "blnormal", "blnormal"}, "g10"},
        {{}, {"", "", ""}, {"active", "blnormal", "blnormal"}, "g10"},
    };
    const char* styleVars[] = {"TD_STYLE_G10", "TD_STYLE_G11", "TD_STYLE_G12"};
    const char* classVars[] = {"TD_CLASS_G10", "TD_CLASS_G11", "TD_CLASS_G12"};
    for (const Case& c : cases) {
        // The ids restart at 1 and rows 90 and 91 are inserted again in each case, so the table
        // has to be emptied first.
        Exec("DELETE FROM tav_partabccatalog");
        int id = 1;
        for (const char* g : c.grades) AddUnitOfGrade(id++, 5, g);
        // These two rows name the grade that the second case expects to be hidden. If the page
        // ignored the unit type or isDel, G11 would turn up there.
        AddUnitOfGrade(90, 4, "高二");     // another part
        AddUnitOfGrade(91, 5, "高二", 1);  // deleted
        const tavtest::RenderedPage page = Render("right_partB.tpl");
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(page.text(styleVars[i]), c.styles[i]) << i << " " << c.grades.size();
            EXPECT_EQ(page.text(classVars[i]), c.classes[i]) << i << " " << c.grades.size();
        }
        EXPECT_EQ(page.text("ID_GRADE_ACTIVED"), c.active);
    }
}

// An entry is shown when its module is enabled and its catalogue has content. The first entry
// shown becomes the active one and decides URL_ACTIVED.
TEST_F(CataloguePagesTest, SimulationMenuFollowsModulesAndCatalogues) {
    const char* styles[] = {"TD_STYLE_MFLD", "TD_STYLE_JSBY", "TD_STYLE_KTZW", "TD_STYLE_MNKS"};
    const char* classes[] = {"TD_CLASS_MFLD", "TD_CLASS_JSBY", "TD_CLASS_KTZW", "TD_CLASS_MNKS"};
    // Packs the menu into one string, a character per entry in the order of `styles`: "-" hidden,
    // "A" visible and active, "s" visible but not active, then the active address. "-A-s
    // partB_list" means the second entry is active and the fourth is visible too.
    auto shown = [&](const tavtest::RenderedPage& p) {
        std::string s;
        for (int i = 0; i < 4; ++i) {
            s += p.text(styles[i]).empty() ? (p.text(classes[i]) == "active" ? "A" : "s") : "-";
        }
        return s + " " + p.text("URL_ACTIVED");
    };
    // The catalogues hold one simulation test and one Part B unit. Part A's unit is deleted and
    // Part C has none. A test with an empty unit list is enough for the menu entry, although the
    // test list itself would not show it.
    AddTest(1, "[]");
    AddUnit({.unitId = 2, .unitType = 5});
    AddUnit({.unitId = 3, .unitType = 4, .isDel = 1});
    runner().SetUserModules({"M_07@1"});
    EXPECT_EQ(shown(Render("right_simulation.tpl")), "---A simulation_list");
    runner().ClearUserModules();
    // With the four modules enabled, Parts A and C drop out for lack of units, which leaves Part B
    // as the first visible entry and the simulation entry after it.
    runner().SetUserModules({"M_04@1", "M_05@1", "M_06@1", "M_07@1"});
    EXPECT_EQ(shown(Render("right_simulation.tpl")), "-A-s partB_list");
    runner().ClearUserModules();
    // Here the numbers after "@" decide: 1 and 2 enable a module, 0 and -1 do not. That leaves
    // Parts A and C, both without units, so no entry would remain. In that case the page shows the
    // four entries and makes the first one active.
    runner().SetUserModules({"M_04@1", "M_06@2", "M_05@0", "M_07@-1"});  // enabled catalogues empty
    EXPECT_EQ(shown(Render("right_simulation.tpl")), "Asss partA_list");
    runner().ClearUserModules();
    // With no modules at all the page gives an empty string and no variables, so it is not the
    // fallback seen just above.
    const tavtest::RenderedPage none = Render("right_simulation.tpl");
    EXPECT_EQ(none.html, "");
    EXPECT_FALSE(none.vars.has_value());
}

// A test is listed when its unitList is an array with three units and the test is not deleted. The
// units fill the UNITA, UNITB and UNITC variables by position.
TEST_F(CataloguePagesTest, SimulationListNeedsThreeUnits) {
    // The third unit has type 7, not the 6 of the Part C catalogue, and the page hands the type on
    // as stored.
    const std::string three =
        R"([{"unitId":1,"unitType":4,"zipFile":"a.zip"},{"unitId":2,"unitType":5,"zipFile":"b.zip"},)"
        R"({"unitId":3,"unitType":7,"zipFile":"c.zip"}])";
    // Tests 1 and 6 qualify. Test 2 has two units, 3 is an object, 4 is not JSON and 5 is deleted;
    // each is left out without disturbing the others.
    AddTest(1, three);
    AddTest(2, R"([{"unitId":1,"unitType":4},{"unitId":2,"unitType":5}])");
    AddTest(3, "{}");
    AddTest(4, "not json");
    AddTest(5, three, 1);
    AddTest(6, three, 0, "t.jpg");
    // Two of the three zip files are ready, by type and id as in the unit list. A test's status
    // needs the three together, so the page still says none_zipfile until the call for type 7,
    // unit 3 further down.
    runner().SetUnitZipFileReady(4, 1);
    runner().SetUnitZipFileReady(5, 2);
    const tavtest::RenderedPage page = Render("simulation_list.tpl");
    const tmpl::loop& rows = page.rows("TEST_INFO");
    ASSERT_EQ(rows.size(), 2u);
    const std::string host = runner().GetResourceHost();
    EXPECT_EQ(tavtest::Cell(rows[0], "TEST_PIC"), "images/L_090103.jpg");
    EXPECT_EQ(tavtest::Cell(rows[0], "UNITA_ID"), "1");
    EXPECT_EQ(tavtest::Cell(rows[0], "UNITB_ZIPFILE"), host.substr(0, host.size() - 1) + "b.zip");
    EXPECT_EQ(tavtest::Cell(rows[0], "UNITC_TYPE"), "7");
    EXPECT_EQ(tavtest::Cell(rows[0], "TEST_ZIP_STATUS"), "none_zipfile");
    EXPECT_EQ(tavtest::Cell(rows[1], "TEST_PIC"), "t.jpg");
    runner().SetUnitZipFileReady(7, 3);
    EXPECT_EQ(Render("simulation_list.tpl").cell("TEST_INFO", 0, "TEST_ZIP_STATUS"),
              "already_zipfile");
}

// Asks the factory whether a name is known, without building or rendering a page, so no fixture or
// template is needed. A name that loses its registration is reported by itself through the
// message.
TEST(ExamPageFactoryTest, EveryExamTemplateNameHasItsClass) {
    const char* names[] = {"partA_list.tpl",
                           "partB_list.tpl",
                           "partC_list.tpl",
                           "simulation_list.tpl",
                           "pop_customjob.tpl",
                           "pop_customjob_ifm.tpl",
                           "right_partA.tpl",
                           "right_partB.tpl",
                           "right_partC.tpl",
                           "right_simulation.tpl",
                           "oraltest_list.tpl",
                           "pop_oraltest.tpl",
                           "pop_zytingshuo.tpl",
                           "pop_orallistensay.tpl",
                           "pop_oraltest_level2.tpl",
                           "pop_orallistensay_level2.tpl",
                           "right_qytklist.tpl",
                           "right_qytklistdetail.tpl",
                           "right_qytkhistory.tpl",
                           "right_qytkhistorydetail.tpl",
                           "right_qytktesting.tpl",
                           "pop_qytk_level2.tpl",
                           "pop_qytk_testing.tpl",
                           "pop_qytk_answer.tpl",
                           "pop_qytk_report.tpl",
                           "pop_listenspeakexamtest_level2.tpl",
                           "pop_kydslistenspeakexamtestEx_level2.tpl",
                           "pop_qytklistenspeakexamtest_level2.tpl",
                           "pop_zuoyelistenspeakexamtest_level2.tpl",
                           "pop_listenspeakexamtest.tpl",
                           "listenspeakexam_list.tpl",
                           "listenspeakexam_ifm.tpl",
                           "listenspeakexamhistory_ifm.tpl",
                           "pop_listenspeakexamtest_answer.tpl",
                           "pop_kydslistenspeakexamtestEx_answer.tpl",
                           "pop_qytklistenspeakexamtest_answer.tpl",
                           "pop_zuoyelistenspeakexamtest_answer.tpl"};
    for (const char* name : names) EXPECT_TRUE(TemplatePageFactory::HasPageClass(name)) << name;
}

}  // namespace

namespace {

// Compares real markup instead of single variables, which shows escaping and loop output as they
// reach the reader.
TEST_F(CataloguePagesTest, PartListGolden) {
    AddUnit({.unitId = 1, .unitName = "A & B", .unitType = 4, .zipFile = "a.zip"});
    AddUnit({.unitId = 2, .unitName = "C", .unitType = 4, .picurl = "c.jpg", .zipFile = "c.zip"});
    // The second unit is the ready one, so the rows must differ in class; a state applied to the
    // whole type would show up here.
    runner().SetUnitZipFileReady(4, 2);
    // Replaces the dump template that the constructor wrote under this name. The expected text has
    // a line break after each pass of the loop that the template does not contain, and the "&" of
    // the unit name is escaped once.
    WriteTemplate("partA_list.tpl",
                  "<TMPL_LOOP UNIT_INFO><li class=\"<TMPL_VAR UNIT_ZIP_STATUS>\"><img "
                  "src=\"<TMPL_VAR UNIT_PIC>\">"
                  "<TMPL_VAR UNIT_NAME></li></TMPL_LOOP>");
    EXPECT_EQ(Render("partA_list.tpl").html,
              "<li class=\"none_zipfile\"><img src=\"images/L_030102.jpg\">A &amp; B</li>\n"
              "<li class=\"already_zipfile\"><img src=\"c.jpg\">C</li>\n");
}

}  // namespace
