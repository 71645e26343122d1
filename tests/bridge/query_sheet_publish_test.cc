// Answer sheets, listening-speaking papers, recording publication and answer viewing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/des_cipher.h"
#include "tavurin/httpclient/httpclient_result_backend.h"
#include "tests/bridge/query_fixture.h"
#include "tests/support/read_refusal.h"

namespace querytest {
namespace {

namespace fs = std::filesystem;

// Tests of answer sheets that are built from a page request, stored in sendData and read back from
// the pupil's store as plain text, without parsing.
class SheetQueryTest : public QueryTest {
  protected:
    // The condition is pasted into the statement as it stands, so it has to be valid SQL that
    // picks out the one row a test means.
    std::string SendData(const std::string& where) {
        return One("select sendData from tav_resultlist where " + where);
    }
};

TEST_F(SheetQueryTest, ListeningTestDocumentKeepsTheServersLayout) {
    // The answer is "ok:" plus a 36-character UUID, 39 in all, made for the request because its
    // resultUuid is empty. The failure text is 41 bytes in UTF-8, so the length tells the two
    // apart.
    const std::string answer =
        Query("Score.SaveListenTestScore",
              R"({"actiontype":3,"score":85.5,"relationId":"r","taskId":"41","resultUuid":"",)"
              R"("paramData":"5","answer":[{"userAnswer":"A\"B","questionId":"q1","answer":"B"},)"
              R"({"userAnswer":"a/b","questionId":"q2","answer":"a"}]})");
    ASSERT_EQ(answer.size(), 39u) << answer;
    // The text is compared whole because key order and the repeated objId of the inner object are
    // part of the layout, and a comparison of parsed JSON would lose both. The task id 41 and type
    // 5 that find the row come from taskId and paramData. The account of 2 counts the answers,
    // each pScore repeats the request's score, the quote in A"B turns into a typographic one and
    // the slash is escaped.
    EXPECT_EQ(
        SendData("objId = 41 and type = 5"),
        "{\"objType\":5,\"fraction\":85.5,\"objlist\":[{\"objId\":0,\"objType\":5,\"account\":2,"
        "\"fraction\":0,\"objId\":0,\"objlist\":["
        "{\"fileNo\":\"\",\"correctSelectName\":\"B\",\"selectName\":\"A“B\",\"multiQuestion\":"
        "\"0\","
        "\"objId\":\"q1\",\"type\":5,\"fraction\":0,\"pScore\":85.5,\"files\":\"\",\"objlist\":[]},"
        "{\"fileNo\":\"\",\"correctSelectName\":\"a\",\"selectName\":\"a\\/"
        "b\",\"multiQuestion\":\"0\","
        "\"objId\":\"q2\",\"type\":5,\"fraction\":0,\"pScore\":85.5,\"files\":\"\",\"objlist\":[]}"
        "]}]}");
    // The state 7777 is not in the request; the handler sets it for this kind of result. The
    // action type comes from the key actiontype, spelled in lower case.
    EXPECT_EQ(One("select state, actionType, fraction from tav_resultlist"), "7777|3|85.5");

    // The same task and type again: the one row is refreshed.
    EXPECT_EQ(Query("Score.SaveListenTestScore",
                    R"({"score":100,"relationId":"r","taskId":"41","resultUuid":"again",)"
                    R"("paramData":"5","answer":[]})")
                  .rfind("ok:", 0),
              0u);
    // The new document replaces the old one entirely. With no answers the inner object is still
    // written, with account 0 and an empty list.
    EXPECT_EQ(SendData("objId = 41"),
              "{\"objType\":5,\"fraction\":100,\"objlist\":[{\"objId\":0,\"objType\":5,"
              "\"account\":0,\"fraction\":0,\"objId\":0,\"objlist\":[]}]}");
    // A different resultUuid ("again") does not make a second row, since the row is found by task
    // and type.
    EXPECT_EQ(One("select count(*) from tav_resultlist"), "1");
    // The task id has to be a number: "x" cannot name a row, and this request has no score either.
    EXPECT_EQ(
        Query("Score.SaveListenTestScore",
              R"({"relationId":"r","taskId":"x","resultUuid":"","paramData":"5","answer":[]})"),
        "fail:-1:参数错误，成绩写入失败");
}

