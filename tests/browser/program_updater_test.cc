// The program's updater: a version check that finds a newer version records it in the runner
// and reads the feed; the update shut-down is an orderly quit with a time limit.
#include "browser/program_updater.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/shell/updater.h"
#include "tavurin/runner/tav_runner.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tavclient;

std::string Feed(const std::string& version) {
    return "<rss "
           "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel><item>"
           "<title>Quelvane</title><enclosure url=\"https://download.invalid/q.exe\" "
           "sparkle:version=\"" +
           version + "\"/></item></channel></rss>";
}

class ProgramUpdaterTest : public tavtest::TavHomeTest {
  protected:
    tavtest::FakeHttpServer server;
    TavRunner runner;

    void SetUp() override { SetupUpdater(); }
    void TearDown() override { CleanupUpdater(); }
};

TEST_F(ProgramUpdaterTest, NewerVersionIsRecordedAndTheFeedDecidesWhatIsShown) {
    server.reply("/feed.xml", 200, Feed("8.1"), "application/xml");
    // Not newer, or no feed: nothing starts and nothing is requested.
    EXPECT_FALSE(CheckClientVersion(runner, 0, "v7.9", server.url("/feed.xml"), "r"));
    EXPECT_FALSE(CheckClientVersion(runner, 0, "V7.9", server.url("/feed.xml"), "r"));
    EXPECT_FALSE(CheckClientVersion(runner, 0, "v8.0", "", "r"));
    EXPECT_FALSE(UpdaterStarted());
    CleanupUpdater();  // never started: nothing to clean up
    EXPECT_FALSE(runner.HasNewVersion());

    EXPECT_TRUE(CheckClientVersion(runner, 0, "v8.0", server.url("/feed.xml"),
                                   "fixes"));  // not forced: optional
    EXPECT_TRUE(UpdaterStarted());
    EXPECT_TRUE(runner.HasNewVersion());
    ASSERT_TRUE(server.wait_for_requests(1, std::chrono::seconds(10)));
    ASSERT_TRUE(GetUpdater().WaitIdle(std::chrono::seconds(10)));
    // The feed's version replaces the server's text; the server's remark stays.
    EXPECT_EQ(runner.GetNewVersionInfo(), R"({"versionNo":"v8.1","versionRemark":"fixes"})");
    EXPECT_EQ(server.request_count(), 1u);

    // The runner's later check asks the feed again.
    runner.CheckUpdateWithoutUi();  // no service installed in this runner: only logged
    CheckUpdateWithoutUi();
    ASSERT_TRUE(server.wait_for_requests(2, std::chrono::seconds(10)));
    ASSERT_TRUE(GetUpdater().WaitIdle(std::chrono::seconds(10)));
    CleanupUpdater();
    EXPECT_FALSE(GetUpdater().initialized());
}

TEST_F(ProgramUpdaterTest, UpdateShutdownQuitsInOrderAndEndsAtTheTimeLimit) {
    EXPECT_TRUE(CanShutdownForUpdate());

    // The orderly shut-down finishes in time: the limit never fires.
    std::atomic<int> quits{0};
    std::atomic<int> limits{0};
    UpdaterHooks hooks;
    hooks.quit = [&quits] { ++quits; };
    hooks.shutdown_limit = std::chrono::seconds(30);
    hooks.on_time_limit = [&limits] { ++limits; };
    SetupUpdater(hooks);
    ShutdownForUpdate();
    ShutdownForUpdate();  // a second request changes nothing
    EXPECT_EQ(quits, 1);
    FinishShutdownForUpdate();
    EXPECT_EQ(limits, 0);

    // The shut-down overruns: the time limit ends it.
    hooks.shutdown_limit = std::chrono::milliseconds(20);
    SetupUpdater(hooks);
    ShutdownForUpdate();
    for (int i = 0; i < 500 && limits == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(limits, 1);
    EXPECT_EQ(quits, 2);
    FinishShutdownForUpdate();

    // Through the update framework's own request.
    SetupUpdater(hooks);
    EXPECT_TRUE(GetUpdater().RequestShutdown());
    EXPECT_EQ(quits, 3);
    FinishShutdownForUpdate();
}

}  // namespace
