#include "common/log_helper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/settings/program_settings.h"
#include "tests/support/regex_match.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// Collects what the logger sends to the debug output.
class Capture {
  public:
    CLogHelper::DebugOutput Sink() {
        return [this](const std::string& text) {
            std::lock_guard<std::mutex> lock(mutex_);
            texts_.push_back(text);
        };
    }
    std::vector<std::string> Texts() {
        std::lock_guard<std::mutex> lock(mutex_);
        return texts_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> texts_;
};

class LogHelperTest : public ::testing::Test {
  protected:
    std::string Config(const std::string& content) {
        return dir_.write("log_config.ini", content).string();
    }
    std::string LogPath() const { return (dir_.path() / "test.log").string(); }
    std::string LogText() const { return dir_.read("test.log"); }
    // The lines of the log file without their "\r\n".
    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        std::string text = LogText();
        size_t start = 0;
        for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
            lines.push_back(text.substr(start, end - start));
        }
        EXPECT_EQ(start, text.size()) << "the file must end with a line end";
        return lines;
    }

    tavtest::TempDir dir_;
};

// Everything of a line after its time stamp and separating blank.
std::string Body(const std::string& line) {
    std::string body;
    if (!tavtest::RegexSearch(line, R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d (0|[1-9]\d{0,2})   )",
                              &body))
        return "<no stamp: " + line + ">";
    return body;
}

TEST_F(LogHelperTest, EnableSetting) {
    const std::pair<std::string, bool> cases[] = {
        {"[tavurin]\nenable=1\n", true},
        {"[tavurin]\nenable=2\n", true},
        {"[tavurin]\nenable=0\n", false},
        {"[tavurin]\nother=1\n", false},
        {"[other]\nenable=1\n", false},
        {"[TAVURIN]\r\n  Enable = 7 \r\n", true},
        {"[tavurin]\nenable=abc\n", false},
        {"[tavurin]\nenable=-1\n", false},
        {"[tavurin]\nenable=\"3\"\n", true},
        {"; note\n[tavurin]\nenable=1x\n", true},
        {"\xEF\xBB\xBF[tavurin]\nenable=1", true},
        {"[a]\nenable=1\n[tavurin]\nenable=0\n", false},
        {"", false},
    };
    for (const auto& [content, on] : cases) {
        CLogHelper log(Config(content), LogPath());
        EXPECT_EQ(log.IsEnabled(), on) << content;
    }
    CLogHelper missing((dir_.path() / "none.ini").string(), LogPath());
    EXPECT_FALSE(missing.IsEnabled());

    // Another program's section of the same file decides for that program only.
    const std::string shared = Config("[tavurin]\nenable=0\n[examprotect]\nenable=1\n");
    EXPECT_TRUE(CLogHelper(shared, LogPath(), "examprotect").IsEnabled());
    EXPECT_FALSE(CLogHelper(shared, LogPath()).IsEnabled());
}

TEST_F(LogHelperTest, OffSendsTheBareMessageToTheDebugOutputOnly) {
    Capture capture;
    {
        CLogHelper log(Config("[tavurin]\nenable=0\n"), LogPath());
        log.SetDebugOutput(capture.Sink());
        log.Write("a.cc", "F", 1, "bare message");
        log.WriteFormat("a.cc", "F", 2, "n=%d", 5);
        log.Write("a.cc", "F", 3, "");
        log.Write("a.cc", "F", 4, nullptr);
    }
    EXPECT_EQ(capture.Texts(), (std::vector<std::string>{"bare message", "n=5"}));
    EXPECT_FALSE(std::filesystem::exists(LogPath()));
}

// A debug output that itself logs: its line reaches the output at once, on the same thread,
// without taking the output's lock again (it is not recursive).
TEST_F(LogHelperTest, ADebugOutputThatLogsGetsItsOwnLineWithoutWaitingForItself) {
    CLogHelper log(Config("[tavurin]\nenable=0\n"), LogPath());
    std::vector<std::string> seen;
    log.SetDebugOutput([&](const std::string& text) {
        seen.push_back(text);
        if (text == "outer") log.Write("", "", 1, "inner");
    });
    log.Write("", "", 1, "outer");
    EXPECT_EQ(seen, (std::vector<std::string>{"outer", "inner"}));
    log.SetDebugOutput(nullptr);
}

