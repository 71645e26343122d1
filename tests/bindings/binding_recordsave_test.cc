// binding_recordsave through the router: dispatch, the hop to the file thread, the replies,
// and the real work (libsndfile/libsamplerate saves, ffmpeg joins, cuts and delayed mixes).
#include "tavurin/bindings/binding_recordsave.h"

#include <filesystem>

#include "tavurin/bindings/recording_bindings.h"
#include "tests/audio/audio_test_util.h"
#include "tests/support/binding_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace bindingtest;

constexpr char kQueueRefused[] = "加入测评队列失败";

class RecordSaveTest : public BindingFixture {
  protected:
    RecordSaveTest() : BindingFixture(&RegisterRecordingBindings) {}
    std::string Temp(const std::string& name) const { return home().dir() + "temp/" + name; }
    std::string Unit(const std::string& name) const {
        return home().dir() + "unit_zip_dl/13/7/" + name;
    }
    std::string Dubbing(const std::string& name) const {
        return home().dir() + "film_wav_dl/" + name;
    }
    void MakePackage() {
        fs::create_directories(Unit(""));
        fs::create_directories(Dubbing(""));
        ASSERT_TRUE(audiotest::MakeMp3(Unit("a.mp3"), 1.0, 300));
        ASSERT_TRUE(audiotest::MakeMp3(Unit("b.mp3"), 0.5, 500));
    }
    // Sends the request, pumps until its one reply arrives and returns its text.
    std::string Ask(const std::string& name, const ListValue& args) {
        EXPECT_TRUE(Send(name, args));
        auto replies = PumpUntilReplies(1);
        if (replies.size() != 1) {
            ADD_FAILURE() << name << ": " << replies.size() << " replies";
            return "<none>";
        }
        EXPECT_EQ(replies[0].name, name);
        EXPECT_EQ(replies[0].args.GetSize(), 1u);
        return replies[0].args.GetString(0);
    }
};

TEST_F(RecordSaveTest, NamesAreMatchedExactlyOrWithAnId) {
    struct Case {
        const char* name;
        bool handled;
    } cases[] = {
        {"JsExt.RecordSave", true},      {"JsExt.RecordSave#12", true},
        {"JsExt.RecordCombine#a", true}, {"JsExt.RecordIntercept", true},
        {"JsExt.RecordCombineEx", true}, {"JsExt.RecordSaveX", false},
        {"jsext.recordsave", false},     {"JsExt.RecordCombin", false},
        {"JsExt.Record", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Send(c.name, {}), c.handled);
        fake_.RunUntilIdle();
        Replies();
    }
    // "JsExt.RecordCombineEx" is its own operation: its wrong shape gets no reply at all, while
    // "JsExt.RecordCombine" answers a wrong shape with an empty text.
    ASSERT_TRUE(Send("JsExt.RecordCombineEx#1", Args({S("a@b"), I(7), I(13)})));
    fake_.RunUntilIdle();
    EXPECT_TRUE(Replies().empty());
    EXPECT_EQ(Ask("JsExt.RecordCombine#1", Args({S("a@b"), I(7), D(13)})), "");
}

TEST_F(RecordSaveTest, SaveHopsToTheFileThreadAndAnswersUnderTheRequestName) {
    audiotest::WriteRaw(Temp("rec1"), audiotest::Tone(48000, 48000, 440));
    ASSERT_TRUE(Send("JsExt.RecordSave#12", Args({S("rec1"), I(48000)})));
    // Nothing is worked on the UI thread: the request waits on the file thread.
    EXPECT_EQ(fake_.PendingCount(ThreadId::kFile), 1u);
    EXPECT_TRUE(Replies().empty());
    fake_.RunPending(ThreadId::kFile);
    auto replies = Replies();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].name, "JsExt.RecordSave#12");
    EXPECT_EQ(replies[0].args.GetString(0), "rec1");
    const auto wav = audiotest::ReadWavInfo(Temp("rec1.wav"));
    EXPECT_EQ(wav.rate, 16000);
    EXPECT_NEAR(static_cast<double>(wav.frames), 16000.0, 4096.0 / 3);
    EXPECT_EQ(audiotest::ReadWavInfo(Temp("rec11.wav")).rate, 48000);  // the intermediate stays
}

// The unit works in the program folder of the runner it was made with, also while a runner
// made later, over another folder, is the process's newest one.
TEST_F(RecordSaveTest, SaveWorksInTheFolderOfTheRunnerTheUnitWasMadeWith) {
    tavtest::TempDir elsewhere;
    TavRunner later;
    later.SetAppDir(elsewhere.dir());
    audiotest::WriteRaw(Temp("rec2"), audiotest::Tone(16000, 16000, 440));
    EXPECT_EQ(Ask("JsExt.RecordSave#3", Args({S("rec2"), I(16000)})), "rec2");
    EXPECT_EQ(audiotest::ReadWavInfo(Temp("rec2.wav")).rate, 16000);
    EXPECT_FALSE(fs::exists(elsewhere.path() / "temp"));
}

