// tavclientedu as a whole, headless: one instance per user, the token hand-over of a second
// start (which says so on its standard error), an orderly exit that leaves no browser process
// behind, a terminal left clear of the audio library's device probing, the error page after a
// renderer crash, and media the page is handed as tavapp://webapps/ addresses.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "browser/startup.h"
#include "platform/browser/devtools/chromium_process.h"
#include "platform/ipc/local_window.h"
#include "platform/ipc/single_instance.h"
#include "platform/process/child_process.h"
#include "tests/e2e/program_harness.h"
#include "tests/support/read_file.h"
#include "tests/support/require.h"
#include "tests/support/temp_dir.h"

namespace e2etest {
namespace {

constexpr auto kLimit = std::chrono::seconds(30);

std::string ReadCmdline(const std::string& pid) {
    return tavtest::ReadFile("/proc/" + pid + "/cmdline");
}

// Waits (bounded) until the pages' console log holds the text, while the program runs.
bool WaitForConsole(const tavtest::TempDir& home, tav::ChildProcess& program,
                    const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (std::chrono::steady_clock::now() < deadline && program.IsRunning()) {
        std::ifstream log(home.path() / "console.log");
        std::stringstream console;
        console << log.rdbuf();
        if (console.str().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// A page that logs app.getArgToken's answer each time it changes.
constexpr char kTokenPage[] = R"(<!doctype html><title>demo</title><p>demo</p><script>
var last = null;
setInterval(function () {
  var token = app.getArgToken();
  if (token !== last) { last = token; console.log('token [' + token + ']'); }
}, 100);
</script>)";

// A second start brings the running program forward, says so on its standard error, and its
// token is what the page's app.getArgToken answers from then on (the page's script runs in the
// renderer child, the token arrives in the browser process).
TEST(ProgramTest, SecondStartHandsOverAndExitLeavesNoProcess) {
    TAV_REQUIRE(!tav::browser::devtools::FindChromium({}).empty(), "no Chromium installed");
    tavtest::TempDir home;
    tavtest::TempDir runtime;
    tavtest::ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path().string());
    home.write("web/index.html", kTokenPage);

    tav::ChildProcess first;
    tav::ProcessOptions options;
    options.argv = {TAVCLIENTEDU_PATH, "--headless", "tavclientedu://start?token=firsttoken42"};
    options.workingDir = home.path().string();  // the console log lies in the working folder
    options.environment = ProgramEnvironment(home.dir(), runtime.path().string());
    ASSERT_TRUE(first.Start(options));

    // The main window's message socket appears once the first instance runs.
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (!tav::FindLocalWindow("TAVCLIENTEDU", "Quelvane") &&
           std::chrono::steady_clock::now() < deadline && first.IsRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(tav::FindLocalWindow("TAVCLIENTEDU", "Quelvane")) << first.Err();
    EXPECT_EQ(ReadCmdline(std::to_string(first.Pid())).find("firsttoken42"), std::string::npos);
    ASSERT_TRUE(WaitForConsole(home, first, "token [firsttoken42]"))
        << home.read("console.log") << first.Err();

    tav::ProcessOptions second_options = options;
    second_options.argv = {TAVCLIENTEDU_PATH, "--headless", "token=secondtoken"};
    second_options.timeout = std::chrono::milliseconds(10000);
    tav::ProcessResult second = tav::RunProcess(second_options);
    EXPECT_FALSE(second.timedOut);
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_NE(second.err.find("brought forward and given the token"), std::string::npos)
        << second.err;
    EXPECT_TRUE(first.IsRunning());
    EXPECT_TRUE(WaitForConsole(home, first, "token [secondtoken]"))
        << home.read("console.log") << first.Err();

    // Without a token the window comes forward and the token stays.
    second_options.argv = {TAVCLIENTEDU_PATH, "--headless"};
    second = tav::RunProcess(second_options);
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_NE(second.err.find("brought forward"), std::string::npos) << second.err;
    EXPECT_EQ(second.err.find("token"), std::string::npos) << second.err;

    first.Kill(SIGTERM);
    ASSERT_TRUE(first.Wait(std::chrono::milliseconds(10000))) << "no orderly exit";
    EXPECT_EQ(first.ExitCode(), 0) << first.Err();
    ExpectNoProcessLeftMentioning(home.dir() + "cache");
}

// What a folder holds: each path below it with its size and modification time.
std::map<std::string, std::string> Listing(const std::filesystem::path& folder) {
    std::map<std::string, std::string> listing;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        // What cannot be measured (a file gone meanwhile) says so, instead of the error answers
        // (-1 and the earliest time) standing as its size and time.
        std::error_code e;
        const auto time =
            std::filesystem::last_write_time(it->path(), e).time_since_epoch().count();
        const auto size = !e && it->is_regular_file(e) ? it->file_size(e) : 0;
        listing[it->path().string()] =
            e ? "unreadable: " + e.message() : std::to_string(size) + " " + std::to_string(time);
    }
    return listing;
}

// One data folder has one program, whatever runtime folder each start has (another session,
// another XDG_RUNTIME_DIR): a start from another runtime folder hands its token to the running
// program as a second start does, and ends without touching the folder, above all not the
// browser profile under the running program's Chromium.
TEST(ProgramTest, AStartOnADataFolderInUseFromAnotherRuntimeFolderHandsOverAndEnds) {
    TAV_REQUIRE(!tav::browser::devtools::FindChromium({}).empty(), "no Chromium installed");
    tavtest::TempDir home;
    tavtest::TempDir runtime;
    tavtest::TempDir other_runtime;
    tavtest::ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path().string());
    home.write("web/index.html", kTokenPage);
    tav::ChildProcess first;
    tav::ProcessOptions options;
    options.argv = {TAVCLIENTEDU_PATH, "--headless", "tavclientedu://start?token=firsttoken42"};
    options.workingDir = home.path().string();
    options.environment = ProgramEnvironment(home.dir(), runtime.path().string());
    ASSERT_TRUE(first.Start(options));
    ASSERT_TRUE(WaitForConsole(home, first, "token [firsttoken42]"))
        << home.read("console.log") << first.Err();
    // What the running program's browser keeps in its profile.
    home.write("cache/kept-by-the-first", "profile");

    tav::ProcessOptions second = options;
    second.argv = {TAVCLIENTEDU_PATH, "--headless", "token=secondtoken"};
    second.environment = ProgramEnvironment(home.dir(), other_runtime.path().string());
    second.timeout = std::chrono::milliseconds(20000);
    const tav::ProcessResult result = tav::RunProcess(second);
    EXPECT_FALSE(result.timedOut) << "the second start runs on the same data folder";
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("brought forward and given the token"), std::string::npos)
        << result.err;
    EXPECT_TRUE(WaitForConsole(home, first, "token [secondtoken]"))
        << home.read("console.log") << first.Err();
    EXPECT_EQ(home.read("cache/kept-by-the-first"), "profile") << "the profile was emptied";
    EXPECT_TRUE(first.IsRunning()) << first.Err();

