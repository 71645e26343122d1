// The whole program under faults of its surroundings: the disk fills up during a save, the
// data folder cannot be written at all, Chromium is killed under the program. Small or
// read-only disks are tmpfs mounts made inside the test, which needs root: without it the
// tests skip, and fail under CI. Skipped without Chromium.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/browser/devtools/chromium_process.h"
#include "platform/ipc/local_window.h"
#include "platform/process/child_process.h"
#include "tests/e2e/program_harness.h"
#include "tests/support/companion_scope.h"
#include "tests/support/require.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_media.h"

namespace e2etest {
namespace {

namespace fs = std::filesystem;
constexpr auto kLimit = std::chrono::milliseconds(45000);
constexpr char kDesKey[] = "demo-e2e-key";

template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds limit = kLimit) {
    return WaitUntil(condition, limit);
}

// A tmpfs mounted on a folder for the object's life.
class SmallDisk {
  public:
    // Mounts at `at` (created) with the tmpfs options ("size=40k") and flags (MS_RDONLY).
    bool Mount(const fs::path& at, const std::string& options, unsigned long flags = 0) {
        fs::create_directories(at);
        if (::mount("tmpfs", at.c_str(), "tmpfs", flags, options.c_str()) != 0) return false;
        at_ = at;
        return true;
    }
    // Gives the mounted file system other options ("size=4m").
    bool Remount(const std::string& options) {
        return ::mount("tmpfs", at_.c_str(), "tmpfs", MS_REMOUNT, options.c_str()) == 0;
    }
    ~SmallDisk() {
        if (!at_.empty()) ::umount2(at_.c_str(), MNT_DETACH);
    }

  private:
    fs::path at_;
};

class FaultsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TAV_REQUIRE(!tav::browser::devtools::FindChromium({}).empty(), "no Chromium installed");
    }

    tav::ProcessOptions Options(const std::string& home,
                                const std::vector<std::string>& extra = {}) {
        tav::ProcessOptions options;
        options.argv = {TAVCLIENTEDU_PATH, "--headless"};
        options.workingDir = home_.dir();  // the console log lies in the working folder
        options.environment = ProgramEnvironment(home, runtime_.path().string(), extra);
        return options;
    }
    std::string Console() const { return home_.read("console.log"); }

    tavtest::TempDir home_;
    tavtest::TempDir runtime_;
    tavtest::ScopedEnv runtime_env_{"XDG_RUNTIME_DIR", runtime_.path().string()};
};