// With the debug_output setting every message comes on standard error once, as a line of its
// own, with the log on and off; one that goes to standard error anyway (a failure told to a
// support person) is not repeated there.
TEST_F(LogHelperTest, DebugOutputOnStandardErrorIsOneLineEach) {
    struct Restore {
        tav::ProgramSettings before = tav::Settings();
        ~Restore() { tav::InstallSettings(before); }
    } restore;
    tav::ProgramSettings settings = restore.before;
    settings.debug_output = "1";
    tav::InstallSettings(settings);
    const std::string program = program_invocation_short_name;
    int run = 0;
    for (const char* config : {"[tavurin]\nenable=1\n", "[tavurin]\nenable=0\n"}) {
        SCOPED_TRACE(config);
        ++run;
        ::testing::internal::CaptureStderr();
        {
            CLogHelper log(Config(config), LogPath());
            log.Write("u.cc", "F", 1, "plain");
            log.WriteFormatOnce(true, "u.cc", "F", 2, "told %d", run);
            log.WriteFormatTold("u.cc", "F", 3, "said %d", run);
        }
        const std::string text = ::testing::internal::GetCapturedStderr();
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        // The log's own lines come from its writer thread: in any order with the others.
        std::sort(lines.begin(), lines.end());
        ASSERT_EQ(lines.size(), 3u) << text;
        EXPECT_NE(lines[0].find("plain"), std::string::npos) << text;
        EXPECT_EQ(lines[1], program + ": said " + std::to_string(run)) << text;
        EXPECT_EQ(lines[2], program + ": told " + std::to_string(run)) << text;
        EXPECT_EQ(text.find('\r'), std::string::npos) << text;
        std::filesystem::remove(LogPath());
    }
}

// A symbolic link put in the log's place is not written through: it goes, the log becomes a
// file of its own that says so, and the file the link named is untouched.
TEST_F(LogHelperTest, ALinkInTheLogsPlaceIsReplacedNotFollowed) {
    tavtest::TempDir elsewhere;
    const std::filesystem::path victim = elsewhere.write("victim", "untouched");
    std::filesystem::create_symlink(victim, LogPath());
    {
        CLogHelper log(Config("[tavurin]\nenable=1\n"), LogPath());
        log.Write("u.cc", "F", 1, "first line");
        log.Flush();
        // One put there again while the program runs is replaced again.
        std::filesystem::remove(LogPath());
        std::filesystem::create_symlink(victim, LogPath());
        log.Write("u.cc", "F", 2, "second line");
    }
    EXPECT_EQ(elsewhere.read("victim"), "untouched");
    EXPECT_FALSE(std::filesystem::is_symlink(LogPath()));
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(
        lines[0].find("was a symbolic link; removed: the log is written as a file of its own"),
        std::string::npos)
        << lines[0];
    EXPECT_EQ(Body(lines[1]), "u.cc F 2: second line");
}

TEST_F(LogHelperTest, LineLayout) {
    Capture capture;
    {
        CLogHelper log(Config("[tavurin]\nenable=1\n"), LogPath());
        log.SetDebugOutput(capture.Sink());
        log.Write("src/unit.cc", "Cls::Fn", 42, "hello");
        log.Write("", "Cls::Fn", 7, "no unit");
        log.Write("u.cc", "", 8, "no function");
        log.Write(nullptr, nullptr, 9, "neither");
        log.Write("u.cc", "F", -1234567890, "long line number");
        log.Write("u.cc", "F", 10, "");
        log.WriteFormat("u.cc", "F", 11, "%s=%d", "n", 3);
    }
    std::vector<std::string> lines = LogLines();
    const std::vector<std::string> bodies = {
        "unit.cc Cls::Fn 42: hello",  // the unit's name without its folders
        "Cls::Fn 7: no unit",
        "u.cc 8: no function",
        "9: neither",
        "u.cc F -1234567890: long line number",
        "u.cc F 11: n=3",
    };
    ASSERT_EQ(lines.size(), bodies.size());
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(Body(lines[i]), bodies[i]);

    // Each written line also goes to the debug output, followed by a separate line end.
    std::vector<std::string> texts = capture.Texts();
    ASSERT_EQ(texts.size(), 2 * lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(texts[2 * i], lines[i]);
        EXPECT_EQ(texts[2 * i + 1], "\r\n");
    }
}