    first.Kill(SIGTERM);
    ASSERT_TRUE(first.Wait(std::chrono::milliseconds(10000))) << "no orderly exit";
    EXPECT_EQ(first.ExitCode(), 0) << first.Err();
    ExpectNoProcessLeftMentioning(home.dir() + "cache");
}

// A data folder held by a program whose window cannot be reached (it lies in a runtime folder
// this start cannot reach): the start says that the folder is in use and ends with 1, and the
// folder is left exactly as it was.
TEST(ProgramTest, AStartOnADataFolderInUseByAnUnreachableProgramSaysSoAndTouchesNothing) {
    tavtest::TempDir home;
    tavtest::TempDir runtime;
    home.write("web/index.html", "<!doctype html><p>demo</p>");
    home.write("cache/Default/Cookies", "pupil=the running one's");
    home.write("log_config.ini", "[tavurin]\nenable=1\n");
    home.write("tavclient.exe.log", "a line of the running program\r\n");
    tav::SingleInstanceLock holder(
        tav::SingleInstanceLock::AtPath{home.dir() + tavclient::kDataFolderLockFile});
    ASSERT_TRUE(holder.Held());
    ASSERT_TRUE(holder.WriteNote(runtime.dir() + "gone.sock\n"));
    const auto before = Listing(home.path());

    tav::ProcessOptions options;
    options.argv = {TAVCLIENTEDU_PATH, "--headless", "token=sometoken"};
    options.workingDir = home.path().string();
    options.environment = ProgramEnvironment(home.dir(), runtime.path().string());
    options.timeout = std::chrono::milliseconds(20000);
    const tav::ProcessResult result = tav::RunProcess(options);
    EXPECT_FALSE(result.timedOut) << "the start runs on a data folder in use";
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find("the data folder " + home.dir() +
                              " is in use by another running program (process " +
                              std::to_string(::getpid()) + ")"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(Listing(home.path()), before) << result.err;
}

// On a machine without a sound card the audio library's device probing (ALSA, JACK) fails
// line by line; none of it reaches the terminal or the program's log, which has one line on the
// devices found instead.
TEST(ProgramTest, AudioDeviceProbingStaysOutOfTheTerminal) {
    TAV_REQUIRE(!tav::browser::devtools::FindChromium({}).empty(), "no Chromium installed");
    tavtest::TempDir home;
    tavtest::TempDir runtime;
    tavtest::ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path().string());
    home.write("web/index.html",
               "<!doctype html><p>demo</p><script>console.log('page loaded');</script>");
    home.write("log_config.ini", "[tavurin]\nenable=1\n");
    tav::ChildProcess program;
    tav::ProcessOptions options;
    options.argv = {TAVCLIENTEDU_PATH, "--headless"};
    options.workingDir = home.path().string();
    options.environment = ProgramEnvironment(home.dir(), runtime.path().string());
    ASSERT_TRUE(program.Start(options));
    ASSERT_TRUE(WaitForConsole(home, program, "page loaded")) << program.Err();
    // The probing has run once the log names the devices it found (this machine kind has no
    // sound card): one line for each process that records, and none of the libraries' own.
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    auto probed = [&home] {
        return home.read("tavclient.exe.log").find("audio: ") != std::string::npos;
    };
    while (!probed() && std::chrono::steady_clock::now() < deadline && program.IsRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    program.Kill(SIGTERM);
    ASSERT_TRUE(program.Wait(std::chrono::milliseconds(10000))) << "no orderly exit";
    EXPECT_TRUE(probed()) << "no line on the audio devices in the log\n" << program.Err();
    const std::string log = home.read("tavclient.exe.log");
    for (const char* noise : {"ALSA", "JACK", "cannot find card", "jack server", "(error 0)"})
        EXPECT_EQ(log.find(noise), std::string::npos) << noise << "\n" << log;
    for (const char* noise : {"ALSA lib", "jack server", "Jack", "Cannot connect to server"})
        EXPECT_EQ(program.Err().find(noise), std::string::npos) << noise << "\n" << program.Err();
}

// A renderer of the page that ends (crashed or killed) while the start page shows: the start
// page is loaded again (the front end comes back, neither its error page nor the browser's own
// crash page stays), and the log says so once.
TEST(ProgramTest, RendererCrashOfTheStartPageLoadsItAgain) {
    TAV_REQUIRE(!tav::browser::devtools::FindChromium({}).empty(), "no Chromium installed");
    tavtest::TempDir home;
    tavtest::TempDir runtime;
    tavtest::ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path().string());
    home.write("web/index.html",
               "<!doctype html><p>demo</p><script>console.log('start page shown');</script>");
    home.write("web/load_error.tpl",
               R"(<!doctype html><html><head><meta charset="utf-8"></head><body>
<script>console.log('error page shown');</script></body></html>)");
    home.write("log_config.ini", "[tavurin]\nenable=1\n");
    tav::ChildProcess program;
    tav::ProcessOptions options;
    options.argv = {TAVCLIENTEDU_PATH, "--headless"};
    options.workingDir = home.path().string();
    options.environment = ProgramEnvironment(home.dir(), runtime.path().string());
    ASSERT_TRUE(program.Start(options));
    ASSERT_TRUE(WaitForConsole(home, program, "start page shown")) << program.Err();
    const std::vector<pid_t> renderers = ChromiumRenderers(program.Pid());
    ASSERT_FALSE(renderers.empty());
    for (pid_t pid : renderers) ::kill(pid, SIGKILL);
    const auto shown = [&] {
        const std::string console = home.read("console.log");
        std::size_t n = 0;
        for (std::size_t at = console.find("start page shown"); at != std::string::npos;
             at = console.find("start page shown", at + 1))
            ++n;
        return n;
    };
    EXPECT_TRUE(WaitUntil([&] { return shown() == 2; }, kLimit))
        << home.read("console.log") << program.Err();
    program.Kill(SIGTERM);
    ASSERT_TRUE(program.Wait(std::chrono::milliseconds(10000))) << "no orderly exit";
    EXPECT_EQ(program.ExitCode(), 0) << program.Err();
    EXPECT_EQ(home.read("console.log").find("error page shown"), std::string::npos);
    const std::string log = home.read("tavclient.exe.log");
    const std::string line = "the renderer of the start page http://webapps/web/index.html ended";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line), log.rfind(line)) << "logged more than once\n" << log;
}

