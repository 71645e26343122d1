// Score requests that store one result row, and the points and dubbing requests.
#include <gtest/gtest.h>

#include <string>

#include "tavurin/runner/integral_manager.h"
#include "tests/bridge/query_fixture.h"

namespace querytest {
namespace {

class ScoreQueryTest : public QueryTest {
  protected:
    // The answer's UUID after "ok:"; fails the test for another answer.
    std::string Uuid(const std::string& answer) {
        EXPECT_EQ(answer.size(), 39u) << answer;
        return answer.size() == 39 ? answer.substr(3) : std::string("<none>");
    }
    // Columns come back joined by "|", as in 87.4|0|1|1. The uuid is put into the statement as it
    // stands, so pass one without a single quote.
    std::string Row(const std::string& uuid, const std::string& columns) {
        return One("select " + columns + " from tav_resultlist where resultUuid = '" + uuid + "'");
    }
};

TEST_F(ScoreQueryTest, EvalScoreIsCutAndFoundAgainByItsUuid) {
    // An empty resultUuid asks for a new row, and the answer carries the UUID made for it.
    const std::string first = Uuid(
        Query("Score.SaveEvalScore",
              R"({"resultUuid":"","objId":0,"unitId":3,"unitType":5,"actionType":1,"score":87.46,)"
              R"("state":2,"fileNo":1})"));
    // The score is cut to one decimal, not rounded: 87.46 gives 87.4, where rounding would give
    // 87.5.
    EXPECT_EQ(Row(first, "fraction, isUploaded, isLocalOnly, isReady"), "87.4|0|1|1");
    EXPECT_EQ(Query("Score.SaveEvalScore",
                    "{\"resultUuid\":\"" + first + "\",\"unitType\":5,\"score\":-0.15}"),
              "ok:" + first);
    // The cut goes toward zero: -0.15 becomes -0.1, where rounding down would give -0.2.
    EXPECT_EQ(Row(first, "fraction"), "-0.1");
    // The second request brought the UUID back, so it changed the first row and added none.
    EXPECT_EQ(One("select count(*) from tav_resultlist"), "1");

    // 99/99 marks a result that is on the server already.
    const std::string sent =
        Uuid(Query("Score.SaveEvalScore",
                   R"({"resultUuid":"","unitType":5,"score":1,"state":99,"fileNo":99})"));
    // The reverse of the first row, which was not uploaded and local only.
    EXPECT_EQ(Row(sent, "isUploaded, isUploadedWav, isLocalOnly"), "1|1|0");
}

TEST_F(ScoreQueryTest, WrongParametersStoreNothing) {
    // Valid members without braces or a resultUuid, so that each use can add what it needs or
    // leave something out.
    const std::string flat =
        R"("objId":1,"unitId":2,"unitType":5,"actionType":0,"score":1,"state":0,"fileNo":0)";
    // Each row is a request, its JSON and the answer expected. The first two give a member the
    // wrong type: sendData as a number, fileNo as text. The third lacks resultUuid. A relationId
    // has to be two plain numbers around one "@": a letter, a missing or a third part, or a
    // leading space is refused, and so is 99999999999, which is beyond the 32-bit maximum of
    // 2147483647. The last row has no relationId.
    Table({
        {"Score.SaveEvalScoreEx", "{\"resultUuid\":\"\"," + flat + ",\"sendData\":5}",
         "fail:-1:参数错误，成绩写入失败"},
        {"Score.SaveKaTongScore",
         R"({"resultUuid":"","objId":1,"unitId":2,"unitType":5,"actionType":0,"score":1,)"
         R"("state":0,"fileNo":"0"})",
         "fail:-1:参数错误，成绩写入失败"},
        {"Score.SaveKaTongScoreZy", "{" + flat + "}", "fail:-1:参数错误，成绩写入失败"},
        {"Score.saveZhuanxiangTestScore", R"({"resultUuid":"u","relationId":"x@1207"})",
         "fail:-1:参数错误，成绩写入失败"},
        {"Score.saveZhuanxiangTestScore", R"({"resultUuid":"u","relationId":"3"})",
         "fail:-1:参数错误，成绩写入失败"},
        // Exactly two numbers, as the script function of the same purpose reads them.
        {"Score.saveZhuanxiangTestScore", R"({"resultUuid":"u","relationId":"3@1207@5"})",
         "fail:-1:参数错误，成绩写入失败"},
        {"Score.saveZhuanxiangTestScore", R"({"resultUuid":"u","relationId":" 3@1207"})",
         "fail:-1:参数错误，成绩写入失败"},
        {"Score.saveZhuanxiangTestScore", R"({"resultUuid":"u","relationId":"3@99999999999"})",
         "fail:-1:参数错误，成绩写入失败"},
        {"Score.SaveDanyuanListenTestScore", R"({"score":1,"trainningType":"L"})",
         "fail:-1:参数错误，成绩写入失败"},
    });
    // The object is wrapped in an array here: the parameters have to be an object at the top
    // level, whatever the array holds.
    for (const char* request :
         {"Score.SaveEvalScore", "Score.SaveEvalScoreEx", "Score.SaveKaTongScoreZy",
          "Score.SaveKaTongScore", "Score.SaveDanyuanListenTestScore",
          "Score.saveZhuanxiangTestScore"}) {
        EXPECT_EQ(Query(request, "[{\"resultUuid\":\"\"}]"), "fail:-1:参数错误，成绩写入失败")
            << request;
    }
    // Counted after all the refusals, so a row written before a check failed would show here.
    EXPECT_EQ(One("select count(*) from tav_resultlist"), "0");
}

TEST_F(ScoreQueryTest, EachSaverWritesItsRow) {
    // An integer score is a number too.
    const std::string katong = Uuid(
        Query("Score.SaveKaTongScore",
              R"({"resultUuid":"","objId":4,"unitId":2,"unitType":5,"actionType":7,"score":95,)"
              R"("state":-3,"fileNo":1})"));
    // The actionType 7 and state -3 that were sent are not what is stored: this request writes 0
    // for both. The integer 95 is stored as 95.0.
    EXPECT_EQ(Row(katong, "fraction, actionType, state"), "95.0|0|0");

    const std::string zy = R"({"resultUuid":"","objId":8,"unitId":2,"unitType":6,"score":70.19,)"
                           R"("senddata":"s"})";
    const std::string zyUuid = Uuid(Query("Score.SaveKaTongScoreZy", zy));
    EXPECT_EQ(Row(zyUuid, "fraction, sendData"), "70.1|s");
    // The same request again, still with an empty resultUuid: the row is found by its other
    // values, so the count below stays at 1.
    Query("Score.SaveKaTongScoreZy", zy);
    EXPECT_EQ(One("select count(*) from tav_resultlist where objId = 8"), "1");

    const std::string ex = Uuid(
        Query("Score.SaveEvalScoreEx",
              R"({"resultUuid":"","objId":1,"unitId":2,"unitType":5,"actionType":0,"score":9.99,)"
              R"("state":0,"fileNo":0,"sendData":"答案"})"));
    // 9.99 is cut to 9.9 and not carried up to 10.0; the Chinese text comes back unchanged.
    EXPECT_EQ(Row(ex, "fraction, sendData"), "9.9|答案");

    EXPECT_EQ(Query("Score.saveZhuanxiangTestScore",
                    R"({"resultUuid":"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee","relationId":"3@1207",)"
                    R"("score":66})"),
              "ok:aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee");
    // "3@1207" is split into state 3 and unitId 1207. No row had this UUID before, so one is made
    // under the UUID given, not under a new one.
    EXPECT_EQ(Row("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee", "state, unitId, objId, type, fraction"),
              "3|1207|0|22|66.0");

    const std::string danyuan =
        Uuid(Query("Score.SaveDanyuanListenTestScore",
                   R"({"actiontype":4,"score":80.5,"relationId":"1207","trainningType":"W"})"));
    // Here relationId is a single number and goes to unitId whole, without the "@" form.
    EXPECT_EQ(Row(danyuan, "type, unitId, objId, fraction"), "21|1207|0|80.5");
}

TEST_F(ScoreQueryTest, NothingWrittenIsAFailureNotASavedResult) {
    runner->CloseUserDatabase(-1);  // nobody logged in: no database to write to
    // The parameters are good enough to be read, so the answers are the write failure's text and
    // not the one for wrong parameters.
    Table({
        {"Score.SaveEvalScore", R"({"resultUuid":"","unitType":5,"score":1})",
         "fail:-1:成绩写入失败"},
        {"Score.SaveKaTongScoreZy", R"({"resultUuid":"","senddata":""})", "fail:-1:成绩写入失败"},
        {"Score.SaveDanyuanListenTestScore", R"({"relationId":"1","trainningType":"L"})",
         "fail:-1:成绩写入失败"},
        {"Score.SaveListenTestScore",
         R"({"relationId":"r","taskId":"1","resultUuid":"","paramData":"5","answer":[]})",
         "fail:-1:成绩写入失败"},
        {"Score.SaveTingShuoScore", R"({"resultUuid":""})", "fail:-1:成绩写入失败"},
    });
}

class PointsQueryTest : public QueryTest {};

TEST_F(PointsQueryTest, PointsAreRecordedOrTheWriteFailureAnswered) {
    // Wrong parameters are a missing fraction and a fraction sent as text. Type 0 can be read but
    // earns nothing to write, so it gets the other failure text.
    Table({
        {"Score.SaveIntegrationValue",
         R"({"actionType":1,"relationId":2,"level":1,"fraction":99.99})", "ok:"},
        {"Score.SaveIntegrationValue", R"({"actionType":1,"relationId":2,"level":1})",
         "fail:-1:参数错误，积分写入失败"},
        {"Score.AddIntegration", R"({"type":0,"objId":1,"fraction":90})", "fail:-1:写入积分失败"},
        {"Score.AddIntegration", R"({"type":1,"objId":1,"fraction":"90"})",
         "fail:-1:参数错误，积分写入失败"},
    });
    // Points are cut like scores: 99.99 is stored as 99.9.
    EXPECT_EQ(One("select fraction, isUploaded from tav_integrationvaluerecord"), "99.9|0");

    for (int type = 1; type <= 16; ++type) {
        // The expected value comes from the same calculation, so this checks that the answer
        // reports it, not that the points themselves are right.
        const double points = IntegralManager::CalcIntegral(type, 100);
        char text[32];
        // %g drops trailing zeros, so 5.0 is written 5 and 2.5 stays 2.5. It needs at most 13
        // characters, well within the buffer.
        std::snprintf(text, sizeof(text), "%g", points);
        EXPECT_EQ(Query("Score.AddIntegration",
                        "{\"type\":" + std::to_string(type) + ",\"objId\":5,\"fraction\":100}"),
                  std::string("ok:{\"integralValue\": ") + text + "}")
            << type;
    }
}

TEST_F(PointsQueryTest, DubbingRequestsAnswerTheirMessages) {
    // Leaves out publicType, so the rows below can send it as text, omit it or send it as a
    // number; only the number is accepted.
    const std::string saved = R"("resultUuid":"","unitId":1,"publicName":"p","mp4File":"f",)"
                              R"("paramData":"","fraction":80)";
    Table({
        {"Score.PublishDubbingData",
         R"({"unitId":1,"publicName":"p","publicType":0,"mp3File":7,"fraction":1})",
         "fail:-1:参数错误，分享失败"},
        {"Score.ZuoyeDubbingData",
         R"({"unitId":1,"publicName":"p","publicType":0,"mp3File":"x","fraction":1})",
         "fail:-1:参数错误，分享失败"},
        {"Score.ZuoyeDubbingData",
         R"({"unitId":1,"publicName":"p","publicType":0,"mp3File":"x","fraction":1,)"
         R"("resultUuid":"u"})",
         "fail:-1:写入分享信息失败，请重试"},
        {"Score.SaveMyDubbingData", "{" + saved + ",\"publicType\":\"99\"}",
         "fail:-1:参数错误， 保存配音失败"},
        {"Score.SaveMyDubbingDataZy", "{" + saved + "}", "fail:-1:参数错误， 保存配音失败"},
        // Whatever the store did, this one answers the empty text.
        {"Score.SaveMyDubbingData", "{" + saved + ",\"publicType\":99}", "ok:"},
    });
}

}  // namespace
}  // namespace querytest

