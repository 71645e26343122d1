/*
 * Checks the file helpers against real files in a temporary folder. Code page 936 is set for each
 * test, so names passed to FileUtil and handed back by it are GBK, while on disk they are UTF-8.
 * Files are mostly laid out and inspected through tmp_ and std::filesystem, which see the disk
 * directly, and the helpers are called with paths from P; each side thus checks the other. Paths
 * given to the helpers may mix backslashes and slashes.
 */
#include "common/file_util.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <vector>

#include "common/string_util.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// gtest builds a new fixture for each test, so no test sees the files of another, and the code
// page setting lasts just as long as the fixture.
class FileUtilTest : public ::testing::Test {
  protected:
    // Plain joining works because dir() ends in a separator. The argument is in code page form and
    // may hold backslashes.
    std::string P(const std::string& relative) const { return tmp_.dir() + relative; }
    tavtest::TempDir tmp_;
    tavtest::ScopedEnv codePage_{"TAV_CODEPAGE", "CP936"};
};

TEST_F(FileUtilTest, OsPathConvertsTheCodePageBeforeTheSeparators) {
    // "中文" in GBK; and a GBK character whose trail byte is 0x5C, the byte of "\".
    EXPECT_EQ(tav::OsPath("a\\b/\xD6\xD0\xCE\xC4.txt"), "a/b/\xE4\xB8\xAD\xE6\x96\x87.txt");
    const std::string trail5C = "\x81\x5C";
    const std::string os = tav::OsPath("dir\\" + trail5C + "x");
    EXPECT_EQ(os, "dir/" + StringUtil::AnsiToUtf8(trail5C) + "x");
    // Only the real separator after "dir" may become a slash. Were separators replaced before the
    // conversion, the trail byte 0x5C would turn into a second one and split the name.
    EXPECT_EQ(std::count(os.begin(), os.end(), '/'), 1);
}

TEST_F(FileUtilTest, CodePageNamesReachTheDiskAsUtf8) {
    const std::string gbkName = "\xD6\xD0\xCE\xC4.txt";
    // Created under the UTF-8 form of the name, then looked up under the GBK form.
    tmp_.write("\xE4\xB8\xAD\xE6\x96\x87.txt", "hi");
    EXPECT_TRUE(FileUtil::FileExists(P(gbkName)));
    std::vector<std::string> paths, names;
    FileUtil::ListFiles(tmp_.dir(), paths, names);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], gbkName);
    std::string text;
    // A listed path can be passed straight back to the helpers, as both use the code page.
    EXPECT_TRUE(FileUtil::ReadFileToString(paths[0], text));
    EXPECT_EQ(text, "hi");
}

TEST_F(FileUtilTest, ExistenceTests) {
    tmp_.write("f.txt", "x");
    fs::create_directory(tmp_.path() / "d");
    EXPECT_TRUE(FileUtil::FileExists(P("f.txt")));
    // Folders count as existing; IsDirectory is needed to tell them from files.
    EXPECT_TRUE(FileUtil::FileExists(P("d")));
    EXPECT_FALSE(FileUtil::FileExists(P("missing")));
    EXPECT_FALSE(FileUtil::FileExists(""));
    EXPECT_TRUE(FileUtil::IsDirectory(P("d")));
    EXPECT_TRUE(FileUtil::IsDirectory(P("d\\")));
    EXPECT_FALSE(FileUtil::IsDirectory(P("f.txt")));
    EXPECT_FALSE(FileUtil::IsDirectory(P("missing")));
}

TEST_F(FileUtilTest, CreateDirectories) {
    tmp_.write("file", "x");
    struct Case {
        std::string path;
        bool result;
    };
    // The rows run in order: "a" exists by the fourth row because the first one made it.
    const Case cases[] = {
        {P("a\\b\\c"), true},
        {P("a2/b/c/"), true},
        {P("a3\\b/c\\"), true},
        {P("a"), true},          // exists already
        {P("file/sub"), false},  // a middle level is a file
        {P("file"), false},      // the path itself is a file
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileUtil::CreateDirectories(c.path), c.result) << c.path;
    }
    EXPECT_TRUE(fs::is_directory(tmp_.path() / "a/b/c"));
    EXPECT_TRUE(fs::is_directory(tmp_.path() / "a3/b/c"));
}

