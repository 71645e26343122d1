// What the companion's log says, against real SQLite files: each failure once per run however
// many rows or retries meet it, a failure that loses a record also on standard error, and every
// line in UTF-8, also the texts it keeps in the system code page (paths, names).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

#include "common/string_util.h"
#include "companion_test_util.h"
#include "database/sql.h"
#include "database/stores/companion_store.h"
#include "examprotect/companion_log.h"
#include "examprotect/exam_protect_evallog.h"

namespace examprotect {
namespace {

namespace fs = std::filesystem;

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// What the companion's logger writes meanwhile.
class LogLines {
  public:
    LogLines() {
        CompanionLog().SetDebugOutput([this](const std::string& text) {
            std::lock_guard<std::mutex> guard(lock_);
            text_ += text;
        });
    }
    ~LogLines() { CompanionLog().SetDebugOutput(nullptr); }
    std::string text() {
        CompanionLog().Flush();
        std::lock_guard<std::mutex> guard(lock_);
        return text_;
    }

  private:
    std::mutex lock_;
    std::string text_;
};

// What this process writes on standard error meanwhile.
class StandardError {
  public:
    StandardError() : file_(std::tmpfile()) {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(::fileno(file_), STDERR_FILENO);
    }
    ~StandardError() {
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        std::fclose(file_);
    }
    std::string text() {
        std::fflush(stderr);
        std::string out;
        char buffer[4096];
        std::rewind(file_);
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;)
            out.append(buffer, n);
        return out;
    }

  private:
    std::FILE* file_;
    int saved_ = -1;
};

// Each test in a runtime folder of its own (the modes' locks), with short intervals.
class LogLinesTest : public companiontest::CompanionTest {};

constexpr char kEvaluation[] =
    R"({"userId":5,"unitType":"u","unitId":"1","senId":"s","wavFileName":"","datFileName":"",)"
    R"("score":80,"evalType":1,"spendTime":3})";

// An evaluation log that cannot be stored is lost to the companion: the reason is told once in
// the log and once on standard error, however many evaluations meet it. The file may be of a
// newer schema (a NOT NULL column this version does not fill), take no change at all (read-only,
// locked), or be no database file at all (a folder).
TEST_F(LogLinesTest, ARecordThatCannotBeStoredIsToldOnceAndOnStandardError) {
    struct Case {
        const char* name;
        void (*prepare)(const std::string& records);
        const char* told;
    } cases[] = {
        {"newer schema",
         [](const std::string& records) {
             sql::Database db;
             db.open(records);
             ASSERT_TRUE(sql::RecordSet(db.handle())
                             .query("create table exam_evaluationlog (_ID INTEGER PRIMARY KEY, "
                                    "userId INTEGER NOT NULL, unitType TEXT, unitId TEXT, "
                                    "wavFileName TEXT, datFileName TEXT, score REAL, evalType "
                                    "INTEGER, spendTime INTEGER, wavOSSStatus INTEGER, "
                                    "datOSSStatus INTEGER, wavdatStatus INTEGER, evalStatus "
                                    "INTEGER, createTime TEXT NOT NULL, isDel INTEGER NOT NULL, "
                                    "recordId TEXT, newerColumn TEXT NOT NULL)"));
         },
         "NOT NULL constraint failed: exam_evaluationlog.newerColumn"},
        {"no change taken",
         [](const std::string& records) {
             sql::Database db;
             tavstore::CompanionStore::Open(db, records);
             ASSERT_TRUE(sql::RecordSet(db.handle())
                             .query("create trigger refuse before insert on exam_evaluationlog "
                                    "begin select raise(abort, 'this file takes no change'); end"));
         },
         "this file takes no change"},
        {"a folder", [](const std::string& records) { fs::create_directories(records); },
         "evaluation logs not recorded: examination.db is not open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tavtest::TempDir home;
        tavtest::ScopedEnv homeEnv("TAV_HOME", home.dir());
        ASSERT_NO_FATAL_FAILURE(c.prepare(home.dir() + "examination.db"));
        COSSManager manager;
        CExamProtectEvalLog mode(&manager);
        LogLines log;
        StandardError err;
        mode.InitDB();
        for (int evaluation = 0; evaluation < 3; ++evaluation) mode.OnEvalLog(kEvaluation);
        const std::string logged = log.text();
        const std::string said = err.text();
        EXPECT_EQ(Count(logged, c.told), 1u) << logged;
        EXPECT_EQ(Count(said, c.told), 1u) << said;
    }
}

// A data folder of Chinese name, and texts of the client's messages (which come in the system
// code page): the log holds them as UTF-8, as the rest of its lines.
TEST_F(LogLinesTest, PathsAndNamesAreWrittenAsUtf8) {
    tavtest::TempDir base;
    const std::string home = base.dir() + "学生数据";  // as the file system names it (UTF-8)
    fs::create_directories(home);
    tavtest::ScopedEnv homeEnv("TAV_HOME", home + "/");
    COSSManager manager;
    CExamProtectEvalLog mode(&manager);
    ASSERT_TRUE(mode.InitDB());
    LogLines log;
    const std::string missing = StringUtil::Utf8ToAnsi(base.dir() + "缺少的文件夹");
    mode.OnLogin(R"({"userId":5,"userName":")" + StringUtil::Utf8ToAnsi("王小明") +
                 R"(","workDir":")" + missing + R"("})");
    mode.OnEvalLog(R"({"userId":5,"unitType":"u","unitId":"1","senId":"s","wavFileName":")" +
                   StringUtil::Utf8ToAnsi("录音") +
                   R"(","datFileName":"","score":80,"evalType":1,"spendTime":3})");
    const std::string logged = log.text();
    EXPECT_TRUE(StringUtil::IsUtf8(logged)) << logged;
    EXPECT_NE(logged.find("客户端目录异常 " + base.dir() + "缺少的文件夹, 重置为 " + home),
              std::string::npos)
        << logged;
    EXPECT_NE(logged.find("wav file can't find  src:" + home + "/temp/录音.wav"), std::string::npos)
        << logged;
}

// Without a server address nothing can be sent, and the worker says so once for its whole run,
// not at each request of each pass; it is no failure, and what waits for a server keeps nothing
// alive once the client has gone.
TEST_F(LogLinesTest, NoServerIsToldOncePerRun) {
    CompanionSettings::Override(companiontest::FastSettings(""));
    COSSManager manager;
    CExamProtectEvalLog mode(&manager);
    ASSERT_TRUE(mode.InitDB());
    LogLines log;
    for (int evaluation = 0; evaluation < 4; ++evaluation) mode.OnEvalLog(kEvaluation);
    mode.uploader().Prepare(homeDir());
    for (int pass = 0; pass < 3; ++pass) {
        const PassReport report = mode.uploader().RunPass();
        EXPECT_FALSE(report.failed);
        EXPECT_TRUE(report.done);
    }
    const std::string logged = log.text();
    EXPECT_EQ(Count(logged, "no server address configured"), 1u) << logged;
}

}  // namespace
}  // namespace examprotect
