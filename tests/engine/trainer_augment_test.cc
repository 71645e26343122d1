// The engine trainer's stand-ins for other speakers and rooms: rooms of the statistical kind (a
// noise tail after the direct sound, run through sox), festival's diphone voices moved to another
// pitch, espeak-ng voice variants whose formants move each on their own, and gnuspeech's
// articulatory voices with the phones they say they spoke; and what the programs the trainer
// runs leave behind.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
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

// Where a room's tail begins: the first sound after the direct one.
size_t TailStart(const std::vector<double>& h) {
    return static_cast<size_t>(
        std::find_if(h.begin() + 1, h.end(), [](double v) { return v != 0; }) - h.begin());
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
        const size_t start = TailStart(h);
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
    const size_t start = TailStart(h);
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

// The centre of gravity (Hz) of the long-term power spectrum of the loud stretches of speech
// between `low` and `high` Hz: 32 ms Hann windows every 16 ms.
double SpectralCentre(const std::vector<int16_t>& s, double low, double high) {
    constexpr size_t kFrame = 512;
    constexpr double kPi = 3.14159265358979323846;
    const size_t first = static_cast<size_t>(low / 16000.0 * kFrame);
    const size_t last = static_cast<size_t>(high / 16000.0 * kFrame);
    std::vector<double> power(last + 1, 0.0), frame(kFrame);
    for (size_t at = 0; at + kFrame <= s.size(); at += kFrame / 2) {
        double energy = 0;
        for (size_t t = 0; t < kFrame; ++t) energy += static_cast<double>(s[at + t]) * s[at + t];
        if (std::sqrt(energy / kFrame) < 1500) continue;
        for (size_t t = 0; t < kFrame; ++t)
            frame[t] =
                s[at + t] * (0.5 - 0.5 * std::cos(2 * kPi * static_cast<double>(t) / kFrame));
        for (size_t k = first; k <= last; ++k) {
            double re = 0, im = 0;
            for (size_t t = 0; t < kFrame; ++t) {
                const double phase = 2 * kPi * static_cast<double>(k * t) / kFrame;
                re += frame[t] * std::cos(phase);
                im -= frame[t] * std::sin(phase);
            }
            power[k] += re * re + im * im;
        }
    }
    double weighted = 0, total = 0;
    for (size_t k = first; k <= last; ++k) {
        weighted += power[k] * static_cast<double>(k) * 16000.0 / kFrame;
        total += power[k];
    }
    return total > 0 ? weighted / total : 0;
}

// A private copy of espeak-ng's data, to which the tests add voice variants.
class TrainerEspeakVariantTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TAV_REQUIRE_TOOL("espeak-ng");
        ASSERT_TRUE(tav::trainer::CopyEspeakData(data));
    }
    tavtest::TempDir dir;
    const std::string work = dir.path().string(), data = work + "/data";
};

TEST_F(TrainerEspeakVariantTest, VariantMovesTheFirstTwoFormantsEachOnItsOwn) {
    // Two variants at the stock voice's pitch: one with the first formant raised and the second
    // lowered, one the other way round. A warp of the whole vocal tract cannot do either.
    const std::string pitch = "language variant\npitch 82 118\n";
    ASSERT_TRUE(tav::trainer::AddEspeakVariant(
        data, "upDown", pitch + "formant 1 114 100 100\nformant 2 88 100 100\n"));
    ASSERT_TRUE(tav::trainer::AddEspeakVariant(
        data, "downUp", pitch + "formant 1 88 100 100\nformant 2 114 100 100\n"));
    // "ah" in a row: the first formant near 700 Hz, the second near 1200 Hz.
    const std::string text = "Ah. Ah. Ah. Ah.";
    const auto stock = tav::trainer::Synthesize(text, "en-us", 150, work);
    const auto upDown = tav::trainer::Synthesize(text, "en-us+upDown", 150, work, data);
    const auto downUp = tav::trainer::Synthesize(text, "en-us+downUp", 150, work, data);
    ASSERT_GT(stock.size(), 8000u);
    for (const auto* speech : {&upDown, &downUp}) {
        // Real speech of the same length (the same words at the same speed) and pitch.
        EXPECT_NEAR(static_cast<double>(speech->size()), static_cast<double>(stock.size()),
                    0.05 * static_cast<double>(stock.size()));
        EXPECT_NEAR(MedianPitch(*speech), MedianPitch(stock), 10.0);
    }
    const double f1[3] = {SpectralCentre(downUp, 300, 1000), SpectralCentre(stock, 300, 1000),
                          SpectralCentre(upDown, 300, 1000)};
    const double f2[3] = {SpectralCentre(upDown, 1000, 2000), SpectralCentre(stock, 1000, 2000),
                          SpectralCentre(downUp, 1000, 2000)};
    // In each region the lowered formant's speech lies lowest, the stock voice's between, the
    // raised one's highest, by a good part of the 12-14 % each formant was moved.
    for (const double* centre : {f1, f2}) {
        SCOPED_TRACE(centre == f1 ? "first formant" : "second formant");
        EXPECT_GT(centre[1], centre[0] * 1.06);
        EXPECT_GT(centre[2], centre[1] * 1.06);
    }
}

