#pragma once
// The browser process's side of the renderer child: starts the program again as
// "--type=renderer --channel-fd=N" with only that end of a socket pair inherited, holds the
// channel to it, and ends it at shut-down (asked to quit, waited for, then killed). A child
// that dies is not restarted: calls then answer an error.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/browser/devtools/renderer_channel.h"

namespace tav::browser::devtools {

class RendererHost {
public:
    // program: the executable to start ("" for this process's own, /proc/self/exe).
    RendererHost(std::string program, RendererChannel::MessageHandler on_message, std::function<void()> on_gone);
    // Ends a child that still runs (without waiting).
    ~RendererHost();
    RendererHost(const RendererHost&) = delete;
    RendererHost& operator=(const RendererHost&) = delete;

    bool Start(std::string* error);
    bool Send(const std::string& json) { return channel_ && channel_->Send(json); }
    ChannelReply Call(const std::string& body, std::chrono::milliseconds limit,
                      RendererChannel::ReplyHandler on_reply = {});
    // Ends the calls that wait and refuses further ones (shut-down).
    void CancelCalls() {
        refusing_ = true;
        if (channel_) channel_->CancelCalls("the program is shutting down");
    }
    // Tells the child to quit, waits at most `limit` for it, then kills it; reaps it either way.
    void Shutdown(std::chrono::milliseconds limit);

    pid_t pid() const { return pid_; }
    bool gone() const { return !channel_ || channel_->closed(); }

private:
    bool Reap(std::chrono::milliseconds limit);

    std::string program_;
    RendererChannel::MessageHandler on_message_;
    std::function<void()> on_gone_;
    std::unique_ptr<RendererChannel> channel_;
    pid_t pid_ = -1;
    std::atomic<bool> refusing_{false};
};

}  // namespace tav::browser::devtools
