/*
 * Checks the helpers that write times and folder paths as text, then joining, cutting and delayed
 * mixing of recordings with the real converter. The fixture locates ffmpeg and creates the package
 * and dubbing folders before a test puts its MP3 files there. Joins and cuts write into the
 * package folder, while a delayed mix writes into the dubbing folder. A refused join or cut
 * answers with an empty string, a failed mix with "0.0".
 */
#include "tavurin/audio/record_combine.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tavurin/audio/media_tool.h"
#include "tests/audio/audio_test_util.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace binding_recordsave;

// Rounding to milliseconds comes before the split into units, so 59.9996 becomes "1:0" and not
// "00:60", while 59.9994 stays at "00:59.999". For 3725.25, one hour and two minutes leave 5.25,
// giving "1:2:5.25". Negative times read as zero.
TEST(RecordCombineTextTest, CutTimesKeepFractionsAndStayReadable) {
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "00:0"},           {5.9, "00:5.9"},        {2.5, "00:2.5"},
        {30, "00:30"},         {59.9994, "00:59.999"}, {59.9996, "1:0"},
        {60, "1:0"},           {65.7, "1:5.7"},        {90, "1:30"},
        {125.0, "2:5"},        {3599, "59:59"},        {3600, "1:0:0"},
        {3725.25, "1:2:5.25"}, {-3, "00:0"},
    };
    for (const auto& c : cases) EXPECT_EQ(CutTimeText(c.seconds), c.text) << c.seconds;
}

// As a float, 2.3 is slightly below 2.3, so cutting off the fraction would give 2299. Delays under
// half a millisecond and negative ones become "0".
TEST(RecordCombineTextTest, DelaysAreRoundedMilliseconds) {
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {{2.3, "2300"}, {static_cast<float>(2.3), "2300"},
                 {0.5, "500"},  {1, "1000"},
                 {0.0004, "0"}, {0, "0"},
                 {-1, "0"}};
    for (const auto& c : cases) EXPECT_EQ(DelayText(c.seconds), c.text) << c.seconds;
}

TEST(RecordCombineTextTest, FoldersAndActivityNames) {
    EXPECT_EQ(UnitPackageFolder("/app/", 13, 42), "/app/unit_zip_dl/13/42/");
    EXPECT_EQ(DubbingFolder("/app/"), "/app/film_wav_dl/");
    EXPECT_EQ(ActivityFolder("/app/", "a7"), "/app/unit_zip_dl/AcitivityRes/a7/");
    // An empty name would yield the folder shared by all activities, and the others could lead out
    // of it or add a level. The backslash is refused too, although Linux allows it in file names.
    for (const char* bad : {"", "..", ".", "a/b", "..\\x"})
        EXPECT_EQ(ActivityFolder("/app/", bad), "") << bad;
}

class RecordCombineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(tavurin::MediaTool::LocateFfmpeg(app_.dir()));
        // The folder helper takes 13 before 7, whereas JoinRecordings and CutRecording take 7
        // before 13. Mixing up the order would point at a folder that was never created.
        package_ = UnitPackageFolder(app_.dir(), 13, 7);
        fs::create_directories(package_);
        fs::create_directories(DubbingFolder(app_.dir()));
    }
    // GoogleTest builds a new fixture for each test, so the names start again at "uuid1" and can
    // be predicted.
    std::string NextUuid() { return "uuid" + std::to_string(++uuids_); }

    tavtest::TempDir app_;
    std::string package_;
    int uuids_ = 0;
};

TEST_F(RecordCombineTest, JoinSkipsMissingAndUnsafeNames) {
    ASSERT_TRUE(audiotest::MakeMp3(package_ + "a.mp3", 1.0, 300));
    ASSERT_TRUE(audiotest::MakeMp3(package_ + "c.mp3", 0.5, 500));
    // The package folder lies three levels below the program folder, so "../../../outside.mp3"
    // names this real file. Only the check of the name keeps it out; with it the join would last
    // 4.5 s instead of 1.5 s.
    ASSERT_TRUE(audiotest::MakeMp3(app_.dir() + "outside.mp3", 3.0, 500));
    auto uuid = [this] { return NextUuid(); };

    const std::string name =
        JoinRecordings(app_.dir(), "a.mp3@b.mp3@@../../../outside.mp3@c.mp3@", 7, 13, uuid);
    ASSERT_EQ(name, "uuid1.mp3");
    EXPECT_NEAR(audiotest::Mp3Seconds(package_ + name), 1.5, 0.25);  // each part brings its padding

    EXPECT_EQ(JoinRecordings(app_.dir(), "b.mp3@@x.mp3", 7, 13, uuid),
              "");                                                    // nothing to join: no run
    EXPECT_EQ(JoinRecordings(app_.dir(), "a.mp3", 7, 99, uuid), "");  // no such package
}

