/*
 * Checks the log from the single formatted line up to the file on disk. EvalLog_Init reads the
 * switch from an ini file and sets the log path; after that EvalLog_Write either appends a
 * formatted line to the file or hands the bare message to the debug output, never both in these
 * tests. Switch, path and debug output are shared by the whole process, so the fixture resets them
 * after each test.
 */
#include "evalcot/eval_log.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace tav::evalcot {
namespace {

TEST(EvalLogTest, FormatsLinesByteForByte) {
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so month 2 is printed as 03.
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 7;
    t.tm_min = 8;
    t.tm_sec = 9;
    // 66 - 3 digits - 10 letters = 53 spaces before the function name.
    EXPECT_EQ(FormatLogLine(t, 42, "TavEvalCOT", 305, "x"),
              "2024-03-05 07:08:09 42   TavEvalCOT" + std::string(53, ' ') + "TavEvalCOT 305: x\n");
    // Two digits and 14 letters leave 66 - 2 - 14 = 50 spaces. A newline inside the message is
    // kept and the line's own is still added, so the line ends in two.
    EXPECT_EQ(
        FormatLogLine(t, 7, "LimitUseMemory", 47, "m\n"),
        "2024-03-05 07:08:09 7   TavEvalCOT" + std::string(50, ' ') + "LimitUseMemory 47: m\n\n");
    // A name longer than the column is written in full with no padding. The width would be
    // negative here (66 - 1 - 70), so it must be held at zero before it is used as a count.
    const std::string longName(70, 'f');
    EXPECT_EQ(FormatLogLine(t, 0, longName.c_str(), 1, "y"),
              "2024-03-05 07:08:09 0   TavEvalCOT" + longName + " 1: y\n");
}

// The first section has the same key with the value 1, so 12 shows that the section is respected.
// Section and key match in any case, spaces and carriage returns around them are ignored, and the
// number ends at the first non-digit. The default is returned if the key, the section or the file
// is missing.
TEST(EvalLogTest, ReadsTheSwitchLikeAProfileReader) {
    tavtest::TempDir dir;
    const std::string ini =
        dir.write("log_config.ini", "[tavurin]\nenable=1\n\n[ExamEvalCot]\r\n Enable = 12abc\r\n")
            .string();
    EXPECT_EQ(ReadProfileInt(ini, "examevalcot", "enable", 0), 12);
    EXPECT_EQ(ReadProfileInt(ini, "examevalcot", "other", 7), 7);
    EXPECT_EQ(ReadProfileInt(ini, "missing", "enable", 0), 0);
    EXPECT_EQ(ReadProfileInt((dir.path() / "none.ini").string(), "examevalcot", "enable", 3), 3);
}

class EvalLogFileTest : public ::testing::Test {
  protected:
    // The debug callbacks hold a local vector of the test by reference, so they must be removed
    // before another message is written. This body runs before dir_ is destroyed, while the folder
    // still exists.
    ~EvalLogFileTest() override {
        EvalLog_SetDebugOutput(nullptr);
        EvalLog_Init((dir_.path() / "none.ini").string(), (dir_.path() / "off.log").string());
    }
    tavtest::TempDir dir_;
};

TEST_F(EvalLogFileTest, SwitchedOnAppendsOneLinePerMessage) {
    const std::string ini = dir_.write("log_config.ini", "[examevalcot]\nenable=1\n").string();
    const std::string log = (dir_.path() / "host.log").string();
    EvalLog_Init(ini, log);
    ASSERT_TRUE(EvalLog_Enabled());
    std::vector<std::string> debug;
    EvalLog_SetDebugOutput([&](const std::string& t) { debug.push_back(t); });
    EvalLog_Write("TavEvalCOT", 85, "first");
    EvalLog_Write("TavEvalCOT", 96, "");  // empty texts are not written
    EvalLog_Write("TavEvalCOT", 96, nullptr);
    EvalLog_Write("F", 7, "second");
    const std::string text = dir_.read("host.log");
    // Four writes give two lines: the empty and the null message leave no trace.
    ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    EXPECT_NE(text.find(" TavEvalCOT" + std::string(54, ' ') + "TavEvalCOT 85: first\n"),
              std::string::npos);
    EXPECT_NE(text.find("F 7: second\n"), std::string::npos);
    EXPECT_TRUE(debug.empty());
}

TEST_F(EvalLogFileTest, SwitchedOffSendsTheBareMessageToTheDebugOutput) {
    const std::string ini = dir_.write("log_config.ini", "[examevalcot]\nenable=0\n").string();
    EvalLog_Init(ini, (dir_.path() / "host.log").string());
    std::vector<std::string> debug;
    EvalLog_SetDebugOutput([&](const std::string& t) { debug.push_back(t); });
    // Only the text reaches the debug output, without time, function name or code, and the log
    // file is not even created.
    EvalLog_Write("TavEvalCOT", 85, "message");
    EXPECT_EQ(debug, std::vector<std::string>{"message"});
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "host.log"));
}

// With no path given, ".log" is appended to the full path of the executable, so the last four
// characters are cut off before comparing.
TEST_F(EvalLogFileTest, DefaultLogFileLiesBesideTheHostExecutable) {
    EvalLog_Init((dir_.path() / "none.ini").string());
    EXPECT_FALSE(EvalLog_Enabled());
    const std::string path = EvalLog_Path();
    EXPECT_EQ(path.substr(path.size() - 4), ".log");
    EXPECT_EQ(path.substr(0, path.size() - 4),
              std::filesystem::read_symlink("/proc/self/exe").string());
}

}  // namespace
}  // namespace tav::evalcot
