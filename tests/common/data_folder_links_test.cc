// The data folder's links: every symbolic link in it is removed without being followed and
// named with its target, at any depth, but for the front end's web/ and the browser's profile
// cache/; what the links named is untouched.
#include "common/data_folder_links.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(DataFolderLinksTest, LinksGoWithoutBeingFollowedButInWebAndCache) {
    tavtest::TempDir data, outside;
    outside.write("victim.db", "outside");
    fs::create_directories(outside.path() / "folder");
    fs::create_symlink(outside.path() / "victim.db", data.path() / "sys.db");
    fs::create_directory_symlink(outside.path() / "folder", data.path() / "task_wav_up");
    data.write("unit_zip_dl/7/15/list.xml", "<xml/>");
    fs::create_symlink(outside.path() / "victim.db", data.path() / "unit_zip_dl" / "7" / "a.dat");
    fs::create_symlink("/nowhere", data.path() / "dangling");
    // Kept: the front end linked in, and the browser's lock links in its profile.
    fs::create_directory_symlink(outside.path() / "folder", data.path() / "web");
    data.write("cache/Default/x", "x");
    fs::create_symlink("host-1", data.path() / "cache" / "SingletonLock");

    std::vector<std::string> lines = tav::RemoveDataFolderLinks(data.dir());
    std::sort(lines.begin(), lines.end());
    const std::string base = data.dir();
    const std::vector<std::string> expected = {
        "the data folder held a symbolic link " + base +
            "dangling (to /nowhere); removed: the "
            "program writes nothing there through a "
            "link",
        "the data folder held a symbolic link " + base + "sys.db (to " +
            (outside.path() / "victim.db").string() +
            "); removed: the program writes nothing there through a link",
        "the data folder held a symbolic link " + base + "task_wav_up (to " +
            (outside.path() / "folder").string() +
            "); removed: the program writes nothing there through a link",
        "the data folder held a symbolic link " + base + "unit_zip_dl/7/a.dat (to " +
            (outside.path() / "victim.db").string() +
            "); removed: the program writes nothing there through a link",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_FALSE(fs::exists(fs::symlink_status(data.path() / "sys.db")));
    EXPECT_TRUE(fs::exists(data.path() / "unit_zip_dl" / "7" / "15" / "list.xml"));
    EXPECT_TRUE(fs::is_symlink(data.path() / "web"));
    EXPECT_TRUE(fs::is_symlink(data.path() / "cache" / "SingletonLock"));
    EXPECT_EQ(outside.read("victim.db"), "outside");
    EXPECT_TRUE(fs::is_directory(outside.path() / "folder"));
    // Nothing left to say the second time.
    EXPECT_TRUE(tav::RemoveDataFolderLinks(data.dir()).empty());
}

}  // namespace
