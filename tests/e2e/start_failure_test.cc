// A start that cannot go on is told to the pupil: the installed program started as the desktop
// starts it shows its own box in Chinese, naming the folder or program at fault and what to do,
// and ends once the box is answered; standard error and (where it can be written) the log say
// the same in one line. Each case is one such failure: a data folder on a read-only disk or a
// full one, no front end, no Chromium, a runtime folder that cannot be made. What the box shows
// is compared with a box of the expected text shown by the test (the same glyphs, pixel for
// pixel). The disks are tmpfs mounts made inside the test, which needs root: without it the
// test skips, and fails under CI.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/x11/message_box.h"
#include "platform/x11/x11_window.h"
#include "tests/e2e/installed_program.h"
#include "tests/e2e/program_harness.h"
#include "tests/e2e/program_window.h"
#include "tests/support/require.h"
#include "tests/support/temp_dir.h"

namespace e2etest {
namespace {

namespace fs = std::filesystem;
constexpr auto kLimit = std::chrono::milliseconds(60000);

// A tmpfs mounted on a folder for the object's life.
class Tmpfs {
  public:
    bool Mount(const fs::path& at, const std::string& options, unsigned long flags = 0) {
        fs::create_directories(at);
        if (::mount("tmpfs", at.c_str(), "tmpfs", flags, options.c_str()) != 0) return false;
        at_ = at;
        return true;
    }
    ~Tmpfs() {
        if (!at_.empty()) ::umount2(at_.c_str(), MNT_DETACH);
    }

