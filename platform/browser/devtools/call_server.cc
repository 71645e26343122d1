#include "platform/browser/devtools/call_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/crypto.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

namespace tav::browser::devtools {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kMaxHead = 8192;
constexpr std::size_t kMaxConnections = 64;
constexpr char kRefusal[] =
    "HTTP/1.1 403 Forbidden\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";

bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Compares without leaving the position of the first difference in the time it takes.
bool SameSecret(std::string_view given, std::string_view secret) {
    return given.size() == secret.size() && !secret.empty() &&
           CRYPTO_memcmp(given.data(), secret.data(), secret.size()) == 0;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

const char* StatusText(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 410:
            return "Gone";
        case 503:
            return "Service Unavailable";
        default:
            return "Internal Server Error";
    }
}

bool ParseHex(std::string_view text, uint64_t* value) {
    if (text.empty() || text.size() > 16) return false;
    uint64_t v = 0;
    for (char c : text) {
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                       : -1;
        if (d < 0) return false;
        v = v << 4 | static_cast<uint64_t>(d);
    }
    *value = v;
    return true;
}

// "ADDR:PORT" of a table line: ADDR is 8 hex digits (IPv4, the address's bytes as the kernel
// prints a 32-bit word) or 32 (IPv6; IPv4-mapped addresses end in the IPv4 word).
bool MatchEndpoint(std::string_view field, uint32_t address, uint16_t port) {
    const auto colon = field.find(':');
    if (colon == std::string_view::npos) return false;
    std::string_view addr = field.substr(0, colon);
    uint64_t p = 0, a = 0;
    if (!ParseHex(field.substr(colon + 1), &p) || p != port) return false;
    if (addr.size() == 32) {
        if (addr.substr(0, 24) != "0000000000000000FFFF0000") return false;
        addr = addr.substr(24);
    }
    return addr.size() == 8 && ParseHex(addr, &a) && a == address;
}

std::string ReadAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

UniqueFd OpenLoopbackListener(std::string* error) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!fd.valid() ||
        ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd.get(), 64) != 0) {
        if (error) *error = std::string("no loopback listener: ") + std::strerror(errno);
        return UniqueFd();
    }
    return fd;
}

uint16_t ListenerPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        address.sin_family != AF_INET)
        return 0;
    return ntohs(address.sin_port);
}

std::optional<uid_t> TcpSocketOwner(std::string_view table, uint32_t local_address,
                                    uint16_t local_port, uint32_t remote_address,
                                    uint16_t remote_port) {
    std::size_t start = 0;
    while (start < table.size()) {
        std::size_t end = table.find('\n', start);
        if (end == std::string_view::npos) end = table.size();
        std::string_view line = table.substr(start, end - start);
        start = end + 1;
        // sl local rem st tx:rx tr:when retrnsmt uid ...
        std::string_view fields[8];
        std::size_t count = 0, at = 0;
        while (count < 8) {
            while (at < line.size() && line[at] == ' ') ++at;
            if (at >= line.size()) break;
            const std::size_t stop = std::min(line.find(' ', at), line.size());
            fields[count++] = line.substr(at, stop - at);
            at = stop;
        }
        if (count < 8 || fields[0].empty() || fields[0].back() != ':') continue;
        if (!MatchEndpoint(fields[1], local_address, ntohs(local_port)) ||
            !MatchEndpoint(fields[2], remote_address, ntohs(remote_port)))
            continue;
        char* stop = nullptr;
        const std::string uid_text(fields[7]);
        const unsigned long uid = std::strtoul(uid_text.c_str(), &stop, 10);
        if (stop == uid_text.c_str() || *stop != '\0') return std::nullopt;
        return static_cast<uid_t>(uid);
    }
    return std::nullopt;
}

std::optional<uid_t> LoopbackPeerOwner(int fd) {
    sockaddr_in ours{}, theirs{};
    socklen_t a = sizeof ours, b = sizeof theirs;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ours), &a) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&theirs), &b) != 0 ||
        ours.sin_family != AF_INET || theirs.sin_family != AF_INET)
        return std::nullopt;
    // The peer's socket: its local end is our remote one.
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        auto owner = TcpSocketOwner(ReadAll(table), theirs.sin_addr.s_addr, theirs.sin_port,
                                    ours.sin_addr.s_addr, ours.sin_port);
        if (owner) return owner;
    }
    return std::nullopt;
}

// ---- the server ----

struct CallServer::Connection {
    UniqueFd fd;
    std::string in;
    std::string out;
    std::size_t out_sent = 0;
    bool busy = false;        // a call is being answered; the server thread leaves it alone
    bool closing = false;     // close once `out` is sent
    bool served = false;      // has had a call answered
    Clock::time_point since;  // start of the request being read, or of idleness before the first
};

