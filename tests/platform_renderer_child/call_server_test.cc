// The loopback server of the synchronous call road: what it answers, and every request it
// must refuse (other Host, Origin, path, method, secret, size, owner of the peer), without a
// slow peer holding up the others.
#include "platform/browser/devtools/call_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using tav::UniqueFd;
using tav::browser::devtools::CallServer;
using tav::browser::devtools::OpenLoopbackListener;
using tav::browser::devtools::TcpSocketOwner;

constexpr char kSecret[] = "0123456789abcdef0123456789abcdef";

TEST(TcpSocketOwnerTest, FindsTheOwnerOfThePeerSocketOnly) {
    // 127.0.0.1:40000 -> 127.0.0.1:5000 owned by 1000; the server's own end (5000 -> 40000)
    // owned by 2000; the listener; an IPv4-mapped IPv6 socket owned by 3000.
    const std::string tcp =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
        "timeout inode\n"
        "   0: 0100007F:1388 00000000:0000 0A 00000000:00000000 00:00000000 00000000  2000        "
        "0 111 1\n"
        "   1: 0100007F:9C40 0100007F:1388 01 00000000:00000000 00:00000000 00000000  1000        "
        "0 222 1\n"
        "   2: 0100007F:1388 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  2000        "
        "0 333 1\n";
    const std::string tcp6 =
        "  sl  local_address                         remote_address                        st "
        "tx_queue rx_queue tr "
        "tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0000000000000000FFFF00000100007F:9C41 0000000000000000FFFF00000100007F:1388 01 "
        "00000000:00000000 "
        "00:00000000 00000000  3000        0 444 1\n";
    const uint32_t loopback = htonl(INADDR_LOOPBACK);
    struct Case {
        const std::string* table;
        uint16_t local_port, remote_port;
        uint32_t remote_address;
        std::optional<uid_t> owner;
    } cases[] = {
        {&tcp, 40000, 5000, loopback, 1000u},
        {&tcp, 5000, 40000, loopback, 2000u},
        {&tcp, 40000, 5001, loopback, std::nullopt},           // other server port
        {&tcp, 40000, 5000, htonl(0x0A000001), std::nullopt},  // other remote address
        {&tcp6, 40001, 5000, loopback, 3000u},
        {&tcp6, 40000, 5000, loopback, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TcpSocketOwner(*c.table, loopback, htons(c.local_port), c.remote_address,
                                 htons(c.remote_port)),
                  c.owner)
            << c.local_port << " -> " << c.remote_port;
    }
    EXPECT_EQ(TcpSocketOwner("garbage\n1: x y\n", loopback, htons(1), loopback, htons(2)),
              std::nullopt);
}

class CallServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        listener_ = OpenLoopbackListener(nullptr);
        ASSERT_TRUE(listener_.valid());
        settings_.secret = kSecret;
        settings_.uid = ::getuid();
        settings_.max_body = 1 << 16;
    }
    void TearDown() override { server_.Stop(); }

    // The default handler answers at once with the body it got.
    void Start(CallServer::Handler handler = {}) {
        if (!handler) {
            handler = [this](std::string body, CallServer::Respond respond) {
                ++calls_;
                respond(200, "{\"echo\":" + std::to_string(body.size()) + "}");
            };
        }
        std::string error;
        ASSERT_TRUE(server_.Start(listener_.get(), settings_, handler, &error)) << error;
        host_ = "127.0.0.1:" + std::to_string(server_.port());
    }

    UniqueFd Connect() {
        UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(server_.port());
        EXPECT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        timeval limit{10, 0};
        ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        return fd;
    }

    std::string Request(const std::string& body, const std::string& extra = "",
                        const std::string& origin = "http://webapps",
                        const std::string& line = "POST /__tav_native__/call HTTP/1.1") {
        return line + "\r\nHost: " + host_ + "\r\nOrigin: " + origin +
               "\r\nContent-Type: text/plain;charset=UTF-8\r\n" + extra +
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }

    static void SendAll(int fd, const std::string& text) {
        ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(text.size()));
    }

    // One whole answer (head and Content-Length body); "" when the connection ended first.
    static std::string ReadAnswer(int fd) {
        std::string in;
        char chunk[65536];
        for (;;) {
            const auto end = in.find("\r\n\r\n");
            if (end != std::string::npos) {
                const auto at = in.find("Content-Length: ");
                const std::size_t length = at < end ? std::stoul(in.substr(at + 16)) : 0;
                if (in.size() >= end + 4 + length) return in;
            }
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return in;
            in.append(chunk, static_cast<std::size_t>(n));
        }
    }
    static bool Closed(int fd) {
        char c;
        return ::recv(fd, &c, 1, 0) == 0;
    }

    UniqueFd listener_;
    CallServer::Settings settings_;
    CallServer server_;
    std::string host_;
    std::atomic<int> calls_{0};
};

