// The whole program killed with SIGKILL in the middle of a write, then started again: a
// package import, a score save with its recording and a recording upload (after which the
// companion runs too). The kill lands at a fixed point: the program is started with the
// test's pause setting, stops at that point and creates a file, and the test kills it once
// the file is there. Afterwards nothing that was stored is lost,
// the databases pass their integrity check, and no half-written file looks complete.
// Skipped without Chromium.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "examprotect/companion_util.h"
#include "examprotect/exam_protect.h"
#include "platform/browser/devtools/chromium_process.h"
#include "platform/ipc/local_window.h"
#include "platform/ipc/single_instance.h"
#include "platform/ipc/unique_fd.h"
#include "platform/process/child_process.h"
#include "tests/e2e/program_harness.h"
#include "tests/support/companion_scope.h"
#include "tests/support/fake_object_store.h"
#include "tests/support/read_file.h"
#include "tests/support/require.h"
#include "tests/support/temp_dir.h"

namespace e2etest {
namespace {

using e2etest::QueryOne;

namespace fs = std::filesystem;
constexpr auto kLimit = std::chrono::milliseconds(45000);
constexpr char kDesKey[] = "demo-e2e-key";
constexpr char kBucket[] = "demo-bucket";  // the demo pupil's storage settings name it

using tavtest::ReadFile;

// A PCM WAV of `seconds` of a tone: 16 kHz, 16 bits, one channel.
std::string ToneWav(int seconds) {
    const uint32_t rate = 16000, samples = rate * static_cast<uint32_t>(seconds),
                   bytes = samples * 2;
    std::string wav = "RIFF";
    auto put = [&wav](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) wav.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    put(36 + bytes, 4);
    wav += "WAVEfmt ";
    put(16, 4), put(1, 2), put(1, 2), put(rate, 4), put(rate * 2, 4), put(2, 2), put(16, 2);
    wav += "data";
    put(bytes, 4);
    for (uint32_t i = 0; i < samples; ++i)
        put(static_cast<uint16_t>(static_cast<int16_t>(6000 * std::sin(2 * M_PI * 330 * i / rate))),
            2);
    return wav;
}

// Names under the folder (all depths) that hold the text.
std::vector<std::string> NamesWith(const fs::path& folder, const std::string& text) {
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().find(text) != std::string::npos)
            found.push_back(it->path().string());
    return found;
}

// Waits (bounded) until the condition holds; whether it does.
template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds limit = kLimit) {
    return WaitUntil(condition, limit, std::chrono::milliseconds(20));
}

// The process behind a window of the companion of the data folder `home` (in this test's
// runtime folder); -1 when there is none.
pid_t CompanionWindowPid(int mode, const std::string& home) {
    return tav::LocalWindowPid(examprotect::kWindowClass, examprotect::ModeLookupName(mode),
                               tavtest::CompanionWindowOptions(home).scope);
}

// The companion's processes started for the data folder `home`: its executable with that
// folder in the environment, with or without a window (one that is closing has lost it, one
// just started has none yet).
std::vector<pid_t> CompanionProcesses(const std::string& home) {
    std::vector<pid_t> found;
    // A path that cannot be resolved is compared as it is given: canonical's answer then is
    // empty, and so is that of every link that cannot be read.
    std::error_code ec;
    fs::path companion = fs::canonical(TAV_COMPANION_PATH, ec);
    if (ec) companion = TAV_COMPANION_PATH;
    const std::string entry = "TAV_HOME=" + home;
    for (const pid_t pid : e2etest::ProcessIds()) {
        const fs::path process = "/proc/" + std::to_string(pid);
        std::error_code link_ec;
        if (fs::read_symlink(process / "exe", link_ec) != companion || link_ec) continue;
        const std::string environment = '\0' + ReadFile(process / "environ");
        if (environment.find('\0' + entry + '\0') != std::string::npos) found.push_back(pid);
    }
    return found;
}

