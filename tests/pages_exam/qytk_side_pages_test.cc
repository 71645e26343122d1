// The test-paper side pages: the list mirrored into tav_evaluation, the history with local
// score rows (server or cache), the detail panel and the testing side page's media folder.
#include <filesystem>

#include "common/des_cipher.h"
#include "common/string_util.h"
#include "tavurin/runner/tav_runner.h"
#include "tests/pages_exam/exam_page_test.h"

namespace {

using examtest::Json;
using tavtest::RecordedRequest;
using tavtest::Reply;

constexpr char kCurrentPath[] = "/tavGate/api/data/test/getCurrentTestList";
constexpr char kTestHistoryPath[] = "/tavGate/api/data/test/getHistoryTestList";

// Builds a reply body in the server's shape from comma-separated items. The cached history holds
// whole bodies of the same shape, so the cache tests use it too.
std::string Page(const std::string& items, int totalPage = 1) {
    return R"({"code":0,"data":{"totalPage":)" + std::to_string(totalPage) + R"(,"dataList":[)" +
           items + "]}}";
}

// Builds one test entry. The unit argument is the raw JSON of a single unitList element, and an
// empty one leaves the member out. The extra text is pasted before the closing brace, so it must
// begin with a comma. The fixed etime "short" and the markup in remark exercise date formatting
// and escaping in the pages.
std::string TestItem(int testId, bool done, const std::string& unit,
                     const std::string& extra = "") {
    return R"({"testId":)" + std::to_string(testId) + R"(,"testDone":)" +
           (done ? "true" : "false") +
           R"(,"testDuration":30,"testType":2,"ftime":"20170301080000","etime":"short","remark":"r<1>",)"
           R"("sendData":"s","showResult":1)" +
           (unit.empty() ? "" : R"(,"unitList":[)" + unit + "]") + extra + "}";
}

class QytkSidePagesTest : public examtest::ExamPageTest {
  protected:
    QytkSidePagesTest() {
        for (const char* name : {"right_qytklist.tpl", "right_qytkhistory.tpl",
                                 "right_qytklistdetail.tpl", "right_qytktesting.tpl"}) {
            WriteDumpTemplate(name);
        }
    }
    // Serves pages by the form field "page", counted from 1. A request beyond the last page gets a
    // 500, so a page that asks too often does not receive data by accident. The lambda copies the
    // vector because it runs after this call has returned.
    void ServePages(const char* path, std::vector<std::string> pages) {
        Server().on("POST", path, [pages](const RecordedRequest& r) {
            const size_t page = static_cast<size_t>(std::stoi(r.form_value("page")));
            return page <= pages.size() ? Reply::Json(200, pages[page - 1])
                                        : Reply::Json(500, "{}");
        });
    }
    // The server address without its final character, the form in which the pages put it before a
    // file name.
    std::string Host() { return Server().base_url().substr(0, Server().base_url().size() - 1); }
    // Returns the first column of the first row, so it also reads a single field such as isDel. No
    // row gives -1, which keeps a missing row apart from a stored 0.
    int64_t Count(const std::string& sql) {
        sql::RecordSet set(UserDb().handle());
        EXPECT_TRUE(set.query(sql));
        return set.count() > 0 ? set.getRecord(0)->getValueAt(0)->asInteger() : -1;
    }
};

TEST_F(QytkSidePagesTest, ListMirrorsOpenTestsAndJudgesTheirPackages) {
    const std::string key = DesCipher::EncryptToHex("k1");
    // Only the first reply announces 3 pages; the later ones carry the default of 1. Page 3 is
    // still fetched, so a later, smaller total must not end the loop.
    ServePages(
        kCurrentPath,
        {Page(TestItem(1, false,
                       R"({"paperId":11,"paperName":"P1","gradeName":"G","zipFile":"a.zip"})") +
                  "," + TestItem(2, true, R"({"paperId":12})"),
              3),
         Page(TestItem(
             3, false,
             R"({"paperId":13,"zipFile":"c.zip","zipKeys":")" + key + R"(","version":"6"})",
             R"(,"submitEvalModel":2)")),
         Page(TestItem(4, false, "") + "," +
              TestItem(5, false, R"({"paperId":15,"zipKeys":")" + key + R"(","version":"6"})"))});
    // Readiness is judged in two ways. Test 1 has no key and is ready through this flag, set under
    // its test id. Tests 3 and 5 have keys, and the version in data.json under their paper id
    // decides: 6 against 6 is ready for paper 13, 5 against 6 is not for paper 15.
    runner().SetUnitZipFileReady(91, 1);
    Package(91, 13).Write("data.json", R"({"version":"6"})");
    Package(91, 15).Write("data.json", R"({"version":"5"})");
    // A deleted row for test 1 under an old name; the render has to revive and rename it without
    // adding a second one.
    Exec(
        "INSERT INTO tav_evaluation (paperId, unitType, paperName, content, gradeName, zipFile, "
        "isDel, testId,"
        " zipKeys, submitEvalModel) VALUES (11, 91, 'old', '', '', '', 1, 1, '', 0)");
    // Something must be in the history cache for the check after the render to show that the list
    // page empties it.
    runner().SetHistoryTestList({{1, "{}"}});

    const tavtest::RenderedPage page = Render("right_qytklist.tpl");
    EXPECT_TRUE(runner().GetHistoryTestList().empty());
    const tmpl::loop& rows = page.rows("PAPER_INFO");
    ASSERT_EQ(rows.size(), 4u);  // the finished test 2 is left out
    // Test 4 has no unitList and so gets paper 0 and empty fields. The loop does not compare the
    // ZIPFILE column, since the address for test 1 depends on the running server; the first two
    // addresses are checked after it.
    const char* expected[][6] = {
        // TEST_ID, PAPER_ID, ZIP_STATUS, ZIPFILE, ZIPKEYS, SUBMIEVALMODEL
        {"1", "11", "already_zipfile", "", "", "0"},
        {"3", "13", "already_zipfile", "c.zip", "native", "2"},
        {"4", "0", "none_zipfile", "", "", "0"},
        {"5", "15", "none_zipfile", "", "native", "0"},
    };
    const std::string host = Host();
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(tavtest::Cell(rows[i], "TEST_ID"), expected[i][0]);
        EXPECT_EQ(tavtest::Cell(rows[i], "PAPER_ID"), expected[i][1]);
        EXPECT_EQ(tavtest::Cell(rows[i], "PAPER_ZIP_STATUS"), expected[i][2]) << i;
        EXPECT_EQ(tavtest::Cell(rows[i], "TEST_ZIPKEYS"), expected[i][4]) << i;
        EXPECT_EQ(tavtest::Cell(rows[i], "TEST_SUBMIEVALMODEL"), expected[i][5]) << i;
    }
    EXPECT_EQ(tavtest::Cell(rows[0], "PAPER_ZIPFILE"), host + "a.zip");
    // An entry with a key keeps the bare file name, while the one without a key gets the host in
    // front.
    EXPECT_EQ(tavtest::Cell(rows[1], "PAPER_ZIPFILE"), "c.zip");
    EXPECT_EQ(tavtest::Cell(rows[0], "TEST_FTIME"), "2017-03-01 08:00");
    // A time that is not in the long digit form is shown unchanged.
    EXPECT_EQ(tavtest::Cell(rows[0], "TEST_ETIME"), "short");
    EXPECT_EQ(tavtest::Cell(rows[0], "TEST_REMARK"), "r&lt;1&gt;");
    EXPECT_EQ(tavtest::Cell(rows[0], "PAPER_PIC"), "images/exam_pic.png");
    EXPECT_EQ(runner().PackageKeyOf(91, 13), "k1");  // kept in the process, not in the page
    // The key can be fetched under the paper id, 13, and also under the test id, 3.
    EXPECT_EQ(runner().PackageKeyOf(91, 3), "k1");

