// The one transfer helper: a transfer under way ends at the shut-down's abort, whatever the
// server does, and one started after it runs normally.
#include "common/curl_transfer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/fake_http_server.h"
#include "tests/support/hostile_http_server.h"

namespace {

using namespace std::chrono_literals;

size_t Collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

CURLcode Get(CURL* h, const std::string& url, std::string& body,
             tav::TransferLimits limits = {std::chrono::minutes(2), 1u << 20}) {
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    return tav::PerformTransfer(h, tav::Sending::kRepeatable, limits);
}

TEST(CurlTransferTest, AbortEndsTheTransferUnderWayAndNotTheNextOne) {
    tavtest::FakeHttpServer server;
    tavtest::Reply slow = tavtest::Reply::Text(200, "late");
    slow.delay = 60s;
    server.reply("/slow", slow);
    server.reply("/quick", 200, "ok");
    CURL* h = curl_easy_init();
    ASSERT_NE(h, nullptr);

    std::thread aborter([&server] {
        if (server.wait_for_requests(1, 20s)) tav::AbortRunningTransfers();
    });
    const auto start = std::chrono::steady_clock::now();
    std::string body;
    EXPECT_EQ(Get(h, server.url("/slow"), body), CURLE_ABORTED_BY_CALLBACK);
    // Far below the server's delay: the abort, not the server, ended it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    aborter.join();

    body.clear();
    EXPECT_EQ(Get(h, server.url("/quick"), body), CURLE_OK);
    EXPECT_EQ(body, "ok");
    curl_easy_cleanup(h);
}

// A body without end and one that trickles in end at the transfer's limits, whatever the
// caller's write function takes; a body within them arrives whole.
TEST(CurlTransferTest, LimitsEndEndlessAndTricklingBodies) {
    using Mode = tavtest::HostileHttpServer::Mode;
    struct Case {
        const char* what;
        Mode mode;
        std::string body;
        CURLcode expected;
    } const cases[] = {
        {"endless", Mode::kEndless, "", CURLE_ABORTED_BY_CALLBACK},
        {"trickle", Mode::kTrickle, std::string(40, 'x'), CURLE_OPERATION_TIMEDOUT},
    };
    CURL* h = curl_easy_init();
    ASSERT_NE(h, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tavtest::HostileHttpServer server(c.mode, c.body);
        std::string body;
        EXPECT_EQ(Get(h, server.url("/x"), body, {3s, 1u << 20}), c.expected);
        EXPECT_LT(body.size(), 8u << 20);
        EXPECT_LT(server.bytes_sent(), 16u << 20);
    }
    tavtest::FakeHttpServer fine;
    fine.reply("/fine", 200, std::string(1u << 20, 'y'));
    std::string body;
    EXPECT_EQ(Get(h, fine.url("/fine"), body, {60s, 1u << 20}), CURLE_OK);
    EXPECT_EQ(body.size(), 1u << 20);
    curl_easy_cleanup(h);
}

}  // namespace
