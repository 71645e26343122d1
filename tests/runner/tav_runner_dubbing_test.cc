// Dubbing rows and their media folders, the server registration, the temporary dubbing state
// and the homework dubbing with its answer record.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/string_util.h"
#include "result_test_util.h"
#include "scripted_result_server.h"
#include "tests/support/read_refusal.h"

namespace {

using runnertest::Exec;
using runnertest::QueryOne;

// One value ties everything together here: the recording arrives as temp/UUID.mp4, the upload
// folder is named by the UUID alone, and both copies carry it as the start of their file name.
constexpr char kUuid[] = "0b0e7a4c-1111-4a4a-9a9a-0123456789ab";

// Points the runner at a scripted server that answers with whatever reply holds at the time and
// records each request in calls. A test therefore sets reply before the save it is meant for and
// reads calls.back() right after it.
class DubbingTest : public runnertest::ResultsTest {
  protected:
    void SetUp() override {
        ResultsTest::SetUp();
        runner().SetResultServerBackend(&server_);
        runner().SetSessionKey(77);
        // The prefix must end in a slash, since the media address is this text with the file name
        // appended directly, as the registration check in the first test shows. The variable stays
        // set as long as the fixture holds storage_.
        storage_ = std::make_unique<tavtest::ScopedEnv>("TAV_STORAGE_URL_PREFIX",
                                                        "https://media.example/dub/");
    }
    // The default condition "1" is true for every row. Callers join columns with || to compare
    // several values at once; in SQL one NULL makes the whole joined text NULL, so a column that
    // may be NULL needs ifnull.
    std::string Row(const std::string& columns, const std::string& where = "1") {
        return QueryOne(user(), "select " + columns + " from tav_filmsharedtrack where " + where);
    }
    // A missing folder counts as 0, because opening a directory_iterator on it would throw. Only
    // direct entries are counted, and a subfolder would count as one.
    size_t FilesIn(const std::filesystem::path& folder) {
        if (!std::filesystem::is_directory(folder)) return 0;
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder),
                                                 std::filesystem::directory_iterator()));
    }
    runnertest::ScriptedServer server_;
    std::unique_ptr<tavtest::ScopedEnv> storage_;
};

TEST_F(DubbingTest, SaveRefreshesOneRowAndKeepsOneUploadFile) {
    home().write(std::string("temp/") + kUuid + ".mp4", "VIDEO");
    // With this reply the row must end up both published and ready: the "11" below is isPublished
    // and isReady written side by side without a separator.
    server_.reply = {true, true, "", "", ""};
    const std::string text = "a@b@c@d@e";
    // The file name is the UUID, "@12@", the unchanged five-part text and the extension. The same
    // name has to appear in the upload folder, in film_wav_dl, in the mp3File column and at the
    // end of the registered address.
    const std::string name = std::string(kUuid) + "@12@" + text + ".mp4";
    EXPECT_TRUE(runner().SaveMyDubbingData(5, kUuid, "n", 99, text, 88.5f, "p"));
    EXPECT_EQ(home().read("task_wav_up/" + std::string(kUuid) + "/" + name), "VIDEO");
    EXPECT_EQ(home().read("film_wav_dl/" + name), "VIDEO");
    EXPECT_EQ(Row("publicType || '|' || isPublished || isReady || '|' || mp3File || '|' || "
                  "sendData || '|' || paramData"),
              "99|11|" + name + "|" + text + "|p");
    EXPECT_EQ(server_.calls.back(),
              std::string("dub 5 ") + kUuid + " 99 https://media.example/dub/" + name + " p");

    // Refresh with another file text: same row, new sendData, one file in the upload folder;
    // the server does not answer, so the row is unpublished.
    server_.reply = {};
    // The target name is already taken in film_wav_dl before the second save. OLD must still be
    // there afterwards, so the save may not overwrite a file that exists under that name.
    home().write("film_wav_dl/" + std::string(kUuid) + "@12@f@g@h@i@j.mp4", "OLD");
    EXPECT_TRUE(runner().SaveMyDubbingData(5, kUuid, "n2", 99, "f@g@h@i@j", 90, "p"));
    EXPECT_EQ(Row("count(*) || '|' || isPublished || '|' || sendData"), "1|0|f@g@h@i@j");
    EXPECT_EQ(FilesIn(home().path() / "task_wav_up" / kUuid), 1u);
    EXPECT_EQ(home().read("film_wav_dl/" + std::string(kUuid) + "@12@f@g@h@i@j.mp4"), "OLD");

    // Shapes that are refused touch nothing.
    struct Case {
        // The text needs exactly five parts between @ signs, so none, four and six are refused.
        // The last case has a good text but a UUID that climbs out of its folder: task_wav_up/../x
        // would be x in the program folder, which is checked below.
        std::string uuid, text;
    } refused[] = {{kUuid, ""}, {kUuid, "a@b@c@d"}, {kUuid, "a@b@c@d@e@f"}, {"../x", text}};
    for (const Case& c : refused)
        EXPECT_FALSE(runner().SaveMyDubbingData(6, c.uuid, "n", 99, c.text, 1, "")) << c.text;
    EXPECT_EQ(Row("count(*)", "unitId = 6"), "0");
    EXPECT_FALSE(std::filesystem::exists(home().path() / "x"));

    // Another kind is another row.
    EXPECT_TRUE(runner().SaveNewKydsMyDubbingData(5, kUuid, "k", 98, text, 1, "", "http://s"));
    // Rows are told apart by unit and publicType together: unit 5 now has one row of kind 99 and
    // one of kind 98. The update by unit alone succeeds for 5 and fails for 77, which has no row.
    EXPECT_EQ(Row("serviceUrl", "publicType = 98"), "http://s");
    EXPECT_TRUE(runner().UpdatePublishDubbingData(5, "renamed", 0));
    EXPECT_FALSE(runner().UpdatePublishDubbingData(77, "renamed", 0));
}