// Checks how the stored score follows from the answers. In every case here it is the larger of the
// request's fraction and the points earned by right answers.
TEST_F(SheetQueryTest, QuestionSetScoreIsWorkedOutFromTheAnswers) {
    // One question worth 10 points per case: its right answer, the pupil's answer, the fraction
    // the page sends and the fraction expected in the row.
    struct Case {
        const char* answer;
        const char* userAnswer;
        double fraction;
        const char* stored;
    };
    // Each bracketed part is an accepted answer of its own, so B earns the 10 points for [A][B].
    // Without brackets the text counts as a whole, so A earns nothing for AB. A fraction of 60
    // stays above the 10 points earned, and 4.5 stays when the answer is wrong.
    const Case cases[] = {
        {"[A]", "A", 0, "10.0"}, {"AB", "A", 0, "0.0"},    {"[A][B]", "B", 0, "10.0"},
        {"A", "A", 60, "60.0"},  {"[A]", "B", 4.5, "4.5"},
    };
    // Each case gets its own task id, 101 to 105. A shared one would refresh the previous case's
    // row instead of adding one.
    int task = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        ++task;
        // std::to_string writes the fraction with six decimals (4.5 as 4.500000), which is still a
        // valid JSON number and is stored as 4.5.
        const std::string params =
            std::string(R"({"paramData":"3@14","resultUuid":"","taskId":")") +
            std::to_string(task) + R"(","fraction":)" + std::to_string(c.fraction) +
            R"(,"paperId":"305","answer":[{"userAnswer":")" + c.userAnswer + R"(","id":"i1",)" +
            R"("score":10,"answer":")" + c.answer + R"("}]})";
        ASSERT_EQ(Query("Score.SaveTaotiScore", params).size(), 39u);
        EXPECT_EQ(One("select fraction from tav_resultlist where objId = " + std::to_string(task)),
                  c.stored);
    }
    // Sub-questions count one by one, and are listed under their question.
    ASSERT_EQ(Query("Score.SaveTaotiScore",
                    R"({"paramData":"3@14","resultUuid":"","taskId":"200","fraction":1,)"
                    R"("paperId":"305","answer":[{"userAnswer":"","id":"m","score":30,)"
                    R"("answer":"","multiQuestion":2,"subQuestionList":[)"
                    R"({"userAnswer":"C","id":"s1","score":5,"answer":"C"},)"
                    R"({"userAnswer":"D","id":"s2","score":7,"answer":"E"}]}]})")
                  .size(),
              39u);
    // s1 is right and earns 5, s2 is wrong and loses its 7, and the 30 points of the question
    // above them do not count. The 5 replaces the request's 1. Unit 3 and type 14 are the two
    // halves of paramData "3@14".
    EXPECT_EQ(One("select fraction, unitId, type from tav_resultlist where objId = 200"),
              "5.0|3|14");
    // The worked-out 5.0 stands in the row alone; the fractions in the document stay 0. The
    // account of 1 counts the question and not its two sub-questions, whose entries lack fileNo,
    // multiQuestion and a list of their own.
    EXPECT_EQ(SendData("objId = 200"),
              "{\"objType\":14,\"fraction\":0,\"objlist\":[{\"objType\":14,\"account\":1,"
              "\"fraction\":0,\"objId\":305,\"objlist\":[{\"fileNo\":\"0\","
              "\"correctSelectName\":\"\",\"selectName\":\"\",\"multiQuestion\":2,\"objId\":\"m\","
              "\"type\":14,\"fraction\":0,\"pScore\":30,\"files\":\"\",\"objlist\":["
              "{\"correctSelectName\":\"C\",\"selectName\":\"C\",\"objId\":\"s1\",\"type\":14,"
              "\"fraction\":0,\"pScore\":5,\"files\":\"\"},"
              "{\"correctSelectName\":\"E\",\"selectName\":\"D\",\"objId\":\"s2\",\"type\":14,"
              "\"fraction\":0,\"pScore\":7,\"files\":\"\"}]}]}]}");

    // The number of rows before two requests that must not write: an empty paramData is answered
    // as done, and one without the part after the @ is refused. The count is compared again after
    // both.
    const size_t rows = Rows("select * from tav_resultlist").size();
    EXPECT_EQ(Query("Score.SaveTaotiScore", R"({"paramData":"","answer":[]})"), "ok:");
    EXPECT_EQ(Query("Score.SaveTaotiScore", R"({"paramData":"3","taskId":"1","paperId":"1",)"
                                            R"("resultUuid":"","answer":[]})"),
              "fail:-1:参数错误，成绩写入失败");
    EXPECT_EQ(Rows("select * from tav_resultlist").size(), rows);
}

