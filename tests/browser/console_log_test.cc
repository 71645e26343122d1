#include "browser/console_log.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tavclient::ConsoleLogFile;

// Blocks lost while the file cannot be written (here a folder stands in its place; a full disk
// is the whole-program test's): the first loss is told at once, the count when writing works
// again, and each once.
TEST(ConsoleLogFile, LossesAreToldAndCountedUntilWritingWorksAgain) {
    tavtest::TempDir dir;
    const std::string path = dir.dir() + "console.log";
    std::vector<std::string> notices;
    ConsoleLogFile log(path, [&notices](const std::string& line) { notices.push_back(line); });
    ASSERT_TRUE(log.Append("first\r\n"));
    EXPECT_TRUE(notices.empty());

    fs::rename(path, dir.dir() + "kept.log");
    fs::create_directory(path);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(log.Append("lost\r\n"));
    EXPECT_EQ(log.lost(), 3u);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find(path + " cannot be written (Is a directory)"), std::string::npos)
        << notices[0];

    fs::remove(path);
    fs::rename(dir.dir() + "kept.log", path);
    EXPECT_TRUE(log.Append("again\r\n"));
    EXPECT_TRUE(log.Append("and on\r\n"));
    EXPECT_EQ(log.lost(), 0u);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_NE(notices[1].find(path + " can be written again; 3 console messages were lost"),
              std::string::npos)
        << notices[1];
    EXPECT_EQ(dir.read("console.log"), "first\r\nagain\r\nand on\r\n");
}

// A disk with room for only the start of a block: the block is lost whole, and the file ends
// with the last block written, not with half of the next. (A file size limit stands in for the
// full disk: writes past it fail the same way, after the bytes that still fit.)
TEST(ConsoleLogFile, ABlockThatDoesNotFitLeavesNoPartOfIt) {
    tavtest::TempDir dir;
    const std::string path = dir.dir() + "console.log";
    ConsoleLogFile log(path, [](const std::string&) {});
    const std::string block = "Message: " + std::string(200, 'x') + "\r\n-----\r\n";
    ASSERT_TRUE(log.Append(block));

    struct sigaction ignore {
    }, before{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &before), 0);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = block.size() + 50;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool appended = log.Append(block);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::sigaction(SIGXFSZ, &before, nullptr);

    EXPECT_FALSE(appended);
    EXPECT_EQ(log.lost(), 1u);
    EXPECT_EQ(dir.read("console.log"), block);
}

}  // namespace