TEST_F(DubbingTest, FillerAndRegistrationOfTheHomeworkKind) {
    // No temp/UUID.mp4 is written in this test, so the save falls back on blank.mp4, and its
    // content is what the upload folder must hold at the end.
    home().write("blank.mp4", "BLANK");
    server_.reply = {true, true, "", "", "server-data"};
    // Empty fields are dropped by the shape check, kept by the registration's UUID pick.
    EXPECT_EQ(runner().SaveMyDubbingDataZy(5, kUuid, "n", 96, "a@@b@c@d@e", 1, ""), "server-data");
    // Splitting a@@b@c@d@e gives six pieces with the second one empty. Without the empty piece
    // five remain and the shape passes, while the registration picks that empty second piece as
    // its UUID, hence the two spaces between 5 and 96.
    EXPECT_EQ(server_.calls.back().substr(0, 13), "dub 5  96 htt");
    // The server reply is the same as before, yet kind 95 gives back an empty string where kind 96
    // handed on the server's data.
    EXPECT_EQ(runner().SaveMyDubbingDataZy(5, kUuid, "n", 95, "a@b@c@d@e", 1, ""), "");
    EXPECT_EQ(home().read("task_wav_up/" + std::string(kUuid) + "/" + kUuid + "@12@a@b@c@d@e.mp4"),
              "BLANK");
}

TEST_F(DubbingTest, PublishEncodesTheRecording) {
    WriteWav("rec9");
    // The second part of the text, rec9, names the recording to encode and also the upload folder.
    EXPECT_TRUE(runner().PublishDubbingData(5, "n", 0, "x@rec9@y@1@z", 70));
    const std::string media = home().read("task_wav_up/rec9/rec9@12@x@rec9@y@1@z.mp3");
    // The encoded bytes are not fixed by the test, so only a plausible size is required here; the
    // next check demands that both copies are identical.
    EXPECT_GT(media.size(), 100u);
    EXPECT_EQ(home().read("film_wav_dl/rec9@12@x@rec9@y@1@z.mp3"), media);
    EXPECT_EQ(Row("mp3File || '|' || ifnull(paramData, 'null')"), "rec9@12@x@rec9@y@1@z.mp3|null");
    // This text has five parts, so the count alone would let it pass. It is refused because ".."
    // as the recording name would lead out of the upload folder.
    EXPECT_FALSE(runner().PublishDubbingData(5, "n", 0, "x@..@y@1@z", 70));
}

TEST_F(DubbingTest, HomeworkDubbingCopiesTheMp3AndLinksTheResult) {
    home().write("temp/hw1.mp3", "ID3-MP3-BYTES");
    // Creates the answer record that the dubbing is linked to. Its score of 85.5 must survive in
    // sendData, while the 60 passed to the dubbing call goes into the dubbing row only.
    const std::string uuid = runner().SaveEvalScore("", 42, 5, 41, 1, 85.5, 0, 1);
    // Leaves a row of kind 99 for unit 5. The homework save with kind 3 must take that row over,
    // so the count below stays 1, unlike SaveNewKydsMyDubbingData, which adds a row for another
    // kind.
    EXPECT_TRUE(runner().SaveMyDubbingData(5, kUuid, "old", 99, "a@b@c@d@e", 1, ""));
    EXPECT_TRUE(runner().ZuoyeDubbingData(5, "hw", 3, "x@hw1@y@1@z", 60, uuid));
    // The source goes in unchanged; the row names a .webm while the files are .mp3.
    EXPECT_EQ(home().read("task_wav_up/hw1/hw1@12@x@hw1@y@1@z.mp3"), "ID3-MP3-BYTES");
    EXPECT_EQ(home().read("film_wav_dl/hw1@12@x@hw1@y@1@z.mp3"), "ID3-MP3-BYTES");
    EXPECT_EQ(Row("count(*) || '|' || publicType || '|' || mp3File || '|' || fraction"),
              "1|3|hw1@12@x@hw1@y@1@z.webm|60.0");
    EXPECT_EQ(Column(uuid, "sendData"),
              "{\"fileNo\":\"\",\"correctSelectName\":\"\",\"selectName\":\"https://media.example/"
              "dub/hw1@12@x@hw1@y@1@z.webm\",\"multiQuestion\":\"0\",\"objId\":\"5\",\"type\":"
              "\"41\",\"fraction\":\"85.5\",\"files\":\"\",\"objlist\":[]}");
    // A record id that matches nothing is no failure, as an update of zero rows is still a
    // successful statement. The apostrophe makes sure the id cannot break the SQL text.
    EXPECT_TRUE(runner().ZuoyeDubbingData(5, "hw", 3, "x@hw1@y@1@z", 60, "it's-none"));
    EXPECT_FALSE(runner().ZuoyeDubbingData(5, "hw", 3, "x@hw1@y@1", 60, uuid));
}

