#pragma once
// The program's updater: prepared at start-up, started by the first version check that finds
// a newer version, cleaned up at shut-down. It reports what the update feed offers to the
// TavRunner and never downloads or runs anything. Its shut-down request is an orderly quit of
// the message loop with a time limit, after which the process ends.
#include <chrono>
#include <functional>
#include <string>

namespace tav::updater {
class Updater;
}

class TavRunner;

namespace tavclient {

struct UpdaterHooks {
    // Asks the message loop to quit (any thread); the normal shut-down order then runs.
    std::function<void()> quit;
    // Time the orderly shut-down may take before the process ends anyway.
    std::chrono::milliseconds shutdown_limit{15000};
    // What ends the process at the time limit; unset: uninstall the crash reporter, _exit(0).
    std::function<void()> on_time_limit;
};

// Start-up step 8: the application details (company from $TAV_COMPANY_NAME, product, version),
// no automatic checks, the two shut-down callbacks. The updater is not started here.
void SetupUpdater(UpdaterHooks hooks = {});

// The page's version check with the server's reply. A newer version than the client's
// (compared component by component as integers) with a feed address: the runner records it
// (update optional unless forced), the updater starts and reads the feed. True when newer.
// The feed's answer goes to the same runner, until the updater is cleaned up.
bool CheckClientVersion(TavRunner& runner, int force_update, const std::string& server_version,
                        const std::string& feed_url, const std::string& remark);

// A check without user interface when the updater has been started (TavRunner's service).
void CheckUpdateWithoutUi();

// Shut-down: cleans the updater up when a check started it; otherwise nothing.
void CleanupUpdater();

// The two callbacks of the update framework.
bool CanShutdownForUpdate();
void ShutdownForUpdate();
// The orderly shut-down has finished: the time limit of ShutdownForUpdate no longer applies.
void FinishShutdownForUpdate();

bool UpdaterStarted();
// The process's updater (tests wait on its checks).
tav::updater::Updater& GetUpdater();

}  // namespace tavclient