  private:
    fs::path at_;
};

struct Case {
    const char* name;
    // Lays the failure out; the box's expected text and a part of the standard error's line.
    std::function<void(InstalledProgram&, Tmpfs&, std::vector<std::string>& environment,
                       std::string* notice, std::string* line)>
        prepare;
    bool logged;  // the data folder's log can be written
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class StartFailureTest : public ProgramWindowTest<::testing::TestWithParam<Case>> {
  protected:
    // The window of the class shown by the process, once it shows something (0 when none came).
    unsigned long BoxOf(pid_t pid) {
        const unsigned long box =
            tav::x11::FindTopLevelWindow(tav::x11::kMessageBoxClass, pid, {}, kLimit);
        if (box == 0) return 0;
        int width = 0, height = 0;
        x11test::WaitFor(
            [&] { return !x11test::CaptureRgb(dpy_, box, &width, &height).empty() && width > 0; },
            kLimit);
        return box;
    }
    // The box's pixels once they stay the same for a moment (it has painted).
    std::vector<uint8_t> Settled(unsigned long box, int* width, int* height) {
        std::vector<uint8_t> last;
        for (int i = 0; i < 100; ++i) {
            std::vector<uint8_t> now = x11test::CaptureRgb(dpy_, box, width, height);
            int dark = 0;
            for (std::size_t p = 0; p + 2 < now.size(); p += 3)
                if (now[p] < 128 && now[p + 1] < 128 && now[p + 2] < 128) ++dark;
            if (dark > 100 && now == last) return now;
            last = std::move(now);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return last;
    }
    InstalledProgram installed_;
};

TEST_P(StartFailureTest, TheProgramsOwnBoxSaysWhatIsWrongAndWhatToDo) {
    ASSERT_NO_FATAL_FAILURE(installed_.Install());
    Tmpfs disk;
    std::vector<std::string> environment;
    std::string notice, line;
    GetParam().prepare(installed_, disk, environment, &notice, &line);
    if (HasFatalFailure() || IsSkipped()) return;
    tav::ProcessOptions options =
        installed_.LauncherOptions(session_.display(), runtime_.path().string());
    for (const std::string& entry : environment) {
        const std::string name = entry.substr(0, entry.find('=') + 1);
        for (std::string& e : *options.environment)
            if (e.rfind(name, 0) == 0) e = entry;
    }
    ASSERT_TRUE(program_.Start(options));

    const unsigned long box = BoxOf(program_.Pid());
    ASSERT_NE(box, 0u) << "no box of the program's\n" << program_.Err();
    EXPECT_EQ(x11test::TextProperty(dpy_, box, "_NET_WM_NAME"), "Quelvane");
    ASSERT_TRUE(tav::x11::ShowMessageBox(notice, "expected"));
    const unsigned long expected = BoxOf(::getpid());
    ASSERT_NE(expected, 0u);
    int width = 0, height = 0, expected_width = 0, expected_height = 0;
    const std::vector<uint8_t> shown = Settled(box, &width, &height);
    const std::vector<uint8_t> wanted = Settled(expected, &expected_width, &expected_height);
    x11test::WritePng(std::string("start_failure_") + GetParam().name + ".png", shown, width,
                      height);
    EXPECT_EQ(width, expected_width);
    EXPECT_EQ(height, expected_height);
    EXPECT_TRUE(shown == wanted) << "the box does not show the text\n" << notice;
    x11test::SendDeleteWindow(dpy_, expected);

    // The program waits for the pupil's answer, then ends.
    EXPECT_FALSE(program_.Wait(std::chrono::milliseconds(500)));
    x11test::SendDeleteWindow(dpy_, box);
    ASSERT_TRUE(program_.Wait(kLimit)) << program_.Err();
    EXPECT_EQ(program_.ExitCode(), 1);
    EXPECT_NE(program_.Err().find(line), std::string::npos) << line << "\n" << program_.Err();
    if (GetParam().logged) {
        const std::string log = installed_.Log();
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
        EXPECT_NE(log.find("program ended: "), std::string::npos) << log;
    }
}

std::string Slashed(const fs::path& path) { return path.string() + "/"; }

const Case kCases[] = {
    {"read_only_data_folder",
     [](InstalledProgram& p, Tmpfs& disk, std::vector<std::string>&, std::string* notice,
        std::string* line) {
         TAV_REQUIRE(disk.Mount(p.DataDir(), "size=1m", MS_RDONLY),
                     "cannot mount a read-only file system (needs root)");
         const std::string folder = Slashed(p.DataDir());
         *notice =
             "程序无法启动：数据文件夹不能写入\n" + folder +
             "\n（Read-only file system）\n请让管理员给这个文件夹写权限并留出磁盘空间，\n或在 "
             "settings.ini 中用 home 指定另一个文件夹。";
         *line = "the data folder " + folder + " cannot be written: Read-only file system";
     },
     false},
    {"full_disk",
     [](InstalledProgram& p, Tmpfs& disk, std::vector<std::string>&, std::string* notice,
        std::string* line) {
         TAV_REQUIRE(disk.Mount(p.DataDir(), "size=64k"),
                     "cannot mount a file system (needs root)");
         std::ofstream filler(p.DataDir() / "filler", std::ios::binary);
         const std::string chunk(512, 'f');
         while (filler.write(chunk.data(), static_cast<std::streamsize>(chunk.size())) &&
                filler.flush()) {
         }
         const std::string folder = Slashed(p.DataDir());
         *notice = "程序无法启动：数据文件夹不能写入\n" + folder +
                   "\n（No space left on device）\n请让管理员给这个文件夹写权限并留出磁盘空间，"
                   "\n或在 settings.ini 中用 home 指定另一个文件夹。";
         *line = "the data folder " + folder + " cannot be written: No space left on device";
     },
     false},
    {"no_front_end",
     [](InstalledProgram& p, Tmpfs&, std::vector<std::string>&, std::string* notice,
        std::string* line) {
         p.EnableLog();
         const std::string installation = Slashed(p.Programs() / "web");
         const std::string data = Slashed(p.DataDir() / "web");
         *notice = "程序无法启动：找不到前端页面 index.html\n已查找：" + installation + "\n以及：" +
                   data + "\n请把前端安装到 " + installation +
                   "\n（本机所有学生共用），然后重新启动。";
         *line = "no front end: neither " + installation + " nor " + data + " holds index.html";
     },
     true},
    {"no_chromium",
     [](InstalledProgram& p, Tmpfs&, std::vector<std::string>&, std::string* notice,
        std::string* line) {
         p.EnableLog();
         fs::create_directories(p.DataDir() / "web");
         std::ofstream(p.DataDir() / "web" / "index.html") << "<!doctype html><p>front end";
         InstalledProgram::WriteSettings(p.SystemSettingsFile(),
                                         "[program]\nchromium = /nonexistent/chromium\n");
         *notice =
             "程序无法启动：找不到浏览器组件 Chromium\n请让管理员安装 chromium 软件包\n（apt "
             "install chromium），然后重新启动。";
         *line =
             "no Chromium browser found: the program named by the setting chromium "
             "(/nonexistent/chromium) is not found";
     },
     true},
    {"unusable_runtime_folder",
     [](InstalledProgram& p, Tmpfs&, std::vector<std::string>& environment, std::string* notice,
        std::string* line) {
         p.EnableLog();
         fs::create_directories(p.DataDir() / "web");
         std::ofstream(p.DataDir() / "web" / "index.html") << "<!doctype html><p>front end";
         // The session's runtime folder is a file: no folder can be made in it.
         const fs::path file = p.home() / "runtime-file";
         std::ofstream(file) << "not a folder";
         environment.push_back("XDG_RUNTIME_DIR=" + file.string());
         const std::string folder = Slashed(file / "tavclientedu");
         *notice = "程序无法启动：运行文件夹不能使用\n" + folder +
                   "\n（Not a directory）\n请让管理员检查这个文件夹的权限，\n或在 settings.ini "
                   "中用 runtime_dir 指定另一个文件夹。";
         *line = "the runtime folder " + folder + " cannot be used: Not a directory";
     },
     true},
};

INSTANTIATE_TEST_SUITE_P(Failures, StartFailureTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

// The end of the pupil's session (or a shutdown, or Ctrl+C where it was started from a terminal)
// while the box waits: the box goes and the program ends at once, as the failure says, instead of
// holding the session's end up until it is killed.
using StartFailureEndTest = StartFailureTest;

TEST_P(StartFailureEndTest, AnEndAskedWhileTheBoxWaitsEndsTheProgram) {
    ASSERT_NO_FATAL_FAILURE(installed_.Install());
    Tmpfs disk;
    std::vector<std::string> environment;
    std::string notice, line;
    GetParam().prepare(installed_, disk, environment, &notice, &line);
    ASSERT_TRUE(
        program_.Start(installed_.LauncherOptions(session_.display(), runtime_.path().string())));
    ASSERT_NE(BoxOf(program_.Pid()), 0u) << "no box of the program's\n" << program_.Err();
    for (const int signal : {SIGTERM, SIGINT}) {
        if (signal == SIGINT) {
            // Again, for the other signal.
            ASSERT_TRUE(program_.Start(
                installed_.LauncherOptions(session_.display(), runtime_.path().string())));
            ASSERT_NE(BoxOf(program_.Pid()), 0u) << program_.Err();
        }
        const pid_t pid = program_.Pid();
        ::kill(pid, signal);
        ASSERT_TRUE(program_.Wait(std::chrono::milliseconds(10000)))
            << "the program still waits for its box after signal " << signal;
        EXPECT_EQ(program_.ExitCode(), 1);
        EXPECT_EQ(tav::x11::FindTopLevelWindow(tav::x11::kMessageBoxClass, pid, {},
                                               std::chrono::milliseconds(0)),
                  0u);
    }
    const std::string log = installed_.Log();
    EXPECT_NE(log.find("while its start failure was shown"), std::string::npos) << log;
    EXPECT_NE(log.find("program ended: "), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(NoFrontEnd, StartFailureEndTest, ::testing::Values(kCases[2]),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace e2etest
