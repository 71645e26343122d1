#pragma once
// The connection between the browser process and its renderer child: one socket of a socket
// pair carrying frames, each a 4-byte big-endian length followed by that many bytes of JSON
// (one object with its kind in "t"). A reader thread parses every frame and hands it to the
// message handler, so the handler must not wait for other threads (it may run a task of its
// own, see Call), unless it has handed the reading on (HandOffReading). Calls are frames that
// wait for their answer: the caller blocks, bounded, until the peer replies, the time runs
// out, or the peer goes away. Sends may come from any thread.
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
#include <vector>

#include "platform/browser/values.h"
#include "platform/ipc/unique_fd.h"

namespace tav::browser::devtools {

// A frame larger than this is refused when sent and ends the connection when received.
inline constexpr std::size_t kMaxChannelFrame = 64u << 20;

using ChannelDocument = std::shared_ptr<const rapidjson::Document>;

// The answer of a call: `body` is the reply's "body" object, or error says why there is none.
struct ChannelReply {
    ChannelDocument document;
    const rapidjson::Value* body = nullptr;
    std::string error;
    bool ok() const { return body != nullptr; }
};

class RendererChannel {
  public:
    // A frame that is not a reply; for a call ("t":"call") the handler answers with Reply.
    using MessageHandler = std::function<void(const ChannelDocument& message)>;

    // Takes the socket. on_closed runs once on the reader thread when the peer has gone.
    RendererChannel(UniqueFd socket, MessageHandler on_message, std::function<void()> on_closed);
    ~RendererChannel();
    RendererChannel(const RendererChannel&) = delete;
    RendererChannel& operator=(const RendererChannel&) = delete;

    void Start();
    // Ends the reader and the connection; waiting calls answer an error. Not from a thread of
    // the channel (its reader, or a handler that handed the reading on).
    void Stop();

    // Sends one JSON object text; false when the connection is gone or the frame too large.
    bool Send(const std::string& json);
    // Sends {"t":"call","id":N,"body":body} and waits for {"t":"reply","id":N,"body":{...}}.
    // on_reply, when given, runs on the reader thread with the reply as soon as it has come
    // (before Call returns it, and before any later frame is handled), so that whoever waits
    // for the answer needs no wake-up of the calling thread; it does not run for errors.
    // On the reader thread (a message handler that runs its work at once) the call reads the
    // frames itself until its reply has come: the frames before it go to the handler meanwhile,
    // which must then queue their work.
    using ReplyHandler = std::function<void(const ChannelReply& reply)>;
    ChannelReply Call(const std::string& body, std::chrono::milliseconds limit,
                      ReplyHandler on_reply = {});
    // Call in two steps: StartCall sends the frame at once and never waits; FinishCall then
    // waits for the reply as Call does (on any thread, once per call). on_reply runs as for Call.
    struct PendingCall;
    using CallTicket = std::shared_ptr<PendingCall>;
    CallTicket StartCall(const std::string& body, ReplyHandler on_reply = {});
    ChannelReply FinishCall(const CallTicket& call, std::chrono::milliseconds limit);
    // Answers a call frame (its "id").
    bool Reply(int64_t call_id, const std::string& body);
    // Ends the calls that wait now with that error; the connection stays.
    void CancelCalls(const std::string& error) { FailPending(error); }

    // From a message handler, on the reading thread: the channel's second thread takes over
    // the reading of the frames that follow (started at the first hand-off), so that this
    // handler may go on with long work, even wait for this channel's replies, without holding
    // up the frames behind it. False, the reading kept, when the second thread is busy with
    // a handed-off handler of its own. Once the handler returns, its thread waits to read
    // again. Frames are still handled one after another in their order; only the handed-off
    // handler runs beside the later ones.
    bool HandOffReading();

    bool closed() const { return closed_; }
    // Whether the calling thread reads the frames now.
    bool OnReaderThread() const { return leader_.load() == std::this_thread::get_id(); }

    struct PendingCall {
        int64_t id = 0;
        bool done = false;
        ChannelReply reply;
        ReplyHandler on_reply;
    };

  private:
    // A thread of the channel: waits until the reading is free, reads until it hands the
    // reading on (then waits again) or the connection is over.
    void ReadLoop();
    // Reader thread: waits up to timeout_ms (-1: no limit) for bytes, then handles each whole
    // frame that has come, or those up to the reply of `until` (the rest stay for later).
    // False when the connection is over (stopped_ tells whether by Stop).
    bool ReadSome(int timeout_ms, const PendingCall* until = nullptr);
    // Handles the whole frames in the buffer (up to the reply of `until`); false when one is
    // over the limit.
    bool DispatchBuffered(const PendingCall* until);
    bool Answered(const PendingCall* call);
    void Dispatch(const char* data, std::size_t size);
    void Close();
    void FailPending(const std::string& error);

    UniqueFd socket_;
    UniqueFd wake_;  // eventfd that ends the reader
    MessageHandler on_message_;
    std::function<void()> on_closed_;
    std::thread reader_;
    std::thread spare_;  // takes over the reading at a hand-off; under lead_mutex_
    std::mutex lead_mutex_;
    std::condition_variable lead_cv_;
    std::atomic<std::thread::id> leader_{};  // the reading thread; none while handed on
    int followers_ = 0;                      // threads waiting to read; under lead_mutex_
    bool over_ = false;                      // the reading has ended; under lead_mutex_
    // Reading thread only: bytes not yet taken as frames start at in_start_.
    std::vector<char> in_;
    std::size_t in_start_ = 0;
    bool stopped_ = false;
    std::atomic<bool> closed_{false};
    std::mutex write_mutex_;
    std::mutex pending_mutex_;
    std::condition_variable pending_cv_;
    int64_t next_call_ = 1;
    std::map<int64_t, std::shared_ptr<PendingCall>> pending_;
};

// List values on the wire: a JSON array whose entries keep their types (doubles are always
// written with a fraction, so that 2.0 stays a double).
std::string ListValueToJson(const ListValue& list);
ListValue ListValueFromJson(const rapidjson::Value& array);

}  // namespace tav::browser::devtools
