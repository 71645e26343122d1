#include "browser/startup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "browser/client_version.h"
#include "platform/ipc/local_window.h"
#include "tests/support/temp_dir.h"

namespace {

using tavclient::ParseToken;

TEST(StartupTokenTest, TakesTheFirstExactTokenPairOfTheOneArgument) {
    struct Case {
        std::vector<std::string> args;
        std::string token;
    };
    const Case cases[] = {
        {{"tavclientedu://start?token=abc"}, "abc"},
        {{"a=1&token=xyz&token=second"}, "xyz"},
        {{"token=ab/cd"}, "ab"},
        {{"token=a%20b&x=1"}, "a%20b"},
        {{"Token=abc"}, ""},
        {{}, ""},
        {{"token=abc", "token=def"}, ""},
        {{"nothing here"}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseToken(c.args), c.token) << (c.args.empty() ? "" : c.args[0]);
    // A link can hand over an argument of the largest size a command line allows.
    const std::string longToken(131000, 't');
    EXPECT_EQ(ParseToken({"tavclientedu://start?token=" + longToken}), longToken);
}

TEST(StartupTokenTest, RecordIsUtf16WithTerminatorAndRoundTrips) {
    EXPECT_EQ(tavclient::EncodeTokenRecord("abc"), std::string("a\0b\0c\0\0\0", 8));
    for (const std::string text : {"", "abc", "\xE4\xB8\xAD\xE6\x96\x87", "\xF0\x9F\x98\x80x"})
        EXPECT_EQ(tavclient::DecodeTokenRecord(tavclient::EncodeTokenRecord(text)), text);
    // A record without terminator or with an odd byte still decodes what it holds.
    EXPECT_EQ(tavclient::DecodeTokenRecord(std::string("a\0b\0c", 5)), "ab");
}

TEST(StartupTokenTest, SecondStartHandsItsTokenToTheRunningInstance) {
    tavtest::TempDir runtime;
    tavtest::ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().string());
    std::mutex mutex;
    std::vector<std::string> received;
    auto receiver = tavclient::CreateTokenReceiver([&](const std::string& token) {
        std::lock_guard<std::mutex> lock(mutex);
        received.push_back(token);
    });
    ASSERT_NE(receiver, nullptr);
    EXPECT_TRUE(tavclient::HandOverToken("t0k"));
    EXPECT_TRUE(
        tavclient::HandOverToken(""));  // a start without token still brings the window forward
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(received, (std::vector<std::string>{"t0k", ""}));
}

TEST(StartupTokenTest, HandOverWithoutRunningWindowFails) {
    tavtest::TempDir runtime;
    tavtest::ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().string());
    EXPECT_FALSE(tavclient::HandOverToken("abc"));
}

// The whole browser profile goes at exit: the next pupil on the machine finds no cookies,
// history or saved logins; what a link in it points to is left alone.
TEST(CacheCleanupTest, EmptiesTheWholeProfileWithoutFollowingLinks) {
    tavtest::TempDir dir;
    tavtest::TempDir outside;
    outside.write("keep.txt", "k");
    dir.write("Local State", "s");
    dir.write("Default/Cookies", "c");
    dir.write("Default/History", "h");
    dir.write("Default/Login Data", "l");
    dir.write("Default/Preferences", "p");
    dir.write("Default/Local Storage/leveldb/000003.log", "x");
    std::filesystem::create_directory_symlink(outside.path(), dir.path() / "linked");
    EXPECT_EQ(tavclient::CleanCacheFolder(dir.dir()), 7);
    EXPECT_TRUE(std::filesystem::is_directory(dir.path()));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    EXPECT_TRUE(std::filesystem::exists(outside.path() / "keep.txt"));
    EXPECT_EQ(tavclient::CleanCacheFolder(dir.dir() + "missing/"), 0);
}

// A profile as a browser leaves it, beside a trash folder an earlier run's cleaner did not get
// to delete, a link among the trash and folders that only look alike.
struct ProfileFixture {
    tavtest::TempDir dir;
    tavtest::TempDir outside;
    std::string profile = dir.dir() + "cache";

