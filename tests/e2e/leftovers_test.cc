// Whatever a test starts or makes is gone once it has ended, however it ended. Each case of
// LeftoverCase ends badly on purpose, with the suite's own harness: its test program is ended
// by Xlib's default error handler while the installed program, its browser and companion, a
// demo_api and the X server run; it hangs past its time, or is stopped by SIGTERM, while its
// program starts; it passes with a server that a shell started in the background still
// running; a forked child of it (a death test) makes a read-only folder and dies without its
// destructors. LeftoversTest runs each case under the guard that every test of the suite runs
// under (tests/support/test_guard), as ctest runs a test, and then looks for what the case left:
// a process that carries the case's mark or names one of its folders, a folder of it, the lock
// of its X server. The cases are disabled: they run only there.
#include <X11/Xlib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/browser/devtools/chromium_process.h"
#include "platform/process/child_process.h"
#include "platform/x11/x11_window.h"
#include "tests/e2e/installed_program.h"
#include "tests/e2e/program_harness.h"
#include "tests/e2e/program_window.h"
#include "tests/platform_x11/x11_session.h"
#include "tests/support/proc_stat.h"
#include "tests/support/read_file.h"
#include "tests/support/require.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace e2etest {
namespace {

namespace fs = std::filesystem;

constexpr char kDesKey[] = "leftover-key";

using tavtest::ReadFile;

// A case tells the test what it started through files in the folder TAVTEST_CASE_MARKS names.
void Mark(const std::string& name, const std::string& text) {
    if (const char* marks = std::getenv("TAVTEST_CASE_MARKS"))
        std::ofstream(fs::path(marks) / name, std::ios::binary | std::ios::trunc) << text;
}

TEST(LeftoverCase, DISABLED_EndsAbruptlyWhileItsProgramRuns) {
    x11test::X11Session session;
    StartWindowSession(session);
    if (!WindowSessionUp()) return;
    Mark("display", session.display());
    DemoApi api;
    ASSERT_TRUE(api.Start(kDesKey)) << api.Err();
    InstalledProgram installed;
    ASSERT_NO_FATAL_FAILURE(installed.Install());
    InstalledProgram::WriteSettings(installed.UserSettingsFile(),
                                    InstalledProgram::ServerSettings(api.base_url(), kDesKey));
    tavtest::TempDir runtime;
    tav::ChildProcess program;
    ASSERT_TRUE(program.Start(installed.LauncherOptions(session.display(), runtime.dir())));
    ASSERT_NE(tav::x11::FindTopLevelWindow("TAVCLIENTEDU", -1, {}, kStartLimit), 0u)
        << program.Err();
    // An X error on a connection under Xlib's default handler ends the test program at once.
    Display* d = XOpenDisplay(session.display().c_str());
    ASSERT_NE(d, nullptr);
    XSetErrorHandler(nullptr);
    const Window gone = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(d, gone);
    XWindowAttributes attributes;
    XGetWindowAttributes(d, gone, &attributes);
    FAIL() << "the X error did not end the test program";
}

TEST(LeftoverCase, DISABLED_HangsWhileItsProgramRuns) {
    TAV_REQUIRE(!tav::browser::devtools::FindChromium({}).empty(), "no Chromium installed");
    VirtualDisplay display;
    ASSERT_TRUE(display.Start());
    Mark("display", display.name());
    tavtest::TempDir home, runtime;
    // A front end to show: without one the program would show its notice and start no browser.
    home.write("web/index.html", "<!doctype html><title>leftovers</title><p>hanging");
    tav::ProcessOptions options;
    options.argv = {TAVCLIENTEDU_PATH};
    options.environment =
        ProgramEnvironment(home.dir(), runtime.dir(), {"DISPLAY=" + display.name()});
    tav::ChildProcess program;
    ASSERT_TRUE(program.Start(options));
    // Once the browser runs (its profile lies in the program's cache folder), the test hangs;
    // it waits less than the test waits for its hang, so that the hang always comes.
    const bool browser =
        WaitUntil([&] { return CountProcessesMentioning(home.dir() + "cache") > 0; },
                  std::chrono::seconds(60));
    Mark("hanging", browser ? "with its browser" : "before its browser");
    std::this_thread::sleep_for(std::chrono::minutes(10));
}

TEST(LeftoverCase, DISABLED_PassesWithAServerLeftRunning) {
    // As the README's demonstration starts demo_api: in the background of a shell that ends.
    const int port = FreePort();
    ASSERT_GT(port, 0);
    tav::ProcessOptions shell;
    shell.argv = {
        "bash", "-c",
        std::string(DEMO_API_PATH) + " --port " + std::to_string(port) + " >/dev/null 2>&1 &"};
    shell.searchPath = true;
    shell.timeout = std::chrono::seconds(30);
    ASSERT_TRUE(tav::RunProcess(shell).Succeeded());
    EXPECT_TRUE(WaitForListener(port, std::chrono::seconds(30)));
}

TEST(LeftoverCase, DISABLED_ForkedChildLeavesAFolderAndDies) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            tavtest::TempDir made;
            made.write("inner/file", "written by the dying child");
            ::chmod((made.path() / "inner").c_str(), 0500);
            ::chmod(made.path().c_str(), 0500);
            // As root, a folder of another user too (a test that drops its privileges).
            if (::geteuid() == 0) {
                const int ignored = ::chown(made.path().c_str(), 65534, 65534);
                (void)ignored;
            }
            Mark("folder", made.path().string());
            std::abort();
        },
        "");
}

