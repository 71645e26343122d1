// The companion beside the whole program: every one of its four processes killed at once
// (kill -9) while the client runs, and it is back, all four, within a bounded wait; the
// client's exit still ends it. Skipped without Chromium.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "browser/startup.h"
#include "platform/browser/devtools/chromium_process.h"
#include "platform/ipc/local_window.h"
#include "platform/process/child_process.h"
#include "tests/e2e/program_harness.h"
#include "tests/support/companion_scope.h"
#include "tests/support/require.h"
#include "tests/support/temp_dir.h"

namespace e2etest {
namespace {

using namespace std::chrono_literals;

bool Alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_text, name, state;
    return stat >> pid_text >> name >> state && state != "Z" && state != "X";
}

// The process behind each of the four windows of the companion of the data folder `home`
// (-1 for a missing one).
std::vector<pid_t> CompanionPids(const std::string& home) {
    const std::string scope = tavtest::CompanionWindowOptions(home).scope;
    std::vector<pid_t> pids;
    for (const char* title : tavclient::kCompanionWindowTitles)
        pids.push_back(tav::LocalWindowPid(tavclient::kCompanionWindowClass, title, scope));
    return pids;
}

template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds limit) {
    return WaitUntil(condition, limit);
}

TEST(CompanionRestartTest, EveryCompanionProcessKilledAtOnceComesBackAndEndsWithTheClient) {
    TAV_REQUIRE(!tav::browser::devtools::FindChromium({}).empty(), "no Chromium installed");
    tavtest::TempDir home;
    tavtest::TempDir runtime;
    tavtest::ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path().string());
    home.write("web/index.html", "<!doctype html><p>demo</p>");
    home.write("log_config.ini", "[tavurin]\nenable=1\n");
    tav::ProcessOptions options;
    options.argv = {TAVCLIENTEDU_PATH, "--headless"};
    options.workingDir = home.dir();
    options.environment =
        ProgramEnvironment(home.dir(), runtime.path().string(), {"TAV_START_COMPANION=1"});
    tav::ChildProcess program;
    ASSERT_TRUE(program.Start(options));
    auto all_up = [&] {
        for (pid_t pid : CompanionPids(home.dir()))
            if (pid <= 0) return false;
        return true;
    };
    const bool started = WaitFor(all_up, 60s);
    std::vector<pid_t> first = CompanionPids(home.dir());
    auto end_all = [&] {
        for (pid_t pid : CompanionPids(home.dir()))
            if (pid > 0) ::kill(pid, SIGKILL);
        program.Kill(SIGKILL);
    };
    if (!started) end_all();
    ASSERT_TRUE(started) << program.Err();

    // Killed together: none of them is left to start the others.
    for (pid_t pid : first) ASSERT_EQ(::kill(pid, SIGKILL), 0);
    EXPECT_TRUE(WaitFor(
        [&] {
            for (pid_t pid : first)
                if (Alive(pid)) return false;
            return true;
        },
        10s));
    const bool back = WaitFor(
        [&] {
            const std::vector<pid_t> now = CompanionPids(home.dir());
            for (size_t i = 0; i < now.size(); ++i)
                if (now[i] <= 0 || now[i] == first[i]) return false;
            return true;
        },
        60s);
    const std::vector<pid_t> second = CompanionPids(home.dir());
    if (!back) end_all();
    EXPECT_TRUE(back) << "the companion did not come back: " << ::testing::PrintToString(second)
                      << "\n"
                      << home.read("tavclient.exe.log");
    EXPECT_TRUE(program.IsRunning()) << program.Err();
    EXPECT_NE(home.read("tavclient.exe.log").find("the companion's guard was gone"),
              std::string::npos);

    // The client's exit ends the companion, as it did the first one.
    program.Kill(SIGTERM);
    ASSERT_TRUE(program.Wait(30s)) << "no orderly exit";
    EXPECT_EQ(program.ExitCode(), 0) << program.Err();
    EXPECT_TRUE(WaitFor(
        [&] {
            for (pid_t pid : second)
                if (pid > 0 && Alive(pid)) return false;
            return true;
        },
        60s))
        << "the companion outlived the client";
    for (pid_t pid : second)
        if (pid > 0 && Alive(pid)) ::kill(pid, SIGKILL);
    ExpectNoProcessLeftMentioning(home.dir() + "cache");
}

}  // namespace
}  // namespace e2etest
