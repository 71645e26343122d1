// The listen-speak exam test, answer, list, unit-list and history pages.
#include <map>

#include "common/des_cipher.h"
#include "common/string_util.h"
#include "tavurin/runner/tav_runner.h"
#include "tests/pages_exam/exam_page_test.h"

namespace {

using examtest::Json;
using pagetest::Gbk;
using tavtest::RecordedRequest;
using tavtest::Reply;

// Renders the listen-speak pages through the harness and checks their variables, table rows or
// whole HTML. The pages share state in the runner: the list page stores the children of each
// category there, and the unit-list page reads them back by paramData, along with stored paper
// pages and the pupil's grade, so its tests fill the runner directly. The answer and history pages
// post to the two paths below, so a test sets their routes through Server(), which also points the
// runner at the fake server, before it renders. Package folders supply the papers and decide which
// ones count as downloaded.
constexpr char kDetailPath[] = "/tavGate/api/data/listenSpeakExam/getPaperHistoryDetail";
constexpr char kHistoryPath[] = "/tavGate/api/data/listenSpeakExam/getPaperHistoryList";

class ListenSpeakPagesTest : public examtest::ExamPageTest {};

TEST_F(ListenSpeakPagesTest, TestPageGolden) {
    WriteTemplate(
        "pop_listenspeakexamtest.tpl",
        "<title><TMPL_VAR UNIT_NAME></title><a href=\"<TMPL_VAR ANSWER_URL>\">a</a>\n"
        "<script>var c='<TMPL_VAR _CALLER_>',t=<TMPL_VAR TASK_ID>,s=<TMPL_VAR EVAL_STATE>,"
        "q='<TMPL_VAR UNIT_TEMPQUESTIONCONTENT>',total=<TMPL_VAR TOTAL_SCORE>,"
        "parts=<TMPL_VAR JSON_ZNODES>;</script>\n");
    // Part 1 scores 2 + 3 + 5 = 10, its type-2 action adding nothing, and part 2 has an empty list
    // and scores 0. Part 1 names no answer file, so the page link stays empty even though part 2
    // names b.html.
    Package(5, 31).Write("data.json", R"({"name":"Exam <1>","partList":[
      {"id":1,"name":"Listen","answerView":{"fileName":""},"actionList":[{"actionType":1,"questionList":[{"score":2},{"score":3}]},
        {"actionType":3,"questionList":[{"score":5}]},{"actionType":2}]},
      {"id":2,"name":"Say","answerView":{"fileName":"b.html"},"actionList":[{"actionType":1,"questionList":[]}]}]})");
    runner().SetCurUserOrderType(0);
    const tavtest::RenderedPage page =
        Render("pop_listenspeakexamtest.tpl",
               "unitId=31&unitType=5&caller=back&taskId=8&tempQuestionContent=%255B%255D");
    // The saved answers pass through still encoded twice, while the name is escaped for HTML. The
    // total is written as 10, but part scores keep a decimal, as 10.0.
    EXPECT_EQ(
        page.html,
        "<title>Exam &lt;1&gt;</title><a href=\"\">a</a>\n"
        "<script>var c='back',t=8,s=1,q='%255B%255D',total=10,"
        R"(parts=[{"itemId":"1","itemScore":10.0,"name":"Listen"},)"
        R"({"itemId":"2","itemScore":0.0,"name":"Say","answerUrl":"../unit_zip_dl/5/31/b.html"}];</script>)"
        "\n");
}

