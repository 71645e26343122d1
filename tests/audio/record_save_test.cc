/*
 * Turns raw 16-bit sample files into WAV files in a temporary folder and reads the results back to
 * check rate, channels, frame count and samples. SaveRecording takes the folder, a bare file name
 * and the raw rate, and its return value is the verdict: the name on success, an empty string on
 * failure. The resampling step is also driven directly, with an open input and an open writer.
 */
#include "tavurin/audio/record_save.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>

#include "tavurin/audio/wav_writer.h"
#include "tests/audio/audio_test_util.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using binding_recordsave::SaveRecording;

TEST(RecordSaveTest, RawBecomesA16kWavAtEveryRate) {
    struct Case {
        int rate;
        int64_t frames;
        // The input length scaled to 16 kHz: 96000 frames at 48000 Hz last two seconds, so 32000
        // are expected.
        int64_t expectedFrames;
    } cases[] = {
        {16000, 24000, 24000},
        {44100, 44100, 16000},
        {48000, 96000, 32000},
        {8000, 8000, 16000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        // A new folder for each rate, because every case uses the name "rec" and a WAV left by an
        // earlier one could satisfy the checks.
        tavtest::TempDir dir;
        const std::string folder = dir.dir();
        const auto samples = audiotest::Tone(static_cast<size_t>(c.frames), c.rate, 440);
        audiotest::WriteRaw(folder + "rec", samples);

        ASSERT_EQ(SaveRecording(folder, "rec", c.rate), "rec");
        auto result = audiotest::ReadWavInfo(folder + "rec.wav");
        ASSERT_TRUE(result.ok);
        EXPECT_EQ(result.rate, 16000);
        EXPECT_EQ(result.channels, 1);
        EXPECT_EQ(result.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        EXPECT_NEAR(static_cast<double>(result.frames), static_cast<double>(c.expectedFrames), 2.0);

        // Only a rate other than 16000 leaves a second file, rec1.wav, which holds the input
        // samples unchanged at their own rate.
        const bool resampled = c.rate != 16000;
        EXPECT_EQ(fs::exists(folder + "rec1.wav"), resampled);
        if (resampled) {
            auto intermediate = audiotest::ReadWavInfo(folder + "rec1.wav");
            EXPECT_EQ(intermediate.rate, c.rate);
            EXPECT_EQ(intermediate.frames, c.frames);
            EXPECT_EQ(audiotest::ReadWavSamples(folder + "rec1.wav"), samples);
        } else {
            EXPECT_EQ(audiotest::ReadWavSamples(folder + "rec.wav"), samples);  // byte for byte
        }
    }
}

TEST(RecordSaveTest, OddAndEmptyRawFiles) {
    tavtest::TempDir dir;
    // Five bytes are two whole samples and a stray byte, which adds no frame.
    dir.write("odd", std::string("\x01\x02\x03\x04\x05", 5));
    ASSERT_EQ(SaveRecording(dir.dir(), "odd", 16000), "odd");
    EXPECT_EQ(audiotest::ReadWavInfo(dir.dir() + "odd.wav").frames, 2);

    // 48000 sends the empty input through resampling, so both WAV files must exist with zero
    // frames.
    dir.write("empty", "");
    ASSERT_EQ(SaveRecording(dir.dir(), "empty", 48000), "empty");
    EXPECT_EQ(audiotest::ReadWavInfo(dir.dir() + "empty.wav").frames, 0);
    EXPECT_EQ(audiotest::ReadWavInfo(dir.dir() + "empty1.wav").frames, 0);
}

TEST(RecordSaveTest, FailuresAnswerEmptyAndTouchNothing) {
    tavtest::TempDir dir;
    dir.write("rec", std::string(64, '\0'));
    fs::create_directories(dir.path() / "sub");
    // A real file stands here, so "sub/rec" is refused for its form and not because nothing is
    // there.
    dir.write("sub/rec", std::string(64, '\0'));
    struct Case {
        const char* name;
        int rate;
    } cases[] = {
        {"missing", 16000},               // no raw file
        {"missing", 44100}, {"", 16000},  // names that are not one file name
        {"../rec", 16000},  {"sub/rec", 16000}, {"..", 16000}, {"rec", 0},  // no usable rate
        {"rec", -44100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.rate));
        EXPECT_EQ(SaveRecording(dir.dir(), c.name, c.rate), "");
    }
    EXPECT_FALSE(fs::exists(dir.path() / "missing.wav"));
    EXPECT_FALSE(fs::exists(dir.path() / "missing1.wav"));
    EXPECT_FALSE(fs::exists(dir.path() / "rec.wav"));
    EXPECT_FALSE(fs::exists(dir.path() / "sub/rec.wav"));

    // A WAV that cannot be written (the folder is gone) is a failure, not the name.
    EXPECT_EQ(SaveRecording(dir.dir() + "nofolder/", "rec", 16000), "");
}

TEST(RecordSaveTest, ConversionPassCountsFramesAndRejectsBadConverters) {
    tavtest::TempDir dir;
    audiotest::WriteWav(dir.dir() + "in.wav", 32000, 1, audiotest::Tone(32000, 32000, 300));
    SF_INFO inInfo{};
    SNDFILE* in = sf_open((dir.dir() + "in.wav").c_str(), SFM_READ, &inInfo);
    ASSERT_NE(in, nullptr);
    tavurin::audio::WavWriter out(dir.dir() + "out.wav");
    ASSERT_TRUE(out.Open(16000, 1));
    // The refused call comes first on the same handles: the next one still has to yield 32000 *
    // 0.5 = 16000 frames, so a refusal must not consume input.
    EXPECT_EQ(binding_recordsave::sample_rate_convert(in, out, 12345, 0.5, 1), -1);
    EXPECT_NEAR(static_cast<double>(binding_recordsave::sample_rate_convert(in, out, 3, 0.5, 1)),
                16000.0, 2.0);
    sf_close(in);
    EXPECT_TRUE(out.Close());
}

}  // namespace
