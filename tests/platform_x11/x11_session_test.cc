// The tests' own X servers: a number whose server was killed (its lock and socket left behind)
// is not used up. Killed runs of the suite once left every number of a range that way, and
// every test that needed a server of that range failed with "no X display". And a test's own
// connection outlives the windows it looks at.
#include "tests/platform_x11/x11_session.h"

#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/process/child_process.h"
#include "tests/support/require.h"

namespace {

TEST(XvfbTest, NumbersLeftByKilledServersAreTakenOver) {
    TAV_REQUIRE_TOOL("Xvfb");
    // Two free numbers of a range no other test uses, both left as a killed server leaves them:
    // a lock that names a process that does not exist (above the highest process id), and a
    // socket file.
    long pid_max = 4194304;
    std::ifstream("/proc/sys/kernel/pid_max") >> pid_max;
    const auto free_number = [](int n) {
        return !std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock") &&
               !std::filesystem::exists("/tmp/.X" + std::to_string(n + 1) + "-lock");
    };
    int first = 460;
    while (first < 498 && !free_number(first)) ++first;
    ASSERT_LT(first, 498) << "no two free display numbers in 460-499";
    const int kFirst = first, kLast = first + 2;
    std::filesystem::create_directories("/tmp/.X11-unix");
    for (int n = kFirst; n < kLast; ++n) {
        std::ofstream("/tmp/.X" + std::to_string(n) + "-lock") << "     " << pid_max + 1 << "\n";
        std::ofstream("/tmp/.X11-unix/X" + std::to_string(n));
    }
    std::unique_ptr<tav::ChildProcess> server;
    const std::string display =
        x11test::StartXvfb(kFirst, kLast, "640x480x24", server, std::chrono::milliseconds(20000));
    EXPECT_EQ(display, ":" + std::to_string(kFirst));
    if (server && server->IsRunning()) {
        server->Kill(SIGTERM);
        server->Wait(std::chrono::milliseconds(10000));
    }
    for (int n = kFirst; n < kLast; ++n)
        if (display != ":" + std::to_string(n)) {
            std::filesystem::remove("/tmp/.X" + std::to_string(n) + "-lock");
            std::filesystem::remove("/tmp/.X11-unix/X" + std::to_string(n));
        }
}

// A window that went between two requests of the test (a browser's short-lived window at its
// start) fails the request on the test's connection, and the test goes on: under Xlib's default
// handler the error ended the test program at once, without its teardown, and the program it
// had started ran on with its browser (StartWindowTest under load).
TEST(XDisplayTest, AWindowThatWentFailsTheRequestNotTheTestProgram) {
    TAV_REQUIRE_TOOL("Xvfb");
    std::unique_ptr<tav::ChildProcess> server;
    const std::string display =
        x11test::StartXvfb(400, 460, "640x480x24", server, std::chrono::milliseconds(20000));
    ASSERT_FALSE(display.empty()) << "no X display";
    Display* test = static_cast<Display*>(x11test::OpenDisplay(display));
    ASSERT_NE(test, nullptr);
    Display* other = XOpenDisplay(display.c_str());
    ASSERT_NE(other, nullptr);
    const Window window =
        XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 10, 10, 0, 0, 0);
    XMapWindow(other, window);
    XSync(other, False);
    XWindowAttributes attributes{};
    EXPECT_NE(XGetWindowAttributes(test, window, &attributes), 0);
    XDestroyWindow(other, window);
    XSync(other, False);
    EXPECT_EQ(XGetWindowAttributes(test, window, &attributes), 0);
    char* name = nullptr;
    EXPECT_EQ(XFetchName(test, window, &name), 0);
    XCloseDisplay(other);
    XCloseDisplay(test);
    x11test::StopXvfb(server);
}

}  // namespace
