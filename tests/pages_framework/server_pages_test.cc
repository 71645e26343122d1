// The pages that ask the server on every render: today's homework list and the training unit
// page, against a fake server on 127.0.0.1.
#include <gtest/gtest.h>

#include "tavurin/httpclient/httpclient_abstract.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/page_rows.h"

namespace {

using pagetest::Gbk;
using tavtest::FakeHttpServer;
using tavtest::RecordedRequest;
using tavtest::Reply;

// The fixture points the runner at a fake server of its own and writes both page templates. A test
// first registers the replies, then renders, and afterwards checks the markers, the recorded
// requests and the database rows. Since every test gets a new fixture, a path without a handler in
// that test yields no usable data.
class ServerPageTest : public pagetest::HomeworkPageTest {
  protected:
    ServerPageTest() {
        ConnectServer(server_.base_url());
        WriteDumpTemplate("todayhomework_list.tpl");
        WriteDumpTemplate("main_trainingUnit.tpl");
    }

    // A task of a reply, in the server's UTF-8.
    static std::string Task(int id, const std::string& units = "", const std::string& extra = "") {
        // An empty units argument leaves the unitList key out altogether, while "[]" sends an
        // empty list; the storing test tells the two apart. The end time has only ten digits and
        // allowShowScore is the number 1 on purpose. Text in extra goes in as it is and has to
        // bring its own leading comma.
        return R"({"taskId":)" + std::to_string(id) +
               R"(,"ftime":"20170301080000","etime":"2017030618","remark":"r","sendData":"Y","taskType":2,)"
               R"("taskScore":"9","resultRemark":"","resultTime":"","allowShowScore":1,"taskDone":true)" +
               (units.empty() ? "" : ",\"unitList\":" + units) + extra + "}";
    }
    static std::string Page(int total, const std::string& tasks) {
        return R"({"code":0,"data":{"totalPage":)" + std::to_string(total) + R"(,"dataList":[)" +
               tasks + "]}}";
    }
    // The list is copied into the handler because the handler runs later, during a render, when
    // the argument is gone.
    void ServeTaskPages(std::vector<std::string> pages) {
        server_.on("POST", "/tavGate/api/data/task/getCurrentTaskList",
                   [pages](const RecordedRequest& r) {
                       // Page numbers count from 1, so page 1 is answered with pages[0]. Asking
                       // beyond the list gets a 500, which makes a request too many show up as a
                       // failed page.
                       const size_t page = static_cast<size_t>(std::stoi(r.form_value("page")));
                       return page <= pages.size() ? Reply::Json(200, pages[page - 1])
                                                   : Reply::Json(500, "{}");
                   });
    }
    std::vector<RecordedRequest> TaskRequests() const {
        return server_.requests("/tavGate/api/data/task/getCurrentTaskList");
    }

    // C++ destroys the members of this class before its base, so without this call server_ would
    // be gone while the runner could still be using it.
    ~ServerPageTest() override { StopRunner(); }  // before the server stops