TEST_F(TrainerEspeakVariantTest, RandomVariantsSpeakAsOtherSpeakers) {
    const std::string text = "The girl reads a green book in the garden.";
    const auto stock = tav::trainer::Synthesize(text, "en-us", 150, work);
    ASSERT_GT(stock.size(), 8000u);
    // The same seed draws the same variants (a training is the same every run).
    std::mt19937 rng(5), again(5);
    const tav::trainer::VariantRanges ranges;
    std::vector<double> pitches, centres;
    for (int k = 0; k < 4; ++k) {
        const std::string variant = tav::trainer::RandomEspeakVariant(rng, ranges);
        EXPECT_EQ(variant, tav::trainer::RandomEspeakVariant(again, ranges));
        const std::string name = "random" + std::to_string(k);
        ASSERT_TRUE(tav::trainer::AddEspeakVariant(data, name, variant));
        const auto speech = tav::trainer::Synthesize(text, "en-us+" + name, 150, work, data);
        SCOPED_TRACE(variant);
        // Speech of the whole sentence, not the stock voice's.
        EXPECT_NEAR(static_cast<double>(speech.size()), static_cast<double>(stock.size()),
                    0.1 * static_cast<double>(stock.size()));
        EXPECT_NE(speech, stock);
        pitches.push_back(MedianPitch(speech));
        centres.push_back(SpectralCentre(speech, 300, 3000));
    }
    // The variants differ among themselves in pitch and in where their vowels' energy lies.
    EXPECT_GT(*std::max_element(pitches.begin(), pitches.end()),
              1.2 * *std::min_element(pitches.begin(), pitches.end()));
    EXPECT_GT(*std::max_element(centres.begin(), centres.end()),
              1.03 * *std::min_element(centres.begin(), centres.end()));
}

struct GnuspeechWordsCase {
    const char* phones;
    std::vector<std::vector<std::string>> words;
};