struct CallServer::Shared {
    UniqueFd wake;
    std::mutex mutex;
    bool stopped = false;
    std::deque<std::shared_ptr<Connection>> returned;  // answered, back to the server thread

    void Wake() {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wake.get(), &one, sizeof one);
    }
};

CallServer::CallServer() = default;

CallServer::~CallServer() { Stop(); }

bool CallServer::Start(int listener, Settings settings, Handler handler, std::string* error) {
    auto fail = [error](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    if (thread_.joinable()) return fail("the call server runs already");
    if (settings.secret.size() < 16) return fail("the call road needs a secret");
    port_ = ListenerPort(listener);
    if (port_ == 0) return fail("the call road has no listener");
    const int flags = ::fcntl(listener, F_GETFL);
    if (flags < 0 || ::fcntl(listener, F_SETFL, flags | O_NONBLOCK) != 0)
        return fail(std::strerror(errno));
    shared_ = std::make_shared<Shared>();
    shared_->wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!shared_->wake.valid()) return fail(std::strerror(errno));
    listener_ = listener;
    settings_ = std::move(settings);
    handler_ = std::move(handler);
    host_ = "127.0.0.1:" + std::to_string(port_);
    thread_ = std::thread([this] { Loop(); });
    return true;
}

void CallServer::Stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->stopped = true;
    }
    shared_->Wake();
    thread_.join();
}

namespace {

using Connection = CallServer::Connection;
using Shared = CallServer::Shared;

// The fields of a request's head that decide whether it is served.
struct RequestHead {
    std::string_view host, origin, length;
    int hosts = 0, origins = 0, lengths = 0;
    bool keep_alive = true, coded = false;
};

// The head (without its closing blank line) of a POST to the call road, read into *fields;
// false for another request line or a header line without a colon.
bool ParseHead(std::string_view head, RequestHead* fields) {
    std::size_t line_end = head.find("\r\n");
    const std::string_view request_line = head.substr(0, line_end);
    const std::string expected_line = std::string("POST ") + kCallRoadPath + " HTTP/1.1";
    if (request_line != expected_line) return false;
    while (line_end != std::string_view::npos && line_end < head.size()) {
        const std::size_t next = head.find("\r\n", line_end + 2);
        std::string_view line =
            head.substr(line_end + 2, next == std::string_view::npos ? std::string_view::npos
                                                                     : next - line_end - 2);
        line_end = next;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) return false;
        const std::string_view name = line.substr(0, colon), value = Trim(line.substr(colon + 1));
        if (SameText(name, "Host")) {
            fields->host = value;
            ++fields->hosts;
        } else if (SameText(name, "Origin")) {
            fields->origin = value;
            ++fields->origins;
        } else if (SameText(name, "Content-Length")) {
            fields->length = value;
            ++fields->lengths;
        } else if (SameText(name, "Transfer-Encoding")) {
            fields->coded = true;
        } else if (SameText(name, "Connection") && SameText(value, "close")) {
            fields->keep_alive = false;
        }
    }
    return true;
}

// A call's answer, from the answering thread: sent at once as far as the socket takes it, then
// handed back to the server thread (which sends the rest and reads what came behind it).
void Answer(const std::shared_ptr<Connection>& c, const std::weak_ptr<Shared>& weak,
            const std::string& origin_header, int status, const std::string& json) {
    c->out = "HTTP/1.1 " + std::to_string(status) + " " + StatusText(status) +
             "\r\nContent-Type: application/json; charset=utf-8\r\nCache-Control: no-store\r\n"
             "Access-Control-Allow-Origin: " +
             origin_header + "\r\nContent-Length: " + std::to_string(json.size()) + "\r\n\r\n";
    c->out += json;
    // Sent at once from the answering thread; what the socket does not take now, the server
    // thread sends.
    const ssize_t n =
        ::send(c->fd.get(), c->out.data(), c->out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    c->out_sent = n > 0 ? static_cast<std::size_t>(n) : 0;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) c->closing = true;
    auto shared = weak.lock();
    if (!shared) return;
    std::lock_guard<std::mutex> lock(shared->mutex);
    if (shared->stopped) return;
    shared->returned.push_back(c);
    shared->Wake();
}

// The server thread's work: the open connections, what is ready on them, their requests.
class ServerLoop {
  public:
    ServerLoop(const CallServer::Settings& settings, const CallServer::Handler& handler,
               const std::string& host, int listener, const std::shared_ptr<Shared>& shared,
               std::atomic<std::size_t>& open_connections)
        : settings_(settings),
          handler_(handler),
          host_(host),
          listener_(listener),
          shared_(*shared),
          weak_(shared),
          open_connections_(open_connections) {}