    FakeHttpServer server_;
};

TEST_F(ServerPageTest, TodayListFollowsTheReplyPagesAndStoresTasks) {
    Exec(
        "INSERT INTO tav_tasklist (taskId, ftime, etime, isSubmit, taskType) VALUES (2, 'old', "
        "'old', 0, 0)");
    // The placeholders stand for resultUuid, objId, isLocalOnly, isReady and isUploaded, in that
    // order. The row "gone" is not local only, is ready and is uploaded; each of the other three
    // differs from it in exactly one of these flags, so each flag is shown to protect a row by
    // itself.
    const char* result =
        "INSERT INTO tav_resultlist (resultUuid, objId, unitId, type, actionType, fraction,"
        " taskTime, isLocalOnly, isReady, state, fileNo, isUploaded) VALUES "
        "(?,?,0,5,0,1,'t',?,?,0,0,?)";
    Exec(result, {"gone", 2, 0, 1, 1});
    Exec(result, {"local", 2, 1, 1, 1});
    Exec(result, {"not-ready", 2, 0, 0, 1});
    Exec(result, {"not-up", 2, 0, 1, 0});
    // Four tasks are spread over three pages as 2 + 1 + 1. Task 1 has an empty unit list, task 2
    // none, and task 3 one unit with content.
    ServeTaskPages({Page(3, Task(1, "[]") + "," + Task(2)),
                    Page(3, Task(3, "[{\"content\":\"c3\"}]")), Page(3, Task(4))});
    const tavtest::RenderedPage page = Render("todayhomework_list.tpl");
    ASSERT_EQ(page.rows("HOMEWORK_INFO").size(), 4u);
    // HW_ID runs on across the reply pages instead of starting again at 1 on each; the task ids
    // are chosen to equal it.
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(page.cell("HOMEWORK_INFO", i, "HW_ID"), std::to_string(i + 1));
        EXPECT_EQ(page.cell("HOMEWORK_INFO", i, "HW_TASK_ID"), std::to_string(i + 1));
    }
    // Fourteen digits are shown as date, hour and minute. The ten-digit end time does not fit that
    // form and is passed through unchanged.
    EXPECT_EQ(page.cell("HOMEWORK_INFO", 0, "HW_F_TIME"), "2017-03-01 08:00");
    EXPECT_EQ(page.cell("HOMEWORK_INFO", 0, "HW_E_TIME"), "2017030618");
    EXPECT_EQ(page.cell("HOMEWORK_INFO", 2, "HW_CONTENT"), "c3");
    EXPECT_EQ(page.text("TASKID_0"), "1");

    const std::vector<RecordedRequest> requests = TaskRequests();
    ASSERT_EQ(requests.size(), 3u);
    for (size_t i = 1; i < requests.size(); ++i) {
        // form_value gives text, so this compares character by character. That matches the order
        // in time as long as the timestamps have the same length.
        EXPECT_LT(requests[i - 1].form_value("timestamp"), requests[i].form_value("timestamp"));
    }

    sql::RecordSet rows(UserDb().handle());
    ASSERT_TRUE(
        rows.query("SELECT taskId, ftime, sendDat, unitList, isSubmit, allowShowScore, taskType"
                   " FROM tav_tasklist ORDER BY taskId"));
    ASSERT_EQ(rows.count(), 4);  // task 2 updated in place
    // The column index follows the SELECT above: 0 is taskId, 3 is unitList and 6 is taskType.
    // Changing the column list means changing these numbers too.
    auto text = [&rows](int r, int c) { return rows.getRecord(r)->getValueAt(c)->asString(); };
    EXPECT_EQ(text(0, 3), "[]");
    EXPECT_EQ(text(1, 1), "20170301080000");
    EXPECT_EQ(text(1, 2), "Y");
    EXPECT_EQ(text(1, 3), "");  // no unit list at all
    EXPECT_EQ(text(1, 4), "1");
    EXPECT_EQ(text(1, 5), "0");  // 1 is not the JSON value true
    EXPECT_EQ(text(1, 6), "2");
    sql::RecordSet left(UserDb().handle());
    ASSERT_TRUE(left.query("SELECT resultUuid FROM tav_resultlist ORDER BY resultUuid"));
    ASSERT_EQ(left.count(), 3);
    // With the names sorted, "gone" would come before "local", so finding "local" first among
    // three rows proves which one was deleted.
    EXPECT_EQ(left.getRecord(0)->getValueAt(0)->asString(), "local");
}

TEST_F(ServerPageTest, TodayListStopsAtAFailedPage) {
    // The second page answers with code 1. The task from page 1 stays on the list, and page 3 must
    // not be requested although totalPage says 3, hence two requests.
    ServeTaskPages({Page(3, Task(1)), R"({"code":1})", Page(3, Task(3))});
    const tavtest::RenderedPage page = Render("todayhomework_list.tpl");
    EXPECT_EQ(page.rows("HOMEWORK_INFO").size(), 1u);
    EXPECT_EQ(TaskRequests().size(), 2u);

    server_.clear_requests();
    // A reply without totalPage counts as a single page. The list marker is then set but has no
    // rows, and the first task id falls back to 0.
    ServeTaskPages({R"({"code":0,"data":{"dataList":[]}})"});
    const tavtest::RenderedPage empty = Render("todayhomework_list.tpl");
    ASSERT_TRUE(empty.has("HOMEWORK_INFO"));
    EXPECT_TRUE(empty.rows("HOMEWORK_INFO").empty());
    EXPECT_EQ(empty.text("TASKID_0"), "0");
    EXPECT_EQ(TaskRequests().size(), 1u);
}

