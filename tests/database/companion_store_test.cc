// CompanionStore over a companion database made by its own opener, and ClientScoreStore over a
// per-user database made by the schema code.
#include "database/stores/companion_store.h"

#include <gtest/gtest.h>

#include "database/table_definitions.h"
#include "tests/database/db_test_util.h"
#include "tests/database/store_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using dbtest::QueryOne;
using tavstore::ClientScore;
using tavstore::CompanionStore;
using tavstore::EvalLogMark;
using tavstore::ExamRecording;

// Each test gets a companion file in its own temporary folder, opened through CompanionStore::Open
// so that the tables are there before the test body runs.
class CompanionStoreTest : public ::testing::Test {
  protected:
    // store_ is built over db_ before this opens it, so the store has to use the connection as it
    // is at each call. The first test relies on that when it points db_ at another file.
    void SetUp() override { CompanionStore::Open(db_, dir_.dir() + "examination.db"); }
    void Exec(const std::string& text) {
        // The assertion leaves only this helper, not the calling test; the failure is still
        // recorded.
        sql::RecordSet set(db_.handle());
        ASSERT_TRUE(set.query(text)) << set.errorMessage();
    }
    // Members are destroyed in reverse order, so the database goes before the folder that holds
    // its file.
    tavtest::TempDir dir_;
    sql::Database db_;
    CompanionStore store_{db_};
};

TEST_F(CompanionStoreTest, AnOlderFileGetsTheColumnsItLacksAndKeepsItsRows) {
    // Closed so that the same db_, and with it store_, can be opened on the older file below.
    db_.close();
    sql::Database old;
    ASSERT_TRUE(old.open(dir_.dir() + "old.db"));
    {
        // The block ends the record set before the database it works on is closed.
        sql::RecordSet set(old.handle());
        // This exam_system has no timestamp column; the opening has to add it to a table that
        // already holds a row.
        ASSERT_TRUE(set.query(
            "create table exam_system (_ID INTEGER PRIMARY KEY, userId INTEGER NOT NULL, "
            "userName TEXT NOT NULL, loginTime TEXT, accessId TEXT, accessKey TEXT, host TEXT, "
            "bucketName TEXT); insert into exam_system (userId, userName) values (4, 'p')"));
    }
    old.close();
    CompanionStore::Open(db_, dir_.dir() + "old.db");
    const auto logins = store_.Logins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].userId, 4);
    // For the row that was there before the column was added, the timestamp reads as an empty
    // string.
    EXPECT_EQ(logins[0].timestamp, "");
    ASSERT_TRUE(store_.AddLogin({.userId = 4, .userName = "p", .timestamp = "t2"}));
    EXPECT_EQ(store_.LatestTimestampOf(4), "t2");

    // A file of 4096 "x" bytes has no SQLite header, so the opening must throw and not start a new
    // database over it.
    dir_.write("broken.db", std::string(4096, 'x'));
    sql::Database broken;
    EXPECT_THROW(CompanionStore::Open(broken, dir_.dir() + "broken.db"), tavstore::StoreError);
}

// A table that cannot be made fails the opening with the table's name and SQLite's text, and
// leaves no table of that opening behind.
TEST_F(CompanionStoreTest, ATableThatCannotBeMadeFailsTheOpeningByName) {
    sql::Database other;
    ASSERT_TRUE(other.open(dir_.dir() + "taken.db"));
    {
        sql::RecordSet set(other.handle());
        // SQLite keeps tables and indexes in one set of names, so this index blocks the creation
        // of the table exam_found.
        ASSERT_TRUE(set.query("create table t (a); create index exam_found on t (a)"));
    }
    other.close();
    sql::Database taken;
    try {
        CompanionStore::Open(taken, dir_.dir() + "taken.db");
        ADD_FAILURE() << "opened";
    } catch (const tavstore::StoreError& e) {
        EXPECT_NE(e.message().find("create exam_found: "), std::string::npos) << e.message();
        EXPECT_NE(e.message().find("there is already an index named exam_found"), std::string::npos)
            << e.message();
    }
    // The connection stays open after the throw, so the file can be examined. The count of 0 shows
    // that the failed opening left no exam_system table.
    ASSERT_TRUE(taken.isOpen());
    EXPECT_EQ(QueryOne(taken, "select count(*) from sqlite_master where name = 'exam_system'"),
              "0");
}

