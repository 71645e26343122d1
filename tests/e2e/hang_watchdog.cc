// A whole-program test that runs far longer than any of them does is hung somewhere: before
// its guard ends it (tests/support/test_guard), this watchdog writes what every process below the
// test program is doing (the program's threads with gdb when it is there, the state and kernel
// wait channel of every process), so that a hang seen once on a loaded machine can be found.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/proc_stat.h"
#include "tests/support/read_file.h"

namespace {

// The guard ends a test after 130 s (TAV_TEST_LIMIT), which leaves the backtraces 20 s; the
// longest whole-program test takes under 60 s on a quiet machine, and the sanitized build on
// two busy cores takes about twice that.
constexpr auto kHungAfter = std::chrono::seconds(110);

using tavtest::ReadFile;

int ParentOf(int pid) {
    const tavtest::ProcStat stat = tavtest::ReadProcStat(pid);
    return stat.state ? stat.parent : -1;
}

std::vector<int> Descendants(int root) {
    std::vector<std::pair<int, int>> all;  // pid, parent
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        all.emplace_back(std::stoi(name), ParentOf(std::stoi(name)));
    }
    std::vector<int> found{root};
    for (size_t i = 0; i < found.size(); ++i)
        for (const auto& [pid, parent] : all)
            if (parent == found[i]) found.push_back(pid);
    found.erase(found.begin());
    return found;
}

void Describe(int pid) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/";
    std::string cmdline = ReadFile(dir + "cmdline");
    for (char& c : cmdline)
        if (c == '\0') c = ' ';
    if (cmdline.size() > 300) cmdline.resize(300);
    std::string state;
    std::istringstream status(ReadFile(dir + "status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("State:", 0) == 0) state = line;
    std::fprintf(stderr, "hang watchdog: process %d (%s) wchan %s: %s\n", pid, state.c_str(),
                 ReadFile(dir + "wchan").c_str(), cmdline.c_str());
    // Only the system's own programs: Chromium's threads without symbols say little.
    if (cmdline.find("tavclientedu") == std::string::npos &&
        cmdline.find("TavExamProtect") == std::string::npos)
        return;
    if (cmdline.find("--type=") != std::string::npos &&
        cmdline.find("--type=renderer") == std::string::npos)
        return;
    const std::string command = "command -v gdb >/dev/null && timeout 30 gdb -nx -batch -p " +
                                std::to_string(pid) +
                                " -ex 'thread apply all bt 30' </dev/null 1>&2 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "hang watchdog: no backtrace of %d (gdb missing or refused)\n", pid);
}

class HangWatchdog : public testing::EmptyTestEventListener {
  public:
    void OnTestStart(const testing::TestInfo& info) override {
        Stop();
        name_ = std::string(info.test_suite_name()) + "." + info.name();
        running_ = true;
        thread_ = std::thread([this] { Watch(); });
    }
    void OnTestEnd(const testing::TestInfo&) override { Stop(); }

  private:
    void Watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wake_.wait_for(lock, kHungAfter, [this] { return !running_; })) return;
        std::fprintf(stderr, "hang watchdog: %s has run for %lld s; what its processes do:\n",
                     name_.c_str(), static_cast<long long>(kHungAfter.count()));
        for (int pid : Descendants(static_cast<int>(::getpid()))) Describe(pid);
        std::fflush(stderr);
    }
    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            running_ = false;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool running_ = false;
    std::string name_;
    std::thread thread_;
};

const bool kInstalled = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new HangWatchdog);
    return true;
}();

}  // namespace
