// The renderer's single-upload and recording callbacks: app.uploadWavFile, app.startRecording and
// app.stopRecording from a page, the browser's answers through the binding units' renderer
// delegates, and the recording job over a scripted microphone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <utility>

#include "common/string_util.h"
#include "platform/browser/fake/fake_platform.h"
#include "platform/browser/script_value.h"
#include "tavurin/audio/tav_recording.h"
#include "tavurin/bindings/binding_recording_post.h"
#include "tavurin/bindings/binding_wavupload.h"
#include "tavurin/bridge/tav_renderer_delegate.h"
#include "tavurin/runner/tav_runner.h"
#include "tests/audio/fake_audio_host.h"
#include "tests/bridge/app_page_fixture.h"
#include "tests/bridge/renderer_delegate_host.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace tav::browser;
using apptest::Int;
using apptest::Num;
using apptest::Show;
using apptest::Str;

// Plays a page and its renderer in a fake browser and checks what the page's callbacks hear about
// uploads and recordings. A page call passes through the renderer delegates to the runner, which
// registers the callback and then sends a request to the browser process or starts a recording
// job. Replies return as process messages, sent by the test for uploads and by the job for
// recordings, and the log keeps them as text and as arrays. A final status ends a registration,
// and so does releasing the page's context. Recording jobs run on their own thread, so those tests
// pump and poll with a time limit.
constexpr std::size_t kUuidLength = 36;

// What the page's callbacks heard: "<who>:<message name><arguments as Show() text>".
class PageLog {
  public:
    // The function keeps a pointer to this log, so the log must outlive the page functions made
    // from it. at() throws if a callback comes with fewer than two arguments instead of reading
    // past the end.
    ScriptValuePtr Listener(const std::string& who) {
        return MakePageFunction([this, who](const ScriptValueList& a) {
            entries_.push_back(who + ":" + a.at(0)->GetString() + Show(a.at(1)));
            arrays_.push_back(a.at(1));
            return nullptr;
        });
    }
    const std::vector<std::string>& entries() const { return entries_; }
    // Empties the text entries only. The arrays stay, so arrays() holds everything heard since the
    // test began.
    std::vector<std::string> Take() { return std::exchange(entries_, {}); }
    // The same, sorted: callbacks of one upload are called in the order of their random ids.
    std::vector<std::string> TakeSorted() {
        std::vector<std::string> taken = Take();
        std::sort(taken.begin(), taken.end());
        return taken;
    }
    const std::vector<ScriptValuePtr>& arrays() const { return arrays_; }
    // Matches part anywhere in an entry, including the listener's name and the message name, so
    // part should be a text that occurs in neither.
    std::size_t Count(const std::string& part) const {
        return std::count_if(entries_.begin(), entries_.end(), [&](const std::string& e) {
            return e.find(part) != std::string::npos;
        });
    }

  private:
    std::vector<std::string> entries_;
    std::vector<ScriptValuePtr> arrays_;
};

// Each value keeps its type in the message, because the receiving side checks types: 7 and "7"
// must arrive as different things.
ProcessMessagePtr Message(const std::string& name, const std::vector<ScriptValuePtr>& values) {
    auto message = ProcessMessage::Create(name);
    ListValue& args = message->GetArgumentList();
    for (std::size_t i = 0; i < values.size(); ++i) {
        const ScriptValuePtr& v = values[i];
        // Whole numbers are tested for first so that they travel as ints; only a value such as 0.5
        // goes on to SetDouble. Anything that is not a number is read as text.
        if (v->IsInt())
            args.SetInt(i, v->GetInt());
        else if (v->IsNumber())
            args.SetDouble(i, v->GetDouble());
        else
            args.SetString(i, v->GetString());
    }
    return message;
}