    ProfileFixture() {
        outside.write("keep.txt", "k");
        dir.write("cache/Local State", "s");
        dir.write("cache/Default/Cookies", "c");
        dir.write("cache/Default/Local Storage/leveldb/000003.log", "x");
        std::filesystem::create_directory_symlink(outside.path(), dir.path() / "cache" / "linked");
        dir.write("cache.trash-1-2-3/Default/History", "h");
        std::filesystem::create_directory_symlink(outside.path(), dir.path() / "cache.trash-link");
        dir.write("cachefoo.trash-1/keep.txt", "k");
        dir.write("web/index.html", "w");
    }
    std::vector<std::string> Trash() const {
        std::vector<std::string> trash = tavclient::FindProfileTrash(profile);
        std::sort(trash.begin(), trash.end());
        return trash;
    }
    void ExpectEmptyPrivateProfile() const {
        struct stat st {};
        ASSERT_EQ(::lstat(profile.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_TRUE(std::filesystem::is_empty(profile));
    }
    void ExpectOthersKept() const {
        EXPECT_TRUE(std::filesystem::exists(outside.path() / "keep.txt"));
        EXPECT_TRUE(std::filesystem::exists(dir.path() / "cachefoo.trash-1" / "keep.txt"));
        EXPECT_TRUE(std::filesystem::exists(dir.path() / "web" / "index.html"));
    }
};

// The profile is swapped for an empty one at once; what it held waits beside it, with the
// earlier trash, for the cleaner (which here does nothing), then goes with all of it.
TEST(ProfileReplacementTest, MovesTheProfileAsideForTheCleanerAndLeavesAnEmptyOne) {
    ProfileFixture f;
    tavclient::ReplaceProfileFolder(f.profile, "/bin/true");
    ASSERT_NO_FATAL_FAILURE(f.ExpectEmptyPrivateProfile());
    const std::vector<std::string> trash = f.Trash();
    ASSERT_EQ(trash.size(), 3u);
    EXPECT_EQ(trash[0], f.profile + ".trash-1-2-3");
    std::string moved;
    for (const std::string& path : trash)
        if (std::filesystem::exists(std::filesystem::path(path) / "Default" / "Cookies"))
            moved = path;
    ASSERT_FALSE(moved.empty()) << "the profile's content is not in a trash folder";

    // An empty profile stays as it is; the trash is left to the cleaner that already runs.
    tavclient::ReplaceProfileFolder(f.profile + "/", "/bin/true");
    EXPECT_EQ(f.Trash(), trash);

    EXPECT_EQ(tavclient::RunProfileCleaner(trash), 0);
    EXPECT_TRUE(f.Trash().empty());
    f.ExpectEmptyPrivateProfile();
    f.ExpectOthersKept();
}

// A cleaner that cannot be started leaves nothing behind either: the deletion is waited for.
TEST(ProfileReplacementTest, DeletesAtOnceWhenNoCleanerStarts) {
    ProfileFixture f;
    tavclient::ReplaceProfileFolder(f.profile, f.dir.dir() + "no-such-cleaner");
    ASSERT_NO_FATAL_FAILURE(f.ExpectEmptyPrivateProfile());
    EXPECT_TRUE(f.Trash().empty());
    f.ExpectOthersKept();

    // A missing profile folder is made.
    std::filesystem::remove(f.profile);
    tavclient::ReplaceProfileFolder(f.profile, f.dir.dir() + "no-such-cleaner");
    f.ExpectEmptyPrivateProfile();
}

// The cleaner deletes trash folders and nothing else, whatever it is given.
TEST(ProfileReplacementTest, CleanerDeletesOnlyTrashAndFollowsNoLink) {
    ProfileFixture f;
    const std::string base = f.dir.dir();
    f.dir.write("keep/file", "k");
    f.dir.write("keep.trash-/file", "k");
    f.dir.write(".trash-1/file", "k");
    EXPECT_EQ(tavclient::RunProfileCleaner({base + "cache.trash-1-2-3", base + "cache.trash-link/",
                                            base + "cache.trash-missing"}),
              0);
    EXPECT_TRUE(f.Trash().empty());
    EXPECT_TRUE(std::filesystem::exists(f.outside.path() / "keep.txt"));
    for (const char* kept : {"keep", "keep.trash-", ".trash-1", "cache", "web"}) {
        EXPECT_EQ(tavclient::RunProfileCleaner({base + kept}), 1) << kept;
        EXPECT_TRUE(std::filesystem::exists(f.dir.path() / kept)) << kept;
    }
    f.ExpectOthersKept();
}

TEST(ClientVersionTest, ComparesComponentsAsIntegers) {
    EXPECT_GT(tavclient::CompareVersions("7.10", "7.9"), 0);
    EXPECT_EQ(tavclient::CompareVersions("8", "8.0.0"), 0);
    EXPECT_LT(tavclient::CompareVersions("7.9", "7.9.5"), 0);
    EXPECT_GT(tavclient::CompareVersions("10.0", "9.99"), 0);
}

TEST(ClientVersionTest, ReportsOnlyANewerVersionWithAFeed) {
    struct Case {
        std::string server;
        std::string feed;
        bool newer;
    };
    const Case cases[] = {
        {"v7.9", "http://feed", false},  {"V7.9", "http://feed", false},
        {"v8.0", "http://feed", true},   {"v7.10", "http://feed", true},
        {"v7.9.5", "http://feed", true}, {"x9", "http://feed", false},
        {"x10", "http://feed", true},    {"v8.0", "", false},
        {"v7.8", "http://feed", false},  {"vabc", "http://feed", false},
    };
    for (const Case& c : cases) {
        tavclient::NewVersionInfo got;
        bool reported = false;
        bool answer = tavclient::CheckClientVersion(1, c.server, c.feed, "note", "7.9",
                                                    [&](const tavclient::NewVersionInfo& info) {
                                                        got = info;
                                                        reported = true;
                                                    });
        EXPECT_EQ(answer, c.newer) << c.server;
        EXPECT_EQ(reported, c.newer) << c.server;
        if (reported) {
            EXPECT_FALSE(got.optional);
            EXPECT_EQ(got.version, c.server);
            EXPECT_EQ(got.remark, "note");
        }
    }
}

}  // namespace
