#pragma once
// Message windows between processes of one user, in place of hidden windows that receive
// WM_COPYDATA. A "window" is a Unix-domain socket in the runtime folder named from its class
// and title; both are matched without regard to letter case, as the window lookup of the
// original platform does. A copy-data record keeps its dwData and its bytes exactly.
//
// A window may also have a scope, compared exactly: the windows of one class and title in
// different scopes are different windows. Processes that serve one data folder (the companion
// and the client that talks to it) name their windows with that folder's key, so that two
// sessions sharing a runtime folder never reach each other's. No scope is a scope of its own.
//
// A send is synchronous: it returns when the receiving window's handler has returned (the
// receiver then acknowledges with the handler's result), or when the time-out has passed.
// The receiver accepts records only from peers of its own user (checked with SO_PEERCRED)
// and only up to its maximum record size.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/ipc/unique_fd.h"

namespace tav {

// One received block, valid only during the handler call (as a COPYDATASTRUCT is).
struct CopyData {
    uint64_t dw_data = 0;
    std::string_view bytes;  // cbData bytes; empty for a block without data
};

// Runs on the window's receive thread, one record at a time in arrival order; its result goes
// back to the sender. A sender waits for it, so a handler should copy and queue, not work.
// A handler may send to other windows (a relay), never to its own: that send would wait out
// its whole time-out.
using CopyDataHandler = std::function<int64_t(const CopyData&)>;

struct LocalWindowOptions {
    // Larger records are refused before their bytes are read.
    size_t max_record_size = 1 << 20;
    // The user whose processes may send; others are dropped unanswered. Unset: our own uid.
    std::optional<uid_t> allowed_uid;
    // A sender that has connected must deliver its whole record within this time.
    std::chrono::milliseconds read_timeout{5000};
    // The window's scope (see above); empty for none.
    std::string scope;
};

class LocalWindow {
  public:
    // Creates the window and starts its receive thread. Fails (nullptr, reason in `error`)
    // when a live window of the same class and title exists or the socket cannot be made.
    static std::unique_ptr<LocalWindow> Create(std::string_view window_class,
                                               std::string_view title, CopyDataHandler handler,
                                               std::string* error = nullptr,
                                               const LocalWindowOptions& options = {});
    // Stops receiving (waits for a running handler), removes the socket.
    ~LocalWindow();
    LocalWindow(const LocalWindow&) = delete;
    LocalWindow& operator=(const LocalWindow&) = delete;

    const std::string& socket_path() const { return socket_path_; }

  private:
    LocalWindow() = default;
    void ReceiveLoop();
    void ServeConnection(int fd);

    std::string socket_path_;
    CopyDataHandler handler_;
    LocalWindowOptions options_;
    uid_t allowed_uid_ = 0;
    UniqueFd lock_fd_;  // held for the window's life: one live window per name
    UniqueFd listen_fd_;
    UniqueFd wake_fd_;  // eventfd that ends the receive thread
    std::thread thread_;
};

// What FindLocalWindow returns: the address of a live window (a window handle stand-in).
struct LocalWindowTarget {
    std::string socket_path;
};

// The socket file of a window of that class, title and scope.
std::string LocalWindowSocketPath(std::string_view window_class, std::string_view title,
                                  std::string_view scope = {});

// The window of that class, title and scope when one is alive and accepting; nullopt
// otherwise. Quiet: a missing window is a normal answer, not an error.
std::optional<LocalWindowTarget> FindLocalWindow(std::string_view window_class,
                                                 std::string_view title,
                                                 std::string_view scope = {});

// The process behind the live window of that class, title and scope (its socket's peer), or -1.
pid_t LocalWindowPid(std::string_view window_class, std::string_view title,
                     std::string_view scope = {});

enum class SendStatus {
    kDelivered,  // the handler ran; `reply` holds its result
    kNotFound,   // no live window at the target
    kRefused,    // the window would not take the record (too large, other user, bad form)
    kTimeout,    // not delivered or not acknowledged in time
    kFailed,     // another system error (`error` holds errno)
};

struct SendResult {
    SendStatus status = SendStatus::kFailed;
    int64_t reply = 0;
    int error = 0;
    bool ok() const { return status == SendStatus::kDelivered; }
};

// Sends one record and waits for the handler's result, at most `timeout` in all. Makes no
// heap allocation and takes no lock, so a crash handler may use it with a target found
// beforehand. SIGPIPE is never raised.
SendResult SendCopyData(const LocalWindowTarget& target, uint64_t dw_data, std::string_view bytes,
                        std::chrono::milliseconds timeout);

// Finds the window and sends; kNotFound when there is none.
SendResult SendCopyDataTo(std::string_view window_class, std::string_view title, uint64_t dw_data,
                          std::string_view bytes, std::chrono::milliseconds timeout,
                          std::string_view scope = {});

}  // namespace tav