    // The existing row is updated in place; the others are inserted; the finished test is not.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM tav_evaluation"), 4);
    EXPECT_EQ(Count("SELECT isDel FROM tav_evaluation WHERE testId = 1 AND paperName = 'P1'"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM tav_evaluation WHERE testId = 2"), 0);

    const std::vector<RecordedRequest> sent = Server().requests(kCurrentPath);
    ASSERT_EQ(sent.size(), 3u);
    // The timestamps must rise strictly from request to request, so two pages fetched in quick
    // succession may not share one. The values are compared as text, which agrees with their
    // numeric order while they have the same number of digits.
    EXPECT_LT(sent[0].form_value("timestamp"), sent[1].form_value("timestamp"));
    EXPECT_LT(sent[1].form_value("timestamp"), sent[2].form_value("timestamp"));
}

TEST_F(QytkSidePagesTest, HistoryFromServerOrCacheWritesLocalScoreRowsOnce) {
    const std::string item1 = TestItem(
        7, true, R"({"paperId":12,"paperName":"P","zipFile":"z.zip","paperScore":"100"})",
        R"(,"testScore":"87.5","partScore":"[1]","resultContent":"rc","reportContent":"rp","resultTime":"t")");
    const std::string item2 = TestItem(8, true, R"({"paperId":"x"})", R"(,"testScore":"abc")");
    // Test 7 comes on both pages and test 9 is unfinished, which leaves the rows 7, 8, 7.
    ServePages(kTestHistoryPath,
               {Page(item1 + "," + TestItem(9, false, "") + "," + item2, 2), Page(item1, 2)});
    // Test 8 already has a score row, marked as deleted. It is there to show that the check for an
    // existing row does not look at isDel.
    Exec(
        "INSERT INTO tav_evaluationscore (paperId, paperScore, evalScore, isDel, testId) VALUES "
        "(0, 1, 1, 1, 8)");

    const tavtest::RenderedPage page = Render("right_qytkhistory.tpl", "mode=1");
    const tmpl::loop& rows = page.rows("PAPER_INFO");
    ASSERT_EQ(rows.size(), 3u);  // listed twice by the server: shown twice
    EXPECT_EQ(tavtest::Cell(rows[0], "TEST_EVAL_SCORE"), "87.5");
    EXPECT_EQ(tavtest::Cell(rows[0], "PAPER_ZIPFILE"), Host() + "z.zip");
    // The paperId "x" and the score "abc" of test 8 are not numbers, and both are shown as 0.
    EXPECT_EQ(tavtest::Cell(rows[1], "PAPER_ID"), "0");
    EXPECT_EQ(tavtest::Cell(rows[1], "TEST_EVAL_SCORE"), "0");
    // Exactly one row, although test 7 was listed twice: the second listing finds the row written
    // for the first. The answer stays NULL because the server entry carries none.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM tav_evaluationscore WHERE testId = 7 AND paperId = 12"
                    " AND evalScore = 87.5 AND paperScore = 100 AND evalScoreDetail = '[1]' AND "
                    "isUploaded = 1"
                    " AND answer IS NULL"),
              1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM tav_evaluationscore WHERE testId = 8"),
              1);  // a deleted row counts
    EXPECT_EQ(Server().requests(kTestHistoryPath).size(), 2u);

