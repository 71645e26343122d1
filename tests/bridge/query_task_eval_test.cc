// Exam, task, activity and upload requests; evaluation configuration, paper opening and the
// contest requests.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/des_cipher.h"
#include "common/string_util.h"
#include "tavurin/runner/result_server_backend.h"
#include "tests/bridge/query_fixture.h"

namespace querytest {
namespace {

// Sends named bridge requests with a JSON parameter text and compares the whole answer, which is
// either "ok:" with a payload or "fail:-1:" with a message. Wrong parameters, store results and
// server replies are tried in turn, so the answers tell a refused request from one that was
// carried out. Where a request stores something, the test then reads the row back from the
// database or asks the runner for the value. Contest requests go through a scripted backend that
// the test installs in the runner and takes out again.
class TaskQueryTest : public QueryTest {};

// A row is wrong in shape or type: a score or task id sent as text, a missing "answer", an object
// where an array is wanted, true for an id, or text that is no JSON at all. The message differs by
// request, so a shared check must still let each request answer with its own words.
TEST_F(TaskQueryTest, ParameterChecksAnswerEachRequestsMessage) {
    // This fragment has no braces. The rows splice it after a trailing comma and close the object
    // themselves.
    const std::string exam = R"("evalScoreDetail":"d","reportContent":"r")";
    Table({
        {"Exam.SendEvaluationScore",
         R"({"paperId":1,"paperScore":"87","evalScore":1,)" + exam + "}",
         "fail:-1:考试参数错误，写入成绩失败！"},
        {"Exam.SendEvaluationScoreEx",
         R"({"testId":1,"paperId":1,"paperScore":1,"evalScore":1,)" + exam +
             R"(,"resultContent":"c"})",
         "fail:-1:参数错误，写入考试成绩失败！"},
        {"Exam.UpdateAnswerStrByTask",
         R"({"taskId":1,"unitId":2,"unitType":3,"actionType":4,"paperScore":1,"evalScore":1,)"
         R"("evalScoreDetail":"d","answer":"a","resultContent":"c","isReportEmpty":1})",
         "fail:-1:参数错误"},
        {"Task.AddTaskAnswerStr",
         R"({"taskId":1,"unitId":2,"unitType":3,"actionType":4,"paperScore":1,"evalScore":1,)"
         R"("answer":{}})",
         "fail:-1:参数错误"},
        {"Exam.SaveQytkScore", R"({"resultUuid":"","objId":1})", "fail:-1:参数错误，成绩写入失败"},
        {"Task.SubmitTask", R"({"taskId":"1"})", "fail:-1:参数错误，请重试"},
        {"Activity.SubmitActivityTask", R"({"activityId":1,"stageId":2})",
         "fail:-1:参数错误，请重试"},
        {"Activity.SetUserJoined", R"({"activityId":1})", "fail:-1:参数错误"},
        {"Activity.HasActivity", "not json", "fail:-1:参数错误"},
        {"Upload.GetNextUploadResultWavJson", R"({"uploadId":1})", "fail:-1:参数错误"},
        {"Exam.IsShowTestingJump", "{}", "fail:-1:参数错误"},
        {"Exam.AlreadyTestingOnce", R"({"testId":true})", "fail:-1:参数错误"},
        {"Exam.UpdateAnswerStr", R"({"testId":1,"paperId":2,"answer":"a"})", "fail:-1:参数错误"},
        {"Dubbing.UpdatePublishDubbingData", R"({"unitId":1,"publicName":2,"publicType":3})",
         "fail:-1:参数错误"},
        {"Task.GetTaskUploadStatus", "", "fail:-1:参数错误"},
    });
}

// An answer that starts with "ok:" does not mean the action succeeded: an unknown task 404 is
// answered with "ok:" and isSuccess false. "fail:" appears here only when the write itself fails.
// A task without uploads gives an empty array, not an error.
TEST_F(TaskQueryTest, StoreResultsAreAnswered) {
    const std::string exam = R"("evalScoreDetail":"d","reportContent":"r")";
    Table({
        // The score row is stored; the submitting variant cannot reach the server: its write
        // failure, not the parameter message.
        {"Exam.SendEvaluationScore",
         R"({"paperId":1,"paperScore":87.46,"evalScore":1,)" + exam + "}", "ok:"},
        {"Exam.SendEvaluationScoreEx",
         R"({"testId":1,"paperId":1,"paperScore":1,"evalScore":1,)" + exam +
             R"(,"resultContent":"c","answer":"a"})",
         "fail:-1:写入考试成绩失败！"},
        {"Task.SubmitTask", R"({"taskId":404})", "ok:{\"isSuccess\": false}"},
        {"Activity.SetUserJoined", R"({"activityId":1,"stageId":2})", "ok:{\"isSuccess\": true}"},
        {"Exam.IsShowTestingJump", R"({"testId":1})", "ok:{\"isShowJump\": false}"},
        {"Exam.AlreadyTestingOnce", R"({"testId":1})", "ok:{\"isSuccess\": true}"},
        {"Task.GetTaskUploadStatus", R"({"taskId":9})", "ok:[]"},
        {"Activity.HasActivity", R"({"activityId":1,"stageId":2})",
         "ok:{\"hasActivity\": false, \"isLoaded\": false, \"isNewActivity\": false, \"url\": \"" +
             DesCipher::EncryptToHex("") + "\"}"},
    });
}

// The answer is parsed and written again without its spaces, so [ {"a" : 1}, "x" ] is stored as
// [{"a":1},"x"].
TEST_F(TaskQueryTest, TaskAnswersAreStoredAsCompactJson) {
    const std::string head =
        R"({"taskId":5,"unitId":6,"unitType":7,"actionType":0,"paperScore":80,"evalScore":70,)";
    EXPECT_EQ(Query("Task.AddTaskAnswerStr", head + R"("answer":[]})"), "ok:{\"isSuccess\": true}");
    EXPECT_EQ(Query("Task.AddTaskAnswerStr1", head + R"("answer":[ {"a" : 1}, "x" ]})"),
              "ok:{\"isSuccess\": true}");
    // Both requests reported success, yet just one row is left, the one from the second call. An
    // empty answer array is accepted but leaves no row of its own.
    EXPECT_EQ(Rows("select answer from tav_taskAnswerInfo order by answer"),
              (std::vector<std::string>{"[{\"a\":1},\"x\"]"}));
}

// The score -1.25 must be stored as -1.2. Taking the floor, or rounding halves away from zero,
// would give -1.3, which is why a negative score is used.
TEST_F(TaskQueryTest, QuestionBankScoreIsCutTowardZero) {
    const std::string answer =
        Query("Exam.SaveQytkScore",
              R"({"resultUuid":"","objId":0,"unitId":3,"unitType":31,"actionType":0,"score":-1.25,)"
              R"("state":0,"fileNo":0,"sendData":""})");
    // rfind with position 0 tests for the prefix only. It is an ASSERT because the rest of the
    // answer is used as the key of the stored row; the request sent an empty resultUuid, so the
    // new id is known only from the answer.
    ASSERT_EQ(answer.rfind("ok:", 0), 0u) << answer;
    const std::string uuid = answer.substr(3);
    EXPECT_EQ(One("select fraction from tav_resultlist where resultUuid = '" + uuid + "'"), "-1.2");
}

// Codes are accepted from a list, not from a range: 101 to 103 pass while 105, 106 and 110 are
// refused, and so are 0 and -1. The failing code is streamed into each check because all passes of
// a loop share one source line.
TEST_F(TaskQueryTest, PagesSendOnlyTheirOwnCompanionCodes) {
    for (int code : {10, 11, 12, 101, 102, 103}) {
        EXPECT_EQ(Query("Exam.SendExamMessage",
                        "{\"msgId\":" + std::to_string(code) + ",\"msgContent\":{\"a\":1}}"),
                  "ok:")
            << code;
    }
    // Login, logout, closing, evaluation logs and the companion's own codes are the client's.
    for (int code : {1, 2, 105, 106, 110, 1000, 1001, 0, -1}) {
        EXPECT_EQ(Query("Exam.SendExamMessage",
                        "{\"msgId\":" + std::to_string(code) + ",\"msgContent\":{}}"),
                  "fail:-1:参数错误")
            << code;
    }
}

// Adds the canned configuration reply and the server paths under which the tests register replies
// with api().
class EvalQueryTest : public QueryTest {
  protected:
    // Without withDebug the reply lacks the single key appEvaluationDebug and is otherwise the
    // same, so a different outcome can come only from that key. The app id is sent encrypted, and
    // the runner must later return it as plain "app-7".
    std::string ConfigReply(bool withDebug) {
        return std::string("{\"code\":0,\"xfSpeechEvaluationWindowsAppId\":\"") +
               api().encrypt("app-7") +
               "\",\"xfSpeechEvaluationForTaskEnable\":true,"
               "\"xfSpeechEvaluationForActivityEnable\":false,"
               "\"xfSpeechEvaluationForTrainingEnable\":true," +
               (withDebug ? "\"appEvaluationDebug\":true," : "") +
               "\"stAppKey\":\"k\",\"stSecretKey\":\"s\",\"stAppKeyOpen\":\"ko\","
               "\"stSecretKeyOpen\":\"so\",\"evalTypeForCartoon\":1,\"evalTypeForActivity\":2,"
               "\"evalTypeForTask\":3,\"evalTypeForTraining\":4,\"evalTypeForSpecialEvent\":5,"
               "\"evalTypeForPcExam\":6}";
    }
    static constexpr const char* kConfigPath = "/tavInterface/config/getConfig.do";
    static constexpr const char* kPaperPath = "/tavGate/api/data/listenSpeakExam/getPaperDetail";
};

// The incomplete reply has to come first. After a complete one the enable flags would already be
// set, and the check that nothing was stored could not tell the difference.
TEST_F(EvalQueryTest, ConfigurationIsStoredOnlyWhenComplete) {
    api().json(kConfigPath, ConfigReply(false));
    EXPECT_EQ(Query("Eval.GetConfig"), "fail:-1:请求配置接口失败");
    // The refused reply also carried true for this flag, so false here shows that none of it was
    // taken over before the missing key was noticed.
    EXPECT_FALSE(runner->GetXfSpeechEvaluationForTaskEnable());

    api().json(kConfigPath, ConfigReply(true));
    EXPECT_EQ(Query("Eval.GetConfig"),
              "ok:{\"isSuccess\": true, \"taskEnable\": true, \"activityEnable\": false, "
              "\"trainingEnable\": true}");
    EXPECT_TRUE(runner->GetXfSpeechEvaluationForTaskEnable());
    EXPECT_TRUE(runner->IsAppEvaluationDebug());
    EXPECT_EQ(runner->GetIFlyAppId(), "app-7");
    // The new form answers the same three flags and adds the six evalType numbers, 1 to 6 in the
    // order of the reply. Distinct values make a swapped pair visible.
    EXPECT_EQ(Query("Eval.GetConfigNew"),
              "ok:{\"isSuccess\": true, \"taskEnable\": true, \"activityEnable\": false, "
              "\"trainingEnable\": true, \"evalTypeForCartoon\": 1, \"evalTypeForActivity\": 2, "
              "\"evalTypeForTask\": 3, \"evalTypeForTraining\": 4, "
              "\"evalTypeForSpecialEvent\": 5, \"evalTypeForPcExam\": 6}");
}

// zip_ready is 1 only if data.json under unit_zip_dl/<unitType>/<unitId> holds the version the
// server names, here "5" in 31/9. A missing folder, a missing file and another version all give 0.
TEST_F(EvalQueryTest, PaperDetailTellsWhetherThePackageIsCurrent) {
    // The key contains a quote after decryption, so the answer must escape it again to remain
    // valid JSON.
    api().json(kPaperPath, "{\"code\":0,\"data\":{\"encryptKey\":\"" + api().encrypt("k\"1") +
                               "\",\"submitEvalMode\":2,\"version\":\"5\"}}");
    const std::string params = R"({"unitId":9,"unitType":31,"comeFrom":1})";
    const std::string notReady =
        "ok:{\"encryptKey\":\"k\\\"1\",\"submitEvalMode\":2,\"zip_ready\":0}";
    EXPECT_EQ(Query("listenspeak.getPaperDetail", params), notReady);
    std::filesystem::create_directories(home().path() / "unit_zip_dl/31/9");
    EXPECT_EQ(Query("listenspeak.getPaperDetail", params), notReady);  // no data.json
    home().write("unit_zip_dl/31/9/data.json", R"({"version":"5"})");
    EXPECT_EQ(Query("listenspeak.getPaperDetail", params),
              "ok:{\"encryptKey\":\"k\\\"1\",\"submitEvalMode\":2,\"zip_ready\":1}");
    // Replacing the file turns the answer back to 0, so the version is read again for each request
    // and not remembered from the last one.
    home().write("unit_zip_dl/31/9/data.json", R"({"version":"4"})");
    EXPECT_EQ(Query("listenspeak.getPaperDetail", params), notReady);
    // Absent numbers ask for unit 0; a refusal of the server answers the empty text.
    api().json(kPaperPath, R"({"code":1})");
    EXPECT_EQ(Query("listenspeak.getPaperDetail", "{}"), "ok:");
    EXPECT_EQ(Query("listenspeak.getPaperDetail", "[]"), "fail:-1:参数错误，获取试卷详情失败");
}

TEST_F(EvalQueryTest, ExerciseHistoryAnswersTheAnswerPageAddress) {
    // The space in "A B" gives the later check for unescaped spaces something to find.
    api().json("/history", R"({"code":0,"data":{"questionList":[)"
                           R"({"id":5,"userAnswer":"A B","subQuestionList":[]}]}})");
    const std::string answer = Query("Eval.GetQuestionExerciseHistory",
                                     "{\"serviceUrl\":\"" + api().url("/history?x=1") + "\"}");
    // The expected text stops at the opening bracket. The record after it is checked only for
    // having no space and for ending in a closing bracket.
    const std::string prefix = "ok:" + api().base_url() +
                               "answers/tav-web/exercise/xtk/assignExercise?viewResult=1&userId=12"
                               "&taskId=testDemo&questionIds=5&answerRecord=[";
    EXPECT_EQ(answer.rfind(prefix, 0), 0u) << answer;
    EXPECT_EQ(answer.find(' '), std::string::npos) << answer;  // the record is escaped
    EXPECT_EQ(answer.back(), ']');
    // A server that cannot be reached gives an empty success, while a serviceUrl of the wrong type
    // gives a failure with a message.
    EXPECT_EQ(Query("Eval.GetQuestionExerciseHistory", R"({"serviceUrl":"http://127.0.0.1:1/x"})"),
              "ok:");
    EXPECT_EQ(Query("Eval.GetQuestionExerciseHistory", R"({"serviceUrl":3})"),
              "fail:-1:参数错误，成绩写入失败");
}

// The contest server: refuses with a message, or accepts.
class ContestServer : public ResultServerBackend {
  public:
    // Empty means the server accepts; any other text is sent back as the message of a refusal.
    // Tests change it between requests.
    std::string refusal;
    // The payload of the latest contest call, as the backend received it. The two methods that
    // only return Answer() leave it unchanged.
    std::string lastDetail;
    // replied is true in both cases, so this backend plays a server that says no, never one that
    // is out of reach.
    ResultServerReply Answer() {
        ResultServerReply r;
        r.replied = true;
        r.success = refusal.empty();
        r.msg = refusal;
        return r;
    }
    ResultServerReply SendContestStageCache(const std::string&, int32_t, int32_t,
                                            const std::string& data) override {
        lastDetail = data;
        return Answer();
    }
    ResultServerReply SendContestResult(const std::string&, const std::string& detail) override {
        lastDetail = detail;
        return Answer();
    }
    ResultServerReply UpdateContestResult(const std::string&, const std::string& update) override {
        lastDetail = update;
        return Answer();
    }
    ResultServerReply HandInPaper(const std::string&, const std::string& answer,
                                  const std::string&) override {
        lastDetail = answer;
        // The query code is added even to a refusal; on success it becomes the payload of the
        // page's answer, "ok:Q7".
        ResultServerReply r = Answer();
        r.queryCode = "Q7";
        return r;
    }
    ResultServerReply SendEvaluationScore(const std::string&, int32_t, double, const std::string&,
                                          const std::string&, const std::string&,
                                          int32_t) override {
        return Answer();
    }
    ResultServerReply SaveMyCartoonDubResult(const std::string&, int32_t, const std::string&,
                                             int32_t, const std::string&, double,
                                             const std::string&, const std::string&,
                                             const std::string&) override {
        return Answer();
    }
};

TEST_F(EvalQueryTest, ContestRequestsPassOnTheServersWord) {
    ContestServer server;
    // The runner is given the address of a local object, so it must be reset before the test
    // returns. The checks up to that point are EXPECTs, which let a failed test still reach the
    // reset.
    runner->SetResultServerBackend(&server);
    const std::string stage =
        R"({"stageDetail":"d1","uuid":"","stageId":2,"eventId":3,"userScore":88.88})";
    EXPECT_EQ(Query("Score.SendKydsResultEx", stage), "ok:");
    EXPECT_EQ(server.lastDetail, DesCipher::EncryptToHex("d1"));
    // The message arrives as GBK bytes and must reach the page as UTF-8. An ASCII text would pass
    // without any conversion.
    server.refusal = "\xB1\xC8\xC8\xFC\xD2\xD1\xBD\xE1\xCA\xF8";  // 比赛已结束 in GBK
    EXPECT_EQ(Query("Score.SendKydsResultEx", stage), "fail:-1:比赛已结束");
    EXPECT_EQ(Query("Score.SendKydsStageCacheEx", stage), "fail:-1:比赛已结束");
    EXPECT_EQ(Query("Score.SendKydsStageCacheEx", "[]"), "fail:-1:");
    // The refusal is still set, but this request answers "ok:" all the same, unlike the two above.
    // Its success says nothing about what the server decided.
    EXPECT_EQ(Query("Score.SendKydsResultUpdateEx", R"({"resultUpdate":"u"})"), "ok:");
    EXPECT_EQ(server.lastDetail, DesCipher::EncryptToHex("u"));
    server.refusal.clear();
    EXPECT_EQ(Query("Score.SendTaotiHandInPaper", R"({"paperId":"4","answer":"a b&c"})"), "ok:Q7");
    // Escaped as the server's hand-in expects it (the request's form escapes it once more).
    EXPECT_EQ(server.lastDetail, "a%20b&c");
    EXPECT_EQ(Query("Score.SendTaotiHandInPaper", R"({"paperId":4,"answer":"a"})"),
              "fail:-1:参数错误，套题成绩写入失败");
    runner->SetResultServerBackend(nullptr);
}

// The two DubSaveTempData rows differ only in unitType: the number 13 is refused and the text "13"
// is accepted, although SaveKydsEvalScore below takes unitType as a number.
TEST_F(EvalQueryTest, ContestScoresAndDubbingStateAreStored) {
    Table({
        {"Score.SaveNewKydsMyDubbingData",
         R"({"resultUuid":"","unitId":1,"publicName":"p","publicType":98,"mp4File":"f",)"
         R"("paramData":"","fraction":95.67})",
         "fail:-1:参数错误， 保存配音失败"},
        {"Score.DubSaveTempData",
         R"({"unitId":1,"resultUuid":"u","unitType":13,"objId":2,"actionType":0,)"
         R"("detailList":"[]","paramData":"p","role":"r"})",
         "fail:-1:参数错误，临时成绩保存失败"},
        {"Score.DubSaveTempData",
         R"({"unitId":1,"resultUuid":"u","unitType":"13","objId":2,"actionType":0,)"
         R"("detailList":"[]","paramData":"p","role":"r"})",
         "ok:"},
        {"Score.SaveKydsEvalScore", R"({"resultUuid":"","serviceUrl":1})",
         "fail:-1:参数错误，成绩写入失败"},
    });
    const std::string answer = Query(
        "Score.SaveKydsEvalScore",
        R"({"resultUuid":"","objId":0,"unitId":4,"unitType":98,"score":77.77,"serviceUrl":"s"})");
    // "ok:" has 3 characters and the new id has 36. The exact length shows that nothing follows
    // the id, which is then used to find the row.
    ASSERT_EQ(answer.size(), 3u + 36u) << answer;
    // 77.77 is stored as 77.7, cut after one decimal; rounding would give 77.8. The selected
    // columns are joined with a bar.
    EXPECT_EQ(One("select fraction, serviceUrl, unitId from tav_resultlist where resultUuid = '" +
                  answer.substr(3) + "'"),
              "77.7|s|4");
}

}  // namespace
}  // namespace querytest
