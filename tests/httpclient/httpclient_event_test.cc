// The event configuration, stage details, the dubbing result list and the textbook bodies.
#include <functional>
#include <memory>

#include "tavurin/httpclient/httpclient_activity.h"
#include "tavurin/httpclient/httpclient_book.h"
#include "tavurin/httpclient/httpclient_cartoon.h"
#include "tavurin/httpclient/httpclient_support.h"
#include "tests/httpclient/httpclient_test_util.h"

namespace {

using httptest::HttpClientTest;
using httptest::Query;
using tavtest::Reply;
using Rows = std::vector<std::vector<std::string>>;

// Sends the event, stage detail, dubbing and textbook requests to the fake server, compares the
// signed query or body that arrives, and checks how replies are judged or stored. One fixed time
// stamp goes both into the setters and into QueryOrder() and SignFirst(), which rebuild the
// expected signed part. Each test calls LogIn() before either side builds its signature. The GET
// requests are compared with QueryOrder(), the POST bodies with SignFirst(). Dubbing results are
// also followed page by page into their table in the user database.
constexpr const char* kStamp = "20231115061320";

// Builds the expected start of a signed query with the helpers of httpclient itself. A change in
// how the signature is calculated therefore moves both sides alike, and what the comparisons pin
// down is the order, the stamp and the parameters after it.
std::string QueryOrder(const std::string& stamp = kStamp) {
    httpclient::FormText form;
    httpclient::AddQueryOrder(form, httpclient::CurrentSignature(stamp));
    return form.str();
}

// Counterpart for the textbook bodies, which use the other field order. A test that gives
// setParams() a stamp other than kStamp must pass the same one here.
std::string SignFirst(const std::string& stamp = kStamp) {
    httpclient::FormText form;
    httpclient::AddSignFirstOrder(form, httpclient::CurrentSignature(stamp));
    return form.str();
}

TEST_F(HttpClientTest, EventAndStageDetailsAreSignedQueries) {
    LogIn();
    struct Case {
        std::function<std::unique_ptr<httpclient_abstract>()> make;
        std::string path, own;  // own parameters after the signed ones
    } cases[] = {
        {[&] {
             // The request is built with a host that is not the fake server and still has to
             // arrive there, so its address does not come from the constructor argument.
             auto r = std::make_unique<httpclient_event>("http://unused.example.test/");
             r->setParams(kStamp, "E 1");
             return r;
         },
         "/tavGate/api/event", "&eventCode=E%201"},
        {[&] {
             auto r = std::make_unique<httpclient_getStageDetail>(base());
             // The full stage address is handed in with the parameters, because it is data from
             // the event configuration and not a fixed path below base().
             r->setParams(kStamp, api().url("/res/stage"), "12", "8");
             return r;
         },
         "/res/stage", "&stageId=12&grade=8"},
        {[&] {
             auto r = std::make_unique<httpclient_getStageDetailByEvent>(base());
             r->setParams(kStamp, api().url("/cache/query"), "12", "77");
             return r;
         },
         "/cache/query", "&stageId=12&eventId=77"},
    };
    for (const Case& c : cases) {
        api().json(c.path, R"({"success":true})",
                   tavtest::FakeTavApi::kSigned | tavtest::FakeTavApi::kHeaders);
        auto request = c.make();
        ASSERT_TRUE(request->doRequest()) << c.path;
        // The target is the signed part, the request's own parameters and then tavurinId; for the
        // last case it ends in "&stageId=12&eventId=77&tavurinId=10007".
        EXPECT_EQ(Last(c.path).target, c.path + "?" + QueryOrder() + c.own + "&tavurinId=10007");
    }

    // Only the JSON boolean true counts as success. The text "true", a missing key and an array
    // around the value are refused, by the event and the stage request alike.
    struct Reply_ {
        std::string body;
        bool success;
    } replies[] = {
        {R"({"success":true,"api":{"resURL":"r"}})", true},
        {R"({"success":"true"})", false},
        {R"({"success":false})", false},
        {R"({"code":0})", false},
        {"[true]", false},
    };
    for (const Reply_& r : replies) {
        api().json("/tavGate/api/event", r.body);
        httpclient_event event(base());
        event.setParams(kStamp, "E");
        ASSERT_TRUE(event.doRequest());
        EXPECT_EQ(event.isSuccessTrue(), r.success) << r.body;
        api().json("/res/stage", r.body);
        httpclient_getStageDetail detail(base());
        detail.setParams(kStamp, api().url("/res/stage"), "1", "");
        ASSERT_TRUE(detail.doRequest());
        EXPECT_EQ(detail.isSuccessTrue(), r.success) << r.body;
    }

    // A stage address from the event configuration outside the configured servers gets no
    // token: nothing is sent.
    httpclient_getStageDetailByEvent foreign(base());
    foreign.setParams(kStamp, "https://stage.example.test/q", "1", "2");
    // The loops above have already raised the counter, so the check compares it before and after
    // the call and does not expect zero.
    const size_t before = api().server().request_count();
    EXPECT_FALSE(foreign.doRequest());
    // Without any reply the request must report failure too, so a caller may ask even after
    // doRequest() has returned false.
    EXPECT_FALSE(foreign.isSuccessTrue());
    EXPECT_EQ(api().server().request_count(), before);
    ExpectNoProblems();
}

// Makes one row of dataList; the id also gives the resultUUID, so row 3 has "u3". The extra text
// goes in before the closing brace and must be empty or start with a comma. The createTime does
// not fit into 32 bits, so the stored value shows that it is not cut off.
std::string Dub(int id, const std::string& extra) {
    return R"({"id":)" + std::to_string(id) +
           R"(,"userId":42,"cartoonId":5,"score":87.25,"videoUrl":"v","resultUUID":"u)" +
           std::to_string(id) +
           R"(","paramData":"pd","eventData":"ed","createTime":1700000000123)" + extra + "}";
}

