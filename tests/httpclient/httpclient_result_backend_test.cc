// The result deliveries of TavRunner over the real requests: each one reaches its address and
// carries the reply's success, message, query code or data back.
#include "tavurin/httpclient/httpclient_result_backend.h"

#include <functional>
#include <string>

#include "tests/httpclient/httpclient_test_util.h"

namespace {

using httptest::HttpClientTest;
using tavtest::FakeTavApi;

// Runs every delivery twice, once with an accepting and once with a refusing reply, and compares
// the whole ResultServerReply. The same requests are used as in the application, so the mapping
// from reply to result is what is tested.
TEST_F(HttpClientTest, ResultBackendReachesEachAddressAndMapsItsReply) {
    LogIn();
    // UpdateContestResult gets only the base address and takes its real target from the runner, so
    // this must be stored before the table runs.
    runner().SetActivityResultUpdateUrl(api().url("/contest/update"));
    HttpResultServerBackend backend;
    const std::string b = base();

    // The new-test count is a number; it is shown here as a reply (success: not 0, data: count).
    auto count = [&] {
        // Wraps the plain number so that it fits the table. A failed reply gives 0 even though it
        // carries a count of 4, which means 0 can stand for a failure as well as for no new tests.
        ResultServerReply r;
        r.replied = true;
        const int n = backend.GetNewTestCount(b, "20231115061320");
        r.success = n != 0;
        r.data = std::to_string(n);
        return r;
    };
    struct Case {
        std::string path;
        unsigned require;
        std::function<ResultServerReply()> call;
        // The refusing replies often keep their other members, to show which ones are still handed
        // on. One has "success" as the string "true", which does not count as success.
        std::string okBody, failBody;
        // Filled by position in the rows: replied, success, msg, queryCode, data. A field inserted
        // in the middle of the struct would shift them.
        ResultServerReply ok, fail;  // `replied` is always true here
    } cases[] = {
        {"/contest/cache",
         FakeTavApi::kSigned,
         [&] { return backend.SendContestStageCache(api().url("/contest/cache"), 3, 4, "sd"); },
         R"({"success":true,"msg":"kept"})",
         R"({"success":false,"msg":"late"})",
         {true, true, "kept", "", ""},
         {true, false, "late", "", ""}},
        {"/contest/result",
         FakeTavApi::kSigned,
         [&] { return backend.SendContestResult(api().url("/contest/result"), "{\"s\":1}"); },
         R"({"success":true})",
         R"({"success":false,"msg":"stage done"})",
         {true, true, "", "", ""},
         {true, false, "stage done", "", ""}},
        {"/contest/update",
         FakeTavApi::kSigned,
         [&] { return backend.UpdateContestResult(b, "u"); },
         R"({"success":true,"msg":"ok"})",
         R"({"success":"true"})",
         {true, true, "ok", "", ""},
         {true, false, "", "", ""}},
        {"/tav-web/paper/handInPaper",
         FakeTavApi::kNone,
         [&] { return backend.HandInPaper(b, "A1", "77"); },
         R"({"success":true,"queryCode":"Q7"})",
         R"({"success":false,"queryCode":"Q8"})",
         {true, true, "", "Q7", ""},
         {true, false, "", "Q8", ""}},
        {"/tavGate/api/data/test/submitTestResult",
         FakeTavApi::kSigned,
         [&] { return backend.SendEvaluationScore(b, 5, 87.5, "p", "rc", "rp", 9); },
         R"({"code":0})",
         R"({"code":1,"msg":"no"})",
         {true, true, "", "", ""},
         {true, false, "", "", ""}},
        {"/tavGate/api/data/cartoon/saveMyCartoonDubResult",
         FakeTavApi::kSigned,
         [&] {
             // The text in data is handed back in both outcomes, "D1" for code 0 and "D2" for code
             // 2.
             return backend.SaveMyCartoonDubResult(b, 7, "R1", 99, "n", 87.5, "t",
                                                   "http://oss/x.mp4", "pd");
         },
         R"({"code":0,"data":"D1"})",
         R"({"code":2,"data":"D2"})",
         {true, true, "", "", "D1"},
         {true, false, "", "", "D2"}},
        {"/tavGate/api/data/test/getNewTestCount",
         FakeTavApi::kSigned,
         count,
         R"({"code":0,"data":{"newTestCount":4}})",
         R"({"code":5,"data":{"newTestCount":4}})",
         {true, true, "", "", "4"},
         {true, false, "", "", "0"}},
    };
    for (const Case& c : cases) {
        for (bool success : {true, false}) {
            SCOPED_TRACE(c.path + (success ? " success" : " failure"));
            // The server keeps the requests of earlier rounds, so only the growth counts. It must
            // be exactly one, which also rules out a repeat after a refusal.
            const size_t before = api().server().requests(c.path).size();
            api().json(c.path, success ? c.okBody : c.failBody, c.require);
            const ResultServerReply got = c.call();
            const ResultServerReply& want = success ? c.ok : c.fail;
            EXPECT_EQ(api().server().requests(c.path).size(), before + 1);
            EXPECT_EQ(got.replied, want.replied);
            EXPECT_EQ(got.success, want.success);
            // Not every delivery passes the message on. The score upload gets "no" from the
            // server, yet an empty msg is expected.
            EXPECT_EQ(got.msg, want.msg);
            EXPECT_EQ(got.queryCode, want.queryCode);
            EXPECT_EQ(got.data, want.data);
        }
    }
    // Last() sees the request of the refusing round, which ran second. Both rounds send the same
    // fields, so this does not matter.
    EXPECT_EQ(Last("/contest/cache").form_value("stageData"), "sd");
    EXPECT_EQ(Last("/contest/result").form_value("postData"), "{\"s\":1}");
    EXPECT_EQ(Last("/contest/update").form_value("postData"), "u");
    // "77" is the last argument of HandInPaper, so the paper id follows the answer in the call.
    EXPECT_EQ(Last("/tav-web/paper/handInPaper").form_value("paperId"), "77");
    EXPECT_EQ(Last("/tavGate/api/data/test/submitTestResult").form_value("paperScore"), "87.5");

    // An address the session may not reach brings no reply at all.
    const ResultServerReply refused =
        backend.SendContestResult("https://elsewhere.example.test/result", "x");
    // replied is what tells this case from a refusal by the server, where success is false too but
    // a reply did arrive.
    EXPECT_FALSE(refused.replied);
    EXPECT_FALSE(refused.success);
    ExpectNoProblems();
}

}  // namespace
