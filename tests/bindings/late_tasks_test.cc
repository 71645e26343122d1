// Work posted to run later that outlives the runner it serves: the renderer's package-download
// reports and recording reports posted to the renderer thread, and a job of a runner queue that
// starts once the runner is going. Each reaches the runner through its handle and does nothing
// once it is gone (run under AddressSanitizer, a raw capture of the runner shows here as a use
// after free).
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "platform/browser/fake/fake_platform.h"
#include "tavurin/bindings/binding_recording_post.h"
#include "tavurin/bindings/binding_uzfdownload.h"
#include "tavurin/runner/job_reports.h"
#include "tavurin/runner/tav_runner.h"

namespace {

using namespace tav::browser;

ProcessMessagePtr UzfReport() {
    auto message = ProcessMessage::Create(tavnames::kMsgUzfDownload);
    message->GetArgumentList().SetInt(0, 41);
    message->GetArgumentList().SetInt(1, 7);
    message->GetArgumentList().SetString(2, "TAV_OK");
    return message;
}

ProcessMessagePtr RecordingReport() {
    auto message = ProcessMessage::Create(tavnames::kMsgRecording);
    auto& args = message->GetArgumentList();
    args.SetString(0, "TAV_OK");
    args.SetString(1, "recording#1");
    args.SetInt(2, 1);
    args.SetInt(3, 0);
    args.SetString(4, "");
    args.SetString(5, "");
    args.SetInt(6, 16000);
    return message;
}

class LateTasksTest : public ::testing::Test {
  protected:
    FakePlatform fake;
    std::unique_ptr<TavRunner> runner = std::make_unique<TavRunner>(ProcessRole::kRenderer);
};

TEST_F(LateTasksTest, ReportsPostedToTheRendererAfterTheRunnerWentDoNothing) {
    const struct {
        const char* what;
        std::function<void(TavRunner&)> post;
    } cases[] = {
        {"a package-download report",
         [](TavRunner& r) { binding_uzfdownload::RendererDelegate::Deliver(r, UzfReport()); }},
        {"a recording report through the renderer's sink",
         [](TavRunner& r) {
             binding_recording_post::RendererDelegate delegate(
                 binding_recording_post::RunnerRecordingSink(r));
             delegate.Deliver(RecordingReport(), 1);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        runner = std::make_unique<TavRunner>(ProcessRole::kRenderer);
        // From a worker: the report is posted to the renderer thread.
        std::thread worker([&] { c.post(*runner); });
        worker.join();
        ASSERT_EQ(fake.PendingCount(ThreadId::kRenderer), 1u);
        runner.reset();
        EXPECT_EQ(fake.RunPending(ThreadId::kRenderer), 1u);
    }
}

TEST_F(LateTasksTest, AJobThatStartsOnceTheRunnerIsGoingDoesNothing) {
    std::atomic<int> ran{0};
    JobTask job = RunnerJob(*runner, [&](TavRunner&, int32_t) { ++ran; });
    job(1);
    EXPECT_EQ(ran.load(), 1);
    runner.reset();
    job(2);
    EXPECT_EQ(ran.load(), 1);
}

}  // namespace
