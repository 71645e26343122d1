/*
 * Encodes generated WAV files to MP3 and checks the results with separate readers: TagLib for the
 * header and tags, a decoder for the sound itself. Encode returns 0 or an error code and leaves
 * its text in LastMessage, where a warning can accompany success. The tests share one set of
 * options, so what varies is the input file, the tags or the paths.
 */
#include "tavurin/audio/mp3_file_encoder.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>

#include <algorithm>
#include <filesystem>

#include "tests/audio/audio_test_util.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tavurin::Mp3EncodeOptions;
using tavurin::Mp3FileEncoder;

// The settings every caller of the program uses.
Mp3EncodeOptions CallerOptions() {
    // inSampleRate stays at 16000 even for the 44.1 kHz case. Taking it at its word would stretch
    // 88200 samples to about 5.5 s, so the 2 s checks prove that the file's own rate is used.
    Mp3EncodeOptions o;
    o.channelMode = 0;
    o.rateControl = 1;
    o.cbrKbps = 32;
    o.outSampleRate = 16000;
    o.inSampleRate = 16000;
    return o;
}

TEST(Mp3FileEncoderTest, WholeRecordingIsEncodedWhateverTheHeader) {
    struct Case {
        const char* label;
        int rate;
        int channels;
        int format;
    } cases[] = {
        {"plain 16k mono", 16000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"extensible header", 16000, 1, SF_FORMAT_WAVEX | SF_FORMAT_PCM_16},
        {"44.1k stereo", 44100, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        tavtest::TempDir dir;
        // A 100 ms tone burst, then silence up to 2 s: an encoder that skipped the first
        // 4096 bytes of the file would lose the burst entirely.
        auto mono = audiotest::Tone(static_cast<size_t>(2 * c.rate), c.rate, 440);
        // The burst is a tenth of a second at either rate: 1600 samples at 16 kHz, 4410 at 44.1
        // kHz.
        std::fill(mono.begin() + c.rate / 10, mono.end(), 0);
        std::vector<int16_t> samples;
        // Repeats each sample once per channel, giving the interleaved order a WAV file stores.
        for (int16_t s : mono)
            for (int ch = 0; ch < c.channels; ++ch) samples.push_back(s);
        audiotest::WriteWav(dir.dir() + "in.wav", c.rate, c.channels, samples, c.format);

        Mp3FileEncoder encoder;
        ASSERT_EQ(encoder.Encode(dir.dir() + "in.wav", dir.dir() + "out.mp3", CallerOptions()), 0);

        TagLib::MPEG::File file((dir.dir() + "out.mp3").c_str());
        ASSERT_TRUE(file.isValid());
        ASSERT_NE(file.audioProperties(), nullptr);
        EXPECT_EQ(file.audioProperties()->bitrate(), 32);
        EXPECT_EQ(file.audioProperties()->sampleRate(), 16000);
        EXPECT_EQ(file.audioProperties()->channels(), 1);
        EXPECT_NEAR(file.audioProperties()->lengthInMilliseconds(), 2000, 150);
        EXPECT_TRUE(file.hasID3v2Tag());
        EXPECT_FALSE(file.hasID3v1Tag());

        // Decoded, the audio starts at once (nothing of the start is skipped) and lasts 2 s.
        auto decoded = audiotest::DecodeMp3(dir.dir() + "out.mp3");
        ASSERT_TRUE(decoded.ok);
        EXPECT_EQ(decoded.rate, 16000);
        EXPECT_EQ(decoded.channels, 1);
        // An MP3 frame at 16 kHz holds 576 samples, so the tolerance allows three frames of
        // encoder delay and padding around 2 s × 16000.
        EXPECT_NEAR(static_cast<double>(decoded.samples.size()), 32000.0, 3 * 576.0);
        const int64_t firstLoud = audiotest::FirstLoudSample(decoded.samples, 2000);
        // This must stop the test on a negative result, because the value is used below as an
        // iterator offset.
        ASSERT_GE(firstLoud, 0);
        EXPECT_LT(firstLoud, 2 * 1152 + 100);  // encoder delay and the tag frame only
        // Reversing the tail turns the search for the last loud sample into a search for the
        // first. If 30000 samples remain and the reversed copy turns loud at 28400, the burst is
        // 1600 samples, or 100 ms.
        std::vector<int16_t> rest(decoded.samples.begin() + firstLoud, decoded.samples.end());
        std::reverse(rest.begin(), rest.end());
        const int64_t burst =
            static_cast<int64_t>(rest.size()) - audiotest::FirstLoudSample(rest, 2000);
        EXPECT_NEAR(static_cast<double>(burst), 1600.0, 200.0);
    }
}

// Trouble with the album art is only a warning: Encode still returns 0 and the file is written.
TEST(Mp3FileEncoderTest, Id3TextsAndAlbumArtWarnings) {
    tavtest::TempDir dir;
    audiotest::WriteWav(dir.dir() + "in.wav", 16000, 1, audiotest::Tone(8000, 16000, 440));
    // The file has to exist so that the second call gets past the missing-file warning and reaches
    // the one about the image type.
    dir.write("picture.bmp", "BM not a picture LAME takes");

    Mp3EncodeOptions o = CallerOptions();
    o.artist = "Pupil";
    o.albumArtFile = "/nonexistent/cover.jpg";
    Mp3FileEncoder encoder;
    ASSERT_EQ(encoder.Encode(dir.dir() + "in.wav", dir.dir() + "a.mp3", o), 0);
    EXPECT_EQ(encoder.LastMessage(),
              "WARNING: could not find file '/nonexistent/cover.jpg' for albumart.\n");
    TagLib::MPEG::File file((dir.dir() + "a.mp3").c_str());
    ASSERT_NE(file.tag(), nullptr);
    EXPECT_EQ(file.tag()->artist(), "Pupil");
    EXPECT_TRUE(file.tag()->title().isEmpty());

    const std::string bmp = dir.dir() + "picture.bmp";
    // A named string keeps the characters behind c_str() valid during the Encode call.
    o.albumArtFile = bmp.c_str();
    ASSERT_EQ(encoder.Encode(dir.dir() + "in.wav", dir.dir() + "b.mp3", o), 0);
    // The same encoder object is reused, so an exact match also shows that the first warning does
    // not linger.
    EXPECT_EQ(encoder.LastMessage(), "WARNING: unsupported image: '" + bmp +
                                         "' for albumart. Specify JPEG/PNG/GIF image\n");
}

TEST(Mp3FileEncoderTest, FailuresLeaveNoOutput) {
    tavtest::TempDir dir;
    audiotest::WriteWav(dir.dir() + "in.wav", 16000, 1, audiotest::Tone(1600, 16000, 440));
    dir.write("text.wav", "this is not a sound file");
    Mp3FileEncoder encoder;
    // Covers an input that is absent, one that is not sound, and a good input whose output folder
    // does not exist.
    struct Case {
        std::string input;
        std::string output;
        int code;
    } cases[] = {
        {dir.dir() + "missing.wav", dir.dir() + "m.mp3", Mp3FileEncoder::kFileError},
        {dir.dir() + "text.wav", dir.dir() + "t.mp3", Mp3FileEncoder::kFileError},
        {dir.dir() + "in.wav", dir.dir() + "nofolder/o.mp3", Mp3FileEncoder::kFileError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input + " -> " + c.output);
        EXPECT_EQ(encoder.Encode(c.input, c.output, CallerOptions()), c.code);
        // A failed call must not leave an empty or partial MP3 that a later step could take for a
        // recording.
        EXPECT_FALSE(fs::exists(c.output));
        EXPECT_NE(encoder.LastMessage().find("FATAL ERROR"), std::string::npos);
    }
}

TEST(Mp3FileEncoderTest, VeryShortInputStillMakesAValidFile) {
    tavtest::TempDir dir;
    // 100 samples are less than one 576-sample frame, so the output depends on the encoder padding
    // and flushing a partly filled frame.
    audiotest::WriteWav(dir.dir() + "in.wav", 16000, 1, audiotest::Tone(100, 16000, 440));
    Mp3FileEncoder encoder;
    ASSERT_EQ(encoder.Encode(dir.dir() + "in.wav", dir.dir() + "out.mp3", CallerOptions()), 0);
    auto decoded = audiotest::DecodeMp3(dir.dir() + "out.mp3");
    // The decoded length is left unchecked, since nearly all of it is padding.
    EXPECT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.rate, 16000);
}

}  // namespace
