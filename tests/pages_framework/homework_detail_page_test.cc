// The homework detail page and its business variant.
#include <gtest/gtest.h>

#include "common/des_cipher.h"
#include "tests/support/page_rows.h"

namespace {

using pagetest::Gbk;
using pagetest::ResultRow;
using pagetest::TaskRow;

// Both variants get a dump template, so the tests read page variables directly, and Detail() lets
// a test render the same stored task through either one.
class HomeworkDetailTest : public pagetest::HomeworkPageTest {
  protected:
    HomeworkDetailTest() {
        WriteDumpTemplate("homework_detail.tpl");
        WriteDumpTemplate("homework_detail_buz.tpl");
    }
    // The two variants differ here in the template name alone; the query is the same.
    tavtest::RenderedPage Detail(int taskId, bool business = false) {
        return Render(business ? "homework_detail_buz.tpl" : "homework_detail.tpl",
                      "taskId=" + std::to_string(taskId));
    }
};

// An unknown task still yields a page with the id, the user and a noresult mark, but without a
// unit loop or task times. Task 5 is stored so that the query 5x has something to miss: its id is
// shown as 5, yet the task is not found.
TEST_F(HomeworkDetailTest, TaskNotFound) {
    AddTask({.taskId = 5, .etime = "20170306080000"});
    const std::pair<const char*, const char*> queries[] = {
        {"", "0"}, {"taskId=5x", "5"}, {"taskId=6", "6"}};
    for (const auto& [query, taskId] : queries) {
        const tavtest::RenderedPage page = Render("homework_detail.tpl", query);
        EXPECT_EQ(page.text("TASK_ID"), taskId) << query;
        EXPECT_EQ(page.text("TASK_NORESULT"), "noresult") << query;
        EXPECT_FALSE(page.has("UNIT_INFO")) << query;
        EXPECT_FALSE(page.has("TASK_FTIME")) << query;
        EXPECT_EQ(page.text("USERID"), "1001") << query;
    }
}

// An empty unit list is a found task: the loop exists with no rows, where a missing task has no
// loop.
TEST_F(HomeworkDetailTest, TaskValuesAndAnEmptyUnitList) {
    AddTask({.taskId = 5,
             .ftime = "20170301080000",
             .etime = "20170306093000",
             .unitList = "[]",
             .remark = "a<b>\n",
             .sendDat = "Y"});
    const tavtest::RenderedPage page = Detail(5);
    EXPECT_FALSE(page.has("TASK_NORESULT"));
    EXPECT_EQ(page.text("TASK_FTIME"), "2017-03-01 08:00");
    EXPECT_EQ(page.text("TASK_ETIME"), "2017-03-06 09:30");
    // The remark is escaped by the page, and its trailing line break is gone.
    EXPECT_EQ(page.text("TASK_REMARK"), "a&lt;b&gt;");
    EXPECT_EQ(page.text("TASK_SENDDAT"), "Y");
    // No unit supplies a paper id, so the number falls back to 0.
    EXPECT_EQ(page.text("PAPERID"), "0");
    ASSERT_TRUE(page.has("UNIT_INFO"));
    EXPECT_TRUE(page.rows("UNIT_INFO").empty());
    EXPECT_FALSE(page.has("QUESTIONIDSLISTEN"));
    // This variable belongs to the business variant, which sets it to 0 or 1.
    EXPECT_FALSE(page.has("TASK_IS_SUBMIT"));
}

// One unit, its results, the mode: the row's status and score cells.
struct UnitCase {
    const char* name;
    // A single JSON object; the test adds the brackets that make it a list.
    const char* unit;
    // Rows leave objId open, because the test fills in the task's id.
    std::vector<ResultRow> results;
    // True expects EVAL_STATE 0 and scores in figures; false expects 1 and holds the figure back.
    bool realTime;
    const char* action;
    // Names the column that carries the result, c0 to c2, or none_defen when no result matches.
    const char* defen;
    // An empty text in one of the three score fields means that column must be blank.
    const char* score0;
    const char* score1;
    const char* score2;
    const char* canSubmit;
    // Comes last with a default, so the one case that needs a task type of 1 can append it and the
    // rest leave it out.
    int taskType = 0;
};

// Runs each unit through the same steps with a fresh task 5 and compares its status, its three
// score columns and whether it can be submitted.
TEST_F(HomeworkDetailTest, UnitStatusAndScoresTable) {
    // The cases keep pointers into this string, so it must outlive the table and stay unchanged.
    const std::string done = Gbk("完成");
    // A part's score goes to the column of its number: type 0 part 1 fills column 1, type 1 part 2
    // fills column 2. The score 900 shows as done, and the test is made before rounding: 899.96 is
    // below it and prints as 900.0. Where two results could match, with action types 7 and 0, the
    // first stored gives the score, 40.0 and not 99.0.
    const UnitCase cases[] = {
        {"type 5 real time",
         R"({"unitId":7,"unitType":5})",
         {{.unitId = 7, .type = 5, .fraction = 90}},
         true,
         "action_0",
         "c0_defen",
         "90.0",
         "",
         "",
         "1"},
        {"type 5 hold-back",
         R"({"unitId":7,"unitType":5})",
         {{.unitId = 7, .type = 5, .fraction = 90}},
         false,
         "action_0",
         "c0_defen",
         done.c_str(),
         "",
         "",
         "1"},
        {"900 shows done",
         R"({"unitId":7,"unitType":5})",
         {{.unitId = 7, .type = 5, .fraction = 900}},
         true,
         "action_0",
         "c0_defen",
         done.c_str(),
         "",
         "",
         "1"},
        {"899.96 shows 900.0",
         R"({"unitId":7,"unitType":5})",
         {{.unitId = 7, .type = 5, .fraction = 899.96}},
         true,
         "action_0",
         "c0_defen",
         "900.0",
         "",
         "",
         "1"},
        {"question type always done",
         R"({"unitId":7,"unitType":31})",
         {{.unitId = 7, .type = 31, .fraction = 50}},
         true,
         "action_31",
         "c0_defen",
         done.c_str(),
         "",
         "",
         "1"},
        {"type 0 part 1",
         R"({"unitId":7,"unitType":0,"actionType":1})",
         {{.unitId = 7, .type = 0, .actionType = 1, .fraction = 75}},
         true,
         "action_1",
         "c1_defen",
         "",
         "75.0",
         "",
         "1"},
        {"type 0 both parts finds only part 0",
         R"({"unitId":7,"unitType":0,"actionType":0})",
         {{.unitId = 7, .type = 0, .actionType = 1, .fraction = 75},
          {.unitId = 7, .type = 0, .actionType = 2, .fraction = 70}},
         true,
         "action_1_2",
         "none_defen",
         "",
         "",
         "",
         "0"},
        {"type 1 part 2",
         R"({"unitId":7,"unitType":1,"actionType":2})",
         {{.unitId = 7, .type = 1, .actionType = 2, .fraction = 60}},
         true,
         "action_4",
         "c2_defen",
         "",
         "",
         "60.0",
         "1"},
        {"type 12 in a task of type 1",
         R"({"unitId":7,"unitType":12,"questionCount":3})",
         {},
         true,
         "action_31",
         "none_defen",
         "",
         "",
         "",
         "0",
         1},
        {"type 12 otherwise",
         R"({"unitId":7,"unitType":12,"questionCount":3})",
         {},
         true,
         "action_12",
         "none_defen",
         "",
         "",
         "",
         "0"},
        {"type 7 has no rule",
         R"({"unitId":7,"unitType":7})",
         {},
         true,
         "action_0",
         "none_defen",
         "",
         "",
         "",
         "0"},
        {"action type 7 counts as part 0",
         R"({"unitId":7,"unitType":5})",
         {{.unitId = 7, .type = 5, .actionType = 7, .fraction = 40},
          {.unitId = 7, .type = 5, .fraction = 99, .uuid = "b"}},
         true,
         "action_0",
         "c0_defen",
         "40.0",
         "",
         "",
         "1"},
        {"type 21 shows in column 2",
         R"({"unitId":7,"unitType":21})",
         {{.unitId = 7, .type = 21, .fraction = 66}},
         true,
         "action_21",
         "c2_defen",
         "",
         "",
         "66.0",
         "1"},
        {"type 10 is done whatever the score",
         R"({"unitId":7,"unitType":10})",
         {{.unitId = 7, .type = 10, .fraction = 1}},
         true,
         "action_0",
         "c0_defen",
         done.c_str(),
         "",
         "",
         "1"},
    };
    for (const UnitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases reuse task 5 and unit 7, so rows left from the case before would be matched
        // again.
        Exec("DELETE FROM tav_tasklist");
        Exec("DELETE FROM tav_resultlist");
        SetRealTime(c.realTime);
        AddTask({.taskId = 5,
                 .etime = "20170306080000",
                 .unitList = std::string("[") + c.unit + "]",
                 .taskType = c.taskType});
        // Taken by copy because the table is const and objId still has to be set to tie the result
        // to task 5.
        for (ResultRow r : c.results) {
            r.objId = 5;
            AddResult(r);
        }
        const tavtest::RenderedPage page = Detail(5);
        EXPECT_EQ(page.text("EVAL_STATE"), c.realTime ? "0" : "1");
        // Guards the reads of row 0 below. A failure here ends the whole test, including the cases
        // that follow.
        ASSERT_EQ(page.rows("UNIT_INFO").size(), 1u);
        EXPECT_EQ(page.cell("UNIT_INFO", 0, "UNIT_ACTIONTYPE_STATUS"), c.action);
        EXPECT_EQ(page.cell("UNIT_INFO", 0, "UNIT_DEFEN_STATUS"), c.defen);
        EXPECT_EQ(page.cell("UNIT_INFO", 0, "UNIT_DISP_SCORE0"), c.score0);
        EXPECT_EQ(page.cell("UNIT_INFO", 0, "UNIT_DISP_SCORE1"), c.score1);
        EXPECT_EQ(page.cell("UNIT_INFO", 0, "UNIT_DISP_SCORE2"), c.score2);
        EXPECT_EQ(page.cell("UNIT_INFO", 0, "TASK_CANSUBMIT"), c.canSubmit);
    }
}

// Mixes five units in one task to check what is worked out per unit, what is collected for the
// page and what carries over from one row to the next.
TEST_F(HomeworkDetailTest, UnitRowsNamesPapersAndCarriedCells) {
    // The unit list carries the key encrypted as hex, and the page must show the plain text again.
    const std::string key = DesCipher::EncryptToHex("secret-key");
    AddTask(
        {.taskId = 5,
         .etime = "20170306080000",
         .unitList =
             R"([{"unitId":1,"unitType":12,"questionCount":0,"questionIds":"q0"},)"
             R"({"unitId":2,"unitType":12,"questionCount":2,"unitName":"L","questionIds":"q1","paperId":"P1"},)"
             R"({"unitId":3,"unitType":13,"questionCount":4,"unitName":"","paperId":"P2"},)"
             R"({"unitId":4,"unitType":22,"zipFile":"z.zip","lessonNo":"L3","paramData":")" +
             key +
             R"("},)"
             R"({"unitId":5,"unitType":3,"unitName":"","content":"c<b>"}])"});
    // The answers are nested: group, question, sub-question. The page flattens them into one list,
    // with b1 following its parent b.
    AddResult(
        {.objId = 5,
         .unitId = 3,
         .type = 13,
         .sendData =
             R"({"objlist":[{"objlist":[{"objId":"a","selectName":"x\"y","multiQuestion":0},{"objId":"b","selectName":"B","multiQuestion":1,"objlist":[{"objId":"b1","selectName":"1"}]}]}]})",
         .fileNo = 5});
    const tavtest::RenderedPage page = Detail(5);
    // Two units carry a paper id, P1 and then P2, and the page shows the later one.
    EXPECT_EQ(page.text("PAPERID"), "P2");
    // The dropped unit's q0 is not collected.
    EXPECT_EQ(page.text("QUESTIONIDSLISTEN"), "q1");
    EXPECT_EQ(page.text("QUESTIONIDSWRITE"), "");
    // The first unit is gone, so rows 0 to 3 are units 2 to 5. The count must hold before those
    // indexes mean anything.
    ASSERT_EQ(page.rows("UNIT_INFO").size(), 4u);  // the type-12 unit without questions is dropped
    // The dropped unit used the type's answer record: the next type-12 unit gets none.
    EXPECT_EQ(page.cell("UNIT_INFO", 0, "ANSWER_RECORD"), "");
    // The question count is appended to the name. An empty name is replaced by a placeholder
    // first, and a unit without a count, such as the last one, gets no suffix.
    EXPECT_EQ(page.cell("UNIT_INFO", 0, "UNIT_NAME"), "L" + Gbk(" 共2题"));
    EXPECT_EQ(page.cell("UNIT_INFO", 0, "QUESTION_IDS"), "q1");
    // This is the task's id, not the unit's.
    EXPECT_EQ(page.cell("UNIT_INFO", 0, "OBJ_ID"), "5");
    EXPECT_EQ(page.cell("UNIT_INFO", 0, "UNIT_ZIP_STATUS"), "already_zipfile");
    EXPECT_EQ(page.cell("UNIT_INFO", 1, "UNIT_NAME"), Gbk("[未命名] 共4题"));
    // Entries written as JSON (the quote inside an answer escaped), URL-escaped, then escaped
    // for a script string.
    EXPECT_EQ(page.cell("UNIT_INFO", 1, "ANSWER_RECORD"),
              "%5B%7B%22questionId%22%3A%22a%22%2C%22userAnswer%22%3A%22x\\\\%22y%22%7D%2C"
              "%7B%22questionId%22%3A%22b%22%2C%22userAnswer%22%3A%22B%22%7D%2C"
              "%7B%22questionId%22%3A%22b1%22%2C%22userAnswer%22%3A%221%22%7D%5D");
    EXPECT_EQ(page.cell("UNIT_INFO", 2, "UNIT_ENCRYPTKEY"), "secret-key");
    EXPECT_EQ(page.cell("UNIT_INFO", 2, "HAS_LESSON_NO"), "1");
    EXPECT_EQ(page.cell("UNIT_INFO", 2, "LESSON_NO"), "L3");
    EXPECT_EQ(page.cell("UNIT_INFO", 2, "UNIT_ZIPFILE"), "z.zip");
    EXPECT_EQ(page.cell("UNIT_INFO", 2, "UNIT_ZIP_STATUS"), "none_zipfile");
    // F 5 with stored answers: the type-22 unit is not done.
    EXPECT_EQ(page.cell("UNIT_INFO", 2, "UNIT_DISP_SCORE1"), Gbk("未完成"));
    EXPECT_EQ(page.cell("UNIT_INFO", 2, "UNIT_DEFEN_STATUS"), "c1_defen");
    EXPECT_EQ(page.cell("UNIT_INFO", 2, "UNIT_TEMPACTIONID"), "5");
    // The last unit keeps the cells the type-22 unit set.
    EXPECT_EQ(page.cell("UNIT_INFO", 3, "UNIT_NAME"), Gbk("[未命名]"));
    EXPECT_EQ(page.cell("UNIT_INFO", 3, "CONTENT"), "c<b>");
    EXPECT_EQ(page.cell("UNIT_INFO", 3, "UNIT_TEMPACTIONID"), "5");
    // Unlike the action id above, the lesson mark and the key are set anew for this unit and do
    // not carry over.
    EXPECT_EQ(page.cell("UNIT_INFO", 3, "HAS_LESSON_NO"), "0");
    EXPECT_EQ(page.cell("UNIT_INFO", 3, "UNIT_ENCRYPTKEY"), "");
    // Without a zipFile the cell holds the bare base address and not an empty text.
    EXPECT_EQ(page.cell("UNIT_INFO", 3, "UNIT_ZIPFILE"), "http://127.0.0.1:9");
}