    // Cache mode: pages in ascending number, no request.
    Server().clear_requests();
    // Given out of order on purpose. Page 2 has to come before page 10, which sorting by text
    // would reverse, and the unreadable page 1 is skipped without losing the others.
    runner().SetHistoryTestList(
        {{10, Page(TestItem(20, true, ""))}, {2, Page(TestItem(21, true, ""))}, {1, "not json"}});
    // The cache is used when mode is missing, empty or 0; the renders with mode=1 ask the server.
    for (const char* q : {"", "mode=0", "mode="}) {
        const tavtest::RenderedPage cached = Render("right_qytkhistory.tpl", q);
        ASSERT_EQ(cached.rows("PAPER_INFO").size(), 2u) << q;
        EXPECT_EQ(cached.cell("PAPER_INFO", 0, "TEST_ID"), "21");
    }
    EXPECT_EQ(Server().requests(kTestHistoryPath).size(), 0u);

    // The earlier handler is removed first, so that the dropped connection is what the page meets.
    Server().clear_routes();
    Server().reply(kTestHistoryPath, Reply::Dropped());
    const tavtest::RenderedPage failed = Render("right_qytkhistory.tpl", "mode=1");
    // After a failed request the loop variable is still set but has no rows, so the template shows
    // an empty list.
    EXPECT_TRUE(failed.has("PAPER_INFO"));
    EXPECT_TRUE(failed.rows("PAPER_INFO").empty());
}