// Query texts reach the page inert in every context; package paths stay in the package.
TEST_F(ListenSpeakPagesTest, HostileQueryValuesAndPackagePaths) {
    WriteDumpTemplate("pop_listenspeakexamtest.tpl");
    WriteDumpTemplate("pop_listenspeakexamtest_level2.tpl");
    WriteDumpTemplate("pop_listenspeakexamtest_answer.tpl");
    Server().reply(kDetailPath, Reply::Json(200, R"({"code":1})"));
    Package(5, 3).Write("data.json", R"({"name":"</script><b>","partList":[{"id":1,"name":"<i>",
      "answerView":{"fileName":"../../../web/evil.html"},"actionList":[
      {"actionType":5,"resource":{"fileName":"../../x.mp4","name":"","remark":""}},
      {"actionType":4,"resource":{"fileName":"/etc/passwd","name":"","remark":""}}]}]})");
    struct Case {
        const char* value;
        const char* shown;
    };
    // Quotes, angle brackets and the backslash are percent-encoded, but a value that already holds
    // %2F is not encoded a second time. Slashes and round brackets stay as they are.
    const Case cases[] = {
        {"a'b", "a%27b"},
        {"x\"onload", "x%22onload"},
        {"x\"onload=\"y", ""},  // three parts: no pair
        {"</script><script>alert(1)</script>", "%3C/script%3E%3Cscript%3Ealert(1)%3C/script%3E"},
        {"..%2F..%2Fetc", "..%2F..%2Fetc"},
        {"a\\u0027", "a%5Cu0027"},
    };
    for (const Case& c : cases) {
        const std::string q =
            std::string("unitId=3&unitType=5&caller=") + c.value + "&unitname=" + c.value;
        for (const char* name :
             {"pop_listenspeakexamtest.tpl", "pop_listenspeakexamtest_level2.tpl",
              "pop_listenspeakexamtest_answer.tpl"}) {
            const tavtest::RenderedPage page = Render(name, q);
            EXPECT_EQ(page.text("_CALLER_"), c.shown) << name << " " << c.value;
            EXPECT_FALSE(page.has("ANSWER_URL")) << name;
            // Walks the variables the page has set instead of a fixed list, so one added later is
            // checked too.
            for (const auto& [var, v] : *page.vars) {
                const std::string& text = v.text();
                EXPECT_EQ(text.find("</script"), std::string::npos) << name << " " << var;
                EXPECT_EQ(text.find("<i>"), std::string::npos) << name << " " << var;
            }
        }
    }
    const tavtest::RenderedPage level2 =
        Render("pop_listenspeakexamtest_level2.tpl", "unitId=3&unitType=5");
    const rapidjson::Document records = Json(level2.text("JSON_NEWSTR"));
    // The record stays in the list, with an empty file name in place of a path that leads out of
    // the package.
    EXPECT_STREQ(records[0]["resource"]["fileName"].GetString(), "");
    EXPECT_STREQ(records[1]["resource"]["fileName"].GetString(), "");
    // The query value is percent-decoded first and HTML-escaped afterwards; in the reverse order
    // the decoded angle brackets would reach the page raw.
    EXPECT_EQ(
        Render("pop_listenspeakexamtest_answer.tpl", "unitname=%3Cb%3E%20x").text("UNIT_NAME"),
        "&lt;b&gt; x");
}

// A detail reply with the given score, full score and details.
std::string Detail(const std::string& score, const std::string& all,
                   const std::string& details = "[]") {
    return R"({"code":0,"data":{"score":)" + score + R"(,"allScore":)" + all + R"(,"detailList":)" +
           details + "}}";
}

// A detail whose questionContent is the given JSON text.
std::string DetailItem(const std::string& content) {
    std::string escaped;
    // The content travels as a JSON text inside the reply, so each quote and backslash needs a
    // backslash before it. Control characters such as line ends are not escaped, so the content
    // must not hold them.
    for (char c : content) {
        if (c == '"' || c == '\\') escaped += '\\';
        escaped += c;
    }
    return R"({"htmlContent":"h.html","previewResultUrl":"p.html","questionContent":")" + escaped +
           "\"}";
}