TEST_F(CompanionStoreTest, LoginsAndSettings) {
    EXPECT_FALSE(store_.LatestLogin());
    EXPECT_EQ(store_.LatestTimestampOf(1), "");
    ASSERT_TRUE(store_.AddLogin({.userId = 1, .userName = "a", .timestamp = "t1"}));
    ASSERT_TRUE(store_.AddLogin({.userId = 2, .userName = "b", .accessKey = "k", .timestamp = ""}));
    ASSERT_TRUE(store_.AddLogin({.userId = 1, .userName = "a", .timestamp = "t3"}));
    // The latest login is the one added last, here the third, and for user 1 its "t3" wins over
    // "t1".
    EXPECT_EQ(store_.LatestLogin()->userId, 1);
    EXPECT_EQ(store_.LatestTimestampOf(1), "t3");
    // User 2 has logged in with an empty timestamp, which reads the same as a user without any
    // login.
    EXPECT_EQ(store_.LatestTimestampOf(2), "");
    EXPECT_EQ(store_.Logins()[1].accessKey, "k");

    EXPECT_FALSE(store_.Value("k"));
    ASSERT_TRUE(store_.SetValue("k", "1"));
    // The second value for a key rewrites its row, so the table holds one row after two calls.
    ASSERT_TRUE(store_.SetValue("k", "it's"));
    EXPECT_EQ(store_.Value("k"), "it's");
    EXPECT_EQ(QueryOne(db_, "select count(*) from exam_keyvalue"), "1");
    Exec(
        "create trigger refuse before update on exam_keyvalue "
        "begin select raise(abort, 'refused'); end");
    // The key exists, so setting it is an update, which the trigger refuses. SetValue reports that
    // by returning false, and the old value stays.
    EXPECT_FALSE(store_.SetValue("k", "2"));
    EXPECT_EQ(store_.Value("k"), "it's");
}

TEST_F(CompanionStoreTest, RecordingsWaitUntilTheyArePut) {
    store_.AddUnevaluated(
        {.userId = 7, .testId = 3, .itemId = "i1", .uploadDir = "exam", .filePath = "/b/n1.mp3"});
    store_.AddEvaluated({{.userId = 7, .testId = 3, .uploadDir = "r9", .filePath = "/b/r9/a.mp3"},
                         {.userId = 7, .testId = 3, .uploadDir = "r9", .filePath = "/b/r9/c.mp3"}});
    store_.AddFound("/t/r1/x.mp3", 1);
    store_.AddFound("/t/r1/x.mp3", 1);  // known already
    // Recorded with 0 where the first file had 1. It counts as found but is not offered for
    // upload.
    store_.AddFound("/t/r2/y.mp3", 0);
    EXPECT_EQ(QueryOne(db_, "select count(*) from exam_found"), "2");

    EXPECT_TRUE(store_.IsEvaluated("/b/r9/a.mp3"));
    EXPECT_FALSE(store_.IsEvaluated("/b/r9/b.mp3"));
    EXPECT_TRUE(store_.IsEvaluatedIn("r9", "/r9/c.mp3"));
    // The tail has to match the end of the path exactly; this one differs from "/r9/c.mp3" in two
    // places.
    EXPECT_FALSE(store_.IsEvaluatedIn("r9", "/r9/1c.mp3x"));
    // The path would match, but the upload folder must be the same too.
    EXPECT_FALSE(store_.IsEvaluatedIn("r8", "/r9/c.mp3"));

    // The unevaluated one waits for the exam to be cut short.
    auto files = store_.FilesToUpload();
    // Two evaluated recordings and the one found with 1. The list puts evaluated files (type 1)
    // before found ones (type 3).
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].fileType, 1);
    EXPECT_EQ(files[0].uploadDir, "r9");
    EXPECT_EQ(files[2].fileType, 3);
    EXPECT_EQ(files[2].filePath, "/t/r1/x.mp3");
    // A found file is recorded without a user, so its userId is 0.
    EXPECT_EQ(files[2].userId, 0);
    // Releasing goes by upload folder; no recording was made under "other", so nothing is added.
    store_.ReleaseUnevaluated("other");
    EXPECT_EQ(store_.FilesToUpload().size(), 3u);
    store_.ReleaseUnevaluated("exam");
    files = store_.FilesToUpload();
    ASSERT_EQ(files.size(), 4u);
    // Once released, the unevaluated recording joins as type 2, between the evaluated and the
    // found files.
    EXPECT_EQ(files[2].fileType, 2);
    EXPECT_EQ(files[2].itemId, "i1");

    // Files are marked by path alone, whichever table holds them: this one is an evaluated
    // recording and the next a found one.
    store_.MarkFilePut("/b/r9/a.mp3");
    store_.MarkFilePut("/t/r1/x.mp3");
    files = store_.FilesToUpload();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].filePath, "/b/r9/c.mp3");
    EXPECT_EQ(files[1].filePath, "/b/n1.mp3");
}