TEST_F(HttpClientTest, MyDubResultsArePagedIntoTheirTable) {
    LogIn();
    const char* path = "/tavGate/api/data/cartoon/getMyCartoonDubResultList";
    const std::string cartoon = R"(,"cartoon":{"name":"中","previewImg":"pi","zipUrl":"zu"})";
    // Page numbers start at 1 here. The first page has rows 1 and 2, the second has row 3, and
    // both report two pages in total.
    api().pages(path, "page", 1,
                {Reply::Json(200, R"({"code":0,"data":{"totalPage":2,"dataList":[)" +
                                      Dub(1, cartoon) + "," + Dub(2, "") + "]}}"),
                 Reply::Json(200, R"({"code":0,"data":{"totalPage":2,"dataList":[)" +
                                      Dub(3, cartoon) + "]}}")},
                tavtest::FakeTavApi::kSigned | tavtest::FakeTavApi::kHeaders);
    sql::Database& db = userDb();
    // A row left from an earlier download. Result 9 is on neither page, so it must be missing from
    // the table at the end.
    httptest::Exec(db,
                   "insert into tav_filmMyDubUpload (resultId, userId, cartoonId, score) values "
                   "(9, 42, 1, 1)");
    // Starting at 1 lets the loop run once; the first reply then raises the total to 2.
    int total = 1;
    for (int page = 1; page <= total; ++page) {
        httpclient_getMyCartoonDubResultList request(base());
        request.setParams(kStamp, std::to_string(page), "p&d");
        ASSERT_TRUE(request.doRequest());
        if (page == 1) total = request.getTotalPage();
        // The flag is true for the first page only, because it clears the earlier rows. Passing it
        // again for page 2 would remove rows 1 and 2, which were just saved.
        ASSERT_TRUE(request.saveMyDubResults(page == 1));
    }
    EXPECT_EQ(Last(path).target,
              std::string(path) + "?" + QueryOrder() + "&page=2&paramData=p%26d&tavurinId=10007");
    // Row 2 came without a cartoon object. It is still stored, with empty texts in the three
    // cartoon columns.
    EXPECT_EQ(
        Query(db,
              "select resultId, userId, cartoonId, score, videoUrl, resultUUID, createTime, "
              "paramData, eventData, "
              "cartoonTitle, previewImg, zipUrl from tav_filmMyDubUpload order by resultId"),
        (Rows{
            {"1", "42", "5", "87.25", "v", "u1", "1700000000123", "pd", "ed", "中", "pi", "zu"},
            {"2", "42", "5", "87.25", "v", "u2", "1700000000123", "pd", "ed", "", "", ""},
            {"3", "42", "5", "87.25", "v", "u3", "1700000000123", "pd", "ed", "中", "pi", "zu"}}));

    // One result by its id: its video address and score; a failed reply keeps the rows.
    api().json(path, R"({"code":0,"data":{"totalPage":1,"dataList":[)" + Dub(3, cartoon) + "]}}");
    httpclient_getMyCartoonDubResultList one(base());
    // Selects a single result by its UUID in place of setParams(). The address and score are then
    // read straight from the reply, without saving it.
    one.setResultQuery(kStamp, "u3");
    ASSERT_TRUE(one.doRequest());
    EXPECT_NE(Last(path).target.find("&resultUUID=u3&tavurinId=10007"), std::string::npos);
    EXPECT_EQ(one.getVideoUrl(), "v");
    EXPECT_DOUBLE_EQ(one.getScore(), 87.25);
    api().json(path, R"({"code":1})");
    httpclient_getMyCartoonDubResultList failed(base());
    ASSERT_TRUE(failed.doRequest());
    // The flag asks for the old rows to be replaced, but the code 1 must win: the table still has
    // its three rows.
    EXPECT_FALSE(failed.saveMyDubResults(true));
    EXPECT_EQ(httptest::QueryOne(db, "select count(*) from tav_filmMyDubUpload"), "3");
    ExpectNoProblems();
}

