// The appcast reader and the updater against a fake feed server on 127.0.0.1: it reports the
// newest version, keeps to http/https and its size limit, and never fetches what the feed names.
#include "platform/shell/updater.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "platform/shell/appcast.h"
#include "tests/support/fake_http_server.h"

namespace {

using namespace tav::updater;

// The items go in unescaped, so a case can pass incomplete ones, or none for an empty channel. The
// xmlns declaration binds the prefix that the sparkle: names in the items need.
std::string Feed(const std::string& items) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<rss version=\"2.0\" "
           "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
           "<channel><title>Quelvane</title>" +
           items + "</channel></rss>";
}

// `extra` lands inside the enclosure tag right after the type attribute, so it must begin with a
// space, as in " sparkle:os=\"macos\"". Names under .invalid are reserved and never resolve, so a
// stray fetch could reach no real host.
std::string Item(const std::string& version, const std::string& extra = "") {
    return "<item><title>Version " + version +
           "</title><sparkle:releaseNotesLink>https://notes.invalid/" + version +
           "</sparkle:releaseNotesLink><enclosure url=\"https://download.invalid/setup-" + version +
           ".exe\" sparkle:version=\"" + version +
           "\" length=\"10\" type=\"application/octet-stream\"" + extra + "/></item>";
}

TEST(AppcastTest, PicksTheNewestItemForThisSystem) {
    struct Case {
        std::string xml;
        std::string version;  // "" when none is found
    };
    // In the second case the newest version stands in the middle, so taking the first or the last
    // item fails, and comparing as text would pick 7.9. In the third, 9.0 is higher but belongs to
    // another system, which leaves 8.1.
    const Case cases[] = {
        {Feed(Item("8.0")), "8.0"},
        {Feed(Item("7.9") + Item("7.10") + Item("7.2")), "7.10"},  // integers per component
        {Feed(Item("9.0", " sparkle:os=\"macos\"") + Item("8.1", " sparkle:os=\"windows\"")),
         "8.1"},
        // Sparkle's element form of the version.
        {Feed("<item><title>x</title><sparkle:version>8.2</sparkle:version>"
              "<sparkle:shortVersionString>8.2 beta</sparkle:shortVersionString></item>"),
         "8.2"},
        {Feed("<item><title>no version</title></item>"), ""},
        {Feed(""), ""},
        {"<html><body>not a feed</body></html>", ""},
        {"<rss><channel><item>", ""},
    };
    for (const Case& c : cases) {
        // A new string for each case, so an error left by an earlier one cannot satisfy the check
        // below.
        std::string error;
        const auto item = ParseAppcast(c.xml, &error);
        if (c.version.empty()) {
            EXPECT_FALSE(item.has_value()) << c.xml;
            EXPECT_FALSE(error.empty());
        } else {
            ASSERT_TRUE(item.has_value()) << c.xml << error;
            EXPECT_EQ(item->version, c.version);
        }
    }
    const auto item =
        ParseAppcast(Feed(Item("8.0", " sparkle:shortVersionString=\"8.0 (Spring)\"")));
    ASSERT_TRUE(item);
    // The short version string is shown in place of the plain 8.0.
    EXPECT_EQ(item->DisplayVersion(), "8.0 (Spring)");
    EXPECT_EQ(item->title, "Version 8.0");
    EXPECT_EQ(item->release_notes_url, "https://notes.invalid/8.0");
    EXPECT_EQ(item->download_url, "https://download.invalid/setup-8.0.exe");
    EXPECT_FALSE(item->critical);
}

TEST(AppcastTest, VersionsCompareAsIntegersPerComponent) {
    EXPECT_GT(CompareVersions("7.10", "7.9"), 0);
    // Missing components count as zero: 8 equals 8.0.0, and 7.9 is below 7.9.1 because 0 is less
    // than 1.
    EXPECT_EQ(CompareVersions("8", "8.0.0"), 0);
    EXPECT_LT(CompareVersions("7.9", "7.9.1"), 0);
    // The first component decides, 10 against 9, and the 99 no longer matters; as text, "10.0"
    // would sort below "9.99".
    EXPECT_GT(CompareVersions("10.0", "9.99"), 0);
    // Letters after the digits are ignored, so a beta does not count as older than its release.
    EXPECT_EQ(CompareVersions("8.0beta", "8.0"), 0);
}

