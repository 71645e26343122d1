// The content bindings in the whole program: after the login, a page syncs the pupil's current
// tasks, fetches the notices and checks the client version against the demonstration API, and
// closes its window only when every answer is what the pupil's pages rely on. The tasks and
// notices are then in the pupil's database.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/browser/devtools/chromium_process.h"
#include "platform/process/child_process.h"
#include "tests/e2e/program_harness.h"
#include "tests/support/temp_dir.h"

namespace e2etest {
namespace {

// The bound holds for each wait by itself: one for the page to close the window and one more after
// SIGTERM, so a hung program can take 60 seconds before it is killed.
constexpr auto kLimit = std::chrono::milliseconds(30000);
// Handed to the demonstration API and, as TAV_DES_KEY, to the program, so that both work with the
// same key.
constexpr char kDesKey[] = "content-e2e-key";

// The page: log in, then the three requests; the window closes when all three answered right.
constexpr char kPage[] =
    R"(<!doctype html><html><head><meta charset="utf-8"></head><body><ul id="log"></ul>
<script>
function request(name, args, onAnswer) {
  var id = app.setMessageCallback(name, function (answerName, answer) {
    app.removeMessageCallback(answerName);
    onAnswer(answer);
    return true;
  });
  app.sendMessage(id, args);
}
var results = {};
function check(name, ok, detail) {
  results[name] = ok;
  console.log('check ' + name + ': ' + ok + ' ' + detail);
  if (['tasks', 'notices', 'version'].every(function (n) { return results[n] === true; })) app.setWndDestroy();
}
request('JsExt.NetLogin', ['demo', 'demo123', false, 2], function (login) {
  if (login[0] !== true) { console.log('login failed ' + login[1]); return; }
  request('JsExt.SyncCurrentTaskList', [], function (a) {
    check('tasks', a.length === 1 && a[0] === true, JSON.stringify(a));
  });
  request('JsExt.NoticeList', [], function (a) {
    var list = a[0] === true ? JSON.parse(a[2]) : [];
    check('notices', a[1] === 2 && list.length === 2 && list[0].title === 'Welcome' &&
          list[1].title === 'Holiday homework', JSON.stringify(a));
  });
  request('JsExt.CheckVersion', [], function (a) {
    check('version', a.length === 7 && a[0] === true && a[6] === false, JSON.stringify(a));
  });
});
</script></body></html>)";

// Returns only the first column of each row, in query order, so callers join several columns into
// one with ||. A failed open or prepare gives an empty list, which then fails the caller's
// comparison.
std::vector<std::string> Rows(const std::string& db_path, const char* sql) {
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    // Opened without the create flag, a missing database is an error and not a new empty file.
    if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                const auto* text = sqlite3_column_text(statement, 0);
                // The text pointer is good only until the next step, so it is copied here. An SQL
                // NULL comes as a null pointer and is kept as an empty string.
                rows.push_back(text ? reinterpret_cast<const char*>(text) : "");
            }
        }
        // Finalizing comes before closing, since sqlite3_close refuses a connection with open
        // statements. After a failed prepare the statement is null, which is a no-op.
        sqlite3_finalize(statement);
    }
    // Outside the if because sqlite3_open_v2 usually hands out a handle even when it fails.
    sqlite3_close(db);
    return rows;
}

TEST(ContentBindingsE2eTest, PageGetsTasksNoticesAndTheVersionCheck) {
    TAV_REQUIRE(!tav::browser::devtools::FindChromium({}).empty(), "no Chromium installed");
    tavtest::TempDir home;
    tavtest::TempDir runtime;
    tavtest::ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path().string());
    home.write("web/index.html", kPage);
    DemoApi api;
    ASSERT_TRUE(api.Start(kDesKey)) << api.Err();

    tav::ProcessOptions options;
    options.argv = {TAVCLIENTEDU_PATH, "--headless"};
    options.environment = ProgramEnvironment(
        home.dir(), runtime.path().string(),
        {"TAV_DES_KEY=" + std::string(kDesKey), "TAV_SERVER_BASE_URL=" + api.base_url(),
         "TAV_WEB_BASE_URL=" + api.base_url()});
    tav::ChildProcess program;
    ASSERT_TRUE(program.Start(options));
    // A wrong answer shows only as a timeout here, as the page then leaves its window open. The
    // result is kept so that the program is stopped before the assertion leaves the test.
    const bool ended = program.Wait(kLimit);
    if (!ended) {
        program.Kill(SIGTERM);
        if (!program.Wait(kLimit)) program.Kill(SIGKILL);
    }
    ASSERT_TRUE(ended) << "the page did not close its window: an answer was wrong or missing\n"
                       << program.Err();
    EXPECT_EQ(program.ExitCode(), 0) << program.Err();

    const std::string user_db = home.dir() + "1001.db";
    // Task 501 with its remark becomes "501:Read unit 1 aloud"; the ORDER BY matters because the
    // vectors are compared element by element.
    EXPECT_EQ(Rows(user_db, "SELECT taskId || ':' || remark FROM tav_tasklist ORDER BY taskId"),
              (std::vector<std::string>{"501:Read unit 1 aloud", "502:Listen to unit 2"}));
    EXPECT_EQ(
        Rows(user_db,
             "SELECT msgId || ':' || title || ':' || isRead FROM tav_noticelist ORDER BY msgId"),
        (std::vector<std::string>{"1:Welcome:0", "2:Holiday homework:0"}));
}

}  // namespace
}  // namespace e2etest