// Three recordings are saved with their result while the upload folder has room for none of
// them: the exam's score is stored all the same (the page hears it saved), the row names no
// recording that is not on the disk, the log says what was left out, and the recordings stay.
// With room again, the page saves the recordings of that result once more: all three are there
// and listed.
TEST_F(FaultsTest, SaveOnAFullDiskKeepsTheScoreAndTheRecordings) {
    DemoApi api;
    ASSERT_TRUE(api.Start(kDesKey)) << api.Err();
    SmallDisk disk;
    TAV_REQUIRE(disk.Mount(home_.path() / "task_wav_up", "size=40k"),
                "cannot mount a small file system (needs root)");
    home_.write("log_config.ini", "[tavurin]\nenable=1\n");
    home_.write("web/index.html",
                R"(<!doctype html><html><head><meta charset="utf-8"></head><body><script>
var list = 'q1@rec1@a@b@c;q2@rec2@a@b@c;q3@rec3@a@b@c';
function waitFor(file, then) {
  fetch(file, {cache: 'no-store'}).then(function (r) {
    if (r.status === 200) then(); else setTimeout(function () { waitFor(file, then); }, 100);
  }, function () { setTimeout(function () { waitFor(file, then); }, 100); });
}
function saveAgain(uuid) {
  var id = app.setMessageCallback('JsExt.TaskWavSaveEx', function (name, answer) {
    app.removeMessageCallback(name);
    console.log('recordings saved ' + answer[0]);
    app.setWndDestroy();
    return true;
  });
  app.sendMessage(id, [uuid, 1, list]);
}
function save() {
  tavQuery({request: 'Exam.SaveQytkScore', parameters: JSON.stringify({resultUuid: '', objId: 2, unitId: 3,
            unitType: 5, actionType: 1, score: 60, state: 2, fileNo: 1, sendData: list}),
    onSuccess: function (r) {
      console.log('saved ' + r);
      waitFor('again.txt', function () { saveAgain(r); });
    },
    onFailure: function (c, m) { console.log('save failed ' + c + ' ' + m); app.setWndDestroy(); }});
}
var id = app.setMessageCallback('JsExt.NetLogin', function (name, answer) {
  app.removeMessageCallback(name);
  console.log('login ' + answer[0]);
  if (answer[0] === true) waitFor('go.txt', save);
  return true;
});
app.sendMessage(id, ['demo', 'demo123', false, 2]);
</script></body></html>)");

    tav::ChildProcess program;
    ASSERT_TRUE(program.Start(Options(home_.dir(), {std::string("TAV_DES_KEY=") + kDesKey,
                                                    "TAV_SERVER_BASE_URL=" + api.base_url(),
                                                    "TAV_WEB_BASE_URL=" + api.base_url()})));
    // The temp folder is made anew at start: the recordings come once the pupil is in.
    ASSERT_TRUE(WaitFor(
        [&] { return Console().find("login true") != std::string::npos || !program.IsRunning(); }));
    ASSERT_NE(Console().find("login true"), std::string::npos) << Console() << program.Err();
    for (const char* name : {"rec1", "rec2", "rec3"})
        home_.write(std::string("temp/") + name + ".wav", tavtest::ToneWav(12));  // 48 KB as MP3
    home_.write("web/go.txt", "go");

    const bool answered = WaitFor([&] {
        return Console().find("save failed") != std::string::npos ||
               Console().find("saved") != std::string::npos || !program.IsRunning();
    });
    EXPECT_TRUE(answered) << Console();
    EXPECT_EQ(Console().find("save failed"), std::string::npos)
        << "the exam's score was refused with its recordings\n"
        << Console();
    const std::string user_db = home_.dir() + "1001.db";
    ASSERT_EQ(QueryOne(user_db,
                       "SELECT count(*) || '|' || fraction || '|' || isUploaded FROM "
                       "tav_resultlist WHERE objId = 2"),
              "1|60.0|0");
    const std::string uuid =
        QueryOne(user_db, "SELECT resultUuid FROM tav_resultlist WHERE objId = 2");
    EXPECT_NE(Console().find("saved " + uuid), std::string::npos) << Console();
    // The row names only what is on the disk: here nothing fitted.
    EXPECT_EQ(QueryOne(user_db,
                       "SELECT ifnull(sendData, '') || '|' || isUploadedWav FROM "
                       "tav_resultlist WHERE objId = 2"),
              "|0");
    for (const char* name : {"rec1", "rec2", "rec3"})
        EXPECT_TRUE(fs::exists(home_.path() / "temp" / (std::string(name) + ".wav"))) << name;
    const std::string log = home_.read("tavclient.exe.log");
    EXPECT_NE(
        log.find("result " + uuid + " saved without the recordings that could not be written"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("cannot write the recording"), std::string::npos) << log;

    // Room again: the page saves the result's recordings once more and is done.
    ASSERT_TRUE(disk.Remount("size=4m"));
    home_.write("web/again.txt", "again");
    const bool ended = program.Wait(kLimit);
    if (!ended) program.Kill(SIGKILL);
    ASSERT_TRUE(ended) << Console() << program.Err();
    EXPECT_EQ(program.ExitCode(), 0) << program.Err();
    EXPECT_NE(Console().find("recordings saved true"), std::string::npos) << Console();
    EXPECT_EQ(QueryOne(user_db,
                       "SELECT count(*) || '|' || sendData || '|' || isUploadedWav FROM "
                       "tav_resultlist WHERE objId = 2"),
              "1|q1@rec1@a@b@c;q2@rec2@a@b@c;q3@rec3@a@b@c|1");
    int recordings = 0;
    std::error_code ec;
    for (fs::directory_iterator it(home_.path() / "task_wav_up" / uuid, ec), end; !ec && it != end;
         it.increment(ec))
        if (it->path().extension() == ".mp3" && it->file_size() > 16 * 1024) ++recordings;
    EXPECT_EQ(recordings, 3) << Console();
    ExpectNoProcessLeftMentioning(home_.dir() + "cache");
}

// A data folder that cannot be written stops the program at once with a message that names it.
TEST_F(FaultsTest, ReadOnlyDataFolderIsNamed) {
    SmallDisk disk;
    const fs::path data = home_.path() / "data";
    TAV_REQUIRE(disk.Mount(data, "size=1m", MS_RDONLY),
                "cannot mount a read-only file system (needs root)");
    tav::ProcessOptions options = Options(data.string() + "/");
    options.timeout = kLimit;
    const tav::ProcessResult result = tav::RunProcess(options);
    EXPECT_FALSE(result.timedOut);
    EXPECT_NE(result.exitCode, 0);
    EXPECT_NE(result.err.find("the data folder " + data.string()), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("cannot be written"), std::string::npos) << result.err;
}

// A file of a small file system put in place of a file of the data folder (a bind mount), so
// that only this file is on a disk that can fill; undone with the object.
class FileOnSmallDisk {
  public:
    // `file` is made when missing; the small disk holds a file of its own put over it.
    bool Mount(const fs::path& disk_folder, const fs::path& file) {
        if (!disk_.Mount(disk_folder, "size=16k")) return false;
        std::ofstream(disk_folder / file.filename()).flush();
        if (!fs::exists(file)) std::ofstream(file).flush();
        if (::mount((disk_folder / file.filename()).c_str(), file.c_str(), nullptr, MS_BIND,
                    nullptr) != 0)
            return false;
        file_ = file;
        filler_ = disk_folder / "filler";
        return true;
    }
    // Fills the small disk up.
    void Fill() {
        std::ofstream filler(filler_, std::ios::binary);
        const std::string chunk(512, 'f');
        while (filler.write(chunk.data(), static_cast<std::streamsize>(chunk.size())) &&
               filler.flush()) {
        }
    }
    void Free() { fs::remove(filler_); }
    ~FileOnSmallDisk() {
        if (!file_.empty()) ::umount2(file_.c_str(), MNT_DETACH);
    }

  private:
    SmallDisk disk_;
    fs::path file_;
    fs::path filler_;
};

// The pages' console messages while the disk of console.log is full: the program says at once
// that they are lost, says when writing works again and how many were lost, and console.log
// holds whole blocks only, the ones before and after the gap.
TEST_F(FaultsTest, ConsoleMessagesLostOnAFullDiskAreToldAndCounted) {
    tavtest::TempDir small;
    FileOnSmallDisk disk;
    TAV_REQUIRE(disk.Mount(small.path() / "disk", home_.path() / "console.log"),
                "cannot mount a small file system (needs root)");
    home_.write("log_config.ini", "[tavurin]\nenable=1\n");
    // The ticks are the page's only console messages (a fetch that fails would add Chromium's
    // own), so the ticks missing from the file are the messages lost.
    home_.write("web/state.txt", "wait");
    home_.write("web/index.html", R"(<!doctype html><meta charset="utf-8"><script>
var n = 0, stopped = false;
function tick() { if (stopped) return; console.log('tick ' + (n++)); setTimeout(tick, 50); }
tick();
function poll() {
  fetch('state.txt', {cache: 'no-store'}).then(function (r) { return r.text(); }).then(function (t) {
    if (t !== 'done') return setTimeout(poll, 100);
    stopped = true;
    console.log('done ' + n);
    app.setWndDestroy();
  }, function () { setTimeout(poll, 100); });
}
poll();
</script>)");
    tav::ChildProcess program;
    ASSERT_TRUE(program.Start(Options(home_.dir())));
    auto fail = [&] { program.Kill(SIGKILL); };
    if (!WaitFor([&] { return Console().find("tick 3") != std::string::npos; })) fail();
    ASSERT_NE(Console().find("tick 3"), std::string::npos) << Console() << program.Err();

    // Standard error as the program has written it so far (read while waiting a moment).
    auto err_has = [&](const char* text) {
        program.Wait(std::chrono::milliseconds(20));
        return program.Err().find(text) != std::string::npos;
    };
    disk.Fill();
    if (!WaitFor([&] { return err_has("console.log cannot be written"); })) fail();
    ASSERT_NE(program.Err().find("console.log cannot be written (No space left on device)"),
              std::string::npos)
        << program.Err();
    disk.Free();
    if (!WaitFor([&] { return err_has("can be written again"); })) fail();
    home_.write("web/state.txt", "done");
    const bool ended = program.Wait(kLimit);
    if (!ended) program.Kill(SIGKILL);
    ASSERT_TRUE(ended) << program.Err();

    const std::string err = program.Err();
    const std::string again = " can be written again; ";
    const size_t at = err.find(again);
    ASSERT_NE(at, std::string::npos) << err;
    const long told = std::atol(err.c_str() + at + again.size());
    // Whole blocks, and the ticks in the order logged.
    const std::string console = Console();
    size_t blocks = 0, ends = 0;
    for (size_t p = console.find("Message: "); p != std::string::npos;
         p = console.find("Message: ", p + 1))
        ++blocks;
    for (size_t p = console.find("-----------------------\r\n"); p != std::string::npos;
         p = console.find("-----------------------\r\n", p + 1))
        ++ends;
    EXPECT_EQ(blocks, ends) << console;
    std::vector<long> ticks;
    for (size_t p = console.find("Message: tick "); p != std::string::npos;
         p = console.find("Message: tick ", p + 1))
        ticks.push_back(std::atol(console.c_str() + p + 14));
    // The page says how many ticks it logged in all: the lost ones may be the last ticks before
    // it stopped too (on a loaded machine the page may log nothing more between the disk's
    // freeing and its end), so the ticks missing are counted against that number.
    const size_t done = console.find("Message: done ");
    ASSERT_NE(done, std::string::npos) << console;
    const long logged = std::atol(console.c_str() + done + 14);
    for (size_t i = 1; i < ticks.size(); ++i) EXPECT_GT(ticks[i], ticks[i - 1]) << console;
    const long missing = logged - static_cast<long>(ticks.size());
    EXPECT_GT(told, 0);
    EXPECT_EQ(told, missing) << console << err;
    // Each said once, on standard error and in the log.
    const std::string log = home_.read("tavclient.exe.log");
    for (const char* line : {"console.log cannot be written", "console messages were lost"}) {
        EXPECT_EQ(err.find(line), err.rfind(line)) << err;
        EXPECT_NE(log.find(line), std::string::npos) << log;
        EXPECT_EQ(log.find(line), log.rfind(line)) << log;
    }
}

// Chromium killed under the program: the program says so, ends with a failure code, and tells
// the companion that the client crashed, not that it was closed.
TEST_F(FaultsTest, ChromiumKilledIsACrash) {
    std::mutex lock;
    std::vector<uint64_t> notices;
    auto companion = tav::LocalWindow::Create(
        "TAVEXAMPROTECTEDU", "TavExamProtectEdu-OSS",
        [&](const tav::CopyData& d) {
            std::lock_guard<std::mutex> guard(lock);
            notices.push_back(d.dw_data);
            return int64_t{1};
        },
        nullptr, tavtest::CompanionWindowOptions(home_.dir()));
    ASSERT_TRUE(companion);
    home_.write("web/index.html",
                "<!doctype html><title>demo</title><script>console.log('page shown')</script>");
    tav::ChildProcess program;
    ASSERT_TRUE(program.Start(Options(home_.dir())));
    // The page runs: the browser is up and the program drives it.
    ASSERT_TRUE(WaitFor(
        [&] { return Console().find("page shown") != std::string::npos || !program.IsRunning(); }));
    ASSERT_TRUE(program.IsRunning()) << program.Err();

    // The browser process: Chromium on the program's profile folder, not one of its helpers.
    pid_t chromium = -1;
    ASSERT_TRUE(WaitFor([&] {
        for (const auto& [pid, cmdline] : ProcessesMentioning(home_.dir() + "cache"))
            if (cmdline.find("--remote-debugging-pipe") != std::string::npos &&
                cmdline.find("--type=") == std::string::npos)
                chromium = pid;
        return chromium > 0;
    }));
    ASSERT_EQ(::kill(chromium, SIGKILL), 0);

    const bool ended = program.Wait(kLimit);
    if (!ended) program.Kill(SIGKILL);
    ASSERT_TRUE(ended) << "the program lives on without its browser";
    EXPECT_NE(program.ExitCode(), 0);
    EXPECT_NE(program.Err().find("the browser process ended unexpectedly"), std::string::npos)
        << program.Err();
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_NE(std::find(notices.begin(), notices.end(), 2026u), notices.end())
        << ::testing::PrintToString(notices);
    EXPECT_EQ(std::find(notices.begin(), notices.end(), 2025u), notices.end())
        << ::testing::PrintToString(notices);
}

}  // namespace
}  // namespace e2etest