TEST_F(FileUtilTest, GetFileSize) {
    tmp_.write("five", "12345");
    EXPECT_EQ(FileUtil::GetFileSize(P("five")), 5u);
    // Missing paths and folders give 0 as well, so 0 does not prove that an empty file is there.
    EXPECT_EQ(FileUtil::GetFileSize(P("missing")), 0u);
    EXPECT_EQ(FileUtil::GetFileSize(tmp_.dir()), 0u);
    // A sparse file of 5 GB keeps its full 64-bit size.
    const uint64_t big = 5ull * 1000 * 1000 * 1000;
    { std::ofstream(tmp_.path() / "big"); }
    // truncate extends the file without writing data, so the test needs hardly any disk space.
    // Kept in 32 bits, 5000000000 would come out as 705032704.
    ASSERT_EQ(::truncate((tmp_.path() / "big").c_str(), static_cast<off_t>(big)), 0);
    EXPECT_EQ(FileUtil::GetFileSize(P("big")), big);
}

TEST_F(FileUtilTest, DeletePath) {
    tmp_.write("tree/a/b/c.txt", "x");
    tmp_.write("tree/d.txt", "x");
    tmp_.write("single.txt", "x");
    EXPECT_EQ(FileUtil::DeletePath(P("tree")), 0);
    EXPECT_FALSE(fs::exists(tmp_.path() / "tree"));
    EXPECT_EQ(FileUtil::DeletePath(P("single.txt")), 0);
    EXPECT_FALSE(fs::exists(tmp_.path() / "single.txt"));
    // Failure is reported as the system's error number, success as 0.
    EXPECT_EQ(FileUtil::DeletePath(P("missing")), ENOENT);
    EXPECT_NE(FileUtil::DeletePath(""), 0);

    // A link is removed, never what it points at.
    tmp_.write("keep/inside.txt", "x");
    fs::create_directory_symlink(tmp_.path() / "keep", tmp_.path() / "link");
    EXPECT_EQ(FileUtil::DeletePath(P("link")), 0);
    EXPECT_TRUE(fs::exists(tmp_.path() / "keep/inside.txt"));
}

TEST_F(FileUtilTest, DeleteFilesByPattern) {
    tmp_.write("c/index", "x");
    tmp_.write("c/Cookies", "x");
    tmp_.write("c/data_1.bin", "x");
    tmp_.write("c/noext", "x");
    tmp_.write("c/sub/inner.txt", "x");

    EXPECT_TRUE(FileUtil::DeleteFiles(P("c"), "INDEX"));  // letters without case
    EXPECT_FALSE(fs::exists(tmp_.path() / "c/index"));
    // The result tells whether something was deleted, so the same call gives true first and false
    // once the file is gone.
    EXPECT_FALSE(FileUtil::DeleteFiles(P("c"), "index"));  // nothing matches any more
    EXPECT_TRUE(FileUtil::DeleteFiles(P("c"), "data_?.bin"));
    EXPECT_FALSE(FileUtil::DeleteFiles(P("c"), "*.zip"));
    EXPECT_FALSE(FileUtil::DeleteFiles(P("missing"), "*.*"));
    EXPECT_FALSE(FileUtil::DeleteFiles("", "*.*"));

    EXPECT_TRUE(FileUtil::DeleteFiles(P("c"), "*.*"));  // also names without a dot
    EXPECT_FALSE(fs::exists(tmp_.path() / "c/noext"));
    EXPECT_FALSE(fs::exists(tmp_.path() / "c/Cookies"));
    EXPECT_TRUE(fs::exists(tmp_.path() / "c/sub/inner.txt"));  // folders untouched
    EXPECT_FALSE(FileUtil::DeleteFiles(P("c"), "*.*"));        // only a folder left

    EXPECT_TRUE(FileUtil::MatchesPattern("Visited Links", "visited links"));
    EXPECT_TRUE(FileUtil::MatchesPattern("a.mp4.tmp", "*mp4*"));
    // "?" stands for exactly one character, and there is none between "a" and "b".
    EXPECT_FALSE(FileUtil::MatchesPattern("ab", "a?b"));
}