TEST(TrainerGnuspeechTest, PhoneStringIsCutIntoWordsOfPostures) {
    const std::vector<GnuspeechWordsCase> cases = {
        // Foot and tonic markers stand before a word; tone groups and pauses end it.
        {"/c // /0 # /w dh_uh /w /_g_er_r_l /w /_r_ee_d_z /w uh /w /_b_u_k # // /c",
         {{"dh", "uh"}, {"g", "er", "r", "l"}, {"r", "ee", "d", "z"}, {"uh"}, {"b", "u", "k"}}},
        // Syllables and stress marks within a word; "/l" (the last foot) goes before the word.
        {"/c // /0 # /w i_n /w /l /*g_ar_r.d_uh_n # // /c",
         {{"i", "n"}, {"g", "ar", "r", "d", "uh", "n"}}},
        {"/w t_uh.'m_o_r.uh_uu # // /c /0 # /w /_s_a_n # // /c",
         {{"t", "uh", "m", "o", "r", "uh", "uu"}, {"s", "a", "n"}}},
        // Postures after a tone group's end and before the next "/w" belong to no word.
        {"# // dh_uh /w /_k_aa_t", {{"k", "aa", "t"}}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tav::trainer::GnuspeechWords(c.phones), c.words) << c.phones;
}

struct GnuspeechNamesCase {
    std::vector<std::string> postures;
    std::vector<std::string> names;
};

TEST(TrainerGnuspeechTest, PosturesTakeTheModelNamesOfTheSameSounds) {
    const std::vector<GnuspeechNamesCase> cases = {
        // r-coloured vowels: er, and the schwa, take an r that no vowel follows.
        {{"g", "er", "r", "l"}, {"g", "er", "l"}},
        {{"t", "ee", "ch", "uh", "r"}, {"t", "iy", "ch", "er"}},
        {{"w", "aw", "t", "uh", "r"}, {"w", "ao", "t", "er"}},
        // ... but not an r that opens the next syllable, nor the r after other vowels.
        {{"t", "uh", "m", "o", "r", "uh", "uu"}, {"t", "ax", "m", "o", "r", "ow"}},
        {{"g", "ar", "r", "d", "uh", "n"}, {"g", "aa", "r", "d", "ax", "n"}},
        // Glides between two vowel postures are one diphthong.
        {{"m", "ah", "i"}, {"m", "ay"}},
        {{"h", "ah", "u", "s"}, {"h", "aw", "s"}},
        {{"b", "o", "i"}, {"b", "oy"}},
        {{"k", "uh", "uu", "ll", "d"}, {"k", "ow", "l", "d"}},
        {{"r", "e", "i", "n"}, {"r", "ey", "n"}},
        {{"t", "uu", "uu"}, {"t", "uw"}},
        // Short vowels and consonants of other names.
        {{"s", "a", "n"}, {"s", "ah", "n"}},
        {{"aa", "p", "uh", "l"}, {"ae", "p", "ax", "l"}},
        {{"o", "r", "i", "n", "j"}, {"o", "r", "ih", "n", "jh"}},
        {{"b", "u", "k"}, {"b", "uh", "k"}},
        {{"dh", "i", "s"}, {"dh", "ih", "s"}},
        // A posture without a model name (a glottal stop) leaves the word to the lexicon.
        {{"qc", "aa", "t"}, {}},
    };
    for (const auto& c : cases) {
        std::string postures;
        for (const auto& p : c.postures) postures += p + " ";
        EXPECT_EQ(tav::trainer::GnuspeechModelNames(c.postures), c.names) << postures;
    }
}

class TrainerGnuspeechSpeakerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TAV_REQUIRE(tav::trainer::HaveGnuspeech(),
                    "node or the gnuspeech package (npm ci in tools/engine_trainer/gnuspeech) is "
                    "missing");
    }
    tavtest::TempDir dir_;
};

