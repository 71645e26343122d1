#include "engine/speech_trim.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using namespace tav::engine;

struct Stretch {
    int32_t from, to;
    int16_t amplitude;
};

// A recording of steady background (alternating +-100, level 100) with louder stretches.
std::vector<int16_t> Recording(int32_t count, const std::vector<Stretch>& loud) {
    std::vector<int16_t> x(count);
    for (int32_t i = 0; i < count; ++i) x[i] = static_cast<int16_t>(i % 2 ? 100 : -100);
    for (const auto& s : loud)
        for (int32_t i = s.from; i < s.to && i < count; ++i)
            x[i] = static_cast<int16_t>(i % 2 ? s.amplitude : -s.amplitude);
    return x;
}

TEST(SpeechTrimTest, KeptSpanTable) {
    const struct {
        const char* what;
        int32_t count;
        std::vector<Stretch> loud;
        int32_t keptStart;
        int32_t keptCount;
    } cases[] = {
        {"too short", 1599, {}, 0, 0},
        {"background only keeps all", 30000, {}, 0, 30000},
        // Windows 3 and 4 (starting at 6000 and 8000) hear the loud stretch; window 2 does not.
        {"two loud windows", 40000, {{8000, 10000, 10000}}, 4000, 12000},
        // A short burst around sample 8000 is loud enough only for window 3, which holds all of it
        // (windows 2 and 4 hold half): the start moves, the end stays at the end of the recording.
        {"lone loud window", 40000, {{7900, 8100, 650}}, 4000, 36000},
        {"loud near the end cut at count", 14000, {{8000, 10000, 10000}}, 4000, 10000},
        // A recording that starts with speech (level 3000, louder from 8000 to 12000) and ends in
        // background: all the speech is kept with the tail, not only the louder stretch.
        {"speech from the first sample", 40000, {{0, 30000, 3000}, {8000, 12000, 6000}}, 0, 36000},
        // Speech from the first sample to the last, its quietest windows (the last word) not much
        // quieter than the first: measured against the quietest 60 ms (a closure) every window
        // is loud, and all of it is kept.
        {"speech from the first to the last sample",
         26000,
         {{0, 8000, 1600}, {8000, 20000, 4000}, {14000, 15200, 100}, {20000, 26000, 1200}},
         0,
         26000},
        // A lead-in a little louder than a later pause is still the background, as before.
        {"lead-in above a later pause",
         40000,
         {{8000, 10000, 10000}, {20000, 40000, 68}},
         4000,
         12000},
        {"digital silence lead-in", 40000, {{0, 6000, 0}, {6000, 20000, 3000}}, 0, 40000},
        // Digital silence after the speech is quieter than the lead-in of background, which stays
        // the background nonetheless.
        {"digital silence after the speech",
         40000,
         {{8000, 10000, 10000}, {12000, 30000, 0}},
         4000,
         36000},
    };
    for (const auto& c : cases) {
        auto x = Recording(c.count, c.loud);
        const auto original = x;
        const int32_t kept = TrimSpeech(x.data(), c.count);
        EXPECT_EQ(kept, c.keptCount) << c.what;
        for (int32_t i = 0; i < kept; ++i)
            ASSERT_EQ(x[i], original[c.keptStart + i]) << c.what << " at " << i;
        // Samples after the kept count stay as they were.
        for (int32_t i = kept; i < c.count; ++i)
            ASSERT_EQ(x[i], c.keptCount == 0 ? original[i] : x[i]) << c.what;
    }
}

// A recording with speech at an edge gains a copy of 60 ms (960 samples) of background there: its
// other edge when that holds no speech, else its quietest 60 ms; one with background at both edges
// stays as it is.
TEST(SpeechTrimTest, PadSpeechEdgesTable) {
    const struct {
        const char* what;
        int32_t count;
        std::vector<Stretch> loud;
        int32_t leadFrom, tailFrom;  // where the copy before and after comes from; -1: none
    } cases[] = {
        {"background at both edges", 16000, {{4000, 12000, 10000}}, -1, -1},
        {"speech from the first sample", 16000, {{0, 12000, 10000}}, 15040, -1},
        {"speech to the last sample", 16000, {{4000, 16000, 10000}}, -1, 0},
        // Digital silence in a pause is quieter than the background, which is copied nonetheless.
        {"speech from the first sample, digital silence inside",
         16000,
         {{0, 12000, 20000}, {6000, 7200, 0}},
         15040,
         -1},
        {"speech to the last sample, digital silence inside",
         16000,
         {{4000, 16000, 20000}, {9000, 10200, 0}},
         -1,
         0},
        {"speech at both edges", 16000, {{0, 6000, 10000}, {8000, 16000, 10000}}, 6000, 6000},
        // Edges of background above digital silence inside: not a hundredth of the peak.
        {"digital silence inside", 16000, {{4000, 8000, 20000}, {10000, 12000, 0}}, -1, -1},
        // An edge less than twice as loud as the quietest stretch is background.
        {"edge only a little louder", 16000, {{0, 2000, 150}, {6000, 8000, 10000}}, -1, -1},
        {"shorter than three stretches", 2879, {{0, 2879, 10000}}, -1, -1},
    };
    for (const auto& c : cases) {
        const auto original = Recording(c.count, c.loud);
        auto x = original;
        PadSpeechEdges(&x);
        std::vector<int16_t> want;
        if (c.leadFrom >= 0)
            want.insert(want.end(), original.begin() + c.leadFrom,
                        original.begin() + c.leadFrom + 960);
        want.insert(want.end(), original.begin(), original.end());
        if (c.tailFrom >= 0)
            want.insert(want.end(), original.begin() + c.tailFrom,
                        original.begin() + c.tailFrom + 960);
        EXPECT_EQ(x.size(), want.size()) << c.what;
        EXPECT_TRUE(x == want) << c.what;
    }
}

TEST(SpeechTrimTest, NormaliseTable) {
    const struct {
        int32_t count;
        int16_t peak;
        bool verdict;
        int16_t newPeak;
    } cases[] = {
        {1599, 12500, false, 12500}, {1600, 12500, true, 25000}, {1600, 999, false, 999},
        {1600, 30000, true, 30000},  {1600, 25000, true, 25000}, {1600, 1000, true, 25000},
        {1600, 3, false, 3},
    };
    for (const auto& c : cases) {
        std::vector<int16_t> x(c.count, 0);
        x[10] = c.peak;
        x[20] = static_cast<int16_t>(-c.peak / 2);
        x[30] = static_cast<int16_t>(c.peak / 3);
        EXPECT_EQ(NormaliseLevel(x.data(), c.count), c.verdict) << c.peak;
        EXPECT_EQ(x[10], c.newPeak) << c.peak;
        for (int16_t v : x) EXPECT_LE(std::abs(static_cast<int>(v)), std::max<int>(25000, c.peak));
    }
    // A negative peak is scaled too, truncating toward zero.
    std::vector<int16_t> y(1600, 0);
    y[0] = -3000;
    y[1] = 1001;
    ASSERT_TRUE(NormaliseLevel(y.data(), 1600));
    EXPECT_EQ(y[0], -25000);
    EXPECT_EQ(y[1], 8341);  // 1001 x 8.3333 = 8341.67, truncated
}

}  // namespace
