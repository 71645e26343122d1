// Time texts, request stamps, UUIDs, cartoon filter defaults, hand-over files, the optional
// services and the operating-system name.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "runner_test_util.h"
#include "tavurin/runner/os_name.h"
#include "tests/support/regex_match.h"

namespace {

// Checks the runner's small services that need no login, comparing the exact text or value each
// gives back. The fixture adds nothing of its own: the runner, a scratch home folder and a
// settable clock come from RunnerTest. Tests build a separate TavRunner where they need one with
// no earlier stamp or no program folder. The operating-system tests mostly pass version numbers
// and release texts in as arguments, so their results do not depend on the machine running them.
class ServicesTest : public runnertest::RunnerTest {};

TEST_F(ServicesTest, CurrentTimeText) {
    SetNow(LocalTime(2025, 3, 2, 9, 5, 7));
    // Each field after the year is padded to two digits, so month 3 and hour 9 become "03" and
    // "09" and the text is 14 characters long.
    EXPECT_EQ(runner().GetCurTimeString(), "20250302090507");
}

// The rows share one runner and must run in this order, because each result depends on the last
// stamp given out. A request later than that stamp is kept; an equal or older one becomes the last
// stamp plus one second, so 09:05:00 asked after 09:05:08 gives 09:05:09.
TEST_F(ServicesTest, UniqueTimeStampsAdvanceByCalendarSeconds) {
    struct Step {
        std::string in;
        std::string out;  // what the caller's text becomes and what is returned
    } steps[] = {
        {"20250302090507", "20250302090507"},  // first stamp unchanged
        {"20250302090507", "20250302090508"},  // same again: one second later
        {"20250302090500", "20250302090509"},  // older: the last plus one
        {"20250302090559", "20250302090559"},
        {"20250302090559", "20250302090600"},  // no "...60" seconds
        {"20251231235959", "20251231235959"},
        {"20251231235959", "20260101000000"},  // across the year
        {"20240228235959", "20260101000001"},
    };
    for (const Step& step : steps) {
        // The call overwrites its argument, so each step works on a copy and the table's input
        // stays usable in the failure message.
        std::string stamp = step.in;
        EXPECT_EQ(runner().GetUniqueTimeStamp(stamp), step.out) << step.in;
        EXPECT_EQ(stamp, step.out) << step.in;
    }
    // A leap day.
    TavRunner other;
    // This needs a runner with no earlier stamp: the shared one has already reached 2026 and would
    // answer with a 2026 time. The second request moves one second past 23:59:59 and lands on 29
    // February, since 2024 is a leap year.
    std::string a = "20240228235959", b = "20240228235959";
    other.GetUniqueTimeStamp(a);
    EXPECT_EQ(other.GetUniqueTimeStamp(b), "20240229000000");
}

TEST_F(ServicesTest, UniqueTimeStampsFromManyThreadsAreStrictlyIncreasing) {
    constexpr int kThreads = 8, kEach = 200;
    std::vector<std::vector<std::string>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread appends only to its own list, and the outer vector was sized beforehand, so
        // the test needs no lock. The index is captured by value because the loop goes on changing
        // it.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                std::string stamp = "20250302090507";
                got[t].push_back(runner().GetUniqueTimeStamp(stamp));
            }
        });
    }
    for (auto& t : threads) t.join();
    std::set<std::string> all;
    for (const auto& list : got) {
        // With a fixed width of 14 digits, comparing the texts gives the same order as comparing
        // the times.
        for (size_t i = 1; i < list.size(); ++i) EXPECT_LT(list[i - 1], list[i]);
        all.insert(list.begin(), list.end());
    }
    // Increasing order inside each thread would not reveal one stamp handed to two threads; 1600
    // distinct values in the merged set do.
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
    for (const std::string& stamp : all) {
        ASSERT_EQ(stamp.size(), 14u);
        // Counting 1600 seconds up from 09:05:07 ends at 09:31:46, so the stamps cross many minute
        // ends, where adding one to the plain number would produce seconds of 60 and more.
        EXPECT_LT(std::stoi(stamp.substr(12, 2)), 60) << stamp;
        EXPECT_LT(std::stoi(stamp.substr(10, 2)), 60) << stamp;
    }
}

TEST_F(ServicesTest, UuidsAreDistinctStandardTexts) {
    // The fixed 4 and the [89ab] digit are the version and variant marks of a random UUID; only
    // lower-case hex is accepted.
    const char form[] = "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$";
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        std::string uuid = TavRunner::CreateUuid();
        EXPECT_TRUE(tavtest::RegexMatch(uuid, form)) << uuid;
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 100u);
}

