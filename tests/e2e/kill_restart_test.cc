// The whole program killed with SIGKILL in the middle of a write, then started again: a
// package import and a score save with its recording. The kill lands at a fixed point: the
// program is started with the test's pause setting, stops at that point and creates a file,
// and the test kills it once the file is there. Afterwards nothing that was stored is lost,
// the databases pass their integrity check, and no half-written file looks complete.
// Skipped without Chromium.
#include <signal.h>
#include <sqlite3.h>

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

#include <gtest/gtest.h>

#include "examprotect/companion_util.h"
#include "platform/browser/devtools/chromium_process.h"
#include "platform/process/child_process.h"
#include "tests/e2e/program_harness.h"
#include "tests/support/require.h"
#include "tests/support/temp_dir.h"

namespace e2etest {
namespace {

namespace fs = std::filesystem;
constexpr auto kLimit = std::chrono::milliseconds(45000);
constexpr char kDesKey[] = "demo-e2e-key";

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A PCM WAV of `seconds` of a tone: 16 kHz, 16 bits, one channel.
std::string ToneWav(int seconds) {
    const uint32_t rate = 16000, samples = rate * static_cast<uint32_t>(seconds), bytes = samples * 2;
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
        put(static_cast<uint16_t>(static_cast<int16_t>(6000 * std::sin(2 * M_PI * 330 * i / rate))), 2);
    return wav;
}

// One value of a query on a database file ("" when it fails).
std::string QueryOne(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string value;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            const auto* text = sqlite3_column_text(statement, 0);
            value = text ? reinterpret_cast<const char*>(text) : "";
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return value;
}

// Names under the folder (all depths) that hold the text.
std::vector<std::string> NamesWith(const fs::path& folder, const std::string& text) {
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().find(text) != std::string::npos) found.push_back(it->path().string());
    return found;
}

class KillRestartTest : public ::testing::Test {
protected:
    void SetUp() override {
        TAV_REQUIRE(!tav::browser::devtools::FindChromium({}).empty(), "no Chromium installed");
        ASSERT_TRUE(api_.Start(kDesKey)) << api_.Err();
    }

    tav::ProcessOptions Options(const std::string& pause_at) {
        std::vector<std::string> extra = {std::string("TAV_DES_KEY=") + kDesKey,
                                          "TAV_SERVER_BASE_URL=" + api_.base_url(),
                                          "TAV_WEB_BASE_URL=" + api_.base_url()};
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
    void RunUntilPausedAndKill(const std::string& pause_at, const std::function<void()>& meanwhile = {}) {
        fs::remove(PauseFile());
        tav::ChildProcess program;
        ASSERT_TRUE(program.Start(Options(pause_at)));
        const auto deadline = std::chrono::steady_clock::now() + kLimit;
        bool fed = false;
        while (!fs::exists(PauseFile()) && program.IsRunning() && std::chrono::steady_clock::now() < deadline) {
            if (meanwhile && !fed) {
                fed = true;
                meanwhile();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        const bool paused = fs::exists(PauseFile());
        program.Kill(SIGKILL);
        EXPECT_EQ(WaitUntilNoProcessMentions(home_.dir() + "cache", std::chrono::milliseconds(10000)), 0);
        ASSERT_TRUE(paused) << "the program did not reach " << pause_at << "\n" << Console() << program.Err();
    }

    // Starts the program without pause; its page must close the window by itself.
    void RunToTheEnd() {
        tav::ChildProcess program;
        ASSERT_TRUE(program.Start(Options("")));
        const bool ended = program.Wait(kLimit);
        if (!ended) {
            program.Kill(SIGTERM);
            if (!program.Wait(kLimit)) program.Kill(SIGKILL);
        }
        ASSERT_TRUE(ended) << "the page did not finish\n" << Console() << program.Err();
        EXPECT_EQ(program.ExitCode(), 0) << program.Err();
        EXPECT_EQ(WaitUntilNoProcessMentions(home_.dir() + "cache", std::chrono::milliseconds(5000)), 0);
    }

    DemoApi api_;
    tavtest::TempDir home_;
    tavtest::TempDir runtime_;
    tavtest::ScopedEnv runtime_env_{"XDG_RUNTIME_DIR", runtime_.path().string()};
};

// A unit package replaces the one on disk; the program is killed once the new one is unpacked
// in its staging folder, and once more between moving the old one aside and the new one in.
TEST_F(KillRestartTest, PackageImportKilledMidwayKeepsThePreviousPackage) {
    const fs::path unit = home_.path() / "unit_zip_dl" / "7" / "15";
    const std::string download_page = R"(<!doctype html><html><head><meta charset="utf-8"></head><body><script>
app.downloadUnitZipFile(7, 15, ')" + api_.base_url() + R"(res/unit/7/15.zip', function (name, args) {
  if (args[2] === 'TAV_OK' || args[2] === 'TAV_ERROR') { console.log('import ' + args[2]); app.setWndDestroy(); }
});
</script></body></html>)";
    for (const char* point : {"package-staged", "package-replace"}) {
        SCOPED_TRACE(point);
        fs::remove_all(home_.path() / "unit_zip_dl");
        fs::remove(home_.path() / "console.log");
        fs::create_directories(unit);
        home_.write("unit_zip_dl/7/15/list.xml", "<previous/>");
        home_.write("unit_zip_dl/7/15/__tav__", "");
        home_.write("web/index.html", download_page);

        ASSERT_NO_FATAL_FAILURE(RunUntilPausedAndKill(point));
        // The kill landed inside the import: a staging folder, or the previous package aside.
        EXPECT_FALSE(NamesWith(home_.path() / "unit_zip_dl", std::string(point) == "package-staged" ? ".staging-" : ".old-")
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
}

// The pupil logs in and saves a score; a second save brings a recording, and the program is
// killed while that recording is being encoded into the upload folder.
TEST_F(KillRestartTest, ScoreSaveKilledDuringItsRecordingLosesNoRowAndLeavesNoCutRecording) {
    home_.write("web/index.html", R"(<!doctype html><html><head><meta charset="utf-8"></head><body><script>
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
        EXPECT_EQ(QueryOne(user_db, "SELECT count(*) FROM tav_resultlist WHERE fraction = 87.5"), "1");
        // What the companion would take for recordings to upload: none is a cut file.
        std::vector<std::string> recordings;
        examprotect::ListFilesByExtension(home_.dir() + "task_wav_up", recordings, true, ".mp3");
        EXPECT_TRUE(recordings.empty()) << ::testing::PrintToString(recordings);
    };
    check();

    // Started again (the page only closes its window), everything is as it was.
    home_.write("web/index.html", "<!doctype html><script>app.setWndDestroy();</script>");
    ASSERT_NO_FATAL_FAILURE(RunToTheEnd());
    check();
}

}  // namespace
}  // namespace e2etest
