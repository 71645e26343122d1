// The to-do and history homework grids.
#include <gtest/gtest.h>

#include "tests/support/page_rows.h"
#include "tests/support/regex_match.h"

namespace {

using pagetest::Gbk;
using pagetest::ResultRow;
using pagetest::TaskRow;

// These tests put task, result and remark rows into the user database, render the to-do and
// history templates and check the JSON that each page leaves in GRID_DATAS. The constructor writes
// both dump templates, so a test can read page variables by name instead of parsing HTML. A grid
// mixes task rows (indent 0) with the unit rows under them (indent 1), and TaskIdsOf boils it down
// to the ids of the task rows. The score tests choose with SetRealTime whether results show at
// once or are held back, and clear the tables before each case so that the grid holds a single
// task.
class HomeworkGridTest : public pagetest::HomeworkPageTest {
  protected:
    HomeworkGridTest() {
        WriteDumpTemplate("todohomework_list.tpl");
        WriteDumpTemplate("historyhomework_list.tpl");
    }
    // taskIds of the task rows of a grid text, in order.
    static std::string TaskIdsOf(const std::string& grid) {
        std::string ids;
        for (size_t at = grid.find("\"indent\":0"); at != std::string::npos;
             at = grid.find("\"indent\":0", at + 1)) {
            // The id stands before the indent within a row, so the search runs backwards from the
            // indent; 9 is the length of "taskId": with its quotes and colon.
            const size_t start = grid.rfind("\"taskId\":", at) + 9;
            ids += grid.substr(start, grid.find(',', start) - start) + " ";
        }
        return ids;
    }
};

TEST_F(HomeworkGridTest, DeadlinesSortTasksOntoOnePageOrNone) {
    AddTask({.taskId = 1, .etime = StampFromNow(0)});   // due this second
    AddTask({.taskId = 2, .etime = StampFromNow(-1)});  // overdue
    AddTask({.taskId = 3, .etime = ""});                // no deadline
    // Thirteen digits here and fifteen in the next task: a deadline that is not a full 14-digit
    // stamp keeps a task off both pages, just like the empty one of task 3.
    AddTask({.taskId = 4, .etime = StampFromNow(0).substr(0, 13)});
    AddTask({.taskId = 5, .etime = StampFromNow(0) + "1"});
    AddTask({.taskId = 6, .etime = StampFromNow(3600), .isSubmit = true});  // done early
    // A deadline equal to the current second still counts as open, so task 1 is to do and missing
    // from the history.
    EXPECT_EQ(TaskIdsOf(Render("todohomework_list.tpl").text("GRID_DATAS")), "1 ");
    // Submitting moves task 6 to the history although its deadline is an hour away.
    EXPECT_EQ(TaskIdsOf(Render("historyhomework_list.tpl").text("GRID_DATAS")), "6 2 ");
}

TEST_F(HomeworkGridTest, ToDoGridGolden) {
    // The unit list is an object, not an array, so this task gets a task row and no unit rows.
    AddTask({.taskId = 3, .etime = "20170306080000", .unitList = "{}"});
    // Same deadline as task 3 but added later, and it is expected first. Its second unit has
    // neither name nor content, so both texts fall back to the unnamed mark.
    AddTask({.taskId = 9,
             .etime = "20170306080000",
             .unitList = R"([{"unitId":1,"unitType":5,"unitName":"U1","content":"C</script>1"},)"
                         R"({"unitId":2,"unitType":5,"unitName":"","content":""}])"});
    const tavtest::RenderedPage page = Render("todohomework_list.tpl");
    const std::string head =
        R"("ftime":"2017-03-01 08:00","etime":"2017-03-06 08:00","content":"","unitName":"","detail":")" +
        Gbk("详情") + "\"}";
    const std::string unit = R"(,"rowNo":"","ftime":"","etime":"",)";
    EXPECT_EQ(page.text("GRID_DATAS"),
              R"([{"id":"1","taskId":9,"indent":0,"parent":null,"rowNo":"1",)" + head +
                  R"(,{"id":"2","taskId":9,"indent":1,"parent":0)" + unit +
                  R"("content":"C\u003c/script\u003e1","unitName":"U1","detail":""})" +
                  R"(,{"id":"3","taskId":9,"indent":1,"parent":0)" + unit + R"("content":")" +
                  Gbk("[未命名]") + R"(","unitName":")" + Gbk("[未命名]") + R"(","detail":""})" +
                  R"(,{"id":"4","taskId":3,"indent":0,"parent":null,"rowNo":"2",)" + head + "]");
    // TASKID_0 is the task of the first grid row.
    EXPECT_EQ(page.text("TASKID_0"), "9");
}

TEST_F(HomeworkGridTest, EmptyWithoutTasksOrDatabase) {
    tavtest::RenderedPage page = Render("todohomework_list.tpl");
    EXPECT_EQ(page.text("GRID_DATAS"), "[]");
    EXPECT_EQ(page.text("TASKID_0"), "0");
    // With the database closed the page must still give a valid empty array, since a script reads
    // the text as JSON.
    runner().CloseUserDatabase(0);
    page = Render("historyhomework_list.tpl");
    EXPECT_EQ(page.text("GRID_DATAS"), "[]");
}

// History page: the unit and task score texts of one submitted task.
struct ScoreCase {
    const char* name;
    const char* units;
    // The rows leave objId unset; the loop fills it in with the task id of the case.
    std::vector<ResultRow> results;
    const char* unitScores;  // the unitScore of each unit row, joined by "|"
    std::string taskScore;
};