TEST_F(ServicesTest, CartoonFilterDefaults) {
    EXPECT_EQ(runner().GetCartoonDiff(), "0");
    EXPECT_EQ(runner().GetCartoonVoiceType(), "0");
    EXPECT_EQ(runner().GetCartoonFilmType(), "0");
    runner().SetCartoonFilters({{"5", "male"}}, {{"3", "film"}, {"1", "cartoon"}},
                               {{"2", "easy"}, {"10", "hard"}, {"3", "mid"}});
    // The default is the first key in text order: "10" sorts before "2" and "3" because '1' is
    // less than '2'.
    EXPECT_EQ(runner().GetCartoonDiff(), "10");  // text order, not numeric order
    EXPECT_EQ(runner().GetCartoonVoiceType(), "5");
    EXPECT_EQ(runner().GetCartoonFilmType(), "1");
    // The selected values do not follow the lists' first keys: difficulty stays "-1" and voice
    // type "0", although the defaults are now "10" and "5".
    EXPECT_EQ(runner().GetSelectedCartoonDifficulty(), "-1");
    EXPECT_EQ(runner().GetSelectedCartoonVoiceType(), "0");
    EXPECT_EQ(runner().GetSelectedCartoonFilmType(), "1");
}

TEST_F(ServicesTest, HandOverFilesRoundTripOnce) {
    // "你好" in UTF-8 comes back in GBK.
    const std::string name = runner().SaveTempDataFile("abc \xE4\xBD\xA0\xE5\xA5\xBD");
    // 36 is the length of a UUID text, 32 hex digits and 4 hyphens. The path below is built from
    // the name, so a wrong one ends the test here.
    ASSERT_EQ(name.size(), 36u);
    const auto path = home().path() / "temp" / (name + ".data");
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::others_read,
              std::filesystem::perms::none);
    // The two characters shrink from three bytes each in UTF-8 to two each in GBK, while the ASCII
    // part is unchanged.
    EXPECT_EQ(runner().LoadTempDataFile(name), "abc \xC4\xE3\xBA\xC3");
    EXPECT_FALSE(std::filesystem::exists(path));  // deleted once loaded
    EXPECT_EQ(runner().LoadTempDataFile(name), "");

    const std::string empty = runner().SaveTempDataFile("");
    // An empty payload still gets a name, so an empty name signals a failed save. Loading cannot
    // make that distinction: an empty file and a missing one both give "".
    ASSERT_FALSE(empty.empty());
    EXPECT_EQ(runner().LoadTempDataFile(empty), "");
}

TEST_F(ServicesTest, HandOverNamesCannotLeaveTheFolder) {
    home().write("secret.data", "top secret");
    // Creates the temp folder, so that "../secret" would lead to the existing file above and its
    // refusal is not just the result of a missing folder.
    home().write("temp/x.data", "");
    for (const std::string name : {"../secret", "/etc/passwd", "", "a/b", "..", "x y"}) {
        EXPECT_EQ(runner().LoadTempDataFile(name), "") << name;
    }
    // Loading deletes what it has read, so the file still being there shows it was not consumed.
    EXPECT_TRUE(std::filesystem::exists(home().path() / "secret.data"));
}

TEST_F(ServicesTest, FailedHandOverWriteGivesNoName) {
    // A plain file named "temp" occupies the folder's place, so nothing can be written beneath it.
    home().write("temp", "a file where the folder should be");
    EXPECT_EQ(runner().SaveTempDataFile("payload"), "");
    TavRunner noFolder;
    EXPECT_EQ(noFolder.SaveTempDataFile("payload"), "");
}

TEST_F(ServicesTest, OptionalServices) {
    // With no renderer installed the page is empty, the same answer as when an installed one
    // returns nullopt.
    EXPECT_EQ(runner().RenderTemplatePage("/x/home.tpl", "a=1"), "");
    runner().Services().renderTemplatePage =
        [](const std::string& path, const std::string& query) -> std::optional<std::string> {
        if (path.ends_with("none.tpl")) return std::nullopt;
        return "<p>" + query + "</p>";
    };
    runner().Services().decodeMp3ToWav = [](const std::string&, const std::string&) -> int {
        throw std::runtime_error("decoder failed");
    };
    EXPECT_EQ(runner().RenderTemplatePage("/x/home.tpl", "a=1"), "<p>a=1</p>");
    EXPECT_EQ(runner().RenderTemplatePage("/x/none.tpl", "a=1"), "");
    // The exception thrown by the installed decoder does not reach the caller; it becomes -1.
    EXPECT_EQ(runner().DecodeMp3ToWav("/x/a.mp3", "/x/a.wav"), -1);
}