    // Until the server stops (or its poll fails).
    void Run();

  private:
    void Close(int fd) {
        connections_.erase(fd);
        open_connections_ = connections_.size();
    }
    // Best effort: the refusal is short and the socket's buffer empty.
    void Refuse(Connection& c) {
        [[maybe_unused]] ssize_t n =
            ::send(c.fd.get(), kRefusal, sizeof kRefusal - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        Close(c.fd.get());
    }
    // Whether `c` is still the connection open on `fd`.
    bool Holds(int fd, const std::shared_ptr<Connection>& c) const {
        const auto it = connections_.find(fd);
        return it != connections_.end() && it->second == c;
    }
    bool TakeRequest(const std::shared_ptr<Connection>& c);
    void Dispatch(const std::shared_ptr<Connection>& c, std::string call);
    void DropStalled(Clock::time_point now);
    void TakeReturned();
    void AcceptPeers();
    void SendRest(int fd, const std::shared_ptr<Connection>& c);
    void Receive(int fd, const std::shared_ptr<Connection>& c);

    const CallServer::Settings& settings_;
    const CallServer::Handler& handler_;
    const std::string& host_;
    const int listener_;
    Shared& shared_;
    const std::weak_ptr<Shared> weak_;
    std::atomic<std::size_t>& open_connections_;
    std::map<int, std::shared_ptr<Connection>> connections_;
};

// Reads what the request of `c` has so far; dispatches it once whole. False when `c` is gone.
bool ServerLoop::TakeRequest(const std::shared_ptr<Connection>& c) {
    const std::size_t head_end = c->in.find("\r\n\r\n");
    if (head_end == std::string::npos) {
        if (c->in.size() > kMaxHead) {
            Refuse(*c);
            return false;
        }
        return true;
    }
    RequestHead head;
    if (head_end > kMaxHead || !ParseHead(std::string_view(c->in.data(), head_end), &head)) {
        Refuse(*c);
        return false;
    }
    std::size_t body_length = 0;
    bool length_ok = head.lengths == 1 && !head.length.empty() && head.length.size() <= 12;
    for (char ch : head.length) length_ok = length_ok && ch >= '0' && ch <= '9';
    if (length_ok) body_length = std::strtoull(std::string(head.length).c_str(), nullptr, 10);
    if (head.hosts != 1 || head.host != host_ || head.origins != 1 ||
        head.origin != settings_.origin || head.coded || !length_ok ||
        body_length < settings_.secret.size()) {
        Refuse(*c);
        return false;
    }
    if (body_length > settings_.max_body) {
        // Our own page's call, too large: it is told so (the page script makes the call
        // again without the calls that rode along with it), and the body is not read.
        const std::string answer =
            "HTTP/1.1 413 Payload Too Large\r\nConnection: close\r\n"
            "Access-Control-Allow-Origin: " +
            settings_.origin + "\r\nContent-Length: 0\r\n\r\n";
        [[maybe_unused]] ssize_t n =
            ::send(c->fd.get(), answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        Close(c->fd.get());
        return false;
    }
    if (c->in.size() < head_end + 4 + body_length) return true;
    const std::string_view body(c->in.data() + head_end + 4, body_length);
    if (!SameSecret(body.substr(0, settings_.secret.size()), settings_.secret)) {
        Refuse(*c);
        return false;
    }
    std::string call(body.substr(settings_.secret.size()));
    c->in.erase(0, head_end + 4 + body_length);
    c->busy = true;
    c->closing = !head.keep_alive;
    Dispatch(c, std::move(call));
    return true;
}

// The call to the handler; its first answer goes to the peer.
void ServerLoop::Dispatch(const std::shared_ptr<Connection>& c, std::string call) {
    auto answered = std::make_shared<std::atomic<bool>>(false);
    handler_(std::move(call), [c, answered, weak = weak_, origin_header = settings_.origin](
                                  int status, const std::string& json) {
        if (answered->exchange(true)) return;
        Answer(c, weak, origin_header, status, json);
    });
}

// Peers that began a request and do not finish it, or never begin one, are dropped.
void ServerLoop::DropStalled(Clock::time_point now) {
    for (auto it = connections_.begin(); it != connections_.end();) {
        Connection& c = *it->second;
        const bool waiting = !c.busy && c.out_sent >= c.out.size() && (!c.in.empty() || !c.served);
        if (waiting && now - c.since > std::chrono::seconds(settings_.request_seconds)) {
            it = connections_.erase(it);
        } else {
            ++it;
        }
    }
    open_connections_ = connections_.size();
}

// The connections whose calls were answered, back from the answering threads.
void ServerLoop::TakeReturned() {
    uint64_t count;
    [[maybe_unused]] ssize_t n = ::read(shared_.wake.get(), &count, sizeof count);
    std::deque<std::shared_ptr<Connection>> back;
    {
        std::lock_guard<std::mutex> lock(shared_.mutex);
        back.swap(shared_.returned);
    }
    for (auto& c : back) {
        c->busy = false;
        c->served = true;
        c->since = Clock::now();
        if (c->out_sent >= c->out.size()) {
            c->out.clear();
            c->out_sent = 0;
            if (c->closing) {
                Close(c->fd.get());
                continue;
            }
            // A request that came behind the answered one.
            if (!c->in.empty()) TakeRequest(c);
        }
    }
}

// New connections of the served owner's, as many as wait and there is room for.
void ServerLoop::AcceptPeers() {
    for (;;) {
        UniqueFd fd(::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!fd.valid()) break;
        auto owner = settings_.peer_owner(fd.get());
        if (!owner || *owner != settings_.uid || connections_.size() >= kMaxConnections) continue;
        int one = 1;
        ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Room for a whole answer of the usual size, so that the answering thread sends it in
        // one go and the server thread need not finish it.
        int room = 1 << 20;
        ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
        auto c = std::make_shared<Connection>();
        c->since = Clock::now();
        const int key = fd.get();
        c->fd = std::move(fd);
        connections_[key] = c;
    }
    open_connections_ = connections_.size();
}

// The rest of an answer the answering thread could not send; once it is out, the connection
// closes or its next request is looked at.
void ServerLoop::SendRest(int fd, const std::shared_ptr<Connection>& c) {
    const ssize_t n = ::send(c->fd.get(), c->out.data() + c->out_sent, c->out.size() - c->out_sent,
                             MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        Close(fd);
        return;
    }
    if (n > 0) c->out_sent += static_cast<std::size_t>(n);
    if (c->out_sent < c->out.size()) return;
    c->out.clear();
    c->out_sent = 0;
    if (c->closing) {
        Close(fd);
        return;
    }
    if (!c->in.empty()) TakeRequest(c);
}

// All the socket holds now, before the request is looked at; a peer that ended is closed.
void ServerLoop::Receive(int fd, const std::shared_ptr<Connection>& c) {
    if (c->in.empty()) c->since = Clock::now();
    char chunk[65536];
    ssize_t n = 0;
    bool ended = false, got = false;
    for (;;) {
        n = ::recv(c->fd.get(), chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            c->in.append(chunk, static_cast<std::size_t>(n));
            got = true;
            if (static_cast<std::size_t>(n) == sizeof chunk &&
                c->in.size() <= settings_.max_body + kMaxHead)
                continue;
            break;
        }
        ended = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
        break;
    }
    if (got && !TakeRequest(c)) return;
    if (ended && Holds(fd, c)) Close(fd);
}

void ServerLoop::Run() {
    std::vector<pollfd> polled;
    std::vector<std::shared_ptr<Connection>> owners;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(shared_.mutex);
            if (shared_.stopped) break;
        }
        DropStalled(Clock::now());
        polled.clear();
        owners.clear();
        polled.push_back({shared_.wake.get(), POLLIN, 0});
        owners.push_back(nullptr);
        polled.push_back({listener_, POLLIN, 0});
        owners.push_back(nullptr);
        for (auto& [fd, c] : connections_) {
            if (c->busy) continue;
            polled.push_back(
                {fd, static_cast<short>(c->out_sent < c->out.size() ? POLLOUT : POLLIN), 0});
            owners.push_back(c);
        }
        const int ready = ::poll(polled.data(), polled.size(), 1000);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;

        if (polled[0].revents) TakeReturned();
        if (polled[1].revents) AcceptPeers();
        for (std::size_t i = 2; i < polled.size(); ++i) {
            if (!polled[i].revents) continue;
            const std::shared_ptr<Connection> c = owners[i];
            if (!Holds(polled[i].fd, c)) continue;
            if (c->out_sent < c->out.size())
                SendRest(polled[i].fd, c);
            else
                Receive(polled[i].fd, c);
        }
    }
    connections_.clear();
    open_connections_ = 0;
}

}  // namespace

void CallServer::Loop() {
    ServerLoop(settings_, handler_, host_, listener_, shared_, open_connections_).Run();
}

}  // namespace tav::browser::devtools
