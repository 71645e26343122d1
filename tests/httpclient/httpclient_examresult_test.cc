// Tests and finished-paper scores of the exam-result server, stored page by page.
#include "tavurin/httpclient/httpclient_examresult.h"

#include "tests/httpclient/httpclient_test_util.h"

namespace {

using httptest::HttpClientTest;
using httptest::Query;
using httptest::QueryOne;
using tavtest::Reply;
using Rows = std::vector<std::vector<std::string>>;

// Follows the test list and the finished-paper scores from the query string to the rows in the
// user database. Both requests use this one path and differ in their action parameter, so each
// step registers the reply it needs before sending. After doRequest() the page count is read and
// the page is stored by saveTestList() or saveEvaluationScores(), then the tables are queried
// directly. Test rows and paper rows are written as one unit per page, while scores only fill
// gaps. Rows last through a test, so later counts depend on earlier saves.
constexpr const char* kPath = "/exam/index.do";

// Makes one entry of a paperList. The extra members go in before the closing brace and must start
// with a comma.
std::string Paper(int id, const std::string& grade, const std::string& extra = "") {
    return R"({"paperId":)" + std::to_string(id) + R"(,"paperName":"p)" + std::to_string(id) +
           R"(","gradeName":")" + grade + R"(","zipFile":"z.zip")" + extra + "}";
}

TEST_F(HttpClientTest, TestListStoresTestsAndTheirPapers) {
    LogIn();
    // Without a unitType the grade name decides it: these three give 92, 93 and 91. The unknown
    // name "x" used below also ends up as 91.
    const std::string eighth = "八年级", senior2 = "高二", fifth = "五年级";
    // Paper 4 has its own unitType 5, which wins over the 93 of its grade. Its content and isDel
    // have the wrong JSON types and are stored as an empty text and 0. Test 12 has no paperList
    // but still gets its test row.
    const std::string page =
        R"({"result":true,"totalPage":1,"timestamp":"S1","taskList":[)"
        R"({"testId":10,"ftime":"f","etime":"e","remark":"r","sendDat":"s","testLong":60,"showResult":1,"paperList":[)" +
        Paper(1, eighth) + "," + Paper(2, senior2, R"(,"isDel":true,"content":"c","zipKeys":"k")") +
        "," + Paper(3, fifth) + "," + Paper(4, senior2, R"(,"unitType":5,"content":7,"isDel":1)") +
        "]},"
        R"({"testId":11,"ftime":"f","etime":"e","testType":2,"submitEvalModel":0,"paperList":[)" +
        Paper(1, "x") +
        "]},"
        R"({"testId":12,"ftime":"f","etime":"e"}]})";
    api().reply(kPath, Reply::Json(200, page), tavtest::FakeTavApi::kHeaders);
    httpclient_getTestList list(base());
    EXPECT_EQ(list.totalTimeoutSeconds(), 20);
    list.setParams("123", "2023 1", "0");
    ASSERT_TRUE(list.doRequest());
    EXPECT_EQ(Last(kPath).target,
              std::string(kPath) +
                  "?action=testlist&sessionKey=123&timestamp=2023%201&pageNum=0&tavurinId=10007");
    EXPECT_EQ(list.getTotalPage(), 1);
    EXPECT_EQ(list.getTimestamp(), "S1");
    ASSERT_TRUE(list.saveTestList());
    ASSERT_TRUE(list.saveTestList());  // the same page again adds no rows
    sql::Database& db = userDb();
    // Numbers missing from the reply are stored as 0, such as testLong for test 11.
    EXPECT_EQ(
        Query(db,
              "select testId, testLong, showResult, testType, isDel from tav_testTimeInfo order by "
              "testId"),
        (Rows{
            {"10", "60", "1", "0", "0"}, {"11", "0", "0", "2", "0"}, {"12", "0", "0", "0", "0"}}));
    // submitEvalModel belongs to the test and is copied to its papers: 0 for test 11, and 1 for
    // test 10, which does not name it. Paper 1 appears in both tests and has a row for each, so a
    // paper is identified by both ids.
    EXPECT_EQ(Query(db,
                    "select testId, paperId, unitType, content, isDel, zipKeys, submitEvalModel "
                    "from tav_evaluation order by testId, paperId"),
              (Rows{{"10", "1", "92", "", "0", "", "1"},
                    {"10", "2", "93", "c", "1", "k", "1"},
                    {"10", "3", "91", "", "0", "", "1"},
                    {"10", "4", "5", "", "0", "", "1"},
                    {"11", "1", "91", "", "0", "", "0"}}));
    EXPECT_EQ(
        QueryOne(db, "select gradeName from tav_evaluation where paperId = 1 and testId = 10"),
        "八年级");

    // A changed paper is updated in place.
    api().reply(
        kPath,
        Reply::Json(
            200,
            R"({"result":true,"taskList":[{"testId":10,"ftime":"f2","etime":"e","paperList":[)" +
                Paper(2, "x", R"(,"unitType":9)") + "]}]}"));
    httpclient_getTestList again(base());
    ASSERT_TRUE(again.doRequest());
    ASSERT_TRUE(again.saveTestList());
    EXPECT_EQ(
        Query(db,
              "select unitType, paperName from tav_evaluation where testId = 10 and paperId = 2"),
        (Rows{{"9", "p2"}}));
    EXPECT_EQ(QueryOne(db, "select ftime from tav_testTimeInfo where testId = 10"), "f2");
    // The new page lists only paper 2 of test 10, yet the other four rows stay: a paper missing
    // from a later page is not deleted.
    EXPECT_EQ(QueryOne(db, "select count(*) from tav_evaluation"), "5");

    // A paper that cannot be written undoes the whole page, its test rows included.
    httptest::Exec(db, "alter table tav_evaluation rename to tav_evaluation_away");
    api().reply(
        kPath,
        Reply::Json(
            200,
            R"({"result":true,"taskList":[{"testId":13,"ftime":"f","etime":"e","paperList":[)" +
                Paper(1, "x") + "]}]}"));
    httpclient_getTestList broken(base());
    // The reply itself is fine, so the request succeeds and only the save can fail.
    ASSERT_TRUE(broken.doRequest());
    EXPECT_FALSE(broken.saveTestList());
    EXPECT_EQ(QueryOne(db, "select count(*) from tav_testTimeInfo where testId = 13"), "0");
    // The table must be back before the refused replies below, so that they fail because of their
    // content and not because of a missing table.
    httptest::Exec(db, "alter table tav_evaluation_away rename to tav_evaluation");

    struct Refused {
        std::string body;
        // A reply without a true boolean result gives -1 pages. When only the taskList is missing
        // or no array, the page count is still valid but saving fails.
        int totalPage;
    } refused[] = {
        {R"({"result":false,"totalPage":3,"taskList":[]})", -1},
        {R"({"result":"true","totalPage":3,"taskList":[]})", -1},
        {R"({"result":true,"totalPage":3})", 3},
        {R"({"result":true,"totalPage":3,"taskList":{}})", 3},
    };
    for (const Refused& c : refused) {
        api().reply(kPath, Reply::Json(200, c.body));
        httpclient_getTestList request(base());
        ASSERT_TRUE(request.doRequest());
        EXPECT_EQ(request.getTotalPage(), c.totalPage) << c.body;
        EXPECT_FALSE(request.saveTestList()) << c.body;
    }
    ExpectNoProblems();
}