// The evaluated recordings of one exam land together or not at all.
TEST_F(CompanionStoreTest, ARefusedRecordingKeepsNoneOfItsExam) {
    // Only paths containing "bad" are refused, so "/ok.mp3" is inserted first and has to be undone
    // when the second recording fails.
    Exec(
        "create trigger refuse before insert on exam_evaluate when new.filePath like '%bad%' "
        "begin select raise(abort, 'refused'); end");
    EXPECT_THROW(store_.AddEvaluated({{.userId = 1, .uploadDir = "r", .filePath = "/ok.mp3"},
                                      {.userId = 1, .uploadDir = "r", .filePath = "/bad.mp3"}}),
                 tavstore::StoreError);
    EXPECT_EQ(QueryOne(db_, "select count(*) from exam_evaluate"), "0");
    Exec(
        "create trigger refuse_too before insert on exam_notevaluate "
        "begin select raise(abort, 'refused'); end");
    EXPECT_THROW(store_.AddUnevaluated({.filePath = "/bad.mp3"}), tavstore::StoreError);
}

TEST_F(CompanionStoreTest, ScoreCopiesAreKeptOnceAndMarkedSent) {
    ClientScore score;
    score.paperId = 55;
    score.paperScore = 100;
    score.evalScore = 77.5;
    score.testId = 5;
    score.evalTime = "20250302";
    score.tavAccessToken = "token";
    // A copy is recognised by user, paper, test and evaluation time together.
    EXPECT_FALSE(store_.HasScoreCopy(12, 55, 5, "20250302"));
    store_.AddScoreCopy(12, score, false);
    // The same score is added again, this time as already sent. Both rows are stored, as the final
    // query shows, so a caller who wants a single copy has to ask HasScoreCopy first.
    store_.AddScoreCopy(12, score, true);
    EXPECT_TRUE(store_.HasScoreCopy(12, 55, 5, "20250302"));
    EXPECT_FALSE(store_.HasScoreCopy(13, 55, 5, "20250302"));
    const auto waiting = store_.ScoresToSend();
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].userId, 12);
    EXPECT_EQ(waiting[0].score.evalScore, 77.5);
    EXPECT_EQ(waiting[0].score.tavAccessToken, "token");
    store_.MarkScoreSent(waiting[0].id);
    EXPECT_TRUE(store_.ScoresToSend().empty());
    // Both rows read "2", the stored mark for a sent score, whether it was added as sent or marked
    // later. A NULL answer would make the joined value NULL and group_concat would drop the row,
    // so this also shows that answer is not NULL.
    EXPECT_EQ(QueryOne(db_, "select group_concat(isUploaded || answer) from exam_evaluationscore"),
              "2,2");
}