TEST_F(HomeworkGridTest, HistoryScoresTable) {
    // Results show at once in this mode, so the cases need no result time.
    SetRealTime(true);
    // The task score is the mean over the parts. In the first case part 1 has 80 and the missing
    // part 2 counts as 0, so the unit shows both numbers and the task (80 + 0) / 2 = 40.0. The
    // last two cases differ: a unit without a number still gives the task 0.0, while a task
    // without units gets a dash.
    const ScoreCase cases[] = {
        {"two parts, part 2 missing",
         R"([{"unitId":7,"unitType":0,"actionType":0}])",
         {{.unitId = 7, .type = 0, .actionType = 1, .fraction = 80}},
         "80.0    0.0",
         "40.0"},
        {"first row read wins",
         R"([{"unitId":7,"unitType":5}])",
         {{.unitId = 7, .type = 5, .fraction = 60, .uuid = "a"},
          {.unitId = 7, .type = 5, .fraction = 90, .uuid = "b"}},
         "60.0",
         "60.0"},
        {"type 14 matches any unit id",
         R"([{"unitId":7,"unitType":14}])",
         {{.unitId = 99, .type = 14, .fraction = 70}},
         "70.0",
         "70.0"},
        {"action type 5 is part 0",
         R"([{"unitId":7,"unitType":5}])",
         {{.unitId = 7, .type = 5, .actionType = 5, .fraction = 50}},
         "50.0",
         "50.0"},
        {"action 2 of a two-part unit",
         R"([{"unitId":7,"unitType":1,"actionType":2}])",
         {{.unitId = 7, .type = 1, .actionType = 2, .fraction = 30}},
         "30.0",
         "30.0"},
        {"unknown action: no number",
         R"([{"unitId":7,"unitType":1,"actionType":3}])",
         {},
         "",
         "0.0"},
        {"empty unit list", "[]", {}, "", "-"},
    };
    int taskId = 100;
    for (const ScoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        Exec("DELETE FROM tav_tasklist");
        Exec("DELETE FROM tav_resultlist");
        ++taskId;
        AddTask(
            {.taskId = taskId, .etime = StampFromNow(-60), .unitList = c.units, .isSubmit = true});
        // Taken by value because the cases are const and objId is set here.
        for (ResultRow r : c.results) {
            r.objId = taskId;
            AddResult(r);
        }
        const std::string grid = Render("historyhomework_list.tpl").text("GRID_DATAS");
        // Unit rows hold "unitScore" directly before "taskScore"; task rows do not.
        std::string unitScores;
        for (const auto& m :
             tavtest::RegexFindAll(grid, "\"unitScore\":\"([^\"]*)\",\"taskScore\"")) {
            if (!unitScores.empty()) unitScores += "|";
            unitScores += m[1];
        }
        EXPECT_EQ(unitScores, c.unitScores);
        // The closing quote and brace tie the match to the complete last value of a row.
        EXPECT_NE(grid.find("\"taskScore\":\"" + c.taskScore + "\"}"), std::string::npos) << grid;
    }
}

TEST_F(HomeworkGridTest, HistoryHoldsBackFreshScores) {
    SetRealTime(false);
    const std::string unit = R"([{"unitId":7,"unitType":5}])";
    // The limit is 12 hours, and a result of exactly 12 hours (43200 seconds) is already shown.
    const std::pair<int64_t, bool> ages[] = {
        {11 * 3600, true}, {13 * 3600, false}, {12 * 3600, false}};
    for (const auto& [age, fresh] : ages) {
        SCOPED_TRACE(age);
        Exec("DELETE FROM tav_tasklist");
        Exec("DELETE FROM tav_resultlist");
        AddTask({.taskId = 5, .etime = StampFromNow(-60), .unitList = unit, .isSubmit = true});
        AddResult(
            {.objId = 5, .unitId = 7, .type = 5, .fraction = 88, .taskTime = StampFromNow(-age)});
        const std::string grid = Render("historyhomework_list.tpl").text("GRID_DATAS");
        // A held-back unit score is a single space, not an empty text.
        EXPECT_NE(grid.find(fresh ? "\"unitScore\":\" \"" : "\"unitScore\":\"88.0\""),
                  std::string::npos)
            << grid;
        EXPECT_NE(
            grid.find("\"taskScore\":\"" + (fresh ? Gbk("完成") : std::string("88.0")) + "\"}"),
            std::string::npos)
            << grid;
    }
    // Without results the reference time is now: fresh.
    Exec("DELETE FROM tav_resultlist");
    // Task 5 is still there from the last pass of the loop; only its result is gone.
    std::string grid = Render("historyhomework_list.tpl").text("GRID_DATAS");
    EXPECT_NE(grid.find("\"unitScore\":\" \""), std::string::npos) << grid;
    // A task left undone shows the rework mark in either mode.
    Exec("UPDATE tav_tasklist SET isSubmit = 0");
    grid = Render("historyhomework_list.tpl").text("GRID_DATAS");
    EXPECT_NE(grid.find("\"taskScore\":\"" + Gbk("补做") + "\"}"), std::string::npos) << grid;
}

TEST_F(HomeworkGridTest, HistoryRowCarriesTheEscapedRemark) {
    Exec("INSERT INTO tav_taskremark (taskId, content) VALUES (5, ?)", {"a<b> & \"c\"\n"});
    AddTask({.taskId = 5, .etime = StampFromNow(-60), .isSubmit = true});
    const std::string grid = Render("historyhomework_list.tpl").text("GRID_DATAS");
    EXPECT_NE(
        grid.find(
            R"("unitScore":"","taskRemark":"a\u0026lt;b\u0026gt; \u0026amp; \u0026quot;c\u0026quot;","taskScore":"-"})"),
        std::string::npos)
        << grid;
}

}  // namespace