TEST_F(RecordCombineTest, CutKeepsFractionsAndRefusesBadRequests) {
    ASSERT_TRUE(audiotest::MakeMp3(package_ + "src.mp3", 3.0, 300));
    ASSERT_EQ(CutRecording(app_.dir(), "src.mp3", 0.5, 1.5, 7, 13, 3), "3.mp3");
    EXPECT_NEAR(audiotest::Mp3Seconds(package_ + "3.mp3"), 1.5, 0.1);
    // Running it again replaces the numbered output.
    ASSERT_EQ(CutRecording(app_.dir(), "src.mp3", 0, 0.5, 7, 13, 3), "3.mp3");
    // The shorter length proves that the second cut replaced the file instead of keeping the first
    // result.
    EXPECT_NEAR(audiotest::Mp3Seconds(package_ + "3.mp3"), 0.5, 0.1);

    // The last row asks for an output with the same name as its source.
    struct Case {
        const char* name;
        double start;
        double duration;
        int number;
    } bad[] = {
        {"src.mp3", 0, 0, 4},    {"src.mp3", -1, 1, 4},    {"src.mp3", 0, -1, 4},
        {"../src.mp3", 0, 1, 4}, {"missing.mp3", 0, 1, 4}, {"5.mp3", 0, 1, 5},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CutRecording(app_.dir(), c.name, c.start, c.duration, 7, 13, c.number), "");
    }
    EXPECT_FALSE(fs::exists(package_ + "4.mp3"));
}

TEST_F(RecordCombineTest, DelayMixLaysTheDelayedVoiceOverTheFirstTrack) {
    const std::string dubbing = DubbingFolder(app_.dir());
    // With a silent first track, the first loud sample in the mix marks where the delayed voice
    // begins.
    ASSERT_TRUE(audiotest::MakeMp3(package_ + "bg.mp3", 2.0, 0));      // silent first track
    ASSERT_TRUE(audiotest::MakeMp3(dubbing + "voice.mp3", 1.0, 440));  // loud second track
    auto uuid = [this] { return NextUuid(); };

    // First track from the package (flag 2): it is a package file and must stay.
    const std::string mixed =
        DelayMix(app_.dir(), package_, "bg.mp3@voice.mp3", 0.3, 2, 1, uuid, 0);
    // A mix takes two names, the output's first and then the intermediate's, which is why the
    // second mix below returns "uuid3.mp3".
    ASSERT_EQ(mixed, "uuid1.mp3");
    EXPECT_TRUE(fs::exists(package_ + "bg.mp3"));
    EXPECT_FALSE(fs::exists(dubbing + "uuid2.mp3"));  // the delayed intermediate is removed
    // The second track must survive, as the next mix uses it again.
    EXPECT_TRUE(fs::exists(dubbing + "voice.mp3"));
    // The delayed voice ends at about 1.3 s, so a length of 2 s can only come from the first
    // track.
    EXPECT_NEAR(audiotest::Mp3Seconds(dubbing + mixed), 2.0, 0.25);  // the first track's length

    auto decoded = audiotest::DecodeMp3(dubbing + mixed);
    ASSERT_TRUE(decoded.ok);
    const int64_t onset = audiotest::FirstLoudSample(decoded.samples, 1000);
    // 0.3 s = 4800 samples, plus the coding delays of three MP3 generations (under a frame each).
    EXPECT_GT(onset, 4800);
    // The upper bound is 8256 samples, about 0.52 s.
    EXPECT_LT(onset, 4800 + 3 * 1152);

    // First track from the dubbing folder (flag 0): the pupil's file is consumed by the mix.
    ASSERT_TRUE(audiotest::MakeMp3(dubbing + "mine.mp3", 1.0, 0));
    ASSERT_EQ(DelayMix(app_.dir(), package_, "mine.mp3@voice.mp3", 0.5, 0, 1, uuid, 0),
              "uuid3.mp3");
    EXPECT_FALSE(fs::exists(dubbing + "mine.mp3"));
}

TEST_F(RecordCombineTest, DelayMixFailuresAnswerZero) {
    const std::string dubbing = DubbingFolder(app_.dir());
    ASSERT_TRUE(audiotest::MakeMp3(package_ + "bg.mp3", 1.0, 0));
    auto uuid = [this] { return NextUuid(); };
    struct Case {
        const char* list;
        std::string folder;
    } cases[] = {
        {"bg.mp3", package_},  // one entry only
        {"", package_},
        {"bg.mp3@../bg.mp3", package_},    // unsafe second name
        {"bg.mp3@missing.mp3", package_},  // ffmpeg fails on a missing track
        {"bg.mp3@voice.mp3", ""},          // no package folder (bad activity name)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(DelayMix(app_.dir(), c.folder, c.list, 1.0, 1, 1, uuid, 0), "0.0");
    }
    EXPECT_TRUE(fs::exists(package_ + "bg.mp3"));
    // SetUp leaves this folder empty and no case adds a file, so anything found here would come
    // from a failed mix.
    EXPECT_TRUE(fs::is_empty(dubbing));  // no intermediate left behind
}

}  // namespace