TEST_F(ServicesTest, PlainAccessors) {
    runner().SetServerBaseUrl("http://10.1.1.1/");
    // The server base address serves as the resource host until the OSS details supply one.
    EXPECT_EQ(runner().GetResourceHost(), "http://10.1.1.1/");
    runner().SetOssInfo("id", "key", "bucket", "http://res.example/");
    EXPECT_EQ(runner().GetResourceHost(), "http://res.example/");
    EXPECT_EQ(runner().GetOssInfo().bucketName, "bucket");
    EXPECT_EQ(runner().GetClientVersion(), "7.9");
    runner().SetNewVersionInfo(true, "8.0", "say \"hi\"");
    EXPECT_TRUE(runner().HasNewVersion());
    // Quotes inside the remark are escaped, which keeps the text valid JSON.
    EXPECT_EQ(runner().GetNewVersionInfo(),
              "{\"versionNo\":\"8.0\",\"versionRemark\":\"say \\\"hi\\\"\"}");
    int checks = 0;
    runner().Services().checkUpdateWithoutUi = [&] { ++checks; };
    runner().CheckUpdateWithoutUi();
    runner().SetNewVersionInfo(false, "", "");
    runner().CheckUpdateWithoutUi();
    // Of the two calls, one made with a new version recorded and one without, just one reaches the
    // hook.
    EXPECT_EQ(checks, 1);
}

TEST(OsNameTest, WindowsNameTable) {
    using tavrunner::WindowsVersion;
    // The first two numbers alone do not settle the name: 4.0 is NT or 95 depending on the third,
    // and 5.2 has three names depending on the last three. Pairs with no entry, such as 6.4 and
    // 7.0, give the fallback text.
    struct Case {
        WindowsVersion version;
        const char* name;
    } cases[] = {
        {{4, 0, 2, 1, 0, 0}, "Microsoft Windows NT 4.0"},
        {{4, 0, 1, 1, 0, 0}, "Microsoft Windows 95"},
        {{4, 0, 3, 1, 0, 0}, "unknownOperatingSystem."},
        {{4, 10, 1, 1, 0, 0}, "Microsoft Windows 98"},
        {{4, 90, 1, 1, 0, 0}, "Microsoft Windows Me"},
        {{5, 1, 2, 1, 0, 0}, "Microsoft Windows XP"},
        {{5, 2, 2, 1, 9, 0}, "Microsoft Windows XP Professional x64 Edition"},
        {{5, 2, 2, 3, 0, 0}, "Microsoft Windows Server 2003"},
        {{5, 2, 2, 3, 0, 1}, "Microsoft Windows Server 2003 R2"},
        {{6, 1, 2, 1, 0, 0}, "Microsoft Windows 7"},
        {{6, 1, 2, 3, 0, 0}, "Microsoft Windows Server 2008 R2"},
        {{6, 3, 2, 1, 0, 0}, "Microsoft Windows 8.1"},
        {{10, 0, 2, 1, 0, 0}, "Microsoft Windows 10"},
        {{6, 4, 2, 1, 0, 0}, "unknownOperatingSystem."},
        {{7, 0, 2, 1, 0, 0}, "unknownOperatingSystem."},
    };
    for (const Case& c : cases) EXPECT_EQ(tavrunner::WindowsVersionName(c.version), c.name);
}

TEST(OsNameTest, LinuxSystemVersion) {
    const std::string debian =
        "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION=\"12 "
        "(bookworm)\"\n";
    // PRETTY_NAME wins over NAME and VERSION, and the system name "Linux" is left out once a
    // distribution name is known.
    EXPECT_EQ(tavrunner::LinuxSystemVersion(debian, "Linux", "6.1.0-18-amd64", "x86_64"),
              "Debian GNU/Linux 12 (bookworm) 6.1.0-18-amd64 x86_64");
    // Without PRETTY_NAME, NAME and VERSION are joined. Single quotes are stripped too, and an
    // empty machine name leaves no trailing space.
    EXPECT_EQ(tavrunner::LinuxSystemVersion("NAME=Foo\nVERSION='1.0'\n", "Linux", "5.0", ""),
              "Foo 1.0 5.0");
    EXPECT_EQ(tavrunner::LinuxSystemVersion("", "Linux", "5.0", "aarch64"), "Linux 5.0 aarch64");
    EXPECT_EQ(tavrunner::LinuxSystemVersion("", "", "", ""), "unknownOperatingSystem.");
    TavRunner runner;
    // This reads the real machine, so only a non-empty answer can be expected.
    EXPECT_FALSE(runner.GetOsName().empty());
}

}  // namespace
