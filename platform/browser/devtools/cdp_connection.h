#pragma once
// One DevTools protocol connection over a socket whose messages are JSON texts each ended by
// a NUL byte (Chromium's --remote-debugging-pipe transport). A reader thread never blocks on
// anything but the socket: it parses each message and hands replies to their callbacks and
// events to the event handler, both on the reader thread, so those must only queue work.
// Sends may come from any thread.
#include <rapidjson/document.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/ipc/unique_fd.h"

namespace tav::browser::devtools {

// A parsed message; `value` points into `document`.
struct CdpMessage {
    std::shared_ptr<rapidjson::Document> document;
    std::string method;                       // events only
    std::string session_id;                   // "" for the browser session
    std::string error;                        // replies: the error message, "" on success
    const rapidjson::Value* value = nullptr;  // event params or reply result (never null)
    bool ok() const { return error.empty(); }
};

class CdpConnection {
  public:
    using ReplyCallback = std::function<void(const CdpMessage& reply)>;
    using EventHandler = std::function<void(const CdpMessage& event)>;

    // Takes the socket. on_closed runs once on the reader thread when the peer has gone.
    CdpConnection(UniqueFd socket, EventHandler on_event, std::function<void()> on_closed);
    ~CdpConnection();
    CdpConnection(const CdpConnection&) = delete;
    CdpConnection& operator=(const CdpConnection&) = delete;

    void Start();
    // Stops the reader; pending callbacks get an error reply. Not from the reader thread.
    void Stop();

    // Sends a command; params is a JSON object text ("" for none). The callback (may be empty)
    // runs once on the reader thread, with an error reply when the connection closes first.
    // Answers the command id, or 0 when the connection is closed.
    int64_t Send(const std::string& method, const std::string& params = "",
                 const std::string& session_id = "", ReplyCallback callback = {});
    // Sends and waits for the reply at most `timeout`. Never call it on the reader thread.
    CdpMessage SendAndWait(const std::string& method, const std::string& params,
                           const std::string& session_id, std::chrono::milliseconds timeout);

    bool closed() const { return closed_; }
    bool OnReaderThread() const { return std::this_thread::get_id() == reader_.get_id(); }

  private:
    void ReadLoop();
    void Dispatch(std::string_view text);
    void FailPending(const std::string& error);
    bool WriteAll(const std::string& bytes);

    UniqueFd socket_;
    UniqueFd wake_;  // eventfd that ends the reader
    EventHandler on_event_;
    std::function<void()> on_closed_;
    std::thread reader_;
    std::atomic<bool> closed_{false};
    std::mutex write_mutex_;
    std::mutex pending_mutex_;
    int64_t next_id_ = 1;
    std::map<int64_t, ReplyCallback> pending_;
};

}  // namespace tav::browser::devtools
