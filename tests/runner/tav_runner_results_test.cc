// Result savers: the evaluation save with its modes, the practice and test savers, the exam
// result with recordings, task submission and the reward points, on a fresh per-user
// database per test.
#include <gtest/gtest.h>

#include <filesystem>

#include "result_test_util.h"
#include "tavurin/runner/integral_manager.h"
#include "tavurin/runner/tav_runner_result_rows.h"
#include "tests/support/log_capture.h"

namespace {

using runnertest::Exec;
using runnertest::Query;
using runnertest::QueryOne;

class ResultSaverTest : public runnertest::ResultsTest {};

// This checks the shape only. The length is tested first, so the index accesses behind it cannot
// run past the end of a short or empty answer.
bool LooksLikeUuid(const std::string& text) {
    return text.size() == 36 && text[8] == '-' && text[13] == '-' && text[23] == '-';
}

TEST_F(ResultSaverTest, EvalScoreFlagsByOwnerAndMode) {
    struct Case {
        int objId, type, state, fileNo;
        const char* flags;  // isLocalOnly isReady isUploaded isUploadedWav state
    } cases[] = {
        {0, 1, 0, 1, "1 1 0 0 0"},
        {42, 1, 0, 1, "1 0 0 0 0"},   // a task result waits for its task
        {-5, 1, -1, 1, "1 0 0 0 0"},  // contest: a negative state is not ready, stored 0
        {-5, 1, 2, 1, "1 1 0 0 2"},
        {0, 1, 99, 99, "0 1 1 1 99"},  // already on the server
        {0, 1, 99, 98, "1 1 0 0 99"},  // ordinary path
    };
    for (const Case& c : cases) {
        // The empty UUID makes each case a new row, so the flags of one case cannot come from
        // another.
        const std::string uuid =
            runner().SaveEvalScore("", c.objId, 7, c.type, 3, 88.5, c.state, c.fileNo);
        ASSERT_TRUE(LooksLikeUuid(uuid)) << uuid;
        // The five columns are joined in the order given at the flags field. State and fileNo must
        // both be 99 for a result to count as uploaded: 99 with 98 gives "1 1 0 0 99", the flags
        // of an unsent result.
        EXPECT_EQ(Column(uuid,
                         "isLocalOnly || ' ' || isReady || ' ' || isUploaded || ' ' || "
                         "isUploadedWav || ' ' || state"),
                  c.flags)
            << c.objId << "/" << c.state << "/" << c.fileNo;
        // The time comes from the test's clock, 2 March 2025 at 09:05:07, written without
        // separators. Even the row marked as already on the server gets it.
        EXPECT_EQ(Column(uuid, "taskTime || ' ' || fraction"), "20250302090507 88.5");
    }
}

TEST_F(ResultSaverTest, EvalScoreUpdatesItsRowAndResubmits) {
    const std::string uuid = runner().SaveEvalScore("", 0, 7, 1, 3, 60, 0, 1);
    const std::string id = Column(uuid, "_ID");
    // The row is made to look as if it had been uploaded, so the next save has to turn both flags
    // back for the new score to be sent.
    Exec(user(), "update tav_resultlist set isLocalOnly = 0, isUploaded = 1");
    // The clock moves on so that a renewed taskTime can be told from the old one.
    SetNow(LocalTime(2025, 3, 2, 10, 0, 0));
    EXPECT_EQ(runner().SaveEvalScore(uuid, 0, 7, 1, 3, 90, 0, 1), uuid);
    // The unchanged _ID shows that the row was updated in place and not deleted and inserted
    // again.
    EXPECT_EQ(Column(uuid,
                     "_ID || ' ' || fraction || ' ' || taskTime || ' ' || isLocalOnly || "
                     "' ' || isUploaded"),
              id + " 90.0 20250302100000 1 0");
    EXPECT_EQ(Count("tav_resultlist"), "1");

    // Type 13 always makes a new row; a UUID nobody has is inserted as given, quote and all.
    const std::string other = runner().SaveEvalScore(uuid, 0, 7, 13, 3, 50, 0, 1);
    // Type 13 ignores the UUID it is given: the answer is a fresh one, and the old row keeps its
    // 90.
    EXPECT_NE(other, uuid);
    EXPECT_EQ(Column(uuid, "fraction"), "90.0");
    EXPECT_EQ(runner().SaveEvalScore("it's-mine", 0, 7, 1, 3, 1, 0, 1), "it's-mine");
    // The second save finds the row again in spite of the quote, so the three rows are the first
    // one, the type 13 one and this one.
    EXPECT_EQ(runner().SaveEvalScore("it's-mine", 0, 7, 1, 3, 2, 0, 1), "it's-mine");
    EXPECT_EQ(Count("tav_resultlist"), "3");

    // The row was saved with objId 0 and is now addressed with -3, yet the same UUID comes back;
    // this saver stores the service address as well.
    EXPECT_EQ(runner().SaveKydsEvalScore(uuid, -3, 7, 1, 3, 70, 0, 1, "http://a/x"), uuid);
    EXPECT_EQ(Column(uuid, "serviceUrl"), "http://a/x");
}

TEST_F(ResultSaverTest, FailuresReturnEmptyAndWriteNothing) {
    Exec(user(), "drop table tav_resultlist");
    EXPECT_EQ(runner().SaveEvalScore("", 0, 1, 1, 1, 1, 0, 1), "");
    // On failure even a UUID the caller gave is not echoed, so "" is how the page learns that
    // nothing was stored.
    EXPECT_EQ(runner().SaveListenTestScore("given", 5, 1, "r", 1, "a", 3), "");
    EXPECT_EQ(runner().SaveZhuanxiangTestScore("given", 5, 1, "r", 1, "a", 3), "");
    // A table lacking a written column: the setter's exception is a failure.
    Exec(user(), "create table tav_resultlist (_ID INTEGER PRIMARY KEY, resultUuid TEXT)");
    // The table exists again but has only _ID and resultUuid, so the failure comes while the
    // columns are being set. It must end as "" and not leave the saver as an exception.
    EXPECT_EQ(runner().SaveTingShuoScore("", 1, 1, 1, 1, 1, 0, 1), "");

    // This runner has no user signed in by the fixture, so there is no database to write to.
    TavRunner nobody;
    EXPECT_EQ(nobody.SaveEvalScore("", 0, 1, 1, 1, 1, 0, 1), "");
    EXPECT_EQ(nobody.SaveListenTestScore("given", 5, 1, "r", 1, "a", 3), "");
}

// Each saver twice with the same keys: how many rows, which UUID comes back, what is stored.
TEST_F(ResultSaverTest, PracticeAndTestSavers) {
    struct Case {
        const char* name;
        // The second argument is the score, 1 for the first call and 2 for the second, so the
        // stored values tell which of the two calls wrote them.
        std::function<std::string(TavRunner&, double)> save;
        int rowsAfterTwo;
        bool sameUuid;
        const char* stored;  // objId unitId type actionType state fileNo isReady sendData
    } cases[] = {
        {"TingShuo",
         [](TavRunner& r, double s) { return r.SaveTingShuoScore("A", 4, 7, 2, 3, s, -1, 5); }, 1,
         true, "4|7|2|3|0|5|0|<null>"},
        {"TingShuoTest66666",
         [](TavRunner& r, double s) {
             // With action type 66666 the second save reuses the row but gives it a new UUID,
             // hence one row and two different answers. The next case differs only in its action
             // type, 1, and gets a second row instead.
             return r.SaveTingShuoTestScore("", 4, 7, 2, 66666, s, 1, 5);
         },
         1, false, "4|7|2|66666|1|5|0|<null>"},
        {"TingShuoTest",
         [](TavRunner& r, double s) { return r.SaveTingShuoTestScore("", 4, 7, 2, 1, s, 1, 5); }, 2,
         false, "4|7|2|1|1|5|0|<null>"},
        {"KaTong40",
         [](TavRunner& r, double s) { return r.SaveKaTongScore("", 4, 7, 40, 9, s, 1, 5, "B"); }, 1,
         true, "4|7|40|0|1|5|0|B"},
        {"ListenTest",
         [](TavRunner& r, double s) {
             // The answer text changes with the score, so the stored "ans2" shows that the second
             // save also replaced sendData. This saver puts 8 into type and 3 into actionType, and
             // leaves unitId at 0.
             return r.SaveListenTestScore("", 4, 3, "rel", s, "ans" + std::to_string(int(s)), 8);
         },
         1, true, "4|0|8|3|7777|0|0|ans2"},
        {"DanyuanListenTest",
         [](TavRunner& r, double s) {
             // The text "315" ends up as the number 315 in unitId, and type is 21 whatever the
             // last argument says.
             return r.SaveDanyuanListenTestScore("", 4, 3, "315", s, "ans", 8);
         },
         2, false, "4|315|21|0|0|0|1|ans"},
        {"ZhuanxiangTest",
         [](TavRunner& r, double s) {
             // This saver makes no UUID of its own, so each call brings one; an empty one would
             // fail the shape check below. The -2 is stored as state unchanged, unlike the -1 of
             // the first case, which becomes 0.
             return r.SaveZhuanxiangTestScore(s == 1 ? "1b9e2f7a-0c4d-4e8a-9f3b-5d6c7e8f9a01"
                                                     : "1b9e2f7a-0c4d-4e8a-9f3b-5d6c7e8f9a02",
                                              7, -2, "rel", s, "ans", 8);
         },
         2, false, "0|7|22|0|-2|0|1|ans"},
        {"Taoti",
         [](TavRunner& r, double s) { return r.SaveTaotiScore("", 4, s, "data", 7, 30, 3); }, 1,
         true, "4|7|30|3|7777|0|0|data"},
        {"EvalScoreEx",
         [](TavRunner& r, double s) { return r.SaveEvalScoreEx("", 0, 7, 2, 3, s, -3, 5, "x"); }, 2,
         false, "0|7|2|3|-3|5|1|x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The savers would otherwise find rows of earlier cases, as several of them use objId 4
        // and unitId 7, and the row counts would add up.
        Exec(user(), "delete from tav_resultlist");
        const std::string first = c.save(runner(), 1);
        const std::string second = c.save(runner(), 2);
        ASSERT_TRUE(LooksLikeUuid(first)) << first;
        ASSERT_TRUE(LooksLikeUuid(second)) << second;
        // A saver that updates its row normally answers the same UUID twice, even if the page
        // passed none, because it takes the one stored in the row.
        EXPECT_EQ(first == second, c.sameUuid);
        EXPECT_EQ(Count("tav_resultlist"), std::to_string(c.rowsAfterTwo));
        // The returned UUID is the one the row holds.
        EXPECT_EQ(Column(second,
                         "objId || '|' || unitId || '|' || type || '|' || actionType "
                         "|| '|' || state || '|' || fileNo || '|' || isReady || '|' || "
                         "ifnull(sendData, '<null>')"),
                  c.stored);
        // Joined without separators: isLocalOnly 1, isUploaded 0, isUploadedWav 0 and the fraction
        // 2.0 of the second save. This holds for every saver in the table.
        EXPECT_EQ(Column(second, "isLocalOnly || isUploaded || isUploadedWav || fraction"),
                  "1002.0");
    }
}

// A special-topic test is always a new row under the UUID the page gives, as given: no UUID is
// made for an empty one. A failure answers "" rather than the UUID.
TEST_F(ResultSaverTest, ZhuanxiangScoresAreStoredUnderTheUuidAsGiven) {
    // Here "" is the stored UUID and not a sign of failure; the count below shows that both rows
    // were written.
    EXPECT_EQ(runner().SaveZhuanxiangTestScore("", 7, 1, "rel", 80, "ans", 8), "");
    EXPECT_EQ(runner().SaveZhuanxiangTestScore("", 7, 1, "rel", 90, "ans", 8), "");
    EXPECT_EQ(Count("tav_resultlist", "resultUuid = '' AND type = 22 AND objId = 0"), "2");
    EXPECT_EQ(runner().SaveZhuanxiangTestScore("given", 7, 1, "rel", 90, "ans", 8), "given");
    // A UUID that is already in the table does not lead to an update: the second call adds another
    // row under it.
    EXPECT_EQ(runner().SaveZhuanxiangTestScore("given", 7, 1, "rel", 95, "ans", 8), "given");
    EXPECT_EQ(Count("tav_resultlist", "resultUuid = 'given' AND isReady = 1 AND isLocalOnly = 1"),
              "2");
    Exec(user(), "drop table tav_resultlist");
    EXPECT_EQ(runner().SaveZhuanxiangTestScore("given", 7, 1, "rel", 90, "ans", 8), "");
}

// A row stored without a UUID keeps it so when a keyed saver updates it (an update never
// changes the identity); the saver answers the page's own UUID, as for a found row.
TEST_F(ResultSaverTest, AnUpdateKeepsTheEmptyUuidOfItsRow) {
    // This puts a row without a UUID in place, with objId 0, unitId 7 and type 22, for the savers
    // below to find.
    EXPECT_EQ(runner().SaveZhuanxiangTestScore("", 7, 1, "rel", 80, "ans", 8), "");
    // The call shares objId, unitId and type with the row and finds it, although the stored
    // actionType is 0 and this one is 1. The page's UUID is answered but not written.
    EXPECT_EQ(runner().SaveTingShuoScore("page-uuid", 0, 7, 22, 1, 85, 0, 1), "page-uuid");
    EXPECT_EQ(runner().SaveKaTongScore("", 0, 7, 22, 1, 86, 0, 1, "s"), "");
    // One row, still without a UUID, holding the score of the last update: "1", "" and "86.0".
    EXPECT_EQ(QueryOne(user(),
                       "select count(*) || '|' || resultUuid || '|' || fraction from "
                       "tav_resultlist"),
              "1||86.0");
    // A saver that renews the identity still gives the row one.
    const std::string renewed = runner().SaveTingShuoTestScore("", 0, 7, 22, 66666, 87, 0, 1);
    ASSERT_TRUE(LooksLikeUuid(renewed));
    EXPECT_EQ(QueryOne(user(), "select resultUuid from tav_resultlist"), renewed);
}

TEST_F(ResultSaverTest, KaTongAnswerRecordIsJson) {
    // For type 41 the selection is wrapped in an answer record, whereas type 40 stores the bare
    // text. The quote in the selection has to be escaped or the record would not be valid JSON.
    const std::string uuid = runner().SaveKaTongScore("", 3, 7, 41, 5, 85.5, 0, 1, "B\"q");
    // The record's objId field carries the unit, 7, and not the objId argument, 3. Numbers are
    // written as text.
    EXPECT_EQ(Column(uuid, "sendData"),
              "{\"fileNo\":\"\",\"correctSelectName\":\"\",\"selectName\":\"B\\\"q\","
              "\"multiQuestion\":\"0\",\"objId\":\"7\",\"type\":\"41\",\"fraction\":\"85.5\","
              "\"files\":\"\",\"objlist\":[]}");
    // The action type passed was 5; this saver stores 0 instead.
    EXPECT_EQ(Column(uuid, "actionType"), "0");
    // A whole score is written without decimals, "100" and not "100.0".
    const std::string whole = runner().SaveKaTongScore("", 3, 8, 42, 5, 100, 0, 1, "C");
    EXPECT_NE(Column(whole, "sendData").find("\"fraction\":\"100\""), std::string::npos);
}

TEST_F(ResultSaverTest, ExamResultEncodesRecordingsAndUsesFiller) {
    // Only r1 gets a real recording. r2 stays absent, so its item has to fall back on the filler
    // file.
    WriteWav("r1");
    WriteFiller();
    // Items are separated by ";" and fields by "@", the second field naming the recording. The
    // list has an empty item in the middle and ends with a separator; neither may produce a file.
    const std::string items = "a@r1@x@1@y;;b@r2@x@2@y;c@r3@x@3;";
    // The UUID passed in is not used: the row and the upload folder get a new one.
    const std::string uuid = runner().SaveQytkScore("ignored", 0, 9, 31, 1, 77, -4, 2, items);
    ASSERT_TRUE(LooksLikeUuid(uuid));
    const auto folder = home().path() / "task_wav_up" / uuid;
    const std::string prefix = uuid + "@12@";
    const std::string encoded =
        home().read("task_wav_up/" + uuid + "/" + prefix + "a@r1@x@1@y.mp3");
    ASSERT_GT(encoded.size(), 100u);
    // An MP3 file starts either with an ID3 tag or with a frame whose first byte is 0xff. The mask
    // is needed because char may be signed, and 0xff would then compare as -1.
    EXPECT_TRUE(encoded.compare(0, 3, "ID3") == 0 || (encoded[0] & 0xff) == 0xff);
    EXPECT_EQ(home().read("task_wav_up/" + uuid + "/" + prefix + "b@r2@x@2@y.mp3"), "FILLER-MP3");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              2);  // the four-field item gets no file
    // Read as isLocalOnly 0, isReady 1, isUploaded 0 and isUploadedWav 1. The state of -4 is
    // stored as 0, and the item list is kept exactly as given, empty items included.
    EXPECT_EQ(Column(uuid,
                     "isLocalOnly || isReady || isUploaded || isUploadedWav || '|' || "
                     "state || '|' || sendData"),
              "0101|0|" + items);
    // Passing the UUID of an existing row does not update that row either. With no items there is
    // nothing to send, so isUploadedWav is 0.
    EXPECT_NE(runner().SaveQytkScore(uuid, 0, 9, 31, 1, 77, 0, 2, ""), uuid);
    EXPECT_EQ(Count("tav_resultlist", "sendData = '' AND isUploadedWav = 0"), "1");
}

// A recording that cannot be written (here: one the encoder cannot read, or no upload folder)
// does not cost the exam its score: the row is stored and lists only the recordings on the
// disk; what is left out is logged and stays in temp/.
TEST_F(ResultSaverTest, ExamResultWhoseRecordingCannotBeWrittenKeepsItsScore) {
    WriteWav("r1");
    // This file exists but is not audio, so the encoder fails on it. That differs from an absent
    // recording, for which the filler is used.
    home().write("temp/r2.wav", "not a recording");
    tavtest::LogCapture log;
    const std::string uuid =
        runner().SaveQytkScore("", 0, 9, 31, 1, 77, 0, 2, "a@r1@x@1@y;b@r2@x@2@y;c@r3@x@3");
    ASSERT_TRUE(LooksLikeUuid(uuid));
    // Item b is cut from the list because its file could not be written. Item c stays although it
    // has no file, since a four-field item never gets one.
    EXPECT_EQ(Column(uuid, "fraction || '|' || isUploaded || isUploadedWav || '|' || sendData"),
              "77.0|01|a@r1@x@1@y;c@r3@x@3");
    const auto folder = home().path() / "task_wav_up" / uuid;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              1);
    EXPECT_TRUE(std::filesystem::exists(folder / (uuid + "@12@a@r1@x@1@y.mp3")));
    // The source is kept, so the recording that failed is not lost.
    EXPECT_TRUE(std::filesystem::exists(home().path() / "temp" / "r2.wav"));
    const std::string logged = log.text();
    EXPECT_NE(logged.find("cannot write the recording"), std::string::npos) << logged;
    // The log must name the file and the result, so that a missing recording can be traced to its
    // exam.
    EXPECT_NE(logged.find(uuid + "@12@b@r2@x@2@y.mp3"), std::string::npos) << logged;
    EXPECT_NE(logged.find("result " + uuid + " saved without"), std::string::npos) << logged;

