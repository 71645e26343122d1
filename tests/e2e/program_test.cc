// tavclientedu as a whole, headless: one instance per user, the token hand-over of a second
// start, and an orderly exit that leaves no browser process behind. Skipped without Chromium.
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
#include "tests/e2e/program_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/support/require.h"

namespace e2etest {
namespace {

constexpr auto kLimit = std::chrono::seconds(30);

std::string ReadCmdline(const std::string& pid) {
    std::ifstream in("/proc/" + pid + "/cmdline", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ProgramTest, SecondStartHandsOverAndExitLeavesNoProcess) {
    TAV_REQUIRE(!tav::browser::devtools::FindChromium({}).empty(), "no Chromium installed");
    tavtest::TempDir home;
    tavtest::TempDir runtime;
    tavtest::ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path().string());
    home.write("web/index.html", "<!doctype html><title>demo</title><p>demo</p>");

    tav::ChildProcess first;
    tav::ProcessOptions options;
    options.argv = {TAVCLIENTEDU_PATH, "--headless", "tavclientedu://start?token=firsttoken42"};
    options.environment = ProgramEnvironment(home.dir(), runtime.path().string());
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
    EXPECT_EQ(WaitUntilNoProcessMentions(home.dir() + "cache", std::chrono::milliseconds(5000)), 0);
}

}  // namespace
}  // namespace e2etest