TEST_F(ServerPageTest, TodayListUnitSummary) {
    const std::string l = R"({"unitName":"听力习题","content":"L"})";
    const std::string w = R"({"unitName":"笔试习题","content":"W"})";
    const std::string o = R"({"unitName":"N","content":" "})";
    // Units named 听力习题 count once together: two of them, one 笔试习题 and two others make 1 + 1 + 2 =
    // 4, and three of them alone make 1. The shown content is that of the first unit. A single
    // space as content gives way to the unit name, but an empty string gives the placeholder, not
    // the name x.
    const std::pair<std::string, std::string> cases[] = {
        {"[" + l + "," + l + "," + w + "," + o + "," + o + "]", "4|L"},
        {"[" + l + "," + l + "," + l + "]", "1|L"},
        {"[" + o + "]", "1|N"},
        {R"([{"unitName":"x","content":""}])", "1|" + Gbk("[未命名]")},
        {"[]", "0|"},
    };
    std::string tasks;
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Each case becomes its own task in one reply, so row i of the page belongs to cases[i].
        tasks += (i ? "," : "") + Task(static_cast<int>(i + 1), cases[i].first);
    }
    ServeTaskPages({Page(1, tasks)});
    const tavtest::RenderedPage page = Render("todayhomework_list.tpl");
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(page.cell("HOMEWORK_INFO", i, "HW_SIZE") + "|" +
                      page.cell("HOMEWORK_INFO", i, "HW_CONTENT"),
                  cases[i].second)
            << cases[i].first;
    }
}

TEST_F(ServerPageTest, TodayListShowsEveryTaskWhenStoringFails) {
    ServeTaskPages({Page(1, Task(1) + "," + Task(2) + "," + Task(3))});
    // The rows shown must come from the reply and not be read back from the table. The table is
    // dropped first, while the database is still open, and the second render then runs with the
    // user database closed.
    Exec("DROP TABLE tav_tasklist");
    EXPECT_EQ(Render("todayhomework_list.tpl").rows("HOMEWORK_INFO").size(), 3u);
    runner().CloseUserDatabase(0);
    EXPECT_EQ(Render("todayhomework_list.tpl").rows("HOMEWORK_INFO").size(), 3u);
}

TEST_F(ServerPageTest, TrainingUnitLessonsInPairs) {
    sql::RecordSet user(runner().OpenSystemDatabase().handle());
    ASSERT_TRUE(user.query("INSERT INTO tav_user_ext (userId) VALUES (1001)"));
    ASSERT_TRUE(
        runner().SetUserCurBookExerciseInfo(55, "\xe4\xb9\xa6"));  // the current book, UTF-8
    // The value is tied to lesson 11 through relationId and to action type 2, so it can appear
    // only beside the first lesson, and only in a mode that reads that type.
    Exec(
        "INSERT INTO tav_integrationvalue (actionType, actionValue, relationId, isDel) VALUES (2, "
        "3.5, 11, 0)");
    // Lessons are handed out for book 55 alone. Getting five of them back shows that the page sent
    // the stored book id, as the query string names no id.
    server_.on("POST", "/tavGate/api/data/textbook/getLessonList", [](const RecordedRequest& r) {
        std::string lessons;
        for (int i = 1; i <= 5; ++i) {
            lessons += (i > 1 ? "," : "") + std::string(R"({"lessonId":)") +
                       std::to_string(10 + i) + R"(,"lessonName":"n)" + std::to_string(i) +
                       R"(","lessonNo":"L)" + std::to_string(i) + "\"}";
        }
        return Reply::Json(
            200, r.form_value("bookId") == "55" ? R"({"code":0,"data":[)" + lessons + "]}" : "{}");
    });
    const tavtest::RenderedPage page = Render("main_trainingUnit.tpl", "mode=4&bookName=x%20y");
    EXPECT_EQ(page.text("BOOK_ID"), "55");
    // The stored name wins over the "x y" of the query. The cover test below has no stored book
    // and there the query's name is shown.
    EXPECT_EQ(page.text("BOOK_NAME"), Gbk("\xe4\xb9\xa6"));
    EXPECT_EQ(page.text("LESSON_ID_0"), "11");
    EXPECT_EQ(page.text("LESSON_NO_0"), "L1");
    ASSERT_EQ(page.rows("LESSON_INFO").size(), 3u);
    // Five lessons in pairs need three rows. Only the very first lesson is marked active, and the
    // last row has HAS_SIBLING_ITEM 0, which tells the template to ignore its second half.
    const char* expected[][5] = {
        {"active", "11", "blnormal", "12", "1"},
        {"blnormal", "13", "blnormal", "14", "1"},
        {"blnormal", "15", "blnormal", "14", "0"},  // the second lesson stays from the row before
    };
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(page.cell("LESSON_INFO", i, "CHOOSE_ACTIVED_1"), expected[i][0]);
        EXPECT_EQ(page.cell("LESSON_INFO", i, "LESSON_ID_1"), expected[i][1]);
        EXPECT_EQ(page.cell("LESSON_INFO", i, "CHOOSE_ACTIVED_2"), expected[i][2]);
        EXPECT_EQ(page.cell("LESSON_INFO", i, "LESSON_ID_2"), expected[i][3]);
        EXPECT_EQ(page.cell("LESSON_INFO", i, "HAS_SIBLING_ITEM"), expected[i][4]);
    }
    EXPECT_EQ(page.cell("LESSON_INFO", 0, "INTEGRATION_VALUE1"), "3.5");  // mode 4: action type 2
    EXPECT_EQ(page.cell("LESSON_INFO", 0, "LESSON_NAME_2"), "n2");
}

