#include "common/curl_handle_pool.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <utility>

#include "tests/support/fake_http_server.h"

namespace {

using namespace std::chrono_literals;

class CurlHandlePoolTest : public ::testing::Test {
  protected:
    CurlHandlePool* Make(int capacity) {
        pool_ = std::make_unique<CurlHandlePool>(capacity);
        return pool_.get();
    }
    std::unique_ptr<CurlHandlePool> pool_;
};

TEST_F(CurlHandlePoolTest, LendsUpToCapacityAndReusesReleasedHandles) {
    CurlHandlePool* pool = Make(2);
    EXPECT_EQ(pool->Acquire(), nullptr);  // not started
    EXPECT_FALSE(pool->InService());

    EXPECT_TRUE(pool->Start());
    EXPECT_FALSE(pool->Start());
    EXPECT_EQ(pool->EntryCount(), 2);

    CURL* a = pool->Acquire();
    CURL* b = pool->Acquire();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(pool->Acquire(), nullptr);  // exhausted: no waiting
    EXPECT_TRUE(pool->InService());

    EXPECT_TRUE(pool->Release(b));
    CURL* c = pool->Acquire();
    EXPECT_EQ(c, b);
    EXPECT_EQ(pool->EntryCount(), 2);
    EXPECT_TRUE(pool->Release(a));
    EXPECT_TRUE(pool->Release(c));
}

TEST_F(CurlHandlePoolTest, CapacityBelowTwoStillHoldsTheStartHandlesAndLargerPoolsGrow) {
    CurlHandlePool* small = Make(1);
    ASSERT_TRUE(small->Start());
    CURL* x = small->Acquire();
    CURL* y = small->Acquire();
    EXPECT_NE(x, nullptr);
    EXPECT_NE(y, nullptr);
    EXPECT_EQ(small->Acquire(), nullptr);
    EXPECT_TRUE(small->Release(x));
    EXPECT_TRUE(small->Release(y));

    CurlHandlePool big(3);
    ASSERT_TRUE(big.Start());
    CURL* h[3];
    for (int i = 0; i < 3; ++i) EXPECT_NE(h[i] = big.Acquire(), nullptr) << i;
    EXPECT_EQ(big.EntryCount(), 3);
    EXPECT_EQ(big.Acquire(), nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(big.Release(h[i]));
}

TEST_F(CurlHandlePoolTest, ForeignAndRepeatedReleasesAreIgnored) {
    CurlHandlePool* pool = Make(2);
    ASSERT_TRUE(pool->Start());
    CURL* foreign = curl_easy_init();
    EXPECT_FALSE(pool->Release(foreign));
    curl_easy_cleanup(foreign);
    EXPECT_FALSE(pool->Release(nullptr));

    CURL* a = pool->Acquire();
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(pool->Release(a));
    EXPECT_FALSE(pool->Release(a));  // already back
    // The second release did not make `a` lendable twice.
    CURL* b = pool->Acquire();
    CURL* again = pool->Acquire();
    ASSERT_NE(b, nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(b, again);
    EXPECT_EQ(pool->LentCount(), 2);
    EXPECT_TRUE(pool->Release(b));
    EXPECT_TRUE(pool->Release(again));
}

TEST_F(CurlHandlePoolTest, StopWaitsForLentHandles) {
    CurlHandlePool* pool = Make(2);
    ASSERT_TRUE(pool->Start());
    CURL* lent = pool->Acquire();
    ASSERT_NE(lent, nullptr);

    // The borrower gives the handle back once the pool has gone out of service.
    std::thread borrower([&] {
        for (int i = 0; i < 10000; ++i) {
            CURL* probe = pool->Acquire();
            if (!probe && !pool->InService()) break;  // out of service: Stop has begun
            if (probe) pool->Release(probe);
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_TRUE(pool->Release(lent));
    });
    EXPECT_TRUE(pool->Stop(30s));
    borrower.join();
    EXPECT_EQ(pool->EntryCount(), 0);
    EXPECT_EQ(pool->LentCount(), 0);
    EXPECT_FALSE(pool->Stop());
    EXPECT_FALSE(pool->Release(lent));
}

// A borrower that finds every handle lent waits for one to come back, and a stop ends the wait:
// neither waits out its (hour-long) bound.
TEST_F(CurlHandlePoolTest, AWaitingBorrowerGetsTheHandleGivenBackAndAStopEndsTheWait) {
    CurlHandlePool* pool = Make(2);
    ASSERT_TRUE(pool->Start());
    CURL* a = pool->Acquire();
    CURL* b = pool->Acquire();
    ASSERT_NE(b, nullptr);
    CURL* waited = nullptr;
    std::thread borrower([&] { waited = pool->Acquire(1h); });
    EXPECT_TRUE(pool->Release(b));
    borrower.join();
    EXPECT_EQ(waited, b);

    CURL* none = a;
    std::thread late([&] { none = pool->Acquire(1h); });
    std::thread stopper([&] {
        // Until the borrower waits, Stop has nothing to end; the second stop is a no-op then.
        EXPECT_TRUE(pool->Stop(0ms));
    });
    stopper.join();
    late.join();
    EXPECT_EQ(none, nullptr);
    pool->Release(a);
    pool->Release(waited);
}

TEST_F(CurlHandlePoolTest, HandleStillOutAfterTheWaitIsDestroyedOnItsRelease) {
    CurlHandlePool* pool = Make(2);
    ASSERT_TRUE(pool->Start());
    CURL* lent = pool->Acquire();
    ASSERT_NE(lent, nullptr);
    EXPECT_TRUE(pool->Stop(0ms));
    EXPECT_EQ(pool->EntryCount(), 0);
    EXPECT_EQ(pool->LentCount(), 1);
    // Still usable by its borrower; giving it back frees it.
    EXPECT_EQ(curl_easy_setopt(lent, CURLOPT_URL, "http://127.0.0.1:1/"), CURLE_OK);
    EXPECT_TRUE(pool->Release(lent));
    EXPECT_EQ(pool->LentCount(), 0);
    // A restarted pool lends fresh handles.
    EXPECT_TRUE(pool->Start());
    EXPECT_EQ(pool->EntryCount(), 2);
}

TEST_F(CurlHandlePoolTest, ReleasedHandleIsResetAndKeepsWorking) {
    tavtest::FakeHttpServer server;
    server.reply("/ping", 200, "pong");
    CurlHandlePool* pool = Make(2);
    ASSERT_TRUE(pool->Start());
    for (int round = 0; round < 2; ++round) {
        CURL* h = pool->Acquire();
        ASSERT_NE(h, nullptr);
        std::string body;
        curl_easy_setopt(h, CURLOPT_URL, server.url("/ping").c_str());
        if (round == 0) {
            // Options of one borrower must not leak to the next: the second round sets no
            // write callback and must therefore not reach `body` at all.
            curl_easy_setopt(
                h, CURLOPT_WRITEFUNCTION, +[](char* p, size_t s, size_t n, void* u) {
                    static_cast<std::string*>(u)->append(p, s * n);
                    return s * n;
                });
            curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
        } else {
            curl_easy_setopt(
                h, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
        }
        EXPECT_EQ(curl_easy_perform(h), CURLE_OK);
        EXPECT_EQ(body, round == 0 ? "pong" : "");
        ASSERT_TRUE(pool->Release(h));
    }
    EXPECT_EQ(server.request_count(), 2u);
    // Close the pooled connections before the server stops.
    pool_.reset();
}

TEST_F(CurlHandlePoolTest, LeaseGivesItsHandleBackOnceWhenItGoes) {
    CurlHandlePool* pool = Make(2);
    EXPECT_FALSE(pool->Lend());  // not started: an empty lease that gives nothing back
    ASSERT_TRUE(pool->Start());
    CURL* first = nullptr;
    {
        CurlLease lease = pool->Lend();
        ASSERT_TRUE(lease);
        first = lease.get();
        EXPECT_EQ(pool->LentCount(), 1);
        CurlLease moved = std::move(lease);  // the handle travels; only one gives it back
        EXPECT_FALSE(lease);
        EXPECT_EQ(moved.get(), first);
        CurlLease other = pool->Lend();
        ASSERT_TRUE(other);
        EXPECT_FALSE(pool->Lend());  // exhausted
        other = std::move(moved);    // the assigned-over lease gives its own handle back
        EXPECT_EQ(pool->LentCount(), 1);
        EXPECT_EQ(other.get(), first);
    }
    EXPECT_EQ(pool->LentCount(), 0);
    EXPECT_FALSE(pool->Release(first));  // already back

    // A detached handle is the caller's to give back.
    CurlLease lease = pool->Lend();
    CURL* detached = lease.Detach();
    EXPECT_FALSE(lease);
    lease.Reset();
    EXPECT_EQ(pool->LentCount(), 1);
    EXPECT_TRUE(pool->Release(detached));

    // A lease still out when the pool stops keeps a working handle, destroyed when it goes.
    {
        CurlLease late = pool->Lend();
        EXPECT_TRUE(pool->Stop(0ms));
        EXPECT_EQ(pool->LentCount(), 1);
        EXPECT_EQ(curl_easy_setopt(late.get(), CURLOPT_URL, "http://127.0.0.1:1/"), CURLE_OK);
    }
    EXPECT_EQ(pool->LentCount(), 0);
    EXPECT_EQ(pool->EntryCount(), 0);
}

}  // namespace