TEST_F(ListenSpeakPagesTest, AnswerPageGradesTheResultAndBuildsTheTree) {
    WriteDumpTemplate("pop_listenspeakexamtest_answer.tpl");
    std::string reply;
    // The handler reads reply when a request comes in, so each assignment below changes the next
    // answer without a new route.
    Server().on("POST", kDetailPath,
                [&reply](const RecordedRequest&) { return Reply::Json(200, reply); });

    struct Grade {
        const char* score;
        const char* all;
        const char* cls;
        const char* star;
        const char* scoreText;
    };
    // The two scales treat their limits differently. Out of 100, 60 is still red and 60.05 yellow,
    // 80 is still yellow and 80.01 green; but 60 already has star image 2 and 80 star image 4,
    // while 59.9 has image 1.
    const Grade grades[] = {
        {"60", "100", "fmt_red", "listenspeak_StarImg2", "60.0"},
        {"80", "100", "fmt_yellow", "listenspeak_StarImg4", "80.0"},
        {"60.05", "100", "fmt_yellow", "listenspeak_StarImg2", "60.0"},
        {"80.01", "100", "fmt_green", "listenspeak_StarImg4", "80.0"},
        {"0", "100", "fmt_red", "listenspeak_StarImg1", "0"},
        {"59.9", "100", "fmt_red", "listenspeak_StarImg1", "59.9"},
        {"99.95", "100", "fmt_green", "listenspeak_StarImg5", "100.0"},
        {"100", "100", "fmt_green", "listenspeak_StarImg5", "100"},
        {"-5", "100", "fmt_green", "listenspeak_StarImg1", "-5.0"},
        {"87.26", "0", "", "", "87.3"},  // a zero full mark: no grade
    };
    for (const Grade& g : grades) {
        reply = Detail(g.score, g.all);
        const tavtest::RenderedPage page =
            Render("pop_listenspeakexamtest_answer.tpl", "resultID=7");
        EXPECT_EQ(page.text("UNIT_SCORE_TYPE"), g.cls) << g.score << "/" << g.all;
        EXPECT_EQ(page.text("UNIT_SCOREIMAGE_TYPE"), g.star) << g.score << "/" << g.all;
        // One decimal is shown, 87.26 as 87.3, but 0 and 100 stay whole. 60.05 gives 60.0, since
        // its nearest double lies just below it.
        EXPECT_EQ(page.text("UNIT_SCORE"), g.scoreText) << g.score;
    }
    EXPECT_EQ(Server().requests(kDetailPath).back().form_value("resultId"), "7");

    // Two details with two and one labels; a detail without a text questionContent adds nothing.
    const std::string part1 =
        R"({"partName":"ABCD","score":"6","allScore":10,"labelList":[)"
        R"({"labelName":"<q>","score":1,"allScore":"2","questionId":41},{"labelName":"Q2","score":0,"allScore":0,"questionId":42}]})";
    // A label with a zero full mark is shown in the neutral colour.
    const std::string part2 =
        R"({"partName":"ABCDE","score":100,"allScore":100,"labelList":[{"labelName":"Q3","score":1,"allScore":1,"questionId":43}]})";
    // The second detail has a number as its questionContent and is skipped without using up an id;
    // the last does not parse and still becomes node 7.
    reply = Detail("9", "10",
                   "[" + DetailItem(part1) + R"(,{"htmlContent":"x","questionContent":5},)" +
                       DetailItem(part2) + "," + DetailItem("not json") + "]");
    const tavtest::RenderedPage page =
        Render("pop_listenspeakexamtest_answer.tpl", "resultID=7&hideStandardAnswer=1&TempLocal=");
    EXPECT_EQ(page.text("TEMP_LOCAL"), "0");
    EXPECT_EQ(page.text("UNIT_ALLSCORE"), "10.0");
    const rapidjson::Document tree = Json(page.text("JSON_ZNODES"));
    ASSERT_EQ(tree.Size(), 7u);
    // Ids run on in the order the nodes are made: 1 is the root, 2 and 5 are the parts ABCD and
    // ABCDE, 3, 4 and 6 are their labels. A label has its part as parent, a part the root.
    const int ids[] = {1, 2, 3, 4, 5, 6, 7};
    const int parents[] = {0, 1, 2, 2, 1, 5, 1};
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(tree[i]["id"].GetInt(), ids[i]) << i;
        EXPECT_EQ(tree[i]["pId"].GetInt(), parents[i]) << i;
    }
    // The margin fits 200 less 8 pixels for each letter: four letters give 200 - 4 * 8 = 168 and
    // five give 160. The part has 6 of 10, exactly 60 percent, which is still red as in the grades
    // above.
    EXPECT_STREQ(tree[1]["name"].GetString(),
                 "<span style=\\u0027margin-right:168px;\\u0027>ABCD</span><span style=\\u0027"
                 "color:#FF3C3C;font-size:20px\\u0027>6.0</span><span>/</span><span style=\\u0027"
                 "margin-right:0px;font-size:16px;color:#646E78\\u0027>10.0</span>");
    // The label's name is escaped for the HTML; its margin follows the name as sent.
    EXPECT_NE(std::string(tree[2]["name"].GetString())
                  .find("margin-right:176px;\\u0027>&lt;q&gt;</span>"),
              std::string::npos);
    EXPECT_NE(std::string(tree[3]["name"].GetString()).find("color:#646E78;font-size:16px"),
              std::string::npos);
    EXPECT_NE(std::string(tree[4]["name"].GetString()).find("margin-right:160px"),
              std::string::npos);
    // A label links to the detail's previewResultUrl by default; with bPreviewResultUrl=0, as in
    // the last render, it takes htmlContent.
    EXPECT_STREQ(tree[2]["htmlContent"].GetString(), "p.html");
    EXPECT_EQ(tree[2]["questionId"].GetInt(), 41);
    EXPECT_FALSE(tree[6].HasMember("name"));  // a questionContent that does not parse
    EXPECT_EQ(Json(Render("pop_listenspeakexamtest_answer.tpl", "resultID=7&bPreviewResultUrl=0")
                       .text("JSON_ZNODES"))[2]["htmlContent"]
                  .GetString(),
              std::string("h.html"));
}

