// bridge_bench: runs tavclientedu headless on a bench page and prints, per road between the
// page and native code, microseconds per call (median of the runs); beside them the floors of
// the transports measured in a bare Chromium. Run by hand: bridge_bench [runs].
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
#include <thread>
#include <utility>
#include <vector>

#include "platform/process/child_process.h"
#include "tests/support/read_file.h"
#include "tools/bridge_bench/floors.h"

extern char** environ;

namespace {

// The page measures each road itself and logs "BENCH <road> <microseconds>"; then it closes
// the window, which ends the program.
std::string BenchPage(int runs) {
    std::string page =
        R"(<!doctype html><html><head><meta charset="utf-8"><title>bench</title></head><body><script>
var RUNS = )" +
        std::to_string(runs) + R"(;
@LOADTIMES@
function median(a) { a = a.slice().sort(function (x, y) { return x - y; }); return a[a.length >> 1]; }
function out(road, us) { console.log('BENCH ' + road + ' ' + us.toFixed(1)); }
function sync(road, n, fn) {
  var per = [];
  for (var r = 0; r < RUNS; ++r) {
    var t = performance.now();
    for (var i = 0; i < n; ++i) fn();
    per.push((performance.now() - t) * 1000 / n);
  }
  out(road, median(per));
}
// n calls one after another per run; step(k) starts one and calls k when it has answered.
function chain(road, n, step, next) {
  var per = [], r = 0;
  function run() {
    var i = 0, t = performance.now();
    function go() {
      if (i++ === n) {
        per.push((performance.now() - t) * 1000 / n);
        if (++r < RUNS) setTimeout(run, 0); else { out(road, median(per)); next(); }
        return;
      }
      step(go);
    }
    go();
  }
  run();
}
// n calls at once per run; the time until the last has answered.
function burst(road, n, start, next) {
  var per = [], r = 0;
  function run() {
    var left = n, t = performance.now();
    function one() {
      if (--left > 0) return;
      per.push((performance.now() - t) * 1000 / n);
      if (++r < RUNS) setTimeout(run, 0); else { out(road, median(per)); next(); }
    }
    for (var i = 0; i < n; ++i) start(one);
  }
  run();
}
var small = 'bench', big = new Array(65537).join('x');
try {
  sync('sync_call_small', 1000, function () { app.getClientVersion(); });
  sync('sync_call_small_arg', 1000, function () { app.Base64encode(small); });
  sync('sync_call_64k_arg', 100, function () { app.Base64encode(big); });
} catch (e) { console.log('BENCH_ERROR ' + e); }
function query(k) {
  tavQuery({request: 'Login.GetLoginInfo', onSuccess: function () { k(); }, onFailure: function () { k(); }});
}
// The same road with no handler work: a request no handler takes is answered as cancelled by
// the browser's router, after crossing to the browser and back like any query.
function queryNobody(k) {
  tavQuery({request: 'Bench.NoSuchRequest', onSuccess: function () { k(); }, onFailure: function () { k(); }});
}
var answer = null;
var messageId = app.setMessageCallback('JsExt.HasUploadJobs', function () {
  var k = answer; answer = null; if (k) k(); return true;
});
function message(k) { answer = k; app.sendMessage(messageId, []); }
// The roads are warmed first (the page's script compiled, the handler's database pages read), so
// that the first road measured does not pay for what the others find done.
function warm(n, step, next) { var i = 0; (function go() { if (i++ < n) step(go); else next(); })(); }
warm(200, query, function () {
warm(200, queryNobody, function () {
chain('tavquery_round_trip', 500, query, function () {
  chain('tavquery_no_handler', 500, queryNobody, function () {
  chain('sendmessage_round_trip', 500, message, function () {
    burst('deliveries_burst_of_200', 200, query, function () {
      loadTimes(RUNS * 2 + 1, function (us) {
        out('page_load_100', us);
        console.log('BENCH_DONE');
        app.setWndDestroy();
      });
    });
  });
  });
});
});
});
</script></body></html>)";
    page.replace(page.find("@LOADTIMES@"), 11, bridgebench::kLoadTimesScript);
    return page;
}

using tavtest::ReadFile;