// The section scores are 2.5 + 2.5 = 5 and 5, which makes a total of 10. The empty reportUrl and
// the quotes, ampersand and script end tag in the texts are used by the checks below.
const char kListXml[] = R"(<?xml version="1.0" encoding="utf-8"?>
<xml><preview>p.jpg</preview><answerUrl>a.html</answerUrl><reportUrl></reportUrl>
  <sections>
    <section><secId>1</secId><secName>S1</secName><items>
      <item><itemId>1</itemId><itemScore>2.5</itemScore></item><item><itemId>2</itemId><itemScore>2.5</itemScore></item>
    </items></section>
    <section><secId>2</secId><secName>S2</secName><items><item><itemId>1</itemId><itemScore>5</itemScore></item></items></section>
  </sections>
  <evaluation><requirement>Read "it"</requirement>
    <item><level>A</level><proposals><proposal>x &amp; "y" &lt;/script&gt;</proposal></proposals></item></evaluation>
</xml>)";

TEST_F(QytkSidePagesTest, ListDetailReadsStoredTextsAndTheItemList) {
    Exec(
        "INSERT INTO tav_evaluation (paperId, unitType, paperName, content, gradeName, zipFile, "
        "isDel, testId,"
        " zipKeys, submitEvalModel) VALUES (3, 91, 'Paper', '', '', '', 0, 7, '', 0)");
    Exec(
        "INSERT INTO tav_evaluationscore (paperId, paperScore, evalScore, isDel, testId, answer, "
        "resultContent,"
        " reportContent) VALUES (3, 1, 1, 0, 7, 'ans', 'res', 'rep')");
    // The folder is named after the test id, 7, not after the paper id, 3.
    Package(91, 7).Write("list.xml", kListXml);
    const tavtest::RenderedPage page =
        Render("right_qytklistdetail.tpl", "testId=7&paperId=3&unitType=91&mode=m");
    EXPECT_EQ(page.text("TEST_ID_MARK"), "-2147483641");
    EXPECT_EQ(page.text("PAPER_NAME"), "Paper");
    EXPECT_EQ(page.text("ANSWER_STR"), "ans");
    EXPECT_EQ(page.text("REPORT_CONTENT"), "rep");
    // The tips are on as long as tav_initializeInfo has no showAnswerTips row; inserting one below
    // switches them off.
    EXPECT_EQ(page.text("SHOW_ANSWER_TIPS"), "true");
    EXPECT_EQ(page.text("PREVIEW_IMG_URL"), "../unit_zip_dl/91/7/p.jpg");
    EXPECT_EQ(page.text("ANSWER_URL"), "../unit_zip_dl/91/7/a.html");
    // A package whose report address is empty leaves the variable unset. Without any package, as
    // in the second render, the stock report page is used.
    EXPECT_FALSE(page.has("REPORT_URL"));
    EXPECT_EQ(page.text("TOTAL_SCORE"), "10");
    EXPECT_EQ(
        page.text("JSON_ZNODES"),
        R"([{"itemId":"1.1","itemScore":2.5},{"itemId":"1.2","itemScore":2.5},{"itemId":"2.1","itemScore":5.0}])");
    EXPECT_EQ(
        page.text("JSON_SECTION"),
        R"([{"secId":"1","secName":"S1","secScore":5.0},{"secId":"2","secName":"S2","secScore":5.0}])");
    EXPECT_EQ(page.text("REQUIREMENT"), R"(Read \"it\")");
    // The same escape as the homework test page: entities inside, script-string escaped.
    EXPECT_EQ(page.text("PROPOSAL"),
              R"([{\"level\":\"A\",\"proposals\":[\"x &amp; &quot;y&quot; &lt;/script&gt;\"]}])");

    Exec("INSERT INTO tav_initializeInfo (initItem) VALUES ('showAnswerTips')");
    Exec("UPDATE tav_evaluation SET isDel = 1");
    // The id "abc" counts as 0, for which no package exists. The page then falls back to fixed
    // values: a total of 100, "{}" for the sections and "[]" for the items.
    const tavtest::RenderedPage other =
        Render("right_qytklistdetail.tpl", "testId=abc&unitType=91");
    EXPECT_EQ(other.text("TEST_ID_MARK"), "-2147483648");
    EXPECT_EQ(other.text("SHOW_ANSWER_TIPS"), "false");
    EXPECT_FALSE(other.has("PAPER_NAME"));
    EXPECT_EQ(other.text("REPORT_URL"), "pop_qytk_report.tpl");
    EXPECT_EQ(other.text("JSON_SECTION"), "{}");
    EXPECT_EQ(other.text("TOTAL_SCORE"), "100");
    EXPECT_EQ(other.text("JSON_ZNODES"), "[]");
}