// Ended while its browser still starts (which takes many seconds on a loaded machine), the
// program breaks the start off instead of waiting for it: it ends at once, in order, and the
// browser it started goes with it. The browser here never answers, so waiting for it would
// take the whole start limit.
TEST(ProgramTest, EndedWhileTheBrowserStartsExitsAtOnceAndLeavesNoProcess) {
    tavtest::TempDir home;
    tavtest::TempDir runtime;
    tavtest::ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path().string());
    home.write("web/index.html", "<!doctype html><title>demo</title><p>demo</p>");
    home.write("mute-browser", "#!/bin/sh\nwhile :; do sleep 1; done\n");
    std::filesystem::permissions(home.path() / "mute-browser", std::filesystem::perms::owner_all);

    tav::ChildProcess program;
    tav::ProcessOptions options;
    options.argv = {TAVCLIENTEDU_PATH, "--headless"};
    options.environment = ProgramEnvironment(home.dir(), runtime.path().string(),
                                             {"TAV_CHROMIUM=" + home.dir() + "mute-browser"});
    ASSERT_TRUE(program.Start(options));
    // The browser runs (its command line names the profile folder) and waits for nothing.
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (CountProcessesMentioning(home.dir() + "cache") == 0 &&
           std::chrono::steady_clock::now() < deadline && program.IsRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_GT(CountProcessesMentioning(home.dir() + "cache"), 0) << program.Err();

    program.Kill(SIGTERM);
    // Without the break-off the program waits out the browser's 15 s start limit.
    ASSERT_TRUE(program.Wait(std::chrono::milliseconds(10000))) << "no prompt exit";
    EXPECT_EQ(program.ExitCode(), 0) << program.Err();
    EXPECT_EQ(program.Err().find("did not answer"), std::string::npos) << program.Err();
    ExpectNoProcessLeftMentioning(home.dir() + "cache");
}

