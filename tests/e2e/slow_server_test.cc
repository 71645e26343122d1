// The whole program against a slow or unreasonable server: a page whose template waits for the
// server holds up neither the front end's files nor its other pages, a reply that names two
// thousand million pages ends the task-list sync at once, and the program exits within moments
// of being told to while a worker still waits for the server.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/browser/devtools/chromium_process.h"
#include "platform/process/child_process.h"
#include "tests/e2e/program_harness.h"
#include "tests/support/canned_replies.h"
#include "tests/support/fake_tav_api.h"
#include "tests/support/temp_dir.h"

namespace e2etest {
namespace {

using namespace std::chrono_literals;
constexpr auto kLimit = 60s;
constexpr char kDesKey[] = "slow-server-key";

// Runs the program until it ends, for at most `limit` (zero: no wait, as Wait would take zero
// for no bound at all); ends it by force when it did not.
bool RunUntilEnd(tav::ChildProcess& program, std::chrono::milliseconds limit) {
    const bool ended = limit.count() > 0 ? program.Wait(limit) : !program.IsRunning();
    if (!ended) {
        program.Kill(SIGTERM);
        if (!program.Wait(std::chrono::milliseconds(20000))) program.Kill(SIGKILL);
    }
    return ended;
}

tav::ProcessOptions Options(const tavtest::TempDir& home, const std::string& runtime,
                            const std::string& base) {
    tav::ProcessOptions options;
    options.argv = {TAVCLIENTEDU_PATH, "--headless"};
    options.environment =
        ProgramEnvironment(home.dir(), runtime,
                           {"TAV_DES_KEY=" + std::string(kDesKey), "TAV_SERVER_BASE_URL=" + base,
                            "TAV_WEB_BASE_URL=" + base});
    return options;
}

// The page asks for a template whose page asks the server (which takes 12 s), then, while it
// waits, for a plain file and a template that asks nobody ("upload_info.tpl": a name the program
// renders; a name it has no page for renders empty); it closes the window only when both came
// well before the slow one.
constexpr char kServingPage[] =
    R"(<!doctype html><html><head><meta charset="utf-8"></head><body><script>
var slowDone = false;
fetch('userinfo.tpl').then(function (r) { return r.text(); }).then(function () { slowDone = true; });
function timed(url) {
  var start = performance.now();
  return fetch(url).then(function (r) { return r.text(); }).then(function (text) {
    return {text: text.trim(), ms: performance.now() - start, slowDone: slowDone};
  });
}
setTimeout(function () {
  Promise.all([timed('plain.txt'), timed('upload_info.tpl')]).then(function (answers) {
    console.log('answers ' + JSON.stringify(answers));
    if (answers[0].text === 'plain' && answers[1].text === 'upload' &&
        answers.every(function (a) { return !a.slowDone && a.ms < 6000; })) app.setWndDestroy();
  });
}, 1000);
</script></body></html>)";

TEST(SlowServerProgramTest, TemplateWaitingForTheServerHoldsUpNoFileAndNoOtherPage) {
    TAV_REQUIRE(!tav::browser::devtools::FindChromium({}).empty(), "no Chromium installed");
    tavtest::TempDir home, runtime;
    tavtest::ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path().string());
    tavtest::FakeHttpServer server;
    std::atomic<int> userInfoAsked{0};
    server.on("*", "/tavGate/api/user/getUserInfo",
              [&userInfoAsked](const tavtest::RecordedRequest&) {
                  ++userInfoAsked;
                  tavtest::Reply slow = tavtest::Reply::Json(200, R"({"code":0,"data":{}})");
                  slow.delay = 12s;
                  return slow;
              });
    home.write("web/index.html", kServingPage);
    home.write("web/plain.txt", "plain");
    home.write("web/userinfo.tpl", "user");
    home.write("web/upload_info.tpl", "upload");

    tav::ChildProcess program;
    ASSERT_TRUE(program.Start(Options(home, runtime.path().string(), server.base_url())));
    const bool ended = RunUntilEnd(program, kLimit);
    ASSERT_TRUE(ended) << "a file or a page waited for the slow template\n" << program.Err();
    EXPECT_EQ(program.ExitCode(), 0) << program.Err();
    // The slow page did ask the server: the file and the other page were served meanwhile.
    EXPECT_GE(userInfoAsked.load(), 1);
}

// The page logs in and syncs the task list, whose server names an impossible number of pages;
// the sync answers false at once and the page closes its window.
constexpr char kSyncPage[] =
    R"(<!doctype html><html><head><meta charset="utf-8"></head><body><script>
