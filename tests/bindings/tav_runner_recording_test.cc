// TavRunner's audio services: the recorder and converter hooks, and the dubbing video export.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/process/child_process.h"
#include "tavurin/audio/media_tool.h"
#include "tavurin/audio/tav_recording.h"
#include "tavurin/runner/tav_runner.h"
#include "tests/audio/audio_test_util.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class RunnerAudioTest : public tavtest::TavHomeTest {
  protected:
    RunnerAudioTest() { runner_.SetAppDir(home().dir()); }
    ~RunnerAudioTest() override { runner_.Shutdown(); }
    TavRunner runner_;
};

TEST_F(RunnerAudioTest, InstallGivesTheProcessARecorderAndLocatesTheConverter) {
    // A caller's own service is kept.
    bool ownUninit = false;
    runner_.Services().recorderUninit = [&ownUninit] { ownUninit = true; };
    runner_.InstallAudioServices();
    ASSERT_NE(tavurin::TavRecording::Get(), nullptr);
    EXPECT_TRUE(runner_.Services().recorderInit);
    ASSERT_TRUE(runner_.Services().locateFfmpeg);
    runner_.Services().recorderUninit();
    EXPECT_TRUE(ownUninit);

    // A converter in the program's own folder is the one start-up finds.
    fs::create_directories(home().path() / "ffmpeg");
    const fs::path tool = home().path() / "ffmpeg" / "ffmpeg";
    fs::copy_file(tav::FindExecutable("ffmpeg"), tool);
    runner_.InitBrowser("");
    EXPECT_EQ(tavurin::MediaTool::ToolPath(), tool.string());
    // A second install adds no second recorder.
    tavurin::TavRecording* recorder = tavurin::TavRecording::Get();
    runner_.InstallAudioServices();
    EXPECT_EQ(tavurin::TavRecording::Get(), recorder);
}

TEST_F(RunnerAudioTest, DubbingVideoOfAnExternalUnit) {
    runner_.InstallAudioServices();
    runner_.InitBrowser("");
    // Type 41 is external only while the runner's flag says so: then data.json names the
    // files and the result is an MP4 named by a fresh UUID.
    const fs::path unit = home().path() / "unit_zip_dl" / "41" / "8";
    fs::create_directories(unit);
    fs::create_directories(home().path() / "film_wav_dl");
    home().write("unit_zip_dl/41/8/data.json",
                 R"({"cartoon":{"video":"v.mp4","bgMusic":"bg.mp3"}})");
    tav::ProcessOptions clip;
    clip.argv = {"ffmpeg",    "-nostdin", "-y",
                 "-loglevel", "error",    "-f",
                 "lavfi",     "-i",       "testsrc=size=64x48:rate=10:duration=1",
                 "-vcodec",   "mpeg4",    (unit / "v.mp4").string()};
    clip.searchPath = true;
    clip.timeout = std::chrono::seconds(30);
    ASSERT_TRUE(tav::RunProcess(clip).Succeeded());
    ASSERT_TRUE(audiotest::MakeMp3((unit / "bg.mp3").string(), 1.0, 300));
    ASSERT_TRUE(audiotest::MakeMp3(home().dir() + "film_wav_dl/mine.mp3", 0.5, 600));

    std::string dub = "mine.mp3", bg, video;
    EXPECT_EQ(runner_.MixedMp3ToMp4(8, 41, dub, bg, video), "");  // not external: no list.xml

    runner_.SetExternalUnitRes(true);
    dub = "mine.mp3", bg.clear(), video.clear();
    const std::string url = runner_.MixedMp3ToMp4(8, 41, dub, bg, video);
    ASSERT_EQ(video.size(), 36u) << url;
    EXPECT_EQ(url, "tavapp://webapps/temp/" + video + ".mp4@" + video);
    EXPECT_EQ(audiotest::ProbeStreams(home().dir() + "temp/" + video + ".mp4"),
              "aac,audio\nmpeg4,video\n");

    std::string act = "mine.mp3";
    bg.clear(), video.clear();
    EXPECT_EQ(runner_.ActivityMixedMp3ToMp4("../41", act, bg, video), "");
}

}  // namespace
