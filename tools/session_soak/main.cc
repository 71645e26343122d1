// session_soak: runs tavclientedu headless on a page that loads the next page as soon as it has
// made a native call, N times in one session, and prints per 100 pages the seconds they took and
// the CPU seconds of the browser process, of the browser's other processes and of the program's
// own processes. A cost that grows over a session shows as rising figures.
//
// session_soak [pages] [--replace] [--console] [--large] [--frame]
//   pages      how many pages to load (2000 unless given)
//   --replace  each page goes on with location.replace (no history entry) instead of
//              location.href
//   --console  each page writes a few lines to the console
//   --large    each page makes a call large enough for the loopback road
//   --frame    each page holds a frame with a document of the front end
//   --windowed the program shows its window (on $DISPLAY) instead of running headless
//   --off-screen  the program draws the frames Chromium streams (off-screen rendering)
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process/child_process.h"
#include "tests/support/read_file.h"

extern char** environ;

namespace {

constexpr int kStep = 100;

// Every page makes a call of the synchronous road and one of tavQuery, as the front end's
// pages do, then goes on; every 100th logs its number.
struct PageKind {
    bool replace = false;
    bool console = false;
    bool large = false;
    bool frame = false;
};

std::string SoakPage(int pages, const PageKind& kind) {
    const bool replace = kind.replace;
    std::string extra;
    if (kind.console)
        extra += "for (var i = 0; i < 5; ++i) console.log('page ' + n + ' line ' + i);\n";
    if (kind.large) extra += "app.Base64encode(new Array(6001).join('a'));\n";
    if (kind.frame)
        extra +=
            "var f = document.createElement('iframe'); f.src = 'frame.html';"
            " document.body.appendChild(f);\n";
    return R"(<!doctype html><html><head><meta charset="utf-8"><title>soak</title></head><body>
<p>soak</p><script>
var PAGES = )" +
           std::to_string(pages) +
           R"(;
var n = Number((location.search.match(/n=(\d+)/) || [0, 0])[1]);
function next() {
  if (n % )" +
           std::to_string(kStep) +
           R"( === 0) console.log('SOAK ' + n);
  // The tool reads the last figures before the program ends.
  if (n >= PAGES) { setTimeout(function () { console.log('SOAK_DONE'); app.setWndDestroy(); }, 1000); return; }
  var url = 'index.html?n=' + (n + 1);
  )" + (replace ? "location.replace(url);" : "location.href = url;") +
           R"(
}
window.addEventListener('load', function () {
  )" + extra +
           R"(
  try { app.getClientVersion(); } catch (e) { console.log('SOAK_ERROR ' + e); }
  tavQuery({request: 'Login.GetLoginInfo', onSuccess: function () { setTimeout(next, 0); },
            onFailure: function () { setTimeout(next, 0); }});
});
</script></body></html>)";
}

using tavtest::ReadFile;

struct ProcInfo {
    pid_t pid = 0;
    pid_t parent = 0;
    std::string name;
    double cpu_seconds = 0;  // user and system time
    bool browser_main = false;
};

// The processes now running: parent, name, CPU time and whether it is a browser's main
// process (a chromium without a --type switch).
std::vector<ProcInfo> Processes() {
    std::vector<ProcInfo> list;
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        const std::string stat = ReadFile(entry.path() / "stat");
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        ProcInfo p;
        p.pid = std::atoi(name.c_str());
        p.name = stat.substr(open + 1, close - open - 1);
        std::istringstream rest(stat.substr(close + 2));
        std::vector<std::string> fields;
        for (std::string f; rest >> f;) fields.push_back(f);
        // Fields from the state on: state(0) ppid(1) ... utime(11) stime(12).
        if (fields.size() < 13) continue;
        p.parent = std::atoi(fields[1].c_str());
        p.cpu_seconds = (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) / ticks;
        const std::string cmdline = ReadFile(entry.path() / "cmdline");
        p.browser_main = p.name.find("chrom") != std::string::npos &&
                         cmdline.find("--type=") == std::string::npos;
        list.push_back(p);
    }
    return list;
}

struct CpuSample {
    double browser = 0;  // the browser's main process
    double others = 0;   // its renderers, GPU and utility processes
    double program = 0;  // the program and its own children (renderer child)
};