TEST_F(FileUtilTest, DeleteFilesReportsAFailedDeletionButGoesOn) {
    // Root deletes from read-only folders, so the check runs as an unprivileged user in a
    // folder of its own; the codes say which step went wrong.
    const int result = tavtest::RunUnprivileged([] {
        // mkdtemp writes the final name over the X's, so this must be a writable array. The folder
        // is made inside the lambda so that it belongs to the unprivileged user.
        char pattern[] = "/tmp/tav-fileutil-XXXXXX";
        if (!::mkdtemp(pattern)) return 1;
        const fs::path dir(pattern);
        // The overloads taking an error code do not throw for file system errors, which leaves the
        // numbered codes as the way to report a failure.
        std::error_code ec;
        fs::create_directories(dir / "ro", ec);
        fs::create_directories(dir / "rw", ec);
        for (const char* name : {"ro/a.txt", "ro/b.txt", "rw/a.txt"})
            std::ofstream(dir / name) << "x";
        // Without write permission the folder can still be listed, so the files match the pattern
        // but cannot be removed.
        fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec, ec);
        int code = 0;
        if (FileUtil::DeleteFiles((dir / "ro").string(), "*.txt"))
            code = 2;  // failure reported
        else if (!fs::exists(dir / "ro/a.txt") || !fs::exists(dir / "ro/b.txt"))
            code = 3;  // nothing deleted there
        // Write permission has to come back before remove_all, which could not empty the folder
        // otherwise.
        fs::permissions(dir / "ro", fs::perms::owner_all, ec);
        // The counter-check: the same user can delete in a writable folder, so the failure above
        // comes from the permissions.
        if (code == 0 && !FileUtil::DeleteFiles((dir / "rw").string(), "*.txt")) code = 4;
        if (code == 0 && fs::exists(dir / "rw/a.txt")) code = 5;
        fs::remove_all(dir, ec);
        return code;
    });
    EXPECT_EQ(result, 0) << "-1: could not run as another user";
}

TEST_F(FileUtilTest, CopyFolder) {
    tmp_.write("src/a.txt", "new");
    tmp_.write("src/.hidden", "h");
    tmp_.write("src/sub/deep/b.txt", "b");
    tmp_.write("src/.git/config", "skip");
    tmp_.write("dst/a.txt", "old");
    // CopyFolder returns 1 for success and 0 for failure, the reverse of DeletePath.
    EXPECT_EQ(FileUtil::CopyFolder(P("src"), P("dst")), 1);
    EXPECT_EQ(tmp_.read("dst/a.txt"), "new");  // overwritten
    EXPECT_EQ(tmp_.read("dst/.hidden"), "h");  // files beginning with "." are copied
    EXPECT_EQ(tmp_.read("dst/sub/deep/b.txt"), "b");
    EXPECT_FALSE(fs::exists(tmp_.path() / "dst/.git"));  // such folders are not

    EXPECT_EQ(FileUtil::CopyFolder(P("src"), P("fresh")), 1);  // destination created
    EXPECT_EQ(tmp_.read("fresh/a.txt"), "new");
    EXPECT_EQ(FileUtil::CopyFolder(P("missing"), P("other")), 0);
    // A missing source is noticed before the destination is created.
    EXPECT_FALSE(fs::exists(tmp_.path() / "other"));
}

TEST_F(FileUtilTest, CopyFolderEndsOnLinksAndOnADestinationInsideTheSource) {
    tmp_.write("src/a.txt", "a");
    // The link leads back to the folder that holds it, so a copy that followed it would descend
    // without end.
    fs::create_directory_symlink(tmp_.path() / "src", tmp_.path() / "src/loop");
    EXPECT_EQ(FileUtil::CopyFolder(P("src"), P("dst")), 1);
    EXPECT_EQ(tmp_.read("dst/a.txt"), "a");
    EXPECT_FALSE(fs::exists(tmp_.path() / "dst/loop"));

    fs::remove(tmp_.path() / "src/loop");
    fs::create_directory(tmp_.path() / "src/inner");
    // The destination lies inside the source. On the second run the first copy is already part of
    // what is being copied, which is where nesting could grow with each run.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(FileUtil::CopyFolder(P("src"), P("src/inner/copy")), 1);
    EXPECT_EQ(tmp_.read("src/inner/copy/a.txt"), "a");
    // Sets the limit on depth: a nested inner/copy is tolerated, a further "inner" inside it is
    // not.
    EXPECT_FALSE(fs::exists(tmp_.path() / "src/inner/copy/inner/copy/inner"));
}