// Wires a runner, its renderer delegates and a fake browser together, with one page open and no
// messages waiting when a test begins.
class RendererBridgeTest : public tavtest::TavHomeTest {
  protected:
    // The delegates are collected and the handler is set before the renderer starts and the page
    // is created, so they see the page's context from the beginning. The messages sent during
    // start-up are thrown away at the end, which lets a test count only its own.
    void SetUp() override {
        runner.SetAppDir(home().dir());
        if (startQueues) runner.InitRenderer("");
        RendererDelegateSet units;
        binding_wavupload::CreateRenderDelegates(units, runner);
        binding_recording_post::CreateRenderDelegates(
            units, binding_recording_post::RunnerRecordingSink(runner));
        host->delegates.push_back(std::make_shared<TavRendererDelegate>(runner));
        host->delegates.insert(host->delegates.end(), units.begin(), units.end());
        fake.SetRenderProcessHandler(host);
        fake.InitializeRenderer();
        browser = fake.CreateBrowser(client, "http://webapps/web/index.html");
        fake.RunUntilIdle();
        frame = browser->main_frame();
        fake.TakeSentMessages();
    }
    // A test that stopped at a failed ASSERT may leave a long recording running, so the recorder
    // is stopped before the runner shuts down. recorder is null in tests that do not call
    // MakeRecorder.
    void TearDown() override {
        if (recorder) recorder->StopRecord();
        runner.ShutdownRenderer();
    }

