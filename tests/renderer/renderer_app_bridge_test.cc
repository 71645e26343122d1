// The renderer application wires the page's upload and recording callbacks: the browser's
// answers reach its service object through its own delegates, and a released page's callbacks
// go with the page.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "common/string_util.h"
#include "platform/browser/fake/fake_platform.h"
#include "renderer/renderer_app.h"
#include "tavurin/bridge/context_callbacks.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tav::browser;

// One fake platform plays both processes. A test calls a page function through `frame`, plays the
// browser's reply with Answer() or lets the real recording job run, and then compares `heard`, the
// lines that the page's callback collected.
class RendererAppBridgeTest : public tavtest::TavHomeTest {
  protected:
    void SetUp() override {
        RendererApp::Settings settings;
        settings.appDir = home().dir();
        app = std::make_shared<RendererApp>(settings);
        fake.SetRenderProcessHandler(app);
        fake.InitializeRenderer();
        browser = fake.CreateBrowser(client, "http://webapps/web/index.html");
        fake.RunUntilIdle();
        frame = browser->main_frame();
        // Drops what the page load sent, so the count of one message in the upload test covers its
        // own call alone.
        fake.TakeSentMessages();
    }
    void TearDown() override {
        // Frees workers still held by BlockRecordingQueue, which would otherwise sit out their 10
        // s. The promise must not be fulfilled yet: a second set_value throws.
        release.set_value();
        // The removers are shared state outside the fixture; cleared here, they do not carry over
        // into the next test.
        tav::bridge::RendererContextCallbackRemovers() = {};
    }

    // Makes a page callback that flattens each call into one line: the message name, then each
    // array entry after a "|". The name JsExt.WavUpload with [4, "a.wav", 0, "TAV_OK"] becomes
    // "JsExt.WavUpload|4|a.wav|0|TAV_OK". Entries that are not strings are read as integers. It
    // captures the fixture, which must outlive the callback.
    ScriptValuePtr Listener() {
        return MakePageFunction([this](const ScriptValueList& a) {
            const ScriptValuePtr& args = a.at(1);
            std::string text = a.at(0)->GetString();
            for (int i = 0; i < args->GetArrayLength(); ++i) {
                const ScriptValuePtr v = args->GetValue(i);
                text += "|" + (v->IsString() ? v->GetString() : std::to_string(v->GetInt()));
            }
            heard.push_back(text);
            return nullptr;
        });
    }
    // Pumps until idle before returning, so a test can check `heard` right after the call.
    void Answer(const ProcessMessagePtr& message) {
        frame->SendProcessMessage(ProcessId::kRenderer, message);
        fake.RunUntilIdle();
    }
    // Occupies both workers of the recording queue until the test ends (at most 10 s).
    void BlockRecordingQueue() {
        // Both jobs copy one shared future, so a single set_value frees them together. get_future
        // works once per promise, so a second call needs a fresh `release`.
        std::shared_future<void> gate = release.get_future().share();
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(app->runner().PostRecordingJob(
                "", nullptr, [gate](int32_t) { gate.wait_for(std::chrono::seconds(10)); }, "", 0,
                0));
        }
    }
    // Waits until the recording queue holds `count` jobs, pumping the renderer thread.
    void WaitForRecordingJobs(size_t count) {
        // Gives up after 1000 rounds of 10 ms, about 10 s; the check at the end then reports the
        // count that was reached.
        for (int i = 0; i < 1000 && app->runner().RecordingJobCount() != count; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            fake.RunPending(ThreadId::kRenderer);
        }
        // The loop stops without pumping once the count fits, so work queued just before that is
        // run here.
        fake.RunPending(ThreadId::kRenderer);
        EXPECT_EQ(app->runner().RecordingJobCount(), count);
    }

    // Declared ahead of the platform and the application, so it is built before them and destroyed
    // after them.
    tavtest::ScopedEnv codepage_{"TAV_CODEPAGE", "CP936"};
    FakePlatform fake;
    std::shared_ptr<RendererApp> app;
    std::shared_ptr<BrowserClient> client = std::make_shared<BrowserClient>();
    FakeBrowserPtr browser;
    FakeFramePtr frame;
    std::vector<std::string> heard;
    std::promise<void> release;
};

// Builds the browser's answer to an upload: id, file, a fixed 0 and the status, in the order the
// page hears them.
ProcessMessagePtr Upload(int id, const std::string& file, const std::string& status) {
    auto message = ProcessMessage::Create("JsExt.WavUpload");
    message->GetArgumentList().SetInt(0, id);
    message->GetArgumentList().SetString(1, file);
    message->GetArgumentList().SetInt(2, 0);
    message->GetArgumentList().SetString(3, status);
    return message;
}

