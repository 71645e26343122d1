#pragma once
// What the tests that start tavclientedu (and the demonstration API) share: the program's
// environment, free ports on 127.0.0.1, waiting for a listener, finding left-over processes
// and a private X display.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/process/child_process.h"

namespace e2etest {

// The test's own environment without TAV_* and XDG_RUNTIME_DIR, then TAV_HOME, XDG_RUNTIME_DIR,
// TAV_START_COMPANION=0 (unless the given entries set it) and the given entries.
std::vector<std::string> ProgramEnvironment(const std::string& home, const std::string& runtime,
                                            const std::vector<std::string>& extra = {});

// A port on 127.0.0.1 where nothing listens (it was free a moment ago); 0 when none was found.
int FreePort();
// Waits (bounded) until something accepts connections on 127.0.0.1:port.
bool WaitForListener(int port, std::chrono::milliseconds limit);

// Processes whose command line mentions the text (the program folder of a test).
int CountProcessesMentioning(const std::string& text);
// Waits (bounded) until no process mentions the text; the count left.
int WaitUntilNoProcessMentions(const std::string& text, std::chrono::milliseconds limit);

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

// True when the program is on PATH.
bool OnPath(const std::string& program);

// True under CI (CI=true), where a missing tool fails a test instead of skipping it.
bool InCi();

// A tool the test needs: missing, it fails under CI and skips elsewhere.
#define REQUIRE_TOOL(present, what)                                   \
    do {                                                              \
        if (!(present)) {                                             \
            if (::e2etest::InCi()) FAIL() << what << " is missing";   \
            GTEST_SKIP() << what << " is missing";                    \
        }                                                             \
    } while (0)

// The screen of the display as a PNG (ffmpeg's X11 capture, 1024x768) written to `path`;
// empty when it failed.
std::string CaptureDisplay(const std::string& display, const std::string& path);

}  // namespace e2etest