TEST_F(LogHelperTest, TimeStampLayout) {
    std::tm tm{};
    tm.tm_year = 124;
    tm.tm_mon = 2;
    tm.tm_mday = 5;
    tm.tm_hour = 8;
    tm.tm_min = 9;
    tm.tm_sec = 1;
    EXPECT_EQ(CLogHelper::FormatTimeStamp(tm, 7), "2024-03-05 08:09:01 7  ");
    EXPECT_EQ(CLogHelper::FormatTimeStamp(tm, 999), "2024-03-05 08:09:01 999  ");
    EXPECT_TRUE(tavtest::RegexMatch(CLogHelper::GetTimeStamp(),
                                    R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \d{1,3}  )"));
}

TEST_F(LogHelperTest, WriteFormatKeeps10239Characters) {
    CLogHelper log(Config("[tavurin]\nenable=1\n"), LogPath());
    const std::pair<size_t, size_t> cases[] = {
        {100, 100}, {10239, 10239}, {10240, 10239}, {20000, 10239}};
    for (const auto& [length, kept] : cases) {
        std::string arg(length, 'x');
        log.WriteFormat("", "", 1, "%s", arg.c_str());
    }
    log.Write("", "", 2, std::string(20000, 'y').c_str());  // Write itself takes any length
    log.Stop();
    std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 5u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(Body(lines[i]), "1: " + std::string(cases[i].second, 'x')) << cases[i].first;
    }
    EXPECT_EQ(Body(lines[4]), "2: " + std::string(20000, 'y'));
}

TEST_F(LogHelperTest, LinesOfTwoThreadsWrittenWhileTheWriterIsBusyShareOneBatch) {
    CLogHelper log(Config("[tavurin]\nenable=1\n"), LogPath());
    // The debug output holds the writer inside its first batch until the test lets it go.
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false;
    bool release = false;
    log.SetDebugOutput([&](const std::string&) {
        std::unique_lock<std::mutex> lock(mutex);
        inside = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
    });
    log.Write("", "", 1, "first");
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return inside; }));
    }
    std::thread a([&] { log.Write("", "", 2, "from a"); });
    std::thread b([&] { log.Write("", "", 3, "from b"); });
    a.join();
    b.join();
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
    }
    changed.notify_all();
    log.Stop();

    EXPECT_EQ(log.BatchCount(), 2u);
    std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(Body(lines[0]), "1: first");
    std::vector<std::string> rest = {Body(lines[1]), Body(lines[2])};
    std::sort(rest.begin(), rest.end());
    EXPECT_EQ(rest, (std::vector<std::string>{"2: from a", "3: from b"}));
}

TEST_F(LogHelperTest, StopWritesEveryQueuedLine) {
    constexpr int kLines = 2000;
    {
        CLogHelper log(Config("[tavurin]\nenable=1\n"), LogPath());
        std::thread other([&] {
            for (int i = 0; i < kLines; ++i) log.WriteFormat("", "", 2, "other %d", i);
        });
        for (int i = 0; i < kLines; ++i) log.WriteFormat("", "", 1, "main %d", i);
        other.join();
    }  // destruction flushes
    std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 2u * kLines);
    // Each thread's lines keep their order.
    int nextMain = 0, nextOther = 0;
    for (const auto& line : lines) {
        std::string body = Body(line);
        if (body.rfind("1: main ", 0) == 0) {
            EXPECT_EQ(body, "1: main " + std::to_string(nextMain++));
        } else {
            EXPECT_EQ(body, "2: other " + std::to_string(nextOther++));
        }
    }

    // After Stop a line is written at once by the caller.
    CLogHelper log(Config("[tavurin]\nenable=1\n"), LogPath());
    log.Stop();
    log.Stop();
    log.Write("", "", 3, "late");
    EXPECT_EQ(Body(LogLines().back()), "3: late");
}

