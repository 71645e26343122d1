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

// A server that takes the request and then crawls over its reply (two bytes a second) meets the
// reply bound, counted from the body's last byte; one that sends too slowly meets the stall
// guard. Both end as time-outs long before the whole bound, and each bound holds only when set.
TEST(CurlTransferTest, ReplyBoundAndStallGuardEndACrawlingServerEarly) {
    using Mode = tavtest::HostileHttpServer::Mode;
    const std::string upload(200 * 1024, 'u');
    struct Case {
        const char* what;
        bool post;
        tav::TransferLimits limits;
    } const cases[] = {
        {"reply bound", true, {.total = 30s, .maxBytes = 1u << 20, .replyTime = 2s}},
        {"stall guard",
         false,
         {.total = 30s, .maxBytes = 1u << 20, .stallBytesPerSecond = 100, .stallTime = 2s}},
    };
    CURL* h = curl_easy_init();
    ASSERT_NE(h, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tavtest::HostileHttpServer server(Mode::kTrickle, std::string(1968, ' '));
        std::string body;
        if (c.post) {
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, upload.data());
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(upload.size()));
        }
        EXPECT_EQ(Get(h, server.url("/x"), body, c.limits), CURLE_OPERATION_TIMEDOUT);
        ASSERT_EQ(server.requests().size(), 1u);
        // A few seconds' worth: the whole bound (30 s) would let sixty bytes through.
        EXPECT_LT(server.bytes_sent(), 30u);
        curl_easy_reset(h);
    }
    // Within the bounds a reply that only starts late is taken whole.
    tavtest::FakeHttpServer fine;
    tavtest::Reply late = tavtest::Reply::Text(200, "late but whole");
    late.delay = 1s;
    fine.reply("/late", late);
    std::string body;
    const std::string form(8 * 1024, 'f');
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, form.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(form.size()));
    EXPECT_EQ(Get(h, fine.url("/late"), body,
                  {.total = 60s,
                   .maxBytes = 1u << 20,
                   .stallBytesPerSecond = 1,
                   .stallTime = 20s,
                   .replyTime = 20s}),
              CURLE_OK);
    EXPECT_EQ(body, "late but whole");
    curl_easy_cleanup(h);
}

// The bounds the program is installed with stop the server that answers an upload with a
// line of JSON and 1,953 blanks at two bytes a second (16 minutes) within a minute, long
// before the upload's ten minutes: two such uploads hold the recordings behind them only so
// long. A package at two bytes a second is stalled within a minute, not after half an hour.
TEST(CurlTransferTest, TheInstalledBoundsEndCrawlingServersWithinAMinute) {
    for (const tav::TransferLimits& upload :
         {tav::kRecordingUploadLimits, tav::kObjectStorageLimits}) {
        EXPECT_GT(upload.replyTime.count(), 0);
        EXPECT_LE(upload.replyTime, 60s);
        EXPECT_LE(upload.replyTime * 10, upload.total);
        // A reply of the largest size taken still fits at a modest speed (4 KB/s).
        EXPECT_GE(upload.replyTime, std::chrono::seconds(upload.maxBytes / 4096));
    }
    const tav::TransferLimits package = tav::kPackageDownloadLimits;
    EXPECT_GT(package.stallBytesPerSecond, 2u);
    EXPECT_LE(package.stallTime, 60s);
    EXPECT_GT(package.stallTime, 0s);
}

}  // namespace