struct LeftoverRun {
    const char* name;
    const char* test;  // the case, without "LeftoverCase.DISABLED_"
    int limit_s;       // the guard's limit
    bool terminate;    // stopped by SIGTERM once it hangs (a stopped ctest run)
    bool passes;       // the guard ends with 0
    const char* says;  // in the guard's standard error
};

const LeftoverRun kRuns[] = {
    {"EndsAbruptly", "EndsAbruptlyWhileItsProgramRuns", 90, false, false, ""},
    {"HangsPastItsTime", "HangsWhileItsProgramRuns", 25, false, false, "still ran after 25 s"},
    {"StoppedBySigterm", "HangsWhileItsProgramRuns", 90, true, false, ""},
    {"PassesWithAServerLeftRunning", "PassesWithAServerLeftRunning", 90, false, false,
     "processes of the test still ran"},
    {"ForkedChildLeavesAFolder", "ForkedChildLeavesAFolderAndDies", 90, false, true,
     "removed the temporary folders the test left"},
};

void PrintTo(const LeftoverRun& run, std::ostream* out) { *out << run.name; }

// The processes that carry the case's mark in their environment, or whose executable, folder or
// command line name a temporary folder of the case; described.
std::vector<std::string> ProcessesOfTheCase(const std::string& tag) {
    const std::string mark = std::string("TAVTEST_TAG=") + tag + '\0';
    const std::string folder = "/tavtest-" + tag + "-";
    std::vector<std::string> found;
    for (const pid_t pid : ProcessIds()) {
        const fs::path dir = "/proc/" + std::to_string(pid);
        const char state = tavtest::ReadProcStat(pid).state;
        if (!state || state == 'Z') continue;
        std::error_code ec;
        const std::string exe = fs::read_symlink(dir / "exe", ec).string();
        const std::string cwd = fs::read_symlink(dir / "cwd", ec).string();
        std::string cmdline = ReadFile(dir / "cmdline");
        if ((ReadFile(dir / "environ") + '\0').find(mark) == std::string::npos &&
            exe.find(folder) == std::string::npos && cwd.find(folder) == std::string::npos &&
            cmdline.find(folder) == std::string::npos)
            continue;
        for (char& c : cmdline)
            if (c == '\0') c = ' ';
        found.push_back(std::to_string(pid) + " " + exe + ": " + cmdline.substr(0, 300));
    }
    return found;
}

class LeftoversTest : public ::testing::TestWithParam<LeftoverRun> {};

TEST_P(LeftoversTest, NothingOfACaseIsLeftOnceItsGuardHasEnded) {
    const LeftoverRun& run = GetParam();
    const char* given_run = std::getenv("TAVTEST_RUN");
    const std::string run_mark =
        given_run && *given_run ? given_run : "leftovers" + std::to_string(::getpid());
    tavtest::TempDir marks;
    tav::ProcessOptions options;
    std::error_code ec;
    options.argv = {TAV_TEST_GUARD_PATH,
                    "--limit-s=" + std::to_string(run.limit_s),
                    "--",
                    fs::read_symlink("/proc/self/exe", ec).string(),
                    "--gtest_also_run_disabled_tests",
                    std::string("--gtest_filter=LeftoverCase.DISABLED_") + run.test};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("TAVTEST_", 0) != 0) env.push_back(*e);
    env.push_back("TAVTEST_RUN=" + run_mark);
    env.push_back("TAVTEST_CASE_MARKS=" + marks.path().string());
    options.environment = env;
    tav::ChildProcess guard;
    ASSERT_TRUE(guard.Start(options));
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(guard.Pid()));
    const std::string tag = run_mark + "-" + hex;

    if (run.terminate) {
        EXPECT_TRUE(WaitUntil([&] { return fs::exists(marks.path() / "hanging"); },
                              std::chrono::seconds(80)))
            << "the case did not come to its hang";
        guard.Kill(SIGTERM);
    }
    ASSERT_TRUE(guard.Wait(std::chrono::seconds(95))) << "the guard did not end";
    const std::string said = guard.Out() + guard.Err();
    if (run.terminate) {
        EXPECT_EQ(guard.TermSignal(), SIGTERM) << said;
    } else if (run.passes) {
        EXPECT_EQ(guard.ExitCode(), 0) << said;
    } else {
        EXPECT_TRUE(guard.TermSignal() != 0 || guard.ExitCode() != 0) << said;
    }
    EXPECT_NE(said.find(run.says), std::string::npos) << said;

    // Nothing of the case runs any more, the moment its guard has ended.
    std::string left;
    for (const std::string& process : ProcessesOfTheCase(tag)) left += "  " + process + "\n";
    EXPECT_EQ(left, "") << "processes of the case are left:\n" << left << said;
    std::vector<std::string> folders;
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path(), ec))
        if (entry.path().filename().string().rfind("tavtest-" + tag + "-", 0) == 0)
            folders.push_back(entry.path().string());
    EXPECT_TRUE(folders.empty()) << "folders of the case are left: " << folders.front() << "\n"
                                 << said;
    if (run.passes) {
        EXPECT_TRUE(fs::exists(marks.path() / "folder")) << said;
    }
    // The case's X server took its lock away with it, or a server that runs has taken the
    // number over since.
    const std::string display = ReadFile(marks.path() / "display");
    if (!display.empty()) {
        const fs::path lock = "/tmp/.X" + display.substr(1) + "-lock";
        const long owner = std::atol(ReadFile(lock).c_str());
        EXPECT_TRUE(!fs::exists(lock) || (owner > 0 && ::kill(static_cast<pid_t>(owner), 0) == 0))
            << lock << " names " << owner << ", which has ended";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LeftoversTest, ::testing::ValuesIn(kRuns),
                         [](const ::testing::TestParamInfo<LeftoverRun>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace e2etest
