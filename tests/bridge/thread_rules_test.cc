// The bridge's thread rules as the program checks them: a debug build stops at a call of a
// UI-thread function from a worker (or of a renderer-thread or IO-thread function elsewhere),
// naming the function and both threads; a release build has no check at all.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/browser/fake/fake_platform.h"
#include "platform/browser/thread_check.h"
#include "tavurin/bridge/js_query_router_browser_side.h"
#include "tavurin/bridge/tav_message_router.h"
#include "tavurin/bridge/tav_query_message.h"
#include "tavurin/runner/renderer_callbacks.h"

namespace {

using namespace tav::browser;

void OnWorker(const std::function<void()>& call) {
    std::thread worker(call);
    worker.join();
}

class ThreadRulesTest : public ::testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    FakePlatform fake;
    TavQueryHandler handler;
    std::shared_ptr<JsQueryRouterBrowserSide> router = JsQueryRouterBrowserSide::Create({});
    TavMessageRouter messages;
    RendererCallbacks callbacks;
};

TEST_F(ThreadRulesTest, AFunctionCalledOffItsThreadStopsADebugBuild) {
    const struct {
        const char* what;
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {"the query handler from a worker",
         [this] {
             OnWorker([this] { handler.OnQuery(nullptr, nullptr, 1, "Test.Echo", false, "", {}); });
         },
         "Check failed: TavQueryHandler::OnQuery must run on the UI thread, but was called on "
         "system thread .*, which is none of the program's logical threads"},
        {"the query router from the renderer thread",
         [this] {
             fake.RunOn(ThreadId::kRenderer, [this] {
                 router->OnProcessMessageReceived(nullptr, nullptr, ProcessId::kRenderer, nullptr);
             });
         },
         "JsQueryRouterBrowserSide::OnProcessMessageReceived must run on the UI thread, but was "
         "called on the RENDERER thread"},
        {"the message router from a worker",
         [this] {
             OnWorker([this] {
                 messages.OnProcessMessageReceived(nullptr, nullptr, ProcessId::kRenderer, nullptr);
             });
         },
         "TavMessageRouter::OnProcessMessageReceived must run on the UI thread"},
        {"a renderer registry from the UI thread",
         [this] {
             fake.RunOn(ThreadId::kUI, [this] {
                 callbacks.AddRecordingCallback({"recording#1", 1}, {});
             });
         },
         "RendererCallbacks::AddRecordingCallback must run on the RENDERER thread, but was "
         "called on the UI thread"},
        {"the resource manager from the file thread",
         [this] {
             fake.RunOn(ThreadId::kFile,
                        [this] { fake.GetResourceManager().FindHandler(ResourceRequest{}); });
         },
         "ResourceManager::FindHandler must run on the IO thread, but was called on the FILE "
         "thread"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if constexpr (kThreadChecksOn) {
            EXPECT_DEATH(c.call(), c.message);
        } else {
            // Compiled out: the call runs as it would without any check.
            c.call();
        }
    }
}

// The same functions on their own threads go on (and a test that plays every thread from its
// own, as the other tests do, is never stopped).
TEST_F(ThreadRulesTest, TheSameCallsOnTheirOwnThreadsGoOn) {
    fake.RunOn(ThreadId::kUI, [this] {
        EXPECT_FALSE(handler.OnQuery(nullptr, nullptr, 1, "Test.Echo", false, "", {}));
        EXPECT_FALSE(
            router->OnProcessMessageReceived(nullptr, nullptr, ProcessId::kRenderer, nullptr));
        EXPECT_FALSE(
            messages.OnProcessMessageReceived(nullptr, nullptr, ProcessId::kRenderer, nullptr));
    });
    fake.RunOn(ThreadId::kRenderer, [this] {
        callbacks.AddRecordingCallback({"recording#1", 1}, {});
    });
    fake.RunOn(ThreadId::kIO,
               [this] { EXPECT_EQ(fake.GetResourceManager().FindHandler({}), nullptr); });
    EXPECT_EQ(callbacks.RecordingCallbackCount(), 1u);
}

}  // namespace
