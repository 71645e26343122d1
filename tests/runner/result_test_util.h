#pragma once
// Fixture of the result and upload tests: a logged-in user (id 12) with a fresh per-user
// database, WAV recordings made at test time and a filler MP3.
#include <sndfile.h>

#include <cmath>
#include <string>
#include <vector>

#include "runner_test_util.h"

namespace runnertest {

class ResultsTest : public RunnerTest {
  protected:
    void SetUp() override {
        SetNow(LocalTime(2025, 3, 2, 9, 5, 7));
        runner().CloseUserDatabase(12);
        ASSERT_TRUE(user().isOpen());
    }
    sql::Database& user() { return runner().OpenUserDatabase(); }

    // One column of the result row with that UUID.
    std::string Column(const std::string& uuid, const std::string& column) {
        return QueryOne(
            user(), "select " + column + " from tav_resultlist where resultUuid = '" + uuid + "'");
    }
    std::string Count(const std::string& table, const std::string& where = "1") {
        return QueryOne(user(), "select count(*) from " + table + " where " + where);
    }

    // A one-second 16 kHz mono tone as <program folder>temp/<name>.wav.
    void WriteWav(const std::string& name, int rate = 16000, int channels = 1,
                  double seconds = 1.0) {
        std::filesystem::create_directories(home().path() / "temp");
        WriteWavAt((home().path() / "temp" / (name + ".wav")).string(), rate, channels, seconds);
    }
    static void WriteWavAt(const std::string& path, int rate, int channels, double seconds) {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr) << path;
        const int frames = static_cast<int>(rate * seconds);
        std::vector<short> samples(static_cast<size_t>(frames) * channels);
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                samples[static_cast<size_t>(i) * channels + c] =
                    static_cast<short>(8000 * std::sin(i * 2 * M_PI * 440.0 / rate));
        sf_writef_short(file, samples.data(), frames);
        sf_close(file);
    }
    // Any bytes stand in for the filler: it is copied, never decoded.
    void WriteFiller() { home().write("blank.mp3", "FILLER-MP3"); }
};

}  // namespace runnertest