TEST_F(CallServerTest, AnswersCallsOfTheFrontEndOnOneKeptConnection) {
    Start();
    UniqueFd fd = Connect();
    for (int i = 0; i < 3; ++i) {
        SendAll(fd.get(), Request(std::string(kSecret) + "{\"op\":\"call\"}"));
        const std::string answer = ReadAnswer(fd.get());
        EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
        EXPECT_NE(answer.find("\r\nAccess-Control-Allow-Origin: http://webapps\r\n"),
                  std::string::npos)
            << answer;
        EXPECT_NE(answer.find("{\"echo\":13}"), std::string::npos) << answer;
    }
    EXPECT_EQ(calls_, 3);
    EXPECT_EQ(server_.connections(), 1u);
}

TEST_F(CallServerTest, RefusesEveryRequestThatIsNotTheFrontEndsCall) {
    Start();
    const std::string good = std::string(kSecret) + "{}";
    const std::string wrong_secret = std::string("1123456789abcdef0123456789abcdef") + "{}";
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"wrong host",
         Request(good).replace(Request(good).find(host_), host_.size(), "localhost:1")},
        {"webapps host", Request(good).replace(Request(good).find(host_), host_.size(), "webapps")},
        {"two hosts", Request(good, "Host: " + host_ + "\r\n")},
        {"origin of another site", Request(good, "", "http://127.0.0.1:8080")},
        {"opaque origin", Request(good, "", "null")},
        {"origin with a port", Request(good, "", "http://webapps:80")},
        {"two origins", Request(good, "Origin: http://webapps\r\n")},
        {"no secret", Request("{}")},
        {"wrong secret", Request(wrong_secret)},
        {"secret cut short", Request(std::string(kSecret).substr(0, 31))},
        {"other path", Request(good, "", "http://webapps", "POST /__tav_native__/input HTTP/1.1")},
        {"path with query",
         Request(good, "", "http://webapps", "POST /__tav_native__/call?x HTTP/1.1")},
        {"get", Request(good, "", "http://webapps", "GET /__tav_native__/call HTTP/1.1")},
        {"preflight", Request(good, "", "http://webapps", "OPTIONS /__tav_native__/call HTTP/1.1")},
        {"old protocol", Request(good, "", "http://webapps", "POST /__tav_native__/call HTTP/1.0")},
        {"chunked", Request(good, "Transfer-Encoding: chunked\r\n")},
        {"length not a number", "POST /__tav_native__/call HTTP/1.1\r\nHost: " + host_ +
                                    "\r\nOrigin: http://webapps\r\nContent-Length: -5\r\n\r\n" +
                                    good},
        {"no length", "POST /__tav_native__/call HTTP/1.1\r\nHost: " + host_ +
                          "\r\nOrigin: http://webapps\r\n\r\n"},
        {"head too long", Request(good, "X-Pad: " + std::string(9000, 'p') + "\r\n")},
        {"line without colon", Request(good, "Nonsense\r\n")},
    };
    for (const Case& c : cases) {
        UniqueFd fd = Connect();
        SendAll(fd.get(), c.text);
        const std::string answer = ReadAnswer(fd.get());
        EXPECT_EQ(answer.rfind("HTTP/1.1 403 ", 0), 0u) << c.what << ": " << answer;
        EXPECT_EQ(answer.find("Access-Control-Allow-Origin"), std::string::npos) << c.what;
        EXPECT_TRUE(Closed(fd.get())) << c.what;
    }
    // The front end's call that is too large is refused on its head (the body is not waited
    // for) with an answer the page can read: it makes the call again without the calls that
    // rode along with it.
    {
        UniqueFd fd = Connect();
        SendAll(fd.get(), "POST /__tav_native__/call HTTP/1.1\r\nHost: " + host_ +
                              "\r\nOrigin: http://webapps\r\nContent-Length: 65537\r\n\r\n" + good);
        const std::string answer = ReadAnswer(fd.get());
        EXPECT_EQ(answer.rfind("HTTP/1.1 413 ", 0), 0u) << answer;
        EXPECT_NE(answer.find("\r\nAccess-Control-Allow-Origin: http://webapps\r\n"),
                  std::string::npos)
            << answer;
        EXPECT_TRUE(Closed(fd.get()));
    }
    EXPECT_EQ(calls_, 0);
    // The server still serves the front end after all that.
    UniqueFd fd = Connect();
    SendAll(fd.get(), Request(good));
    EXPECT_EQ(ReadAnswer(fd.get()).rfind("HTTP/1.1 200 OK", 0), 0u);
}