    // No upload folder can be made: the score is stored without recordings.
    std::filesystem::remove_all(home().path() / "task_wav_up");
    // A plain file under the folder's name makes creating the directory fail.
    home().write("task_wav_up", "a file in the folder's place");
    const std::string bare = runner().SaveQytkScore("", 0, 9, 31, 1, 66, 0, 2, "a@r1@x@1@y");
    ASSERT_TRUE(LooksLikeUuid(bare));
    // With no folder no recording can be written, so the list is empty and isUploadedWav is 0, yet
    // the score of 66 is kept.
    EXPECT_EQ(Column(bare, "fraction || '|' || isUploadedWav || '|' || sendData"), "66.0|0|");
    EXPECT_NE(log.text().find("cannot create the upload folder"), std::string::npos);
    EXPECT_EQ(Count("tav_resultlist"), "2");
}

// What an encoding cut off by a kill left is removed at start; finished recordings and other
// names stay.
TEST_F(ResultSaverTest, UnfinishedRecordingsAreRemovedAtStart) {
    const std::string key = "task_wav_up/4f1c2b3a-0000-4000-8000-000000000001/";
    // A leftover is recognised by its whole ending: ".mp3.", digits, "-", digits, ".part". A bare
    // ".mp3.part", a ".wav" in front or a letter among the digits is not enough, so such files
    // stay.
    struct Case {
        std::string name;
        bool removed;
    } const cases[] = {
        {"k@12@a@r1@x@1@y.mp3.4242-0.part", true},
        {"k@12@a@r2@x@1@y.mp3.7-13.part", true},
        {"k@12@a@r1@x@1@y.mp3", false},
        {"k@12@a@r3@x@1@y.mp3.part", false},
        {"k@12@a@r3@x@1@y.wav.12-1.part", false},
        {"k@12@a@r3@x@1@y.mp3.12-x.part", false},
    };
    for (const Case& c : cases) home().write(key + c.name, "bytes");
    // This folder holds nothing but a leftover, so the folder itself has to go as well once it is
    // empty.
    home().write("task_wav_up/only-parts/x.mp3.1-1.part", "bytes");
    runnerresults::RemoveUnfinishedRecordings(home().dir());
    for (const Case& c : cases)
        EXPECT_EQ(!std::filesystem::exists(home().path() / (key + c.name)), c.removed) << c.name;
    EXPECT_FALSE(std::filesystem::exists(home().path() / "task_wav_up" / "only-parts"));
}