// Tests of listening-speaking sheets, which are added to result rows that already exist. The rows
// are therefore inserted by hand, and a real backend sends the sheets to the fake API.
class ListenSpeakQueryTest : public QueryTest {
  protected:
    // Inserts a result row with sendData left unset and the flags isLocalOnly, isReady and
    // isUploadedWav at 0, so that a test can see which of them a request changes. The file number
    // is 3 in each row. The values are pasted into the statement, so the UUID must not contain a
    // quote.
    void Insert(const std::string& uuid, int objId, int unitId, int type, int actionType,
                double fraction, int isUploaded) {
        Exec(
            "insert into tav_resultlist (resultUuid, objId, unitId, type, actionType, fraction, "
            "taskTime, isLocalOnly, isReady, state, fileNo, isUploaded, isUploadedWav) values ('" +
            uuid + "', " + std::to_string(objId) + ", " + std::to_string(unitId) + ", " +
            std::to_string(type) + ", " + std::to_string(actionType) + ", " +
            std::to_string(fraction) + ", '20231115061320', 0, 0, 0, 3, " +
            std::to_string(isUploaded) + ", 0)");
    }
    // The runner gets a plain pointer to a member of this class, so TearDown takes it back before
    // the member is destroyed.
    void SetUp() override { runner->SetResultServerBackend(&backend_); }
    void TearDown() override { runner->SetResultServerBackend(nullptr); }

    // Where a sheet goes depends on the action type of its row: 77777 is sent to this address and
    // 99999 to the temporary one below.
    static constexpr const char* kSave = "/tavGate/api/data/listenSpeakExam/savePaperResult";
    static constexpr const char* kTemp = "/tavGate/api/data/listenSpeakExam/saveTempPaperResult";
    HttpResultServerBackend backend_;
};

TEST_F(ListenSpeakQueryTest, SheetIsWrappedIntoTheRowOfItsTask) {
    // Two rows of the same task and unit that differ in type, so the sheet reaches the right one
    // only if the type takes part in the search.
    Insert("r21", 7, 8, 21, 0, 92.5, 1);
    Insert("r5", 7, 8, 5, 0, 60, 1);
    EXPECT_EQ(Query("Score.SaveTingShuoData",
                    R"({"resultUuid":"","unitId":8,"unitType":21,"myhtml":"<p>x</p>","taskId":7})"),
              "ok:");
    // The object is filled from the row and the request, with numbers as strings: objId is the
    // unit id 8 and the fraction is the row's 92.5. A row already uploaded goes back to isUploaded
    // 0 and isLocalOnly 1, because its content is new and has yet to be delivered.
    EXPECT_EQ(One("select sendData, isUploaded, isLocalOnly from tav_resultlist where "
                  "resultUuid = 'r21'"),
              "{\"fileNo\":\"0\",\"correctSelectName\":\"\",\"selectName\":\"<p>x</p>\","
              "\"multiQuestion\":\"0\",\"objId\":\"8\",\"type\":\"21\",\"fraction\":\"92.5\","
              "\"files\":\"\",\"objlist\":[]}|0|1");
    // Type 5 is answered as done, but its row keeps isUploaded 1 and is not queued for another
    // upload.
    EXPECT_EQ(
        Query("Score.SaveTingShuoData", R"({"unitId":8,"unitType":5,"myhtml":"m","taskId":7})"),
        "ok:");
    EXPECT_EQ(One("select isUploaded from tav_resultlist where resultUuid = 'r5'"), "1");
    // A unit without a row, in a request without a task id, is still answered as done and not as
    // an error.
    EXPECT_EQ(Query("Score.SaveTingShuoData", R"({"unitId":9,"unitType":5,"myhtml":"m"})"), "ok:");
}