namespace querytest {
namespace {

// Page texts that reach SQL values: each is stored exactly as sent (bound, never spliced), a
// hostile identity updates no other row, and the table stays whole.
TEST_F(ScoreQueryTest, HostileSqlValuesAreStoredVerbatim) {
    const std::string flat =
        R"("objId":1,"unitId":2,"unitType":5,"actionType":0,"score":1,"state":0,"fileNo":0)";
    // An ordinary row with score 1, kept to show at the end that the hostile requests did not
    // touch it.
    const std::string other =
        Uuid(Query("Score.SaveEvalScore", "{\"resultUuid\":\"\"," + flat + "}"));
    struct Case {
        const char* name;
        std::string json;      // the sendData as a JSON string literal
        std::string expected;  // the bytes stored
    } const cases[] = {
        {"quotes", R"("it's \"quoted\"")", "it's \"quoted\""},
        {"statement break", R"("x'); DROP TABLE tav_resultlist; --")",
         "x'); DROP TABLE tav_resultlist; --"},
        {"comment and backslash", R"("a\\' /* b */ -- c")", "a\\' /* b */ -- c"},
        {"wildcards", R"("%_%")", "%_%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string uuid =
            Uuid(Query("Score.SaveEvalScoreEx",
                       "{\"resultUuid\":\"\"," + flat + ",\"sendData\":" + c.json + "}"));
        // Reads the stored value directly and compares the whole text; the count and the pointer
        // are checked first because a missing row would leave nothing to read.
        sql::RecordSet set(userDb().handle());
        ASSERT_TRUE(
            set.query("select sendData from tav_resultlist where resultUuid = '" + uuid + "'"));
        ASSERT_GT(set.count(), 0);
        const sql::Value* value = set.firstValue();
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->asString(), c.expected);
    }
    // Page texts are converted to the code page as C texts, which end at a zero byte: a text
    // holding one is refused (the parameters cannot be read), never stored cut short.
    const std::string rows = One("select count(*) from tav_resultlist");
    EXPECT_EQ(Query("Score.SaveEvalScoreEx",
                    "{\"resultUuid\":\"\"," + flat +
                        R"(,"sendData":"before\u0000after'); DROP TABLE tav_resultlist; --"})"),
              "fail:-1:参数错误，成绩写入失败");
    // One ordinary row and four from the cases make 5, and the refused request must leave it
    // there.
    EXPECT_EQ(One("select count(*) from tav_resultlist"), rows);
    // So is a score that is no finite number once cut to one decimal.
    EXPECT_EQ(
        Query("Score.SaveEvalScoreEx", R"({"resultUuid":"","objId":1,"unitId":2,"unitType":5,)"
                                       R"("actionType":0,"score":-1e308,"state":0,"fileNo":0})")
            .substr(0, 5),
        "fail:");
    // -1e308 is itself a finite double, but ten times that lies past the limit of about 1.8e308,
    // so cutting it by way of tenths overflows.
    EXPECT_EQ(One("select count(*) from tav_resultlist"), rows);
    // An identity that would match every row if it were spliced into the statement.
    EXPECT_EQ(
        Query("Score.SaveEvalScore", R"({"resultUuid":"x' OR '1'='1","unitType":5,"score":42})")
            .substr(0, 3),
        "ok:");
    // Spliced in, the condition would be true for all rows and set this score to 42 as well; it
    // still has its own 1.0.
    EXPECT_EQ(Row(other, "fraction"), "1.0");
    // Exactly one row has the new score, the one written for this request.
    EXPECT_EQ(One("select count(*) from tav_resultlist where fraction = 42"), "1");
    EXPECT_EQ(One("PRAGMA integrity_check"), "ok");
}

}  // namespace
}  // namespace querytest
