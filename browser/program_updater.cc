/*
 * Connects the page's version check with the update library and bounds the time a shut-down for an
 * update may take. A newer version found by CheckClientVersion is stored in one process-wide state
 * and given to the runner, then the library reads the feed and OnUpdateAvailable replaces the
 * runner's information with the feed's. SetupUpdater must run first, because it registers the
 * callbacks. ShutdownForUpdate starts a watchdog thread, which FinishShutdownForUpdate has to stop
 * and join.
 */
#include "browser/program_updater.h"

#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "browser/client_version.h"
#include "browser/crash_handling.h"
#include "browser/startup.h"
#include "common/log_helper.h"
#include "common/settings/program_settings.h"
#include "platform/shell/updater.h"
#include "tavurin/runner/tav_runner.h"

namespace tavclient {

namespace {

// Shared by the version check, the library's callbacks and the watchdog thread, under the mutex.
// The watchdog must be joined before this is destroyed, because destroying a joinable std::thread
// terminates the process.
struct UpdaterState {
    std::mutex mutex;
    std::condition_variable finished_cv;
    UpdaterHooks hooks;
    bool started = false;
    bool optional = true;  // of the last newer version the check found
    std::string server_version;
    std::string remark;
    TavRunner* runner = nullptr;  // of the check that started the updater, until clean-up
    bool shutdown_requested = false;
    bool shutdown_finished = false;
    std::thread watchdog;
};

UpdaterState& State() {
    static UpdaterState state;
    return state;
}

// _exit skips exit handlers and static destructors, so the shut-down that overran cannot hold up
// the end here.
void EndProcessNow() {
    UninstallCrashReporter();
    ::_exit(0);
}

// The feed's newest item is newer than the client: the runner shows the feed's version with
// the check's remark (the server's version text when the feed has no short version).
void OnUpdateAvailable(const tav::updater::AppcastItem& item) {
    UpdaterState& state = State();
    bool optional;
    std::string remark;
    TavRunner* runner;
    {
        // Copied out so that the runner is called without the mutex. After CleanupUpdater the
        // pointer is null and the version is only logged.
        std::lock_guard<std::mutex> guard(state.mutex);
        // The update is optional only if both sides agree: a forced check or a critical feed item
        // makes it mandatory.
        optional = state.optional && !item.critical;
        remark = state.remark;
        runner = state.runner;
    }
    TAV_LOG("updater: version %s is available", item.DisplayVersion().c_str());
    if (runner) runner->SetNewVersionInfo(optional, "v" + item.DisplayVersion(), remark);
}

}  // namespace

tav::updater::Updater& GetUpdater() {
    static tav::updater::Updater updater;
    return updater;
}

void SetupUpdater(UpdaterHooks hooks) {
    tav::updater::Updater& updater = GetUpdater();
    updater.SetAppDetails(tav::Settings().company_name, kProductName, kClientVersion);
    updater.SetAutomaticCheckForUpdates(false);
    updater.SetCanShutdownCallback(CanShutdownForUpdate);
    updater.SetShutdownRequestCallback(ShutdownForUpdate);
    updater.SetUpdateAvailableCallback(OnUpdateAvailable);
    updater.SetUpToDateCallback(
        [] { TAV_LOG("updater: the update feed offers no newer version"); });
    updater.SetErrorCallback(
        [](const std::string& error) { TAV_LOG("updater: %s", error.c_str()); });
    UpdaterState& state = State();
    std::lock_guard<std::mutex> guard(state.mutex);
    state.hooks = std::move(hooks);
    // A new set-up starts a new cycle, unless an update shut-down is still under way.
    if (!state.watchdog.joinable()) {
        // The watchdog stays joinable until FinishShutdownForUpdate takes it, even if its function
        // has returned. Clearing the request earlier would let a second one assign over a joinable
        // thread, which terminates the process.
        state.shutdown_requested = false;
        state.shutdown_finished = false;
    }
}

bool CheckClientVersion(TavRunner& runner, int force_update, const std::string& server_version,
                        const std::string& feed_url, const std::string& remark) {
    // The overload given the client's own version does the comparing; the lambda holds what
    // follows from a newer one. The runner is kept as a plain pointer, so it must live until
    // CleanupUpdater.
    return CheckClientVersion(force_update, server_version, feed_url, remark, kClientVersion,
                              [&runner](const NewVersionInfo& info) {
                                  UpdaterState& state = State();
                                  {
                                      // Stored before the check starts, because OnUpdateAvailable
                                      // reads these fields, and unlocked again before it, because
                                      // that callback takes the same mutex.
                                      std::lock_guard<std::mutex> guard(state.mutex);
                                      state.started = true;
                                      state.optional = info.optional;
                                      state.server_version = info.version;
                                      state.remark = info.remark;
                                      state.runner = &runner;
                                  }
                                  runner.SetNewVersionInfo(info.optional, info.version,
                                                           info.remark);
                                  tav::updater::Updater& updater = GetUpdater();
                                  updater.SetAppcastUrl(info.feed_url);
                                  updater.Init();
                                  updater.CheckUpdateWithoutUi();
                              });
}

void CheckUpdateWithoutUi() {
    if (UpdaterStarted()) GetUpdater().CheckUpdateWithoutUi();
}

void CleanupUpdater() {
    if (!UpdaterStarted()) return;
    // Called with the mutex free, since the library's callbacks may need it; the runner is
    // forgotten only afterwards.
    GetUpdater().Cleanup();
    std::lock_guard<std::mutex> guard(State().mutex);
    State().started = false;
    State().runner = nullptr;
}

bool UpdaterStarted() {
    std::lock_guard<std::mutex> guard(State().mutex);
    return State().started;
}

bool CanShutdownForUpdate() { return true; }

void ShutdownForUpdate() {
    UpdaterState& state = State();
    std::function<void()> quit;
    {
        std::lock_guard<std::mutex> guard(state.mutex);
        // A repeated request ends here, so one cycle has one watchdog and one quit.
        if (state.shutdown_requested) return;
        state.shutdown_requested = true;
        quit = state.hooks.quit;
        const auto limit = state.hooks.shutdown_limit;
        std::function<void()> on_limit =
            state.hooks.on_time_limit ? state.hooks.on_time_limit : EndProcessNow;
        // The watchdog ends the process only when the orderly shut-down overruns its limit.
        state.watchdog = std::thread([limit, on_limit] {
            UpdaterState& s = State();
            std::unique_lock<std::mutex> lock(s.mutex);
            // The predicate covers a finish flagged before the wait began as well as spurious
            // wake-ups. With the default limit, 15000 ms without a finish make it return false,
            // and on_limit runs.
            if (s.finished_cv.wait_for(lock, limit, [&s] { return s.shutdown_finished; })) return;
            lock.unlock();
            on_limit();
        });
    }
    // Called after unlocking, so the hook may itself use functions that take the mutex. Without a
    // hook only the watchdog acts.
    if (quit) quit();
}

void FinishShutdownForUpdate() {
    UpdaterState& state = State();
    std::thread watchdog;
    {
        std::lock_guard<std::mutex> guard(state.mutex);
        state.shutdown_finished = true;
        // Moved out so that the join happens unlocked: the watchdog needs the mutex to leave its
        // wait, and joining under it would deadlock. This must not be called from on_time_limit,
        // which runs on the watchdog's thread, as a thread cannot join itself.
        watchdog = std::move(state.watchdog);
    }
    state.finished_cv.notify_all();
    if (watchdog.joinable()) watchdog.join();
}

}  // namespace tavclient
