#include "common/app_paths.h"

#include <sys/stat.h>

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

}  // namespace
