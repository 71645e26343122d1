// The overdue homework list and the rework page.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/support/page_rows.h"

namespace {

using pagetest::Gbk;
using tavtest::Cell;

// These tests add task rows, render the overdue list and the rework page, and read the
// HOMEWORK_INFO loop with one row per task and, nested in it, HOME_WORK_SUB_INFO with the rows of
// its units. The constructor writes dump templates for both pages; the tests at the end replace
// them with real markup to check the finished text. SetRealTime decides whether fresh scores are
// held back, and the environment setting for the standard resource base decides which package
// addresses count as external.
class OverdueHomeworkTest : public pagetest::HomeworkPageTest {
  protected:
    OverdueHomeworkTest() {
        WriteDumpTemplate("overduehomework_list.tpl");
        WriteDumpTemplate("overduehomework_rework.tpl");
    }
};

TEST_F(OverdueHomeworkTest, ListsFinishedTasksByStartTime) {
    AddTask({.taskId = 1, .ftime = "20170201000000", .etime = StampFromNow(-60)});
    // Submitted before its deadline, so it is listed as finished. Its later start time puts it
    // ahead of task 1.
    AddTask({.taskId = 2, .ftime = "20170301000000", .etime = StampFromNow(600), .isSubmit = true});
    AddTask({.taskId = 3, .ftime = "20170310000000", .etime = StampFromNow(600)});  // still open
    const tavtest::RenderedPage page = Render("overduehomework_list.tpl");
    ASSERT_EQ(page.rows("HOMEWORK_INFO").size(), 2u);
    EXPECT_EQ(page.cell("HOMEWORK_INFO", 0, "HW_TASK_ID"), "2");
    EXPECT_EQ(page.cell("HOMEWORK_INFO", 0, "HW_ID"), "1");
    EXPECT_EQ(page.cell("HOMEWORK_INFO", 1, "HW_TASK_ID"), "1");
    // An overdue task that was not submitted is offered for rework and has an empty score, unlike
    // the dash of a submitted task without units.
    EXPECT_EQ(page.cell("HOMEWORK_INFO", 1, "HW_REWORD"), "1");
    EXPECT_EQ(page.cell("HOMEWORK_INFO", 1, "HW_SUM_SCORE"), "");
    EXPECT_EQ(page.cell("HOMEWORK_INFO", 0, "HW_SUM_SCORE"), "-");  // submitted, no unit rows
    EXPECT_EQ(page.cell("HOMEWORK_INFO", 0, "HW_COMMENT"), Gbk("无"));
    EXPECT_EQ(page.cell("HOMEWORK_INFO", 0, "HW_F_TIME"), "2017-03-01 00:00");
}

TEST_F(OverdueHomeworkTest, UnitRowsOfOneTask) {
    // Unit 7 lies on another host than this base, which makes its package external.
    tavtest::ScopedEnv base("TAV_STANDARD_RES_BASE", "http://std.example/res");
    SetRealTime(true);
    // Seven units give five rows: the second unit of type 12 and the second of type 13 (units 2
    // and 5) get no row of their own. The content of unit 1 is only a blank, so the task title
    // falls back to its name N1.
    AddTask({.taskId = 4,
             .etime = StampFromNow(-60),
             .unitList =
                 R"([{"unitId":1,"unitType":12,"content":" ","unitName":"N1"},)"
                 R"({"unitId":2,"unitType":12,"questionIds":"late"},)"
                 R"({"unitId":3,"unitType":13,"questionIds":"w3","content":"C3","score":7.26},)"
                 R"({"unitId":4,"unitType":5,"paperId":"P4"},)"
                 R"({"unitId":5,"unitType":13},)"
                 R"({"unitId":6,"unitType":41,"zipFile":"u/a.zip"},)"
                 R"({"unitId":7,"unitType":42,"zipFile":"http://x.example/b.zip"}])",
             .isSubmit = true,
             .taskScore = "77",
             .resultRemark = "good <b>"});
    const tavtest::RenderedPage page = Render("overduehomework_list.tpl");
    ASSERT_EQ(page.rows("HOMEWORK_INFO").size(), 1u);
    const tmpl::row& task = page.rows("HOMEWORK_INFO")[0];
    EXPECT_EQ(Cell(task, "HW_SIZE"), "5");
    EXPECT_EQ(Cell(task, "HW_CONTENT"), "N1");
    EXPECT_EQ(Cell(task, "HW_UNIT_QUESTIONL"), "");  // from the first type-12 unit only
    EXPECT_EQ(Cell(task, "HW_UNIT_QUESTIONW"), "w3");
    // The id comes from the last unit of the list.
    EXPECT_EQ(Cell(task, "HW_UNIT_ID"), "7");
    EXPECT_EQ(Cell(task, "HW_COMMENT"), "good &lt;b&gt;");
    // The stored task score is shown as it is, not worked out from the units.
    EXPECT_EQ(Cell(task, "HW_SUM_SCORE"), "77");
    EXPECT_EQ(Cell(task, "HW_REWORDW"), "0");
    const tmpl::loop* units = task.at("HOME_WORK_SUB_INFO").nested_loop();
    // Both checks must stop the test on failure, as the lines below dereference the pointer and
    // index up to 4.
    ASSERT_NE(units, nullptr);
    ASSERT_EQ(units->size(), 5u);
    EXPECT_EQ(Cell((*units)[1], "HW_SUB_CONTENT"), "C3");
    // Unit scores are rounded to one decimal: 7.26 becomes 7.3.
    EXPECT_EQ(Cell((*units)[1], "HW_SUB_UNIT_SCORE"), "7.3");
    EXPECT_EQ(Cell((*units)[2], "HW_OBJ_ID"), "P4");
    EXPECT_EQ(Cell((*units)[2], "HW_SUB_CONTENT"), Gbk("[未命名]"));
    EXPECT_EQ(Cell((*units)[2], "HW_ZIP_FILE"), "<unset>");
    // A relative package path gets the local server address in front; the full address of unit 7
    // stays unchanged.
    EXPECT_EQ(Cell((*units)[3], "HW_ZIP_FILE"), "http://127.0.0.1:9u/a.zip");
    EXPECT_EQ(Cell((*units)[4], "HW_ZIP_FILE"), "http://x.example/b.zip");
    EXPECT_EQ(Cell((*units)[4], "HW_IS_MSG"), "0");
    EXPECT_TRUE(runner().IsExternalUnitRes());
}

TEST_F(OverdueHomeworkTest, HoldBackOfFreshResults) {
    SetRealTime(false);
    const std::pair<int64_t, bool> ages[] = {{11 * 3600, true}, {13 * 3600, false}};
    for (const auto& [age, fresh] : ages) {
        Exec("DELETE FROM tav_tasklist");
        AddTask({.taskId = 4,
                 .etime = StampFromNow(-60),
                 .unitList = R"([{"unitId":1,"unitType":5,"score":60}])",
                 .isSubmit = true,
                 .taskScore = "60",
                 .resultTime = StampFromNow(-age)});
        for (const char* name : {"overduehomework_list.tpl", "overduehomework_rework.tpl"}) {
            const tavtest::RenderedPage page = Render(name);
            EXPECT_EQ(page.cell("HOMEWORK_INFO", 0, "HW_SUM_SCORE"), fresh ? Gbk("完成") : "60")
                << name;
        }
        const tavtest::RenderedPage page = Render("overduehomework_list.tpl");
        // The reference points into the page, so the page is kept in a variable.
        const tmpl::row& unit =
            page.rows("HOMEWORK_INFO")[0].at("HOME_WORK_SUB_INFO").nested_loop()->at(0);
        // While the result is fresh the unit is flagged and its score is a single space.
        EXPECT_EQ(Cell(unit, "HW_IS_MSG"), fresh ? "1" : "0");
        EXPECT_EQ(Cell(unit, "HW_SUB_UNIT_SCORE"), fresh ? " " : "60.0");
    }
}

TEST_F(OverdueHomeworkTest, ReworkPage) {
    AddTask({.taskId = 8,
             .ftime = "20170302000000",
             .etime = StampFromNow(-60),
             .unitList = R"([{"unitType":12},{"unitType":12},{"unitType":5,"content":"x"}])"});
    AddTask({.taskId = 9, .ftime = "20170301000000", .etime = StampFromNow(-60), .unitList = "[]"});
    // The id is read like atoi does: leading digits count and a missing one gives 0. It does not
    // filter, as both tasks are listed for each query.
    const std::pair<const char*, const char*> queries[] = {
        {"taskId=37", "37"}, {"", "0"}, {"taskId=12abc", "12"}};
    for (const auto& [query, id] : queries) {
        const tavtest::RenderedPage page = Render("overduehomework_rework.tpl", query);
        EXPECT_EQ(page.text("TASKID_0"), id);
        ASSERT_EQ(page.rows("HOMEWORK_INFO").size(), 2u);
        // All three units count here, including the second of type 12, which the overdue list
        // would fold away.
        EXPECT_EQ(page.cell("HOMEWORK_INFO", 0, "HW_SIZE"), "3");
        // The title comes from the first unit, which has no text, and not from the "x" of the
        // third.
        EXPECT_EQ(page.cell("HOMEWORK_INFO", 0, "HW_CONTENT"), Gbk("[未命名]"));
        // An empty unit list leaves the title unset rather than empty.
        EXPECT_EQ(page.cell("HOMEWORK_INFO", 1, "HW_CONTENT"), "<unset>");
        EXPECT_EQ(page.cell("HOMEWORK_INFO", 1, "HW_REWORD"), "1");
    }
    // Without a database the task id is still handed back.
    runner().CloseUserDatabase(0);
    const tavtest::RenderedPage page = Render("overduehomework_rework.tpl", "taskId=4");
    EXPECT_EQ(page.text("TASKID_0"), "4");
    // The loop is absent here, not merely empty.
    EXPECT_FALSE(page.has("HOMEWORK_INFO"));
}

}  // namespace