TEST_F(ListenSpeakQueryTest, TestSheetIsStoredAndSentByTheRowsActionType) {
    // Every row has file number 3: the 99999 row is saved for now under action id 3.
    Insert("u77", 1, 8, 90, 77777, 80, 0);
    // Action type 0 has no sender. The four rows share a task but differ in unit and type, and the
    // requests below pick them by UUID.
    Insert("u0", 1, 9, 31, 0, 80, 0);
    Insert("u99", 1, 10, 5, 99999, 80, 0);
    Insert("u88", 1, 11, 6, 88888, 80, 0);
    // Code 2 is a refusal by the server. Its message "closed" does not reach the page, which gets
    // the fixed failure text.
    api().json(kSave, R"({"code":2,"msg":"closed"})", tavtest::FakeTavApi::kSigned);
    api().json(kTemp, R"({"code":0,"data":5})", tavtest::FakeTavApi::kSigned);
    api().json("/event/paper", R"({"code":0,"data":8})", tavtest::FakeTavApi::kSigned);
    const std::string sheet = R"(,"unitId":1,"unitType":2,"myhtml":"<b>s</b>")";

    // Refused by the server: the sheet is kept and waits for a later upload.
    EXPECT_EQ(Query("Score.SaveTingShuoTestData", R"({"resultUuid":"u77")" + sheet + "}"),
              "fail:-1:参数错误，成绩写入失败");
    // isReady 1 with isUploaded 0 marks the sheet as waiting. The request has no submitEvalMode,
    // and the row then gets 1.
    EXPECT_EQ(One("select isReady, isUploaded, sendData, submitEvalMode from tav_resultlist "
                  "where resultUuid = 'u77'"),
              "1|0|<b>s</b>|1");
    // A refusal is not tried again within the same request.
    EXPECT_EQ(Count(kSave), 1u);

    // No sender for the action type: stored, nothing sent.
    EXPECT_EQ(Query("Score.SaveTingShuoTestData",
                    R"({"resultUuid":"u0","totalScore":95.0,"PartScore":"p","paramData":"d")" +
                        sheet + "}"),
              "ok:");
    // PartScore and paramData are stored as sent, while totalScore reads 0.0 despite the 95.0 in
    // the request. Without a serverUrl the row gets the API's base address.
    EXPECT_EQ(One("select isReady, totalScore, PartScore, paramData, serviceUrl from "
                  "tav_resultlist where resultUuid = 'u0'"),
              "1|0.0|p|d|" + api().base_url());

    // Accepted: the row is marked uploaded and the server's number answered.
    EXPECT_EQ(Query("Score.SaveTingShuoTestData",
                    R"({"resultUuid":"u99","submitEvalMode":3)" + sheet + "}"),
              "ok:5");
    // After a delivery isReady is 0 again, so the row no longer waits for an upload. The
    // evaluation mode is the request's 3.
    EXPECT_EQ(One("select isReady, isUploaded, submitEvalMode from tav_resultlist where "
                  "resultUuid = 'u99'"),
              "0|1|3");
    // What the temporary save received: the action id is the row's file number 3, the paper id is
    // the row's unit 10 and not the request's unitId 1, and the sheet travels encrypted.
    const tavtest::RecordedRequest temp = Last(kTemp);
    EXPECT_EQ(tavtest::FakeTavApi::param(temp, "actionId"), "3");
    EXPECT_EQ(tavtest::FakeTavApi::param(temp, "paperId"), "10");
    EXPECT_EQ(api().decrypt(tavtest::FakeTavApi::param(temp, "questionContent")), "<b>s</b>");

    // A contest paper goes to the address the page hands over encrypted.
    const std::string address = DesCipher::EncryptToHex(api().url("/event/paper"));
    EXPECT_EQ(Query("Score.SaveTingShuoTestData",
                    R"({"resultUuid":"u88","serverUrl":")" + address + "\"" + sheet + "}"),
              "ok:8");
    // The row keeps the address in the encrypted form in which the page sent it.
    EXPECT_EQ(One("select isReady, isUploaded, serviceUrl from tav_resultlist where "
                  "resultUuid = 'u88'"),
              "0|1|" + address);
    // One send each for u77, u99 and u88, and none for u0.
    EXPECT_EQ(Count(kSave) + Count(kTemp) + Count("/event/paper"), 3u);

    // A UUID with a quote is a value, never part of the statement.
    EXPECT_EQ(Query("Score.SaveTingShuoTestData", R"({"resultUuid":"u0' or '1'='1")" + sheet + "}"),
              "ok:");
    // Without unitType and myhtml the request is refused, although its row exists.
    EXPECT_EQ(Query("Score.SaveTingShuoTestData", R"({"resultUuid":"u0","unitId":1})"),
              "fail:-1:参数错误，成绩写入失败");
    // The fake API collects what it objects to in the requests, such as those to the signed
    // routes, and each entry becomes a failure here.
    for (const std::string& p : api().problems()) ADD_FAILURE() << "fake API: " << p;
}