TEST_F(FileUtilTest, ListFilesAppendsFilesOnly) {
    tmp_.write("l/one.txt", "1");
    tmp_.write("l/two", "2");
    tmp_.write("l/sub/three.txt", "3");
    std::vector<std::string> paths, names;
    FileUtil::ListFiles(P("l"), paths, names);
    // The vectors are not cleared, so the two files of "l" appear twice, making four entries;
    // sub/three.txt is not among them.
    FileUtil::ListFiles(P("l"), paths, names);
    ASSERT_EQ(names.size(), 4u);
    // Folder order is not defined, so a copy is sorted. The original stays as it is because
    // names[i] and paths[i] belong together.
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"one.txt", "one.txt", "two", "two"}));
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(paths[i], P("l/") + names[i]);

    FileUtil::ListFiles(P("missing"), paths, names);
    EXPECT_EQ(names.size(), 4u);
}

TEST_F(FileUtilTest, ReadFileToStringAppendsRawBytes) {
    std::string bytes("\0\x01\xFF", 3);
    // 10003 bytes in all: two full blocks and a rest of 1811.
    bytes += std::string(10000, 'q');  // several 4096-byte blocks
    tmp_.write("bin", bytes);
    std::string text = "prefix";
    EXPECT_TRUE(FileUtil::ReadFileToString(P("bin"), text));
    EXPECT_TRUE(text == "prefix" + bytes);
    EXPECT_FALSE(FileUtil::ReadFileToString(P("missing"), text));
    EXPECT_FALSE(FileUtil::ReadFileToString(tmp_.dir(), text));  // a folder is no file
    // Neither failed read has changed the text.
    EXPECT_TRUE(text == "prefix" + bytes);
}

TEST_F(FileUtilTest, IsImageFileBySignature) {
    struct Case {
        std::string bytes;
        bool image;
    };
    // Two bytes are enough to recognise "GI", but a file of one byte or none is never an image.
    const Case cases[] = {
        {"BM\x01\x02", true},  {"\xFF\xD8\xFF\xE0", true},
        {"GIF89a", true},      {"GI", true},  // a text beginning with G, I counts as GIF
        {"\x89PNG\r\n", true}, {"PK\x03\x04", false},
        {"B", false},          {"", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "img" + std::to_string(n++);
        tmp_.write(name, c.bytes);
        EXPECT_EQ(FileUtil::IsImageFile(P(name)), c.image) << name;
    }
    EXPECT_FALSE(FileUtil::IsImageFile(P("missing")));
}

// frames is the rate times the seconds wanted; with one channel it is also the number of samples.
// The ASSERT leaves only this helper, so the calling test goes on after a failure to open the
// file.
void WriteWav(const std::string& path, int rate, sf_count_t frames) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    std::vector<short> samples(static_cast<size_t>(frames), 100);
    sf_write_short(f, samples.data(), frames);
    sf_close(f);
}

TEST_F(FileUtilTest, GetAudioDurationInWholeSeconds) {
    // 30400 / 16000 is 1.9, expected as 1.0: the fraction is cut off, not rounded.
    WriteWav(P("a.wav"), 16000, 30400);  // 1.9 s
    WriteWav(P("b.wav"), 8000, 8000 * 3);
    EXPECT_EQ(FileUtil::GetAudioDuration(P("a.wav")), 1.0);
    EXPECT_EQ(FileUtil::GetAudioDuration(P("b.wav")), 3.0);
    tmp_.write("noise.wav", "not audio at all");
    // Unreadable audio gives 0.0, as does a clip shorter than one second by the same cut.
    EXPECT_EQ(FileUtil::GetAudioDuration(P("noise.wav")), 0.0);
    EXPECT_EQ(FileUtil::GetAudioDuration(P("missing.wav")), 0.0);
    EXPECT_EQ(FileUtil::GetAudioDuration(""), 0.0);
}

}  // namespace
