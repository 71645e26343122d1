// WordLibraries on its own: the grade taken from the session, the download address from the
// settings (else the server address), and the answers of a process without sys.db.
#include "tavurin/runner/word_libraries.h"

#include <gtest/gtest.h>

#include <string>

#include "common/string_util.h"
#include "fake_runner_host.h"
#include "tavurin/runner/runner_session.h"
#include "tavurin/runner/runner_settings.h"
#include "tests/support/db_rows.h"

namespace {

using Bank = WordLibraries::Bank;

class WordLibrariesServiceTest : public ::testing::Test {
  protected:
    WordLibrariesServiceTest() : libraries_(host_, session_, settings_) {}

    void SetGrade(const char* utf8) {
        session_.Set(RunnerSession::Text::kUserGradeName, StringUtil::Utf8ToAnsi(utf8));
    }
    sql::Database& Sys() { return host_.OpenSystemDatabase(); }

    tavtest::ScopedEnv codepage_{"TAV_CODEPAGE", "CP936"};
    tavtest::TempDir dir_;
    runnertest::FakeRunnerHost host_{dir_.dir()};
    RunnerSession session_{[] { return int64_t{1735689600}; }};
    RunnerSettings settings_;
    WordLibraries libraries_;
};

TEST_F(WordLibrariesServiceTest, GradeCodesOfTheSessionsGradeName) {
    struct Case {
        const char* grade;
        const char* code;
    } const cases[] = {{"一年级", "g1"}, {"九年级", "g9"}, {"高一", "g10"},
                       {"高三", "g12"},  {"高四", ""},     {"", ""}};
    for (const Case& c : cases) {
        SetGrade(c.grade);
        EXPECT_EQ(libraries_.GradeCode(), c.code) << c.grade;
    }
    // A name stored in UTF-8 is taken as well.
    session_.Set(RunnerSession::Text::kUserGradeName, "高二");
    EXPECT_EQ(libraries_.GradeCode(), "g11");
}

TEST_F(WordLibrariesServiceTest, DownloadsGoToTheResourceHostElseTheServer) {
    tavtest::Exec(Sys(),
                  "insert into tav_lexiconLibCatalog (libId, libName, gradRange, schemeId, libXml, "
                  "libZip, libXml_old) values (4, 'lex', 'g10', 0, 'x/l4.xml', 'z/4.zip', '')");
    tavtest::Exec(Sys(),
                  "insert into tav_lexiconLibItem (libId, bookId, itemId, itemCnt, itemCnt_old) "
                  "values (4, 2, 'i', 'c/9.json', '')");
    SetGrade("高一");
    EXPECT_EQ(libraries_.LibrariesToDownload(Bank::Lexicon),
              "[{\"libId\":4,\"libName\":\"lex\",\"libXml\":\"l4.xml\","
              "\"libZip\":\"http://127.0.0.1:9/server/z/4.zip\"}]");
    OssInfo oss;
    oss.resourceHost = "https://res.example/";
    settings_.SetOssInfo(oss);
    EXPECT_EQ(libraries_.ItemsToDownload(Bank::Lexicon),
              "[{\"recId\":1,\"libId\":4,\"bookId\":2,\"itemCnt\":\"https://res.example/c/"
              "9.json\"}]");
    EXPECT_EQ(libraries_.LibrariesToDownload(Bank::Listen), "[]");
    EXPECT_TRUE(libraries_.HitCount(Bank::Lexicon, 1));
    EXPECT_EQ(tavtest::QueryOne(Sys(), "select hitCount from tav_lexiconLibItem"), "1");
}

// A name whose second byte in the code page is a backslash used to be escaped byte by byte: the
// answer, converted back for the page, then held a lone backslash that escaped the closing
// quote, and the file name was cut at that byte.
TEST_F(WordLibrariesServiceTest, ADoubleByteCharacterEndingInABackslashArrivesWhole) {
    tavtest::Exec(Sys(),
                  "insert into tav_listenLibCatalog (libId, libName, gradRange, schemeId, libXml, "
                  "libZip, libXml_old) values (5, '\xE6\xB7\xBA', 'g10', 0, "
                  "'x\\\xE6\xB7\xBA.xml', 'z/\xE6\xB7\xBA.zip', '')");
    tavtest::Exec(Sys(),
                  "insert into tav_listenLibItem (libId, bookId, itemId, itemCnt, itemCnt_old) "
                  "values (5, 2, 'i', 'c/\xE6\xB7\xBA', '')");
    SetGrade("高一");
    EXPECT_EQ(StringUtil::AnsiToUtf8(libraries_.LibrariesToDownload(Bank::Listen)),
              "[{\"libId\":5,\"libName\":\"\xE6\xB7\xBA\",\"libXml\":\"\xE6\xB7\xBA.xml\","
              "\"libZip\":\"http://127.0.0.1:9/server/z/\xE6\xB7\xBA.zip\"}]");
    EXPECT_EQ(StringUtil::AnsiToUtf8(libraries_.ItemsToDownload(Bank::Listen)),
              "[{\"recId\":1,\"libId\":5,\"bookId\":2,\"itemCnt\":\"http://127.0.0.1:9/"
              "server/c/\xE6\xB7\xBA\"}]");
}

TEST_F(WordLibrariesServiceTest, WithoutSysDbEveryAnswerIsEmpty) {
    host_.appDir.clear();
    SetGrade("高一");
    for (Bank bank : {Bank::Listen, Bank::Lexicon, Bank::Grammar}) {
        EXPECT_EQ(libraries_.LibrariesToDownload(bank), "[]");
        EXPECT_EQ(libraries_.ItemsToDownload(bank), "[]");
        EXPECT_EQ(libraries_.ItemsCountForUser(bank), 0);
        EXPECT_FALSE(libraries_.HitCount(bank, 1));
    }
}

}  // namespace
