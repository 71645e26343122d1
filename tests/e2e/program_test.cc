// tavclientedu as a whole, headless: one instance per user, the token hand-over of a second
// start, and an orderly exit that leaves no browser process behind. Skipped without Chromium.
#include <dirent.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/browser/devtools/chromium_process.h"
#include "platform/ipc/local_window.h"
#include "platform/process/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr auto kLimit = std::chrono::seconds(10);

std::string ReadCmdline(const std::string& pid) {
    std::ifstream in("/proc/" + pid + "/cmdline", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Processes whose command line mentions the text (our program folder).
int CountProcessesMentioning(const std::string& text) {
    int count = 0;
    DIR* dir = ::opendir("/proc");
    if (!dir) return 0;
    while (dirent* e = ::readdir(dir)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        if (ReadCmdline(e->d_name).find(text) != std::string::npos) ++count;
    }
    ::closedir(dir);
    return count;
}

std::vector<std::string> Environment(const std::string& home, const std::string& runtime) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        if (entry.rfind("TAV_HOME=", 0) == 0 || entry.rfind("XDG_RUNTIME_DIR=", 0) == 0) continue;
        env.push_back(entry);
    }
    env.push_back("TAV_HOME=" + home);
    env.push_back("XDG_RUNTIME_DIR=" + runtime);
    return env;
}

TEST(ProgramTest, SecondStartHandsOverAndExitLeavesNoProcess) {
    if (tav::browser::devtools::FindChromium({}).empty()) GTEST_SKIP() << "no Chromium installed";
    tavtest::TempDir home;
    tavtest::TempDir runtime;
    tavtest::ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path().string());
    home.write("web/index.html", "<!doctype html><title>demo</title><p>demo</p>");

    tav::ChildProcess first;
    tav::ProcessOptions options;
    options.argv = {TAVCLIENTEDU_PATH, "--headless", "tavclientedu://start?token=firsttoken42"};
    options.environment = Environment(home.dir(), runtime.path().string());
    ASSERT_TRUE(first.Start(options));

    // The main window's message socket appears once the first instance runs.
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (!tav::FindLocalWindow("TAVCLIENTEDU", "Quelvane") && std::chrono::steady_clock::now() < deadline &&
           first.IsRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(tav::FindLocalWindow("TAVCLIENTEDU", "Quelvane")) << first.Err();
    EXPECT_EQ(ReadCmdline(std::to_string(first.Pid())).find("firsttoken42"), std::string::npos);

    tav::ProcessOptions second_options = options;
    second_options.argv = {TAVCLIENTEDU_PATH, "--headless", "token=secondtoken"};
    second_options.timeout = std::chrono::milliseconds(10000);
    tav::ProcessResult second = tav::RunProcess(second_options);
    EXPECT_FALSE(second.timedOut);
    EXPECT_EQ(second.exitCode, 255);
    EXPECT_TRUE(first.IsRunning());

    first.Kill(SIGTERM);
    ASSERT_TRUE(first.Wait(std::chrono::milliseconds(10000))) << "no orderly exit";
    EXPECT_EQ(first.ExitCode(), 0) << first.Err();
    // Chromium's helpers may need a moment to be reaped by init after the group is killed.
    const auto gone = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (CountProcessesMentioning(home.dir() + "cache") > 0 && std::chrono::steady_clock::now() < gone)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(CountProcessesMentioning(home.dir() + "cache"), 0);
}

}  // namespace
