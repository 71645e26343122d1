// The gate on the proxy port with a proxy in the environment: a configured host goes on to the
// environment's proxy (HTTP or SOCKS) with its login, one plain request a connection; any other
// host, this machine's included, is closed unanswered and never reaches the proxy.
#include "platform/browser/devtools/proxy_gate.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/browser/devtools/call_server.h"

namespace {

namespace devtools = tav::browser::devtools;

// Reads until the end of a request's head (or the peer's end); bounded.
std::string ReadHead(int fd) {
    std::string in;
    char buffer[4096];
    while (in.find("\r\n\r\n") == std::string::npos) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 10000) <= 0) break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        in.append(buffer, static_cast<std::size_t>(n));
    }
    return in;
}

std::string ReadAll(int fd) {
    std::string in;
    char buffer[4096];
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 10000) <= 0) break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        in.append(buffer, static_cast<std::size_t>(n));
    }
    return in;
}

void Send(int fd, const std::string& bytes) {
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
}

// A proxy on 127.0.0.1 that keeps what it heard. As an HTTP proxy it answers a request with
// "via proxy" and a tunnel with its establishment followed by "tunnel"; as a SOCKS5 proxy it
// keeps the host and port asked for and answers "via socks" inside.
class FakeProxy {
  public:
    explicit FakeProxy(bool socks) : socks_(socks) {
        std::string error;
        listener_ = devtools::OpenLoopbackListener(&error);
        port_ = devtools::ListenerPort(listener_.get());
        thread_ = std::thread([this] { Run(); });
    }
    ~FakeProxy() {
        stop_ = true;
        ::shutdown(listener_.get(), SHUT_RDWR);
        thread_.join();
    }
    int port() const { return port_; }
    std::vector<std::string> heard() {
        std::lock_guard<std::mutex> lock(mutex_);
        return heard_;
    }

  private:
    void Run() {
        while (!stop_) {
            const int c = ::accept(listener_.get(), nullptr, nullptr);
            if (c < 0) return;
            std::string record;
            if (socks_) {
                char greeting[3];
                if (::recv(c, greeting, 3, MSG_WAITALL) == 3) {
                    ::send(c, "\x05\x00", 2, MSG_NOSIGNAL);
                    unsigned char request[5];
                    if (::recv(c, request, 5, MSG_WAITALL) == 5 && request[3] == 3) {
                        std::string host(request[4], '\0');
                        unsigned char port[2];
                        ::recv(c, host.data(), host.size(), MSG_WAITALL);
                        ::recv(c, port, 2, MSG_WAITALL);
                        record = "socks " + host + ":" + std::to_string(port[0] * 256 + port[1]);
                        ::send(c, "\x05\x00\x00\x01\x7f\x00\x00\x01\x00\x50", 10, MSG_NOSIGNAL);
                        record += " | " + ReadHead(c);
                        const std::string answer =
                            "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nvia socks";
                        ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
                    }
                }
            } else {
                record = ReadHead(c);
                const std::string answer =
                    record.rfind("CONNECT ", 0) == 0
                        ? "HTTP/1.1 200 Connection established\r\n\r\ntunnel"
                        : "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nvia proxy";
                ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                heard_.push_back(record);
            }
            ::shutdown(c, SHUT_WR);
            ReadAll(c);
            ::close(c);
        }
    }

    bool socks_;
    tav::UniqueFd listener_;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> heard_;
};

// What a client of the gate gets for the request it sends.
std::string AskGate(int port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return "no connection";
    }
    Send(fd, request);
    std::string answer = ReadAll(fd);
    ::close(fd);
    return answer;
}