// A refused write of the answer record is a failure, not a silent success.
TEST_F(DubbingTest, HomeworkDubbingFailsWhenTheAnswerRecordIsNotWritten) {
    home().write("temp/hw1.mp3", "ID3-MP3-BYTES");
    const std::string uuid = runner().SaveEvalScore("", 42, 5, 41, 1, 85.5, 0, 1);
    // The trigger blocks only updates of sendData, so the media copies and the dubbing row can
    // still be written and the false result comes from the link to the answer record.
    Exec(user(),
         "create trigger refuse_send before update of sendData on tav_resultlist "
         "begin select raise(abort, 'refused'); end");
    EXPECT_FALSE(runner().ZuoyeDubbingData(5, "hw", 3, "x@hw1@y@1@z", 60, uuid));
    // instr gives 0 when the word is absent. Without ifnull a NULL sendData would make the result
    // NULL instead of 0.
    EXPECT_EQ(QueryOne(user(),
                       "select instr(ifnull(sendData, ''), 'selectName') from "
                       "tav_resultlist"),
              "0");
}

TEST_F(DubbingTest, TemporaryStateOneRowPerKey) {
    const std::string params = StringUtil::Utf8ToAnsi("角色=甲");
    // The first two saves agree in everything except result id, details and role, so the second
    // replaces those three values. The third differs in params and gets its own row, which makes
    // two rows in all.
    EXPECT_TRUE(runner().DubSaveTempData(5, "r1", "41", 42, 1, "d1", params, "A"));
    EXPECT_TRUE(runner().DubSaveTempData(5, "r2", "41", 42, 1, "d2", params, "B"));
    EXPECT_TRUE(runner().DubSaveTempData(5, "r3", "41", 42, 1, "d3", "other", "C"));
    EXPECT_EQ(QueryOne(user(), "select count(*) from tav_cartoonTempData"), "2");
    // The runner was given the params in the ANSI code page, but the row is found by the UTF-8
    // literal, so the text must be converted on its way into the database.
    EXPECT_EQ(QueryOne(user(),
                       "select resultUuid || detailList || role from tav_cartoonTempData "
                       "where paramData = '角色=甲'"),
              "r2d2B");
    TavRunner nobody;
    EXPECT_FALSE(nobody.DubSaveTempData(5, "r1", "41", 42, 1, "d1", "", "A"));
}

// A write the database refuses used to be reported as saved.
TEST_F(DubbingTest, AWriteTheDatabaseRefusesIsNotReportedAsSaved) {
    home().write(std::string("temp/") + kUuid + ".mp4", "VIDEO");
    ASSERT_TRUE(runner().SaveMyDubbingData(5, kUuid, "n", 99, "a@b@c@d@e", 88.5f, "p"));
    // Installed after the first save so that a row exists to be updated. Inserts are blocked as
    // well as updates, so a save cannot succeed by either way of writing.
    for (const char* table : {"tav_filmsharedtrack", "tav_cartoonTempData"})
        Exec(user(), std::string("create trigger refuse_") + table + " before update on " + table +
                         " begin select raise(abort, 'refused'); end; create trigger "
                         "refuse_new_" +
                         table + " before insert on " + table +
                         " begin select raise(abort, 'refused'); end;");
    EXPECT_FALSE(runner().SaveMyDubbingData(5, kUuid, "n2", 99, "f@g@h@i@j", 90, "p"));
    EXPECT_FALSE(runner().UpdatePublishDubbingData(5, "renamed", 0));
    EXPECT_FALSE(runner().DubSaveTempData(5, "r1", "41", 42, 1, "d1", "p", "A"));
    EXPECT_EQ(Row("publicName || '|' || sendData"), "n|a@b@c@d@e");
}

// A dubbing table that could not be read used to be taken for one without the unit's row, and
// the save added a second row for the unit.
TEST_F(DubbingTest, ARowThatCannotBeReadIsNotTakenForAMissingOne) {
    home().write(std::string("temp/") + kUuid + ".mp4", "VIDEO");
    ASSERT_TRUE(runner().SaveMyDubbingData(5, kUuid, "n", 99, "a@b@c@d@e", 88.5f, "p"));
    {
        // The inner block ends the refusal before the table is read again; otherwise the row check
        // itself could not be answered.
        tavtest::ReadRefusal refusal(user(), "tav_filmsharedtrack");
        EXPECT_FALSE(runner().SaveMyDubbingData(5, kUuid, "n2", 99, "f@g@h@i@j", 90, "p"));
    }
    EXPECT_EQ(Row("count(*) || '|' || publicName"), "1|n");
}

}  // namespace