// The requirement text of a downloaded paper as the page's script string gets it (a page in the
// code page, so a double-byte character is one character): whatever the package writes, the
// string ends only at the template's quote and the script element stays open.
TEST_F(QytkSidePagesTest, HostileRequirementsStayInsideTheirScriptString) {
    Exec(
        "INSERT INTO tav_evaluation (paperId, unitType, paperName, content, gradeName, zipFile, "
        "isDel, testId,"
        " zipKeys, submitEvalModel) VALUES (3, 91, 'Paper', '', '', '', 0, 7, '', 0)");
    // Each text tries a different way out of the string: a trailing backslash that would swallow
    // the closing quote, a backslash before a quote, either kind of quote, a closing script tag, a
    // double-byte character whose second byte equals a backslash, and line breaks.
    const std::string requirements[] = {
        R"(Read "it" \)",
        R"(\";alert(1);//)",
        R"(');alert(1);//)",
        "</script><script>alert(1)</script>",
        "\xe6\xb7\xba\";alert(1);//",   // 淺: its second byte in GBK is 0x5C
        "\xe4\xb9\x97\\';alert(1);//",  // 乗 (81 5C), then a backslash and a quote
        "line\r\nbreak\nend",
    };
    for (const std::string& requirement : requirements) {
        SCOPED_TRACE(requirement);
        std::string xml = "<xml><evaluation><requirement></requirement></evaluation></xml>";
        std::string escaped = requirement;
        // The ampersand has to be replaced first. Done last, it would also hit the entities just
        // written and turn "&lt;" into "&amp;lt;".
        for (const auto& [from, to] :
             {std::pair<std::string, std::string>{"&", "&amp;"}, {"<", "&lt;"}, {">", "&gt;"}})
            escaped = StringUtil::Replace(escaped, from, to, true);
        xml.insert(xml.find("</requirement>"), escaped);
        Package(91, 7).Write("list.xml", xml);
        const std::string shown =
            Render("right_qytklistdetail.tpl", "testId=7&paperId=3&unitType=91")
                .text("REQUIREMENT");
        std::string read;
        // Reads the value back as a script engine would on a GBK page. A byte from 0x81 to 0xFE
        // takes the next byte with it, so a second byte of 0x5C is not an escape. For 81 5C 5C 5C
        // 5C 27 it reads the character 81 5C, then one backslash, then a quote.
        for (size_t i = 0; i < shown.size(); ++i) {
            const auto b = static_cast<unsigned char>(shown[i]);
            if (b >= 0x81 && b <= 0xFE && i + 1 < shown.size()) {
                read += shown.substr(i++, 2);
                continue;
            }
            // Reached only for characters that no backslash precedes as an escape, since the
            // escape branch below steps over the character it protects. A bare quote or line break
            // here would end or break the string.
            ASSERT_TRUE(shown[i] != '"' && shown[i] != '\'' && shown[i] != '\n' && shown[i] != '\r')
                << shown;
            // The HTML parser looks for the end tag without regard to script strings, so the two
            // characters may not stand next to each other, even inside quotes.
            ASSERT_FALSE(shown[i] == '<' && i + 1 < shown.size() && shown[i + 1] == '/') << shown;
            if (shown[i] == '\\') {
                // A backslash as the last character would escape the template's own closing quote.
                ASSERT_LT(i + 1, shown.size()) << shown;
                ++i;
            }
            read += shown[i];
        }
        std::string expected = StringUtil::Utf8ToAnsi(requirement);
        // The pair is removed before the single line feed; the other way round, a carriage return
        // would be left behind. Apart from line breaks and the change of code page, the text must
        // come back complete.
        expected =
            StringUtil::Replace(StringUtil::Replace(expected, "\r\n", "", true), "\n", "", true);
        EXPECT_EQ(read, expected);
    }
}
// The folder counts as complete when it holds 0.mp3, 0.dat, entrance.mp3, MZ0615.webm and
// MZ0713.webm. The three renders build on each other, as each starts from the folder the previous
// one left.
TEST_F(QytkSidePagesTest, TestingPageRestoresAnIncompleteMediaFolder) {
    const std::string media = appDir() + "unit_zip_dl/1/0/";
    WriteFile("qytk_testing/0.mp3", "src");
    WriteFile("qytk_testing/sub/x.txt", "x");
    // No unit folder at all: created and filled from the source.
    tavtest::RenderedPage page =
        Render("right_qytktesting.tpl", "sendData=abc&testId=3&testLong=x");
    EXPECT_EQ(page.text("SEND_DAT"), "abc");
    EXPECT_EQ(page.text("TEST_ID"), "3");
    EXPECT_EQ(page.text("TEST_LONG"), "0");
    EXPECT_EQ(page.text("SHOW_RESULT"), "0");
    EXPECT_TRUE(std::filesystem::exists(media + "0.mp3"));
    EXPECT_TRUE(std::filesystem::exists(media + "sub/x.txt"));

    // Four of five files: replaced whole, so a file the source lacks is gone.
    for (const char* f : {"0.dat", "entrance.mp3", "MZ0615.webm", "extra"})
        WriteFile(std::string("unit_zip_dl/1/0/") + f, "m");
    Render("right_qytktesting.tpl");
    EXPECT_FALSE(std::filesystem::exists(media + "extra"));
    EXPECT_FALSE(std::filesystem::exists(media + "0.dat"));

    // Complete: left alone, extra files included.
    for (const char* f :
         {"0.mp3", "0.dat", "entrance.mp3", "MZ0615.webm", "MZ0713.webm", "extra"}) {
        WriteFile(std::string("unit_zip_dl/1/0/") + f, "m");
    }
    Render("right_qytktesting.tpl");
    EXPECT_TRUE(std::filesystem::exists(media + "extra"));
    // The content is still "m" and not the source's "src", so nothing was copied over the existing
    // file.
    EXPECT_EQ(home().read("unit_zip_dl/1/0/0.mp3"), "m");
}

}  // namespace

namespace {

// No mode is given, so the rows come from the cache. The start time loses its seconds:
// 20170301080000 becomes 2017-03-01 08:00. The line feed after the row is not in the template
// text; it comes with the loop, as templates without a loop render without one.
TEST_F(QytkSidePagesTest, HistoryGoldenFromTheCache) {
    runner().SetHistoryTestList(
        {{1, Page(TestItem(20, true, R"({"paperId":3,"paperName":"P <3>","zipFile":"z"})",
                           R"(,"testScore":"91")"))}});
    WriteTemplate(
        "right_qytkhistory.tpl",
        "<TMPL_LOOP PAPER_INFO><tr><td><TMPL_VAR PAPER_NAME></td><td><TMPL_VAR TEST_FTIME></td>"
        "<td><TMPL_VAR TEST_EVAL_SCORE></td><td><TMPL_VAR PAPER_ZIP_STATUS></td></tr></TMPL_LOOP>");
    EXPECT_EQ(
        Render("right_qytkhistory.tpl").html,
        "<tr><td>P &lt;3&gt;</td><td>2017-03-01 08:00</td><td>91</td><td>none_zipfile</td></tr>\n");
}

}  // namespace
