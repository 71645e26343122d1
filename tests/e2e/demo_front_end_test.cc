// The demonstration front end in the whole program, headless: the page calls a synchronous
// app function, makes a tavQuery round trip and loads a page rendered from a template; when
// all passed it closes its window, which ends the program with the client-closed notice to
// the companion. Skipped without Chromium.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/browser/devtools/chromium_process.h"
#include "platform/ipc/local_window.h"
#include "platform/process/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr auto kLimit = std::chrono::milliseconds(10000);

std::vector<std::string> ProgramEnvironment(const std::string& home, const std::string& runtime) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("TAV_", 0) == 0 || entry.rfind("XDG_RUNTIME_DIR=", 0) == 0) continue;
        env.push_back(entry);
    }
    env.push_back("TAV_HOME=" + home);
    env.push_back("XDG_RUNTIME_DIR=" + runtime);
    // Nothing listens there: the connectivity query answers "offline" at once.
    env.push_back("TAV_WEB_BASE_URL=http://127.0.0.1:9/");
    env.push_back("TAV_SERVER_BASE_URL=http://127.0.0.1:9/");
    return env;
}

TEST(DemoFrontEndTest, PageChecksPassAndClosingTheWindowEndsTheProgram) {
    if (tav::browser::devtools::FindChromium({}).empty()) GTEST_SKIP() << "no Chromium installed";
    tavtest::TempDir home;
    tavtest::TempDir runtime;
    tavtest::ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path().string());
    std::filesystem::copy(TAV_FIXTURES_DIR "/web", home.path() / "web", std::filesystem::copy_options::recursive);

    // The companion's window hears the client-closed notice.
    std::atomic<int> closed_notices{0};
    auto companion = tav::LocalWindow::Create("TAVEXAMPROTECTEDU", "TavExamProtectEdu-OSS",
                                              [&closed_notices](const tav::CopyData& data) -> int64_t {
                                                  if (data.dw_data == 2025) ++closed_notices;
                                                  return 1;
                                              });
    ASSERT_TRUE(companion);

    tav::ProcessOptions options;
    options.argv = {TAVCLIENTEDU_PATH, "--headless", "token=e2e-close"};
    options.environment = ProgramEnvironment(home.dir(), runtime.path().string());
    tav::ChildProcess program;
    ASSERT_TRUE(program.Start(options));
    const bool ended = program.Wait(kLimit);
    if (!ended) {
        program.Kill(SIGTERM);
        program.Wait(kLimit);
    }
    ASSERT_TRUE(ended) << "the page did not close its window: a check failed\n" << program.Err();
    EXPECT_EQ(program.ExitCode(), 0) << program.Err();
    EXPECT_EQ(closed_notices.load(), 1);
    // The browser cache was cleaned at exit.
    EXPECT_FALSE(std::filesystem::exists(home.path() / "cache" / "Local State"));
}

}  // namespace