TEST_F(RecordSaveTest, FailedOrMalformedSavesAnswerEmpty) {
    audiotest::WriteRaw(home().dir() + "outside", audiotest::Tone(1600, 16000, 440));
    audiotest::WriteRaw(Temp("rec0"), audiotest::Tone(1600, 16000, 440));
    struct Case {
        const char* what;
        ListValue args;
        bool hops;
    } cases[] = {
        {"missing raw file", Args({S("nothere"), I(16000)}), true},
        {"name leaving the temp folder", Args({S("../outside"), I(16000)}), true},
        {"rate of zero", Args({S("rec0"), I(0)}), true},
        {"rate as a double", Args({S("rec"), D(16000)}), false},
        {"three values", Args({S("rec"), I(16000), I(1)}), false},
        {"no values", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Send("JsExt.RecordSave", c.args));
        // A malformed request is answered at once where it arrived.
        EXPECT_EQ(fake_.PendingCount(ThreadId::kFile), c.hops ? 1u : 0u);
        fake_.RunUntilIdle();
        auto replies = Replies();
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].args.GetString(0), "");
    }
    EXPECT_FALSE(fs::exists(home().dir() + "outside.wav"));
}

TEST_F(RecordSaveTest, JoinAndCutWithTheRealConverter) {
    MakePackage();
    const std::string joined =
        Ask("JsExt.RecordCombine#j", Args({S("a.mp3@missing.mp3@@b.mp3"), I(7), I(13)}));
    ASSERT_EQ(joined.size(), 36u + 4u) << joined;
    // Both parts, each with its encoder padding.
    EXPECT_NEAR(audiotest::Mp3Seconds(Unit(joined)), 1.6, 0.2);
    EXPECT_EQ(Ask("JsExt.RecordCombine", Args({S("missing.mp3@"), I(7), I(13)})), "");

    // Whole seconds come as integers and take the file thread as fractions do.
    ASSERT_TRUE(
        Send("JsExt.RecordIntercept#3", Args({S("a.mp3"), I(0), D(0.5), I(7), I(13), I(3)})));
    EXPECT_EQ(fake_.PendingCount(ThreadId::kFile), 1u);
    auto replies = PumpUntilReplies(1);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].name, "JsExt.RecordIntercept#3");
    EXPECT_EQ(replies[0].args.GetString(0), "3.mp3");
    EXPECT_NEAR(audiotest::Mp3Seconds(Unit("3.mp3")), 0.5, 0.1);

    struct Case {
        const char* what;
        ListValue args;
    } failing[] = {
        {"duration 0", Args({S("a.mp3"), D(0.2), I(0), I(7), I(13), I(4)})},
        {"name leaving the package",
         Args({S("../../13/7/a.mp3"), D(0), D(0.5), I(7), I(13), I(5)})},
        {"missing source", Args({S("zz.mp3"), D(0), D(0.5), I(7), I(13), I(6)})},
        {"unit id as a string", Args({S("a.mp3"), D(0), D(0.5), S("7"), I(13), I(7)})},
    };
    for (const auto& c : failing) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Ask("JsExt.RecordIntercept", c.args), "");
    }
}

TEST_F(RecordSaveTest, DelayedMixRunsOnTheCombineQueue) {
    binding_recordsave::SetMixWaitMs(0);
    MakePackage();
    ASSERT_TRUE(audiotest::MakeMp3(Dubbing("voice.mp3"), 0.5, 700));
    // First track from the package (flag 2), second from the dubbing folder, 0.3 s later.
    const std::string mixed = Ask("JsExt.RecordCombineEx#m",
                                  Args({S("a.mp3@voice.mp3"), I(7), I(13), D(0.3), I(2), I(1)}));
    ASSERT_EQ(mixed.size(), 40u) << mixed;
    EXPECT_NEAR(audiotest::Mp3Seconds(Dubbing(mixed)), 1.1, 0.15);  // the first track's length
    EXPECT_TRUE(fs::exists(Unit("a.mp3")));  // package files are never deleted
    EXPECT_TRUE(fs::exists(Dubbing("voice.mp3")));
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(Dubbing(""))) files += e.is_regular_file();
    EXPECT_EQ(files, 2u);  // the delayed intermediate is gone

    // Activity form: the folder text must be one folder name; a bad one fails in the job.
    EXPECT_EQ(
        Ask("JsExt.RecordCombineEx", Args({S("a.mp3@voice.mp3"), I(0), S(".."), I(1), I(1), I(1)})),
        "0.0");
    // A list without a second entry fails in the job as well.
    EXPECT_EQ(Ask("JsExt.RecordCombineEx", Args({S("a.mp3"), I(7), I(13), D(1), I(1), I(1)})),
              "0.0");
    binding_recordsave::SetMixWaitMs(3000);
}

TEST_F(RecordSaveTest, RefusedCombineJobIsAnsweredAtOnce) {
    runner_->Shutdown();  // the queues are gone: every post is refused
    EXPECT_EQ(
        Ask("JsExt.RecordCombineEx#r", Args({S("a.mp3@b.mp3"), I(7), I(13), D(1.5), I(1), I(1)})),
        kQueueRefused);
    EXPECT_EQ(
        Ask("JsExt.RecordCombineEx", Args({S("a.mp3@b.mp3"), I(0), S("act1"), I(2), I(0), I(0)})),
        kQueueRefused);
    ASSERT_TRUE(Send("JsExt.RecordCombineEx", Args({S("a.mp3@b.mp3"), I(7), I(13), D(1.5), I(1)})));
    fake_.RunUntilIdle();
    EXPECT_TRUE(Replies().empty());
}

}  // namespace
