#include "common/curl_handle_pool.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/support/fake_http_server.h"

namespace {

using namespace std::chrono_literals;

TEST(PointerStackTest, GrowsByDoublingAndPopsInReverse) {
    PointerStack* stack = PointerStack::Create(2);
    int a = 1, b = 2, c = 3;
    PointerStack::Push(stack, &a);
    PointerStack::Push(stack, &b);
    EXPECT_EQ(stack->capacity, 2);
    PointerStack::Push(stack, &c);
    EXPECT_EQ(stack->capacity, 4);
    EXPECT_EQ(PointerStack::Size(stack), 3);
    EXPECT_EQ(PointerStack::At(stack, 0), &a);
    EXPECT_EQ(PointerStack::At(stack, 3), nullptr);
    EXPECT_EQ(PointerStack::At(stack, -1), nullptr);
    EXPECT_EQ(PointerStack::Pop(stack), &c);
    EXPECT_EQ(PointerStack::Pop(stack), &b);
    EXPECT_EQ(PointerStack::Pop(stack), &a);
    EXPECT_EQ(PointerStack::Pop(stack), nullptr);
    PointerStack::Free(stack);

    PointerStack* tiny = PointerStack::Create(0);
    EXPECT_EQ(tiny->capacity, 1);
    PointerStack::Free(tiny);
}

class CurlHandlePoolTest : public ::testing::Test {
  protected:
    void TearDown() override {
        if (pool_) CurlHandlePool::Free(pool_);
    }
    CurlHandlePool* Make(int capacity) { return pool_ = CurlHandlePool::Create(capacity); }
    CurlHandlePool* pool_ = nullptr;
};

TEST_F(CurlHandlePoolTest, LendsUpToCapacityAndReusesReleasedHandles) {
    CurlHandlePool* pool = Make(2);
    ASSERT_NE(pool, nullptr);
    CURL* h = reinterpret_cast<CURL*>(0x1);
    EXPECT_FALSE(CurlHandlePool::Acquire(pool, &h));  // not started
    EXPECT_EQ(h, reinterpret_cast<CURL*>(0x1));       // left untouched

    EXPECT_TRUE(CurlHandlePool::Start(pool));
    EXPECT_FALSE(CurlHandlePool::Start(pool));
    EXPECT_EQ(CurlHandlePool::EntryCount(pool), 2);

    CURL *a = nullptr, *b = nullptr, *c = reinterpret_cast<CURL*>(0x1);
    ASSERT_TRUE(CurlHandlePool::Acquire(pool, &a));
    ASSERT_TRUE(CurlHandlePool::Acquire(pool, &b));
    EXPECT_NE(a, b);
    EXPECT_FALSE(CurlHandlePool::Acquire(pool, &c));  // exhausted: no waiting
    EXPECT_EQ(c, nullptr);

    EXPECT_TRUE(CurlHandlePool::Release(pool, b));
    ASSERT_TRUE(CurlHandlePool::Acquire(pool, &c));
    EXPECT_EQ(c, b);
    EXPECT_EQ(CurlHandlePool::EntryCount(pool), 2);
    EXPECT_TRUE(CurlHandlePool::Release(pool, a));
    EXPECT_TRUE(CurlHandlePool::Release(pool, c));
}

TEST_F(CurlHandlePoolTest, CapacityBelowTwoStillHoldsTheStartHandlesAndLargerPoolsGrow) {
    CurlHandlePool* small = Make(1);
    ASSERT_TRUE(CurlHandlePool::Start(small));
    CURL *x, *y, *z;
    EXPECT_TRUE(CurlHandlePool::Acquire(small, &x));
    EXPECT_TRUE(CurlHandlePool::Acquire(small, &y));
    EXPECT_FALSE(CurlHandlePool::Acquire(small, &z));
    EXPECT_TRUE(CurlHandlePool::Release(small, x));
    EXPECT_TRUE(CurlHandlePool::Release(small, y));

    CurlHandlePool* big = CurlHandlePool::Create(3);
    ASSERT_TRUE(CurlHandlePool::Start(big));
    CURL* h[4];
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(CurlHandlePool::Acquire(big, &h[i])) << i;
    EXPECT_EQ(CurlHandlePool::EntryCount(big), 3);
    EXPECT_FALSE(CurlHandlePool::Acquire(big, &h[3]));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(CurlHandlePool::Release(big, h[i]));
    CurlHandlePool::Free(big);
}

TEST_F(CurlHandlePoolTest, ForeignAndRepeatedReleasesAreIgnored) {
    CurlHandlePool* pool = Make(2);
    ASSERT_TRUE(CurlHandlePool::Start(pool));
    CURL* foreign = curl_easy_init();
    EXPECT_FALSE(CurlHandlePool::Release(pool, foreign));
    curl_easy_cleanup(foreign);
    EXPECT_FALSE(CurlHandlePool::Release(pool, nullptr));

    CURL *a, *b, *again;
    ASSERT_TRUE(CurlHandlePool::Acquire(pool, &a));
    ASSERT_TRUE(CurlHandlePool::Release(pool, a));
    EXPECT_FALSE(CurlHandlePool::Release(pool, a));  // already back
    // The second release did not make `a` lendable twice.
    ASSERT_TRUE(CurlHandlePool::Acquire(pool, &b));
    ASSERT_TRUE(CurlHandlePool::Acquire(pool, &again));
    EXPECT_NE(b, again);
    EXPECT_EQ(CurlHandlePool::LentCount(pool), 2);
    EXPECT_TRUE(CurlHandlePool::Release(pool, b));
    EXPECT_TRUE(CurlHandlePool::Release(pool, again));
}

TEST_F(CurlHandlePoolTest, StopWaitsForLentHandles) {
    CurlHandlePool* pool = Make(2);
    ASSERT_TRUE(CurlHandlePool::Start(pool));
    CURL* lent;
    ASSERT_TRUE(CurlHandlePool::Acquire(pool, &lent));

    // The borrower gives the handle back once the pool has gone out of service.
    std::thread borrower([&] {
        CURL* const untouched = reinterpret_cast<CURL*>(0x1);
        for (int i = 0; i < 10000; ++i) {
            CURL* probe = untouched;
            bool got = CurlHandlePool::Acquire(pool, &probe);
            if (!got && probe == untouched) break;  // out of service: Stop has begun
            if (got) CurlHandlePool::Release(pool, probe);
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_TRUE(CurlHandlePool::Release(pool, lent));
    });
    EXPECT_TRUE(CurlHandlePool::Stop(pool, 30s));
    borrower.join();
    EXPECT_EQ(CurlHandlePool::EntryCount(pool), 0);
    EXPECT_EQ(CurlHandlePool::LentCount(pool), 0);
    EXPECT_FALSE(CurlHandlePool::Stop(pool));
    EXPECT_FALSE(CurlHandlePool::Release(pool, lent));
}

TEST_F(CurlHandlePoolTest, HandleStillOutAfterTheWaitIsDestroyedOnItsRelease) {
    CurlHandlePool* pool = Make(2);
    ASSERT_TRUE(CurlHandlePool::Start(pool));
    CURL* lent;
    ASSERT_TRUE(CurlHandlePool::Acquire(pool, &lent));
    EXPECT_TRUE(CurlHandlePool::Stop(pool, 0ms));
    EXPECT_EQ(CurlHandlePool::EntryCount(pool), 0);
    EXPECT_EQ(CurlHandlePool::LentCount(pool), 1);
    // Still usable by its borrower; giving it back frees it.
    EXPECT_EQ(curl_easy_setopt(lent, CURLOPT_URL, "http://127.0.0.1:1/"), CURLE_OK);
    EXPECT_TRUE(CurlHandlePool::Release(pool, lent));
    EXPECT_EQ(CurlHandlePool::LentCount(pool), 0);
    // A restarted pool lends fresh handles.
    EXPECT_TRUE(CurlHandlePool::Start(pool));
    EXPECT_EQ(CurlHandlePool::EntryCount(pool), 2);
}

TEST_F(CurlHandlePoolTest, ReleasedHandleIsResetAndKeepsWorking) {
    tavtest::FakeHttpServer server;
    server.reply("/ping", 200, "pong");
    CurlHandlePool* pool = Make(2);
    ASSERT_TRUE(CurlHandlePool::Start(pool));
    for (int round = 0; round < 2; ++round) {
        CURL* h;
        ASSERT_TRUE(CurlHandlePool::Acquire(pool, &h));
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
        ASSERT_TRUE(CurlHandlePool::Release(pool, h));
    }
    EXPECT_EQ(server.request_count(), 2u);
    // Close the pooled connections before the server stops.
    CurlHandlePool::Free(pool_);
    pool_ = nullptr;
}

}  // namespace