TEST_F(HttpClientTest, PaperResultsAddScoresOnce) {
    LogIn();
    sql::Database& db = userDb();
    // A local score that is not uploaded yet. The first page offers 99 for the same test and
    // paper, and must not overwrite the 60.
    httptest::Exec(db,
                   "insert into tav_evaluationScore (testId, paperId, paperScore, evalScore, "
                   "isUploaded) values (1, 2, 50, 60, 0)");
    api().pages(
        kPath, "pageNum", 0,
        {Reply::Json(
             200,
             R"({"result":true,"totalPage":2,"timestamp":"A","resultList":[)"
             R"({"testId":1,"paperId":2,"paperScore":99,"partScore":"p","resultContent":"rc","reportContent":"rp","createTime":"2023-11-15"},)"
             R"({"testId":1,"paperId":3,"paperScore":88.5,"partScore":"p","resultContent":"rc","reportContent":"rp","createTime":"2023-11-15"}]})"),
         Reply::Json(200, R"({"result":false})")});
    // The first reply raises the total to 2. The second page is refused, which ends the loop, so
    // only one page is counted as saved.
    int total = 1;
    int saved = 0;
    for (int page = 0; page < total; ++page) {
        httpclient_getPaperResultList request(base());
        EXPECT_EQ(request.totalTimeoutSeconds(), 50);
        request.setParams("123", "", std::to_string(page));
        ASSERT_TRUE(request.doRequest());
        if (page == 0) total = request.getTotalPage();
        if (!request.saveEvaluationScores()) break;
        ++saved;
    }
    EXPECT_EQ(saved, 1);
    // The pageSize of 5 is added by the request itself, and the empty time stamp is sent as an
    // empty parameter.
    EXPECT_EQ(Last(kPath).target, std::string(kPath) +
                                      "?action=getPaperResultList&sessionKey=123&timestamp=&"
                                      "pageSize=5&pageNum=1&tavurinId=10007");
    // In the added row the paperScore of the reply, 88.5, lands in evalScore while the column
    // paperScore is 0.0; partScore becomes evalScoreDetail and createTime becomes evalTime. The
    // row counts as uploaded, unlike the local one.
    EXPECT_EQ(
        Query(db,
              "select testId, paperId, paperScore, evalScore, evalScoreDetail, evalTime, "
              "isUploaded, isDel, answer, resultContent "
              "from tav_evaluationScore order by paperId"),
        (Rows{{"1", "2", "50.0", "60.0", "<null>", "<null>", "0", "<null>", "<null>", "<null>"},
              {"1", "3", "0.0", "88.5", "p", "2023-11-15", "1", "0", "<null>", "rc"}}));
    ExpectNoProblems();
}

}  // namespace