TEST_F(CompanionStoreTest, EvaluationLogMarksAreSetOneByOne) {
    ASSERT_TRUE(store_.EvalLogsExist());
    tavstore::EvalLogRow row;
    row.userId = 3;
    row.wavFileName = "/l/a.mp3";
    row.datFileName = "/l/a.dat";
    row.createTime = "now";
    store_.AddEvalLog(row);
    row.wavFileName = "";
    // The second row has no sound file, so its sound mark is set from the start and only the data
    // file is left to put.
    row.wavOSSStatus = true;
    store_.AddEvalLog(row);
    ASSERT_EQ(store_.EvalLogsWithFilesToPut().size(), 2u);
    // Both rows name this data file and both are marked. The second row is then complete, while
    // the first still waits for its sound file.
    store_.MarkEvalLogFilePut("/l/a.dat");
    const auto toPut = store_.EvalLogsWithFilesToPut();
    ASSERT_EQ(toPut.size(), 1u);
    EXPECT_FALSE(toPut[0].wavOSSStatus);
    EXPECT_TRUE(toPut[0].datOSSStatus);
    // This mark goes by row id, unlike the one above, which goes by file name.
    store_.Mark(toPut[0].id, EvalLogMark::WavPut);
    EXPECT_TRUE(store_.EvalLogsWithFilesToPut().empty());

    const auto toReport = store_.EvalLogsToReport();
    ASSERT_EQ(toReport.size(), 2u);
    store_.Mark(toReport[0].id, EvalLogMark::DebugDataSent);
    EXPECT_EQ(store_.EvalLogsToReport().size(), 2u);  // its log is not yet sent
    // Row 0 now has both marks and leaves the list. Row 1 gets only the log mark next, so it
    // stays, with evalStatus set and wavdatStatus not.
    store_.Mark(toReport[0].id, EvalLogMark::LogSent);
    store_.Mark(toReport[1].id, EvalLogMark::LogSent);
    ASSERT_EQ(store_.EvalLogsToReport().size(), 1u);
    EXPECT_FALSE(store_.EvalLogsToReport()[0].wavdatStatus);
    EXPECT_TRUE(store_.EvalLogsToReport()[0].evalStatus);
    store_.Mark(toReport[1].id, EvalLogMark::DebugDataSent);
    EXPECT_TRUE(store_.EvalLogsToReport().empty());
    Exec("drop table exam_evaluationlog");
    EXPECT_FALSE(store_.EvalLogsExist());
    // Without its table the list throws instead of coming back empty, so a caller can ask
    // EvalLogsExist first.
    EXPECT_THROW(store_.EvalLogsToReport(), tavstore::StoreError);
}

class ClientScoreStoreTest : public dbtest::MemoryUserDbTest {};

TEST_F(ClientScoreStoreTest, TheScoresTheCompanionLooksFor) {
    tavstore::ClientScoreStore scores(db_);
    ASSERT_TRUE(scores.Exists());
    // Waiting; sent and live; sent and deleted of a test with a live score; sent and deleted
    // of a test without one (a null test counts as test 0).
    Exec(
        "insert into tav_evaluationScore (paperId, paperScore, evalScore, testId, evalTime, "
        "isUploaded, isDel, uuid) values "
        "(1, 100, 90, 5, 'a', 0, 0, 'u1'), (1, 100, 80, 5, 'b', 1, 0, 'u2'), "
        "(2, 100, 70, 5, 'c', 1, 1, 'u3'), (3, 100, 60, null, 'd', 1, 1, 'u4')");
    // Only "u1" has the upload mark 0.
    const auto waiting = scores.Waiting();
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].uuid, "u1");
    EXPECT_EQ(waiting[0].evalScore, 90);
    // "u3" is deleted too, but its test 5 still has live scores, so only "u4" is given.
    const auto deleted = scores.DeletedAfterSending();
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].uuid, "u4");
    EXPECT_EQ(deleted[0].testId, 0);
    // Paper 1 has two scores, and "u1" has not been sent, so only "u2" with time "b" remains.
    const auto sent = scores.SentOfPaper(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].evalTime, "b");
    // Paper 2 was sent, but its only score is deleted.
    EXPECT_TRUE(scores.SentOfPaper(2).empty());
    Exec("drop table tav_evaluationScore");
    EXPECT_FALSE(scores.Exists());
}