// A browser that takes longer to answer than a plain time limit would allow (here 17 s) is
// waited for while it runs, and the program says it is slow; one that ends without answering
// is given up with its reason. The stand-in browser waits, then starts Chromium or ends.
TEST(ProgramTest, SlowBrowserIsWaitedForWhileItRunsAndOneThatEndsIsGivenUp) {
    const std::string chromium = tav::browser::devtools::FindChromium({});
    TAV_REQUIRE(!chromium.empty(), "no Chromium installed");
    struct Case {
        const char* name;
        std::string script;
        bool starts;
        const char* said;  // on standard error and in the log
    };
    const Case cases[] = {
        {"slow", "sleep 17\nexec '" + chromium + "' \"$@\"\n", true, "slow to start"},
        {"ends", "sleep 12\nexit 3\n", false,
         "the browser ended before it answered: exit status 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tavtest::TempDir home;
        tavtest::TempDir runtime;
        tavtest::ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path().string());
        home.write("web/index.html",
                   "<!doctype html><p>demo</p><script>console.log('start page shown');</script>");
        home.write("log_config.ini", "[tavurin]\nenable=1\n");
        home.write("slow-browser", "#!/bin/sh\n" + c.script);
        std::filesystem::permissions(home.path() / "slow-browser",
                                     std::filesystem::perms::owner_all);
        tav::ChildProcess program;
        tav::ProcessOptions options;
        options.argv = {TAVCLIENTEDU_PATH, "--headless"};
        options.workingDir = home.path().string();
        options.environment = ProgramEnvironment(home.dir(), runtime.path().string(),
                                                 {"TAV_CHROMIUM=" + home.dir() + "slow-browser"});
        ASSERT_TRUE(program.Start(options));
        if (c.starts) {
            // The wait of the stand-in comes on top of Chromium's own start.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (home.read("console.log").find("start page shown") == std::string::npos &&
                   std::chrono::steady_clock::now() < deadline && program.IsRunning())
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_NE(home.read("console.log").find("start page shown"), std::string::npos)
                << program.Err();
            program.Kill(SIGTERM);
        }
        ASSERT_TRUE(program.Wait(std::chrono::milliseconds(c.starts ? 30000 : 120000)))
            << program.Err();
        EXPECT_EQ(program.ExitCode(), c.starts ? 0 : 1) << program.Err();
        EXPECT_NE(program.Err().find(c.said), std::string::npos) << program.Err();
        EXPECT_NE(home.read("tavclient.exe.log").find(c.said), std::string::npos)
            << home.read("tavclient.exe.log");
        EXPECT_EQ(program.Err().find("did not answer: timed out"), std::string::npos)
            << program.Err();
    }
}