// Ends what still runs of the companion of `home`, each process by its id, until none is left
// and no instance lock of the companion is held: a worker that has closed its window still
// holds its lock until its process ends, and a second start meanwhile would refuse to run.
// Whether that state was reached.
bool EndCompanion(const std::string& home) {
    return WaitFor(
        [&home] {
            const std::vector<pid_t> left = CompanionProcesses(home);
            for (const pid_t pid : left) ::kill(pid, SIGKILL);
            if (!left.empty()) return false;
            const std::string scope = tavtest::CompanionWindowOptions(home).scope;
            for (int mode = examprotect::kModeGuard; mode <= examprotect::kModeEvalLog; ++mode) {
                const tav::SingleInstanceLock probe(
                    tav::SingleInstanceLock::InScope{examprotect::ModeLookupName(mode), scope});
                if (!probe.Held()) return false;
            }
            return true;
        },
        std::chrono::milliseconds(10000));
}

class KillRestartTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TAV_REQUIRE(!tav::browser::devtools::FindChromium({}).empty(), "no Chromium installed");
        ASSERT_TRUE(api_.Start(kDesKey)) << api_.Err();
    }

    void TearDown() override { EndCompanion(home_.dir()); }

    // The settings of the program (and of the companion it starts), with `more` behind them.
    std::vector<std::string> Settings(const std::vector<std::string>& more = {}) const {
        std::vector<std::string> extra = {std::string("TAV_DES_KEY=") + kDesKey,
                                          "TAV_SERVER_BASE_URL=" + api_.base_url(),
                                          "TAV_WEB_BASE_URL=" + api_.base_url()};
        extra.insert(extra.end(), more.begin(), more.end());
        return extra;
    }

    tav::ProcessOptions Options(const std::string& pause_at,
                                const std::vector<std::string>& more = {}) {
        std::vector<std::string> extra = Settings(more);
        if (!pause_at.empty()) {
            extra.push_back("TAV_TEST_PAUSE_AT=" + pause_at);
            extra.push_back("TAV_TEST_PAUSE_FILE=" + PauseFile());
        }
        tav::ProcessOptions options;
        options.argv = {TAVCLIENTEDU_PATH, "--headless"};
        options.workingDir = home_.dir();  // the console log lies in the working folder
        options.environment = ProgramEnvironment(home_.dir(), runtime_.path().string(), extra);
        return options;
    }
    std::string PauseFile() const { return home_.dir() + "paused"; }
    std::string Console() const { return ReadFile(home_.path() / "console.log"); }

    // Starts the program, which must reach the pause point; then kills it and all it started.
    void RunUntilPausedAndKill(const std::string& pause_at,
                               const std::function<void()>& meanwhile = {},
                               const std::vector<std::string>& more = {}) {
        fs::remove(PauseFile());
        tav::ChildProcess program;
        ASSERT_TRUE(program.Start(Options(pause_at, more)));
        auto deadline = std::chrono::steady_clock::now() + kLimit;
        bool fed = false;
        while (!fs::exists(PauseFile()) && program.IsRunning() &&
               std::chrono::steady_clock::now() < deadline) {
            if (meanwhile && !fed) {
                fed = true;
                meanwhile();
                deadline =
                    std::chrono::steady_clock::now() + kLimit;  // the program's part starts now
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        const bool paused = fs::exists(PauseFile());
        program.Kill(SIGKILL);
        ExpectNoProcessLeftMentioning(home_.dir() + "cache");
        ASSERT_TRUE(paused) << "the program did not reach " << pause_at << "\n"
                            << Console() << program.Err();
    }

    // Starts the program without pause; its page must close the window by itself.
    void RunToTheEnd(const std::vector<std::string>& more = {}) {
        tav::ChildProcess program;
        ASSERT_TRUE(program.Start(Options("", more)));
        const bool ended = program.Wait(kLimit);
        if (!ended) {
            program.Kill(SIGTERM);
            if (!program.Wait(kLimit)) program.Kill(SIGKILL);
        }
        ASSERT_TRUE(ended) << "the page did not finish\n" << Console() << program.Err();
        EXPECT_EQ(program.ExitCode(), 0) << program.Err();
        ExpectNoProcessLeftMentioning(home_.dir() + "cache");
    }

    DemoApi api_;
    tavtest::TempDir home_;
    tavtest::TempDir runtime_;
    tavtest::ScopedEnv runtime_env_{"XDG_RUNTIME_DIR", runtime_.path().string()};
};

// The name of a kill point as a test's name: "oss-put-body" as "oss_put_body".
std::string PointName(const ::testing::TestParamInfo<const char*>& info) {
    std::string name = info.param;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

// Each point where the import is killed is a case of its own, as for the uploads below: the
// two in one test (six starts of the program) outgrew a test's time limit on a loaded machine.
class PackageKillTest : public KillRestartTest,
                        public ::testing::WithParamInterface<const char*> {};

// A unit package replaces the one on disk; the program is killed once the new one is unpacked
// in its staging folder, and once between moving the old one aside and the new one in.
TEST_P(PackageKillTest, PackageImportKilledMidwayKeepsThePreviousPackage) {
    const fs::path unit = home_.path() / "unit_zip_dl" / "7" / "15";
    const std::string download_page =
        R"(<!doctype html><html><head><meta charset="utf-8"></head><body><script>
app.downloadUnitZipFile(7, 15, ')" +
        api_.base_url() + R"(res/unit/7/15.zip', function (name, args) {
  if (args[2] === 'TAV_OK' || args[2] === 'TAV_ERROR') { console.log('import ' + args[2]); app.setWndDestroy(); }
});
</script></body></html>)";
    const std::string point = GetParam();
    fs::create_directories(unit);
    home_.write("unit_zip_dl/7/15/list.xml", "<previous/>");
    home_.write("unit_zip_dl/7/15/__tav__", "");
    home_.write("web/index.html", download_page);

    ASSERT_NO_FATAL_FAILURE(RunUntilPausedAndKill(point));
    // The kill landed inside the import: a staging folder, or the previous package aside.
    EXPECT_FALSE(
        NamesWith(home_.path() / "unit_zip_dl", point == "package-staged" ? ".staging-" : ".old-")
            .empty());

    // Started again, the program puts the previous package back and removes the rest.
    home_.write("web/index.html", "<!doctype html><script>app.setWndDestroy();</script>");
    ASSERT_NO_FATAL_FAILURE(RunToTheEnd());
    EXPECT_EQ(ReadFile(unit / "list.xml"), "<previous/>");
    EXPECT_TRUE(fs::exists(unit / "__tav__"));
    EXPECT_TRUE(NamesWith(home_.path() / "unit_zip_dl", ".staging-").empty());
    EXPECT_TRUE(NamesWith(home_.path() / "unit_zip_dl", ".old-").empty());

    // And the next import goes through.
    home_.write("web/index.html", download_page);
    ASSERT_NO_FATAL_FAILURE(RunToTheEnd());
    EXPECT_NE(Console().find("import TAV_OK"), std::string::npos) << Console();
    EXPECT_NE(ReadFile(unit / "list.xml"), "<previous/>");
    EXPECT_TRUE(fs::exists(unit / "__tav__"));
}