TEST_F(TrainerGnuspeechSpeakerTest, ScriptWritesSixteenKilohertzSpeechAndItsPhones) {
    const std::string folder = dir_.path().string();
    {
        std::ofstream list(folder + "/sentences.txt");
        list << "The girl reads a book in the garden.\n";
    }
    std::string out;
    ASSERT_TRUE(tav::trainer::RunProgram({"node", std::string(TAV_GNUSPEECH_DIR) + "/speak.mjs",
                                          "small_child", "1.0", folder, folder + "/sentences.txt"},
                                         &out));
    // The file as the engine reads recordings: 16 kHz mono 16-bit PCM, two to three seconds.
    SF_INFO info{};
    SNDFILE* f = sf_open((folder + "/gnuspeech_0.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    std::vector<short> pcm(static_cast<size_t>(info.frames));
    sf_read_short(f, pcm.data(), info.frames);
    sf_close(f);
    EXPECT_EQ(info.samplerate, 16000);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_GT(info.frames, 16000 * 3 / 2);
    EXPECT_LT(info.frames, 16000 * 4);
    // Speech with pauses: loud 20 ms frames in most of the file, quiet ones at its ends, no offset.
    size_t loud = 0, frames = 0;
    double sum = 0;
    for (size_t at = 0; at + 320 <= pcm.size(); at += 320, ++frames) {
        double power = 0;
        for (size_t t = at; t < at + 320; ++t) {
            power += static_cast<double>(pcm[t]) * pcm[t];
            sum += pcm[t];
        }
        loud += std::sqrt(power / 320) > 1000;
    }
    EXPECT_GT(loud, frames / 2);
    EXPECT_LT(loud, frames);
    EXPECT_LT(std::abs(sum / static_cast<double>(pcm.size())), 100.0);
    // The phone string of the sentence, one word of postures for each written word.
    ASSERT_EQ(out.rfind("0\t", 0), 0u) << out;
    const auto words = tav::trainer::GnuspeechWords(out.substr(2));
    ASSERT_EQ(words.size(), 8u) << out;
    EXPECT_EQ(tav::trainer::GnuspeechModelNames(words[1]),
              (std::vector<std::string>{"g", "er", "l"}));
}

TEST_F(TrainerGnuspeechSpeakerTest, VoicesAndTemposSpeakAsAskedAndTheSameEveryRun) {
    const std::vector<std::string> texts = {"My sister has a big red apple.",
                                            "Two cold birds sing in the morning."};
    const std::string folder = dir_.path().string();
    const auto male = tav::trainer::SynthesizeGnuspeech(texts, "male", 1.0, folder);
    const auto child = tav::trainer::SynthesizeGnuspeech(texts, "small_child", 1.0, folder);
    const auto fast = tav::trainer::SynthesizeGnuspeech(texts, "small_child", 1.3, folder);
    const auto again = tav::trainer::SynthesizeGnuspeech(texts, "small_child", 1.0, folder);
    ASSERT_EQ(male.size(), 2u);
    ASSERT_EQ(child.size(), 2u);
    ASSERT_EQ(fast.size(), 2u);
    ASSERT_EQ(again.size(), 2u);
    for (size_t k = 0; k < texts.size(); ++k) {
        // A man's voice near 100 Hz, a small child's well above 200 Hz.
        EXPECT_GT(MedianPitch(male[k].pcm), 70) << k;
        EXPECT_LT(MedianPitch(male[k].pcm), 160) << k;
        EXPECT_GT(MedianPitch(child[k].pcm), 220) << k;
        EXPECT_LT(static_cast<double>(fast[k].pcm.size()),
                  0.9 * static_cast<double>(child[k].pcm.size()))
            << k;
        EXPECT_EQ(again[k].pcm, child[k].pcm) << k;
        EXPECT_EQ(tav::trainer::GnuspeechWords(child[k].phones).size(), 7u) << child[k].phones;
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

// The programs the trainer runs only write files. espeak-ng links PulseAudio's client library,
// which, where no session's runtime folder is named (a build machine's, CI's), makes a runtime
// folder of its own in the temporary folder and links it from ~/.config/pulse, for good: the
// build's own speaking of the held-out sentences left one on every machine. Here the home, the
// temporary folder and the runtime folder are the test's, and nothing of a sound server may be
// left in them.
TEST(TrainerProgramsTest, SpeakingLeavesNothingOfASoundServerBehind) {
    TAV_REQUIRE_TOOL("espeak-ng");
    tavtest::TempDir home, tmp, work;
    tavtest::ScopedEnv home_env("HOME", home.path().string());
    tavtest::ScopedEnv tmp_env("TMPDIR", tmp.path().string());
    const char* given = std::getenv("XDG_RUNTIME_DIR");
    const std::string runtime = given ? given : "";
    ::unsetenv("XDG_RUNTIME_DIR");
    const auto speech =
        tav::trainer::Synthesize("good morning", "en-us", 150, work.path().string());
    if (!runtime.empty()) ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    EXPECT_GT(speech.size(), 8000u);
    std::vector<std::string> left;
    for (const auto& folder : {home.path(), tmp.path()})
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            left.push_back(entry.path().string());
    EXPECT_TRUE(left.empty()) << "left: " << left.front();
}

}  // namespace
