// The home pages, the pass-through homework pages, the message centre, the play lists and the
// profile pages.
#include <gtest/gtest.h>

#include "common/string_util.h"
#include "tavurin/httpclient/httpclient_abstract.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/page_rows.h"

namespace {

using pagetest::Gbk;
using pagetest::ResultRow;

// Adds nothing to the homework fixture except a suite name, so rows, clock, runner and templates
// come from the base class.
class UtilityPageTest : public pagetest::HomeworkPageTest {};

// Fixes the clock, fills tasks and results around it, and reads the counters and the seven-day
// strip from one render. The near misses matter as much as the hits: they show which rows must
// stay out of a total.
TEST_F(UtilityPageTest, DashboardCountsAndSevenDays) {
    WriteDumpTemplate("main_afterlogin.tpl");
    SetNow(2016, 3, 3, 9, 0, 0);  // a leap year: the week reaches back to 29 February
    runner().SetTavAccessToken("tok");
    // Ends one day after the fixed clock, so it is the single to-do task. Tasks 2 and 3 ended a
    // day before it and give the 2 unfinished ones.
    AddTask({.taskId = 1, .etime = StampFromNow(86400)});
    AddTask({.taskId = 2, .etime = StampFromNow(-86400)});
    AddTask({.taskId = 3, .etime = StampFromNow(-86400)});
    // A cut-short end time counts on neither side: of four tasks, 1 is to do and 2 are unfinished.
    AddTask({.taskId = 4, .etime = "2016"});
    // Today's figure is (80 + 91) / 2 = 85.5. The type-92 result of the same day stays out, as 271
    // / 3 would give 90.3. On 1 March the row with objId 7 and the zero score leave the day at
    // 0.0.
    AddResult({.objId = 0, .type = 5, .fraction = 80, .taskTime = "20160303080000"});
    AddResult({.objId = 0, .type = 5, .fraction = 91, .taskTime = "20160303070000", .uuid = "b"});
    AddResult({.objId = 0, .type = 92, .fraction = 100, .taskTime = "20160303070000", .uuid = "c"});
    AddResult({.objId = 0, .type = 5, .fraction = 88, .taskTime = "20160229070000", .uuid = "d"});
    AddResult({.objId = 7, .type = 5, .fraction = 99, .taskTime = "20160301070000", .uuid = "e"});
    AddResult({.objId = 0, .type = 5, .fraction = 0, .taskTime = "20160301070000", .uuid = "f"});
    const tavtest::RenderedPage page = Render("main_afterlogin.tpl");
    EXPECT_EQ(page.text("YEAR"), "2016");
    EXPECT_EQ(page.text("MONTH"), "3");
    EXPECT_EQ(page.text("DAY"), "3");
    EXPECT_EQ(page.text("TODO_NUM"), "1");
    EXPECT_EQ(page.text("UNFINISH_NUM"), "2");
    // DAY7 is today and lower numbers go back in time, so DAY4 falls on 29 February and DAY1 on 26
    // February.
    const std::pair<const char*, std::string> days[] = {
        {"DAY7", "3月3日|85.5"},  {"DAY6", "3月2日|0.0"},  {"DAY5", "3月1日|0.0"},
        {"DAY4", "2月29日|88.0"}, {"DAY3", "2月28日|0.0"}, {"DAY1", "2月26日|0.0"}};
    for (const auto& [day, expected] : days) {
        // Date and score are joined so that one comparison covers both, and the day's name is
        // printed on failure.
        const std::string shown =
            page.text(std::string(day) + "_DATE") + "|" + page.text(std::string(day) + "_SCORE");
        EXPECT_EQ(shown, Gbk(expected.c_str())) << day;
    }
    EXPECT_EQ(page.text("CJFX_NUM"), "3");
    // Not the plain mean of 80, 91 and 88, which would be 259 / 3 = 86.3.
    EXPECT_EQ(page.text("CJFX_SCORE"), "88.0");
    EXPECT_EQ(page.text("HAS_TRAIN_RECORD"), "1");
    EXPECT_EQ(page.text("HAS_EXAMINATION"), "0");
    EXPECT_EQ(page.text("TAV_ACCESSTOKEN"), "tok");
}

// Half past midnight on 2 January puts the year boundary inside the week: DAY6 is 1 January and
// DAY5 is 31 December. Without results the averages must still print 0.0.
TEST_F(UtilityPageTest, DashboardAcrossTheYearWithoutResults) {
    WriteDumpTemplate("main_afterlogin.tpl");
    SetNow(2017, 1, 2, 0, 30, 0);
    const tavtest::RenderedPage page = Render("main_afterlogin.tpl");
    EXPECT_EQ(page.text("DAY6_DATE"), Gbk("1月1日"));
    EXPECT_EQ(page.text("DAY5_DATE"), Gbk("12月31日"));
    EXPECT_EQ(page.text("DAY1_SCORE"), "0.0");
    EXPECT_EQ(page.text("CJFX_SCORE"), "0.0");
    EXPECT_EQ(page.text("HAS_TRAIN_RECORD"), "0");
}

TEST_F(UtilityPageTest, PassThroughPages) {
    WriteTemplate("main_center.tpl", "[<TMPL_VAR TAVACCESSTOKEN>]");
    runner().SetTavAccessToken("t1");
    // The runner's token wins over a query parameter of the same name.
    EXPECT_EQ(Render("main_center.tpl", "TAVACCESSTOKEN=x").html, "[t1]");

    WriteDumpTemplate("pop_tasktest_answer.tpl");
    WriteDumpTemplate("pop_zytaotitingliEx.tpl");
    // One query serves both pages, which read it differently: the first takes unitId as a number,
    // so 12abc becomes 12, and the second keeps the text.
    const std::string query = "caller=<b>'x\"&unitId=12abc&objId=-3&result=r&other=1";
    tavtest::RenderedPage page = Render("pop_tasktest_answer.tpl", query);
    EXPECT_EQ(page.text("_CALLER_"), "<b>'x\"");
    EXPECT_EQ(page.text("UNIT_ID"), "12");
    EXPECT_EQ(page.text("OBJ_ID"), "-3");
    // The query has no mode, and a missing number reads as 0.
    EXPECT_EQ(page.text("MODE"), "0");
    // A missing text parameter still sets its variable, to an empty text. A parameter the page
    // does not know, such as other, sets none.
    EXPECT_TRUE(page.has("URL"));
    EXPECT_EQ(page.text("URL"), "");
    EXPECT_FALSE(page.has("OTHER"));
    page = Render("pop_zytaotitingliEx.tpl", query);
    EXPECT_EQ(page.text("UNIT_ID"), "12abc");
    EXPECT_EQ(page.text("ANSWERRECORD"), "");

    WriteTemplate("upload_info.tpl", "a<TMPL_VAR X>b<TMPL_IF Y>y</TMPL_IF>");
    // Query values do not reach this template: X prints nothing and the Y branch is not taken.
    EXPECT_EQ(Render("upload_info.tpl", "X=1&Y=1").html, "ab");
}

// Covers row order, the opened message, deleted rows and time formats, then tells an empty table
// from a closed database.
TEST_F(UtilityPageTest, MessageCentre) {
    WriteTemplate("main_msgcentre.tpl",
                  "<TMPL_LOOP NOTICE_LIST><TMPL_VAR NUM>:<TMPL_VAR NOTICE_ID>:<TMPL_VAR IS_OPEN>:"
                  "<TMPL_VAR TITLE ESCAPE=HTML>:<TMPL_VAR SEND_TIME>;</TMPL_LOOP>");
    // The bound values are msgId, title, sendTime and isDel, in that order.
    const char* insert =
        "INSERT INTO tav_noticelist (msgId, title, type, sendTime, isRead, isDel) VALUES "
        "(?,?,1,?,0,?)";
    Exec(insert, {7, "a<b>", "20170305143012", 0});
    Exec(insert, {12, "t12", "20170305143012999", 0});
    Exec(insert, {9, "t9", "201703051430", 1});
    Exec(insert, {5, "t5", "201703051430", 0});
    // Message 9 is deleted and takes no number. The order 12, 7, 5 is not that of insertion;
    // descending ids and descending send times both give it. Stamps of 14 and 17 digits are cut to
    // the minute, while the 12-digit one is shown as stored. The line break after each row comes
    // from the loop, not from the template text.
    EXPECT_EQ(Render("main_msgcentre.tpl", "openMsgId=7").html,
              "1:12:0:t12:2017-03-05 14:30;\n2:7:1:a&lt;b&gt;:2017-03-05 14:30;\n"
              "3:5:0:t5:201703051430;\n");
    Exec("DELETE FROM tav_noticelist");
    const tavtest::RenderedPage page = Render("main_msgcentre.tpl");
    ASSERT_TRUE(page.has("NOTICE_LIST"));
    EXPECT_TRUE(page.rows("NOTICE_LIST").empty());
    // Comes last because the renders above need the database. With it closed the loop is not set
    // at all, where an empty table gives a loop without rows.
    runner().CloseUserDatabase(0);
    EXPECT_FALSE(Render("main_msgcentre.tpl").has("NOTICE_LIST"));
}

TEST_F(UtilityPageTest, PlayLists) {
    WriteDumpTemplate("right_playlist.tpl");
    WriteDumpTemplate("pop_playlist.tpl");
    // With no play lists the loop is missing, unlike the message centre's, which is set but empty.
    EXPECT_FALSE(Render("right_playlist.tpl").has("PLAYLIST_INFO"));

    Exec("INSERT INTO tav_playlist (playListId, playListName) VALUES ('L1', ?), ('L''2', 'two')",
         {"\xe6\x88\x91\xe7\x9a\x84"});  // stored as UTF-8
    tavtest::RenderedPage page = Render("right_playlist.tpl");
    ASSERT_EQ(page.rows("PLAYLIST_INFO").size(), 2u);
    EXPECT_EQ(page.cell("PLAYLIST_INFO", 0, "PLAYLIST_NAME"), Gbk("\xe6\x88\x91\xe7\x9a\x84"));
    EXPECT_EQ(page.cell("PLAYLIST_INFO", 1, "PLAYLIST_ID"), "L'2");

    // Units known to the unit map, and their files on disk.
    const char* unit =
        "INSERT INTO tav_partabccatalog (unitId, unitName, unitType, content, isDel)"
        " VALUES (?, ?, ?, ?, 0)";
    Exec(unit, {10, "W", 0, "c<0>"});
    Exec(unit, {11, "T", 1, "c1"});
    Exec(unit, {12, "X", 5, "c5"});
    // The map is read from the table, so it must be loaded after the three units are inserted.
    ASSERT_TRUE(runner().LoadUnitTypeContentMap());
    WriteFile("unit_zip_dl/0/10/w.mp3", "x");
    WriteFile("unit_zip_dl/5/12/x.mp3", "x");
    // Three steps up from unit_zip_dl/0/10 lead to this file. It exists, so the entry pointing at
    // it is dropped for its path and not for a missing file.
    WriteFile("secret.mp3", "x");
    const char* entry =
        "INSERT INTO tav_playwavlist (playListId, unitId, type, wavUrl) VALUES ('L1', ?, ?, ?)";
    Exec(entry, {10, 0, "w.mp3"});
    Exec(entry, {11, 1, "missing.mp3"});  // file not on disk
    Exec(entry, {12, 5, "x.mp3"});
    Exec(entry, {13, 5, "x.mp3"});                // unit not in the map
    Exec(entry, {10, 0, "../../../secret.mp3"});  // leaves the unit folder
    page = Render("pop_playlist.tpl", "caller=cb&playListId=L1");
    EXPECT_EQ(page.text("_CALLER_"), "cb");
    EXPECT_EQ(page.text("PLAYLIST_ID"), "L1");
    EXPECT_EQ(page.text("PLAYLIST_DATAS"), "[{\"title\":\"" + Gbk("[单词]") +
                                               "W-c\\u003c0\\u003e\",\"artist\":\"\",\"wav\":\"../"
                                               "unit_zip_dl/0/10/w.mp3\",\"keyId\":\"1\"},"
                                               "{\"title\":\"X-c5\",\"artist\":\"\",\"wav\":\"../"
                                               "unit_zip_dl/5/12/x.mp3\",\"keyId\":\"3\"}]");

    // The id is a bound value: quotes and SQL words match nothing.
    for (const char* query :
         {"caller=cb&playListId=L1' OR '1'='1", "caller=cb", "caller=cb&playListId=none"}) {
        page = Render("pop_playlist.tpl", query);
        EXPECT_EQ(page.text("_CALLER_"), "cb") << query;
        // The requested id is not echoed when it finds no entries; the caller still is.
        EXPECT_FALSE(page.has("PLAYLIST_ID")) << query;
        EXPECT_FALSE(page.has("PLAYLIST_DATAS")) << query;
    }
}

// Gives the runner a login, class and order type that the page can fall back on when the server
// supplies nothing usable.
class ProfilePageTest : public tavtest::PageHarness {
  protected:
    ProfilePageTest() {
        WriteDumpTemplate("userinfo.tpl");
        runner().SetCurUserName("login-kept");
        runner().SetCurUserClassName("class-kept");
        runner().SetCurUserOrderType(3);
        // Without a started runner no request can get a handle: fail at once.
        httpclient_abstract::SetHandleWaitMs(0);
    }
    // The wait time is a static setting that outlives the fixture, so later tests in the process
    // need the old value back.
    ~ProfilePageTest() override { httpclient_abstract::SetHandleWaitMs(handleWaitMs_); }

