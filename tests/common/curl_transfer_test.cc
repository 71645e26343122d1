// The one transfer helper: a transfer under way ends at the shut-down's abort, whatever the
// server does, and one started after it runs normally.
#include "common/curl_transfer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/fake_http_server.h"

namespace {

using namespace std::chrono_literals;

size_t Collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

CURLcode Get(CURL* h, const std::string& url, std::string& body) {
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    return tav::PerformTransfer(h, tav::Sending::kRepeatable);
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

}  // namespace
