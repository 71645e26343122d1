// The upload queue in the whole program, while a rebuild of it waits for the server: the page
// uploads and finishes a recording meanwhile, and once the rebuild is done the page, which asks
// again with an empty stem until nothing is left, is never handed that recording again; its
// loop ends and the queue is empty.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "common/md5_digest.h"
#include "platform/browser/devtools/chromium_process.h"
#include "platform/process/child_process.h"
#include "tests/e2e/program_harness.h"
#include "tests/support/fake_tav_api.h"
#include "tests/support/temp_dir.h"

namespace e2etest {
namespace {

using namespace std::chrono_literals;
constexpr auto kLimit = 90s;
constexpr char kDesKey[] = "upload-queue-key";

// The server's ping, which a rebuild sends for a test score, held while the test says so.
class HeldPing {
  public:
    explicit HeldPing(tavtest::FakeTavApi& api) {
        api.server().on(
            "*", "/tavurinweb/index/ping.do", [this](const tavtest::RecordedRequest& r) {
                std::unique_lock<std::mutex> lock(mutex_);
                if (holding_) {
                    ++held_;
                    changed_.notify_all();
                    changed_.wait_for(lock, 60s, [this] { return !holding_; });
                }
                return tavtest::Reply::Json(
                    200,
                    "{\"code\":200,\"data\":\"" + Md5Digest::Of(r.query_value("hashcode")) + "\"}");
            });
    }
    ~HeldPing() { Hold(false); }
    void Hold(bool on) {
        std::lock_guard<std::mutex> lock(mutex_);
        holding_ = on;
        changed_.notify_all();
    }
    bool WaitUntilHeld(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return held_ > 0; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool holding_ = false;
    int held_ = 0;
};

// Logs in, saves a result with its recording and fills the queue with it; saves a test score
// (whose rebuild asks the server) and, at the test's word, asks for a rebuild; at the next word
// uploads and finishes what the queue hands out, while the rebuild waits; once the rebuild is
// done, asks five more times with an empty stem, uploading whatever it is handed.
constexpr char kPage[] = R"(<!doctype html><meta charset="utf-8"><script>
function request(name, args, onAnswer) {
  var id = app.setMessageCallback(name, function (answerName, answer) {
    app.removeMessageCallback(answerName); onAnswer(answer); return true;
  });
  app.sendMessage(id, args);
}
function query(name, parameters, then) {
  tavQuery({request: name, parameters: JSON.stringify(parameters),
    onSuccess: then, onFailure: function (c, m) { console.log(name + ' failed ' + c + ' ' + m); }});
}
function next(id, done, then) {
  query('Upload.GetNextUploadResultWavJson', {uploadId: id, uploadResultWav: done},
        function (r) { then(JSON.parse(r)); });
}
function waitFor(file, then) {
  fetch(file, {cache: 'no-store'}).then(function (r) {
    if (r.status === 200) then(); else setTimeout(function () { waitFor(file, then); }, 50);
  }, function () { setTimeout(function () { waitFor(file, then); }, 50); });
}
function save(objId, type, item, then) {
  query('Exam.SaveQytkScore', {resultUuid: '', objId: objId, unitId: 3, unitType: type,
        actionType: 1, score: 60, state: 2, fileNo: 1, sendData: item}, then);
}
// Uploads what the queue hands out until it hands out nothing; `asks` empty asks in all.
function pass(asks, then) {
  if (asks === 0) { then(); return; }
  next(0, '', function (n) {
    if (!n.nextresultwav) { pass(asks - 1, then); return; }
    console.log('handed ' + n.nextresultwav);
    app.uploadWavFile(n.uploadid, n.nextresultwav, function (name, args) {
      if (args[3] === 'TAV_OK') next(n.uploadid, n.nextresultwav, function () { pass(asks, then); });
      else if (args[3] === 'TAV_ERROR') { console.log('upload failed'); pass(asks - 1, then); }
    });
  });
}
var rebuilt = false, firstPassDone = false;
function whenRebuilt(then) { if (rebuilt) then(); else setTimeout(function () { whenRebuilt(then); }, 50); }
request('JsExt.NetLogin', ['pupil', 'secret', false, 2], function (login) {
  if (login[0] !== true) { console.log('login failed ' + JSON.stringify(login)); return; }
  save(2, 5, 'q1@rec1@a@b@c', function () {
    next(0, '', function () {  // the first ask fills the queue
      save(0, 91, 'q2@rec2@a@b@c', function () {
        console.log('saved');
        waitFor('hold.txt', function () {
          request('JsExt.LoadResultWavList', [], function (answer) {
            console.log('rebuilt ' + answer[0] + (firstPassDone ? ' after the first pass' : ''));
            rebuilt = true;
          });
          waitFor('go.txt', function () {
            pass(1, function () {
              firstPassDone = true;
              console.log('first pass done');
              whenRebuilt(function () {
                pass(5, function () { console.log('queue empty'); app.setWndDestroy(); });
              });
            });
          });
        });
      });
    });
  });
});
</script>)";

TEST(UploadQueueProgramTest, AFileFinishedWhileTheQueueIsRebuiltIsNotHandedOutAgain) {
    TAV_REQUIRE(!tav::browser::devtools::FindChromium({}).empty(), "no Chromium installed");
    tavtest::TempDir home, runtime;
    tavtest::ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path().string());
    tavtest::FakeTavApi api(kDesKey);
    tavtest::FakeAccount pupil = tavtest::TestPupil();
    api.addAccount(pupil);
    api.server().on("POST", "/index.do", [](const tavtest::RecordedRequest&) {
        return tavtest::Reply::Json(200, R"({"result":true})");
    });
    HeldPing ping(api);
    // The recordings the page names are missing from temp/: the filler stands for each.
    home.write("blank.mp3", std::string(3000, 'b'));
    home.write("web/index.html", kPage);