TEST_F(ListenSpeakPagesTest, AnswerPageWithoutAGoodReplyShowsTheRootAlone) {
    WriteDumpTemplate("pop_listenspeakexamtest_answer.tpl");
    const std::string root = R"([{"id":1,"pId":0,"name":"","open":true,"canPlay":false}])";
    // A refused request, a reply without data, an HTTP error and a dropped connection must all
    // look the same. The first even carries a score, which is ignored because its code is not 0.
    for (const Reply& r :
         {Reply::Json(200, R"({"code":1,"data":{"score":1,"allScore":2}})"),
          Reply::Json(200, R"({"code":0})"), Reply::Json(500, "oops"), Reply::Dropped()}) {
        Server().clear_routes();
        Server().reply(kDetailPath, r);
        const tavtest::RenderedPage page =
            Render("pop_listenspeakexamtest_answer.tpl", "resultID=7");
        EXPECT_EQ(page.text("JSON_ZNODES"), root);
        EXPECT_FALSE(page.has("UNIT_SCORE"));
        EXPECT_FALSE(page.has("UNIT_SCORE_TYPE"));
    }
}

const char kCategories[] =
    R"({"code":0,"data":[{"name":"C11","id":11,"children":[{"name":"S1","id":111},{"name":"S2","id":112}]},)"
    R"({"name":"C12","id":12,"children":[]},{"id":"x","name":"NoId","children":[{"id":5}]},{"id":13}]})";