TEST_F(ServerPageTest, TrainingUnitCoverAndOtherBooks) {
    WriteFile("activity_img_dl/book/c.png", "\x89PNG....");
    // The first file begins with the bytes of a PNG signature and the second has the right
    // extension but plain text, so the check has to look at the content. The hex escape ends
    // before P because P is not a hex digit.
    WriteFile("activity_img_dl/book/t.png", "text");
    struct CoverCase {
        const char* picurl;
        const char* hasPic;
        const char* local;
        std::string web;
    };
    // Only the part after the last slash is used for the local path, which is why a reference with
    // another host still finds c.png. When the local file is missing or no picture, the web
    // address is the server base with the whole reference appended.
    const CoverCase cases[] = {
        {"img/c.png", "1", "../activity_img_dl/book/c.png", ""},
        {"img/t.png", "0", "../activity_img_dl/book/t.png", server_.base_url() + "img/t.png"},
        {"img/m.png", "0", "../activity_img_dl/book/m.png", server_.base_url() + "img/m.png"},
        {"x:http://cdn/c.png", "1", "../activity_img_dl/book/c.png", ""},
        {"img/..", "0", "../activity_img_dl/book/..", server_.base_url() + "img/.."},
    };
    for (const CoverCase& c : cases) {
        const tavtest::RenderedPage page =
            Render("main_trainingUnit.tpl", std::string("bookName=x%20y&picurl=") + c.picurl);
        EXPECT_EQ(page.text("BOOK_HAS_PIC"), c.hasPic) << c.picurl;
        EXPECT_EQ(page.text("BOOK_IMG_LOCAL"), c.local) << c.picurl;
        EXPECT_EQ(page.text("BOOK_IMG_WEB"), c.web) << c.picurl;
        EXPECT_EQ(page.text("BOOK_NAME"), "x y") << c.picurl;
        EXPECT_TRUE(page.rows("LESSON_INFO").empty());  // the server gave no lessons
    }
    // The renders above have asked the server, so the record is cleared to let the zero below
    // speak for the last render alone.
    server_.clear_requests();
    const tavtest::RenderedPage other = Render("main_trainingUnit.tpl", "bookType=1&picurl=a.png");
    EXPECT_EQ(other.text("BOOK_TYPE"), "1");
    EXPECT_FALSE(other.has("BOOK_NAME"));
    EXPECT_EQ(other.text("BOOK_IMG_LOCAL"), "");
    // For book type 1 the lesson list is set but empty, while the book name is not set at all, and
    // nothing is requested.
    ASSERT_TRUE(other.has("LESSON_INFO"));
    EXPECT_EQ(server_.request_count(), 0u);
}

}  // namespace