TEST(CompanionScoresTest, TheSameScoreIsFoundAndMarkedOnce) {
    tavtest::TempDir dir;
    const std::string path = (dir.path() / "examination.db").string();
    {
        // The block closes this connection before CompanionScores opens the same file by its path.
        sql::Database companion;
        companion.open(path);
        sql::Table table(companion.handle(), "exam_evaluationscore",
                         tabledef::exam_evaluationscore);
        ASSERT_TRUE(table.create());
        sql::RecordSet set(companion.handle());
        // The first row is already sent and has a null resultContent. The other two are identical
        // and unsent, which lets the test see how many rows one mark changes.
        ASSERT_TRUE(
            set.query("insert into exam_evaluationscore (userId, paperId, paperScore, evalScore, "
                      "evalScoreDetail, resultContent, reportContent, isUploaded) values "
                      "(42, 1, 100, 80, 'it''s', null, '', 2), (42, 2, 100, 60, 'd', 'c', 'r', 0), "
                      "(42, 2, 100, 60, 'd', 'c', 'r', 0)"));
    }
    tavstore::CompanionScores companion(path);
    ASSERT_TRUE(companion.IsPresent());
    // The result and report are not set here, yet the score must match the row with a null
    // resultContent and an empty reportContent.
    tavstore::ExamScore sent{.paperId = 1, .paperScore = 100, .evalScore = 80, .detail = "it's"};
    EXPECT_TRUE(companion.HasSent(42, sent));
    EXPECT_FALSE(companion.HasSent(43, sent));
    tavstore::ExamScore held{.paperId = 2,
                             .paperScore = 100,
                             .evalScore = 60,
                             .detail = "d",
                             .result = "c",
                             .report = "r"};
    // Equal rows exist, but their mark is 0, so the score does not count as sent.
    EXPECT_FALSE(companion.HasSent(42, held));
    companion.MarkSent(42, held);
    EXPECT_TRUE(companion.HasSent(42, held));

    // A connection of its own reads the marks, so they must have reached the file.
    sql::Database check;
    check.open(path);
    // The first row was 2 from the start, the first of the twins has become 2, and the second twin
    // keeps its 0: one call marks one row.
    EXPECT_EQ(dbtest::Query(check, "select isUploaded from exam_evaluationscore order by _ID"),
              (dbtest::Rows{{"2"}, {"2"}, {"0"}}));

    // No file was made at this path. The object can still be built and answers false to both
    // questions.
    tavstore::CompanionScores none((dir.path() / "other.db").string());
    EXPECT_FALSE(none.IsPresent());
    EXPECT_FALSE(none.HasSent(42, sent));
}

// A result folder's backup copy is known by the end of an evaluated recording's path, compared
// byte by byte as the paths were stored: a tail may begin inside a character of another script,
// be the whole path, or be longer than it; letter case and LIKE's wildcards count as themselves.
TEST_F(CompanionStoreTest, AnEvaluatedRecordingIsKnownByTheBytesItsPathEndsWith) {
    // The bytes are E5 BD 95. Tails starting at BD or 95 begin inside the character and are not
    // valid UTF-8 by themselves, so a comparison by characters could miss them.
    const std::string han = "\xE5\xBD\x95";  // one character of three bytes
    store_.AddEvaluated(
        {{.userId = 7, .testId = 3, .uploadDir = "r9", .filePath = "/b/r9/A.mp3"},
         {.userId = 7, .testId = 3, .uploadDir = "r9", .filePath = "/b/r9/" + han + "_%.mp3"}});
    // known is the answer expected for the upload folder and path ending beside it.
    struct Case {
        std::string dir, tail;
        bool known;
    } cases[] = {
        {"r9", "/r9/A.mp3", true},
        {"r9", "/b/r9/A.mp3", true},     // the whole path
        {"r9", "x/b/r9/A.mp3", false},   // longer than the path
        {"r9", "/r9/a.mp3", false},      // another letter case
        {"r9", "\xBD\x95_%.mp3", true},  // from inside the character on
        {"r9", "\x95_%.mp3", true},
        {"r9", "/r9/" + han + "x%.mp3", false},  // "_" is no wildcard
        {"r9", "/r9/" + han + "_x.mp3", false},  // nor "%"
        {"r9", "", true},                        // every path ends with nothing
        {"r8", "", false},
        {"r8", "/r9/A.mp3", false},
    };
    for (const Case& c : cases) {
        // Names the folder and tail in a failure message, since each case fails at the same line
        // of code.
        SCOPED_TRACE(c.dir + " " + c.tail);
        EXPECT_EQ(store_.IsEvaluatedIn(c.dir, c.tail), c.known);
    }
}

}  // namespace
