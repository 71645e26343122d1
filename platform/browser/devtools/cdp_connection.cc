#include "platform/browser/devtools/cdp_connection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <future>

#include "common/settings/program_settings.h"
#include "common/string_util.h"
#include "platform/browser/devtools/cdp_json.h"

namespace tav::browser::devtools {

namespace {
// TAV_DEVTOOLS_TRACE=1 prints the protocol traffic (cut short) to standard error.
bool Tracing() {
    static const bool on = [] {
        const std::string& v = tav::Settings().devtools_trace;
        return !v.empty() && v[0] != '0';
    }();
    return on;
}
}  // namespace

namespace {

// The id of a reply as Chromium writes it ({"id":N,...}), 0 when the text does not begin so.
int64_t LeadingReplyId(std::string_view text) {
    constexpr std::string_view kStart = "{\"id\":";
    if (text.substr(0, kStart.size()) != kStart) return 0;
    int64_t id = 0;
    std::size_t i = kStart.size();
    for (; i < text.size() && i < kStart.size() + 18 && text[i] >= '0' && text[i] <= '9'; ++i)
        id = id * 10 + (text[i] - '0');
    return i < text.size() && (text[i] == ',' || text[i] == '}') ? id : 0;
}

CdpMessage FailedReply(const std::string& error) {
    CdpMessage reply;
    reply.document = std::make_shared<rapidjson::Document>();
    reply.document->SetObject();
    reply.value = reply.document.get();
    reply.error = error;
    return reply;
}

}  // namespace

CdpConnection::CdpConnection(UniqueFd socket, EventHandler on_event,
                             std::function<void()> on_closed)
    : socket_(std::move(socket)),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      on_event_(std::move(on_event)),
      on_closed_(std::move(on_closed)) {
    // The reader polls; a non-blocking socket keeps a spurious wake-up from stalling it.
    int flags = ::fcntl(socket_.get(), F_GETFL);
    if (flags >= 0) ::fcntl(socket_.get(), F_SETFL, flags | O_NONBLOCK);
}

CdpConnection::~CdpConnection() { Stop(); }

void CdpConnection::Start() {
    if (reader_.joinable()) return;
    reader_ = std::thread([this] { ReadLoop(); });
}

void CdpConnection::Stop() {
    if (reader_.joinable() && !OnReaderThread()) {
        uint64_t one = 1;
        ssize_t ignored = ::write(wake_.get(), &one, sizeof one);
        (void)ignored;
        reader_.join();
    }
    closed_ = true;
    FailPending("connection closed");
}

bool CdpConnection::WriteAll(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(write_mutex_);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(socket_.get(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The browser reads continuously; wait until it has made room.
            pollfd p{socket_.get(), POLLOUT, 0};
            if (::poll(&p, 1, 5000) <= 0) return false;
            continue;
        }
        return false;
    }
    return true;
}

int64_t CdpConnection::Send(const std::string& method, const std::string& params,
                            const std::string& session_id, ReplyCallback callback) {
    if (closed_) return 0;
    int64_t id;
    {
        std::lock_guard<std::mutex> lock(pending_mutex_);
        id = next_id_++;
        pending_[id] = std::move(callback);
    }
    // The parameters are JSON already (made by JsonObject): they go in as they are, and the
    // message is built in one buffer with its end byte.
    std::string text;
    text.reserve(params.size() + method.size() + session_id.size() + 64);
    text += "{\"id\":";
    text += std::to_string(id);
    text += ",\"method\":";
    text += JsonQuote(method);
    if (!params.empty()) {
        text += ",\"params\":";
        text += params;
    }
    if (!session_id.empty()) {
        text += ",\"sessionId\":";
        text += JsonQuote(session_id);
    }
    text += '}';
    // Chromium refuses a whole command with a string that is not UTF-8 (a delivery of a text
    // read from a file or a database as bytes): such bytes go as U+FFFD, and the command with
    // the rest of its text still arrives.
    text = StringUtil::ToValidUtf8(std::move(text));
    if (Tracing()) std::fprintf(stderr, "cdp -> %.300s\n", text.c_str());
    text.push_back('\0');
    if (!WriteAll(text)) {
        ReplyCallback cb;
        {
            std::lock_guard<std::mutex> lock(pending_mutex_);
            auto it = pending_.find(id);
            if (it != pending_.end()) {
                cb = std::move(it->second);
                pending_.erase(it);
            }
        }
        if (cb) {
            CdpMessage reply;
            reply.document = std::make_shared<rapidjson::Document>();
            reply.document->SetObject();
            reply.value = reply.document.get();
            reply.error = "write failed";
            cb(reply);
        }
        return 0;
    }
    return id;
}

CdpMessage CdpConnection::SendAndWait(const std::string& method, const std::string& params,
                                      const std::string& session_id,
                                      std::chrono::milliseconds timeout) {
    auto promise = std::make_shared<std::promise<CdpMessage>>();
    std::future<CdpMessage> future = promise->get_future();
    CdpMessage failed;
    failed.document = std::make_shared<rapidjson::Document>();
    failed.document->SetObject();
    failed.value = failed.document.get();
    if (OnReaderThread()) {
        failed.error = "waiting on the reader thread";
        return failed;
    }
    int64_t id = Send(method, params, session_id,
                      [promise](const CdpMessage& reply) { promise->set_value(reply); });
    if (id == 0) {
        failed.error = "connection closed";
        return failed;
    }
    if (future.wait_for(timeout) != std::future_status::ready) {
        // The late reply finds its callback gone.
        std::lock_guard<std::mutex> lock(pending_mutex_);
        pending_.erase(id);
        failed.error = "timed out";
        return failed;
    }
    return future.get();
}

void CdpConnection::ReadLoop() {
    std::string buffer;
    char chunk[65536];
    for (;;) {
        pollfd fds[2] = {{socket_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
        int rc = ::poll(fds, 2, -1);
        if (rc < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents) return;  // Stop(): the owner handles the rest
        if (!fds[0].revents) continue;
        ssize_t n = ::recv(socket_.get(), chunk, sizeof chunk, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) break;
        // Only the new bytes are searched for message ends: a large message arrives in many
        // pieces and must not be scanned again with each.
        const std::size_t scanned = buffer.size();
        buffer.append(chunk, static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (std::size_t nul, from = scanned; (nul = buffer.find('\0', from)) != std::string::npos;
             start = from = nul + 1) {
            Dispatch(std::string_view(buffer).substr(start, nul - start));
        }
        buffer.erase(0, start);
    }
    closed_ = true;
    FailPending("connection closed");
    if (on_closed_) on_closed_();
}

void CdpConnection::Dispatch(std::string_view text) {
    if (Tracing())
        std::fprintf(stderr, "cdp <- %.300s\n", std::string(text.substr(0, 300)).c_str());
    auto document = std::make_shared<rapidjson::Document>();
    ParseJson(*document, text);
    if (document->HasParseError() || !document->IsObject()) {
        // The browser never sends such a message, so standard error tells of it (once: a
        // browser that does would do it again and again).
        static std::atomic<bool> told{false};
        if (!told.exchange(true))
            std::fprintf(stderr, "devtools backend: a message of the browser cannot be read\n");
        // A reply that cannot be read (nested too deep, say) still ends its command: Chromium
        // writes the id first, and whoever waits hears the failure instead of nothing.
        if (const int64_t id = LeadingReplyId(text); id != 0) {
            ReplyCallback callback;
            {
                std::lock_guard<std::mutex> lock(pending_mutex_);
                auto it = pending_.find(id);
                if (it == pending_.end()) return;
                callback = std::move(it->second);
                pending_.erase(it);
            }
            if (callback) callback(FailedReply("malformed reply"));
        }
        return;
    }
    CdpMessage message;
    message.document = document;
    message.session_id = GetString(*document, "sessionId");
    static const rapidjson::Value kEmpty(rapidjson::kObjectType);
    message.value = &kEmpty;
    auto id = document->FindMember("id");
    if (id != document->MemberEnd() && id->value.IsInt64()) {
        ReplyCallback callback;
        {
            std::lock_guard<std::mutex> lock(pending_mutex_);
            auto it = pending_.find(id->value.GetInt64());
            if (it == pending_.end()) return;
            callback = std::move(it->second);
            pending_.erase(it);
        }
        if (const rapidjson::Value* error = GetObject(*document, "error")) {
            message.error = GetString(*error, "message", "error");
        } else if (const rapidjson::Value* result = GetObject(*document, "result")) {
            message.value = result;
        }
        if (callback) callback(message);
        return;
    }
    message.method = GetString(*document, "method");
    if (message.method.empty()) return;
    if (const rapidjson::Value* params = GetObject(*document, "params")) message.value = params;
    if (on_event_) on_event_(message);
}

void CdpConnection::FailPending(const std::string& error) {
    std::map<int64_t, ReplyCallback> pending;
    {
        std::lock_guard<std::mutex> lock(pending_mutex_);
        pending.swap(pending_);
    }
    for (auto& [id, callback] : pending) {
        if (!callback) continue;
        CdpMessage reply;
        reply.document = std::make_shared<rapidjson::Document>();
        reply.document->SetObject();
        reply.value = reply.document.get();
        reply.error = error;
        callback(reply);
    }
}

}  // namespace tav::browser::devtools
