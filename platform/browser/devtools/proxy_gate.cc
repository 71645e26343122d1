#include "platform/browser/devtools/proxy_gate.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>

#include "platform/browser/devtools/call_server.h"
#include "platform/browser/devtools/cdp_json.h"

namespace tav::browser::devtools {

namespace {

constexpr std::size_t kMaxHead = 64 * 1024;
constexpr int kHeadMs = 15000;       // to send the request's head
constexpr int kConnectMs = 15000;    // to reach the next hop
constexpr int kIdleMs = 10 * 60000;  // a connection that carries nothing for this long ends

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string PercentDecoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() &&
            std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool SendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads at least one byte within the time; false at the end, an error or the time's end.
bool ReadSome(int fd, std::string* into, int ms) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, ms) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    into->append(buffer, static_cast<std::size_t>(n));
    return true;
}

bool ReadExactly(int fd, std::size_t count, std::string* into) {
    while (into->size() < count)
        if (!ReadSome(fd, into, kConnectMs)) return false;
    return true;
}

// A TCP connection to the host and port (names looked up here), within the time; -1 when none.
int ConnectTo(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
    int connected = -1;
    for (addrinfo* a = found; a && connected < 0; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) continue;
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            pollfd ready{fd, POLLOUT, 0};
            int error = 0;
            socklen_t size = sizeof error;
            rc = ::poll(&ready, 1, kConnectMs) > 0 &&
                         ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0
                     ? 0
                     : -1;
        }
        if (rc == 0) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            connected = fd;
        } else {
            ::close(fd);
        }
    }
    ::freeaddrinfo(found);
    return connected;
}

// "host" and port of "host:port" or "[v6]:port" (the port given when none is written).
bool SplitAuthority(const std::string& authority, int default_port, std::string* host, int* port) {
    if (!SplitHostPort(authority, host, port)) return false;
    if (*port < 0) *port = default_port;
    return *port > 0 && *port <= 65535;
}

// A SOCKS handshake on `fd` for host:port; whether the proxy took it.
bool SocksConnect(int fd, const ProxyAddress& proxy, const std::string& host, int port) {
    std::string reply;
    if (proxy.scheme.rfind("socks4", 0) == 0) {
        // SOCKS4a: the name goes to the proxy (0.0.0.1 as the address says so).
        std::string request = {
            4, 1, static_cast<char>(port >> 8), static_cast<char>(port & 0xff), 0, 0, 0, 1};
        request += proxy.user;
        request += '\0';
        request += host;
        request += '\0';
        return SendAll(fd, request) && ReadExactly(fd, 8, &reply) && reply[1] == 90;
    }
    const bool login = !proxy.user.empty();
    if (!SendAll(fd, login ? std::string("\x05\x02\x00\x02", 4) : std::string("\x05\x01\x00", 3)) ||
        !ReadExactly(fd, 2, &reply) || reply[0] != 5)
        return false;
    if (reply[1] == 2) {
        if (!login || proxy.user.size() > 255 || proxy.password.size() > 255) return false;
        std::string auth = {1, static_cast<char>(proxy.user.size())};
        auth += proxy.user;
        auth += static_cast<char>(proxy.password.size());
        auth += proxy.password;
        reply.clear();
        if (!SendAll(fd, auth) || !ReadExactly(fd, 2, &reply) || reply[1] != 0) return false;
    } else if (reply[1] != 0) {
        return false;
    }
    if (host.size() > 255) return false;
    std::string request = {5, 1, 0, 3, static_cast<char>(host.size())};
    request += host;
    request += static_cast<char>(port >> 8);
    request += static_cast<char>(port & 0xff);
    reply.clear();
    if (!SendAll(fd, request) || !ReadExactly(fd, 5, &reply) || reply[1] != 0) return false;
    // The rest of the reply: the bound address (its length by its type) and port.
    const std::size_t length = reply[3] == 1   ? 4
                               : reply[3] == 4 ? 16
                                               : static_cast<unsigned char>(reply[4]) + 1;
    return ReadExactly(fd, 4 + length + 2, &reply);
}