// Five units cover the sources of a package address and the ways a package counts as present, and
// one adds a dubbing that was begun but not finished.
TEST_F(HomeworkDetailTest, PackagesOfOtherHostsAndUnfinishedDubbing) {
    // The second unit's address starts with this base. The page swaps the base for its own
    // server's and keeps the rest, /zip/b.zip; the first unit's host does not match and its
    // address stays as it is.
    tavtest::ScopedEnv base("TAV_STANDARD_RES_BASE", "http://std.example/res");
    AddTask({.taskId = 5,
             .etime = "20170306080000",
             .unitList =
                 R"([{"unitId":1,"unitType":41,"zipFile":"http://other.example/a.zip"},)"
                 R"({"unitId":2,"unitType":42,"zipFile":"http://std.example/res/zip/b.zip"},)"
                 R"({"unitId":3,"unitType":22,"zipFile":"c.zip"},)"
                 R"({"unitId":4,"unitType":14},)"
                 R"({"unitId":8,"unitType":5}])"});
    // Unit 8 gets no file on disk in this test, so its ready status comes from this registration.
    runner().SetUnitZipFileReady(5, 8);
    AddResult({.objId = 5, .unitId = 2, .type = 42, .fraction = 80});
    // A saved dubbing draft for the unit that also has a result of 80. The score still shows in
    // column 2, but column 1 reads unfinished and the unit cannot be submitted.
    Exec(
        "INSERT INTO tav_cartoonTempData (resultUuid, objId, unitId, type, actionType, detailList)"
        " VALUES ('x', 5, 2, '42', 0, 'd')");
    // The folder is named by unit type and unit id. This file in it is enough for unit 3 to count
    // as unpacked.
    WriteFile("unit_zip_dl/22/3/list.xml", "<xml/>");
    SetRealTime(true);
    const tavtest::RenderedPage page = Detail(5);
    ASSERT_EQ(page.rows("UNIT_INFO").size(), 5u);
    // Each unit's address follows its own class, whatever unit was classified last.
    EXPECT_EQ(page.cell("UNIT_INFO", 0, "UNIT_ZIPFILE"), "http://other.example/a.zip");
    EXPECT_EQ(page.cell("UNIT_INFO", 1, "UNIT_ZIPFILE"), "http://127.0.0.1:9/zip/b.zip");
    // The first unit came from another host, yet the runner's flag is false once the page is done.
    EXPECT_FALSE(runner().IsExternalUnitRes());
    EXPECT_EQ(page.cell("UNIT_INFO", 1, "UNIT_DISP_SCORE2"), "80.0");
    EXPECT_EQ(page.cell("UNIT_INFO", 1, "UNIT_DISP_SCORE1"), Gbk("未完成"));
    EXPECT_EQ(page.cell("UNIT_INFO", 1, "TASK_CANSUBMIT"), "0");
    EXPECT_EQ(page.cell("UNIT_INFO", 2, "UNIT_ZIP_STATUS"), "already_zipfile");
    // With no stored answers this type gives a URL-escaped blank, where the type-12 unit of the
    // test above gave an empty text.
    EXPECT_EQ(page.cell("UNIT_INFO", 3, "ANSWER_RECORD"), "%20");
    EXPECT_EQ(page.cell("UNIT_INFO", 0, "UNIT_ZIP_STATUS"), "none_zipfile");
    EXPECT_EQ(page.cell("UNIT_INFO", 4, "UNIT_ZIP_STATUS"), "already_zipfile");  // registered ready
}