// Runs the program once on the bench page; the roads it logged.
std::map<std::string, double> MeasureProgram(int runs, const std::string& program_path,
                                             const std::string& page, std::string* error) {
    std::map<std::string, double> result;
    char home_template[] = "/tmp/bridge_bench_home_XXXXXX";
    char runtime_template[] = "/tmp/bridge_bench_run_XXXXXX";
    if (!::mkdtemp(home_template) || !::mkdtemp(runtime_template)) {
        *error = "no temporary folder";
        return result;
    }
    const std::filesystem::path home = home_template;
    std::filesystem::create_directories(home / "web");
    std::ofstream(home / "web" / "index.html") << (page.empty() ? BenchPage(runs) : page);
    std::ofstream(home / "web" / "load100.html") << bridgebench::HundredResourcesPage();
    std::filesystem::create_directories(home / "web" / "r");
    for (int i = 0; i < 100; ++i)
        std::ofstream(home / "web" / "r" / (std::to_string(i) + ".css"))
            << bridgebench::kSmallStylesheet;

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
    options.argv = {program_path, "--headless"};
    options.workingDir = home.string();
    options.environment = env;
    if (!program.Start(options)) {
        *error = "the program did not start";
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    std::string log;
    while (std::chrono::steady_clock::now() < deadline) {
        log = ReadFile(home / "console.log");
        if (log.find("BENCH_DONE") != std::string::npos || !program.IsRunning()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (program.IsRunning()) program.Kill(SIGTERM);
    if (!program.Wait(std::chrono::seconds(15))) {
        program.Kill(SIGKILL);
        program.Wait(std::chrono::seconds(5));
    }
    log = ReadFile(home / "console.log");
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const std::string tag = "Message: BENCH ";
        if (line.rfind(tag, 0) != 0) {
            if (line.find("BENCH_ERROR") != std::string::npos && error->empty()) *error = line;
            continue;
        }
        std::istringstream fields(line.substr(tag.size()));
        std::string road;
        double us = 0;
        if (fields >> road >> us) result[road] = us;
    }
    if (result.empty() && error->empty())
        *error = "the page logged nothing:\n" + program.Err().substr(0, 2000);
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    std::filesystem::remove_all(runtime_template, ignored);
    return result;
}

}  // namespace

// bridge_bench [runs] [--program-only | --floors-only] [--page FILE] [--program PATH]
// --page: a page of one's own instead of the bench page (it logs "BENCH <road> <us>" lines and
// "BENCH_DONE" at its end). --program: another build of the program to measure (e.g. an
// earlier one beside this one, runs taking turns with the floors).
int main(int argc, char** argv) {
    int runs = 5;
    bool program_road = true, floor_road = true;
    std::string page, program_path = TAVCLIENTEDU_PATH;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--program-only") {
            floor_road = false;
        } else if (arg == "--floors-only") {
            program_road = false;
        } else if (arg == "--page" && i + 1 < argc) {
            page = ReadFile(argv[++i]);
        } else if (arg == "--program" && i + 1 < argc) {
            program_path = argv[++i];
        } else {
            runs = std::max(1, std::atoi(arg.c_str()));
        }
    }
    // The program and the bare browser take turns, one run each, so that both see the same
    // machine; each road's figure is the median of its runs.
    std::map<std::string, std::vector<double>> program, floors;
    for (int run = 0; run < runs; ++run) {
        std::string error;
        if (program_road)
            for (const auto& [road, us] : MeasureProgram(1, program_path, page, &error))
                program[road].push_back(us);
        if (!error.empty()) std::fprintf(stderr, "program: %s\n", error.c_str());
        error.clear();
        if (floor_road)
            for (const auto& [road, us] : bridgebench::MeasureFloors(1, &error))
                floors[road].push_back(us);
        if (!error.empty()) std::fprintf(stderr, "floors: %s\n", error.c_str());
    }

    std::printf("| road | us per call (median of %d runs) |\n|---|---|\n", runs);
    for (auto* table : {&program, &floors}) {
        for (auto& [road, values] : *table) {
            std::sort(values.begin(), values.end());
            std::printf("| %s | %.1f |\n", road.c_str(), values[values.size() / 2]);
        }
    }
    // The synchronous calls beside the floor of the transport they take: a page of the
    // intercepted host calling a loopback server of another origin.
    auto median = [](std::map<std::string, std::vector<double>>& table, const char* road) {
        auto it = table.find(road);
        return it == table.end() || it->second.empty() ? 0.0 : it->second[it->second.size() / 2];
    };
    const std::pair<const char*, const char*> ratios[] = {
        {"sync_call_small_arg", "floor_cross_origin_loopback_sync_xhr"},
        {"sync_call_64k_arg", "floor_cross_origin_loopback_sync_xhr_64k"},
        {"sync_call_small_arg", "floor_intercepted_sync_xhr"},
        {"sync_call_64k_arg", "floor_intercepted_sync_xhr_64k"},
    };
    std::printf("\n| road | floor | ratio |\n|---|---|---|\n");
    for (const auto& [road, floor] : ratios) {
        const double a = median(program, road), b = median(floors, floor);
        if (a > 0 && b > 0) std::printf("| %s | %s | %.2f |\n", road, floor, a / b);
    }
    return (program_road && program.empty()) || (floor_road && floors.empty()) ? 1 : 0;
}