    // Member initialisers run before the constructor body, so this holds the wait from before it
    // was set to 0.
    int handleWaitMs_ = httpclient_abstract::HandleWaitMs();
};

// No request succeeds here: the login stands in for the user info and the runner's class is kept,
// while name and school stay empty.
TEST_F(ProfilePageTest, FallsBackOnTheLoginWithoutAServer) {
    const tavtest::RenderedPage page = Render("userinfo.tpl");
    EXPECT_EQ(page.text("USER_NAME"), "");
    EXPECT_EQ(page.text("USER_INFO"), "login-kept");
    EXPECT_EQ(page.text("USER_SCHOOL"), "");
    EXPECT_EQ(page.text("USER_SCHOOL_TYPE"), "0");
    EXPECT_EQ(page.text("USER_CLASS"), "class-kept");
    EXPECT_EQ(page.text("USER_CLASS_TYPE"), "1");
    EXPECT_EQ(page.text("USER_ORDER"), "3");
    EXPECT_EQ(page.text("USER_TREE"), "0");
}

TEST_F(ProfilePageTest, TakesWhatTheServerGives) {
    tavtest::FakeHttpServer server;
    ConnectServer(server.base_url());
    // Each expected text lists the eight variables in the order of the loop below. In the third
    // reply the empty school gives type 0, and a tree sent as the text "3" reads as 0. In the
    // fourth, a code other than 0 discards the data, so R does not appear.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"code":0,"data":{"realName":"R","loginName":"L","schoolName":"S","className":"C","tree":3,"leaf":4}})",
         "R|L|S|1|C|1|3|4"},
        // Texts whose GBK form ends in the byte 0x5C.
        {R"({"code":0,"data":{"realName":"淺禱","loginName":"L","schoolName":"S","className":"籠","tree":3,"leaf":4}})",
         "淺禱|L|S|1|籠|1|3|4"},
        {R"({"code":0,"data":{"schoolName":"","tree":"3"}})", "|login-kept||0|class-kept|1|0|0"},
        {R"({"code":1,"data":{"realName":"R"}})", "|login-kept||0|class-kept|1|0|0"},
    };
    for (const auto& [reply, expected] : cases) {
        server.reply("/tavGate/api/user/getUserInfo", 200, reply, "application/json");
        const tavtest::RenderedPage page = Render("userinfo.tpl");
        std::string shown;
        const char* sep = "";
        for (const char* v : {"USER_NAME", "USER_INFO", "USER_SCHOOL", "USER_SCHOOL_TYPE",
                              "USER_CLASS", "USER_CLASS_TYPE", "USER_TREE", "USER_LEAF"}) {
            shown += sep + page.text(v);
            sep = "|";
        }
        EXPECT_EQ(StringUtil::AnsiToUtf8(shown), expected)
            << reply;  // the page holds code-page text
    }
    // Four renders make four requests: the profile is not cached between them, and the refused
    // reply is not retried.
    EXPECT_EQ(server.requests("/tavGate/api/user/getUserInfo").size(), 4u);
    // Stops the runner while the local server object still exists; it is destroyed when the test
    // body ends, before the fixture.
    StopRunner();
}

}  // namespace
