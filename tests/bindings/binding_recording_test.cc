// binding_recording (browser) and binding_recording_post (renderer): recordings started by
// the page through the router, run on the recording queue with a scripted audio host, and
// the delivery of their reports on the renderer side.
#include "tavurin/bindings/binding_recording.h"

#include <filesystem>

#include "tavurin/audio/tav_micsetting.h"
#include "tavurin/audio/tav_recording.h"
#include "tavurin/bindings/recording_bindings.h"
#include "tests/audio/fake_audio_host.h"
#include "tests/support/binding_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace bindingtest;
using audiotest::FakeAudioHost;

bool IsFinal(const Reply& r) {
    return r.args.GetString(0) == "TAV_OK" || r.args.GetString(0) == "TAV_ERROR";
}

class RecordingBindingTest : public BindingFixture {
  protected:
    RecordingBindingTest() : BindingFixture(&RegisterRecordingBindings) {}
    // The process's recorder becomes one over a scripted host; `rate` 0 gives it no microphone.
    void UseMicrophone(double rate) {
        auto host = std::make_unique<FakeAudioHost>();
        if (rate > 0) {
            const int mic = host->AddDevice({"Microphone", 13, 1, 0.01, 0.1, rate});
            host->SetDefaultInput(13, mic);
            host->SetGlobalDefaultInput(mic);
        }
        recorder_ = std::make_unique<tavurin::TavRecording>(
            home().dir(), std::move(host),
            std::make_unique<tavurin::TavMicSetting>(std::vector<std::string>{"no-such-mixer"}));
        ASSERT_EQ(tavurin::TavRecording::Get(), recorder_.get());
    }
    std::vector<Reply> UntilFinal(size_t finals = 1) {
        return PumpUntil([finals](const std::vector<Reply>& all) {
            return static_cast<size_t>(std::count_if(all.begin(), all.end(), IsFinal)) >= finals;
        });
    }
    static std::vector<Reply> For(const std::vector<Reply>& replies,
                                  const std::string& callbackId) {
        std::vector<Reply> mine;
        for (const auto& r : replies)
            if (r.args.GetString(1) == callbackId) mine.push_back(r);
        return mine;
    }
    bool WaitRecording() {
        for (int i = 0; i < 2000 && !recorder_->IsRecording(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return recorder_->IsRecording();
    }
    // Every reply is "JsExt.Recording" with seven values, for this callback id and tag.
    static void ExpectShape(const std::vector<Reply>& replies, const std::string& callbackId,
                            int tag) {
        for (const auto& r : replies) {
            EXPECT_EQ(r.name, "JsExt.Recording");
            ASSERT_EQ(r.args.GetSize(), 7u);
            EXPECT_EQ(r.args.GetString(1), callbackId);
            EXPECT_EQ(r.args.GetInt(2), tag);
        }
    }

    std::unique_ptr<tavurin::TavRecording> recorder_;
};

TEST_F(RecordingBindingTest, RecordingReportsLevelsThenItsFile) {
    UseMicrophone(48000);
    ASSERT_TRUE(Send("JsExt.Recording", Args({S("recording#1"), I(7), D(0.5)})));
    auto replies = UntilFinal();
    ASSERT_GE(replies.size(), 2u);
    ExpectShape(replies, "recording#1", 7);
    // One level report per 16,384 samples (a full-scale square wave: -6 dB), then the result.
    for (size_t i = 0; i + 1 < replies.size(); ++i) {
        EXPECT_EQ(replies[i].args.GetString(0), "TAV_DECIBEL");
        EXPECT_EQ(replies[i].args.GetInt(3), -6);
        EXPECT_EQ(replies[i].args.GetString(4), "");
    }
    const Reply& last = replies.back();
    EXPECT_EQ(last.args.GetString(0), "TAV_OK");
    EXPECT_EQ(last.args.GetInt(3), 0);
    EXPECT_EQ(last.args.GetString(5), "");
    EXPECT_EQ(last.args.GetInt(6), 48000);
    const std::string raw = home().dir() + "temp/" + last.args.GetString(4);
    ASSERT_EQ(last.args.GetString(4).size(), 36u);
    ASSERT_TRUE(fs::is_regular_file(raw));
    // Half a second plus at most the input latency and a buffer, as 16-bit samples.
    EXPECT_NEAR(static_cast<double>(fs::file_size(raw)), 48000.0, 2 * 2048.0);
    PumpUntil([this](const auto&) { return runner_->RecordingJobCount() == 0; });
    EXPECT_EQ(runner_->RecordingJobCount(), 0u);
}

TEST_F(RecordingBindingTest, StopEndsTheRecordingAndASecondStartIsRefusedAsBusy) {
    UseMicrophone(16000);
    // No recording: a stop changes nothing and sends nothing.
    ASSERT_TRUE(Send("JsExt.RecordingStop", Args({S("x"), I(1)})));
    fake_.RunUntilIdle();
    EXPECT_TRUE(Replies().empty());

    ASSERT_TRUE(Send("JsExt.Recording", Args({S("long"), I(1), D(60.0)})));
    ASSERT_TRUE(WaitRecording());
    ASSERT_TRUE(Send("JsExt.Recording", Args({S("second"), I(2), D(0.2)})));
    auto all = UntilFinal();
    const auto busy = For(all, "second");
    ASSERT_EQ(busy.size(), 1u);
    ExpectShape(busy, "second", 2);
    EXPECT_EQ(busy[0].args.GetString(0), "TAV_ERROR");
    EXPECT_EQ(busy[0].args.GetString(5), "录音设备正忙，请稍后再试");
    EXPECT_EQ(busy[0].args.GetInt(6), 0);

    // A malformed stop is swallowed; a good one ends the 60-second recording now.
    ASSERT_TRUE(Send("JsExt.RecordingStop", Args({S("x")})));
    fake_.RunUntilIdle();
    EXPECT_TRUE(recorder_->IsRecording());
    ASSERT_TRUE(Send("JsExt.RecordingStop", Args({S("x"), I(1)})));
    for (auto& r : UntilFinal()) all.push_back(r);
    const auto replies = For(all, "long");
    ASSERT_FALSE(replies.empty());
    ExpectShape(replies, "long", 1);
    EXPECT_EQ(replies.back().args.GetString(0), "TAV_OK");
    EXPECT_EQ(replies.back().args.GetInt(6), 16000);
}

TEST_F(RecordingBindingTest, FailuresAreReportedToThePage) {
    // No microphone: the recorder's text, no rate, and still the name the file would have had.
    UseMicrophone(0);
    ASSERT_TRUE(Send("JsExt.Recording", Args({S("cb"), I(3), D(0.2)})));
    auto replies = UntilFinal();
    ASSERT_EQ(replies.size(), 1u);
    ExpectShape(replies, "cb", 3);
    EXPECT_EQ(replies[0].args.GetString(0), "TAV_ERROR");
    EXPECT_EQ(replies[0].args.GetString(5), "错误：默认麦克风不可用");
    EXPECT_EQ(replies[0].args.GetString(4).size(), 36u);
    EXPECT_EQ(replies[0].args.GetInt(6), 0);

    // Malformed requests are swallowed without a reply or a job; other letter cases are not ours.
    for (const ListValue& args :
         {Args({S("cb"), I(3), I(2)}), Args({S("cb"), I(3)}), ListValue()}) {
        EXPECT_TRUE(Send("JsExt.Recording", args));
    }
    EXPECT_FALSE(Send("JsExt.recording", Args({S("cb"), I(3), D(0.2)})));
    EXPECT_FALSE(Send("JsExt.RecordingStop#1", Args({S("cb"), I(3)})));
    fake_.RunUntilIdle();
    EXPECT_TRUE(Replies().empty());

    // A job the queue refuses is answered at once.
    runner_->Shutdown();
    ASSERT_TRUE(Send("JsExt.Recording", Args({S("cb"), I(4), D(0.2)})));
    replies = Replies();
    ASSERT_EQ(replies.size(), 1u);
    ExpectShape(replies, "cb", 4);
    EXPECT_EQ(replies[0].args.GetString(0), "TAV_ERROR");
    EXPECT_EQ(replies[0].args.GetString(4), "");
    EXPECT_EQ(replies[0].args.GetString(5), "加入录音线程失败");
    EXPECT_EQ(replies[0].args.GetInt(6), 0);
}

// --- Renderer side ---------------------------------------------------------------------------

TEST(RecordingPostTest, WellFormedReportsReachTheSinkOnTheRendererThread) {
    tav::browser::FakePlatform fake;
    struct Delivery {
        std::string callbackId;
        int tag;
        bool onRenderer;
    };
    std::vector<Delivery> got;
    RendererDelegateSet delegates;
    RegisterRecordingRenderDelegates(
        delegates, [&got](const std::string& id, int32_t tag, const auto& message) {
            EXPECT_EQ(message->GetArgumentList().GetSize(), 7u);
            got.push_back({id, tag, tav::browser::CurrentlyOn(ThreadId::kRenderer)});
        });
    ASSERT_EQ(delegates.size(), 1u);
    const auto delegate = *delegates.begin();

    const ListValue good =
        Args({S("TAV_OK"), S("recording#9"), I(5), I(0), S("uuid"), S(""), I(16000)});
    ListValue six = good;
    six.SetSize(6);
    ListValue badType = good;
    badType.SetDouble(3, 0.0);
    struct Case {
        const char* name;
        ListValue args;
        bool handled;
        bool delivered;
    } cases[] = {
        {"JsExt.Recording", good, true, true},     {"JsExt.Recording", six, true, false},
        {"JsExt.Recording", badType, true, false}, {"JsExt.recording", good, false, false},
        {"JsExt.Recording#1", good, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        got.clear();
        auto message = ProcessMessage::Create(c.name);
        message->GetArgumentList() = c.args;
        bool handled = false;
        fake.RunOn(ThreadId::kRenderer, [&] {
            handled = delegate->OnProcessMessageReceived(nullptr, nullptr, nullptr,
                                                         ProcessId::kBrowser, message);
        });
        EXPECT_EQ(handled, c.handled);
        ASSERT_EQ(got.size(), c.delivered ? 1u : 0u);
        if (c.delivered) {
            EXPECT_EQ(got[0].callbackId, "recording#9");
            EXPECT_EQ(got[0].tag, 5);
            EXPECT_TRUE(got[0].onRenderer);
        }
    }

    // Called on another thread, the delivery waits for the renderer thread.
    got.clear();
    auto message = ProcessMessage::Create("JsExt.Recording");
    message->GetArgumentList() = good;
    EXPECT_TRUE(delegate->OnProcessMessageReceived(nullptr, nullptr, nullptr, ProcessId::kBrowser,
                                                   message));
    EXPECT_TRUE(got.empty());
    fake.RunPending(ThreadId::kRenderer);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].onRenderer);
}

// A page that sends "JsExt.Recording" itself names the id app.setMessageCallback gave it as the
// callback id: the replies go to that message callback; the replies for an app.startRecording
// registration still go to the sink.
TEST(RecordingPostTest, RepliesToThePagesOwnRequestReachItsMessageCallback) {
    tav::browser::FakePlatform fake;
    class PageCallbacks : public MessageCallbackRegistry {
      public:
        std::string SetMessageCallback(const std::string&, int32_t,
                                       const tav::browser::ScriptContextPtr&,
                                       const tav::browser::ScriptValuePtr&) override {
            return "";
        }
        bool RemoveMessageCallback(const std::string&, int32_t) override { return false; }
        bool CallMessageCallback(const std::string& id, int32_t browser,
                                 const tav::browser::ProcessMessagePtr& message,
                                 bool* answer) override {
            if (id != "JsExt.Recording#7f1c" || browser != 0) return false;
            heard.push_back(message->GetArgumentList().GetString(0));
            if (answer) *answer = true;
            return true;
        }
        std::vector<std::string> heard;
    };
    auto page = std::make_shared<PageCallbacks>();
    std::vector<std::string> sunk;
    RendererDelegateSet delegates;
    RegisterRecordingRenderDelegates(
        delegates, [&sunk](const std::string& id, int32_t, const auto&) { sunk.push_back(id); },
        page);
    ASSERT_EQ(delegates.size(), 1u);
    const auto delegate = *delegates.begin();

    struct Case {
        const char* status;
        const char* callbackId;
        bool toPage;
    } cases[] = {
        {"TAV_DECIBEL", "JsExt.Recording#7f1c", true},
        {"TAV_OK", "JsExt.Recording#7f1c", true},
        {"TAV_OK", "recording#9", false},
        {"TAV_ERROR", "JsExt.Recording#other", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.status) + " " + c.callbackId);
        page->heard.clear();
        sunk.clear();
        auto message = ProcessMessage::Create("JsExt.Recording");
        message->GetArgumentList() =
            Args({S(c.status), S(c.callbackId), I(7), I(0), S("uuid"), S(""), I(44100)});
        fake.RunOn(ThreadId::kRenderer, [&] {
            EXPECT_TRUE(delegate->OnProcessMessageReceived(nullptr, nullptr, nullptr,
                                                           ProcessId::kBrowser, message));
        });
        EXPECT_EQ(page->heard,
                  c.toPage ? std::vector<std::string>{c.status} : std::vector<std::string>{});
        EXPECT_EQ(sunk,
                  c.toPage ? std::vector<std::string>{} : std::vector<std::string>{c.callbackId});
    }
}

}  // namespace