TEST(ProxyGateTest, ConfiguredHostsGoToTheHttpProxyOthersNowhere) {
    FakeProxy proxy(false);
    devtools::ProxyEnvironment env;
    env.http = "http://pupil:s%40fe@127.0.0.1:" + std::to_string(proxy.port());
    env.https = env.http;
    devtools::ProxyGate gate;
    std::string error;
    ASSERT_TRUE(gate.Start({devtools::ReachableAddressOf("http://lessons.example/"),
                            devtools::ReachableAddressOf("http://127.0.0.1:8080/")},
                           env, &error))
        << error;

    // A plain request: on to the proxy as it came, with the login, for this request only.
    EXPECT_EQ(AskGate(gate.port(),
                      "GET http://lessons.example/unit?id=7 HTTP/1.1\r\nHost: lessons.example\r\n"
                      "Proxy-Connection: keep-alive\r\nCookie: a=1\r\n\r\n"),
              "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nvia proxy");
    // A tunnel: the proxy's own answer comes back.
    EXPECT_EQ(AskGate(gate.port(),
                      "CONNECT lessons.example:443 HTTP/1.1\r\nHost: "
                      "lessons.example:443\r\n\r\n"),
              "HTTP/1.1 200 Connection established\r\n\r\ntunnel");
    const std::vector<std::string> heard = proxy.heard();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0],
              "GET http://lessons.example/unit?id=7 HTTP/1.1\r\nHost: lessons.example\r\n"
              "Cookie: a=1\r\nConnection: close\r\nProxy-Authorization: Basic "
              "cHVwaWw6c0BmZQ==\r\n\r\n");
    EXPECT_EQ(heard[1],
              "CONNECT lessons.example:443 HTTP/1.1\r\nHost: lessons.example:443\r\n"
              "Proxy-Authorization: Basic cHVwaWw6c0BmZQ==\r\n\r\n");

    // Hosts nobody configured, and this machine's (never sent through a proxy), get nothing.
    for (const char* request :
         {"GET http://evil.example/ HTTP/1.1\r\nHost: evil.example\r\n\r\n",
          "CONNECT evil.example:443 HTTP/1.1\r\n\r\n", "CONNECT 127.0.0.2:80 HTTP/1.1\r\n\r\n",
          "GET http://127.0.0.1:8080/ HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n\r\n",
          "CONNECT [::1]:8080 HTTP/1.1\r\n\r\n",
          "GET /relative HTTP/1.1\r\nHost: lessons.example\r\n\r\n",
          "GET http://lessons.example.evil.example/ HTTP/1.1\r\n\r\n"})
        EXPECT_EQ(AskGate(gate.port(), request), "") << request;
    EXPECT_EQ(proxy.heard().size(), 2u);
    gate.Stop();
}

TEST(ProxyGateTest, ASocksProxyGetsTheHostAndThePlainRequestInItsOwnForm) {
    FakeProxy proxy(true);
    devtools::ProxyEnvironment env;
    env.all = "socks5h://127.0.0.1:" + std::to_string(proxy.port());
    devtools::ProxyGate gate;
    std::string error;
    ASSERT_TRUE(gate.Start({devtools::ReachableAddressOf("https://lessons.example/")}, env, &error))
        << error;
    EXPECT_EQ(AskGate(gate.port(),
                      "GET http://lessons.example:8000/a?b HTTP/1.1\r\nHost: "
                      "lessons.example:8000\r\nProxy-Connection: keep-alive\r\n\r\n"),
              "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nvia socks");
    const std::vector<std::string> heard = proxy.heard();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0],
              "socks lessons.example:8000 | GET /a?b HTTP/1.1\r\nHost: lessons.example:8000\r\n"
              "Connection: close\r\n\r\n");
}

TEST(ProxyGateTest, ProxyAddressesOfTheEnvironment) {
    devtools::ProxyAddress a;
    ASSERT_TRUE(devtools::ParseProxyAddress("proxy.school:3128", &a));
    EXPECT_EQ(a.scheme, "http");
    EXPECT_EQ(a.host, "proxy.school");
    EXPECT_EQ(a.port, 3128);
    ASSERT_TRUE(devtools::ParseProxyAddress("SOCKS5://u:p%3Aq@[::1]/", &a));
    EXPECT_EQ(a.scheme, "socks5");
    EXPECT_EQ(a.host, "::1");
    EXPECT_EQ(a.port, 1080);
    EXPECT_EQ(a.user, "u");
    EXPECT_EQ(a.password, "p:q");
    EXPECT_FALSE(devtools::ParseProxyAddress("http://proxy:99999", &a));
    EXPECT_FALSE(devtools::ParseProxyAddress("", &a));
}

}  // namespace
