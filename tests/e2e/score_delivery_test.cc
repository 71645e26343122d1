// An exam score in the whole program, from the page to the server: the page stores a test's
// score (reserved for its answers) and then hands it in without answers while the server
// refuses it; the score is not stranded: the page's next result sync sends it, and the server
// has it once.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/browser/devtools/chromium_process.h"
#include "platform/process/child_process.h"
#include "tests/e2e/program_harness.h"
#include "tests/support/fake_tav_api.h"
#include "tests/support/temp_dir.h"

namespace e2etest {
namespace {

using namespace std::chrono_literals;
// Applies to each of the two waits separately: first for the page to hand in, then, counted
// afresh, for the program to exit.
constexpr auto kLimit = 60s;
constexpr char kDesKey[] = "score-delivery-key";
constexpr char kScorePath[] = "/tavGate/api/data/test/submitTestResult";

// Each step starts in the callback of the one before, so the order is fixed: log in, store the
// score, hand in, wait for sync.txt, sync, close the window. The console lines are how the test
// follows it. A failed query passes null on and the chain continues, so the log shows which step
// failed; a failed login stops the chain. The no-store option keeps a cached miss from hiding the
// file once it exists.
constexpr char kPage[] = R"(<!doctype html><meta charset="utf-8"><script>
function request(name, args, onAnswer) {
  var id = app.setMessageCallback(name, function (answerName, answer) {
    app.removeMessageCallback(answerName); onAnswer(answer); return true;
  });
  app.sendMessage(id, args);
}
function query(name, parameters, then) {
  tavQuery({request: name, parameters: JSON.stringify(parameters), onSuccess: then,
    onFailure: function (c, m) { console.log(name + ' failed ' + c + ' ' + m); then(null); }});
}
function waitFor(file, then) {
  fetch(file, {cache: 'no-store'}).then(function (r) {
    if (r.status === 200) then(); else setTimeout(function () { waitFor(file, then); }, 50);
  }, function () { setTimeout(function () { waitFor(file, then); }, 50); });
}
request('JsExt.NetLogin', ['pupil', 'secret', false, 2], function (login) {
  if (login[0] !== true) { console.log('login failed ' + JSON.stringify(login)); return; }
  query('Exam.SendEvaluationScore', {paperId: 5, paperScore: 100, evalScore: 80.5,
        evalScoreDetail: 'detail', reportContent: 'report'}, function (stored) {
    console.log('stored ' + (stored === null ? 'failed' : 'ok'));
    query('Exam.UpdateAnswerStr', {testId: 5, paperId: 5, answer: '', resultContent: 'content'},
          function (handedIn) {
      console.log('handed in ' + (handedIn === null ? 'failed' : JSON.parse(handedIn).isSuccess));
      waitFor('sync.txt', function () {
        request('JsExt.SyncResultList', [0], function () {
          console.log('synced');
          app.setWndDestroy();
        });
      });
    });
  });
});
</script>)";

// The test and the page take turns: the page stops after the hand-in until sync.txt appears, which
// lets the test look at the database and the submission count in between.
TEST(ScoreDeliveryProgramTest, AScoreRefusedWithoutAnswersReachesTheServerWithTheNextSync) {
    TAV_REQUIRE(!tav::browser::devtools::FindChromium({}).empty(), "no Chromium installed");
    tavtest::TempDir home, runtime;
    tavtest::ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path().string());
    tavtest::FakeTavApi api(kDesKey);
    tavtest::FakeAccount pupil;
    pupil.userName = "pupil";
    pupil.password = "secret";
    // The user id also names the pupil's database, opened below as 1001.db.
    pupil.userId = 1001;
    pupil.sessionKey = 4242;
    pupil.tavAccessToken = "tat-1";
    pupil.accessToken = "at-1";
    api.addAccount(pupil);
    // The first submission is refused, every later one accepted.
    std::atomic<int> submissions{0};
    // The refusal is in the body, not in the HTTP status: the first request raises the count to 1
    // and gets code 3, the second raises it to 2 and gets code 0.
    api.server().on("POST", kScorePath, [&submissions](const tavtest::RecordedRequest&) {
        return ++submissions == 1 ? tavtest::Reply::Json(200, R"({"code":3,"msg":"busy"})")
                                  : tavtest::Reply::Json(200, R"({"code":0})");
    });
    home.write("web/index.html", kPage);

    tav::ChildProcess program;
    tav::ProcessOptions options;
    options.argv = {TAVCLIENTEDU_PATH, "--headless"};
    options.workingDir = home.dir();  // the console log lies in the working folder
    options.environment = ProgramEnvironment(
        home.dir(), runtime.path().string(),
        {"TAV_DES_KEY=" + std::string(kDesKey), "TAV_SERVER_BASE_URL=" + api.base_url(),
         "TAV_WEB_BASE_URL=" + api.base_url()});
    ASSERT_TRUE(program.Start(options));
    auto console = [&home] { return home.read("console.log"); };
    // Called before the assertions that leave the test on failure, so that the program is stopped
    // first and its output is then read for the message.
    auto end = [&] {
        program.Kill(SIGTERM);
        if (!program.Wait(20000ms)) program.Kill(SIGKILL);
    };
    bool handedIn = false;
    // Also stops when the program exits, so an early death fails the test without waiting out the
    // limit.
    for (const auto deadline = std::chrono::steady_clock::now() + kLimit;
         !handedIn && std::chrono::steady_clock::now() < deadline && program.IsRunning();
         std::this_thread::sleep_for(50ms))
        handedIn = console().find("handed in") != std::string::npos;
    if (!handedIn) end();
    ASSERT_TRUE(handedIn) << console() << program.Err();
    EXPECT_NE(console().find("stored ok"), std::string::npos) << console();
    // "false" is an answer that reports no success; "failed" would mean the query itself had
    // failed.
    EXPECT_NE(console().find("handed in false"), std::string::npos) << console();
    EXPECT_EQ(submissions.load(), 1);
    // The query joins both columns into one string; ifnull is needed because joining a NULL would
    // make the whole result NULL.
    const std::string db = home.dir() + "1001.db";
    // Refused without answers: the score waits for an uploader, not for the page.
    EXPECT_EQ(QueryOne(db,
                       "SELECT isUploaded || '|' || ifnull(answer, 'null') FROM "
                       "tav_evaluationScore WHERE testId = 5"),
              "0|null");

    // Must follow the database check: the sync it releases changes isUploaded to 1.
    home.write("web/sync.txt", "sync");
    const bool ended = program.Wait(kLimit);
    if (!ended) end();
    ASSERT_TRUE(ended) << console() << program.Err();
    EXPECT_EQ(program.ExitCode(), 0) << program.Err();
    EXPECT_NE(console().find("synced"), std::string::npos) << console();
    // The server got the score once more and took it; the row is marked.
    const auto requests = api.server().requests(kScorePath);
    // Asserted, not just expected, because requests[1] is read next.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(tavtest::FakeTavApi::param(requests[1], "paperId"), "5");
    EXPECT_EQ(tavtest::FakeTavApi::param(requests[1], "testId"), "5");
    // The score sent as paperScore is the page's evalScore, 80.5, not its paperScore of 100.
    EXPECT_EQ(tavtest::FakeTavApi::param(requests[1], "paperScore"), "80.5");
    EXPECT_EQ(QueryOne(db, "SELECT isUploaded FROM tav_evaluationScore WHERE testId = 5"), "1");
    ExpectNoProcessLeftMentioning(home.dir() + "cache");
}

}  // namespace
}  // namespace e2etest
