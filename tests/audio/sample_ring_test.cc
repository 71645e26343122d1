/*
 * Checks a fixed-size ring of 16-bit samples, first step by step and then with one writing and one
 * reading thread. Write returns how many samples it took. The reader gets up to two spans from
 * GetReadRegions and frees them with AdvanceRead.
 */
#include "tavurin/audio/sample_ring.h"

#include <gtest/gtest.h>

#include <numeric>
#include <thread>

namespace {

using tavurin::SampleRing;

TEST(SampleRingTest, SizeMustBeAPowerOfTwo) {
    SampleRing ring;
    for (size_t bad : {0, 3, 24000, 32767}) EXPECT_FALSE(ring.Init(bad)) << bad;
    for (size_t good : {1, 8, 32768}) EXPECT_TRUE(ring.Init(good)) << good;
}

TEST(SampleRingTest, FullRingDropsAndReadsWrapInTwoRegions) {
    SampleRing ring;
    ASSERT_TRUE(ring.Init(8));
    std::vector<int16_t> data(12);
    std::iota(data.begin(), data.end(), 1);
    EXPECT_EQ(ring.Write(data.data(), 6), 6u);
    EXPECT_EQ(ring.Write(data.data() + 6, 6), 2u);  // only two fit, the rest is dropped
    EXPECT_EQ(ring.WriteAvailable(), 0u);

    const int16_t *a, *b;
    size_t na, nb;
    EXPECT_EQ(ring.GetReadRegions(5, &a, &na, &b, &nb), 5u);
    EXPECT_EQ(na, 5u);
    EXPECT_EQ(nb, 0u);
    ring.AdvanceRead(5);
    // Samples 6, 7 and 8 still fill the last three slots, so 9 to 12 go to the start and the read
    // splits into 3 and 4.
    EXPECT_EQ(ring.Write(data.data() + 8, 4), 4u);  // wraps past the end
    EXPECT_EQ(ring.GetReadRegions(100, &a, &na, &b, &nb), 7u);
    std::vector<int16_t> read(a, a + na);
    read.insert(read.end(), b, b + nb);
    EXPECT_EQ(na, 3u);
    EXPECT_EQ(nb, 4u);
    EXPECT_EQ(read, (std::vector<int16_t>{6, 7, 8, 9, 10, 11, 12}));
}

TEST(SampleRingTest, ProducerAndConsumerThreadsKeepOrder) {
    SampleRing ring;
    ASSERT_TRUE(ring.Init(64));
    // More than int16_t can count: both counters wrap alike, so the comparison still holds.
    constexpr int kTotal = 200000;
    std::thread producer([&] {
        int16_t next = 0;
        for (int sent = 0; sent < kTotal;) {
            int16_t block[7];
            for (auto& s : block) s = static_cast<int16_t>(next + (&s - block));
            size_t n = ring.Write(block, std::min(7, kTotal - sent));
            sent += static_cast<int>(n);
            // Moves on only by what was accepted, so samples refused by a full ring are sent
            // again.
            next = static_cast<int16_t>(next + n);
            if (n == 0) std::this_thread::yield();
        }
    });
    int16_t expected = 0;
    bool inOrder = true;
    for (int got = 0; got < kTotal;) {
        const int16_t *a, *b;
        size_t na, nb;
        size_t n = ring.GetReadRegions(1000, &a, &na, &b, &nb);
        for (size_t i = 0; i < na; ++i) inOrder &= a[i] == expected++;
        for (size_t i = 0; i < nb; ++i) inOrder &= b[i] == expected++;
        // Comes after the comparison, since freed slots may be overwritten by the producer.
        ring.AdvanceRead(n);
        got += static_cast<int>(n);
        if (n == 0) std::this_thread::yield();
    }
    producer.join();
    EXPECT_TRUE(inOrder);
}

}  // namespace