TEST_F(ListenSpeakPagesTest, ListPageBuildsTabsAndRemembersChildren) {
    WriteDumpTemplate("listenspeakexam_list.tpl");
    runner().SetListenSpeakCategoryReply(kCategories);
    const tavtest::RenderedPage page = Render("listenspeakexam_list.tpl");
    ASSERT_EQ(page.rows("UNIT_CATEGORYLIST_PARAM").size(), 4u);
    EXPECT_EQ(page.cell("UNIT_CATEGORYLIST_PARAM", 0, "UNIT_CATEGORYLIST_CLASS"), "active");
    EXPECT_EQ(page.cell("UNIT_CATEGORYLIST_PARAM", 1, "UNIT_CATEGORYLIST_CLASS"), "");
    EXPECT_EQ(page.cell("UNIT_CATEGORYLIST_PARAM", 1, "UNIT_CATEGORYLIST_URL"),
              "listenspeakexam_ifm.tpl?paramData=12");
    // An id that is not a number still gives a tab, but one without a link.
    EXPECT_EQ(page.cell("UNIT_CATEGORYLIST_PARAM", 2, "UNIT_CATEGORYLIST_URL"), "<unset>");
    EXPECT_EQ(page.cell("UNIT_CATEGORYLIST_PARAM", 3, "UNIT_CATEGORYLISTNAME"), "<unset>");
    EXPECT_EQ(page.text("UNIT_CATEGORY0_URL"), "listenspeakexam_ifm.tpl?paramData=11");
    EXPECT_EQ(page.text("UNIT_CATEGORYLISTNAME_"), Gbk("训练记录"));
    EXPECT_EQ(page.text("UNIT_CATEGORYLIST_URL_"), "listenspeakexamhistory_ifm.tpl");
    const std::map<int, std::string> children = runner().GetListenSpeakCategoryChildren();
    // Keyed by category id, with the children wrapped in a JSON object of their own. The text id x
    // is stored under 0, and an empty or missing list becomes an empty text.
    EXPECT_EQ(children, (std::map<int, std::string>{
                            {0, R"({"children":[{"id":5}]})"},
                            {11, R"({"children":[{"name":"S1","id":111},{"name":"S2","id":112}]})"},
                            {12, ""},
                            {13, ""}}));

    // A reply that does not parse must also clear the children stored by the render above, or the
    // unit-list page could still find them.
    runner().SetListenSpeakCategoryReply("not json");
    const tavtest::RenderedPage empty = Render("listenspeakexam_list.tpl");
    EXPECT_FALSE(empty.has("UNIT_CATEGORYLIST_PARAM"));
    EXPECT_FALSE(empty.has("UNIT_CATEGORYLISTNAME_"));
    EXPECT_TRUE(runner().GetListenSpeakCategoryChildren().empty());
}

// The extra text is spliced in before the closing brace, so it must be empty or start with a
// comma.
std::string PaperItem(int id, const std::string& extra) {
    return R"({"name":"P)" + std::to_string(id) + R"(","id":)" + std::to_string(id) +
           R"(,"zipUrl":"http://z/)" + std::to_string(id) + R"(.zip")" + extra + "}";
}

std::string PaperPage(const std::string& items, int totalPage = 1) {
    return R"({"code":0,"data":{"totalPage":)" + std::to_string(totalPage) + R"(,"dataList":[)" +
           items + "]}}";
}