// The pupil logs in and saves a score; a second save brings a recording, and the program is
// killed while that recording is being encoded into the upload folder.
TEST_F(KillRestartTest, ScoreSaveKilledDuringItsRecordingLosesNoRowAndLeavesNoCutRecording) {
    home_.write("web/index.html",
                R"(<!doctype html><html><head><meta charset="utf-8"></head><body><script>
function request(name, args, onAnswer) {
  var id = app.setMessageCallback(name, function (answerName, answer) {
    app.removeMessageCallback(answerName); onAnswer(answer); return true;
  });
  app.sendMessage(id, args);
}
function save(request, parameters, then) {
  tavQuery({request: request, parameters: JSON.stringify(parameters),
    onSuccess: function (r) { console.log(request + ' saved ' + r); then(); },
    onFailure: function (c, m) { console.log(request + ' failed ' + c + ' ' + m); }});
}
function waitForGo(then) {
  fetch('go.txt', {cache: 'no-store'}).then(function (r) {
    if (r.status === 200) then(); else setTimeout(function () { waitForGo(then); }, 100);
  }, function () { setTimeout(function () { waitForGo(then); }, 100); });
}
request('JsExt.NetLogin', ['demo', 'demo123', false, 2], function (answer) {
  console.log('login ' + answer[0]);
  if (answer[0] !== true) return;
  save('Score.SaveEvalScore', {resultUuid: '', objId: 1, unitId: 3, unitType: 5, actionType: 1, score: 87.5,
                               state: 2, fileNo: 1}, function () {
    waitForGo(function () {
      save('Exam.SaveQytkScore', {resultUuid: '', objId: 2, unitId: 3, unitType: 5, actionType: 1, score: 60,
                                  state: 2, fileNo: 1, sendData: 'q1@rec1@a@b@c'}, function () {});
    });
  });
});
</script></body></html>)");
    // The temp folder is made anew at start: the recording comes once the first save is in.
    ASSERT_NO_FATAL_FAILURE(RunUntilPausedAndKill("mp3-encode", [this] {
        const auto deadline = std::chrono::steady_clock::now() + kLimit;
        while (Console().find("Score.SaveEvalScore saved") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        home_.write("temp/rec1.wav", ToneWav(4));
        home_.write("web/go.txt", "go");
    }));
    const std::string user_db = home_.dir() + "1001.db";

    auto check = [&] {
        EXPECT_EQ(QueryOne(user_db, "PRAGMA integrity_check"), "ok");
        EXPECT_EQ(QueryOne(user_db, "SELECT count(*) FROM tav_resultlist WHERE fraction = 87.5"),
                  "1");
        // What the companion would take for recordings to upload: none is a cut file.
        std::vector<std::string> recordings;
        examprotect::ListFilesByExtension(home_.dir() + "task_wav_up", recordings, true, ".mp3");
        EXPECT_TRUE(recordings.empty()) << ::testing::PrintToString(recordings);
    };
    check();
    // The encoding was cut off under its unfinished name.
    EXPECT_EQ(NamesWith(home_.path() / "task_wav_up", ".part").size(), 1u);

    // Started again (the page only closes its window), everything is as it was, and what the
    // cut encoding left is gone.
    home_.write("web/index.html", "<!doctype html><script>app.setWndDestroy();</script>");
    ASSERT_NO_FATAL_FAILURE(RunToTheEnd());
    check();
    EXPECT_TRUE(NamesWith(home_.path() / "task_wav_up", ".part").empty())
        << ::testing::PrintToString(NamesWith(home_.path() / "task_wav_up", ".part"));
}

// Each point where the upload is killed is a case of its own: one takes about half a minute
// alone, and the three in one test outgrew a test's time limit on a loaded machine.
class UploadKillTest : public KillRestartTest, public ::testing::WithParamInterface<const char*> {};

// The pupil saves a result with a recording and the page uploads it to object storage; the
// program is killed while the recording is half sent, once after the store took it but
// before the page heard of it, and once while the page was finishing it. The companion, run
// afterwards, puts the recording into the store whole; the program started again sends it
// once more and only then finishes its rows.
TEST_P(UploadKillTest, UploadKilledMidwayIsCompletedByTheCompanionAndTheRestartedProgram) {
    tavtest::FakeObjectStore store;
    store.AddAccount("demoAccessId", "demoAccessKey");
    store.AddBucket(kBucket);
    // The companion runs with short intervals so its passes come quickly.
    const std::vector<std::string> companion_settings = {"TAV_OSS_ENDPOINT=" + store.endpoint(),
                                                         "TAV_EXAM_DETECT_WAIT_MS=100",
                                                         "TAV_EXAM_UPLOAD_IDLE_MS=300",
                                                         "TAV_EXAM_SCORE_IDLE_MS=300",
                                                         "TAV_EXAM_WATCH_MS=200",
                                                         "TAV_EXAM_MESSAGE_WAIT_MS=100",
                                                         "TAV_EXAM_OSS_WAIT_MS=100",
                                                         "TAV_EXAM_OSS_PAUSE_MS=0"};
    // Log in, save the result with its recording, then upload what the queue hands out, one
    // file after the other, until it is empty.
    const std::string upload_page =
        R"(<!doctype html><html><head><meta charset="utf-8"></head><body><script>
function next(id, done, then) {
  tavQuery({request: 'Upload.GetNextUploadResultWavJson',
            parameters: JSON.stringify({uploadId: id, uploadResultWav: done}),
    onSuccess: function (r) { then(JSON.parse(r)); },
    onFailure: function (c, m) { console.log('next failed ' + c + ' ' + m); }});
}
function uploadAll(first) {
  next(0, '', function (n) {
    if (!n.nextresultwav && first) return uploadAll(false);  // the first call fills the queue
    if (!n.nextresultwav) { console.log('uploads done'); app.setWndDestroy(); return; }
    app.uploadWavFile(n.uploadid, n.nextresultwav, function (name, args) {
      if (args[3] === 'TAV_OK') next(n.uploadid, n.nextresultwav, function () { uploadAll(false); });
      else if (args[3] === 'TAV_ERROR') console.log('upload failed ' + n.nextresultwav);
    });
  });
}
function request(name, args, onAnswer) {
  var id = app.setMessageCallback(name, function (answerName, answer) {
    app.removeMessageCallback(answerName); onAnswer(answer); return true;
  });
  app.sendMessage(id, args);
}
function login(then) {
  request('JsExt.NetLogin', ['demo', 'demo123', false, 2], function (answer) {
    console.log('login ' + answer[0]);
    if (answer[0] === true) then();
  });
}
)";
    // The first run waits for the test's word, then saves the result and uploads.
    const std::string save_page = upload_page + R"(
function waitForGo(then) {
  fetch('go.txt', {cache: 'no-store'}).then(function (r) {
    if (r.status === 200) then(); else setTimeout(function () { waitForGo(then); }, 100);
  }, function () { setTimeout(function () { waitForGo(then); }, 100); });
}
waitForGo(function () {
  login(function () {
    tavQuery({request: 'Exam.SaveQytkScore', parameters: JSON.stringify({resultUuid: '', objId: 2, unitId: 3,
              unitType: 5, actionType: 1, score: 60, state: 2, fileNo: 1, sendData: 'q1@rec1@a@b@c'}),
      onSuccess: function (r) { console.log('saved ' + r); uploadAll(true); },
      onFailure: function (c, m) { console.log('save failed ' + c + ' ' + m); }});
  });
});
</script></body></html>)";
    // After a restart the pupil logs in and the page uploads what is queued.
    const std::string restart_page =
        upload_page + "login(function () { uploadAll(true); });\n</script></body></html>";
    const std::string user_db = home_.dir() + "1001.db";
    const std::string exam_db = home_.dir() + "examination.db";

    const char* point = GetParam();
    SCOPED_TRACE(point);
    for (const char* name :
         {"1001.db", "examination.db", "task_wav_up", "exam_backup", "console.log", "web"})
        fs::remove_all(home_.path() / name);
    home_.write("web/index.html", save_page);

    // The program starts its companion, which must be up before the login reaches it.
    std::vector<std::string> extra = companion_settings;
    extra.push_back("TAV_START_COMPANION=1");
    ASSERT_NO_FATAL_FAILURE(RunUntilPausedAndKill(
        point,
        [&] {
            WaitFor([this] { return CompanionWindowPid(examprotect::kModeOss, home_.dir()) > 0; });
            home_.write("temp/rec1.wav", ToneWav(30));  // large enough to go out in several pieces
            home_.write("web/go.txt", "go");
        },
        extra));
    // Left alone, the companion ends once it sees the program gone; what is left is ended.
    // Its processes are waited for, not its windows: a worker without its window may still
    // hold the lock that the pass below needs.
    WaitFor([this] { return CompanionProcesses(home_.dir()).empty(); });
    ASSERT_TRUE(EndCompanion(home_.dir())) << "the companion of the first run does not end";

    // The recording is complete on disk and nothing says it was uploaded.
    std::vector<std::string> recordings;
    examprotect::ListFilesByExtension(home_.dir() + "task_wav_up", recordings, true, ".mp3");
    ASSERT_EQ(recordings.size(), 1u) << Console();
    const std::string recording = ReadFile(recordings[0]);
    const std::string object_name = fs::path(recordings[0]).filename().string();
    const std::string item = "q1@rec1@a@b@c";
    ASSERT_GT(recording.size(), 64u * 1024);
    EXPECT_EQ(QueryOne(user_db, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(
        QueryOne(user_db,
                 "SELECT isUploadedWav || ':' || sendData FROM tav_resultlist WHERE objId = 2"),
        "1:" + item);
    EXPECT_EQ(QueryOne(user_db, "SELECT count(*) FROM tav_uploadrecord WHERE uploadStatus = 3"),
              "0");
    // A half-sent recording is not in the store; one the store took is whole.
    const auto sent = store.Get(kBucket, object_name);
    if (std::string(point) == "oss-put-body")
        EXPECT_FALSE(sent.has_value());
    else
        EXPECT_TRUE(sent.has_value() && sent->data == recording);

    // The companion's pass puts the recording into the store, whole, and notes it once.
    tav::ProcessOptions companion;
    companion.argv = {TAV_COMPANION_PATH, "--oss"};
    companion.workingDir = home_.dir();
    companion.environment =
        ProgramEnvironment(home_.dir(), runtime_.path().string(), Settings(companion_settings));
    companion.timeout = kLimit;
    const tav::ProcessResult pass = tav::RunProcess(companion);
    EXPECT_TRUE(pass.Succeeded()) << "exit code " << pass.exitCode << "\n"
                                  << pass.err << ReadFile(home_.path() / "exam_log.log");
    std::vector<std::string> whole;
    for (const std::string& key : store.List(kBucket))
        if (key.size() > object_name.size() && key.ends_with("/" + object_name))
            whole.push_back(key);
    ASSERT_EQ(whole.size(), 1u) << ::testing::PrintToString(store.List(kBucket));
    EXPECT_EQ(store.Get(kBucket, whole[0])->data, recording);
    EXPECT_EQ(QueryOne(exam_db, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(QueryOne(exam_db, "SELECT count(*) || ':' || min(isUploaded) FROM exam_found"),
              "1:2");

    // Started again, the program sends the recording and only then finishes its rows.
    home_.write("web/index.html", restart_page);
    ASSERT_NO_FATAL_FAILURE(RunToTheEnd(companion_settings));
    EXPECT_NE(Console().find("uploads done"), std::string::npos) << Console();
    const auto uploaded = store.Get(kBucket, object_name);
    EXPECT_TRUE(uploaded.has_value() && uploaded->data == recording);
    EXPECT_EQ(QueryOne(user_db, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(
        QueryOne(user_db,
                 "SELECT isUploadedWav || ':' || sendData FROM tav_resultlist WHERE objId = 2"),
        "3:");
    EXPECT_EQ(QueryOne(user_db,
                       "SELECT count(*) || ':' || min(uploadStatus) FROM tav_uploadrecord "
                       "WHERE wavItem = '" +
                           item + "'"),
              "1:3");
    EXPECT_FALSE(fs::exists(recordings[0]));
    // Two whole copies in all: the program's own and the companion's.
    int copies = 0;
    for (const std::string& key : store.List(kBucket))
        if (key.ends_with(object_name))
            copies += store.Get(kBucket, key)->data == recording ? 1 : 100;
    EXPECT_EQ(copies, 2);
}

INSTANTIATE_TEST_SUITE_P(KillRestartTest, PackageKillTest,
                         ::testing::Values("package-staged", "package-replace"), PointName);
INSTANTIATE_TEST_SUITE_P(KillRestartTest, UploadKillTest,
                         ::testing::Values("oss-put-body", "upload-stored", "upload-finish"),
                         PointName);

}  // namespace
}  // namespace e2etest