TEST_F(ResultSaverTest, SubmitTaskMarksRowsAndRewardsOnce) {
    Exec(user(),
         "insert into tav_tasklist (taskId, ftime, etime, isSubmit, taskType) "
         "values (42, '', '', 0, 1)");
    // Two results belong to task 42 and one to task 43; with a task id they start as not ready.
    runner().SaveEvalScore("", 42, 1, 1, 1, 80, 0, 1);
    runner().SaveEvalScore("", 42, 2, 1, 1, 80, 0, 1);
    runner().SaveEvalScore("", 43, 2, 1, 1, 80, 0, 1);
    // Task 41 is not in the task list, so the submission fails and must not touch the others.
    EXPECT_FALSE(runner().SubmitTask(41));
    EXPECT_TRUE(runner().SubmitTask(42));
    // A repeated submission succeeds, as the task is already submitted, but it must not earn the
    // points again.
    EXPECT_TRUE(runner().SubmitTask(42));
    // The two ready rows are those of task 42; the result of task 43 still waits.
    EXPECT_EQ(Count("tav_resultlist", "isReady = 1"), "2");
    EXPECT_EQ(QueryOne(user(), "select isSubmit from tav_tasklist"), "1");
    EXPECT_EQ(Count("tav_integalRecord"), "1");
    EXPECT_EQ(QueryOne(user(), "select type || ' ' || integral from tav_integalRecord"), "3 5.0");

    // A contest result: the negative objId together with state -1 stores it as not ready, which
    // leaves something for SubmitActivityTask to change.
    runner().SaveEvalScore("", -3, 12, 7, 1, 80, -1, 1);
    // The arguments are the unit 12, the activity 3, which the rows hold as objId -3, and the type
    // 7.
    EXPECT_TRUE(runner().SubmitActivityTask(12, 3, 7));
    // No row matches unit 99, and the answer is still true; SubmitTask, in contrast, refuses an
    // unknown task.
    EXPECT_TRUE(runner().SubmitActivityTask(99, 3, 7));
    EXPECT_EQ(Count("tav_resultlist", "objId = -3 AND isReady = 1"), "1");
    TavRunner nobody;
    EXPECT_FALSE(nobody.SubmitTask(42));
    EXPECT_FALSE(nobody.SubmitActivityTask(12, 3, 7));
}