    // The browser process answers the page's renderer.
    void Answer(const ProcessMessagePtr& message) {
        frame->SendProcessMessage(ProcessId::kRenderer, message);
        fake.RunUntilIdle();
    }
    // Pumps the renderer thread until the log holds `part` (at most 10 s).
    bool PumpUntil(const std::string& part) {
        // 1000 rounds with a pause of 10 ms make up the limit of 10 s. Messages come from the
        // recording thread, so an idle renderer queue does not yet mean that nothing more will
        // come.
        for (int i = 0; i < 1000; ++i) {
            fake.RunPending(ThreadId::kRenderer);
            // The log is searched, not emptied: a part that is already there ends the wait at
            // once.
            if (log.Count(part)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // A recorder over a scripted 16 kHz microphone; the process's recorder while it lives.
    void MakeRecorder() {
        auto fakeHost = std::make_unique<audiotest::FakeAudioHost>();
        const int mic = fakeHost->AddDevice({"Microphone", 13, 1, 0.01, 0.1, 16000});
        fakeHost->SetDefaultInput(13, mic);
        fakeHost->SetGlobalDefaultInput(mic);
        // The recorder takes over the fake host, and fakeHost is null afterwards, so the
        // microphone has to be added and made the default before this line.
        recorder = std::make_unique<tavurin::TavRecording>(
            home().dir(), std::move(fakeHost),
            std::make_unique<tavurin::TavMicSetting>(std::vector<std::string>{"no-such-mixer"}));
        recorder->ChangeMicrophone(true, -1, "");
    }

    // Read in SetUp, so a derived fixture must change it in its constructor.
    bool startQueues = true;
    // Declared before the runner and the fake platform, so the code page is set before they are
    // built and stays set until they are destroyed.
    tavtest::ScopedEnv codepage_{"TAV_CODEPAGE", "CP936"};
    FakePlatform fake;
    TavRunner runner;
    std::unique_ptr<tavurin::TavRecording> recorder;
    std::shared_ptr<bridgetest::DelegateHost> host = std::make_shared<bridgetest::DelegateHost>();
    std::shared_ptr<BrowserClient> client = std::make_shared<BrowserClient>();
    FakeBrowserPtr browser;
    FakeFramePtr frame;
    PageLog log;
};

// Callbacks are grouped by upload number and file. A and B share the key for 7, while C has its
// own for 8 although the file is the same, so three calls make two keys.
TEST_F(RendererBridgeTest, UploadsOfOneFileShareEveryAnswerUntilTheFinalOne) {
    const std::string file = "录音@12.wav";
    const std::string a =
        frame->Call("app.uploadWavFile", {Int(7), Str(file), log.Listener("A")}).value->GetString();
    const std::string b =
        frame->Call("app.uploadWavFile", {Int(7), Str(file), log.Listener("B")}).value->GetString();
    const std::string c =
        frame->Call("app.uploadWavFile", {Int(8), Str(file), log.Listener("C")}).value->GetString();
    for (const std::string& id : {a, b, c}) {
        EXPECT_TRUE(id.starts_with("uploadwf_dl#")) << id;
        // The prefix "uploadwf_dl#" is 12 characters long, followed by the 36 of the random id.
        EXPECT_EQ(id.size(), 12 + kUuidLength);
    }
    // Each callback has its own id even when the upload is shared.
    EXPECT_NE(a, b);
    // Each call asks the browser process: [file, upload id].
    auto sent = fake.TakeSentMessages();
    // Requests are not merged: the second call for upload 7 is sent to the browser process as
    // well.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].target, ProcessId::kBrowser);
    EXPECT_EQ(sent[0].name, "JsExt.WavUpload");
    EXPECT_EQ(sent[0].args.GetSize(), 2u);
    EXPECT_EQ(sent[0].args.GetString(0), file);
    EXPECT_EQ(sent[0].args.GetInt(1), 7);
    EXPECT_EQ(sent[2].args.GetInt(1), 8);

    // Progress reaches both callbacks of upload 7 and ends nothing.
    const std::string shown = "JsExt.WavUpload[7,'" + file + "',";
    Answer(Message("JsExt.WavUpload", {Int(7), Str(file), Int(35), Str("TAV_PROGRESS")}));
    EXPECT_EQ(log.TakeSorted(), (std::vector<std::string>{"A:" + shown + "35,'TAV_PROGRESS']",
                                                          "B:" + shown + "35,'TAV_PROGRESS']"}));
    // Answers of another shape are taken by the unit and dropped.
    const int unhandled = fake.unhandled_renderer_messages();
    // The three answers break the shape in different ways: six values instead of four, the upload
    // number as text, and a fraction for the third value. All carry TAV_OK, so accepting one by
    // mistake would end upload 7 and lower the key count.
    Answer(
        Message("JsExt.WavUpload", {Int(7), Str(file), Int(35), Str("TAV_OK"), Str(""), Int(0)}));
    Answer(Message("JsExt.WavUpload", {Str("7"), Str(file), Int(35), Str("TAV_OK")}));
    Answer(Message("JsExt.WavUpload", {Int(7), Str(file), Num(0.5), Str("TAV_OK")}));
    // An unchanged count shows that the messages were claimed and did not fall through as unknown.
    EXPECT_EQ(fake.unhandled_renderer_messages(), unhandled);
    EXPECT_TRUE(log.entries().empty());
    EXPECT_EQ(runner.WavUploadKeyCount(), 2u);

    // The final answer reaches both once more and removes them; later answers reach nobody.
    Answer(Message("JsExt.WavUpload", {Int(7), Str(file), Int(120), Str("TAV_OK")}));
    EXPECT_EQ(log.TakeSorted(), (std::vector<std::string>{"A:" + shown + "120,'TAV_OK']",
                                                          "B:" + shown + "120,'TAV_OK']"}));
    // Upload 7 has already ended, so this late error finds no key. The same status for upload 8
    // below is final too: it calls C once and removes the last key.
    Answer(Message("JsExt.WavUpload", {Int(7), Str(file), Int(0), Str("TAV_ERROR")}));
    EXPECT_TRUE(log.entries().empty());
    EXPECT_EQ(runner.WavUploadKeyCount(), 1u);  // upload 8 still waits
    Answer(Message("JsExt.WavUpload", {Int(8), Str(file), Int(0), Str("TAV_ERROR")}));
    EXPECT_EQ(log.Take(),
              (std::vector<std::string>{"C:JsExt.WavUpload[8,'" + file + "',0,'TAV_ERROR']"}));
    EXPECT_EQ(runner.WavUploadKeyCount(), 0u);
}

TEST_F(RendererBridgeTest, WithoutACallbackTheUploadIsStillAskedFor) {
    // A value that the call cannot return by itself, so the empty id checked below is known to
    // come from UploadWavFile.
    std::string id = "unset";
    fake.RunOn(ThreadId::kRenderer, [&] {
        id = runner.UploadWavFile(3, "a.wav", browser->GetIdentifier(), frame->context(), nullptr);
    });
    EXPECT_EQ(id, "");
    EXPECT_EQ(runner.WavUploadKeyCount(), 0u);
    auto sent = fake.TakeSentMessages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].args.GetString(0), "a.wav");
    EXPECT_EQ(sent[0].args.GetInt(1), 3);
}

// Upload 1 has a callback from the main page and one from the sub frame, upload 2 only one from
// the main page. Releasing the main page leaves one callback under the first key and none under
// the second, but both keys remain until a final answer.
TEST_F(RendererBridgeTest, AReleasedPageLosesItsCallbacksAndTheFinalAnswerErasesItsKey) {
    FakeFramePtr sub = browser->CreateSubFrame("http://webapps/web/inner.html");
    fake.RunUntilIdle();
    fake.TakeSentMessages();
    frame->Call("app.uploadWavFile", {Int(1), Str("a.wav"), log.Listener("main")});
    sub->Call("app.uploadWavFile", {Int(1), Str("a.wav"), log.Listener("sub")});
    frame->Call("app.uploadWavFile", {Int(2), Str("b.wav"), log.Listener("main")});
    ASSERT_EQ(runner.WavUploadKeyCount(), 2u);

    // The main document goes: its callbacks go, the keys stay.
    const ScriptContextPtr old = frame->context();
    frame->Navigate("http://webapps/web/next.html");
    fake.RunUntilIdle();
    fake.RunOn(ThreadId::kRenderer, [&] { EXPECT_TRUE(runner.RemoveWavUploadCallbacks(old)); });
    EXPECT_EQ(runner.WavUploadKeyCount(), 2u);

    Answer(Message("JsExt.WavUpload", {Int(1), Str("a.wav"), Int(10), Str("TAV_PROGRESS")}));
    Answer(Message("JsExt.WavUpload", {Int(2), Str("b.wav"), Int(10), Str("TAV_PROGRESS")}));
    EXPECT_EQ(log.Take(),
              (std::vector<std::string>{"sub:JsExt.WavUpload[1,'a.wav',10,'TAV_PROGRESS']"}));
    EXPECT_EQ(runner.WavUploadKeyCount(), 2u);
    // The final answer for the emptied key calls nobody and erases it.
    Answer(Message("JsExt.WavUpload", {Int(2), Str("b.wav"), Int(10), Str("TAV_OK")}));
    EXPECT_TRUE(log.entries().empty());
    EXPECT_EQ(runner.WavUploadKeyCount(), 1u);
}

// Follows one recording from its start through level messages to the stop by the page, and checks
// that only the matching id from the same browser can stop it and only a well-formed final message
// ends the registration.
TEST_F(RendererBridgeTest, ARecordingReportsLevelsAndEndsWithItsFile) {
    MakeRecorder();
    const int browserId = browser->GetIdentifier();
    ScriptResult started = frame->Call("app.startRecording", {Num(30), log.Listener("rec")});
    ASSERT_FALSE(started.threw()) << started.exception;
    const std::string id = started.value->GetString();
    ASSERT_TRUE(id.starts_with("recording#")) << id;
    EXPECT_EQ(id.size(), 10 + kUuidLength);
    ASSERT_TRUE(PumpUntil("TAV_DECIBEL"));

    // Messages of another shape or name end nothing, even with a final status.
    const std::string bid = std::to_string(browserId);
    // One value short of the seven a recording message has. The next message has seven but gives
    // the browser id as text, and the third is complete but has another name.
    auto okSix = Message("JsExt.Recording",
                         {Str("TAV_OK"), Str(id), Int(browserId), Int(0), Str(""), Str("")});
    auto okTyped = Message("JsExt.Recording",
                           {Str("TAV_OK"), Str(id), Str(bid), Int(0), Str(""), Str(""), Int(0)});
    auto okNamed = Message("JsExt.RecordingX", {Str("TAV_OK"), Str(id), Int(browserId), Int(0),
                                                Str(""), Str(""), Int(0)});
    Answer(okSix);
    Answer(okTyped);
    // Calling the runner directly goes around the delegate, so the runner's own check of shape and
    // name is tested too.
    fake.RunOn(ThreadId::kRenderer, [&] {
        runner.OnRecordingMessage(id, browserId, okSix);
        runner.OnRecordingMessage(id, browserId, okNamed);
    });
    EXPECT_EQ(log.Count("TAV_OK"), 0u);
    EXPECT_EQ(runner.RecordingCallbackCount(), 1u);

    // Another id or another browser's call does not stop it.
    EXPECT_EQ(Show(frame->Call("app.stopRecording", {Str("recording#unknown")}).value), "false");
    FakeBrowserPtr other = fake.CreateBrowser(client, "http://webapps/web/index.html");
    fake.RunUntilIdle();
    ASSERT_NE(other->GetIdentifier(), browserId);
    EXPECT_EQ(Show(other->main_frame()->Call("app.stopRecording", {Str(id)}).value), "false");
    EXPECT_TRUE(recorder->IsRecording());

    EXPECT_EQ(Show(frame->Call("app.stopRecording", {Str(id)}).value), "true");
    ASSERT_TRUE(PumpUntil("TAV_OK"));
    // The last array is the final message, so the loop stops one before it. Writing i + 1 < size()
    // also avoids the wrap that size() - 1 would give on an empty list.
    for (std::size_t i = 0; i + 1 < log.arrays().size(); ++i) {
        const ScriptValuePtr& level = log.arrays()[i];
        ASSERT_EQ(level->GetArrayLength(), 7);
        EXPECT_EQ(level->GetValue(0)->GetString(), "TAV_DECIBEL");
        EXPECT_EQ(level->GetValue(1)->GetString(), id);
        EXPECT_EQ(level->GetValue(2)->GetInt(), browserId);
        EXPECT_GE(level->GetValue(3)->GetInt(), -96);
        EXPECT_LE(level->GetValue(3)->GetInt(), -6);
        // Show puts quotes around text, so two empty texts and a zero read ''''0. File name, error
        // text and sample rate are filled in only by a later message.
        EXPECT_EQ(Show(level->GetValue(4)) + Show(level->GetValue(5)) + Show(level->GetValue(6)),
                  "''''0");
    }
    const ScriptValuePtr end = log.arrays().back();
    ASSERT_EQ(end->GetArrayLength(), 7);
    EXPECT_EQ(end->GetValue(0)->GetString(), "TAV_OK");
    EXPECT_EQ(end->GetValue(1)->GetString(), id);
    EXPECT_EQ(end->GetValue(2)->GetInt(), browserId);
    EXPECT_EQ(end->GetValue(3)->GetInt(), 0);
    const std::string recording = end->GetValue(4)->GetString();
    // The file is named by an id of its own, 36 characters without the "recording#" prefix that
    // the page's id has.
    EXPECT_EQ(recording.size(), kUuidLength);
    EXPECT_EQ(end->GetValue(5)->GetString(), "");
    EXPECT_EQ(end->GetValue(6)->GetInt(), 16000);
    // Raw samples under temp/, named by the recording id alone.
    const fs::path file = home().path() / "temp" / recording;
    ASSERT_TRUE(fs::exists(file));
    EXPECT_GT(fs::file_size(file), 0u);
    // An even size means that no two-byte sample was cut in half.
    EXPECT_EQ(fs::file_size(file) % 2, 0u);

    // The final message ended the registration, and the job removes itself.
    EXPECT_EQ(runner.RecordingCallbackCount(), 0u);
    EXPECT_EQ(Show(frame->Call("app.stopRecording", {Str(id)}).value), "false");
    // The job goes away on its own thread, possibly after the page has heard the final message, so
    // the count is polled for up to 5 s.
    for (int i = 0; i < 500 && runner.RecordingJobCount(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(runner.RecordingJobCount(), 0u);
}

TEST_F(RendererBridgeTest, WithoutACallbackTheRecordingStillRuns) {
    MakeRecorder();
    std::string id = "unset";
    fake.RunOn(ThreadId::kRenderer, [&] {
        id = runner.StartRecording(0.05, browser->GetIdentifier(), frame->context(), nullptr);
    });
    EXPECT_EQ(id, "");
    EXPECT_EQ(runner.RecordingCallbackCount(), 0u);
    // The job records its file and ends.
    bool done = false;
    for (int i = 0; i < 1000 && !done; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        fake.RunPending(ThreadId::kRenderer);
        // exists comes before is_empty, which throws for a missing folder. Asking for a file as
        // well keeps a job count of zero from passing before anything was recorded.
        done = runner.RecordingJobCount() == 0 && fs::exists(home().path() / "temp") &&
               !fs::is_empty(home().path() / "temp");
    }
    EXPECT_TRUE(done);
}

// Releasing the page removes its callback but does not stop the job, which goes on until the
// recorder itself is stopped.
TEST_F(RendererBridgeTest, AReleasedPageHearsNothingMoreOfItsRecording) {
    MakeRecorder();
    const std::string id =
        frame->Call("app.startRecording", {Num(30), log.Listener("rec")}).value->GetString();
    ASSERT_TRUE(PumpUntil("TAV_DECIBEL"));
    const ScriptContextPtr old = frame->context();
    frame->Navigate("http://webapps/web/next.html");
    fake.RunUntilIdle();
    fake.RunOn(ThreadId::kRenderer, [&] { EXPECT_TRUE(runner.RemoveRecordingCallbacks(old)); });
    EXPECT_EQ(runner.RecordingCallbackCount(), 0u);
    // Drops the levels heard so far, so the empty log at the end speaks only of the time after the
    // release.
    log.Take();
    // The new page cannot stop it by the old id; the recorder's own stop ends the job, whose
    // final message reaches nobody.
    EXPECT_EQ(Show(frame->Call("app.stopRecording", {Str(id)}).value), "false");
    recorder->StopRecord();
    for (int i = 0; i < 500 && runner.RecordingJobCount(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        fake.RunPending(ThreadId::kRenderer);
    }
    // The job may post its final message after the last pump in the loop. Without this extra round
    // the message could still be waiting, and the empty log would prove nothing.
    fake.RunPending(ThreadId::kRenderer);
    EXPECT_EQ(runner.RecordingJobCount(), 0u);
    EXPECT_TRUE(log.entries().empty());
}

// The recording queue is not running: it refuses every job.
class RefusedRecordingTest : public RendererBridgeTest {
  protected:
    // GoogleTest runs SetUp after the constructor, so the base fixture already sees false and
    // skips InitRenderer.
    RefusedRecordingTest() { startQueues = false; }
};

// The page still gets a normal id from the call, and the refusal reaches it afterwards as a
// message. No recorder is made, since the job never gets as far as using one.
TEST_F(RefusedRecordingTest, ARefusedJobIsReportedAsAnError) {
    const int browserId = browser->GetIdentifier();
    const std::string id =
        frame->Call("app.startRecording", {Num(5), log.Listener("rec")}).value->GetString();
    ASSERT_TRUE(id.starts_with("recording#")) << id;
    fake.RunUntilIdle();
    // The error has the same seven values as other recording messages, with the text in sixth
    // place and no file name or sample rate. As a final status it also removes the callback.
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"rec:JsExt.Recording['TAV_ERROR','" + id +
                                                    "'," + std::to_string(browserId) +
                                                    ",0,'','加入录音线程失败',0]"}));
    EXPECT_EQ(runner.RecordingCallbackCount(), 0u);
    EXPECT_EQ(runner.RecordingJobCount(), 0u);
}

}  // namespace
