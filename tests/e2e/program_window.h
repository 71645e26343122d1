#pragma once
// What the tests of the program's windows share: Chromium and a private X display with a
// window manager (Xvfb and openbox), and the fixture that runs tavclientedu on it with a home
// and runtime folder of its own and ends it after the test. Without Chromium, Xvfb or openbox
// such a test is skipped, and fails under CI.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipc/local_window.h"
#include "platform/process/child_process.h"
#include "platform/x11/x11_window.h"
#include "tests/e2e/program_harness.h"
#include "tests/platform_x11/x11_session.h"
#include "tests/support/companion_scope.h"
#include "tests/support/temp_dir.h"

namespace e2etest {

// A start of the program in a window (Chromium, the window, the first page drawn) while the rest
// of the suite runs.
inline constexpr auto kStartLimit = std::chrono::milliseconds(90000);

// Starts the display on `session` (and points $DISPLAY at it) once Chromium is found. Skips the
// test (fails it under CI) when Chromium, Xvfb or openbox is missing, and fails it when the
// display did not come up: the caller goes on only when the test is neither skipped nor failed
// (WindowSessionUp).
void StartWindowSession(x11test::X11Session& session);
// After StartWindowSession: whether the test goes on.
inline bool WindowSessionUp() {
    return !::testing::Test::IsSkipped() && !::testing::Test::HasFatalFailure();
}

// tavclientedu on the display, in its own home and runtime folder (the test's XDG_RUNTIME_DIR
// too, where a companion window of the test is found); the program is ended after the test.
// `Base` is ::testing::Test or a ::testing::TestWithParam.
template <class Base = ::testing::Test>
class ProgramWindowTest : public Base {
  protected:
    void SetUp() override {
        StartWindowSession(session_);
        if (!WindowSessionUp()) return;
        dpy_ = session_.dpy();
        Prepare();
    }
    // The fixture's own set-up once the display is up: its pages, servers, windows.
    virtual void Prepare() {}

    void TearDown() override {
        if (program_.Pid() > 0 && program_.IsRunning()) {
            program_.Kill(SIGTERM);
            if (!program_.Wait(std::chrono::milliseconds(30000))) program_.Kill(SIGKILL);
        }
    }

    // The program's environment on the display, then the entries given.
    std::vector<std::string> DisplayEnvironment(const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> entries = {"DISPLAY=" + session_.display()};
        entries.insert(entries.end(), extra.begin(), extra.end());
        return ProgramEnvironment(home_.dir(), runtime_.path().string(), entries);
    }
    // "tavclientedu" with the arguments given, in DisplayEnvironment(environment).
    tav::ProcessOptions ProgramOptions(const std::vector<std::string>& arguments = {},
                                       const std::vector<std::string>& environment = {}) const {
        tav::ProcessOptions options;
        options.argv = {TAVCLIENTEDU_PATH};
        options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
        options.environment = DisplayEnvironment(environment);
        return options;
    }

    // ProgramOptions with off-screen rendering. Mesa's software GL driver and the sound plugins
    // are loaded and unloaded by their libraries and leave allocations behind that the leak
    // checker cannot even name (the modules are gone at exit); the program's own leaks are
    // checked by the other whole-program tests.
    tav::ProcessOptions OffScreenOptions(const std::vector<std::string>& environment = {}) const {
        tav::ProcessOptions options =
            ProgramOptions({"--off-screen-rendering-enabled"}, environment);
        for (std::string& entry : *options.environment)
            if (entry.rfind("ASAN_OPTIONS=", 0) == 0) entry += ":detect_leaks=0";
        return options;
    }

    // A stand-in for the companion's window, in the runtime folder where the program looks for
    // it; it counts the notices that the client has closed (2025) in closed_notices_.
    void OpenCompanionWindow() {
        companion_ = tav::LocalWindow::Create(
            "TAVEXAMPROTECTEDU", "TavExamProtectEdu-OSS",
            [this](const tav::CopyData& data) {
                if (data.dw_data == 2025) ++closed_notices_;
                return int64_t{1};
            },
            nullptr, tavtest::CompanionWindowOptions(home_.dir()));
        ASSERT_TRUE(companion_);
    }

    // The colour at a point of the window as it shows on the screen now.
    bool ShowsColour(unsigned long window, int x, int y, x11test::Rgb want) {
        return x11test::ShowsColour(dpy_, window, x, y, want);
    }

    // Starts the program and waits for its main window to show the page (its colour near the
    // bottom of a 500x640 window); the window, 0 when the program did not start or show it.
    unsigned long StartShowing(const tav::ProcessOptions& options, x11test::Rgb page) {
        if (!program_.Start(options)) return 0;
        const unsigned long window =
            tav::x11::FindTopLevelWindow("TAVCLIENTEDU", program_.Pid(), {}, kStartLimit);
        if (window == 0 ||
            !x11test::WaitFor([&] { return ShowsColour(window, 250, 600, page); }, kStartLimit))
            return 0;
        return window;
    }

    x11test::X11Session session_;
    void* dpy_ = nullptr;
    tavtest::TempDir home_;
    tavtest::TempDir runtime_;
    tavtest::ScopedEnv runtime_env_{"XDG_RUNTIME_DIR", runtime_.path().string()};
    std::unique_ptr<tav::LocalWindow> companion_;  // after OpenCompanionWindow
    std::atomic<int> closed_notices_{0};
    tav::ChildProcess program_;
};

// The windows on the screen (the mapped children of the root of the Display* given): bubbles and
// menus included, which the window manager does not list.
std::vector<unsigned long> ShownChildrenOfRoot(void* display);

// Every window that shows on the display while it watches: a thread of its own looks at the
// mapped children of the root (window manager frames, and menus and bubbles, which the window
// manager does not list) every few milliseconds, so that a window that shows for a moment only
// is seen too.
class WindowWatch {
  public:
    // Starts watching the display; what shows now is the baseline.
    explicit WindowWatch(const std::string& display);
    ~WindowWatch();
    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;
    bool watching() const { return display_ != nullptr; }
    // The windows that showed since the start (or the last call), besides the baseline;
    // cleared.
    std::vector<unsigned long> TakeNew();
    // The windows' sizes, names and kinds, for a failure's message ("" for none).
    std::string Describe(const std::vector<unsigned long>& windows);
    // Whether the thread has looked at least `looks` times since the call (bounded wait).
    bool Looked(int looks, std::chrono::milliseconds limit);

  private:
    void Run();
    void* display_ = nullptr;  // Display* of the thread
    std::vector<unsigned long> baseline_;
    std::vector<unsigned long> new_;
    long looks_ = 0;
    std::mutex mutex_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The names of the two drawing modes of a test run in both (its parameter: off-screen).
inline std::string DrawingModeName(const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "OffScreen" : "Hosted";
}

}  // namespace e2etest