// A submission whose rows cannot be written is a failed one: no half-marked task, no reward.
TEST_F(ResultSaverTest, SubmitTaskThatCannotBeWrittenFailsAndRewardsNothing) {
    Exec(user(),
         "insert into tav_tasklist (taskId, ftime, etime, isSubmit, taskType) "
         "values (42, '', '', 0, 1)");
    runner().SaveEvalScore("", 42, 1, 1, 1, 80, 0, 1);
    runner().SaveEvalScore("", -3, 12, 7, 1, 80, -1, 1);
    // Each table is made to refuse updates in turn. Whichever is written first, a refusal by the
    // other has to undo it, so that no task is marked without its results or the other way round.
    for (const char* table : {"tav_tasklist", "tav_resultlist"}) {
        // The abort makes the UPDATE statement itself fail, as a real write error would.
        Exec(user(), std::string("create trigger refuse before update on ") + table +
                         " begin select raise(abort, 'refused'); end");
        EXPECT_FALSE(runner().SubmitTask(42)) << table;
        Exec(user(), "drop trigger refuse");
        // The unready rows include the contest result as well, so the failed submission must have
        // changed neither kind.
        EXPECT_EQ(Count("tav_resultlist", "isReady = 1"), "0") << table;
        EXPECT_EQ(QueryOne(user(), "select isSubmit from tav_tasklist"), "0") << table;
        EXPECT_EQ(Count("tav_integalRecord"), "0") << table;
    }
    Exec(user(),
         "create trigger refuse before update on tav_resultlist "
         "begin select raise(abort, 'refused'); end");
    EXPECT_FALSE(runner().SubmitActivityTask(12, 3, 7));
    Exec(user(), "drop trigger refuse");
    // The same calls succeed once the trigger is gone, so the failed attempts left nothing behind
    // that blocks a retry.
    EXPECT_TRUE(runner().SubmitActivityTask(12, 3, 7));
    EXPECT_TRUE(runner().SubmitTask(42));
    // One contest row and one task row are ready now. Only the task submission adds a points
    // record, which is why the next count is 1.
    EXPECT_EQ(Count("tav_resultlist", "isReady = 1"), "2");
    EXPECT_EQ(Count("tav_integalRecord"), "1");
}

