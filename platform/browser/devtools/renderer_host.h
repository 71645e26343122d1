#pragma once
// The browser process's side of the renderer child: starts the program again as
// "--type=renderer --channel-fd=N --call-fd=M [--settings-fd=K]" with only that end of a socket
// pair, the listener of the synchronous call road and the handed settings inherited, holds the
// channel to it, and ends it at shut-down (asked to quit, waited for, then killed). A child that
// dies is reaped and started again by Restart; until then calls answer an error. The channel and
// the child's id may be read on any thread while the owner restarts the child.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/browser/devtools/renderer_channel.h"

namespace tav::browser::devtools {

class RendererHost {
  public:
    // program: the executable to start ("" for this process's own, /proc/self/exe).
    RendererHost(std::string program, RendererChannel::MessageHandler on_message,
                 std::function<void()> on_gone);
    // Ends a child that still runs (without waiting).
    ~RendererHost();
    RendererHost(const RendererHost&) = delete;
    RendererHost& operator=(const RendererHost&) = delete;

    // Every child started from now on is handed these bytes: a sealed memory file that
    // "--settings-fd=N" names, the same for every child of the run. Before the first Start.
    void HandSettings(const std::string& bytes);

    bool Start(std::string* error);
    // Makes the call road's listener and secret for the run (Start does it too, once): the
    // port is known before the browser starts, which reaches that port and no other of this
    // machine. The port, 0 when the run has no call road.
    int OpenCallRoad();
    // After the child's end: reaps the old child (killing it first when it still runs) and
    // starts a new one with a new channel. Never on the old channel's reader thread.
    bool Restart(std::string* error);
    bool Send(const std::string& json) {
        auto channel = Channel();
        return channel && channel->Send(json);
    }
    ChannelReply Call(const std::string& body, std::chrono::milliseconds limit,
                      RendererChannel::ReplyHandler on_reply = {});
    // Call in two steps (RendererChannel::StartCall, FinishCall) on the child of the start.
    struct CallInFlight {
        std::shared_ptr<RendererChannel> channel;
        RendererChannel::CallTicket ticket;
        std::string error;       // why none was sent
        bool too_large = false;  // none was sent: larger than the channel carries
    };
    CallInFlight StartCall(const std::string& body, RendererChannel::ReplyHandler on_reply = {});
    static ChannelReply FinishCall(const CallInFlight& call, std::chrono::milliseconds limit);
    // From the channel's message handler: RendererChannel::HandOffReading.
    bool HandOffReading() {
        auto channel = Channel();
        return channel && channel->HandOffReading();
    }
    // Answers a call of the child `child` (the pid it had when the call came); a child that has
    // been replaced meanwhile is not answered, so its call id cannot reach its successor.
    bool ReplyTo(pid_t child, int64_t call_id, const std::string& body) {
        std::shared_ptr<RendererChannel> channel;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (pid_ != child || child <= 0) return false;
            channel = channel_;
        }
        return channel && channel->Reply(call_id, body);
    }
    // Ends the calls that wait and refuses further ones (shut-down).
    void CancelCalls() {
        refusing_ = true;
        if (auto channel = Channel()) channel->CancelCalls("the program is shutting down");
    }
    // Tells the child to quit, waits at most `limit` for it, then kills it; reaps it either way.
    void Shutdown(std::chrono::milliseconds limit);

    pid_t pid() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return pid_;
    }
    // How the last child ended ("exit code N", "signal N"); "" while none has been reaped.
    std::string last_end() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return last_end_;
    }
    // The run's secret of the call road ("" when there is none). The listener and the secret
    // stay the same for every child of the run, so that pages keep their road over a restart.
    std::string call_secret() const {
        return call_listener_.valid() ? call_secret_ : std::string();
    }
    bool gone() const {
        auto channel = Channel();
        return !channel || channel->closed();
    }

  private:
    std::shared_ptr<RendererChannel> Channel() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return channel_;
    }
    bool Reap(std::chrono::milliseconds limit);

    std::string program_;
    RendererChannel::MessageHandler on_message_;
    std::function<void()> on_gone_;
    mutable std::mutex mutex_;  // guards channel_ and pid_
    std::shared_ptr<RendererChannel> channel_;
    pid_t pid_ = -1;
    std::string last_end_;
    std::atomic<bool> refusing_{false};
    UniqueFd call_listener_;
    std::string call_secret_;
    UniqueFd settings_;  // the handed settings' memory file; invalid when none
};

}  // namespace tav::browser::devtools
