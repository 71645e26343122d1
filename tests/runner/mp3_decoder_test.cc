// MP3 decoding of the package import: an MP3 made with LAME at test time becomes a WAV file.
#include "tavurin/runner/mp3_decoder.h"

#include <gtest/gtest.h>
#include <lame/lame.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "runner_test_util.h"

namespace {

// One second of a 440 Hz tone at 16 kHz, mono, 32 kb/s (or `seconds` of it at `rate`, stereo
// when asked, with a sweep so that every frame differs).
std::string MakeMp3(int seconds = 1, int rate = 16000, bool stereo = false) {
    lame_global_flags* lame = lame_init();
    lame_set_num_channels(lame, stereo ? 2 : 1);
    lame_set_in_samplerate(lame, rate);
    lame_set_out_samplerate(lame, rate);
    lame_set_brate(lame, stereo ? 128 : 32);
    lame_set_mode(lame, stereo ? JOINT_STEREO : MONO);
    EXPECT_GE(lame_init_params(lame), 0);
    std::vector<short> pcm(static_cast<size_t>(rate) * seconds);
    std::vector<short> right(pcm.size());
    for (size_t i = 0; i < pcm.size(); ++i) {
        pcm[i] = static_cast<short>(8000 * std::sin(2 * M_PI * (440 + i % 7000 / 20.0) * i / rate));
        right[i] = static_cast<short>(6000 * std::sin(2 * M_PI * 660 * i / rate));
    }
    if (seconds == 1 && rate == 16000 && !stereo)
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = static_cast<short>(8000 * std::sin(2 * M_PI * 440 * i / 16000.0));
    std::vector<unsigned char> out(pcm.size() * 5 / 4 + 7200 + 7200);
    int n =
        lame_encode_buffer(lame, pcm.data(), stereo ? right.data() : pcm.data(),
                           static_cast<int>(pcm.size()), out.data(), static_cast<int>(out.size()));
    int m = lame_encode_flush(lame, out.data() + n, static_cast<int>(out.size()) - n);
    lame_close(lame);
    return std::string(reinterpret_cast<char*>(out.data()), static_cast<size_t>(n + m));
}

class Mp3DecoderTest : public runnertest::RunnerTest {};

TEST_F(Mp3DecoderTest, DecodesToSixteenBitWav) {
    const auto mp3 = home().write("unit/a.mp3", MakeMp3());
    const std::string wav = home().dir() + "unit/a.wav";
    ASSERT_EQ(runner().DecodeMp3ToWav(mp3.string(), wav), 0);

    SF_INFO info{};
    SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(info.samplerate, 16000);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // The decoder adds at most a few frames of padding.
    EXPECT_GE(info.frames, 16000);
    EXPECT_LE(info.frames, 16000 + 4 * 1152);
    std::vector<short> samples(static_cast<size_t>(info.frames));
    sf_readf_short(file, samples.data(), info.frames);
    sf_close(file);
    short peak = 0;
    for (short s : samples) peak = std::max<short>(peak, static_cast<short>(std::abs(s)));
    EXPECT_GT(peak, 4000);
    EXPECT_LT(peak, 12000);
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The file is decoded piece by piece: pieces of any size give the WAV that one piece holding the
// whole file gives, also behind a leading tag longer than a piece.
TEST_F(Mp3DecoderTest, PiecesOfAnySizeGiveTheSameWav) {
    // An ID3v2 tag of 20000 bytes (size as four 7-bit bytes) in front of 12 s of stereo.
    std::string tag = "ID3\x03";
    tag += std::string("\0\0", 2);
    tag += {static_cast<char>(0), static_cast<char>(20000 >> 14 & 0x7f),
            static_cast<char>(20000 >> 7 & 0x7f), static_cast<char>(20000 & 0x7f)};
    tag += std::string(20000, '\x55');
    const auto mp3 = home().write("long.mp3", tag + MakeMp3(12, 44100, true));
    ASSERT_GT(std::filesystem::file_size(mp3), 3u * tavrunner::kMp3ReadBytes);
    const std::string whole = home().dir() + "whole.wav";
    ASSERT_EQ(tavrunner::DecodeMp3FileToWav(mp3.string(), whole, 64u << 20), 0);
    const std::string reference = ReadAll(whole);
    SF_INFO info{};
    SNDFILE* file = sf_open(whole.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    sf_close(file);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_GE(info.frames, 12 * 44100);
    EXPECT_LE(info.frames, 12 * 44100 + 4 * 1152);
    for (size_t piece : {size_t{8192}, size_t{9001}, tavrunner::kMp3ReadBytes}) {
        const std::string wav = home().dir() + "piece.wav";
        ASSERT_EQ(tavrunner::DecodeMp3FileToWav(mp3.string(), wav, piece), 0) << piece;
        EXPECT_TRUE(ReadAll(wav) == reference) << piece;
    }
}

TEST_F(Mp3DecoderTest, FailuresGiveMinusOne) {
    const std::string wav = home().dir() + "x.wav";
    EXPECT_EQ(runner().DecodeMp3ToWav(home().dir() + "missing.mp3", wav), -1);
    const auto text = home().write("text.mp3", std::string(4000, 'a'));
    EXPECT_EQ(runner().DecodeMp3ToWav(text.string(), wav), -1);
    EXPECT_FALSE(std::filesystem::exists(wav));
    const auto mp3 = home().write("ok.mp3", MakeMp3());
    EXPECT_EQ(runner().DecodeMp3ToWav(mp3.string(), home().dir() + "no/such/folder/x.wav"), -1);
}

}  // namespace
