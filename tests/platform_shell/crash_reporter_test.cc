// The crash reporter in a child process that really crashes: the report folder and its
// fields, the callback's lines, and an exit status that is still the signal.
#include "platform/shell/crash_reporter.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/crashing_child.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tav::crash::CrashReport;
using tav::crash::CrashReporterOptions;

// The two calls give the lines "user data: callback ran" and "file: db file: sys.db" that the
// first test looks for; AddFile takes the name first but the report prints the description first.
// `data` is the callback_data pointer from the options and must point to a terminated string.
bool AddCallbackLines(CrashReport& report, void* data) {
    report.AddField("user data: ", static_cast<const char*>(data));
    report.AddFile("sys.db", "db file");
    return true;
}

// A write to an unmapped page (not a null pointer, which the UB checker would catch first).
void Segfault() {
    // Address and store are both volatile, so the compiler can neither treat the address as a
    // known constant nor drop a write that nobody reads.
    volatile uintptr_t address = 8;
    *reinterpret_cast<volatile int*>(address) = 1;
}

// Runs `crash` in a child and answers its wait status; the child is killed after 20 s.
int RunCrashingChild(const std::string& root, void (*crash)(), bool install = true) {
    return tavtest::RunInCrashingChild([&] {
        // Static storage keeps the text at a valid address for the whole life of the child,
        // whatever state the stack is in when the callback reads it.
        static char marker[] = "callback ran";
        CrashReporterOptions options;
        options.app_name = "Quelvane";
        options.app_version = "7.9";
        options.process_type = "browser";
        options.report_root = root;
        options.callback = AddCallbackLines;
        options.callback_data = marker;
        // A failed install ends the child by a normal exit with code 90, so WIFSIGNALED is false
        // in the parent and the failure is told apart from a bad report.
        if (install && !tav::crash::InstallCrashReporter(options)) ::_exit(90);
        crash();
    });
}

// Looks one level below the root and skips folders without a report.txt. A root that was never
// created gives an empty list through `ec` instead of an exception, so the caller's size check
// reports it.
std::vector<fs::path> Reports(const fs::path& root) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (fs::exists(it->path() / "report.txt")) found.push_back(it->path() / "report.txt");
    }
    return found;
}

using tavtest::ReadFile;

TEST(CrashReporterTest, WritesAReportAndStillEndsWithTheSignal) {
    struct Case {
        const char* name;
        void (*crash)();
        int signal;
    };
    const Case cases[] = {
        {"segfault", Segfault, SIGSEGV},
        {"abort", [] { std::abort(); }, SIGABRT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tavtest::TempDir dir;
        const std::string root = dir.dir() + "crash/";
        const int status = RunCrashingChild(root, c.crash);
        // WTERMSIG has a meaning only for a child that a signal ended, so the test stops here
        // otherwise. A handler that wrote its report and then exited normally would fail at this
        // point.
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
        EXPECT_EQ(WTERMSIG(status), c.signal);

        const std::vector<fs::path> reports = Reports(root);
        ASSERT_EQ(reports.size(), 1u);
        // The folder is "<seconds>-<pid>".
        const std::string folder = reports[0].parent_path().filename().string();
        // The seconds and the pid change from run to run, so only the dash is checked.
        EXPECT_NE(folder.find('-'), std::string::npos);
        const std::string report = ReadFile(reports[0]);
        // One search over three lines also checks their order and that nothing stands between
        // them.
        EXPECT_NE(report.find("application: Quelvane\nversion: 7.9\nprocess: browser\n"),
                  std::string::npos)
            << report;
        EXPECT_NE(report.find("signal: " + std::to_string(c.signal) + " " +
                              tav::crash::SignalName(c.signal)),
                  std::string::npos);
        EXPECT_NE(report.find("backtrace:\n"), std::string::npos);
        EXPECT_NE(report.find("user data: callback ran\n"), std::string::npos);
        EXPECT_NE(report.find("file: db file: sys.db\n"), std::string::npos);
        EXPECT_NE(report.find("end of report"), std::string::npos);
    }
}

TEST(CrashReporterTest, UninstallRestoresThePreviousHandlers) {
    // The keyword `struct` is needed because sigaction also names the function. A null new action
    // only reads the current one.
    struct sigaction before {};
    ::sigaction(SIGSEGV, nullptr, &before);
    tavtest::TempDir dir;
    CrashReporterOptions options;
    options.app_name = "Quelvane";
    options.report_root = dir.dir() + "crash/";
    ASSERT_TRUE(tav::crash::InstallCrashReporter(options));
    EXPECT_TRUE(tav::crash::CrashReporterInstalled());
    struct sigaction during {};
    ::sigaction(SIGSEGV, nullptr, &during);
    EXPECT_NE(during.sa_sigaction, before.sa_sigaction);
    // With SA_ONSTACK the handler runs on the alternate signal stack, if one is set; after a stack
    // overflow the normal one has no room left for it.
    EXPECT_TRUE(during.sa_flags & SA_ONSTACK);
    tav::crash::UninstallCrashReporter();
    tav::crash::UninstallCrashReporter();  // twice is harmless
    EXPECT_FALSE(tav::crash::CrashReporterInstalled());
    struct sigaction after {};
    ::sigaction(SIGSEGV, nullptr, &after);
    EXPECT_EQ(after.sa_sigaction, before.sa_sigaction);

    // A text that does not fit the prepared buffers installs nothing.
    options.report_root = std::string(5000, 'x');
    // The other options are those that installed above, so the long root alone causes the refusal.
    EXPECT_FALSE(tav::crash::InstallCrashReporter(options));
    EXPECT_FALSE(tav::crash::CrashReporterInstalled());
}

// A signal handler may call only async-signal-safe functions, and snprintf is not among them. The
// last argument chooses hexadecimal with its 0x prefix.
TEST(CrashReporterTest, NumbersAreFormattedWithoutTheCLibrary) {
    char buffer[32];
    EXPECT_STREQ(tav::crash::FormatNumber(buffer, sizeof buffer, 0, false), "0");
    EXPECT_STREQ(tav::crash::FormatNumber(buffer, sizeof buffer, 1765929600, false), "1765929600");
    EXPECT_STREQ(tav::crash::FormatNumber(buffer, sizeof buffer, 0xdeadbeef, true), "0xdeadbeef");
    // Size 4 holds three characters and the terminator, and the leading digits are the ones kept.
    EXPECT_STREQ(tav::crash::FormatNumber(buffer, 4, 123456, false), "123");  // cut, terminated
}

}  // namespace
