#include "platform/browser/devtools/renderer_channel.h"

#include <poll.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "common/json_text.h"
#include "platform/browser/devtools/cdp_json.h"

namespace tav::browser::devtools {

namespace {

// A peer that stops reading must not hold a sender for ever.
constexpr int kSendLimitSeconds = 10;
constexpr int kMaxListDepth = 64;

using ListWriter = rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>,
                                     rapidjson::CrtAllocator, rapidjson::kWriteNanAndInfFlag>;

void WriteList(const ListValue& list, ListWriter& w, int depth) {
    w.StartArray();
    for (std::size_t i = 0; i < list.GetSize(); ++i) {
        switch (list.GetType(i)) {
            case ValueType::kNull:
                w.Null();
                break;
            case ValueType::kBool:
                w.Bool(list.GetBool(i));
                break;
            case ValueType::kInt:
                w.Int(list.GetInt(i));
                break;
            case ValueType::kDouble:
                w.Double(list.GetDouble(i));
                break;
            case ValueType::kString: {
                const std::string s = list.GetString(i);
                w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
                break;
            }
            case ValueType::kList:
                if (depth < kMaxListDepth) {
                    WriteList(list.GetList(i), w, depth + 1);
                } else {
                    w.Null();
                }
                break;
        }
    }
    w.EndArray();
}

void ReadList(const rapidjson::Value& array, ListValue& list, int depth) {
    list.SetSize(array.Size());
    for (rapidjson::SizeType i = 0; i < array.Size(); ++i) {
        const rapidjson::Value& v = array[i];
        if (v.IsBool()) {
            list.SetBool(i, v.GetBool());
        } else if (v.IsInt()) {
            list.SetInt(i, v.GetInt());
        } else if (v.IsNumber()) {
            list.SetDouble(i, v.GetDouble());
        } else if (v.IsString()) {
            list.SetString(i, std::string(v.GetString(), v.GetStringLength()));
        } else if (v.IsArray() && depth < kMaxListDepth) {
            ListValue inner;
            ReadList(v, inner, depth + 1);
            list.SetList(i, std::move(inner));
        } else {
            list.SetNull(i);
        }
    }
}

}  // namespace

std::string ListValueToJson(const ListValue& list) {
    rapidjson::StringBuffer buffer;
    ListWriter w(buffer);
    WriteList(list, w, 0);
    return std::string(buffer.GetString(), buffer.GetSize());
}

ListValue ListValueFromJson(const rapidjson::Value& array) {
    ListValue list;
    if (array.IsArray()) ReadList(array, list, 0);
    return list;
}

RendererChannel::RendererChannel(UniqueFd socket, MessageHandler on_message,
                                 std::function<void()> on_closed)
    : socket_(std::move(socket)),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      on_message_(std::move(on_message)),
      on_closed_(std::move(on_closed)) {
    timeval limit{kSendLimitSeconds, 0};
    ::setsockopt(socket_.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

RendererChannel::~RendererChannel() { Stop(); }

void RendererChannel::Start() {
    if (reader_.joinable() || !socket_.valid()) return;
    reader_ = std::thread([this] { ReadLoop(); });
}

void RendererChannel::Stop() {
    const auto self = std::this_thread::get_id();
    if (reader_.joinable() && reader_.get_id() != self) {
        uint64_t one = 1;
        ssize_t ignored = ::write(wake_.get(), &one, sizeof one);
        (void)ignored;
        reader_.join();
        // Only the reading thread starts the second one: with the first ended, it is final.
        std::thread spare;
        {
            std::lock_guard<std::mutex> lock(lead_mutex_);
            if (spare_.joinable() && spare_.get_id() != self) spare = std::move(spare_);
        }
        if (spare.joinable()) spare.join();
    }
    Close();
}

bool RendererChannel::HandOffReading() {
    {
        std::lock_guard<std::mutex> lock(lead_mutex_);
        if (over_ || !OnReaderThread()) return false;
        if (followers_ == 0) {
            // The second thread runs a handed-off handler (or is on its way back to waiting).
            if (spare_.joinable()) return false;
            spare_ = std::thread([this] { ReadLoop(); });
        }
        leader_ = std::thread::id();
    }
    // Woken once the lock is free: woken under it, the waiting thread would only run into the
    // lock and sleep again until this one lets go (two wake-ups on the page's road, not one).
    lead_cv_.notify_one();
    return true;
}

void RendererChannel::Close() {
    if (!closed_.exchange(true) && socket_.valid()) {
        // The peer sees the end at once, even while it waits in a call of its own.
        ::shutdown(socket_.get(), SHUT_RDWR);
    }
    FailPending("the renderer connection is closed");
}

bool RendererChannel::Send(const std::string& json) {
    if (closed_ || json.size() > kMaxChannelFrame) return false;
    const uint32_t size = static_cast<uint32_t>(json.size());
    unsigned char header[4] = {
        static_cast<unsigned char>(size >> 24), static_cast<unsigned char>(size >> 16),
        static_cast<unsigned char>(size >> 8), static_cast<unsigned char>(size)};
    // Length and body leave in one write: the peer's reader wakes once for the whole frame.
    iovec parts[2] = {{header, sizeof header}, {const_cast<char*>(json.data()), json.size()}};
    std::lock_guard<std::mutex> lock(write_mutex_);
    iovec* next = parts;
    int left = 2;
    while (left > 0) {
        msghdr message{};
        message.msg_iov = next;
        message.msg_iovlen = static_cast<std::size_t>(left);
        ssize_t n = ::sendmsg(socket_.get(), &message, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A frame cut short leaves the stream out of step: the connection is over.
            closed_ = true;
            ::shutdown(socket_.get(), SHUT_RDWR);
            return false;
        }
        auto done = static_cast<std::size_t>(n);
        while (left > 0 && done >= next->iov_len) {
            done -= next->iov_len;
            ++next;
            --left;
        }
        if (left > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + done;
            next->iov_len -= done;
        }
    }
    return true;
}

ChannelReply RendererChannel::Call(const std::string& body, std::chrono::milliseconds limit,
                                   ReplyHandler on_reply) {
    return FinishCall(StartCall(body, std::move(on_reply)), limit);
}

RendererChannel::CallTicket RendererChannel::StartCall(const std::string& body,
                                                       ReplyHandler on_reply) {
    auto pending = std::make_shared<PendingCall>();
    pending->on_reply = std::move(on_reply);
    int64_t id;
    {
        std::lock_guard<std::mutex> lock(pending_mutex_);
        if (closed_) {
            pending->reply.error = "the renderer connection is closed";
            pending->done = true;
            return pending;
        }
        id = next_call_++;
        pending->id = id;
        pending_[id] = pending;
    }
    if (!Send(JsonObject().Add("t", "call").Add("id", id).Raw("body", body).Text())) {
        std::lock_guard<std::mutex> lock(pending_mutex_);
        pending_.erase(id);
        pending->reply.error = "the renderer connection is closed";
        pending->done = true;
    }
    return pending;
}

ChannelReply RendererChannel::FinishCall(const CallTicket& pending,
                                         std::chrono::milliseconds limit) {
    const int64_t id = pending->id;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // On the reading thread nobody else reads the replies: this thread does, until this call's
    // has come, or until a handler it ran meanwhile handed the reading on.
    while (OnReaderThread()) {
        {
            std::lock_guard<std::mutex> lock(pending_mutex_);
            if (pending->done) return pending->reply;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        if (!ReadSome(static_cast<int>(std::min<int64_t>(left.count(), 1 << 30)), pending.get())) {
            // Over (the peer's end or a Stop): the reader loop sees it again and ends.
            Close();
            break;
        }
    }
    std::unique_lock<std::mutex> lock(pending_mutex_);
    if (!pending_cv_.wait_until(lock, deadline, [&pending] { return pending->done; })) {
        if (pending_.erase(id) != 0) {
            pending->reply.error = "the renderer did not answer in time";
        } else {
            // The reply came just now and is being handled: it is the answer.
            pending_cv_.wait(lock, [&pending] { return pending->done; });
        }
    }
    return pending->reply;
}

bool RendererChannel::Reply(int64_t call_id, const std::string& body) {
    return Send(JsonObject().Add("t", "reply").Add("id", call_id).Raw("body", body).Text());
}

void RendererChannel::FailPending(const std::string& error) {
    std::lock_guard<std::mutex> lock(pending_mutex_);
    for (auto& [id, call] : pending_) {
        call->reply.error = error;
        call->done = true;
    }
    pending_.clear();
    pending_cv_.notify_all();
}

void RendererChannel::ReadLoop() {
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(lead_mutex_);
            ++followers_;
            lead_cv_.wait(lock, [this] { return over_ || leader_.load() == std::thread::id(); });
            --followers_;
            if (over_) return;
            leader_ = std::this_thread::get_id();
        }
        bool going = true;
        while (going && OnReaderThread()) going = ReadSome(-1);
        if (going) continue;  // handed on: wait to read again
        {
            std::lock_guard<std::mutex> lock(lead_mutex_);
            over_ = true;
        }
        lead_cv_.notify_all();
        Close();
        // Only the peer's end is news; a Stop of our own is not.
        if (!stopped_ && on_closed_) on_closed_();
        return;
    }
}

bool RendererChannel::ReadSome(int timeout_ms, const PendingCall* until) {
    // Frames a call on this thread left behind its reply come first.
    if (!DispatchBuffered(until)) return false;
    if ((until && Answered(until)) || !OnReaderThread()) return true;
    pollfd fds[2] = {{socket_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeout_ms);
    if (ready < 0 && errno == EINTR) return true;
    if (ready < 0 || (fds[1].revents & POLLIN)) {
        stopped_ = ready >= 0;
        return false;
    }
    if (ready == 0) return true;
    char chunk[65536];
    const ssize_t n = ::recv(socket_.get(), chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) return false;
    in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(in_start_));
    in_start_ = 0;
    in_.insert(in_.end(), chunk, chunk + n);
    return DispatchBuffered(until);
}

bool RendererChannel::Answered(const PendingCall* call) {
    std::lock_guard<std::mutex> lock(pending_mutex_);
    return call->done;
}

bool RendererChannel::DispatchBuffered(const PendingCall* until) {
    // A frame leaves the buffer before it is handled: its handler may read further frames
    // (a call made on this thread), which then go on from behind it.
    while (in_.size() - in_start_ >= 4 && !(until && Answered(until))) {
        const auto* h = reinterpret_cast<const unsigned char*>(in_.data() + in_start_);
        const std::size_t size = (std::size_t{h[0]} << 24) | (std::size_t{h[1]} << 16) |
                                 (std::size_t{h[2]} << 8) | std::size_t{h[3]};
        if (size > kMaxChannelFrame) return false;
        if (in_.size() - in_start_ - 4 < size) break;
        const std::size_t at = in_start_ + 4;
        in_start_ = at + size;
        Dispatch(in_.data() + at, size);
        // Handed on: the buffer is the new reading thread's now.
        if (!OnReaderThread()) break;
    }
    return true;
}

void RendererChannel::Dispatch(const char* data, std::size_t size) {
    // Parsed (copied) before anything else can read on and move the buffer.
    // Full precision: the writer gives each double its shortest exact text, which the faster
    // default parse can read one unit off in the last place.
    auto document = std::make_shared<rapidjson::Document>();
    tavjson::ParseExact(*document, data, size);
    if (document->HasParseError() || !document->IsObject()) return;
    if (GetString(*document, "t") == "reply") {
        const int64_t id = GetInt(*document, "id");
        std::shared_ptr<PendingCall> call;
        {
            std::lock_guard<std::mutex> lock(pending_mutex_);
            auto it = pending_.find(id);
            if (it == pending_.end()) return;  // answered after its caller gave up
            call = it->second;
            pending_.erase(it);
        }
        ChannelReply& reply = call->reply;
        reply.document = document;
        reply.body = GetObject(*document, "body");
        if (!reply.body) reply.error = "the renderer answered nothing";
        if (reply.ok() && call->on_reply) call->on_reply(reply);
        {
            std::lock_guard<std::mutex> lock(pending_mutex_);
            call->done = true;
        }
        pending_cv_.notify_all();
        return;
    }
    if (on_message_) on_message_(document);
}

}  // namespace tav::browser::devtools