TEST_F(ListenSpeakPagesTest, UnitListPageShowsSubCategoriesAndPapers) {
    WriteDumpTemplate("listenspeakexam_ifm.tpl");
    runner().SetCurUserGradeName(Gbk("八年级"));
    runner().SetListenSpeakCategoryChildren(
        {{11, R"({"children":[{"name":"S1","id":111},{"name":"S2","id":112}]})"}, {12, ""}});
    const std::string key = DesCipher::EncryptToHex("secret");
    // Page 2 is given before page 1, yet the rows must come out as papers 1, 2, 3. The grade set
    // above leads to type 5, which is why the packages are written under 5.
    runner().SetListenSpeakPaperPages(
        {{2, PaperPage(
                 PaperItem(3, R"(,"recentScore":0,"recentAllScore":0,"tempQuestionContent":"")"))},
         {1,
          PaperPage(
              PaperItem(
                  1, R"(,"recentScore":45,"recentAllScore":50,"version":"6","encryptKey":")" + key +
                         R"(","submitEvalMode":2,"tempQuestionContent":"a b'","tempActionId":9)") +
              "," +
              PaperItem(
                  2,
                  R"(,"recentScore":35,"recentAllScore":50,"version":"6","encryptKey":"zz")"))}});
    // Paper 1 has the listed version 6 and counts as downloaded. Paper 2 has version 5 against a
    // listed 6, so it does not, and paper 3 has no package at all.
    Package(5, 1).Write("data.json", R"({"version":"6"})");
    Package(5, 2).Write("data.json", R"({"version":"5"})");

    // With second in the query the page uses the stored papers, and it carries the value on into
    // the sub-category links.
    const tavtest::RenderedPage page = Render("listenspeakexam_ifm.tpl", "paramData=11&second=2");
    ASSERT_EQ(page.rows("UNIT_CATEGORYLIST_PARAM").size(), 2u);
    EXPECT_EQ(page.text("UNIT_CATEGORY0_URL"), "listenspeakexam_ifm.tpl?paramData=111&second=2");
    EXPECT_EQ(page.text("UNIT_CATEGORYLIST_DISPLAY"), "display:block");
    EXPECT_EQ(page.text("UNIT_CATEGORYLIST_DISPLAYTYPE"), "1");
    EXPECT_EQ(page.text("UNIT_PARAMSECOND"), "2");
    const tmpl::loop& papers = page.rows("UNIT_INFO");
    ASSERT_EQ(papers.size(), 3u);  // pages in ascending order
    // 45 of 50 is 90 percent, so green; 35 of 50 is 70 percent, so yellow; a zero full mark gets
    // no class. In the saved text of paper 1 the space is encoded twice, to %2520, but the quote
    // once, to %27.
    const char* expected[][10] = {
        // id, type, recent, class, zip, temp content, temp status, no-test, key, mode
        {"1", "5", "45.0", "fmt_green", "already_zipfile", "a%2520b%27", "already_savetemp", "",
         "native", "2"},
        {"2", "5", "35.0", "fmt_yellow", "none_zipfile", "", "none_savetemp", "", "", "0"},
        {"3", "5", "0", "", "none_zipfile", "", "", "none_test", "", "0"},
    };
    const char* cells[] = {"UNIT_ID",          "UNIT_TYPE",
                           "UNIT_RECENTSCORE", "UNIT_ALLSCORE_TYPE",
                           "UNIT_ZIP_STATUS",  "UNIT_TEMPQUESTIONCONTENT",
                           "UNIT_TEMP_STATUS", "UNIT_NOTEST_STATUS",
                           "UNIT_ZIPPARASEXT", "UNIT_SUBMITEVALMODE"};
    for (size_t r = 0; r < 3; ++r) {
        for (size_t c = 0; c < 10; ++c) {
            EXPECT_EQ(tavtest::Cell(papers[r], cells[c]), expected[r][c]) << r << " " << cells[c];
        }
    }
    EXPECT_EQ(tavtest::Cell(papers[0], "UNIT_TEMPACTIONID"), "9");
    // The key itself never reaches the page; the process keeps it for the download.
    EXPECT_EQ(page.html.find("secret"), std::string::npos);
    // Keys are kept by type and id after decryption; zz is not hex, so paper 2 has an empty key.
    EXPECT_EQ(runner().PackageKeyOf(5, 1), "secret");
    EXPECT_EQ(runner().PackageKeyOf(5, 2), "");
    EXPECT_EQ(tavtest::Cell(papers[0], "UNIT_IS_OPEN"), "1");

    // A category without children, and a load without "second", which drops the stored papers.
    const tavtest::RenderedPage first = Render("listenspeakexam_ifm.tpl", "paramData=12");
    EXPECT_EQ(first.text("UNIT_CATEGORYLIST_DISPLAY"), "display:none");
    EXPECT_EQ(first.text("UNIT_CATEGORYLIST_DISPLAYTYPE"), "0");
    EXPECT_TRUE(first.rows("UNIT_INFO").empty());
    EXPECT_TRUE(runner().GetListenSpeakPaperPages().empty());
}