TEST_F(HttpClientTest, BookAndLessonListBodies) {
    LogIn();
    struct Case {
        std::function<std::unique_ptr<httpclient_abstract>()> make;
        std::string path, own;
    } cases[] = {
        {[&] {
             auto r = std::make_unique<httpclient_getBookList>(base());
             r->setParams(kStamp, 3, 0, 1, 0);
             return r;
         },
         "/tavGate/api/data/textbook/getBookList",
         "&gradeId=3&bookType=0&filterQuestionExercise=1&filterTextbookAudio=0"},
        {[&] {
             auto r = std::make_unique<httpclient_getBookList>(base());
             // A grade of -1 is sent as it is and is not left out of the body.
             r->setParams(kStamp, -1, 3, 0, 0);
             return r;
         },
         "/tavGate/api/data/textbook/getBookList",
         "&gradeId=-1&bookType=3&filterQuestionExercise=0&filterTextbookAudio=0"},
        {[&] {
             auto r = std::make_unique<httpclient_getLessonList>(base());
             r->setParams(kStamp, 901);
             return r;
         },
         "/tavGate/api/data/textbook/getLessonList", "&bookId=901"},
        {[&] {
             auto r = std::make_unique<httpclient_getLessonPartList>(base());
             // The lesson comes first in the call but last in the body: 12 and 4 become
             // "&unitType=4&lessonId=12".
             r->setParams(kStamp, 12, 4);
             return r;
         },
         "/tavGate/api/data/textbook/getLessonPartList", "&unitType=4&lessonId=12"},
    };
    for (const Case& c : cases) {
        api().json(c.path, R"({"code":0,"data":[]})",
                   tavtest::FakeTavApi::kSigned | tavtest::FakeTavApi::kHeaders);
        auto request = c.make();
        ASSERT_TRUE(request->doPost()) << c.path;
        EXPECT_EQ(Last(c.path).method, "POST");
        // The body ends with the request's own parameters; unlike the queries above it carries no
        // tavurinId.
        EXPECT_EQ(Last(c.path).body, SignFirst() + c.own);
    }
    for (const char* body : {R"({"code":0})", R"({"code":"0"})", R"({"code":1})", "oops"}) {
        api().json("/tavGate/api/data/textbook/getLessonList", body);
        httpclient_getLessonList lessons(base());
        lessons.setParams(kStamp, 1);
        ASSERT_TRUE(lessons.doPost());
        // The code must be the number 0, so the text "0" is a failure. getResult() hands back the
        // received text in every case, even when it is not JSON.
        EXPECT_EQ(lessons.isSuccess(), std::string(body) == R"({"code":0})") << body;
        EXPECT_EQ(lessons.getResult(), body);
    }
    ExpectNoProblems();
}

}  // namespace
