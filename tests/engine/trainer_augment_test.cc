// The engine trainer's stand-ins for other speakers and rooms: rooms of the statistical kind (a
// noise tail after the direct sound, run through sox) and festival's diphone voices moved to
// another pitch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "tests/support/require.h"
#include "tests/support/temp_dir.h"
#include "tools/engine_trainer/corpus.h"
#include "tools/engine_trainer/perturb.h"

namespace {

using tav::trainer::Perturb;
using tav::trainer::Perturbation;
using tav::trainer::RoomResponse;

double Energy(const std::vector<double>& h, size_t from, size_t to) {
    double e = 0;
    for (size_t t = from; t < to && t < h.size(); ++t) e += h[t] * h[t];
    return e;
}

// Sign changes per sample: high for the highs of a noise, low for its lows.
double CrossingRate(const std::vector<double>& h, size_t from, size_t to) {
    int changes = 0;
    for (size_t t = from + 1; t < to; ++t) changes += (h[t] < 0) != (h[t - 1] < 0);
    return static_cast<double>(changes) / static_cast<double>(to - from);
}

TEST(TrainerRoomTest, ResponseHasTheAskedEchoesAndDecay) {
    struct Case {
        double rt60, directToReverberantDb;
        unsigned seed;
    };
    for (const Case c : {Case{0.2, -2.0, 1}, Case{0.5, 3.0, 2}, Case{0.9, 10.0, 3}}) {
        SCOPED_TRACE(c.rt60);
        const auto h = RoomResponse(c.rt60, c.directToReverberantDb, c.seed);
        // 2 to 8 ms of quiet between the direct sound and the tail, which lasts rt60.
        const auto start = static_cast<size_t>(
            std::find_if(h.begin() + 1, h.end(), [](double v) { return v != 0; }) - h.begin());
        EXPECT_GE(start, 32u);
        EXPECT_LE(start, 128u);
        EXPECT_EQ(h.size() - start, static_cast<size_t>(c.rt60 * 16000));
        // The level of the speech stays: energy 1, shared between the direct sound and the tail
        // as asked.
        const double tail = Energy(h, start, h.size());
        EXPECT_NEAR(h[0] * h[0] + tail, 1.0, 1e-9);
        EXPECT_NEAR(10 * std::log10(h[0] * h[0] / tail), c.directToReverberantDb, 1e-6);
        // The tail dies away (60 dB over its length) and loses its highs first.
        const size_t tenth = (h.size() - start) / 10;
        EXPECT_LT(10 * std::log10(Energy(h, h.size() - tenth, h.size()) /
                                  Energy(h, start, start + tenth)),
                  -40);
        EXPECT_LT(CrossingRate(h, h.size() - tenth, h.size()),
                  0.8 * CrossingRate(h, start, start + tenth));
    }
    // The noise of the tail is the seed's: the same every run, another for another seed.
    EXPECT_EQ(RoomResponse(0.5, 3.0, 7), RoomResponse(0.5, 3.0, 7));
    EXPECT_NE(RoomResponse(0.5, 3.0, 7), RoomResponse(0.5, 3.0, 8));
}

TEST(TrainerRoomTest, SoxPutsTheRecordingInTheRoom) {
    TAV_REQUIRE_TOOL("sox");
    // A click in the middle of a second of silence: its echoes follow it, never come before it,
    // and hold the share of the energy the room asks for (half, at 0 dB).
    std::vector<int16_t> click(16000, 0);
    click[4000] = 10000;
    Perturbation room;
    room.rt60 = 0.3;
    room.directToReverberantDb = 0.0;
    room.roomSeed = 11;
    tavtest::TempDir dir;
    const auto out = Perturb(click, room, dir.path().string());
    ASSERT_EQ(out.size(), click.size());
    const auto h = RoomResponse(room.rt60, room.directToReverberantDb, room.roomSeed);
    const auto start = static_cast<size_t>(
        std::find_if(h.begin() + 1, h.end(), [](double v) { return v != 0; }) - h.begin());
    std::vector<double> y(out.begin(), out.end());
    const double total = Energy(y, 0, y.size());
    ASSERT_GT(total, 0);
    // The reading of the file smears the click over a few samples on either side.
    EXPECT_LT(Energy(y, 0, 3980) / total, 1e-3);
    EXPECT_NEAR(Energy(y, 4000 + start, 4000 + h.size()) / total, 0.5, 0.05);
    EXPECT_LT(Energy(y, 4000 + h.size() + 20, y.size()) / total, 1e-3);
    // Nothing is left behind in the work folder.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// The median pitch (Hz) of the loud stretches of speech, by autocorrelation over 60-400 Hz.
double MedianPitch(const std::vector<int16_t>& s) {
    std::vector<double> pitches;
    constexpr size_t kFrame = 640;
    for (size_t at = 0; at + kFrame + 270 < s.size(); at += 320) {
        double power = 0;
        for (size_t t = at; t < at + kFrame; ++t) power += static_cast<double>(s[t]) * s[t];
        if (std::sqrt(power / kFrame) < 1500) continue;
        size_t best = 0;
        double bestScore = 0;
        for (size_t lag = 40; lag <= 266; ++lag) {
            double score = 0;
            for (size_t t = at; t < at + kFrame; ++t)
                score += static_cast<double>(s[t]) * s[t + lag];
            if (score > bestScore) {
                bestScore = score;
                best = lag;
            }
        }
        if (best) pitches.push_back(16000.0 / static_cast<double>(best));
    }
    if (pitches.empty()) return 0;
    std::nth_element(pitches.begin(), pitches.begin() + static_cast<long>(pitches.size() / 2),
                     pitches.end());
    return pitches[pitches.size() / 2];
}

TEST(TrainerFestivalTest, DiphoneVoiceSpeaksAtTheAskedPitch) {
    TAV_REQUIRE_TOOL("festival");
    TAV_REQUIRE(tav::trainer::HaveFestivalVoice("ked"), "festival's ked voice is not installed");
    tavtest::TempDir dir;
    const std::vector<std::string> texts = {"The girl reads a green book in the garden."};
    const auto own = tav::trainer::SynthesizeFestival(texts, "ked", 1.0, dir.path().string());
    const auto high =
        tav::trainer::SynthesizeFestival(texts, "ked", 1.0, dir.path().string(), 220.0);
    ASSERT_EQ(own.size(), 1u);
    ASSERT_EQ(high.size(), 1u);
    const double ownPitch = MedianPitch(own[0]), highPitch = MedianPitch(high[0]);
    // ked speaks near 105 Hz of its own; asked for 220 Hz it speaks near that, as long as before.
    EXPECT_GT(ownPitch, 80);
    EXPECT_LT(ownPitch, 140);
    EXPECT_GT(highPitch, 180);
    EXPECT_LT(highPitch, 260);
    EXPECT_NEAR(static_cast<double>(high[0].size()), static_cast<double>(own[0].size()),
                0.05 * static_cast<double>(own[0].size()));
}

}  // namespace
