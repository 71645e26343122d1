/*
 * Exercises the dubbing mixer with real ffmpeg and ffprobe runs on small packages built in a
 * temporary program folder. The mixer's string arguments are both input and output: a test passes
 * a recording name and perhaps music and video names, then checks the returned address, the
 * rewritten strings and the streams of the mixed file. Two tests cover packages described by
 * list.xml and data.json, the second also an activity folder; the third feeds input that has to be
 * refused. Ids come from a counter, so output names are known beforehand.
 */
#include "tavurin/audio/dubbing_video_mixer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/process/child_process.h"
#include "tavurin/audio/media_tool.h"
#include "tests/audio/audio_test_util.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tavurin::DubbingVideoMixer;

// Makes one second of a 64x48 test picture, 10 frames, without sound, so audio found in a mixed
// file must come from the mixer. ffmpeg picks the container from the extension of path.
bool MakeClip(const std::string& path, const char* codec) {
    tav::ProcessOptions o;
    o.argv = {"ffmpeg",    "-nostdin", "-y",
              "-loglevel", "error",    "-f",
              "lavfi",     "-i",       "testsrc=size=64x48:rate=10:duration=1",
              "-vcodec",   codec,      path};
    o.searchPath = true;
    o.timeout = std::chrono::seconds(30);
    return tav::RunProcess(o).Succeeded();
}

// Holds the temporary program folder and the id counter, both new for each test.
class DubbingVideoMixerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so a machine without ffmpeg
        // fails here and not in the middle of a mix.
        ASSERT_TRUE(tavurin::MediaTool::LocateFfmpeg(app_.dir()));
        for (const char* f : {"temp", "film_wav_dl", "unit_zip_dl/13/7", "unit_zip_dl/131/8",
                              "unit_zip_dl/AcitivityRes/act1"})
            fs::create_directories(app_.path() / f);
        audiotest::WriteWav(app_.dir() + "temp/voice.wav", 16000, 1,
                            audiotest::Tone(16000, 16000, 600));
    }
    // Each call builds a new mixer, but the counter belongs to the fixture, so a second mixer in
    // the same test goes on with the next id. The id function captures this, so a mixer must not
    // outlive the fixture.
    DubbingVideoMixer Mixer(bool external = false) {
        return DubbingVideoMixer({app_.dir(), [external] { return external; },
                                  [this] { return "uuid" + std::to_string(++uuids_); }});
    }
    std::string Unit(int type, int id) const {
        return app_.dir() + "unit_zip_dl/" + std::to_string(type) + "/" + std::to_string(id) + "/";
    }

    tavtest::TempDir app_;
    int uuids_ = 0;
};

TEST_F(DubbingVideoMixerTest, UnitClipFromListXmlBecomesWebm) {
    const std::string unit = Unit(13, 7);
    app_.write("unit_zip_dl/13/7/list.xml",
               "<xml><playUrl>clip.webm</playUrl><wavUrl>music/bg.mp3</wavUrl></xml>");
    ASSERT_TRUE(MakeClip(unit + "clip.webm", "libvpx"));
    fs::create_directories(unit + "music");
    // Only the WAV twin of the music is shipped: the MP3 is made from it.
    audiotest::WriteWav(unit + "music/bg.wav", 16000, 1, audiotest::Tone(16000, 16000, 300));

    // The folder in the recording's path does not exist here; only the file name counts, and
    // voice.wav is found in temp. Empty bg and video make the mixer take both names from list.xml.
    std::string dub = "C:\\old\\voice.wav", bg, video;
    const std::string url = Mixer().MixedMp3ToMp4(7, 13, dub, bg, video);
    // One id names the mixed file, the MP3 made from the recording and the part after the @ sign.
    // The check is fatal because those below rely on that file name.
    ASSERT_EQ(url, "tavapp://webapps/temp/uuid1.webm@uuid1");
    EXPECT_EQ(video, "uuid1");
    EXPECT_EQ(dub, app_.dir() + "temp/uuid1.mp3");
    EXPECT_TRUE(fs::exists(unit + "music/bg.mp3"));
    const std::string out = app_.dir() + "temp/uuid1.webm";
    // The WebM clip keeps a VP8 picture and gets its sound as Opus.
    EXPECT_EQ(audiotest::ProbeStreams(out), "opus,audio\nvp8,video\n");
}

