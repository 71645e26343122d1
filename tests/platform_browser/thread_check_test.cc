// The thread checks: which code counts as on which logical thread, what a broken rule stops
// with, and that release builds have none of it.
#include "platform/browser/thread_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/browser/fake/fake_platform.h"
#include "platform/browser/thread_checker.h"

namespace tav::browser {
namespace {

// The checked functions of the cases: each belongs to one logical thread.
void OnUiOnly() { TAV_DCHECK_CURRENTLY_ON(kUI); }
void OnRendererOnly() { TAV_DCHECK_CURRENTLY_ON(kRenderer); }
void OnFileOnly() { TAV_DCHECK_CURRENTLY_ON(kFile); }

void OnWorker(const std::function<void()>& call) {
    std::thread worker(call);
    worker.join();
}

// With the checks on, `call` must stop the program with a message matching `message`; without
// them (release builds) the checks are compiled out and the call simply returns.
void ExpectStops(const std::function<void()>& call, const std::string& message) {
    if constexpr (kThreadChecksOn) {
        EXPECT_DEATH(call(), message);
    } else {
        call();
    }
}

class ThreadCheckTest : public ::testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    FakePlatform fake;
};

TEST_F(ThreadCheckTest, ReleaseBuildsCompileTheChecksOut) {
#ifdef NDEBUG
    EXPECT_FALSE(kThreadChecksOn);
#else
    EXPECT_TRUE(kThreadChecksOn);
#endif
}

// Code on its own thread passes: a pumped task, RunOn, the thread that started the backend
// outside every task (it plays every thread), a stand-in for a thread that takes no more tasks.
TEST_F(ThreadCheckTest, CodeOnItsOwnThreadGoesOn) {
    int ran = 0;
    PostTask(ThreadId::kUI, [&] {
        OnUiOnly();
        ++ran;
    });
    PostTask(ThreadId::kRenderer, [&] {
        OnRendererOnly();
        ++ran;
    });
    fake.RunUntilIdle();
    fake.RunOn(ThreadId::kFile, [&] {
        OnFileOnly();
        ++ran;
    });
    OnUiOnly();
    OnRendererOnly();
    OnWorker([&] {
        const ScopedThreadStandIn stand_in(ThreadId::kFile);
        OnFileOnly();
        ++ran;
    });
    EXPECT_EQ(ran, 4);
}

TEST_F(ThreadCheckTest, CodeOnAnotherThreadStopsTheProgramNamingBothThreads) {
    const struct {
        const char* what;
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {"a UI function in a renderer task", [this] { fake.RunOn(ThreadId::kRenderer, OnUiOnly); },
         "Check failed: .*OnUiOnly must run on the UI thread, but was called on the RENDERER "
         "thread"},
        {"a renderer function in a UI task",
         [this] {
             PostTask(ThreadId::kUI, OnRendererOnly);
             fake.RunPending(ThreadId::kUI);
         },
         "OnRendererOnly must run on the RENDERER thread, but was called on the UI thread"},
        {"a UI function on a worker", [] { OnWorker(OnUiOnly); },
         "OnUiOnly must run on the UI thread, but was called on system thread .*, which is none "
         "of the program's logical threads"},
        {"a file function on a worker standing in for another thread",
         [] {
             OnWorker([] {
                 const ScopedThreadStandIn stand_in(ThreadId::kNetwork);
                 OnFileOnly();
             });
         },
         "OnFileOnly must run on the FILE thread"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectStops(c.call, c.message);
    }
}

// Without a backend there are no logical threads and nothing to check.
TEST(ThreadCheckWithoutBackendTest, NothingIsChecked) {
    ASSERT_EQ(Platform::Get(), nullptr);
    OnUiOnly();
    OnWorker(OnRendererOnly);
    EXPECT_EQ(thread_check::CurrentLogicalThread(), -1);
}

class Bound {
  public:
    void Use() { TAV_DCHECK_CALLED_ON_VALID_THREAD(thread_); }
    void Detach() { TAV_DETACH_FROM_THREAD(thread_); }

  private:
    TAV_THREAD_CHECKER(thread_);
};

TEST_F(ThreadCheckTest, ACheckerBelongsToTheThreadThatFirstUsesIt) {
    Bound object;
    fake.RunOn(ThreadId::kRenderer, [&] { object.Use(); });
    fake.RunOn(ThreadId::kRenderer, [&] { object.Use(); });
    // The starting thread outside every task plays the renderer too.
    object.Use();
    ExpectStops([&] { fake.RunOn(ThreadId::kUI, [&] { object.Use(); }); },
                "Bound::Use must run on the RENDERER thread, which it belongs to, but was called "
                "on the UI thread");
    ExpectStops([&] { OnWorker([&] { object.Use(); }); },
                "Bound::Use must run on the RENDERER thread, which it belongs to");

    // Handed to a worker before use: it belongs to that system thread.
    Bound handed;
    handed.Detach();
    OnWorker([&] {
        handed.Use();
        handed.Use();
    });
    ExpectStops([&] { handed.Use(); },
                "Bound::Use must run on the system thread .*, which it "
                "belongs to, but was called on");
    handed.Detach();
    handed.Use();
}

}  // namespace
}  // namespace tav::browser