// The head of a request without the headers that belong to a connection or to a proxy, with
// `first` as its request line, Connection: close and the given extra headers.
std::string RewrittenHead(const std::string& head, const std::string& first,
                          const std::string& extra) {
    std::string out = first + "\r\n";
    std::size_t line = head.find("\r\n") + 2;
    while (line < head.size()) {
        const std::size_t end = head.find("\r\n", line);
        if (end == std::string::npos || end == line) break;
        const std::string header = head.substr(line, end - line);
        const std::string name = Lower(header.substr(0, header.find(':')));
        if (name != "connection" && name != "proxy-connection" && name != "keep-alive" &&
            name != "proxy-authorization")
            out += header + "\r\n";
        line = end + 2;
    }
    return out + "Connection: close\r\n" + extra + "\r\n";
}

// Copies both ways until both ends have closed (or nothing moved for a long while).
void Splice(int a, int b) {
    bool a_open = true, b_open = true;
    char buffer[16384];
    while (a_open || b_open) {
        pollfd ready[2] = {{a, static_cast<short>(a_open ? POLLIN : 0), 0},
                           {b, static_cast<short>(b_open ? POLLIN : 0), 0}};
        const int rc = ::poll(ready, 2, kIdleMs);
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) return;
        for (int i = 0; i < 2; ++i) {
            bool& open = i == 0 ? a_open : b_open;
            const int from = i == 0 ? a : b, to = i == 0 ? b : a;
            if (!open || !(ready[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
            if (n > 0) {
                if (!SendAll(to, std::string(buffer, static_cast<std::size_t>(n)))) return;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            open = false;
            ::shutdown(to, SHUT_WR);
        }
    }
}

}  // namespace

bool ParseProxyAddress(const std::string& address, ProxyAddress* out) {
    *out = ProxyAddress{};
    std::string rest = address;
    out->scheme = "http";
    if (const std::size_t pos = rest.find("://"); pos != std::string::npos) {
        out->scheme = Lower(rest.substr(0, pos));
        rest = rest.substr(pos + 3);
    }
    rest = rest.substr(0, rest.find('/'));
    if (const std::size_t at = rest.rfind('@'); at != std::string::npos) {
        const std::string login = rest.substr(0, at);
        const std::size_t colon = login.find(':');
        out->user = PercentDecoded(login.substr(0, colon));
        if (colon != std::string::npos) out->password = PercentDecoded(login.substr(colon + 1));
        rest = rest.substr(at + 1);
    }
    const int default_port = out->scheme == "https"               ? 443
                             : out->scheme.rfind("socks", 0) == 0 ? 1080
                                                                  : 80;
    return SplitAuthority(rest, default_port, &out->host, &out->port);
}

ProxyGate::~ProxyGate() { Stop(); }

bool ProxyGate::Start(std::vector<ReachableAddress> reachable, ProxyEnvironment proxies,
                      std::string* error) {
    reachable_ = std::move(reachable);
    proxies_ = std::move(proxies);
    listener_ = OpenLoopbackListener(error);
    if (!listener_.valid()) return false;
    port_ = ListenerPort(listener_.get());
    acceptor_ = std::thread([this] { Accept(); });
    return true;
}

void ProxyGate::Stop() {
    if (!acceptor_.joinable()) return;
    stopping_ = true;
    ::shutdown(listener_.get(), SHUT_RDWR);
    acceptor_.join();
    std::unique_lock<std::mutex> lock(mutex_);
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    // Each connection's thread ends once its sockets are shut (a name still being looked up
    // takes as long as that).
    ended_.wait(lock, [this] { return active_ == 0; });
    lock.unlock();
    listener_.reset();
}

void ProxyGate::Accept() {
    const uid_t uid = ::geteuid();
    while (!stopping_) {
        const int client = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        // The program's own browser runs as its user; nobody else is served.
        if (LoopbackPeerOwner(client) != uid) {
            ::close(client);
            continue;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
            ::close(client);
            return;
        }
        open_.insert(client);
        ++active_;
        std::thread([this, client] {
            Serve(client);
            std::lock_guard<std::mutex> lock(mutex_);
            open_.erase(client);
            ::close(client);
            if (--active_ == 0) ended_.notify_all();
        }).detach();
    }
}

void ProxyGate::Serve(int client) {
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos) {
        if (head.size() > kMaxHead || !ReadSome(client, &head, kHeadMs)) return;
    }
    const std::size_t head_end = head.find("\r\n\r\n") + 4;
    const std::string rest = head.substr(head_end);
    head.resize(head_end);
    const std::string first = head.substr(0, head.find("\r\n"));
    const std::size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
    if (sp1 == std::string::npos || sp2 == sp1) return;
    const std::string method = first.substr(0, sp1), target = first.substr(sp1 + 1, sp2 - sp1 - 1),
                      version = first.substr(sp2 + 1);
    const bool tunnel = method == "CONNECT";
    std::string host, scheme, path = "/";
    int port = 0;
    if (tunnel) {
        if (!SplitAuthority(target, 443, &host, &port)) return;
        scheme = port == 80 ? "http" : "https";
    } else {
        if (Lower(target.substr(0, 7)) != "http://") return;
        const std::string after = target.substr(7);
        const std::size_t slash = after.find_first_of("/?");
        if (!SplitAuthority(after.substr(0, slash), 80, &host, &port)) return;
        if (slash != std::string::npos) path = after.substr(slash);
        if (path.front() == '?') path = "/" + path;
        scheme = "http";
    }
    const std::string authority = (host.find(':') != std::string::npos ? "[" + host + "]" : host) +
                                  ":" + std::to_string(port);
    if (!MayReach(reachable_, "https://" + authority + "/") || IsThisMachine(CanonicalHost(host))) {
        std::fprintf(stderr, "devtools backend: the proxy gate refused %s\n", authority.c_str());
        return;
    }
    const std::string proxy_text = proxies_.ProxyFor(scheme, host);
    ProxyAddress proxy;
    if (!proxy_text.empty() && (!ParseProxyAddress(proxy_text, &proxy) ||
                                (proxy.scheme != "http" && proxy.scheme.rfind("socks", 0) != 0))) {
        std::fprintf(stderr, "devtools backend: the proxy gate cannot use the proxy of %s\n",
                     authority.c_str());
        return;
    }
    const bool via_http = !proxy_text.empty() && proxy.scheme == "http";
    const bool via_socks = !proxy_text.empty() && !via_http;
    UniqueFd upstream(via_http || via_socks ? ConnectTo(proxy.host, proxy.port)
                                            : ConnectTo(host, port));
    if (!upstream.valid()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
        open_.insert(upstream.get());
    }
    const std::string login = via_http && !proxy.user.empty()
                                  ? "Proxy-Authorization: Basic " +
                                        Base64Encode(proxy.user + ":" + proxy.password) + "\r\n"
                                  : "";
    bool ready = true;
    if (via_socks) ready = SocksConnect(upstream.get(), proxy, host, port);
    if (ready && tunnel) {
        // The proxy's own answer to the tunnel goes back as it comes; the gate answers for a
        // tunnel it made itself.
        ready = via_http ? SendAll(upstream.get(), "CONNECT " + authority + " HTTP/1.1\r\nHost: " +
                                                       authority + "\r\n" + login + "\r\n")
                         : SendAll(client, "HTTP/1.1 200 Connection established\r\n\r\n");
    } else if (ready) {
        ready = SendAll(
            upstream.get(),
            RewrittenHead(head, via_http ? first : method + " " + path + " " + version, login));
    }
    if (ready && !rest.empty()) ready = SendAll(upstream.get(), rest);
    if (ready) Splice(client, upstream.get());
    std::lock_guard<std::mutex> lock(mutex_);
    open_.erase(upstream.get());
}

}  // namespace tav::browser::devtools
