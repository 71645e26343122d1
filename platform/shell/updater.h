#pragma once
// The update framework of the program, on Linux: it reads the appcast named by the program
// and reports through its callbacks whether a newer version exists. It never downloads or
// runs anything; on Linux the package manager installs updates.
//
// Calls from the program's thread; the check itself runs on the updater's own thread and the
// callbacks are called there.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/shell/appcast.h"

namespace tav::updater {

struct FetchLimits {
    std::size_t max_bytes = 1 << 20;  // an appcast is a few kilobytes
    std::chrono::milliseconds connect_timeout{10000};
    std::chrono::milliseconds total_timeout{30000};
    int max_redirects = 3;
};

// The body of an http or https address, within the limits; false with the reason otherwise.
// `cancel` (optional) is polled during the transfer and ends it when it turns true.
bool FetchAppcast(const std::string& url, const FetchLimits& limits, const std::string& user_agent,
                  const std::atomic<bool>* cancel, std::string* body, std::string* error);

enum class CheckOutcome { kUpdateAvailable, kUpToDate, kError };

struct CheckResult {
    CheckOutcome outcome = CheckOutcome::kError;
    AppcastItem item;   // the feed's newest item (kUpdateAvailable, kUpToDate)
    std::string error;  // kError
};

class Updater {
  public:
    Updater() = default;
    ~Updater();  // Cleanup()
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    void SetAppDetails(const std::string& company, const std::string& product,
                       const std::string& version);
    // Kept for the framework's form; this updater never checks on its own.
    void SetAutomaticCheckForUpdates(bool on);
    void SetAppcastUrl(const std::string& url);
    void SetFetchLimits(const FetchLimits& limits);

    // The program may be asked to quit for an update: whether it can, and the request itself.
    void SetCanShutdownCallback(std::function<bool()> callback);
    void SetShutdownRequestCallback(std::function<void()> callback);
    // What a check found (the updater's thread).
    void SetUpdateAvailableCallback(std::function<void(const AppcastItem&)> callback);
    void SetUpToDateCallback(std::function<void()> callback);
    void SetErrorCallback(std::function<void(const std::string&)> callback);

    // Makes the updater ready for checks (again, after a Cleanup).
    void Init();
    bool initialized() const;
    // Starts a check in the background. A check already running absorbs this one. No-op
    // before Init.
    void CheckUpdateWithoutUi();
    // Fetches and reads the appcast now, on the caller's thread, without callbacks.
    CheckResult CheckNow();
    // Waits until no check runs; false when `timeout` passed first.
    bool WaitIdle(std::chrono::milliseconds timeout);
    // Cuts a running check short, waits for it and forgets Init.
    void Cleanup();

    // Asks the program whether it can quit and, when it can, asks it to. True when asked.
    // Nothing of this updater calls it: no update is ever installed from here.
    bool RequestShutdown();

  private:
    void Run();

    mutable std::mutex mutex_;
    std::condition_variable idle_;
    std::string company_, product_, version_, appcast_url_;
    bool automatic_ = false;
    FetchLimits limits_;
    std::function<bool()> can_shutdown_;
    std::function<void()> shutdown_request_;
    std::function<void(const AppcastItem&)> on_available_;
    std::function<void()> on_up_to_date_;
    std::function<void(const std::string&)> on_error_;
    bool initialized_ = false;
    bool running_ = false;
    std::atomic<bool> cancel_{false};
    std::thread worker_;
};

}  // namespace tav::updater
