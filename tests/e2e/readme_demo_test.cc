// The demonstration of README.md, run as it is written there: its shell snippets are read from
// the README itself (so the two cannot drift apart) and run by bash in a folder that has the
// repository's `tests/` and the build as `build/`, on a private X display with a window manager.
// Only the fixed places are moved for the test: the two data folders under /tmp become
// temporary folders, the demonstration's prefix /tmp/tavdemo one more, and the demonstration
// API's port 8765 a free one. The first snippet installs the program and runs the installed one
// with the demonstration front end against demo_api (its checks log to the console); the second,
// run while demo_api still runs, downloads a lesson, whose page must show the unit's name and
// sentences on every run. Without Chromium, Xvfb or openbox the test is skipped, and fails
// under CI.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/child_process.h"
#include "platform/x11/x11_window.h"
#include "tests/e2e/program_harness.h"
#include "tests/e2e/program_window.h"
#include "tests/platform_x11/x11_session.h"
#include "tests/support/proc_stat.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_dir.h"

namespace e2etest {
namespace {

constexpr auto kLimit = std::chrono::seconds(45);

using tavtest::ReadFile;

// The fenced code blocks of the Markdown text that run the program, exactly as a reader copies
// them from the file (no indent to take away: a here-document's end marker must end it as it
// stands).
std::vector<std::string> ProgramSnippets(const std::string& markdown) {
    std::vector<std::string> snippets;
    std::string block;
    bool in_block = false;
    std::istringstream lines(markdown);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("```", 0) == 0) {
            if (in_block && block.find("TAV_HOME=") != std::string::npos &&
                block.find("/tavclientedu\n") != std::string::npos)
                snippets.push_back(block);
            block.clear();
            in_block = !in_block;
        } else if (in_block) {
            block += line + "\n";
        }
    }
    return snippets;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Whether the process is a browser process of tavclientedu: the program, not one of its
// children (its renderer children and Chromium are not it).
bool IsProgram(pid_t pid) {
    const std::string cmdline = ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
    const std::string program = cmdline.substr(0, cmdline.find('\0'));
    return program.size() >= 13 && program.compare(program.size() - 13, 13, "/tavclientedu") == 0 &&
           cmdline.find("--type=") == std::string::npos;
}

// The browser process of tavclientedu in the process group; 0 when there is none. A child the
// program is starting shows the program's command line until it runs its own (and once the
// machine's process numbers have wrapped, its number is the lower one): a process whose parent
// is the program is not it.
pid_t ProgramInGroup(pid_t group) {
    for (const pid_t pid : ProcessIds()) {
        if (::getpgid(pid) != group || !IsProgram(pid)) continue;
        const pid_t parent = tavtest::ReadProcStat(pid).parent;
        if (parent > 0 && IsProgram(parent)) continue;
        return pid;
    }
    return 0;
}

// Whether a process of the group still runs (one that has ended but is not yet reaped does not).
bool GroupRuns(pid_t group) {
    for (const pid_t pid : ProcessIds()) {
        const tavtest::ProcStat stat = tavtest::ReadProcStat(pid);
        if (stat.group == group && !stat.Ended()) return true;
    }
    return false;
}

// Dark pixels (text) inside the window, its rounded corners left out.
int DarkPixels(void* dpy, unsigned long window) {
    int width = 0, height = 0;
    const auto rgb = x11test::CaptureRgb(dpy, window, &width, &height);
    int dark = 0;
    for (int y = 24; y < height - 24; ++y) {
        for (int x = 24; x < width - 24; ++x) {
            const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
            if (rgb[i] < 96 && rgb[i + 1] < 96 && rgb[i + 2] < 96) ++dark;
        }
    }
    return dark;
}

class ReadmeDemoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        StartWindowSession(session_);
        if (!WindowSessionUp()) return;
        // The snippets run from the repository's top folder, with the build in build/.
        const std::filesystem::path source =
            std::filesystem::path(TAV_FIXTURES_DIR).parent_path().parent_path();
        std::filesystem::create_directory_symlink(source / "tests", work_.path() / "tests");
        std::filesystem::create_directory_symlink(TAV_BUILD_DIR, work_.path() / "build");
        readme_ = ReadFile(source / "README.md");
    }

    void TearDown() override {
        if (shell_.Pid() > 0 && shell_.IsRunning()) {
            shell_.Kill(SIGTERM);
            if (!shell_.Wait(std::chrono::seconds(15))) shell_.Kill(SIGKILL);
        }
        // The demonstration's demo_api runs in the background of the snippets' shell, as the
        // README starts it, and outlives the shell ("demo_api keeps running"): it is ended as
        // the README's `kill %1` ends it, through the shell's process group, which it shares.
        if (shell_.Pid() > 0) {
            const pid_t group = shell_.Pid();
            ::kill(-group, SIGTERM);
            if (!x11test::WaitFor([&] { return !GroupRuns(group); }, std::chrono::seconds(10)))
                ::kill(-group, SIGKILL);
        }
    }

    // The program that the running snippet started, once its window shows (bounded as the
    // program's own start is: a loaded machine's browser may take long); 0 when it did not.
    unsigned long WaitForWindow(pid_t* program) {
        const auto deadline = std::chrono::steady_clock::now() + kLimit;
        const auto windowDeadline = std::chrono::steady_clock::now() + kLimit + kStartLimit;
        while (std::chrono::steady_clock::now() < deadline && shell_.IsRunning()) {
            *program = ProgramInGroup(shell_.Pid());
            if (*program > 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // The program's window, looked for a while at a time, the program found again each time.
        while (*program > 0 && std::chrono::steady_clock::now() < windowDeadline) {
            if (const unsigned long window = tav::x11::FindTopLevelWindow(
                    "TAVCLIENTEDU", *program, {}, std::chrono::milliseconds(1000)))
                return window;
            const pid_t again = ProgramInGroup(shell_.Pid());
            if (again > 0)
                *program = again;
            else if (::kill(*program, 0) != 0)
                return 0;  // the program has gone without a window
        }
        return 0;
    }

    x11test::X11Session session_;
    tavtest::TempDir work_;    // the folder the snippets run in
    tavtest::TempDir home_;    // stands for /tmp/tavhome
    tavtest::TempDir lesson_;  // stands for /tmp/tavlesson
    tavtest::TempDir prefix_;  // stands for /tmp/tavdemo
    tavtest::TempDir runtime_;
    tav::ChildProcess shell_;
    std::string readme_;
};

TEST_F(ReadmeDemoTest, DemonstrationAndLessonPageWorkAsWritten) {
    const std::vector<std::string> snippets = ProgramSnippets(readme_);
    ASSERT_EQ(snippets.size(), 2u)
        << "the README runs the program in two snippets: the demonstration and the lesson";
    EXPECT_NE(snippets[0].find("demo_api --port 8765 &"), std::string::npos) << snippets[0];
    // The demonstration runs the installed program, as a school has it.
    EXPECT_NE(snippets[0].find("cmake --install build --prefix /tmp/tavdemo"), std::string::npos)
        << snippets[0];
    EXPECT_NE(snippets[0].find("/tmp/tavdemo/bin/tavclientedu"), std::string::npos) << snippets[0];
    EXPECT_NE(snippets[1].find("/tmp/tavlesson"), std::string::npos) << snippets[1];
    // The lesson's page takes the server's address from the shell: its port is said once.
    const std::size_t page = snippets[1].find("<!doctype");
    ASSERT_NE(page, std::string::npos) << snippets[1];
    EXPECT_EQ(snippets[1].substr(page, snippets[1].find("\nHTML\n", page) - page).find("8765"),
              std::string::npos)
        << snippets[1];
    const int port = FreePort();
    ASSERT_GT(port, 0);
    // The lesson's here-document ends where the README's end marker stands.
    const std::size_t end = snippets[1].find("\nHTML\n", page);
    ASSERT_NE(end, std::string::npos) << snippets[1];
    EXPECT_NE(snippets[1].find("build/browser/tavclientedu", end), std::string::npos);
    std::string script = "set -e\n" + snippets[0] + snippets[1];
    const std::string home = home_.path().string(), lesson = lesson_.path().string();
    ReplaceAll(script, "/tmp/tavhome", home);
    ReplaceAll(script, "/tmp/tavlesson", lesson);
    ReplaceAll(script, "/tmp/tavdemo", prefix_.path().string());
    ReplaceAll(script, "8765", std::to_string(port));

    tav::ProcessOptions options;
    options.argv = {"bash", "-c", script};
    options.searchPath = true;
    options.workingDir = work_.path().string();
    options.environment = ProgramEnvironment(home, runtime_.path().string(),
                                             // The program's log, for what a failure prints
                                             // (nothing on screen depends on it).
                                             {"DISPLAY=" + session_.display(), "TAV_LOGGING=1"});
    ASSERT_TRUE(shell_.Start(options));

    // The demonstration: the front end's own checks pass (the login waits for the pupil).
    pid_t program = 0;
    unsigned long window = WaitForWindow(&program);
    ASSERT_NE(window, 0u) << "the demonstration did not open its window\n"
                          << shell_.Err() << ReadFile(home_.path() / "tavclient.exe.log");
    // The pages' console is written into the data folder, never into the folder the
    // commands run in (the source tree).
    const std::filesystem::path console = home_.path() / "console.log";
    // The engine's check: the built-in engine starts with the model the build put beside the
    // program.
    for (const char* check : {"check version: true", "check query: true", "check template: true",
                              "check message: true", "check engine: true"}) {
        EXPECT_TRUE(x11test::WaitFor(
            [&] { return ReadFile(console).find(check) != std::string::npos; }, kLimit))
            << check << "\n"
            << ReadFile(console) << shell_.Err();
    }
    EXPECT_TRUE(x11test::WaitFor([&] { return DarkPixels(session_.dpy(), window) > 100; }, kLimit))
        << "the demonstration's window shows no text";
    // The pupil closes it; the lesson's snippet follows while demo_api still runs.
    ::kill(program, SIGTERM);

    const pid_t demo = program;
    ASSERT_TRUE(x11test::WaitFor([&] { return ProgramInGroup(shell_.Pid()) != demo; }, kLimit))
        << shell_.Err();
    window = WaitForWindow(&program);
    ASSERT_NE(window, 0u) << "the lesson did not open its window (program " << program
                          << (shell_.IsRunning() ? ", the snippet runs" : ", the snippet ended")
                          << ")\n"
                          << shell_.Err() << "the demonstration's log:\n"
                          << ReadFile(home_.path() / "tavclient.exe.log") << "the lesson's log:\n"
                          << ReadFile(lesson_.path() / "tavclient.exe.log");
    // The page shows the unit's name and its sentences (a white page shows no text).
    EXPECT_TRUE(x11test::WaitFor([&] { return DarkPixels(session_.dpy(), window) > 100; }, kLimit))
        << "the lesson's page stays white\n"
        << shell_.Err();
    // The page shows the download's progress as text before the package is unpacked.
    EXPECT_TRUE(x11test::WaitFor(
        [&] {
            return std::filesystem::exists(lesson_.path() / "unit_zip_dl" / "7" / "15" /
                                           "list.xml");
        },
        kLimit));
    // The page is the here-document and nothing after its end marker.
    const std::string written = ReadFile(lesson_.path() / "web" / "index.html");
    EXPECT_EQ(written.find("HTML"), std::string::npos) << written;
    EXPECT_EQ(written.find("tavclientedu"), std::string::npos) << written;
    int width = 0, height = 0;
    const auto rgb = x11test::CaptureRgb(session_.dpy(), window, &width, &height);
    if (!rgb.empty()) x11test::WritePng("readme_lesson.png", rgb, width, height);

    ::kill(program, SIGTERM);
    EXPECT_TRUE(x11test::WaitFor([&] { return ProgramInGroup(shell_.Pid()) == 0; }, kLimit))
        << "no orderly exit";
    EXPECT_FALSE(std::filesystem::exists(work_.path() / "console.log"));
}

}  // namespace
}  // namespace e2etest
