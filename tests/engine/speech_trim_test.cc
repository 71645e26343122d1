#include "engine/speech_trim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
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
        // Digital silence (exact zeros) says nothing of the background, and the trim measures
        // the recording without it: here what is heard starts with speech, whose background after
        // it is trimmed as without the silence; the margin before it is taken from the silence,
        // measured as background at the level of the quietest 60 ms heard (window 2, which holds
        // the speech's start, is loud against it). Against the silence every window was loud, and
        // all of it was kept.
        {"digital silence lead-in", 40000, {{0, 6000, 0}, {6000, 20000, 3000}}, 2000, 24000},
        // Speech in digital silence, as a muted or gated microphone gives it, here at one level
        // (nothing heard is quieter than the rest): what is heard is kept, with the silence
        // between its words.
        {"digital silence all round", 40000, {{0, 40000, 0}, {10000, 16000, 3000}}, 10000, 6000},
        {"digital silence between the words",
         40000,
         {{0, 40000, 0}, {6000, 10000, 3000}, {16000, 20000, 3000}},
         6000,
         14000},
        // Background, speech and background, then digital silence: trimmed as the recording
        // without the silence.
        {"digital silence after the background",
         40000,
         {{8000, 10000, 10000}, {24000, 40000, 0}},
         4000,
         12000},
        // Background between digital silence: too little heard to measure, and all of it kept.
        {"a little background in digital silence", 40000, {{0, 39000, 0}}, 0, 40000},
        // Digital silence after the speech is left out of the measure: the lead-in stays the
        // background, and the tail after the speech counts the samples heard.
        {"digital silence after the speech",
         40000,
         {{8000, 10000, 10000}, {12000, 30000, 0}},
         4000,
         30000},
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

// Digital silence is a run of at least one frame (400 samples) within two steps: zeros, a
// constant offset, a dither of one step about a value; a shorter run, and a background that spreads
// further, is none.
TEST(SpeechTrimTest, DigitalSilenceIsARunOfOneFrameWithinTwoSteps) {
    std::vector<int16_t> x = Recording(6000, {{1000, 1400, 0}, {2000, 2399, 0}, {3000, 4000, 0}});
    for (int32_t i = 4500; i < 5000; ++i) x[i] = -3;
    for (int32_t i = 3200; i < 3900; i += 7) x[i] = i % 2 ? 1 : -1;  // dither in the zeros
    const auto runs = DigitalSilence(x.data(), static_cast<int32_t>(x.size()));
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0], (std::pair<int32_t, int32_t>{1000, 1400}));
    EXPECT_EQ(runs[1], (std::pair<int32_t, int32_t>{3000, 4000}));
    EXPECT_EQ(runs[2], (std::pair<int32_t, int32_t>{4500, 5000}));
    std::vector<int16_t> tail(1000, 7);
    EXPECT_EQ(DigitalSilence(tail.data(), 1000),
              (std::vector<std::pair<int32_t, int32_t>>{{0, 1000}}));
    EXPECT_TRUE(DigitalSilence(tail.data(), 399).empty());
    // The faintest floor a microphone gives: noise of one step's deviation, which spreads over
    // more than two steps within every frame.
    std::mt19937 rng(2);
    std::normal_distribution<double> faint(0, 1.0);
    std::vector<int16_t> floor(16000);
    for (auto& v : floor) v = static_cast<int16_t>(std::lround(faint(rng)));
    EXPECT_TRUE(DigitalSilence(floor.data(), 16000).empty());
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
