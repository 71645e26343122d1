// The playlists on their own: entries checked against the unit folders of the host's program
// folder, lists kept per user, and a join into a unit's folder.
#include "tavurin/runner/playlist_service.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>
#include <vector>

#include "fake_runner_host.h"
#include "tests/support/db_rows.h"

namespace {

using tavtest::QueryOne;

// Drives PlaylistService through a fake host whose program folder and current user the tests can
// set. List results are read back with SQL from the current user's database, and a join is judged
// by the header of the file it leaves on disk. The folders under unit_zip_dl are named in the
// reverse order of the two numbers in the calls: 7, 1 means unit_zip_dl/1/7.
class PlaylistServiceTest : public runnertest::HostTest {
  protected:
    std::string Entries() {
        return QueryOne(user(),
                        "select group_concat(playListId || ':' || unitId || ':' || wavUrl, ' ') "
                        "from (select * from tav_playwavlist order by _ID)");
    }
    // `frames` of silence at (rate, channels).
    static void WriteWav(const std::filesystem::path& path, int rate, int channels, int frames) {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open(path.string().c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr) << path;
        // Samples are interleaved, so 800 stereo frames need 1600 shorts, while sf_writef_short
        // below counts in frames.
        std::vector<short> samples(static_cast<size_t>(frames) * channels, 100);
        sf_writef_short(file, samples.data(), frames);
        sf_close(file);
    }
    static SF_INFO Info(const std::filesystem::path& path) {
        SF_INFO info{};
        SNDFILE* file = sf_open(path.string().c_str(), SFM_READ, &info);
        if (file) sf_close(file);
        return info;
    }

    PlaylistService playlists_{host_};
};

TEST_F(PlaylistServiceTest, ListsBelongToTheUserAndEntriesToExistingUnitFiles) {
    home().write("unit_zip_dl/1/7/a.mp3", "x");
    EXPECT_TRUE(playlists_.NewPlayList("L1", "mine", ""));
    // The stored entry drops the leading folder: web/a.mp3 is found as, and listed as, a.mp3.
    EXPECT_TRUE(playlists_.AddWavToPlayList("L1", 7, 1, "web/a.mp3"));
    EXPECT_FALSE(playlists_.AddWavToPlayList("L1", 7, 2, "a.mp3"));  // not in unit 2/7
    EXPECT_TRUE(playlists_.NewPlayList("L2", "copy", "L1"));
    EXPECT_EQ(Entries(), "L1:7:a.mp3 L2:7:a.mp3");

    host_.SetUser(13);
    EXPECT_EQ(QueryOne(user(), "select count(*) from tav_playlist"), "0");
    host_.SetUser(12);
    EXPECT_TRUE(playlists_.DelPlayList("L1"));
    // Deleting L1 takes its entries with it, but the ones copied into L2 are rows of their own and
    // stay.
    EXPECT_EQ(Entries(), "L2:7:a.mp3");
    EXPECT_EQ(QueryOne(user(), "select group_concat(playListId) from tav_playlist"), "L2");

    // With user 0 both creating and clearing a list are refused.
    host_.SetUser(0);
    EXPECT_FALSE(playlists_.NewPlayList("L3", "n", ""));
    EXPECT_FALSE(playlists_.ClearPlayList("L2"));
}

TEST_F(PlaylistServiceTest, AJoinWritesIntoTheUnitFolderInTheFirstInputsFormat) {
    const auto folder = home().path() / "unit_zip_dl" / "2" / "9";
    std::filesystem::create_directories(folder);
    WriteWav(folder / "a.wav", 8000, 2, 800);
    WriteWav(folder / "b.wav", 16000, 1, 1600);  // 0.1 s, converted to 8 kHz stereo
    EXPECT_TRUE(playlists_.JoinWavFiles(9, 2, {"a.wav", "b.wav"}, "ab.wav"));
    const SF_INFO info = Info(folder / "ab.wav");
    EXPECT_EQ(info.samplerate, 8000);
    EXPECT_EQ(info.channels, 2);
    // 800 frames at 8 kHz and 1600 at 16 kHz last 0.1 s each, so the result holds about 800 + 800
    // frames; the margin of 20 allows for resampling at the edges.
    EXPECT_NEAR(static_cast<double>(info.frames), 1600, 20);
    EXPECT_FALSE(playlists_.JoinWavFiles(9, 1, {"a.wav"}, "ab.wav"));  // no unit 1/9
}

}  // namespace