TEST_F(RendererAppBridgeTest, UploadAnswersReachThePageUntilThePageGoes) {
    frame->Call("app.uploadWavFile",
                {ScriptValue::CreateInt(4), ScriptValue::CreateString("a.wav"), Listener()});
    ASSERT_EQ(fake.TakeSentMessages().size(), 1u);
    Answer(Upload(4, "a.wav", "TAV_OK"));
    EXPECT_EQ(heard, (std::vector<std::string>{"JsExt.WavUpload|4|a.wav|0|TAV_OK"}));
    // The final answer removes the upload's entry, even though the page is still there.
    EXPECT_EQ(app->runner().WavUploadKeyCount(), 0u);

    heard.clear();
    frame->Call("app.uploadWavFile",
                {ScriptValue::CreateInt(5), ScriptValue::CreateString("b.wav"), Listener()});
    frame->Navigate("http://webapps/web/next.html");
    fake.RunUntilIdle();
    EXPECT_EQ(app->runner().WavUploadKeyCount(), 1u);  // emptied, kept for its final answer
    // The late answer finds the emptied entry: nobody hears it, but it still clears the entry, so
    // the count falls from 1 to 0.
    Answer(Upload(5, "b.wav", "TAV_ERROR"));
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(app->runner().WavUploadKeyCount(), 0u);
}

TEST_F(RendererAppBridgeTest, RecordingReportsOfTheBrowserReachThePageUntilThePageGoes) {
    // With both workers held, the recording's own job cannot report, so the level sent by hand
    // below is the only line heard.
    BlockRecordingQueue();
    const int browserId = browser->GetIdentifier();
    const std::string id =
        frame->Call("app.startRecording", {ScriptValue::CreateDouble(1.5), Listener()})
            .value->GetString();
    ASSERT_TRUE(id.starts_with("recording#")) << id;

    auto level = ProcessMessage::Create("JsExt.Recording");
    ListValue& args = level->GetArgumentList();
    args.SetString(0, "TAV_DECIBEL");
    args.SetString(1, id);
    args.SetInt(2, browserId);
    args.SetInt(3, -30);
    args.SetString(4, "");
    args.SetString(5, "");
    args.SetInt(6, 0);
    Answer(level);
    // The two empty strings show up as the bare separators between -30 and 0.
    EXPECT_EQ(heard, (std::vector<std::string>{"JsExt.Recording|TAV_DECIBEL|" + id + "|" +
                                               std::to_string(browserId) + "|-30|||0"}));

    heard.clear();
    frame->Navigate("http://webapps/web/next.html");
    fake.RunUntilIdle();
    // Unlike an upload, a recording keeps no entry for a late answer: the count is 0 as soon as
    // the page has gone.
    EXPECT_EQ(app->runner().RecordingCallbackCount(), 0u);
    // The job runs once the queue is free; its final report reaches nobody.
    release.set_value();
    // TearDown fulfils `release` again, which needs a new promise; the waiting jobs keep the old
    // shared state.
    release = std::promise<void>();
    // Two gate jobs and the recording were posted, so the target is 2 here, not 0.
    WaitForRecordingJobs(2);
    EXPECT_TRUE(heard.empty());
}

TEST_F(RendererAppBridgeTest, ThePageHasTheRenderersRecorder) {
    // The page lists and chooses the microphone through the renderer's own recorder.
    const ScriptResult info = frame->Call("app.loadMicrophoneInfo", {});
    ASSERT_TRUE(info.value && info.value->IsString());
    EXPECT_TRUE(info.value->GetString().starts_with("{\"result\":true,"))
        << info.value->GetString();
    const ScriptResult changed = frame->Call(
        "app.changeMicrophone",
        {ScriptValue::CreateBool(true), ScriptValue::CreateInt(-1), ScriptValue::CreateString("")});
    ASSERT_TRUE(changed.value && changed.value->IsBool());
    EXPECT_TRUE(changed.value->GetBool());
    const ScriptResult saved = frame->Call("app.saveMicrophoneInfo", {});
    ASSERT_TRUE(saved.value && saved.value->IsBool());
    EXPECT_TRUE(saved.value->GetBool());
    EXPECT_TRUE(std::filesystem::exists(home().path() / "setting.db"));

    // A recording gets its one final answer from that recorder (whether this machine has a
    // microphone or not), never the missing recorder's "not initialised".
    const int browserId = browser->GetIdentifier();
    const std::string id =
        frame->Call("app.startRecording", {ScriptValue::CreateDouble(0.2), Listener()})
            .value->GetString();
    // No gate jobs were posted in this test, so the count can go down to 0.
    WaitForRecordingJobs(0);
    fake.RunUntilIdle();
    ASSERT_FALSE(heard.empty());
    // Level reports may come before the final answer, so only the last line is judged.
    const std::string& last = heard.back();
    EXPECT_TRUE(
        last.starts_with("JsExt.Recording|TAV_OK|" + id + "|" + std::to_string(browserId) + "|") ||
        last.starts_with("JsExt.Recording|TAV_ERROR|" + id + "|" + std::to_string(browserId) + "|"))
        << last;
    EXPECT_EQ(last.find("录音接口未初始化"), std::string::npos) << last;
    EXPECT_EQ(app->runner().RecordingCallbackCount(), 0u);
}

}  // namespace