// Stores one result of 80 per case and checks whether the business page shows the figure or just
// the word for done.
TEST_F(HomeworkDetailTest, BusinessVariantDecidesByOrderTypeSubmissionAndAge) {
    // The age is in seconds, counted back from the test's clock to the time of the result.
    struct AgeCase {
        int orderType;
        bool realTime;  // order type 0 with a real-time module, else hold-back
        int type;
        int64_t age;
        bool submitted;
        const char* shown;  // "" for done
    };
    // For type 0 the limit is 12 hours. In real time a score shows at 11 hours, and at 13 only if
    // submitted. In hold-back a submitted score is hidden at 11 hours and shown at 13; at exactly
    // 12 it is still hidden, so the limit must be passed. Type 5 is still held back at 20 hours.
    // With order type 2, type 21 shows unsubmitted and type 12 needs the submission.
    const AgeCase cases[] = {
        {0, true, 0, 11 * 3600, false, "80.0"},
        {0, true, 0, 13 * 3600, false, ""},
        {0, true, 0, 13 * 3600, true, "80.0"},
        {0, false, 0, 11 * 3600, true, ""},
        {0, false, 0, 13 * 3600, true, "80.0"},
        {0, false, 0, 12 * 3600, true, ""},
        {0, false, 5, 20 * 3600, true, ""},
        {0, true, 5, 20 * 3600, false, "80.0"},
        {2, true, 21, 1, false, "80.0"},
        {2, true, 12, 1, true, "80.0"},
        {2, true, 12, 1, false, ""},
    };
    for (const AgeCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.orderType << "/" << c.type << "/" << c.age << "/" << c.submitted);
        Exec("DELETE FROM tav_tasklist");
        Exec("DELETE FROM tav_resultlist");
        // Order type and modules are both set on each pass, the modules to an empty list if need
        // be, so no mode is left over from the case before.
        runner().SetCurUserOrderType(c.orderType);
        runner().SetUserModules(c.realTime && c.orderType == 0 ? std::vector<std::string>{"M_03@1"}
                                                               : std::vector<std::string>{});
        // Type 0 needs a part to choose its column. The others get a question count because a
        // type-12 unit without questions is dropped from the page, which would leave no row to
        // read.
        const std::string unit =
            c.type == 0
                ? R"({"unitId":7,"unitType":0,"actionType":1})"
                : R"({"unitId":7,"unitType":)" + std::to_string(c.type) + R"(,"questionCount":1})";
        AddTask({.taskId = 5,
                 .etime = "20170306080000",
                 .unitList = "[" + unit + "]",
                 .isSubmit = c.submitted});
        // The action type must match the unit's part: 1 for type 0, otherwise 0.
        AddResult({.objId = 5,
                   .unitId = 7,
                   .type = c.type,
                   .actionType = c.type == 0 ? 1 : 0,
                   .fraction = 80,
                   .taskTime = StampFromNow(-c.age)});
        const tavtest::RenderedPage page = Detail(5, true);
        EXPECT_EQ(page.text("TASK_IS_SUBMIT"), c.submitted ? "1" : "0");
        // Follows the column rules of the table test: part 1 of type 0 in column 1, type 21 in
        // column 2, types 5 and 12 in column 0.
        const char* column = c.type == 0    ? "UNIT_DISP_SCORE1"
                             : c.type == 21 ? "UNIT_DISP_SCORE2"
                                            : "UNIT_DISP_SCORE0";
        // An empty expected text, recognised by its first character, stands for the word for done.
        EXPECT_EQ(page.cell("UNIT_INFO", 0, column), *c.shown ? std::string(c.shown) : Gbk("完成"));
    }
}

// The results belong to unit 99 while the task lists unit 7, so a match is possible by type alone.
TEST_F(HomeworkDetailTest, BusinessVariantMatchesType14ResultsOfAnyUnit) {
    SetRealTime(true);
    AddTask({.taskId = 5,
             .etime = "20170306080000",
             .unitList = R"([{"unitId":7,"unitType":14}])",
             .isSubmit = true});
    AddResult({.objId = 5, .unitId = 99, .type = 14, .fraction = 70});
    // A second type-14 row with another action type must not be picked or averaged in: the cell
    // stays 70.0, not 10.0 or 40.0.
    AddResult({.objId = 5, .unitId = 99, .type = 14, .actionType = 4, .fraction = 10, .fileNo = 3});
    EXPECT_EQ(Detail(5, true).cell("UNIT_INFO", 0, "UNIT_DISP_SCORE0"), "70.0");
    // The same rows through the ordinary page: it also compares the unit id, so it finds no
    // result.
    EXPECT_EQ(Detail(5, false).cell("UNIT_INFO", 0, "UNIT_DEFEN_STATUS"), "none_defen");
}

}  // namespace