// Without a display, and not asked to run headless, the program says so and what to do at
// once, on standard error and in its log, instead of the browser's failure to answer.
TEST(ProgramTest, WithoutDisplayItSaysSoAndWhatToDo) {
    struct Case {
        const char* display;  // "" for none
        const char* said;
    };
    const Case cases[] = {
        {"", "no X display: DISPLAY is not set"},
        {":54321", "no X display: the X server of DISPLAY=:54321 cannot be reached"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display);
        tavtest::TempDir home;
        tavtest::TempDir runtime;
        home.write("web/index.html", "<!doctype html><p>demo</p>");
        home.write("log_config.ini", "[tavurin]\nenable=1\n");
        tav::ProcessOptions options;
        options.argv = {TAVCLIENTEDU_PATH};
        options.workingDir = home.path().string();
        std::vector<std::string> environment;
        for (const std::string& entry : ProgramEnvironment(home.dir(), runtime.path().string()))
            if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0)
                environment.push_back(entry);
        if (*c.display) environment.push_back(std::string("DISPLAY=") + c.display);
        options.environment = environment;
        options.timeout = std::chrono::milliseconds(120000);
        const tav::ProcessResult result = tav::RunProcess(options);
        ASSERT_FALSE(result.timedOut) << result.err;
        EXPECT_EQ(result.exitCode, 1) << result.err;
        for (const std::string& text :
             {std::string(c.said), std::string("start with --headless")}) {
            EXPECT_NE(result.err.find(text), std::string::npos) << result.err;
            EXPECT_NE(home.read("tavclient.exe.log").find(text), std::string::npos)
                << home.read("tavclient.exe.log");
        }
        EXPECT_EQ(result.err.find("did not answer"), std::string::npos) << result.err;
    }
}

// A 10 s PCM WAV tone: 8 kHz, 16 bits, one channel.
std::string ToneWav() {
    const uint32_t rate = 8000, samples = rate * 10, bytes = samples * 2;
    std::string wav = "RIFF";
    auto put = [&wav](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) wav.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    put(36 + bytes, 4);
    wav += "WAVEfmt ";
    put(16, 4), put(1, 2), put(1, 2), put(rate, 4), put(rate * 2, 4), put(2, 2), put(16, 2);
    wav += "data";
    put(bytes, 4);
    for (uint32_t i = 0; i < samples; ++i)
        put(static_cast<uint16_t>(static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * i / rate))),
            2);
    return wav;
}

TEST(ProgramTest, MediaAddressedAsTavappPlaysAndSeeksInThePage) {
    TAV_REQUIRE(!tav::browser::devtools::FindChromium({}).empty(), "no Chromium installed");
    tavtest::TempDir home;
    tavtest::TempDir runtime;
    home.write("web/tone.wav", ToneWav());
    // The page closes the window (ending the program) once the player has played, sought near
    // the end by a later range, and a script's ranged fetch got its bytes.
    home.write("web/index.html", R"(<!doctype html>
<audio id="a" preload="auto" src="tavapp://webapps/web/tone.wav"></audio>
<script>
var a = document.getElementById('a'), done = {};
function check(what) {
  console.log('media ' + what);
  done[what] = true;
  if (done.seeked && done.fetched) app.setWndDestroy();
}
a.muted = true;
a.addEventListener('error', function () { console.log('media error ' + (a.error ? a.error.code : '?')); });
a.addEventListener('loadedmetadata', function () { a.play(); });
a.addEventListener('timeupdate', function () {
  if (!done.playing && a.currentTime > 0.2) { check('playing'); a.currentTime = a.duration - 1; }
});
a.addEventListener('seeked', function () { if (done.playing) check('seeked'); });
fetch('tavapp://webapps/web/tone.wav', {headers: {Range: 'bytes=8-11'}}).then(function (r) {
  return r.text().then(function (t) { if (r.status === 206 && t === 'WAVE') check('fetched'); });
}, function (e) { console.log('media fetch failed ' + e); });
</script>)");
    tav::ChildProcess program;
    tav::ProcessOptions options;
    options.argv = {TAVCLIENTEDU_PATH, "--headless"};
    options.workingDir = home.path().string();  // the console log lies in the working folder
    options.environment = ProgramEnvironment(home.dir(), runtime.path().string());
    ASSERT_TRUE(program.Start(options));
    const bool closed = program.Wait(kLimit);
    if (!closed) {
        program.Kill(SIGTERM);
        if (!program.Wait(std::chrono::milliseconds(10000))) program.Kill(SIGKILL);
    }
    std::ifstream log(home.path() / "console.log");
    std::stringstream console;
    console << log.rdbuf();
    ASSERT_TRUE(closed) << "the page's media did not play\n" << console.str() << program.Err();
    EXPECT_EQ(program.ExitCode(), 0) << program.Err();
}

}  // namespace
}  // namespace e2etest