TEST_F(ResultSaverTest, PointsByScore) {
    // The cases sit at the edges of the bands. For type 5, 100 gives 4 points, 80 gives 3, 79.9
    // gives 2, 20 gives 1 and 19.9 gives 0. The score 79.99999999 counts as 80, so a rounding
    // error cannot cost a band, while 99.9 does not count as 100.
    struct Case {
        int type;
        double score, points;
    } cases[] = {{5, 100, 4},  {5, 99.9, 3}, {5, 80, 3},   {5, 79.99999999, 3},
                 {5, 79.9, 2}, {5, 20, 1},   {5, 19.9, 0}, {13, 100.5, 3},
                 {1, 0, 1},    {4, 0, 10},   {14, 0, 1},   {15, 100, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(IntegralManager::CalcIntegral(c.type, c.score), c.points)
            << c.type << " " << c.score;

    IntegralManager& points = runner().Integrals();
    EXPECT_EQ(&runner().Integrals(), &points);   // one manager per runner
    EXPECT_EQ(IntegralManager::Get(), &points);  // the process's, registered by the runner
    // The start value is one no award gives, so the 0 below shows that a refused type also resets
    // the output.
    double got = -1;
    EXPECT_FALSE(points.AddIntegral(17, 1, 100, got));
    EXPECT_EQ(got, 0);
    // Type 15 is known but worth nothing: the call succeeds without a row, unlike type 17, which
    // is refused.
    EXPECT_TRUE(points.AddIntegral(15, 1, 100, got));
    EXPECT_TRUE(points.AddIntegral(5, 1, 10, got));  // worth nothing: no row
    EXPECT_EQ(Count("tav_integalRecord"), "0");
    runner().SetLoginUuid("login-uuid");
    // The score of 85 falls in the 80 band and gives 3 points. The row stores type 61 for the 7
    // passed here, takes 31 as objId and carries the login UUID set just above.
    EXPECT_TRUE(points.AddIntegral(7, 31, 85, got));
    EXPECT_EQ(got, 3);
    EXPECT_EQ(QueryOne(user(),
                       "select type || '|' || objId || '|' || remark || '|' || uuid || "
                       "'|' || createTime from tav_integalRecord"),
              "61|31|练习题库_单元同步|login-uuid|20250302090507");
    // A broken table is a failed award, not an exception.
    Exec(user(), "drop table tav_integalRecord");
    Exec(user(), "create table tav_integalRecord (_ID INTEGER PRIMARY KEY)");
    EXPECT_FALSE(points.AddIntegral(7, 31, 85, got));
}

TEST_F(ResultSaverTest, DailyLoginPointOncePerDay) {
    IntegralManager& points = runner().Integrals();
    EXPECT_TRUE(runner().AwardLoginPoints());  // the runner's forward reaches the same manager
    // The second login on the same day succeeds but adds no record, so the count stays at 1.
    EXPECT_TRUE(points.OnLogin());
    EXPECT_EQ(Count("tav_integalRecord", "type = 1"), "1");
    // One second past midnight is enough: what counts is the calendar day, not 24 hours since the
    // last award.
    SetNow(LocalTime(2025, 3, 3, 0, 0, 1));
    // A value other than 0 is needed here to see that the new day resets the daily sum.
    Exec(user(), "update tav_integralInfo set todayIntegralGained = 5");
    EXPECT_TRUE(points.OnLogin());
    EXPECT_EQ(Count("tav_integalRecord", "type = 1"), "2");
    EXPECT_EQ(QueryOne(user(), "select todayIntegralGained from tav_integralInfo"), "0");
}

// The login award and the state that says it was given land together or not at all: a
// refused record is a failed award, and the next login tries again.
TEST_F(ResultSaverTest, DailyLoginPointNotKeptIsRetried) {
    IntegralManager& points = runner().Integrals();
    // The trigger stops the points record. If the state were written all the same, the user would
    // count as rewarded for the day and never get the point.
    Exec(user(),
         "create trigger refuse_points before insert on tav_integalRecord "
         "begin select raise(abort, 'refused'); end");
    EXPECT_FALSE(points.OnLogin());
    // No state row may remain, as it would make the retry below believe the award was already
    // given.
    EXPECT_EQ(Count("tav_integralInfo"), "0");
    Exec(user(), "drop trigger refuse_points");
    EXPECT_TRUE(points.OnLogin());
    EXPECT_EQ(Count("tav_integalRecord", "type = 1"), "1");

    SetNow(LocalTime(2025, 3, 3, 0, 0, 1));
    // Now the other half fails: the record can be inserted but the state cannot be updated. The
    // insert has to be rolled back, or each further login that day would add another point.
    Exec(user(),
         "create trigger refuse_state before update on tav_integralInfo "
         "begin select raise(abort, 'refused'); end");
    EXPECT_FALSE(points.OnLogin());
    // The one record is the first day's; the refused award left none.
    EXPECT_EQ(Count("tav_integalRecord", "type = 1"), "1");
}

TEST_F(ResultSaverTest, IntegrationValues) {
    // The stored value of 4.0 is the base to which the pending points are added further down.
    Exec(user(),
         "insert into tav_integrationvalue (actionType, relationId, actionValue, isDel) "
         "values (3, 8, 4.0, 0)");
    EXPECT_TRUE(runner().SaveIntegrationValue(3, 8, 1, 90));
    EXPECT_TRUE(runner().SaveIntegrationValue(3, 8, 1, 90));
    EXPECT_TRUE(runner().SaveIntegrationValue(3, 8, 2, 90));
    EXPECT_TRUE(runner().SaveIntegrationValue(3, 8, 3, 90));
    // Another relationId under the same action type: its points must not show up in the sums for
    // 8.
    EXPECT_TRUE(runner().SaveIntegrationValue(3, 9, 2, 90));
    // One row is already uploaded and one is deleted, both for the pair that is queried below, to
    // set them beside the records saved above.
    Exec(user(),
         "insert into tav_integrationvaluerecord (actionType, relationId, level, "
         "isUploaded, isDel) values (3, 8, 2, 1, 0), (3, 8, 2, 0, 1)");
    EXPECT_EQ(runner().GetPendingIntegrationValue(3, 8), 2.0);
    // The total is the stored value plus the pending one: 4.0 + 2.0 = 6.0.
    EXPECT_EQ(runner().GetIntegrationValue(3, 8), 6.0);
    // A pair without any rows gives 0.0 and not an error.
    EXPECT_EQ(runner().GetIntegrationValue(4, 8), 0.0);
}

}  // namespace