TEST_F(DubbingVideoMixerTest, ExternalUnitFromDataJsonBecomesMp4) {
    const std::string unit = Unit(131, 8);
    app_.write("unit_zip_dl/131/8/data.json",
               R"({"cartoon":{"video":"v.mp4","bgMusic":"bg.mp3"}})");
    ASSERT_TRUE(MakeClip(unit + "v.mp4", "mpeg4"));
    ASSERT_TRUE(audiotest::MakeMp3(unit + "bg.mp3", 1.0, 300));
    ASSERT_TRUE(audiotest::MakeMp3(app_.dir() + "film_wav_dl/mine.mp3", 0.5, 600));

    // The recording is already an MP3, so it is used where it is found, in film_wav_dl; dub then
    // names that file and not a new one in temp, unlike the WAV case.
    std::string dub = "/somewhere/else/mine.mp3", bg, video;
    ASSERT_EQ(Mixer().MixedMp3ToMp4(8, 131, dub, bg, video),
              "tavapp://webapps/temp/uuid1.mp4@uuid1");
    EXPECT_EQ(dub, app_.dir() + "film_wav_dl/mine.mp3");
    EXPECT_EQ(audiotest::ProbeStreams(app_.dir() + "temp/uuid1.mp4"), "aac,audio\nmpeg4,video\n");

    // The same clip as an activity: data.json of the activity folder, always WebM container
    // (which takes no MPEG-4 video: the converter fails and the answer is empty).
    app_.write("unit_zip_dl/AcitivityRes/act1/data.json",
               R"({"cartoon":{"video":"v.mp4","bgMusic":"bg.mp3"}})");
    fs::copy_file(unit + "v.mp4", app_.dir() + "unit_zip_dl/AcitivityRes/act1/v.mp4");
    fs::copy_file(unit + "bg.mp3", app_.dir() + "unit_zip_dl/AcitivityRes/act1/bg.mp3");
    // The previous call rewrote its arguments, so they are set anew. Empty music and video names
    // again mean those of data.json.
    dub = "mine.mp3";
    bg.clear();
    video.clear();
    EXPECT_EQ(Mixer().ActivityMixedMp3ToMp4("act1", dub, bg, video), "");
}

TEST_F(DubbingVideoMixerTest, RefusalsAnswerEmptyWithoutRunningTheConverter) {
    const std::string unit = Unit(13, 7);
    // The files exist so that a refused name is not refused merely for a missing file. Their
    // content is no media, so the check of the temp folder further down is what shows that no
    // conversion left a result.
    app_.write("unit_zip_dl/13/7/a.mp4", "x");
    app_.write("unit_zip_dl/13/7/bg.mp3", "x");
    app_.write("film_wav_dl/mine.mp3", "x");
    // One refused call. An empty listXml means that no list.xml is written, and empty bg and video
    // send the mixer to the package for the names. The climbing video path leads back to the
    // existing a.mp4, so it is the form of the path that has to be refused, not its target.
    struct Case {
        const char* label;
        int type;
        std::string dub, bg, video, listXml;
    } cases[] = {
        {"unit type outside the four", 7, "voice.wav", "bg.mp3", "a.mp4", ""},
        {"no recording", 13, "", "bg.mp3", "a.mp4", ""},
        {"capital extension", 13, "VOICE.WAV", "bg.mp3", "a.mp4", ""},
        {"other extension", 13, "voice.ogg", "bg.mp3", "a.mp4", ""},
        {"recording name that climbs", 13, "..", "bg.mp3", "a.mp4", ""},
        {"video that climbs", 13, "mine.mp3", "bg.mp3", "../../13/7/a.mp4", ""},
        {"absolute music", 13, "mine.mp3", "/etc/passwd", "a.mp4", ""},
        {"quote in a name", 13, "mine.mp3", "bg\".mp3", "a.mp4", ""},
        {"package names missing", 13, "mine.mp3", "", "", "<xml><playUrl>a.mp4</playUrl></xml>"},
        {"package video climbs", 13, "mine.mp3", "", "",
         "<xml><playUrl>..\\x.mp4</playUrl><wavUrl>bg.mp3</wavUrl></xml>"},
        {"music without extension", 13, "mine.mp3", "nomusic", "a.mp4", ""},
        {"missing recording", 13, "gone.mp3", "bg.mp3", "a.mp4", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (!c.listXml.empty()) app_.write("unit_zip_dl/13/7/list.xml", c.listXml);
        // Copies, because the mixer takes these strings by reference and may change them.
        std::string dub = c.dub, bg = c.bg, video = c.video;
        EXPECT_EQ(Mixer().MixedMp3ToMp4(7, c.type, dub, bg, video), "");
        // Keeps the list of one case from supplying names to the next; removing a file that is not
        // there does no harm.
        fs::remove(unit + "list.xml");
    }
    for (const auto& entry : fs::directory_iterator(app_.path() / "temp"))
        EXPECT_EQ(entry.path().filename(), "voice.wav");  // nothing was converted or mixed

    // An activity id is used as a folder name, so an empty one, the parent folder and both kinds
    // of separator must be refused. The unchanged dub shows that the refusal leaves the recording
    // argument alone.
    for (const char* bad : {"", "..", "a/b", "a\\b"}) {
        std::string dub = "mine.mp3", bg = "bg.mp3", video = "a.mp4";
        EXPECT_EQ(Mixer().ActivityMixedMp3ToMp4(bad, dub, bg, video), "") << bad;
        EXPECT_EQ(dub, "mine.mp3");
    }
    // A data.json with "cartoon" but no "bgMusic".
    app_.write("unit_zip_dl/AcitivityRes/act1/data.json", R"({"cartoon":{"video":"a.mp4"}})");
    std::string dub = "mine.mp3", bg, video;
    EXPECT_EQ(Mixer().ActivityMixedMp3ToMp4("act1", dub, bg, video), "");
}

}  // namespace