namespace e2etest {
namespace {

// The data folder is the program's own: what the program writes there (its log, the pages'
// console, the databases, the recordings' upload folder, the companion's backups, the
// packages) was replaced by symbolic links to a folder outside it, at the top and deeper down.
// The program writes nothing through them: each link is removed and named in the log and on
// standard error, the program writes its own files in their places, and the folder the links
// pointed to is as it was.
TEST_F(FaultsTest, SymbolicLinksInTheDataFolderAreNotFollowed) {
    DemoApi api;
    ASSERT_TRUE(api.Start(kDesKey)) << api.Err();
    tavtest::TempDir outside;
    const std::vector<std::string> files = {"console.log", "tavclient.exe.log", "sys.db",
                                            "setting.db", "1001.db"};
    const std::vector<std::string> folders = {"task_wav_up", "exam_backup", "coteval"};
    for (const std::string& name : files) {
        outside.write(name, "outside " + name);
        fs::create_symlink(outside.path() / name, home_.path() / name);
    }
    for (const std::string& name : folders) {
        fs::create_directories(outside.path() / name);
        fs::create_directory_symlink(outside.path() / name, home_.path() / name);
    }
    // Deeper down: a unit type's folder of the packages.
    fs::create_directories(outside.path() / "seven");
    fs::create_directories(home_.path() / "unit_zip_dl");
    fs::create_directory_symlink(outside.path() / "seven", home_.path() / "unit_zip_dl" / "7");
    home_.write("log_config.ini", "[tavurin]\nenable=1\n");
    home_.write("web/index.html",
                R"(<!doctype html><html><head><meta charset="utf-8"></head><body><script>
var id = app.setMessageCallback('JsExt.NetLogin', function (name, answer) {
  app.removeMessageCallback(name);
  console.log('login ' + answer[0]);
  tavQuery({request: 'Exam.SaveQytkScore', parameters: JSON.stringify({resultUuid: '', objId: 2,
            unitId: 3, unitType: 5, actionType: 1, score: 60, state: 2, fileNo: 1,
            sendData: 'q1@rec1@a@b@c'}),
    onSuccess: function (r) { console.log('saved ' + r); app.setWndDestroy(); },
    onFailure: function (c, m) { console.log('save failed ' + c + ' ' + m); app.setWndDestroy(); }});
  return true;
});
app.sendMessage(id, ['demo', 'demo123', false, 2]);
</script></body></html>)");
    const auto listing = [](const fs::path& folder) {
        std::vector<std::string> entries;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            entries.push_back(entry.path().lexically_relative(folder).string() + " " +
                              (entry.is_regular_file() ? std::to_string(entry.file_size()) : "/"));
        std::sort(entries.begin(), entries.end());
        return entries;
    };
    const std::vector<std::string> before = listing(outside.path());

    tav::ProcessOptions options = Options(home_.dir(), {std::string("TAV_DES_KEY=") + kDesKey,
                                                        "TAV_SERVER_BASE_URL=" + api.base_url(),
                                                        "TAV_WEB_BASE_URL=" + api.base_url()});
    options.timeout = kLimit;
    const tav::ProcessResult result = tav::RunProcess(options);
    EXPECT_FALSE(result.timedOut) << result.err;
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(Console().find("login true"), std::string::npos) << Console() << result.err;

    // Nothing was written outside, and every link made way for the program's own file.
    EXPECT_EQ(listing(outside.path()), before);
    for (const std::string& name : files) EXPECT_EQ(outside.read(name), "outside " + name) << name;
    const std::string log = home_.read("tavclient.exe.log");
    std::vector<std::string> named = files;
    named.insert(named.end(), folders.begin(), folders.end());
    named.push_back("unit_zip_dl/7");
    for (const std::string& name : named) {
        EXPECT_FALSE(fs::is_symlink(home_.path() / name)) << name;
        const std::string line =
            "the data folder held a symbolic link " + home_.dir() + name + " (to " +
            (outside.path() / (name == "unit_zip_dl/7" ? "seven" : name)).string() + ")";
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
        EXPECT_NE(result.err.find(line), std::string::npos) << line << "\n" << result.err;
    }
    EXPECT_TRUE(fs::is_regular_file(home_.path() / "console.log"));
    EXPECT_TRUE(fs::is_regular_file(home_.path() / "sys.db"));
}

}  // namespace
}  // namespace e2etest
