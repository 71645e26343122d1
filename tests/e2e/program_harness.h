#pragma once
// What the tests that start tavclientedu (and the demonstration API) share: the program's
// environment, free ports on 127.0.0.1, waiting for a listener, finding left-over processes,
// a private X display, screenshots of it and the fixture for pages that paint a verdict.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/process/child_process.h"
#include "tests/support/require.h"
#include "tests/support/temp_dir.h"

namespace e2etest {

// Lays the program out into `prefix` as a school installs it (cmake --install of this build);
// a failure of the install is a fatal failure of the test.
void InstallProgram(const std::string& prefix);

// The test's own environment without TAV_* and XDG_RUNTIME_DIR, then TAV_HOME, XDG_RUNTIME_DIR,
// TAV_START_COMPANION=0 (unless the given entries set it) and the given entries.
std::vector<std::string> ProgramEnvironment(const std::string& home, const std::string& runtime,
                                            const std::vector<std::string>& extra = {});

// A port on 127.0.0.1 where nothing listens (it was free a moment ago); 0 when none was found.
int FreePort();
// Waits (bounded) until something accepts connections on 127.0.0.1:port.
bool WaitForListener(int port, std::chrono::milliseconds limit);

// Polls the condition every `step` until it holds (true) or `limit` has passed (false).
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds limit,
               std::chrono::milliseconds step = std::chrono::milliseconds(50)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

// The ids of the processes that run now (the numbered entries of /proc).
std::vector<pid_t> ProcessIds();
// Processes whose command line mentions the text (the program folder of a test), with their
// command lines (arguments separated by zero bytes).
std::vector<std::pair<pid_t, std::string>> ProcessesMentioning(const std::string& text);
// How many of them carry the argument too, when one is given (a whole argument, e.g. "--switch").
int CountProcessesMentioning(const std::string& text, const std::string& argument = "");
// Chromium's renderer processes among the descendants of the program (the program's own
// renderer child is not one of them).
std::vector<pid_t> ChromiumRenderers(pid_t program);
// The same for Chromium's helpers of another type ("gpu-process", "utility").
std::vector<pid_t> ChromiumHelpers(pid_t program, const std::string& type);
// The children of `parent` whose command line holds the text (the program's renderer child:
// "--type=renderer").
std::vector<pid_t> ChildrenWith(pid_t parent, const std::string& text);
// Waits (bounded) until no process mentions the text; the count left.
int WaitUntilNoProcessMentions(const std::string& text, std::chrono::milliseconds limit);
// Expects that no process mentions the text (a run's cache folder) once they have had time to
// end, and names what is left. Chromium, and the profile cleaner an ending program hands a still
// closing Chromium to, may outlive the program by several seconds on a loaded machine.
void ExpectNoProcessLeftMentioning(const std::string& text);

// The fake of the maker's API as the demo_api program, on a free port of 127.0.0.1.
class DemoApi {
  public:
    // Starts it with the DES key; false when it did not listen in time.
    bool Start(const std::string& des_key);
    ~DemoApi();
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    std::string Err() const { return process_.Err(); }

  private:
    tav::ChildProcess process_;
    int port_ = 0;
};

// A proxy on 127.0.0.1 that refuses every request and keeps the host each one asked for
// ("host:port" of a CONNECT, the host of a plain request).
class CountingProxy {
  public:
    CountingProxy();
    ~CountingProxy();
    CountingProxy(const CountingProxy&) = delete;
    CountingProxy& operator=(const CountingProxy&) = delete;
    bool listening() const { return port_ > 0; }
    std::set<std::string> hosts() const;
    // The proxy settings that send a program's requests here (loopback excepted, as usual).
    std::vector<std::string> Environment() const;

  private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::set<std::string> hosts_;
};

// Xvfb on a display number nobody uses; ended with the object.
class VirtualDisplay {
  public:
    // False when Xvfb is not installed or did not come up in time.
    bool Start();
    ~VirtualDisplay();
    // ":<n>"
    const std::string& name() const { return name_; }

  private:
    std::unique_ptr<tav::ChildProcess> process_;
    std::string name_;
};

// The screen of the display as a PNG (ffmpeg's X11 capture, 1024x768) written to `path`;
// empty when it failed.
std::string CaptureDisplay(const std::string& display, const std::string& path);

// The colours a test page paints its whole window in: every check passed, or one failed (the
// page logs which one to its console).
constexpr uint32_t kPagePassed = 0x00a050;
constexpr uint32_t kPageFailed = 0xd00000;

// Pages from templates the test writes under home_ ("web/index.html" opens the first one),
// rendered by tavclientedu in its window on a private X display; the last page paints its
// verdict, which the test reads from screenshots. Needs Chromium, ffmpeg and Xvfb: missing,
// the test fails under CI and skips elsewhere.
class PageProgramTest : public ::testing::Test {
  protected:
    void SetUp() override;

    // Starts the program on the display with both server addresses at base_url, takes
    // screenshots (bounded) until a verdict colour covers a tenth of the screen, then ends the
    // program. Fatal failure when it did not start, had ended on its own, or did not end in
    // an orderly way; call it through ASSERT_NO_FATAL_FAILURE.
    void RunUntilVerdict(const std::string& base_url = "http://127.0.0.1:9/");
    // The last screenshot shows no failed check and the passed colour on more than a tenth of
    // the screen, and no process of the program is left over.
    void ExpectPagesPassed();

    VirtualDisplay display_;
    tavtest::TempDir home_;
    tavtest::TempDir runtime_;
    tavtest::ScopedEnv runtime_env_{"XDG_RUNTIME_DIR", runtime_.path().string()};
    std::map<uint32_t, int> colours_;  // pixels per colour of the last screenshot
    double total_ = 1;                 // pixels of the last screenshot
    std::string err_;                  // the program's standard error
};

// The first value of a query on a database file, opened read-only ("" when it fails).
std::string QueryOne(const std::string& path, const std::string& sql);

}  // namespace e2etest