namespace {

TEST_F(OverdueHomeworkTest, NestedLoopGolden) {
    WriteTemplate(
        "overduehomework_list.tpl",
        "<TMPL_LOOP HOMEWORK_INFO><TMPL_VAR HW_ID>. <TMPL_VAR HW_E_TIME> [<TMPL_VAR HW_SUM_SCORE>]"
        "<TMPL_IF HW_ITEM_HAS_SUB>:<TMPL_LOOP HOME_WORK_SUB_INFO> <TMPL_VAR HW_SUB_CONTENT "
        "ESCAPE=HTML>"
        "=<TMPL_VAR HW_SUB_UNIT_SCORE></TMPL_LOOP></TMPL_IF></TMPL_LOOP>");
    SetRealTime(true);
    AddTask(
        {.taskId = 1,
         .ftime = "20170302000000",
         .etime = "20170304120000",
         .unitList =
             R"([{"unitType":5,"content":"a<b","score":90},{"unitType":6,"content":"c","score":80.5}])",
         .isSubmit = true,
         .taskScore = "85.3"});
    AddTask({.taskId = 2, .ftime = "20170301000000", .etime = "20170303120000"});
    // The template has no line breaks; each pass of a loop ends with one, so the last unit of task
    // 1 is followed by two. Task 2 has no units, so the part inside TMPL_IF is left out, colon
    // included.
    EXPECT_EQ(Render("overduehomework_list.tpl").html,
              "1. 2017-03-04 12:00 [85.3]: a&lt;b=90.0\n c=80.5\n\n"
              "2. 2017-03-03 12:00 []\n");
}

TEST_F(OverdueHomeworkTest, PagesRenderSideBySideOnSeveralThreads) {
    WriteTemplate("overduehomework_rework.tpl",
                  "<TMPL_LOOP HOMEWORK_INFO><TMPL_VAR HW_TASK_ID>;</TMPL_LOOP><TMPL_VAR TASKID_0>");
    for (int id = 1; id <= 5; ++id) {
        // The stamp is built with a single digit for the day, so ids must stay below 10. Later
        // days come first, which gives the order 5 to 1.
        AddTask({.taskId = id,
                 .ftime = "2017030" + std::to_string(id) + "000000",
                 .etime = StampFromNow(-60)});
    }
    // Sized before the threads start: each thread appends only to its own element, so the strings
    // need no lock and must not move.
    std::vector<std::string> pages(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < pages.size(); ++t) {
        // The index is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                pages[t] += runner().RenderTemplatePage(appDir() + "web/overduehomework_rework.tpl",
                                                        "taskId=" + std::to_string(t)) +
                            "|";
            }
        });
    }
    // All threads must be finished before their texts are read.
    for (auto& thread : threads) thread.join();
    for (size_t t = 0; t < pages.size(); ++t) {
        std::string expected;
        // Ten equal copies that differ between threads only in the id from the query, so a
        // parameter leaking from one page into another would show.
        for (int i = 0; i < 10; ++i) expected += "5;\n4;\n3;\n2;\n1;\n" + std::to_string(t) + "|";
        EXPECT_EQ(pages[t], expected);
    }
}

}  // namespace
