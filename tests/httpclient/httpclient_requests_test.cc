// Addresses and bodies of the signed requests (golden, both signature orders), reply checks.
#include <functional>
#include <memory>

#include "common/string_util.h"
#include "tavurin/httpclient/httpclient_answers.h"
#include "tavurin/httpclient/httpclient_contest.h"
#include "tavurin/httpclient/httpclient_lists.h"
#include "tavurin/httpclient/httpclient_support.h"
#include "tavurin/httpclient/httpclient_upload.h"
#include "tests/httpclient/httpclient_test_util.h"

namespace {

using httptest::HttpClientTest;

// Passed both to the requests and to Signed(), so that the expected and the sent signature are
// made from the same stamp.
constexpr const char* kStamp = "20231115061320";

// The common signed parameters of the fixture's session, escaped as sent.
std::string Signed(bool signFirst, const std::string& stamp = kStamp) {
    httpclient::FormText form;
    // Reads the session that is current at the time of the call. Signed() therefore gives the
    // expected text only after LogIn() and while that session lasts.
    const httpclient::Signature s = httpclient::CurrentSignature(stamp);
    // Both helpers write into form, and the conditional only picks which one runs. Its own value
    // is not used.
    signFirst ? httpclient::AddSignFirstOrder(form, s) : httpclient::AddQueryOrder(form, s);
    return form.str();
}

// Each row gives an address, a factory for the request and the text expected after the signed
// parameters. The whole body is compared, so a renamed, moved or differently escaped field fails
// the test.
TEST_F(HttpClientTest, PostBodiesFollowTheirSignatureOrder) {
    LogIn();
    struct Case {
        std::string path;
        // The request classes have setParams of different shapes, so each row builds and fills its
        // own object. The loop needs only the common base with doPost.
        std::function<std::unique_ptr<httpclient_abstract>()> make;
        std::string body;  // after the signed parameters
        bool signFirst;
    } cases[] = {
        {"/tavGate/api/data/task/getCurrentTaskList",
         [&] {
             auto r = std::make_unique<httpclient_getCurrentTaskList>(base());
             r->setParams(kStamp, 2);
             return r;
         },
         "&page=2", true},
        {"/tavGate/api/data/test/getHistoryTestList",
         [&] {
             auto r = std::make_unique<httpclient_getHistoryTestList>(base());
             r->setParams(kStamp, 1);
             return r;
         },
         "&page=1", true},
        {"/tavGate/api/data/test/getNewTestCount",
         [&] {
             auto r = std::make_unique<httpclient_getNewTestCount>(base());
             // Takes nothing but the stamp, so the body ends with the signed parameters.
             r->setParams(kStamp);
             return r;
         },
         "", true},
        {"/tavGate/api/data/listenSpeakExam/getPaperList",
         [&] {
             auto r = std::make_unique<httpclient_getPaperList>(base());
             // The caller gives category 12 and page 2. The page size of 1000 is added by the
             // request itself, as it is for the history list below.
             r->setParams(kStamp, 12, 2);
             return r;
         },
         "&categoryId=12&page=2&pageSize=1000", true},
        {"/tavGate/api/data/listenSpeakExam/getPaperDetail",
         [&] {
             auto r = std::make_unique<httpclient_getPaperDetail>(base());
             // A negative value is sent as it is, not left out.
             r->setParams(kStamp, 5, -1);
             return r;
         },
         "&paperId=5&comeFrom=-1", true},
        {"/tavGate/api/data/listenSpeakExam/getPaperHistoryList",
         [&] {
             auto r = std::make_unique<httpclient_getPaperHistoryList>(base());
             // From this row on the signed parameters are expected in the other order, so
             // signFirst is false.
             r->setParams(kStamp, 3);
             return r;
         },
         "&page=3&pageSize=1000", false},
        {"/tavGate/api/data/listenSpeakExam/getPaperHistoryDetail",
         [&] {
             auto r = std::make_unique<httpclient_getPaperHistoryDetail>(base());
             r->setParams(kStamp, 8);
             return r;
         },
         "&resultId=8", false},
        {"/tavGate/api/data/listenSpeakExam/savePaperResult",
         [&] {
             auto r = std::make_unique<httpclient_savePaperResult>(base());
             r->setParamsEx(kStamp, 4, "AB12", "x", 2, "abc");
             // The later call wins: setParams takes back the "abc" that setParamsEx had set, and
             // no paramData is sent. The "x" appears in none of the expected bodies.
             r->setParams(kStamp, 4, "AB12", "x", 2);
             return r;
         },
         "&paperId=4&questionContent=AB12&submitEvalMode=2", false},
        {"/tavGate/api/data/listenSpeakExam/savePaperResult",
         [&] {
             auto r = std::make_unique<httpclient_savePaperResult>(base());
             // Without the second call the extra text stays and is sent with the prefix "exam@".
             // The "@" is not escaped.
             r->setParamsEx(kStamp, 4, "AB12", "x", 2, "abc");
             return r;
         },
         "&paperId=4&questionContent=AB12&submitEvalMode=2&paramData=exam@abc", false},
        {"/tavGate/api/data/listenSpeakExam/savePaperResult",
         [&] {
             auto r = std::make_unique<httpclient_savePaperResultTask>(base());
             // Same address as the two rows before, but the prefix is "task@", and it is sent even
             // when the text behind it is empty.
             r->setParams(kStamp, 4, "AB12", "x", 1, "");
             return r;
         },
         "&paperId=4&questionContent=AB12&submitEvalMode=1&paramData=task@", false},
        {"/tavGate/api/data/listenSpeakExam/saveTempPaperResult",
         [&] {
             auto r = std::make_unique<httpclient_saveTempPaperResult>(base());
             // The "&" in the content must become %26, or the server would read "D" as a field of
             // its own.
             r->setParams(kStamp, 4, 9, "C&D", "x");
             return r;
         },
         "&paperId=4&actionId=9&questionContent=C%26D", false},
    };
    for (const Case& c : cases) {
        // Registered anew in each round, because several rows share one path. The flags name what
        // the fake API demands of the request.
        api().json(c.path, R"({"code":0})",
                   tavtest::FakeTavApi::kSigned | tavtest::FakeTavApi::kHeaders);
        auto request = c.make();
        ASSERT_TRUE(request->doPost()) << c.path;
        EXPECT_EQ(Last(c.path).body, Signed(c.signFirst) + c.body) << c.path;
        EXPECT_EQ(Last(c.path).body.find("SESSION"), std::string::npos);
    }
    ExpectNoProblems();
}

// Covers five uploads in turn. The first derives its type and action from its arguments, and the
// others differ in how they collect and encode their fields.
TEST_F(HttpClientTest, ResultUploadsMapTypesAndFreshStamps) {
    LogIn();
    const char* path = "/tavGate/api/data/result/sendResult";
    api().json(path, R"({"code":0})", tavtest::FakeTavApi::kSigned);
    struct Case {
        // The last two columns are what must be sent. In these rows objId 0 gives action 1 and
        // another objId gives action 0. Types 8 and 10 belong to objId 0, and 9 and 11 to the
        // rest: {0, 0, 3} sends 10, {57, 0, 3} sends 11. Type 4 goes out unchanged.
        int objId, type, actionType, sentType, sentAction;
    } cases[] = {{0, 0, 3, 10, 1},  {57, 0, 3, 11, 0}, {57, 1, 2, 9, 0}, {3, 10, 1, 11, 0},
                 {0, 10, 1, 10, 1}, {0, 0, 2, 8, 1},   {0, 4, 1, 4, 1}};
    // Starts empty, so the first stamp passes. The comparison is one of text, which follows time
    // as long as the stamps have equal length.
    std::string lastStamp;
    for (const Case& c : cases) {
        httpclient_sendResult send(base());
        // No stamp is passed in, so the request has to make its own. Sends that follow each other
        // at once must still get different ones.
        send.setParams("SESSION", c.objId, 6, c.type, c.actionType, 85.5f, "U-1", "12", 1, 2,
                       "a.mp3;b.mp3");
        ASSERT_TRUE(send.doPost());
        EXPECT_TRUE(send.isSuccess());
        const auto r = Last(path);
        EXPECT_EQ(r.form_value("type"), std::to_string(c.sentType));
        EXPECT_EQ(r.form_value("actionType"), std::to_string(c.sentAction));
        EXPECT_EQ(r.form_value("fraction"), "85.5");
        EXPECT_GT(r.form_value("timestamp"), lastStamp);  // strictly increasing stamps
        lastStamp = r.form_value("timestamp");
    }

    api().json("/tavGate/api/data/test/submitTestResult", R"({"code":0})",
               tavtest::FakeTavApi::kSigned);
    httpclient_sendEvaluationScore score(base());
    // The order of the arguments is not the order of the body: "r1" is given before "rep" but sent
    // after it. submitEvalMode=1 is added by the request.
    score.setParams(3, 87.5, "p1", "r1", "rep", 9);
    ASSERT_TRUE(score.doPost());
    const std::string body = Last("/tavGate/api/data/test/submitTestResult").body;
    EXPECT_NE(body.find("&paperId=3&paperScore=87.5&partScore=p1&reportContent=rep&resultContent="
                        "r1&testId=9&submitEvalMode=1"),
              std::string::npos)
        << body;
    EXPECT_EQ(body.find("100"), std::string::npos);

    const char* submit = "/tavGate/api/data/task/submitTaskResult";
    api().json(submit, R"({"code":0})", tavtest::FakeTavApi::kSigned);
    httpclient_submitTaskResult task(base());
    // The stamp and the task id are set once, then each setParams call adds one answer to the JSON
    // array in data.
    task.setTaskId(kStamp, 31);
    task.setParams(1, 5, 80.0f, R"({"a":1})");
    task.setParams(2, 6, 90.5f, R"({"b":"x&y"})");
    ASSERT_TRUE(task.doPost());
    const auto t = Last(submit);
    // The address carries the type and fraction of the last call, 6 and 90.5. The mean of 80 and
    // 90.5 would be 85.25.
    EXPECT_EQ(t.query_value("taskType"), "6");
    EXPECT_EQ(t.query_value("fraction_avg"), "90.5");
    // The server decodes the form once and the data twice more.
    const std::string data = t.form_value("data");
    EXPECT_EQ(StringUtil::UrlDecode(StringUtil::UrlDecode(data, StringUtil::kCodePageUtf8),
                                    StringUtil::kCodePageUtf8),
              R"([{"a":1},{"b":"x&y"}])");

    api().json("/tav-web/paper/handInPaper", R"({"success":true,"queryCode":"Q7"})");
    httpclient_handInPaper hand(base());
    // The answer comes first and the paper id second, the reverse of the body. This request is not
    // signed, so its body starts directly with paperId.
    hand.setParams("A&B", "P1");
    ASSERT_TRUE(hand.doPost());
    EXPECT_EQ(Last("/tav-web/paper/handInPaper").body,
              "paperId=P1&userId=42&checkRecordUnique=0&taskId=kydstaotiId&queryCode=&time=%7B%7D&"
              "answer=A%26B");
    // Looks at the member "success", whereas isSuccess looks at "code". Which of the two applies
    // depends on the server's reply format.
    EXPECT_TRUE(hand.isSuccessTrue());
    EXPECT_EQ(hand.getQueryCode(), "Q7");
    ExpectNoProblems();
}

// Fixes what the getters return when a reply has the wrong type, an error code or no JSON at all.
// doPost is true in all these cases, so callers have to ask isSuccess as well.
TEST_F(HttpClientTest, ReplyGettersOfListsAndUploads) {
    struct Case {
        // A page count is given only for a successful reply with a real number. The string "3"
        // yields -1, and so does the number 3 beside code 2. A code written as the string "0" is
        // no success.
        std::string reply;
        bool success;
        int totalPage;
    } cases[] = {
        {R"({"code":0,"data":{"totalPage":3}})", true, 3},
        {R"({"code":0,"data":{"totalPage":"3"}})", true, -1},
        {R"({"code":2,"data":{"totalPage":3}})", false, -1},
        {R"({"code":"0"})", false, -1},
        {R"(<html>)", false, -1},
    };
    for (const Case& c : cases) {
        api().json("/tavGate/api/data/task/getHistoryTaskList", c.reply);
        httpclient_getHistoryTaskList list(base());
        list.setParams(kStamp, 1);
        ASSERT_TRUE(list.doPost());
        EXPECT_EQ(list.isSuccess(), c.success) << c.reply;
        EXPECT_EQ(list.getTotalPage(), c.totalPage) << c.reply;
    }
    api().json("/tavGate/api/data/test/getNewTestCount", R"({"code":5,"data":{"newTestCount":4}})");
    httpclient_getNewTestCount count(base());
    ASSERT_TRUE(count.doPost());
    EXPECT_FALSE(count.isSuccess());
    // Unlike getTotalPage, this getter returns the number even when the code reports an error, so
    // isSuccess must be asked first.
    EXPECT_EQ(count.getNewTestCount(), 4);

    api().json("/tavGate/api/data/listenSpeakExam/savePaperResult",
               R"({"code":0,"data":"12","msg":"m"})");
    httpclient_savePaperResult save(base());
    ASSERT_TRUE(save.doPost());
    EXPECT_TRUE(save.isSuccess());
    // A string in place of the number gives -1 here but 0 in saveTempPaperResult below. The two
    // results cannot be tested with one common value.
    EXPECT_EQ(save.getData(), -1);
    EXPECT_EQ(save.getMsg(), "m");
    api().json("/tavGate/api/data/listenSpeakExam/saveTempPaperResult",
               R"({"code":0,"data":"12"})");
    httpclient_saveTempPaperResult temp(base());
    ASSERT_TRUE(temp.doPost());
    EXPECT_EQ(temp.getData(), 0);
}

TEST_F(HttpClientTest, ContestRequestsGoToTrustedEventAddressesOnly) {
    LogIn();
    api().json("/contest/result", R"({"success":false,"msg":"stage done"})",
               tavtest::FakeTavApi::kSigned);
    // The contest classes get the full address of the target, not a base address to which they add
    // a path.
    httpclient_sendContestResult result(api().url("/contest/result"));
    result.setParams("{\"s\":1}");
    ASSERT_TRUE(result.doPost());
    // The post itself went through. The refusal is in the reply, whose message stays readable.
    EXPECT_FALSE(result.isSuccessTrue());
    EXPECT_EQ(result.getMsg(), "stage done");
    EXPECT_EQ(Last("/contest/result").form_value("postData"), "{\"s\":1}");

    // The update goes to the stored update address whatever the base address.
    api().json("/contest/update", R"({"success":true})", tavtest::FakeTavApi::kSigned);
    runner().SetActivityResultUpdateUrl(api().url("/contest/update"));
    // The base address given here is not where the request goes. The address stored in the runner
    // decides, so it has to be set beforehand.
    httpclient_updateContestResult update(base());
    update.setParams("u");
    ASSERT_TRUE(update.doPost());
    EXPECT_TRUE(update.isSuccessTrue());

    // An address from a reply on another origin never receives the token.
    runner().SetActivityResultUpdateUrl("https://elsewhere.example.test/update");
    httpclient_updateContestResult refused(base());
    EXPECT_FALSE(refused.doPost());

    api().json("/tavGate/api/activity/sendActivityResult", R"({"code":0})",
               tavtest::FakeTavApi::kSigned);
    httpclient_sendActivityResult activity(base());
    // Type 1 and action 2 are sent as given, without the mapping that sendResult applies. The
    // empty first argument does not remove objId and unitId, which go out as empty fields.
    activity.setParams("", 3, 4, 5, 7, 1, 2, 85.5f, "U", "10", 1, 0, "");
    ASSERT_TRUE(activity.doPost());
    EXPECT_NE(Last("/tavGate/api/activity/sendActivityResult")
                  .body.find("&objId=&unitId=&activityId=3&stageId=4&resGroupId=5&resId=7&type=1&"
                             "actionType=2&fraction=85.5&UUID=U"),
              std::string::npos);
    ExpectNoProblems();
}

// Both histories boil a reply down to short texts for the caller. Their separators and their
// values for "no answer" are part of the contract and are compared exactly.
TEST_F(HttpClientTest, AnswerHistoriesCondenseTheirReplies) {
    LogIn();
    api().json(
        "/svc/history",
        R"({"code":0,"data":{"questionList":[{"id":7,"subQuestionList":[{"id":71,"userAnswer":"A"},{"id":72,"userAnswer":"say \"hi\""}]},)"
        R"({"id":9},{"id":8,"subQuestionList":[],"userAnswer":"C"}]}})",
        tavtest::FakeTavApi::kSigned);
    // The address already has a query of its own. The request must add its parameters behind it
    // and keep type=1, which is checked at the end of this part.
    httpclient_getQuestionExerciseHistory history(api().url("/svc/history?type=1"));
    history.setUserId(42);
    ASSERT_TRUE(history.doRequest());
    // The initial text shows that getUserAnswers replaces what its arguments held instead of
    // appending to it.
    std::string ids = "untouched", answers;
    history.getUserAnswers(ids, answers);
    EXPECT_EQ(ids, "7,,8");
    // Sub-answers of one question are joined by "," and questions by ",,". Question 9 has no
    // answer and is missing from both texts, so the two lists stay in step. Question 8 has an
    // empty sub-list and uses its own answer. Quotes inside an answer are escaped again.
    EXPECT_EQ(
        answers,
        R"({"questionId":"71","userAnswer":"A"},{"questionId":"72","userAnswer":"say \"hi\""},,{"questionId":"8","userAnswer":"C"})");
    EXPECT_EQ(Last("/svc/history").query_value("type"), "1");

    const char* path = "/tavGate/api/data/task/getResultList";
    api().json(
        path,
        R"({"code":0,"data":{"totalCount":3,"dataList":[{"objId":5,"selectName":"x"},{"objId":"6","selectName":"y"}]}})",
        tavtest::FakeTavApi::kSigned);
    // Type 14 gives JSON objects with a trailing comma. The other types give the bare selectName
    // of the row that matches. Without a match, type 21 gives an empty text but type 41 a single
    // blank.
    struct Case {
        int objType;
        std::string match, expected;
    } cases[] = {{14, "", R"({"questionId":"5","userAnswer":"x"},)"},
                 {21, "5", "x"},
                 {21, "9", ""},
                 {41, "9", " "},
                 {42, "5", "x"}};
    for (const Case& c : cases) {
        httpclient_getResultList list(base());
        list.setTaskWithData("", c.objType, 5, c.match);
        ASSERT_TRUE(list.doPost());
        EXPECT_EQ(list.getUserAnswers(), c.expected) << c.objType;
        EXPECT_EQ(Last(path).query_value("objType"), std::to_string(c.objType));
    }
    api().json("/direct", "{\"code\":1}");
    httpclient_getResultList direct(base());
    // The record is passed in already escaped and must go out unchanged. Escaping it again would
    // turn %20 into %2520.
    direct.setDirectUrl(api().url("/direct"), "rec%20ord");
    ASSERT_TRUE(direct.doPost());
    EXPECT_EQ(Last("/direct").body, "answerRecord=rec%20ord");
    EXPECT_EQ(direct.getUserAnswers(), " ");
    ExpectNoProblems();
}

}  // namespace
