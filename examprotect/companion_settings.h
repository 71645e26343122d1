#pragma once
// The companion's tunable values: the API server address and every interval and bound of
// its loops. Each is a setting of the program's settings (tav::Settings(): section
// [companion] of settings.ini, or the environment variable named below), which the client
// and all four of the companion's processes read alike. Tests shorten the intervals through
// the same variables (or Override within one process).
#include <cstdint>
#include <string>

namespace examprotect {

struct CompanionSettings {
    // TAV_EXAM_API_URL: base address of the product's API, ending with "/". Empty when not
    // set: nothing is then sent to any server.
    std::string apiBaseUrl;
    // TAV_EXAM_MESSAGE_WAIT_MS: longest sleep of a message thread between checks of its flag.
    int messageWaitMs = 1000;
    // TAV_EXAM_WATCH_MS: how often the guard looks for its workers' windows.
    int watchIntervalMs = 3000;
    // TAV_EXAM_DETECT_WAIT_MS: the longest single wait of a detector thread.
    int detectWaitMs = 5000;
    // TAV_EXAM_UPLOAD_IDLE_MS: a recording or evaluation-log pass runs at the latest this
    // long after the previous one (unless failed passes back off longer); once the client is
    // gone, the worker ends at the latest this long after it saw it go, whatever is left.
    int uploadIdleMs = 25000;
    // TAV_EXAM_SCORE_IDLE_MS: the same for the score detector.
    int scoreIdleMs = 60000;
    // TAV_EXAM_OSS_WAIT_MS: idle wait of the object-storage worker.
    int ossWaitMs = 1000;
    // TAV_EXAM_OSS_PAUSE_MS: pause after every put.
    int ossPauseMs = 60;
    // TAV_EXAM_SEND_TIMEOUT_MS: longest wait for another window to take a record.
    int sendTimeoutMs = 5000;
    // TAV_EXAM_BACKOFF_MS / TAV_EXAM_BACKOFF_MAX_MS: first and longest pause after a failure
    // (a put of a file, a request of a score, points record or evaluation log, a whole pass
    // that met an error); it doubles with each failure in a row of the same thing. A failed
    // thing is tried again after its pause, without limit, while the worker runs.
    int backoffBaseMs = 1000;
    int backoffMaxMs = 300000;
    // TAV_EXAM_RESTART_LIMIT within TAV_EXAM_RESTART_WINDOW_MS: more restarts of one worker
    // than this in the window stop the guard from restarting it.
    int restartLimit = 5;
    int restartWindowMs = 60000;
    // TAV_EXAM_WORKER_GRACE_MS: how long a running worker may be without its window (starting
    // up, or closing) before the guard takes it for hung, ends it and starts it again.
    int workerGraceMs = 30000;

    // The pause after the `failures`-th failure in a row (1 or more): the first pause doubled
    // failures - 1 times, at most the longest, and never below kMinPauseMs.
    int64_t BackoffMs(int failures) const;
    // Whether a server address is configured: requests can be sent at all.
    bool ServerConfigured() const;

    // The settings of this process, taken from the program's settings on first use.
    static const CompanionSettings& Get();
    // Replaces the settings of this process (tests).
    static void Override(const CompanionSettings& settings);
    // The values the program's settings give.
    static CompanionSettings FromSettings();
};

// The shortest pause a failure is followed by, whatever the settings say: no retry loop spins.
inline constexpr int64_t kMinPauseMs = 10;

// Milliseconds of a monotonic clock; detectors take it through a replaceable function.
int64_t SteadyNowMs();

}  // namespace examprotect
