// renderer_kill_trial: presses a save on the trial page of tavclientedu (headless, against the
// demonstration API) and kills the program's renderer child at a moment spread over the save,
// once per press; the page sends the save again when it is told to. Prints per press the rows
// stored, the answers the page heard and the restart failures it heard, then how many presses
// stored exactly one row. A session takes five presses (the program restarts its renderer at
// most five times a minute); the next session starts a new program.
//
// renderer_kill_trial [presses] [latest kill in ms]
//   presses  how many presses (20 unless given)
//   latest   the last press is killed this long after the page made it, the others spread
//            evenly from 0 (400 unless given)
// renderer_kill_trial --burst [saves] [moment in ms]...
//   saves    how many saves the page sends at once in each burst (2000 unless given)
//   moment   one burst per moment: the child is killed this long after the page was asked for
//            the burst; "a+b" kills it again b ms after the next child took its place (120,
//            400, 900 and 250+60 unless given). The program and the trial's busy threads share two
//            cores.
//
// Every folder of the run lies in one folder of its own in $TMPDIR, which goes at the end,
// however the run ends: by itself, on a failure, or by SIGINT, SIGTERM or SIGHUP (the processes
// it started, and theirs, are ended first and gone before it goes).
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/proc_stat.h"
#include "tests/support/read_file.h"
#include "tools/renderer_kill_trial/kill_trial.h"

namespace {

namespace fs = std::filesystem;

// The processes this one started (the program, the API).
void EndChildren() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::atoi(name.c_str()));
        if (tavtest::ReadProcStat(pid).parent == ::getpid()) ::kill(pid, SIGTERM);
    }
}

}  // namespace

// The burst trial: one session takes as many bursts as its kills allow (five a minute); the
// program runs on two cores that two spinning threads keep busy while the saves are sent and
// the child is killed.
int RunBursts(int saves, const std::vector<std::vector<std::chrono::milliseconds>>& moments) {
    constexpr int kKillsPerSession = 5;
    std::unique_ptr<killtrial::Session> session;
    int kills_left = 0, sound = 0;
    std::printf(
        "| kills after ms | answered | failed | unanswered | heard twice | without a row | "
        "doubled | answered with another row |\n|---|---|---|---|---|---|---|---|\n");
    for (const auto& kills : moments) {
        if (!session || kills_left < static_cast<int>(kills.size())) {
            session.reset();
            killtrial::Paths paths{TAVCLIENTEDU_PATH, DEMO_API_PATH};
            paths.cores = 2;
            session = std::make_unique<killtrial::Session>(paths);
            std::string error;
            if (!session->Start(&error)) {
                std::fprintf(stderr, "the session did not start: %s\n", error.c_str());
                return 1;
            }
            kills_left = kKillsPerSession;
        }
        kills_left -= static_cast<int>(kills.size());
        const killtrial::Burst burst = session->BurstAndKill(saves, kills, 2);
        std::string moment;
        for (const auto& k : kills)
            moment += (moment.empty() ? "" : "+") + std::to_string(k.count());
        std::printf("| %s | %d | %d | %d | %d | %d | %d | %d |\n", moment.c_str(), burst.answered,
                    burst.failed, burst.unanswered, burst.twice_heard, burst.missing, burst.doubled,
                    burst.wrong_answers);
        std::fflush(stdout);
        if (burst.kills != static_cast<int>(kills.size()))
            std::fprintf(stderr, "%s: %d kill(s) made\n", moment.c_str(), burst.kills);
        if (burst.Sound()) ++sound;
    }
    std::printf("\nbursts whose every save was stored and answered once: %d of %zu\n", sound,
                moments.size());
    return sound == static_cast<int>(moments.size()) ? 0 : 1;
}

// "250+60" as the kills of one burst.
std::vector<std::chrono::milliseconds> Moment(const std::string& text) {
    std::vector<std::chrono::milliseconds> kills;
    std::size_t start = 0;
    for (;;) {
        const std::size_t plus = text.find('+', start);
        kills.emplace_back(std::max(0, std::atoi(text.substr(start, plus - start).c_str())));
        if (plus == std::string::npos) return kills;
        start = plus + 1;
    }
}

int main(int argc, char** argv) {
    const bool bursts = argc > 1 && std::string(argv[1]) == "--burst";
    const int presses = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int latest = argc > 2 ? std::max(0, std::atoi(argv[2])) : 400;
    // The run's folder: the sessions make theirs inside it ($TMPDIR is set before any thread).
    std::string pattern = (fs::temp_directory_path() / "renderer_kill_trial_XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("renderer_kill_trial: no temporary folder");
        return 1;
    }
    const fs::path run = pattern;
    ::setenv("TMPDIR", run.c_str(), 1);
    sigset_t signals;
    sigemptyset(&signals);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGUSR2}) sigaddset(&signals, sig);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread watcher([signals, run] {
        int sig = 0;
        if (sigwait(&signals, &sig) != 0 || sig == SIGUSR2) return;
        // The sessions go on meanwhile: they make nothing more that would outlive the removal.
        killtrial::StopMaking();
        EndChildren();
        killtrial::RemoveWhenUnused(run);
        std::_Exit(128 + sig);
    });
    const int status = [&] {
        if (bursts) {
            const int saves = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;
            std::vector<std::vector<std::chrono::milliseconds>> moments;
            for (int i = 3; i < argc; ++i) moments.push_back(Moment(argv[i]));
            if (moments.empty())
                for (const char* m : {"120", "400", "900", "250+60"}) moments.push_back(Moment(m));
            return RunBursts(saves, moments);
        }
        constexpr int kPerSession = 5;
        std::unique_ptr<killtrial::Session> session;
        int one_row = 0;
        std::printf(
            "| press | kill after ms | rows | answers heard | restart failures heard | answer "
            "names "
            "the row |\n|---|---|---|---|---|---|\n");
        for (int i = 0; i < presses; ++i) {
            if (i % kPerSession == 0) {
                session.reset();
                session = std::make_unique<killtrial::Session>(
                    killtrial::Paths{TAVCLIENTEDU_PATH, DEMO_API_PATH});
                std::string error;
                if (!session->Start(&error)) {
                    std::fprintf(stderr, "the session did not start: %s\n", error.c_str());
                    return 1;
                }
            }
            const int delay = presses > 1 ? latest * i / (presses - 1) : 0;
            const killtrial::Press press = session->PressAndKill(std::chrono::milliseconds(delay));
            std::printf("| %d | %d | %d | %d | %d | %s |\n", i + 1, delay, press.rows,
                        press.answers, press.restart_fails, press.answer_is_row ? "yes" : "no");
            std::fflush(stdout);
            if (!press.killed) std::fprintf(stderr, "press %d: no renderer was killed\n", i + 1);
            if (press.rows == 1) ++one_row;
        }
        std::printf("\npresses that stored exactly one row: %d of %d\n", one_row, presses);
        return one_row == presses ? 0 : 1;
    }();
    pthread_kill(watcher.native_handle(), SIGUSR2);
    watcher.join();
    killtrial::RemoveWhenUnused(run);
    return status;
}
