// The `app` functions of the upload queue, unit packages, single uploads, recording and the
// microphone: argument rules and the immediate answers (the work itself runs elsewhere).
#include "tests/bridge/app_page_fixture.h"

namespace {

using namespace apptest;

using MediaFunctionsTest = AppPageTest;

TEST_F(MediaFunctionsTest, ImmediateAnswersAndArgumentRules) {
    auto fn = MakePageFunction([](const ScriptValueList&) { return nullptr; });
    home().write("film_wav_dl/配音.mp3", "x");
    const CallCase cases[] = {
        // Package downloads: the callback may be null, never a string.
        {"downloadUnitZipFile", {Int(1), Int(7), Str("/p/u.zip"), Null()}, "['',0]"},
        {"downloadUnitZipFile", {Int(1), Int(7), Str("/p/u.zip"), Str("cb")}, kInvalid},
        {"downloadUnitZipFile", {Int(1), Int(7), Str("/p/u.zip")}, kInvalid},
        {"downloadUnitZipFileEx", {Int(1), Int(7), Str("/p"), Str("x=1"), Null()}, "['',0]"},
        {"downloadUnitZipFileEx", {Int(1), Int(7), Str("/p"), Int(1), Null()}, kInvalid},
        {"RemoveUzfDownloadCallback", {Int(1), Int(7), Str("uzf_dl#x")}, "false"},
        {"RemoveUzfDownloadCallback", {Int(1), Int(7), Int(0)}, kInvalid},
        {"clearUnitZipFileMap", {}, "true"},  // also when the map was empty
        {"isUnitZipFileReady", {Int(1), Int(7)}, "false"},
        {"isUnitZipFileReady", {Int(1)}, kInvalid},
        {"isDubbingFileReady", {Str("a.mp3")}, "false"},
        // The last component of the address names the file in film_wav_dl.
        {"isDubbingFileReady", {Str("http://h/f/配音.mp3")}, "true"},
        // Queue hand-out: nothing waits.
        {"getNextUploadResultWav", {Str("")}, "''"},
        {"getNextUploadResultWav", {Int(0)}, kInvalid},
        {"getNextUploadResultWavJson", {Str("1"), Str("")}, kInvalid},
        // Single uploads and recording take a function.
        {"uploadWavFile", {Int(1), Str("a.wav"), Null()}, kInvalid},
        {"startRecording", {Str("5"), fn}, kInvalid},
        {"startRecording", {Num(2.5)}, kInvalid},
        {"stopRecording", {Str("recording#unknown")}, "false"},
        {"stopRecording", {Int(1)}, kInvalid},
        // Microphone: no recorder in this process answers false, the kinds still count.
        {"isNeedSettingMicrophone", {}, "false"},
        {"setMicrophoneVolume", {Int(80)}, "false"},
        {"setMicrophoneVolume", {Num(80.5)}, kInvalid},
        {"changeMicrophone", {Bool(true), Int(0), Str("mic")}, "false"},
        {"changeMicrophone", {Int(1), Int(0), Str("mic")}, kInvalid},
        {"setMicrophoneProcess", {Bool(true), Bool(false), Bool(false), Bool(true)}, "false"},
        {"setMicrophoneProcess", {Bool(true), Bool(false), Bool(false)}, kInvalid},
        {"saveMicrophoneInfo", {}, "false"},
        {"loadMicrophoneInfo", {}, "''"},
        // Any number of arguments; always two integers.
        {"getInputLatency", {}, "[0,0]"},
        {"getInputLatency", {Int(1), Str("x"), Null()}, "[0,0]"},
    };
    for (const CallCase& c : cases) EXPECT_EQ(Native(c.name, c.args), c.expected) << c.name;
}

TEST_F(MediaFunctionsTest, RemovingAllDownloadCallbacksNamesTheCallersDocument) {
    auto fn = MakePageFunction([](const ScriptValueList&) { return nullptr; });
    ScriptResult started = App("downloadUnitZipFile", {Int(1), Int(7), Str("/p/u.zip"), fn});
    ASSERT_FALSE(started.threw());
    EXPECT_EQ(started.value->GetValue(0)->GetString().rfind("uzf_dl#", 0), 0u);
    int32_t progress = -1;
    auto other = std::make_shared<ScriptContext>(browser, frame);
    runner.DownloadUnitZipFile(1, 7, "/p/u.zip", "", browser->GetIdentifier(), other, fn, progress);
    EXPECT_EQ(progress, 0);
    ASSERT_EQ(runner.UzfDownloadCallbackCount(1, 7), 2u);
    ScriptResult r = App("RemoveAllUzfDownloadCallback");
    ASSERT_FALSE(r.threw());
    EXPECT_EQ(Show(r.value), "true");
    EXPECT_EQ(runner.UzfDownloadCallbackCount(1, 7), 1u);  // another document's stays
    EXPECT_EQ(Native("RemoveAllUzfDownloadCallback", {Int(1)}), kInvalid);
}

// The upload queue is the browser process's, which owns the databases.
class MediaStoreFunctionsTest : public AppPageTest {
  protected:
    MediaStoreFunctionsTest() { asRenderer_ = false; }
};

TEST_F(MediaStoreFunctionsTest, HandOutOfAnEmptyQueue) {
    // An empty queue answers the JSON of "nothing next".
    ScriptResult r = App("getNextUploadResultWavJson", {Int(4), Str("")});
    ASSERT_FALSE(r.threw());
    EXPECT_EQ(r.value->GetString().rfind("{\"uploadid\":", 0), 0u) << r.value->GetString();
    EXPECT_NE(r.value->GetString().find("\"nextresultwav\":\"\""), std::string::npos)
        << r.value->GetString();
}

}  // namespace