// CPU of the program's process tree, split as above. Processes that have ended are not
// counted (the browser's renderers come and go; their share is then missing from "others").
CpuSample Sample(pid_t program) {
    const std::vector<ProcInfo> all = Processes();
    std::map<pid_t, const ProcInfo*> by_pid;
    for (const auto& p : all) by_pid[p.pid] = &p;
    CpuSample s;
    for (const auto& p : all) {
        // Inside the program's tree: below the browser or the program itself?
        bool in_tree = false, in_browser = p.browser_main;
        for (pid_t up = p.pid; up > 1;) {
            auto it = by_pid.find(up);
            if (it == by_pid.end()) break;
            if (it->second->browser_main) in_browser = true;
            if (up == program) {
                in_tree = true;
                break;
            }
            up = it->second->parent;
        }
        if (!in_tree) continue;
        if (p.browser_main) {
            s.browser += p.cpu_seconds;
        } else if (in_browser) {
            s.others += p.cpu_seconds;
        } else {
            s.program += p.cpu_seconds;
        }
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    int pages = 2000;
    PageKind kind;
    bool windowed = false, off_screen = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--replace") {
            kind.replace = true;
        } else if (arg == "--console") {
            kind.console = true;
        } else if (arg == "--large") {
            kind.large = true;
        } else if (arg == "--frame") {
            kind.frame = true;
        } else if (arg == "--windowed") {
            windowed = true;
        } else if (arg == "--off-screen") {
            off_screen = true;
        } else {
            pages = std::max(kStep, std::atoi(arg.c_str()));
        }
    }
    char home_template[] = "/tmp/session_soak_home_XXXXXX";
    char runtime_template[] = "/tmp/session_soak_run_XXXXXX";
    if (!::mkdtemp(home_template) || !::mkdtemp(runtime_template)) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const std::filesystem::path home = home_template;
    std::filesystem::create_directories(home / "web");
    std::ofstream(home / "web" / "index.html") << SoakPage(pages, kind);
    std::ofstream(home / "web" / "frame.html")
        << "<!doctype html><title>frame</title><script>app.getClientVersion();</script>";

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("TAV_", 0) == 0 || entry.rfind("XDG_RUNTIME_DIR=", 0) == 0) continue;
        env.push_back(entry);
    }
    env.push_back("TAV_HOME=" + home.string() + "/");
    env.push_back(std::string("XDG_RUNTIME_DIR=") + runtime_template);
    env.push_back("TAV_START_COMPANION=0");
    // Nothing listens there: server requests fail at once.
    env.push_back("TAV_WEB_BASE_URL=http://127.0.0.1:9/");
    env.push_back("TAV_SERVER_BASE_URL=http://127.0.0.1:9/");

    tav::ChildProcess program;
    tav::ProcessOptions options;
    options.argv = {TAVCLIENTEDU_PATH};
    if (off_screen) options.argv.push_back("--off-screen-rendering-enabled");
    if (!windowed && !off_screen) options.argv.push_back("--headless");
    options.workingDir = home.string();
    options.environment = env;
    if (!program.Start(options)) {
        std::fprintf(stderr, "the program did not start\n");
        return 1;
    }
    std::printf(
        "| pages | seconds | browser process CPU s | other browser processes CPU s | "
        "program CPU s |\n|---|---|---|---|---|\n");
    std::fflush(stdout);
    // Each 100 pages' figures are taken when the page that ends them logs its number. A busy
    // machine may take minutes for 100 pages: a slow stretch is reported and the soak goes
    // on; only its total time (a second a page, at least twenty minutes) ends it unfinished.
    int reported = 0;
    auto last_time = std::chrono::steady_clock::now();
    const auto deadline = last_time + std::max<std::chrono::steady_clock::duration>(
                                          std::chrono::minutes(20), std::chrono::seconds(pages));
    CpuSample last = Sample(program.Pid());
    auto last_progress = last_time;
    int slow_minutes = 0;  // minutes without a page, reported so far for the current stretch
    bool done = false;
    size_t read_to = 0;
    while (!done && program.IsRunning()) {
        // Drains the program's output while it runs, so that it never blocks on a full pipe.
        program.Wait(std::chrono::milliseconds(50));
        const std::string log = ReadFile(home / "console.log");
        if (log.size() < read_to) read_to = 0;
        std::istringstream lines(log.substr(read_to));
        for (std::string line; std::getline(lines, line);) {
            if (lines.eof()) break;  // a line still being written
            read_to += line.size() + 1;
            if (line.find("SOAK_DONE") != std::string::npos) done = true;
            if (line.find("SOAK_ERROR") != std::string::npos)
                std::fprintf(stderr, "%s\n", line.c_str());
            const size_t at = line.find("Message: SOAK ");
            if (at == std::string::npos) continue;
            const int n = std::atoi(line.c_str() + at + 14);
            if (n <= reported) continue;
            const auto now = std::chrono::steady_clock::now();
            const CpuSample s = Sample(program.Pid());
            if (reported > 0 || n == kStep)
                std::printf("| %d | %.1f | %.1f | %.1f | %.1f |\n", n,
                            std::chrono::duration<double>(now - last_time).count(),
                            s.browser - last.browser, s.others - last.others,
                            s.program - last.program);
            std::fflush(stdout);
            reported = n;
            last_time = now;
            last = s;
            last_progress = now;
            slow_minutes = 0;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - last_progress > std::chrono::minutes(slow_minutes + 1)) {
            ++slow_minutes;
            std::fprintf(stderr, "slow: no page for %d min after page %d; the soak goes on\n",
                         slow_minutes, reported);
        }
        if (now > deadline) {
            std::fprintf(stderr, "the soak's total time ran out after page %d of %d\n", reported,
                         pages);
            break;
        }
    }
    if (program.IsRunning()) program.Kill(SIGTERM);
    if (!program.Wait(std::chrono::seconds(15))) {
        program.Kill(SIGKILL);
        program.Wait(std::chrono::seconds(5));
    }
    const bool complete = done || reported >= pages;
    if (!complete) std::fprintf(stderr, "%s\n", program.Err().substr(0, 3000).c_str());
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    std::filesystem::remove_all(runtime_template, ignored);
    return complete ? 0 : 1;
}