TEST_F(LogHelperTest, UnopenableFileLosesOnlyThatBatch) {
    const std::filesystem::path sub = dir_.path() / "sub";
    const std::string path = (sub / "test.log").string();
    CLogHelper log(Config("[tavurin]\nenable=1\n"), path);
    log.Write("", "", 1, "lost");
    log.Flush();
    EXPECT_FALSE(std::filesystem::exists(path));

    std::filesystem::create_directories(sub);
    log.Write("", "", 2, "kept");
    log.Flush();
    log.Write("", "", 3, "appended");
    log.Stop();
    std::string text = dir_.read("sub/test.log");
    EXPECT_EQ(text.find("lost"), std::string::npos);
    ASSERT_NE(text.find("2: kept\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("3: appended\r\n"), std::string::npos) << text;
}

// A failure that every row of a loop (or every retry) meets is logged once per call site; each
// other message, or the same message from another site, still gets its line.
TEST_F(LogHelperTest, CaughtFailuresAreWrittenOncePerCallSiteAndMessage) {
    {
        CLogHelper log(Config("[tavurin]\nenable=1\n"), LogPath());
        for (int row = 0; row < 50; ++row)
            log.WriteFormatOnce(false, "rows.cc", "Read", 7, "select failed: %s", "disk I/O error");
        log.WriteFormatOnce(false, "rows.cc", "Read", 7, "select failed: %s", "database is locked");
        log.WriteFormatOnce(false, "rows.cc", "Write", 9, "select failed: %s", "disk I/O error");
        log.WriteFormatOnce(false, "rows.cc", "Read", 7, "select failed: %s", "disk I/O error");
    }
    std::vector<std::string> bodies;
    for (const std::string& line : LogLines()) bodies.push_back(Body(line));
    EXPECT_EQ(bodies, (std::vector<std::string>{"rows.cc Read 7: select failed: disk I/O error",
                                                "rows.cc Read 7: select failed: database is locked",
                                                "rows.cc Write 9: select failed: disk I/O error"}));
}

// What a support person must see reaches standard error also with logging off; the plain form
// stays out of it.
TEST_F(LogHelperTest, ReportedFailuresReachStandardErrorWithLoggingOff) {
    CLogHelper log(Config("[tavurin]\nenable=0\n"), LogPath());
    ::testing::internal::CaptureStderr();
    log.WriteFormatOnce(true, "a.cc", "F", 1, "the result is not stored: %s", "disk full");
    log.WriteFormatOnce(true, "a.cc", "F", 1, "the result is not stored: %s", "disk full");
    log.WriteFormatOnce(false, "a.cc", "F", 2, "only the log: %d", 5);
    const std::string text = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(text, std::string(program_invocation_short_name) +
                        ": the result is not stored: disk full\n");
    EXPECT_FALSE(std::filesystem::exists(LogPath()));
}

void ThrowLogicError() { throw std::logic_error("rapidjson: IsObject()"); }
void ThrowRuntimeError() { throw std::runtime_error("no such file"); }
void ThrowNumber() { throw 42; }

// A caught programming error or unknown exception is never silent: it goes to standard error
// as well as to the log; an ordinary failure goes to the log only.
TEST(LogHelperInstance, CaughtExceptionsAreNamedAndProgrammingErrorsReported) {
    Capture capture;
    CLogHelper::Instance().SetDebugOutput(capture.Sink());
    ::testing::internal::CaptureStderr();
    const std::pair<void (*)(), const char*> cases[] = {
        {ThrowLogicError, "the list failed: logic error: rapidjson: IsObject()"},
        {ThrowRuntimeError, "the list failed: no such file"},
        {ThrowNumber, "the list failed: unknown exception"},
    };
    for (const auto& [thrower, text] : cases) {
        try {
            thrower();
        } catch (...) {
            TAV_LOG_CAUGHT("the list");
        }
    }
    const std::string errors = ::testing::internal::GetCapturedStderr();
    CLogHelper::Instance().SetDebugOutput(nullptr);
    EXPECT_EQ(capture.Texts(),
              (std::vector<std::string>{cases[0].second, cases[1].second, cases[2].second}));
    const std::string program = program_invocation_short_name;
    EXPECT_EQ(errors,
              program + ": " + cases[0].second + "\n" + program + ": " + cases[2].second + "\n");
    EXPECT_EQ(CaughtExceptionText(), "no exception");
}

struct NamedCaller {
    static std::string Name() { return QualifiedFunctionName(__PRETTY_FUNCTION__); }
    std::string operator()(int) const { return QualifiedFunctionName(__PRETTY_FUNCTION__); }
};

TEST(LogHelperInstance, FunctionNamesAreQualified) {
    EXPECT_EQ(NamedCaller::Name(), "{anonymous}::NamedCaller::Name");
    EXPECT_EQ(NamedCaller()(1), "{anonymous}::NamedCaller::operator");
    const std::pair<const char*, const char*> cases[] = {
        {"bool TavRunner::Start(int)", "TavRunner::Start"},
        {"TavRunner::TavRunner()", "TavRunner::TavRunner"},
        {"static std::map<int, std::basic_string<char> > ns::A::Get(const std::string&) const",
         "ns::A::Get"},
        {"const char* tav::Name(int)", "tav::Name"},
        {"void f() [with T = std::pair<int, int>]", "f"},
        {"main", "main"},
    };
    for (const auto& [signature, name] : cases)
        EXPECT_EQ(QualifiedFunctionName(signature), name) << signature;
}

TEST(LogHelperInstance, MacroReachesTheProcessLogger) {
    // The test's working directory has no setting file, so the process logger is off and
    // sends bare messages to the debug output.
    CLogHelper& log = CLogHelper::Instance();
    ASSERT_EQ(&log, &CLogHelper::Instance());
    ASSERT_FALSE(log.IsEnabled());
    EXPECT_EQ(log.LogPath().substr(log.LogPath().size() - 17), "tavclient.exe.log");
    Capture capture;
    log.SetDebugOutput(capture.Sink());
    TAV_LOG("value %d of %s", 3, "x");
    TAV_LOG("no arguments");
    log.SetDebugOutput(nullptr);
    EXPECT_EQ(capture.Texts(), (std::vector<std::string>{"value 3 of x", "no arguments"}));
}

}  // namespace