TEST_F(ListenSpeakPagesTest, StageCodeFollowsTheGrade) {
    WriteDumpTemplate("listenspeakexam_ifm.tpl");
    // Both grades with 高 give 6, 九年级 gives 5, and 初一 and an empty grade give 4.
    const std::pair<const char*, const char*> cases[] = {
        {"高二", "6"}, {"高一", "6"}, {"九年级", "5"}, {"初一", "4"}, {"", "4"}};
    for (const auto& [grade, code] : cases) {
        runner().SetCurUserGradeName(Gbk(grade));
        runner().SetListenSpeakPaperPages({{1, PaperPage(PaperItem(1, ""))}});
        EXPECT_EQ(Render("listenspeakexam_ifm.tpl", "second=2").cell("UNIT_INFO", 0, "UNIT_TYPE"),
                  code)
            << grade;
    }
}

TEST_F(ListenSpeakPagesTest, HistoryPageFollowsThePagesAndStopsAtAFailure) {
    WriteDumpTemplate("listenspeakexamhistory_ifm.tpl");
    std::vector<std::string> pages = {
        PaperPage(
            PaperItem(
                1,
                R"(,"recentScore":30,"recentAllScore":50,"evalStatus":2,"resultTime":1488695412000,"resultId":71)"),
            3),
        PaperPage(PaperItem(2, R"(,"evalStatus":1)"), 3)};
    // Pages count from 1, and past the last one the reply has code 5. The vector is held by
    // reference, so the later assign changes what the server sends.
    Server().on("POST", kHistoryPath, [&pages](const RecordedRequest& r) {
        const size_t page = static_cast<size_t>(std::stoi(r.form_value("page")));
        return page <= pages.size() ? Reply::Json(200, pages[page - 1])
                                    : Reply::Json(200, R"({"code":5})");
    });
    // Only paper 2 gets a package, under the type 4 that its row shows, so the two rows differ in
    // zip status.
    Package(4, 2).Create();
    const tavtest::RenderedPage page = Render("listenspeakexamhistory_ifm.tpl");
    const tmpl::loop& rows = page.rows("UNIT_INFO");
    ASSERT_EQ(rows.size(), 2u);
    // 30 of 50 is exactly 60 percent, which still belongs to red.
    EXPECT_EQ(tavtest::Cell(rows[0], "UNIT_ALLSCORE_TYPE"), "fmt_red");
    EXPECT_EQ(tavtest::Cell(rows[0], "UNIT_EVALSTATUS_TYPE"), "1");
    // The time is in milliseconds: 1488695412000 is 06:30:12 in UTC, and the page shows it eight
    // hours ahead.
    EXPECT_EQ(tavtest::Cell(rows[0], "UNIT_RESULT_TIME"), "2017-03-05 14:30:12");
    EXPECT_EQ(tavtest::Cell(rows[0], "UNIT_RESULT_ID"), "71");
    EXPECT_EQ(tavtest::Cell(rows[0], "UNIT_ZIP_STATUS"), "none_zipfile");
    EXPECT_EQ(tavtest::Cell(rows[1], "UNIT_ZIP_STATUS"), "already_zipfile");
    EXPECT_EQ(tavtest::Cell(rows[1], "UNIT_EVALSTATUS_TYPE"), "0");
    EXPECT_EQ(tavtest::Cell(rows[1], "UNIT_TYPE"), "4");
    const std::vector<RecordedRequest> sent = Server().requests(kHistoryPath);
    // The pages announce three in all, so a third is asked for; its failure ends the walk but
    // keeps the two rows already read.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].form_value("pageSize"), "1000");

    // A server that never stops announcing pages is followed only so far.
    pages.assign(200, PaperPage("", 100000));
    // Forgets the three requests made above, so the count covers the next render alone.
    Server().clear_requests();
    Render("listenspeakexamhistory_ifm.tpl");
    EXPECT_LE(Server().requests(kHistoryPath).size(), 50u);

    Server().clear_routes();
    Server().reply(kHistoryPath, Reply::Dropped());
    EXPECT_TRUE(Render("listenspeakexamhistory_ifm.tpl").rows("UNIT_INFO").empty());
}

}  // namespace