// The sheet's row is written back after the send: a column another writer changed while the
// sheet was on its way (the upload queue marking the recordings) keeps that writer's value.
TEST_F(ListenSpeakQueryTest, TestSheetKeepsWhatChangedWhileItWasSent) {
    Insert("u99", 1, 10, 5, 99999, 80, 0);
    // The change is made inside the server's handler, which puts it between the reading of the row
    // and its writing back. The handler has to be registered before the query starts the send.
    api().server().on("*", kTemp, [this](const tavtest::RecordedRequest&) {
        Exec("update tav_resultlist set isUploadedWav = 3 where resultUuid = 'u99'");
        tavtest::Reply reply;
        reply.body = R"({"code":0,"data":5})";
        reply.content_type = "application/json";
        return reply;
    });
    EXPECT_EQ(Query("Score.SaveTingShuoTestData",
                    R"({"resultUuid":"u99","unitId":1,"unitType":2,"myhtml":"<b>s</b>"})"),
              "ok:5");
    // The 3 is the handler's value. Writing back the whole row as it was read before the send
    // would have returned isUploadedWav to 0.
    EXPECT_EQ(One("select isReady, isUploaded, isUploadedWav, sendData from tav_resultlist where "
                  "resultUuid = 'u99'"),
              "0|1|3|<b>s</b>");
}

// A sheet whose row could not be read was answered as kept (or as having nothing to send), and
// the pupil's sheet was gone without a word. It is a failure now, told on standard error, and
// nothing is sent for it.
TEST_F(ListenSpeakQueryTest, ASheetThatCannotBeStoredIsAFailure) {
    Insert("r21", 7, 8, 21, 0, 92.5, 1);
    Insert("u99", 1, 10, 5, 99999, 80, 0);
    api().json(kTemp, R"({"code":0,"data":5})", tavtest::FakeTavApi::kSigned);
    const std::string sheet = R"({"unitId":8,"unitType":21,"myhtml":"m","taskId":7})";
    const std::string testSheet =
        R"({"resultUuid":"u99","unitId":1,"unitType":2,"myhtml":"<b>s</b>"})";
    ::testing::internal::CaptureStderr();
    {
        // Reads of the result table fail until the end of this block. Both requests must run
        // inside it, and the later ones need it to be over.
        tavtest::ReadRefusal refusal(userDb(), "tav_resultlist");
        EXPECT_EQ(Query("Score.SaveTingShuoData", sheet), "fail:-1:成绩写入失败");
        EXPECT_EQ(Query("Score.SaveTingShuoTestData", testSheet), "fail:-1:参数错误，成绩写入失败");
    }
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("the answer sheet is not stored"), std::string::npos) << errors;
    // A sheet that is not stored must not be sent either, or the server would have a result that
    // the store knows nothing of.
    EXPECT_EQ(Count(kTemp), 0u);
    // The column was never filled by Insert, and the failed request left it so.
    EXPECT_EQ(One("select sendData from tav_resultlist where resultUuid = 'r21'"), "<null>");

    // Readable again, the same requests store and send.
    EXPECT_EQ(Query("Score.SaveTingShuoData", sheet), "ok:");
    EXPECT_EQ(Query("Score.SaveTingShuoTestData", testSheet), "ok:5");
    // The single send belongs to the repeated request, so the failed one left nothing behind to be
    // sent later.
    EXPECT_EQ(Count(kTemp), 1u);
}

