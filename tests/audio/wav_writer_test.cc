/*
 * Checks a WAV writer from two sides: what a finished file holds, and what stays on the disk when
 * a file is not finished. The first test sends one tone through three input forms and compares the
 * files byte by byte, then reads one back. The second looks at the disk after a writer goes out of
 * scope, after one is dropped, and after one fails to open because its folder does not exist.
 */
#include "tavurin/audio/wav_writer.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>
#include <vector>

#include "tests/audio/audio_test_util.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tavurin::audio::WavWriter;

// Samples given as frames, as raw bytes or as floats make the same canonical file: a 44-byte
// header and the samples as they were.
TEST(WavWriterTest, EachFormOfSamplesMakesTheSameFile) {
    tavtest::TempDir dir;
    const std::vector<int16_t> samples = audiotest::Tone(3000, 16000, 440);
    const std::string frames = dir.dir() + "frames.wav";
    const std::string raw = dir.dir() + "raw.wav";
    const std::string floats = dir.dir() + "floats.wav";
    {
        WavWriter a(frames);
        ASSERT_TRUE(a.Open(16000, 1));
        ASSERT_TRUE(a.WriteFrames(samples.data(), 1000));
        // Goes on 1000 samples in, where the first call stopped, so the count of 3000 shows that
        // frames add up over calls.
        ASSERT_TRUE(a.WriteFrames(samples.data() + 1000, 2000));
        EXPECT_EQ(a.frames(), 3000);
        ASSERT_TRUE(a.Close());
        WavWriter b(raw);
        ASSERT_TRUE(b.Open(16000, 1));
        // The size is in bytes here: 3000 mono samples of 2 bytes are 6000.
        ASSERT_TRUE(b.WriteRaw(samples.data(), 6000));
        EXPECT_EQ(b.frames(), 3000);
        ASSERT_TRUE(b.Close());
        std::vector<float> scaled;
        // The byte comparison below holds only if the writer's way back from float restores each
        // sample exactly.
        for (int16_t s : samples) scaled.push_back(static_cast<float>(s) / 32767.0f);
        WavWriter c(floats);
        ASSERT_TRUE(c.Open(16000, 1));
        ASSERT_TRUE(c.WriteFrames(scaled.data(), static_cast<int64_t>(scaled.size())));
        ASSERT_TRUE(c.Close());
    }
    EXPECT_EQ(fs::file_size(frames), 44u + 6000u);
    EXPECT_EQ(dir.read("frames.wav"), dir.read("raw.wav"));
    EXPECT_EQ(dir.read("frames.wav"), dir.read("floats.wav"));
    const audiotest::WavInfo info = audiotest::ReadWavInfo(frames);
    EXPECT_EQ(info.rate, 16000);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(audiotest::ReadWavSamples(frames), samples);
}

// Only a file written whole stays: one whose writer goes without Close, or is dropped, is
// removed, and one that cannot be opened leaves nothing.
TEST(WavWriterTest, NoUnfinishedFileIsLeft) {
    tavtest::TempDir dir;
    const std::vector<int16_t> samples(400, 1000);
    {
        WavWriter unfinished(dir.dir() + "gone.wav");
        ASSERT_TRUE(unfinished.Open(8000, 2));
        // With two channels, 200 frames use up all 400 samples.
        ASSERT_TRUE(unfinished.WriteFrames(samples.data(), 200));
        EXPECT_TRUE(fs::exists(dir.path() / "gone.wav"));
    }
    EXPECT_FALSE(fs::exists(dir.path() / "gone.wav"));

    WavWriter dropped(dir.dir() + "dropped.wav");
    ASSERT_TRUE(dropped.Open(8000, 1));
    dropped.Drop();
    EXPECT_FALSE(fs::exists(dir.path() / "dropped.wav"));
    EXPECT_FALSE(dropped.WriteFrames(samples.data(), 1));
    EXPECT_FALSE(dropped.Close());

    WavWriter nowhere(dir.dir() + "missing/folder.wav");
    EXPECT_FALSE(nowhere.Open(8000, 1));
    EXPECT_FALSE(nowhere.Close());
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