TEST_F(CallServerTest, ClosesConnectionsOfAnotherUserUnanswered) {
    std::atomic<int> asked{0};
    settings_.peer_owner = [&asked](int fd) -> std::optional<uid_t> {
        ++asked;
        auto real = tav::browser::devtools::LoopbackPeerOwner(fd);
        // The real lookup finds this process's own socket; another user is played here.
        return real ? std::optional<uid_t>(*real + 1) : std::nullopt;
    };
    Start();
    UniqueFd fd = Connect();
    ::send(fd.get(), Request(std::string(kSecret) + "{}").data(), 10, MSG_NOSIGNAL);
    EXPECT_EQ(ReadAnswer(fd.get()), "");
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(calls_, 0);
}

TEST_F(CallServerTest, RealLookupFindsThisUserAsThePeer) {
    UniqueFd listener = OpenLoopbackListener(nullptr);
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    UniqueFd accepted(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(accepted.valid());
    EXPECT_EQ(tav::browser::devtools::LoopbackPeerOwner(accepted.get()),
              std::optional<uid_t>(::getuid()));
}

TEST_F(CallServerTest, SlowOrSilentPeersHoldUpNobodyAndAreDropped) {
    settings_.request_seconds = 1;
    Start();
    UniqueFd silent = Connect();
    UniqueFd slow = Connect();
    SendAll(slow.get(), Request(std::string(kSecret) + "{}").substr(0, 40));
    UniqueFd good = Connect();
    SendAll(good.get(), Request(std::string(kSecret) + "{}"));
    EXPECT_EQ(ReadAnswer(good.get()).rfind("HTTP/1.1 200 OK", 0), 0u);
    // Both are closed after their time (the receive limit bounds the wait).
    EXPECT_TRUE(Closed(slow.get()));
    EXPECT_TRUE(Closed(silent.get()));
    EXPECT_EQ(calls_, 1);
}

TEST_F(CallServerTest, AnswersFromAnotherThreadInFullAndStopsWithACallUnanswered) {
    std::mutex mutex;
    std::vector<CallServer::Respond> waiting;
    std::vector<std::thread> answerers;
    const std::string big(3 << 20, 'v');
    Start([&](std::string body, CallServer::Respond respond) {
        if (body == "{\"hold\":1}") {
            std::lock_guard<std::mutex> lock(mutex);
            waiting.push_back(respond);
            return;
        }
        answerers.emplace_back([respond, &big] { respond(200, "\"" + big + "\""); });
    });
    UniqueFd fd = Connect();
    SendAll(fd.get(), Request(std::string(kSecret) + "{}"));
    const std::string answer = ReadAnswer(fd.get());
    EXPECT_EQ(answer.size(), answer.find("\r\n\r\n") + 4 + big.size() + 2);
    // A second call on the same connection works after the large answer.
    SendAll(fd.get(), Request(std::string(kSecret) + "{}"));
    EXPECT_EQ(ReadAnswer(fd.get()).size(), answer.size());

    UniqueFd held = Connect();
    SendAll(held.get(), Request(std::string(kSecret) + "{\"hold\":1}"));
    for (int i = 0; i < 500; ++i) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!waiting.empty()) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    server_.Stop();
    for (auto& t : answerers) t.join();
    // An answer after the stop goes nowhere and does no harm.
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(waiting.size(), 1u);
    waiting.front()(200, "{}");
    waiting.clear();
    EXPECT_EQ(server_.connections(), 0u);
}

}  // namespace