// Tests of recordings that are published under names built from the request, with one row per
// recording in tav_filmsharedtrack.
class PublishQueryTest : public QueryTest {
  protected:
    // A short 16 kHz mono 16-bit PCM recording as temp/<name>.wav.
    void WriteWav(const std::string& name) {
        // 1600 samples at 16 kHz last 0.1 s and take 3200 bytes.
        std::vector<int16_t> samples(1600);
        // A sine of about 433 Hz (0.17 radians per sample); its peak of 6000 stays well inside the
        // 16-bit range.
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<int16_t>(6000 * std::sin(i * 0.17));
        const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
        std::string bytes = "RIFF";
        // WAV numbers are stored with the low byte first, so the bytes are written one by one and
        // do not depend on the machine's order.
        auto u32 = [&bytes](uint32_t v) {
            for (int i = 0; i < 4; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
        };
        auto u16 = [&bytes](uint16_t v) {
            bytes += static_cast<char>(v & 0xFF);
            bytes += static_cast<char>(v >> 8);
        };
        // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk, 8
        // for the data header and then the samples, here 3236 for a file of 3244 bytes.
        u32(36 + data);
        bytes += "WAVEfmt ";
        u32(16);
        u16(1);
        u16(1);
        // The rates must agree with each other: 16000 samples of 2 bytes make 32000 bytes a
        // second, with a block of 2 bytes and 16 bits per sample.
        u32(16000);
        u32(32000);
        u16(2);
        u16(16);
        bytes += "data";
        u32(data);
        bytes.append(reinterpret_cast<const char*>(samples.data()), data);
        home().write("temp/" + name + ".wav", bytes);
    }
    // One line per published record, in the order of insertion. An unset resultUuid shows as
    // <null> and an empty one as nothing between the bars, and the tests tell these apart.
    std::string Tracks() {
        auto rows = Rows(
            "select unitId, fraction, mp3File, isPublished, isReady, sendData, "
            "unitType, resultUuid, publicName from tav_filmsharedtrack order by _ID");
        std::string all;
        for (const auto& r : rows) all += r + "\n";
        return all;
    }
    bool Exists(const std::string& relative) { return fs::exists(home().path() / relative); }
    const std::string prefix = "https://media.example.test/";
};

TEST_F(PublishQueryTest, CartoonRecordingIsPublishedBeforeItsRow) {
    // No recording named c7 exists, so the filler is published in its place, and its text is easy
    // to recognise in the target files.
    home().write("blank.mp3", "FILLER");
    home().write("task_wav_up/c7/old.mp3", "old");
    const std::string answer =
        Query("Score.SaveKaTongScore",
              R"({"resultUuid":"","objId":3,"unitId":6,"unitType":41,"actionType":5,"score":87.46,)"
              R"("state":0,"fileNo":1,"files":"c7"})");
    ASSERT_EQ(answer.size(), 39u) << answer;
    // The score 87.46 is cut, not rounded, to 87.4 and appears in the name as 874. The part after
    // it is 1 for the states 0 and 3 used in these tests and 99 for state 99.
    const std::string mp3 = "c7@12@0@c7@874@1@0.mp3";
    // The recording's upload folder is emptied first, so nothing of an earlier attempt is left
    // beside the new file.
    EXPECT_FALSE(Exists("task_wav_up/c7/old.mp3"));
    EXPECT_EQ(home().read("task_wav_up/c7/" + mp3), "FILLER");
    EXPECT_EQ(home().read("film_wav_dl/" + mp3), "FILLER");
    // The sendData column holds the file name without its first two parts and its extension.
    EXPECT_EQ(Tracks(), "6|87.4|" + prefix + mp3 + "|0|1|0@c7@874@1@0|41|<null>|pupil\n");
    // Once a recording is published the result row gets action type 0 in place of the request's 5.
    EXPECT_EQ(One("select fraction, actionType from tav_resultlist"), "87.4|0");
    EXPECT_EQ(runner->GetResultListChanged(), 1);

    // A name that would leave the upload folder is refused before anything is touched.
    EXPECT_EQ(Query("Score.SaveKaTongScore",
                    R"({"resultUuid":"","objId":3,"unitId":6,"unitType":41,"actionType":5,)"
                    R"("score":1,"state":0,"fileNo":1,"files":"../x"})"),
              "fail:-1:参数错误，成绩写入失败");
}

TEST_F(PublishQueryTest, ListeningSpeakingTestRecordingsAreKeyedByTheirPaper) {
    // With a real recording present the filler is not needed, and blank.mp3 is not even written
    // here.
    WriteWav("r1");
    const std::string answer =
        Query("Score.SaveTingShuoTestScore",
              R"({"resultUuid":"","objId":70,"unitId":8,"unitType":31,"actionType":77777,)"
              R"("mp3Receobjstr":[{"mp3":"r1","resultUuid":"e-uuid","recId":"12"}],"score":90.55,)"
              R"("state":99,"fileNo":2,"taskId":5})");
    ASSERT_EQ(answer.size(), 39u) << answer;
    // In state 99 the name starts with the element's resultUuid and its third part is the recId;
    // in the other states it starts with the recording's name and the third part is 0.
    const std::string mp3 = "e-uuid@12@12@r1@0@99@0.mp3";
    // More than 100 bytes shows that the recording was really converted; the filler of the other
    // tests has 6.
    EXPECT_GT(fs::file_size(home().path() / "task_wav_up/e-uuid" / mp3), 100u);
    EXPECT_TRUE(Exists("film_wav_dl/" + mp3));
    EXPECT_EQ(Tracks(), "8|90.5|" + prefix + mp3 + "|1|1|12@r1@0@99@0|31|e-uuid|pupil\n");
    // The row's object id is the taskId 5, not the objId 70, and the action type 77777 survives in
    // state 99. The score 90.55 is cut to 90.5.
    EXPECT_EQ(One("select objId, actionType, state, fraction from tav_resultlist"),
              "5|77777|0|90.5");
}

TEST_F(PublishQueryTest, OnlyTheFirstRecordCarriesTheElementsUuid) {
    home().write("blank.mp3", "FILLER");
    // Two of the four elements publish nothing: the first has an empty name, and the last would
    // lead out of the upload folder. Neither stops the ones between them.
    const std::string list =
        R"("mp3Receobjstr":[{"mp3":""},{"mp3":"r1","resultUuid":"e1","recId":"1"},)"
        R"({"mp3":"r2","resultUuid":"e2","recId":"2"},{"mp3":"../up"}])";
    Query("Score.SaveTingShuoTestScore",
          R"({"resultUuid":"","objId":70,"unitId":8,"unitType":31,"actionType":77777,)" + list +
              R"(,"score":1,"state":3,"fileNo":2,"taskId":5})");
    // Both records belong to one request, yet the second has an empty resultUuid. In state 3 the
    // recIds 1 and 2 are not used, and the third part of each name is 0.
    EXPECT_EQ(Tracks(), "8|1.0|" + prefix + "r1@12@0@r1@0@1@0.mp3|1|1|0@r1@0@1@0|31|e1|pupil\n" +
                            "8|1.0|" + prefix + "r2@12@0@r2@0@1@0.mp3|1|1|0@r2@0@1@0|31||pupil\n");
    EXPECT_EQ(home().read("task_wav_up/r1/r1@12@0@r1@0@1@0.mp3"), "FILLER");
    // This is where "../up" would have ended, seen from the upload folder.
    EXPECT_FALSE(Exists("up"));
    EXPECT_EQ(One("select objId, actionType from tav_resultlist"), "5|0");

    // 66666 stores under the request's object id.
    Query("Score.SaveTingShuoTestScore",
          R"({"resultUuid":"","objId":70,"unitId":8,"unitType":31,"actionType":66666,)"
          R"("mp3Receobjstr":[],"score":1,"state":99,"fileNo":2,"taskId":5})");
    EXPECT_EQ(One("select count(*) from tav_resultlist where objId = 70 and actionType = 66666"),
              "1");
}

TEST_F(PublishQueryTest, RepublishingRefreshesOneRecordAndKeepsTheFiles) {
    home().write("blank.mp3", "FILLER");
    // The element's userscore of 3.5 takes precedence over the request's score of 1, and the
    // element with an empty itemWavUrl is skipped.
    const std::string params =
        R"({"resultUuid":"","objId":1,"unitId":4,"unitType":12,"actionType":0,)"
        R"("mp3Receobjstr":[{"itemWavUrl":"w1","userscore":3.5},{"itemWavUrl":""}],)"
        R"("score":1,"state":0,"fileNo":0})";
    EXPECT_EQ(Query("Score.SaveTingLiTaotiRecord", params), "ok:");
    // The published file is given a content of its own, so that a second publication writing it
    // anew would be noticed.
    home().write("film_wav_dl/w1@12@0@w1@0@1@0.mp3", "KEPT");
    EXPECT_EQ(Query("Score.SaveTingLiTaotiRecord", params), "ok:");
    EXPECT_EQ(home().read("film_wav_dl/w1@12@0@w1@0@1@0.mp3"), "KEPT");
    EXPECT_EQ(Tracks(), "4|3.5|" + prefix + "w1@12@0@w1@0@1@0.mp3|1|1|0@w1@0@1@0|12||pupil\n");
    // This request publishes recordings without adding a result row, unlike the score requests.
    EXPECT_EQ(One("select count(*) from tav_resultlist"), "0");
    EXPECT_EQ(Query("Score.SaveTingLiTaotiRecord", R"({"resultUuid":"","objId":1})"),
              "fail:-1:参数错误，成绩写入失败");

    // Nothing published: the practice row keeps the request's action type.
    EXPECT_EQ(Query("Score.SaveTingShuoScore",
                    R"({"resultUuid":"","unitId":4,"unitType":12,"actionType":9,"score":2,)"
                    R"("taskId":3,"mp3Receobjstr":[{"mp3":""}]})")
                  .size(),
              39u);
    // The object id is again the taskId, 3 here.
    EXPECT_EQ(One("select actionType, objId from tav_resultlist"), "9|3");
}

// A record table that could not be read used to be taken for one without the record, and the
// republished record was added as a second row.
TEST_F(PublishQueryTest, ARecordThatCannotBeReadIsNotAddedAgain) {
    home().write("blank.mp3", "FILLER");
    const std::string params =
        R"({"resultUuid":"","objId":1,"unitId":4,"unitType":12,"actionType":0,)"
        R"("mp3Receobjstr":[{"itemWavUrl":"w1","userscore":3.5}],"score":1,"state":0,"fileNo":0})";
    EXPECT_EQ(Query("Score.SaveTingLiTaotiRecord", params), "ok:");
    {
        // The first publication has stored the record; now it cannot be looked up. The answer of
        // the second request is not checked, since what matters is that no row is added.
        tavtest::ReadRefusal refusal(runner->OpenUserDatabase(), "tav_filmsharedtrack");
        Query("Score.SaveTingLiTaotiRecord", params);
    }
    EXPECT_EQ(One("select count(*) from tav_filmsharedtrack"), "1");
}

// Tests of the requests that show a pupil's answers, either as an address for the page to open or
// as a page fetched from the server.
class AnswerViewQueryTest : public QueryTest {
  protected:
    static constexpr const char* kResults = "/tavGate/api/data/task/getResultList";
};

TEST_F(AnswerViewQueryTest, LookAnswerBuildsTheAddressOfItsCase) {
    // An empty list from the server still gives an address, ending in answerRecord=[].
    api().json(kResults, R"({"code":0,"data":[]})");
    const std::string base = api().base_url() + "answers/";
    // With task type 1, unit type 14 leads to the paper view of objId and unit type 12 to the
    // exercise view with the question ids, whose comma is sent as %2C. Task type 2 with unit type
    // 21 has no address and gives an empty answer. Parameters that are an array and not an object
    // are refused.
    Table({
        {"Score.lookanswer",
         R"({"taskId":77,"taskType":1,"unitId":"1","unitType":14,"objId":"305"})",
         "ok:" + base + "tav-web/paper/teacherView/305?userId=12&taskId=77&answerRecord=[]"},
        {"Score.lookanswer",
         R"({"taskId":77,"taskType":1,"unitId":"1","unitType":12,"objId":"3","questionIdl":"1,2"})",
         "ok:" + base +
             "tav-web/exercise/xtk/assignExercise?viewResult=1&userId=12&taskId=77&questionIds="
             "1%2C2&answerRecord=[]"},
        {"Score.lookanswer", R"({"taskId":77,"taskType":2,"unitId":"1","unitType":21,"objId":"3"})",
         "ok:"},
        {"Score.lookanswer", "[]", "fail:-1:参数错误，答案获取失败"},
    });
    // Taken after the table's requests, so that the comparison below covers the last request
    // alone.
    const size_t asked = Count(kResults);
    // Task type 3 gets an empty answer without asking the server for results, although the same
    // unit type had an address above.
    EXPECT_EQ(Query("Score.lookanswer",
                    R"({"taskId":77,"taskType":3,"unitId":"1","unitType":14,"objId":"305"})"),
              "ok:");
    EXPECT_EQ(Count(kResults), asked);
}

TEST_F(AnswerViewQueryTest, TaotiAnswerPostsTheRecordToTheAnswerPage) {
    // The last part of the path is the request's unitId.
    const std::string path = "/answers/tav-web/paper/exercise/12";
    api().server().reply(path, 200, "<html>page</html>");
    const std::string params =
        R"({"taskId":5,"unitId":"12","unitType":31,"objId":"9","questionIdl":"99",)"
        R"("answerRecord":"[1]"})";
    EXPECT_EQ(Query("homework.gettaotianswer", params), "ok:<html>page</html>");
    // The unit id and the unit type, joined by @, go into the query string, while the answer
    // record goes into the form body.
    EXPECT_EQ(Last(path).query_value("paramData"), "12@31");
    EXPECT_EQ(Last(path).form_value("answerRecord"), "[1]");
    // A reply with status 200 but no content counts as a failure, so the page does not show an
    // empty answer.
    api().server().reply(path, 200, "");
    EXPECT_EQ(Query("homework.gettaotianswer", params), "fail:-1:答案获取失败，请重新获取");
    EXPECT_EQ(Query("homework.gettaotianswer", R"({"taskId":5})"),
              "fail:-1:答案获取失败，请重新获取");
}

}  // namespace
}  // namespace querytest
