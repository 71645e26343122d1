/*
 * Checks how the converter is found, how its command lines are built, and what a run reports.
 * LocateFfmpeg stores the path it finds in process-wide state that ToolPath and later command
 * builds read, so a test locates the tool for its own temporary folder before building anything. A
 * build method fills CommandLine, RunCommand executes that vector, and LastResult then tells how
 * the child ended. Shell scripts stand in for the tool where only exit codes or timing matter; the
 * video mix at the end uses the real converter.
 */
#include "tavurin/audio/media_tool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/process/child_process.h"
#include "tests/audio/audio_test_util.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tavurin::MediaTool;

// The stream is a temporary, so the script is flushed and closed before its permissions change.
// Linux refuses to execute a file that is still open for writing.
void MakeExecutable(const fs::path& p, const std::string& script) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << script;
    fs::permissions(p, fs::perms::owner_all);
}

// The kept names cover an upper-case DLL extension and a version number after ".so", so the match
// must not rely on a plain lower-case suffix.
TEST(MediaToolLocateTest, ProgramFolderIsTidiedAndUsed) {
    tavtest::TempDir app;
    const fs::path tools = app.path() / "ffmpeg";
    MakeExecutable(tools / "ffmpeg", "#!/bin/sh\n");
    for (const char* keep : {"avcodec-56.DLL", "libavcodec.so.59", "libx.so", "LICENSE"})
        app.write(std::string("ffmpeg/") + keep, "x");
    app.write("ffmpeg/readme.txt", "x");
    app.write("ffmpeg/ffmpeg.exe", "x");
    app.write("ffmpeg/old/inner.txt", "x");

    ASSERT_TRUE(MediaTool::LocateFfmpeg(app.dir()));
    EXPECT_EQ(MediaTool::ToolPath(), (tools / "ffmpeg").string());
    for (const char* kept : {"ffmpeg", "avcodec-56.DLL", "libavcodec.so.59", "libx.so", "LICENSE"})
        EXPECT_TRUE(fs::exists(tools / kept)) << kept;
    // "old" holds a file, so tidying has to remove folders with their contents.
    for (const char* gone : {"readme.txt", "ffmpeg.exe", "old"})
        EXPECT_FALSE(fs::exists(tools / gone)) << gone;
}

// The program's "ffmpeg" folder is a link here. Tidying through it would delete readme.txt from a
// folder that belongs to something else.
TEST(MediaToolLocateTest, NothingOutsideTheProgramFolderIsTidied) {
    tavtest::TempDir app, elsewhere;
    elsewhere.write("readme.txt", "keep me");
    MakeExecutable(elsewhere.path() / "ffmpeg", "#!/bin/sh\n");
    fs::create_directory_symlink(elsewhere.path(), app.path() / "ffmpeg");

    ASSERT_TRUE(MediaTool::LocateFfmpeg(app.dir()));
    EXPECT_TRUE(fs::exists(elsewhere.path() / "readme.txt"));
    // Only the file name is compared, so the test accepts the path through the link as well as the
    // resolved one.
    EXPECT_EQ(fs::path(MediaTool::ToolPath()).filename(), "ffmpeg");
}

// Here "ffmpeg" is a file directly in the program folder, not a subfolder, which exercises the
// second place searched. The empty folder below leaves only PATH.
TEST(MediaToolLocateTest, ProgramBesideTheProgramThenPath) {
    tavtest::TempDir app;
    MakeExecutable(app.path() / "ffmpeg", "#!/bin/sh\n");
    ASSERT_TRUE(MediaTool::LocateFfmpeg(app.dir()));
    EXPECT_EQ(MediaTool::ToolPath(), (app.path() / "ffmpeg").string());

    tavtest::TempDir bare;
    ASSERT_TRUE(MediaTool::LocateFfmpeg(bare.dir()));
    EXPECT_EQ(MediaTool::ToolPath(), tav::FindExecutable("ffmpeg"));

    // Found nowhere: false, and the earlier find stays in use.
    tavtest::ScopedEnv noPath("PATH", "/nonexistent");
    // PATH stays replaced until the end of the test, so the expected path below is looked up in an
    // explicit folder list instead.
    EXPECT_FALSE(MediaTool::LocateFfmpeg(bare.dir()));
    EXPECT_EQ(MediaTool::ToolPath(), tav::FindExecutable("ffmpeg", "/usr/bin:/bin"));
}