TEST(FetchAppcastTest, KeepsToWebAddressesAndTheSizeLimit) {
    tavtest::FakeHttpServer server;
    server.reply("/feed.xml", 200, Feed(Item("8.0")), "application/xml");
    server.reply("/big.xml", 200, std::string(4096, 'x'));
    server.reply("/missing.xml", 404, "no");
    // The first address is plain http and only the redirect leaves the web schemes, so the scheme
    // rule has to hold for the target too.
    server.redirect("/to-file", "file:///etc/passwd");
    FetchLimits limits;
    // The 4096 bytes of /big.xml exceed this, while the one-item feed of a few hundred bytes stays
    // under it.
    limits.max_bytes = 1024;
    limits.total_timeout = std::chrono::milliseconds(5000);

    std::string body, error;
    EXPECT_TRUE(
        FetchAppcast(server.url("/feed.xml"), limits, "Quelvane/7.9", nullptr, &body, &error))
        << error;
    EXPECT_NE(body.find("sparkle:version=\"8.0\""), std::string::npos);
    EXPECT_EQ(server.requests("/feed.xml").at(0).header("User-Agent"), "Quelvane/7.9");

    // The first three reach the server and fail by size, status or redirect target; the rest are
    // refused for their scheme or form. "http:/x" has a web scheme but only one slash.
    const std::string refused[] = {server.url("/big.xml"),
                                   server.url("/missing.xml"),
                                   server.url("/to-file"),
                                   "file:///etc/passwd",
                                   "ftp://127.0.0.1/feed.xml",
                                   "",
                                   "http:/x"};
    for (const std::string& url : refused) {
        error.clear();
        EXPECT_FALSE(FetchAppcast(url, limits, "Quelvane/7.9", nullptr, &body, &error)) << url;
        // On the first round `body` still holds the good feed fetched above, so this also shows
        // that a failed fetch clears it.
        EXPECT_TRUE(body.empty()) << url;
        EXPECT_FALSE(error.empty()) << url;
    }
}

class UpdaterTest : public ::testing::Test {
  protected:
    tavtest::FakeHttpServer server;
    Updater updater;
    std::mutex mutex;
    // Holds texts such as "available 8.0" in the order the callbacks ran. Checks finish after the
    // call that starts them, so the list is read and written only under `mutex`.
    std::vector<std::string> events;

    void SetUp() override {
        // 7.9 is the version the feeds are measured against: 8.0 is an update, 7.9 itself is not.
        updater.SetAppDetails("Maker", "Quelvane", "7.9");
        updater.SetUpdateAvailableCallback(
            [this](const AppcastItem& item) { Add("available " + item.version); });
        updater.SetUpToDateCallback([this] { Add("up to date"); });
        updater.SetErrorCallback([this](const std::string&) { Add("error"); });
    }
    void Add(const std::string& event) {
        std::lock_guard<std::mutex> guard(mutex);
        events.push_back(event);
    }
    // Answers a copy made under the lock, so a test can compare it without holding the mutex.
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> guard(mutex);
        return events;
    }
};

TEST_F(UpdaterTest, ReportsWhatTheFeedOffersAndFetchesNothingElse) {
    server.reply("/feed.xml", 200, Feed(Item("8.0") + Item("7.9")), "application/xml");
    server.reply("/old.xml", 200, Feed(Item("7.9")), "application/xml");
    server.reply("/broken.xml", 200, "<rss>", "application/xml");

    // Before Init a check does nothing.
    updater.SetAppcastUrl(server.url("/feed.xml"));
    updater.CheckUpdateWithoutUi();
    ASSERT_TRUE(updater.WaitIdle(std::chrono::seconds(10)));
    EXPECT_TRUE(Events().empty());

    updater.Init();
    for (const char* path : {"/feed.xml", "/old.xml", "/broken.xml"}) {
        updater.SetAppcastUrl(server.url(path));
        updater.CheckUpdateWithoutUi();
        // Waiting for each check to end before the next address is set keeps the three events in a
        // fixed order.
        ASSERT_TRUE(updater.WaitIdle(std::chrono::seconds(10)));
    }
    EXPECT_EQ(Events(), (std::vector<std::string>{"available 8.0", "up to date", "error"}));
    // Only the feeds were requested: the enclosure's download address is never touched.
    EXPECT_EQ(server.request_count(), 3u);
    updater.Cleanup();
    EXPECT_FALSE(updater.initialized());
}

TEST_F(UpdaterTest, CleanupCutsARunningCheckShortWithoutCallbacks) {
    tavtest::Reply slow = tavtest::Reply::Text(200, Feed(Item("9.0")));
    // The delay is longer than the two waits below together (10 s and 1 s), so the reply cannot
    // end the check within them.
    slow.delay = std::chrono::milliseconds(20000);
    server.reply("/slow.xml", slow);
    updater.SetAppcastUrl(server.url("/slow.xml"));
    updater.Init();
    updater.CheckUpdateWithoutUi();
    // The request must have reached the server first; otherwise Cleanup might meet a check that
    // has not begun its transfer.
    ASSERT_TRUE(server.wait_for_requests(1, std::chrono::seconds(10)));
    updater.Cleanup();
    EXPECT_TRUE(updater.WaitIdle(std::chrono::seconds(1)));
    // The feed would have given "available 9.0"; an empty list shows that the cut check is not
    // reported as an error either.
    EXPECT_TRUE(Events().empty());
}

TEST_F(UpdaterTest, ShutdownIsRequestedOnlyWhenTheProgramCanQuit) {
    int requests = 0;
    bool can = false;
    updater.SetCanShutdownCallback([&can] { return can; });
    updater.SetShutdownRequestCallback([&requests] { ++requests; });
    EXPECT_FALSE(updater.RequestShutdown());
    can = true;
    EXPECT_TRUE(updater.RequestShutdown());
    // One after two calls: the refused call answered false without running the request callback.
    EXPECT_EQ(requests, 1);
}

}  // namespace