    tav::ChildProcess program;
    tav::ProcessOptions options;
    options.argv = {TAVCLIENTEDU_PATH, "--headless"};
    options.environment = ProgramEnvironment(
        home.dir(), runtime.path().string(),
        {"TAV_DES_KEY=" + std::string(kDesKey), "TAV_SERVER_BASE_URL=" + api.base_url(),
         "TAV_WEB_BASE_URL=" + api.base_url()});
    ASSERT_TRUE(program.Start(options));
    auto console = [&home] { return home.read("console.log"); };
    auto waitForConsole = [&](const std::string& text) {
        for (const auto deadline = std::chrono::steady_clock::now() + kLimit;
             std::chrono::steady_clock::now() < deadline && program.IsRunning();
             std::this_thread::sleep_for(50ms))
            if (console().find(text) != std::string::npos) return true;
        return console().find(text) != std::string::npos;
    };
    auto end = [&] {
        ping.Hold(false);
        program.Kill(SIGTERM);
        if (!program.Wait(20000ms)) program.Kill(SIGKILL);
    };
    if (!waitForConsole("Message: saved")) end();
    ASSERT_NE(console().find("Message: saved"), std::string::npos) << console() << program.Err();
    ping.Hold(true);
    home.write("web/hold.txt", "hold");
    const bool held = ping.WaitUntilHeld(kLimit);
    if (!held) end();
    ASSERT_TRUE(held) << "the rebuild did not ask the server\n" << console() << program.Err();
    home.write("web/go.txt", "go");
    if (!waitForConsole("first pass done")) end();
    ASSERT_NE(console().find("first pass done"), std::string::npos) << console() << program.Err();
    ping.Hold(false);

    const bool ended = program.Wait(kLimit);
    if (!ended) end();
    const std::string log = console();
    ASSERT_TRUE(ended) << "the page's loop did not end\n" << log << program.Err();
    EXPECT_EQ(program.ExitCode(), 0) << program.Err();
    EXPECT_NE(log.find("queue empty"), std::string::npos) << log;
    // The finish came while the rebuild waited, and the recording went up once.
    EXPECT_NE(log.find("rebuilt true after the first pass"), std::string::npos) << log;
    const size_t first = log.find("@q1@rec1@a@b@c");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("@q1@rec1@a@b@c", first + 1), std::string::npos) << log;
    EXPECT_EQ(api.server().requests("/index.do").size(), 1u);
    // Finished in its row; the test score still waits for its turn.
    EXPECT_EQ(QueryOne(home.dir() + "1001.db",
                       "SELECT group_concat(type || ':' || isUploadedWav, ' ') FROM "
                       "(SELECT * FROM tav_resultlist ORDER BY _ID)"),
              "5:3 91:1");
}

}  // namespace
}  // namespace e2etest