// These commands are built but not run, so most input names need not exist. Each argument is its
// own vector element, which lets spaces and quotes pass without escaping.
TEST(MediaToolTest, CommandsAreArgumentVectors) {
    tavtest::TempDir app;
    ASSERT_TRUE(MediaTool::LocateFfmpeg(app.dir()));
    const std::string tool = MediaTool::ToolPath();
    // With "-y" ffmpeg overwrites an existing output instead of asking, and "-nostdin" keeps it
    // from reading the terminal.
    const std::vector<std::string> prefix = {tool,           "-nostdin",  "-y",
                                             "-hide_banner", "-loglevel", "error"};
    auto with = [&](std::vector<std::string> rest) {
        auto v = prefix;
        v.insert(v.end(), rest.begin(), rest.end());
        return v;
    };
    MediaTool t(30);
    ASSERT_TRUE(t.CutAudio("a b.mp3", "00:5", "00:2.5", "3.mp3"));
    EXPECT_EQ(t.CommandLine(),
              with({"-i", "a b.mp3", "-ss", "00:5", "-t", "00:2.5", "-acodec", "copy", "3.mp3"}));
    ASSERT_TRUE(t.ConvertToMp3("concat:/x/a.mp3|/x/c.mp3", "/x/o.mp3"));
    EXPECT_EQ(t.CommandLine(), with({"-i", "concat:/x/a.mp3|/x/c.mp3", "-acodec", "libmp3lame",
                                     "-ab", "32k", "-ar", "16000", "/x/o.mp3"}));
    ASSERT_TRUE(t.DelayAudio("in\".mp3", "out.mp3", "2300"));
    EXPECT_EQ(t.CommandLine(),
              with({"-i", "in\".mp3", "-filter_complex", "adelay=delays=2300:all=1", "out.mp3"}));
    // The last two arguments leave no trace in the expected command.
    ASSERT_TRUE(t.MixTwoToMp3("1.mp3", "2.mp3", "o.mp3", "x", 0));
    EXPECT_EQ(t.CommandLine(),
              with({"-i", "1.mp3", "-i", "2.mp3", "-acodec", "libmp3lame", "-ab", "32k", "-ar",
                    "16000", "-filter_complex", "amix=inputs=2:duration=first:dropout_transition=2",
                    "-shortest", "o.mp3"}));
    // The video mix needs its three inputs.
    EXPECT_FALSE(t.MixMp3ToMp4(app.dir() + "no1.mp3", app.dir() + "no2.mp3", app.dir() + "no.mp4",
                               app.dir() + "o.mp4"));
    // A refused build must also clear the previous command; otherwise RunCommand would repeat the
    // two-track mix built above.
    EXPECT_TRUE(t.CommandLine().empty());
    EXPECT_FALSE(t.RunCommand());
}

TEST(MediaToolTest, RunSucceedsOnlyOnExitCodeZeroInTime) {
    tavtest::TempDir app;
    const fs::path tool = app.path() / "ffmpeg" / "ffmpeg";
    // The first script writes 200000 bytes to stderr, more than a default Linux pipe holds, so it
    // would hang if nobody read them. The last uses exec so that the process being timed is the
    // sleep itself, not a shell with a child.
    struct Case {
        const char* script;
        int timeout;
        bool ok;
        bool timedOut;
    } cases[] = {
        {"#!/bin/sh\nhead -c 200000 /dev/zero >&2\nexit 0\n", 10, true, false},  // chatty, drained
        {"#!/bin/sh\nexit 1\n", 10, false, false},
        {"#!/bin/sh\nexec sleep 30\n", 1, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        MakeExecutable(tool, c.script);
        ASSERT_TRUE(MediaTool::LocateFfmpeg(app.dir()));
        MediaTool t(c.timeout);
        ASSERT_TRUE(t.ConvertToMp3("in.wav", "out.mp3"));
        EXPECT_EQ(t.RunCommand(), c.ok);
        // RunCommand answers false for a bad exit code and for a timeout alike; timedOut tells
        // them apart.
        EXPECT_EQ(t.LastResult().timedOut, c.timedOut);
    }
    // The child runs in the tool's folder; a removed tool makes every build fail.
    fs::remove(tool);
    // LocateFfmpeg is not called again, so the stored path still names the removed script.
    MediaTool t(10);
    EXPECT_FALSE(t.CutAudio("a", "00:1", "00:1", "b"));
    EXPECT_FALSE(t.RunCommand());
}

TEST(MediaToolTest, VideoMixWithTheRealConverterKeepsOnlyTheLatestOutput) {
    tavtest::TempDir app;
    ASSERT_TRUE(MediaTool::LocateFfmpeg(app.dir()));
    fs::create_directories(app.path() / "temp");
    ASSERT_TRUE(audiotest::MakeMp3(app.dir() + "bg.mp3", 1.0, 300));
    ASSERT_TRUE(audiotest::MakeMp3(app.dir() + "voice.mp3", 0.5, 600));
    tav::ProcessOptions video;
    // The generated clip has ten frames of video and no sound, so the audio stream found later can
    // only come from the mix.
    video.argv = {"ffmpeg",    "-nostdin", "-y",
                  "-loglevel", "error",    "-f",
                  "lavfi",     "-i",       "testsrc=size=64x48:rate=10:duration=1",
                  "-vcodec",   "mpeg4",    app.dir() + "clip.mp4"};
    video.searchPath = true;
    video.timeout = std::chrono::seconds(30);
    ASSERT_TRUE(tav::RunProcess(video).Succeeded());

    for (const char* name : {"first.mp4", "second.mp4"}) {
        MediaTool t(30);
        ASSERT_TRUE(t.MixMp3ToMp4(app.dir() + "bg.mp3", app.dir() + "voice.mp3",
                                  app.dir() + "clip.mp4", app.dir() + "temp/" + name));
        ASSERT_TRUE(t.RunCommand()) << t.LastResult().err;
    }
    EXPECT_FALSE(fs::exists(app.path() / "temp/first.mp4"));
    const std::string out = app.dir() + "temp/second.mp4";
    EXPECT_EQ(audiotest::ProbeStreams(out), "aac,audio\nmpeg4,video\n");  // one mixed track
    // The voice lasts 0.5 s and the clip 1.0 s, so the shorter track must not end the output.
    EXPECT_NEAR(audiotest::ProbeDuration(out), 1.0, 0.15);
}

}  // namespace
