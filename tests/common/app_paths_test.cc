#include "common/app_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

TEST(AppPaths, ProgramDirFollowsTavHomeAndEndsWithSlash) {
    tavtest::TempDir dir;
    {
        tavtest::ScopedEnv env("TAV_HOME", dir.path().string());
        EXPECT_EQ(tav::ProgramDir(), dir.path().string() + "/");
    }
    tavtest::ScopedEnv unset("TAV_HOME", "");
    std::string exe_dir = tav::ProgramDir();
    ASSERT_FALSE(exe_dir.empty());
    EXPECT_EQ(exe_dir.back(), '/');
}

TEST(AppPaths, RuntimeDirIsPrivate) {
    tavtest::TempDir dir;
    tavtest::ScopedEnv env("TAV_RUNTIME_DIR", (dir.path() / "rt").string());
    std::string rt = tav::RuntimeDir();
    EXPECT_EQ(rt, (dir.path() / "rt").string() + "/");
    struct stat st {};
    ASSERT_EQ(::stat(rt.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// The shared temporary folder is taken only when it is this user's own private folder; a
// name planted first by someone else (a link, a folder others may enter) is refused and the
// locks go to a private folder instead.
TEST(AppPaths, SharedTempRuntimeFolderIsRefusedUnlessPrivate) {
    tavtest::TempDir dir;
    const std::filesystem::path tmp = dir.path() / "tmp";
    const std::filesystem::path cache = dir.path() / "cache";
    std::filesystem::create_directories(tmp);
    tavtest::ScopedEnv tmp_env("TMPDIR", tmp.string());
    tavtest::ScopedEnv cache_env("XDG_CACHE_HOME", cache.string());
    tavtest::ScopedEnv rt_env("TAV_RUNTIME_DIR", "");
    tavtest::ScopedEnv xdg_env("XDG_RUNTIME_DIR", "");
    const std::filesystem::path shared = tmp / ("tavclientedu-" + std::to_string(::geteuid()));
    const std::string fallback = (cache / "tavclientedu-runtime").string();
    const std::filesystem::path elsewhere = dir.path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    ::chmod(elsewhere.c_str(), 0700);

    struct Case {
        const char* what;
        std::function<void()> plant;
        bool refused;
    };
    std::vector<Case> cases = {
        {"missing: made private", [] {}, false},
        {"own folder 0700", [&] { std::filesystem::create_directory(shared); ::chmod(shared.c_str(), 0700); }, false},
        {"link to a private folder", [&] { std::filesystem::create_directory_symlink(elsewhere, shared); }, true},
        {"folder others may enter", [&] { std::filesystem::create_directory(shared); ::chmod(shared.c_str(), 0777); },
         true},
        {"folder of mode 0755", [&] { std::filesystem::create_directory(shared); ::chmod(shared.c_str(), 0755); }, true},
        {"a plain file", [&] { std::ofstream(shared) << "x"; }, true},
    };
    if (::geteuid() == 0) {
        cases.push_back({"folder of another user", [&] {
                             std::filesystem::create_directory(shared);
                             ::chmod(shared.c_str(), 0700);
                             ASSERT_EQ(::chown(shared.c_str(), 65534, 65534), 0);
                         },
                         true});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(shared);
        c.plant();
        const std::string rt = tav::RuntimeDir();
        if (c.refused) {
            EXPECT_EQ(rt, fallback + "/");
        } else {
            EXPECT_EQ(rt, shared.string() + "/");
        }
        struct stat st {};
        ASSERT_EQ(::lstat(rt.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        EXPECT_EQ(st.st_uid, ::geteuid());
    }
    // Without a usable cache folder either, a fresh private folder of the process.
    std::filesystem::remove_all(shared);
    std::filesystem::create_directory_symlink(elsewhere, shared);
    std::filesystem::remove_all(cache);
    std::ofstream(cache) << "not a folder";
    const std::string rt = tav::RuntimeDir();
    EXPECT_EQ(rt.rfind(shared.string() + "-", 0), 0u) << rt;
    struct stat st {};
    ASSERT_EQ(::lstat(rt.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

}  // namespace
