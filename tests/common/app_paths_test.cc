/*
 * Exercises how the program picks its data, install and runtime folders. Each test sets
 * environment variables through scoped guards, calls the path functions, and compares the returned
 * text and the state of the folder on disk. The variables must be in place before the call, and
 * one process expects different answers as they change. Paths are compared with their closing
 * slash, since callers get folder names that end in one.
 */
#include "common/app_paths.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "common/file_util.h"
#include "tests/support/other_user.h"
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

TEST(AppPaths, FoldersAreCodePageTextsAndTheDataFolderIsNeverTheInstallFolderByAccident) {
    tavtest::ScopedEnv gbk("TAV_CODEPAGE", "CP936");
    // A data folder named in Chinese comes back in the code page, and OsPath gives it back.
    {
        // The value is UTF-8, three bytes for each of the two characters. In CP936 each takes two,
        // so E4 B8 AD becomes D6 D0 and E6 96 87 becomes CE C4.
        tavtest::ScopedEnv home("TAV_HOME", "/tmp/\xE4\xB8\xAD\xE6\x96\x87");
        EXPECT_EQ(tav::ProgramDir(), "/tmp/\xD6\xD0\xCE\xC4/");
        EXPECT_EQ(tav::OsPath(tav::ProgramDir()), "/tmp/\xE4\xB8\xAD\xE6\x96\x87/");
    }
    // The install folder is the executable's, whatever TAV_HOME says.
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    // The +1 keeps the slash, so /opt/app/test gives /opt/app/, the form InstallDir is compared
    // with.
    const std::string install = exe.substr(0, exe.rfind('/') + 1);
    tavtest::ScopedEnv home("TAV_HOME", "/somewhere/else");
    EXPECT_EQ(tav::InstallDir(), install);

    // Without TAV_HOME: the install folder when this user may write there, else XDG data.
    tavtest::ScopedEnv unset("TAV_HOME", "");
    // Whether this folder is writable depends on where the tests run, so the check is conditional;
    // the run as another user below covers the opposite branch.
    if (::access(install.c_str(), W_OK) == 0) {
        EXPECT_EQ(tav::ProgramDir(), install);
    }
    // The lambda reports by number: 1 no temporary folder, 2 wrong path, 3 folder not created, 4
    // install folder changed.
    const int result = tavtest::RunUnprivileged([&install] {
        ::prctl(PR_SET_DUMPABLE, 1);  // /proc/self/exe stays readable after the change of user
        if (::access(install.c_str(), W_OK) == 0) return 0;  // nothing to show for this user
        // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/tav-xdg-XXXXXX";
        if (!::mkdtemp(pattern)) return 1;
        ::setenv("XDG_DATA_HOME", pattern, 1);
        const std::string data = tav::ProgramDir();
        int code = 0;
        if (data != std::string(pattern) + "/tavclientedu/")
            code = 2;
        else if (!std::filesystem::is_directory(data))
            code = 3;
        else if (tav::InstallDir() != install)
            code = 4;
        // With an error_code the removal does not throw, so a failed clean-up cannot replace the
        // result in code.
        std::error_code ec;
        std::filesystem::remove_all(pattern, ec);
        return code;
    });
    EXPECT_EQ(result, 0) << "-1: could not run as another user";
}

TEST(AppPaths, RuntimeDirIsPrivate) {
    tavtest::TempDir dir;
    // The rt folder does not exist yet, so the call has to create it with the right mode.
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
    // Both runtime variables are emptied so that the choice falls to the folder under TMPDIR.
    tavtest::ScopedEnv rt_env("TAV_RUNTIME_DIR", "");
    tavtest::ScopedEnv xdg_env("XDG_RUNTIME_DIR", "");
    const std::filesystem::path shared = tmp / ("tavclientedu-" + std::to_string(::geteuid()));
    const std::string fallback = (cache / "tavclientedu-runtime").string();
    // The link's target is itself a private folder of this user, so a refusal can only be due to
    // the link.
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
        {"own folder 0700",
         [&] {
             // The mode create_directory leaves depends on the umask, hence the explicit chmod
             // after it.
             std::filesystem::create_directory(shared);
             ::chmod(shared.c_str(), 0700);
         },
         false},
        {"link to a private folder",
         [&] { std::filesystem::create_directory_symlink(elsewhere, shared); }, true},
        {"folder others may enter",
         [&] {
             std::filesystem::create_directory(shared);
             ::chmod(shared.c_str(), 0777);
         },
         true},
        {"folder of mode 0755",
         [&] {
             // Others could read and enter here but not write, and that alone is enough for a
             // refusal.
             std::filesystem::create_directory(shared);
             ::chmod(shared.c_str(), 0755);
         },
         true},
        {"a plain file", [&] { std::ofstream(shared) << "x"; }, true},
    };
    // Giving a folder away with chown needs root, so this case joins the table only then. Its mode
    // stays 0700, which leaves the owner as the sole reason for refusal.
    if (::geteuid() == 0) {
        cases.push_back({"folder of another user",
                         [&] {
                             std::filesystem::create_directory(shared);
                             ::chmod(shared.c_str(), 0700);
                             ASSERT_EQ(::chown(shared.c_str(), 65534, 65534), 0);
                         },
                         true});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case left at the shared name. For a link this removes the link
        // itself and leaves its target in place.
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
        // The mask 07777 also covers the set-user-ID, set-group-ID and sticky bits, so none of
        // them may be set.
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        EXPECT_EQ(st.st_uid, ::geteuid());
    }
    // Without a usable cache folder either, a fresh private folder of the process.
    std::filesystem::remove_all(shared);
    std::filesystem::create_directory_symlink(elsewhere, shared);
    // Refused cases have left a real folder here; it must go before a plain file can take its name
    // and block the fallback.
    std::filesystem::remove_all(cache);
    std::ofstream(cache) << "not a folder";
    const std::string rt = tav::RuntimeDir();
    // A match at position 0 means rt starts with the shared name plus a dash; the rest of the name
    // is left open.
    EXPECT_EQ(rt.rfind(shared.string() + "-", 0), 0u) << rt;
    struct stat st {};
    ASSERT_EQ(::lstat(rt.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

}  // namespace