function request(name, args, onAnswer) {
  var id = app.setMessageCallback(name, function (answerName, answer) {
    app.removeMessageCallback(answerName);
    onAnswer(answer);
    return true;
  });
  app.sendMessage(id, args);
}
request('JsExt.NetLogin', ['pupil', 'secret', false, 2], function (login) {
  if (login[0] !== true) { console.log('login failed ' + JSON.stringify(login)); return; }
  request('JsExt.SyncCurrentTaskList', [], function (a) {
    console.log('sync ' + JSON.stringify(a));
    if (a.length === 1 && a[0] === false) app.setWndDestroy();
  });
});
</script></body></html>)";

TEST(SlowServerProgramTest, ImpossiblePageCountEndsTheSyncAtOnce) {
    TAV_REQUIRE(!tav::browser::devtools::FindChromium({}).empty(), "no Chromium installed");
    tavtest::TempDir home, runtime;
    tavtest::ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path().string());
    tavtest::FakeTavApi api(kDesKey);
    api.addAccount(tavtest::TestPupil());
    std::atomic<int> pagesAsked{0};
    const std::string page = tavtest::canned::ListPage(2000000000, {tavtest::canned::Task(1, "a")});
    // Every page answered, up to a limit that ends an unbounded paging within the test.
    api.server().on("*", tavtest::canned::kCurrentTaskListPath,
                    [&pagesAsked, page](const tavtest::RecordedRequest&) {
                        return ++pagesAsked > 2000 ? tavtest::Reply::Json(200, R"({"code":5})")
                                                   : tavtest::Reply::Json(200, page);
                    });
    home.write("web/index.html", kSyncPage);

    tav::ChildProcess program;
    ASSERT_TRUE(program.Start(Options(home, runtime.path().string(), api.base_url())));
    const bool ended = RunUntilEnd(program, kLimit);
    ASSERT_TRUE(ended) << "the sync did not answer\n" << program.Err();
    EXPECT_EQ(program.ExitCode(), 0) << program.Err();
    EXPECT_EQ(pagesAsked.load(), 1);
}

// The server keeps the sync's first page for a minute; the program, told to end meanwhile,
// ends within seconds, and a new start is not turned away by the old one.
TEST(SlowServerProgramTest, ProgramEndsWithinSecondsWhileAWorkerWaitsForTheServer) {
    TAV_REQUIRE(!tav::browser::devtools::FindChromium({}).empty(), "no Chromium installed");
    tavtest::TempDir home, runtime;
    tavtest::ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path().string());
    tavtest::FakeTavApi api(kDesKey);
    api.addAccount(tavtest::TestPupil());
    api.server().on(
        "*", tavtest::canned::kCurrentTaskListPath, [](const tavtest::RecordedRequest&) {
            tavtest::Reply slow = tavtest::Reply::Json(200, tavtest::canned::ListPage(1, {}));
            slow.delay = 60s;
            return slow;
        });
    home.write("web/index.html", kSyncPage);

    tav::ChildProcess program;
    ASSERT_TRUE(program.Start(Options(home, runtime.path().string(), api.base_url())));
    bool asked = false;
    for (const auto deadline = std::chrono::steady_clock::now() + kLimit;
         !asked && program.IsRunning() && std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(20ms))
        asked = !api.server().requests(tavtest::canned::kCurrentTaskListPath).empty();
    if (!asked) RunUntilEnd(program, 0ms);
    ASSERT_TRUE(asked) << "the page did not start the sync\n" << program.Err();

    // An orderly end (as when the window closes), with the file thread inside the request.
    const auto told = std::chrono::steady_clock::now();
    program.Kill(SIGTERM);
    // Far below the request's own 20 s time-out and the server's minute.
    const bool ended = RunUntilEnd(program, 12s);
    ASSERT_TRUE(ended) << "the program did not end while a worker waited for the server ("
                       << std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::steady_clock::now() - told)
                              .count()
                       << " s)\n"
                       << program.Err();
    EXPECT_EQ(program.ExitCode(), 0) << program.Err();

    // The next start is the only instance: it runs (and is ended) rather than handing over.
    home.write("web/index.html", "<!doctype html><p>again</p>");
    tav::ChildProcess again;
    ASSERT_TRUE(again.Start(Options(home, runtime.path().string(), api.base_url())));
    EXPECT_FALSE(again.Wait(3000ms))
        << "the new start ended at once (exit " << again.ExitCode() << ")\n"
        << again.Err();
    again.Kill(SIGTERM);
    EXPECT_TRUE(RunUntilEnd(again, 20s));
}

}  // namespace
}  // namespace e2etest
