// The program's crash handling: which database files a report names, and a crashing browser
// process that writes its report and tells the companion (notice 2026) before it dies.
#include "browser/crash_handling.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "browser/startup.h"
#include "platform/ipc/local_window.h"
#include "tests/support/companion_scope.h"
#include "tests/support/crashing_child.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace tavclient;

// Checks what a crash leaves behind: the database names in the report, the report file itself and
// the notice sent to the companion window. The naming rule is tested first on bare names and on a
// prepared folder. The later tests really crash a forked child that has installed the reporter,
// then judge it from the parent by wait status, report text and notices received. The companion
// window is created only after the fork, and the fixture sets the runtime folder before it, so
// both processes see the same one.
TEST(CrashDatabaseListTest, NamesEveryDatabaseFileExceptUtfDb) {
    struct Case {
        const char* name;
        bool reported;
    };
    // The extension matches in any case and may be the whole name, but the exception is exact:
    // "utf.db" is left out while "UTF.db" and "utf.DB" are reported.
    const Case cases[] = {
        {"sys.db", true},     {"user_1001.db", true}, {"A.DB", true},        {"x.Db", true},
        {".db", true},        {"utf.db", false},      {"UTF.db", true},      {"utf.DB", true},
        {"notes.dbx", false}, {"db", false},          {"sys.db.bak", false}, {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsReportedDatabaseName(c.name), c.reported) << c.name;
    EXPECT_FALSE(IsReportedDatabaseName(nullptr));

    tavtest::TempDir dir;
    for (const char* name :
         {"sys.db", "utf.db", "UTF.db", "user_1001.db", "notes.dbx", "readme.txt"})
        dir.write(name, "x");
    // A fitting name is not enough: a folder is skipped, and links are judged by their target, so
    // link.db is listed and dirlink.db is not.
    fs::create_directory(dir.path() / "folder.db");
    fs::create_symlink(dir.path() / "sys.db", dir.path() / "link.db");
    fs::create_symlink(dir.path() / "folder.db", dir.path() / "dirlink.db");
    EXPECT_EQ(ReportedDatabaseNames(dir.dir()),
              (std::vector<std::string>{"UTF.db", "link.db", "sys.db", "user_1001.db"}));
    EXPECT_TRUE(ReportedDatabaseNames(dir.dir() + "missing/").empty());
    // The list form turns a missing folder into an empty list, while this form reports it as -1.
    // The null callback is fine here because there is no entry to visit.
    EXPECT_EQ(ForEachReportedDatabase((dir.dir() + "missing/").c_str(), nullptr, nullptr), -1);
}

void Segfault() {
    // Address 8 lies in the first page, which is normally unmapped, so the store faults. Reading
    // the address through a volatile keeps the compiler from reasoning about the constant and
    // dropping or replacing the store.
    volatile uintptr_t address = 8;
    *reinterpret_cast<volatile int*>(address) = 1;
}

// Forks a child that installs the program's reporter and crashes; answers its wait status.
// Crashes a forked child that installed the reporter. `ready` runs in this process after the
// fork and before the crash: it starts what the crash is to reach (a companion window), whose
// threads the child must not inherit.
int CrashInChild(
    const std::string& app_dir, bool browser_process, void (*crash)(),
    const std::function<void()>& ready = [] {}) {
    return tavtest::RunInCrashingChildAfter(ready, [&] {
        // Installed in the child only, so the test process keeps its own signal handling.
        InstallCrashReporter(app_dir, browser_process);
        crash();
    });
}

// Returns the text only when exactly one report exists; none or several give an empty string. A
// check that some text is absent would pass on that empty string, so callers also need a check for
// text that must be present.
std::string OnlyReport(const fs::path& crash_root) {
    std::vector<fs::path> found;
    // The error code form keeps a missing crash folder from throwing; the loop is then skipped and
    // the answer is empty.
    std::error_code ec;
    for (fs::directory_iterator it(crash_root, ec), end; !ec && it != end; it.increment(ec))
        if (fs::exists(it->path() / "report.txt")) found.push_back(it->path() / "report.txt");
    if (found.size() != 1) return "";
    std::ifstream in(found[0]);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class CrashNoticeTest : public tavtest::TavHomeTest {
  protected:
    // Must stay ahead of runtime_env, whose initializer uses it; destruction runs in reverse, so
    // the override ends before the folder goes.
    tavtest::TempDir runtime;
    tavtest::ScopedEnv runtime_env{"TAV_RUNTIME_DIR", runtime.dir()};
    // Guards notices, which the window's callback fills while the test reads it.
    std::mutex mutex;
    std::vector<std::pair<uint64_t, std::size_t>> notices;  // dwData, cbData

    // The callback captures the fixture, so the window must be destroyed first; the tests ensure
    // this by holding it in a local variable.
    std::unique_ptr<tav::LocalWindow> MakeCompanion() {
        return tav::LocalWindow::Create(
            kCompanionWindowClass, kCompanionWindowTitle,
            [this](const tav::CopyData& data) -> int64_t {
                std::lock_guard<std::mutex> guard(mutex);
                notices.emplace_back(data.dw_data, data.bytes.size());
                return 1;
            },
            nullptr, tavtest::CompanionWindowOptions());
    }
    std::vector<std::pair<uint64_t, std::size_t>> Notices() {
        std::lock_guard<std::mutex> guard(mutex);
        return notices;
    }
};

TEST_F(CrashNoticeTest, BrowserCrashWritesItsReportAndTellsTheCompanion) {
    struct Case {
        const char* name;
        void (*crash)();
        int signal;
    };
    const Case cases[] = {{"segfault", Segfault, SIGSEGV},
                          {"abort", [] { std::abort(); }, SIGABRT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A report left from the previous round would make two, and OnlyReport would then answer
        // with an empty string.
        fs::remove_all(home().path() / "crash");
        for (const char* name : {"sys.db", "utf.db", "u_42.db"}) home().write(name, "data");
        std::unique_ptr<tav::LocalWindow> companion;
        // The window is opened and the old notices are dropped in the parent after the fork, so
        // this round's list can hold just its own crash.
        const int status = CrashInChild(home().dir(), true, c.crash, [&] {
            companion = MakeCompanion();
            notices.clear();
        });
        ASSERT_TRUE(companion);
        // WTERMSIG has meaning only for a process ended by a signal. The check after it shows that
        // the reporter lets the original signal end the process.
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), c.signal);
        // Exactly one notice, and it carries no bytes: the code is the whole message.
        EXPECT_EQ(Notices(),
                  (std::vector<std::pair<uint64_t, std::size_t>>{{kClientCrashedCode, 0}}));

        const std::string report = OnlyReport(home().path() / "crash");
        EXPECT_NE(report.find("application: Quelvane\nversion: 7.9\nprocess: browser\n"),
                  std::string::npos)
            << report;
        EXPECT_NE(report.find("file: db file: sys.db\n"), std::string::npos) << report;
        EXPECT_NE(report.find("file: db file: u_42.db\n"), std::string::npos);
        // The file exists in the same folder as the two reported ones, so its absence comes from
        // the naming rule.
        EXPECT_EQ(report.find("utf.db"), std::string::npos);
        EXPECT_NE(report.find("crash notice: delivered"), std::string::npos);
        // The files are named, never copied.
        for (const auto& entry : fs::recursive_directory_iterator(home().path() / "crash"))
            EXPECT_NE(entry.path().extension(), ".db") << entry.path();
    }
}

TEST_F(CrashNoticeTest, SubProcessCrashAndMissingCompanionSendNothing) {
    home().write("sys.db", "data");
    {
        std::unique_ptr<tav::LocalWindow> companion;
        // The companion is present and could be reached, so the empty notice list comes from the
        // process not being the browser. Its report still names the databases but has no line
        // about a notice at all.
        const int status =
            CrashInChild(home().dir(), false, Segfault, [&] { companion = MakeCompanion(); });
        ASSERT_TRUE(companion);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;
        EXPECT_TRUE(Notices().empty());
        const std::string report = OnlyReport(home().path() / "crash");
        EXPECT_NE(report.find("file: db file: sys.db"), std::string::npos) << report;
        EXPECT_EQ(report.find("crash notice"), std::string::npos);
    }
    // No companion window: the browser process still reports and dies of its signal.
    fs::remove_all(home().path() / "crash");
    // The first window ended with its block and no `ready` is passed, so nothing is there to
    // receive the notice. The report records the failed delivery instead of being lost with it.
    const int status = CrashInChild(home().dir(), true, Segfault);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;
    EXPECT_NE(OnlyReport(home().path() / "crash").find("crash notice: not delivered"),
              std::string::npos);
}

}  // namespace
