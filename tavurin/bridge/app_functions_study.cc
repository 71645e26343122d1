// The functions of `app` for the pupil's study data: current books, unit information, score
// rows, points, task and activity submissions, exam answers and counters. Each calls one store
// operation of the renderer's service object and passes the arguments on in their order.
#include <charconv>

#include "common/string_util.h"
#include "tavurin/bridge/app_function_kit.h"

namespace tav::bridge {

namespace {

// resultUuid, objId, unitId, unitType, actionType, score, state, fileNo.
constexpr char kEvalScoreKinds[] = "siiiinii";
// The same eight and a sendData text.
constexpr char kEvalScoreExKinds[] =
    "siiiinii"
    "s";
// The same eight and a sendData read without a test.
constexpr char kKaTongKinds[] =
    "siiiinii"
    ".";
// resultUuid, task id, action type (any number), then relation id, score, answers and result
// type read without a test.
constexpr char kListenTestKinds[] = "sin....";

// A score argument read without a type test: as a number, so that fractions survive.
double ScoreOf(const AppCall& c, std::size_t i) { return c.Number(i); }

// "<state>@<unit id>", both decimal integers; false for any other shape.
bool ParseZhuanxiangRelation(const std::string& relationId, int32_t& state, int32_t& unitId) {
    const std::vector<std::string> pieces = StringUtil::Split(relationId, "@", false);
    if (pieces.size() != 2) return false;
    auto parse = [](const std::string& text, int32_t& out) {
        const char* end = text.data() + text.size();
        auto [ptr, ec] = std::from_chars(text.data(), end, out);
        return ec == std::errc() && ptr == end;
    };
    return parse(pieces[0], state) && parse(pieces[1], unitId);
}

void AddBookFunctions(AppFunctionMap& table) {
    table.insert({
        {"setUserCurBook", RunnerFunction(1, "i",
                                          [](const AppCall& c, TavRunner& r) {
                                              c.ReturnBool(r.SetUserCurBook(c.Int(0)));
                                          })},
        {"getUserCurBook",
         RunnerFunction(0, "",
                        [](const AppCall& c, TavRunner& r) { c.ReturnInt(r.GetUserCurBook()); })},
        {"setUserCurBookExt", RunnerFunction(1, "i",
                                             [](const AppCall& c, TavRunner& r) {
                                                 c.ReturnBool(r.SetUserCurBookExt(c.Int(0)));
                                             })},
        {"getUserCurBookExt",
         RunnerFunction(
             0, "", [](const AppCall& c, TavRunner& r) { c.ReturnInt(r.GetUserCurBookExt()); })},
        {"setUserCurBookPhonics", RunnerFunction(1, "i",
                                                 [](const AppCall& c, TavRunner& r) {
                                                     c.ReturnBool(
                                                         r.SetUserCurBookPhonics(c.Int(0)));
                                                 })},
        {"getUserCurBookPhonics", RunnerFunction(0, "",
                                                 [](const AppCall& c, TavRunner& r) {
                                                     c.ReturnInt(r.GetUserCurBookPhonics());
                                                 })},
        {"setUserCurBookExercise", RunnerFunction(1, "i",
                                                  [](const AppCall& c, TavRunner& r) {
                                                      c.ReturnBool(
                                                          r.SetUserCurBookExercise(c.Int(0)));
                                                  })},
        {"getUserCurBookExercise", RunnerFunction(0, "",
                                                  [](const AppCall& c, TavRunner& r) {
                                                      c.ReturnInt(r.GetUserCurBookExercise());
                                                  })},
        {"getPartAbcUnitInfo",
         RunnerFunction(4, "iiia",
                        [](const AppCall& c, TavRunner& r) {
                            // Unit type 7: the units of the test catalogue.
                            const int32_t unitType = c.Int(2);
                            c.ReturnAnsi(unitType == 7
                                             ? r.GetTestCatalogUnitInfo(c.Int(0), c.Int(1),
                                                                        c.Ansi(3))
                                             : r.GetPartAbcUnitInfo(c.Int(0), c.Int(1), unitType,
                                                                    c.Ansi(3)));
                        })},
        {"loadUnitTypeContentMap", RunnerFunction(0, "",
                                                  [](const AppCall& c, TavRunner& r) {
                                                      c.ReturnBool(r.LoadUnitTypeContentMap());
                                                  })},
    });
}

void AddScoreFunctions(AppFunctionMap& table) {
    table.insert({
        {"saveEvalScore", RunnerFunction(8, kEvalScoreKinds,
                                         [](const AppCall& c, TavRunner& r) {
                                             c.ReturnUtf8(r.SaveEvalScore(
                                                 c.Utf8(0), c.Int(1), c.Int(2), c.Int(3), c.Int(4),
                                                 c.Number(5), c.Int(6), c.Int(7)));
                                         })},
        {"saveTingShuoScore", RunnerFunction(8, kEvalScoreKinds,
                                             [](const AppCall& c, TavRunner& r) {
                                                 c.ReturnUtf8(r.SaveTingShuoScore(
                                                     c.Utf8(0), c.Int(1), c.Int(2), c.Int(3),
                                                     c.Int(4), c.Number(5), c.Int(6), c.Int(7)));
                                             })},
        {"saveTingShuoTestScore", RunnerFunction(8, kEvalScoreKinds,
                                                 [](const AppCall& c, TavRunner& r) {
                                                     c.ReturnUtf8(r.SaveTingShuoTestScore(
                                                         c.Utf8(0), c.Int(1), c.Int(2), c.Int(3),
                                                         c.Int(4), c.Number(5), c.Int(6),
                                                         c.Int(7)));
                                                 })},
        {"SaveKaTongScore", RunnerFunction(9, kKaTongKinds,
                                           [](const AppCall& c, TavRunner& r) {
                                               c.ReturnUtf8(r.SaveKaTongScore(
                                                   c.Utf8(0), c.Int(1), c.Int(2), c.Int(3),
                                                   c.Int(4), c.Number(5), c.Int(6), c.Int(7),
                                                   c.Utf8(8)));
                                           })},
        {"saveEvalScoreEx", RunnerFunction(9, kEvalScoreExKinds,
                                           [](const AppCall& c, TavRunner& r) {
                                               c.ReturnUtf8(r.SaveEvalScoreEx(
                                                   c.Utf8(0), c.Int(1), c.Int(2), c.Int(3),
                                                   c.Int(4), c.Number(5), c.Int(6), c.Int(7),
                                                   c.Utf8(8)));
                                           })},
        {"saveQytkScore", RunnerFunction(9, kEvalScoreExKinds,
                                         [](const AppCall& c, TavRunner& r) {
                                             c.ReturnUtf8(r.SaveQytkScore(
                                                 c.Utf8(0), c.Int(1), c.Int(2), c.Int(3), c.Int(4),
                                                 c.Number(5), c.Int(6), c.Int(7), c.Utf8(8)));
                                         })},
        {"saveTaotiScore", RunnerFunction(7, "sins...",
                                          [](const AppCall& c, TavRunner& r) {
                                              c.ReturnUtf8(r.SaveTaotiScore(
                                                  c.Utf8(0), c.Int(1), c.Number(2), c.Utf8(3),
                                                  c.Int(4), c.Int(5), c.Int(6)));
                                          })},
        {"SaveListenTestScore", RunnerFunction(7, kListenTestKinds,
                                               [](const AppCall& c, TavRunner& r) {
                                                   c.ReturnUtf8(r.SaveListenTestScore(
                                                       c.Utf8(0), c.Int(1), c.Int(2), c.Utf8(3),
                                                       ScoreOf(c, 4), c.Utf8(5), c.Int(6)));
                                               })},
        {"SaveDanyuanListenTestScore", RunnerFunction(7, kListenTestKinds,
                                                      [](const AppCall& c, TavRunner& r) {
                                                          c.ReturnUtf8(r.SaveDanyuanListenTestScore(
                                                              c.Utf8(0), c.Int(1), c.Int(2),
                                                              c.Utf8(3), ScoreOf(c, 4), c.Utf8(5),
                                                              c.Int(6)));
                                                      })},
        // As the score request of the same name: relationId "<state>@<unit id>", a new ready
        // row of type 22 under the page's UUID. The task id, action type and result type of
        // the shared parameter list do not apply to this row. A relation id of another shape
        // stores nothing and answers the empty text.
        {"saveZhuanxiangTestScore", RunnerFunction(7, kListenTestKinds,
                                                   [](const AppCall& c, TavRunner& r) {
                                                       int32_t state = 0;
                                                       int32_t unitId = 0;
                                                       const std::string relationId = c.Utf8(3);
                                                       if (!ParseZhuanxiangRelation(
                                                               relationId, state, unitId)) {
                                                           c.ReturnUtf8("");
                                                           return;
                                                       }
                                                       c.ReturnUtf8(r.SaveZhuanxiangTestScore(
                                                           c.Utf8(0), unitId, state, relationId,
                                                           ScoreOf(c, 4), c.Utf8(5), 22));
                                                   })},
        {"saveIntegrationValue", RunnerFunction(4, "iiin",
                                                [](const AppCall& c, TavRunner& r) {
                                                    c.ReturnBool(r.SaveIntegrationValue(
                                                        c.Int(0), c.Int(1), c.Int(2), c.Number(3)));
                                                })},
    });
}

void AddTaskFunctions(AppFunctionMap& table) {
    table.insert({
        {"getTaskListNum",
         RunnerFunction(0, "",
                        [](const AppCall& c, TavRunner& r) { c.ReturnInt(r.GetTaskListNum()); })},
        {"getTaskHistoryListNum", RunnerFunction(0, "",
                                                 [](const AppCall& c, TavRunner& r) {
                                                     c.ReturnInt(r.GetTaskHistoryListNum());
                                                 })},
        {"submitTask",
         RunnerFunction(
             1, "i", [](const AppCall& c, TavRunner& r) { c.ReturnBool(r.SubmitTask(c.Int(0))); })},
        {"submitActivityTask", RunnerFunction(3, "iii",
                                              [](const AppCall& c, TavRunner& r) {
                                                  c.ReturnBool(r.SubmitActivityTask(
                                                      c.Int(0), c.Int(1), c.Int(2)));
                                              })},
        {"sendEvaluationScore", RunnerFunction(5, "innss",
                                               [](const AppCall& c, TavRunner& r) {
                                                   c.ReturnBool(r.SendEvaluationScore(
                                                       c.Int(0), c.Number(1), c.Number(2),
                                                       c.Utf8(3), c.Utf8(4)));
                                               })},
        {"sendEvaluationScoreEx", RunnerFunction(8, "iinnssss",
                                                 [](const AppCall& c, TavRunner& r) {
                                                     c.ReturnBool(r.SendEvaluationScoreEx(
                                                         c.Int(0), c.Int(1), c.Number(2),
                                                         c.Number(3), c.Utf8(4), c.Utf8(5),
                                                         c.Utf8(6), c.Utf8(7)));
                                                 })},
        {"alreadyOnceExitTest", RunnerFunction(2, "ii",
                                               [](const AppCall& c, TavRunner& r) {
                                                   c.ReturnBool(
                                                       r.AlreadyOnceExitTest(c.Int(0), c.Int(1)));
                                               })},
        {"updateAnswerStr", RunnerFunction(4, "iiss",
                                           [](const AppCall& c, TavRunner& r) {
                                               c.ReturnBool(r.UpdateAnswerStr(
                                                   c.Int(0), c.Int(1), c.Utf8(2), c.Utf8(3)));
                                           })},
        {"updateAnswerStrByActivity", RunnerFunction(4, "iiss",
                                                     [](const AppCall& c, TavRunner& r) {
                                                         c.ReturnBool(r.UpdateAnswerStrByActivity(
                                                             c.Int(0), c.Int(1), c.Utf8(2),
                                                             c.Utf8(3)));
                                                     })},
        {"isShowTestingJump", RunnerFunction(1, "i",
                                             [](const AppCall& c, TavRunner& r) {
                                                 c.ReturnBool(r.IsShowTestingJump(c.Int(0)));
                                             })},
        {"alreadyTestingOnce", RunnerFunction(1, "i",
                                              [](const AppCall& c, TavRunner& r) {
                                                  c.ReturnBool(r.AlreadyTestingOnce(c.Int(0)));
                                              })},
        {"checkHasQytk",
         RunnerFunction(0, "",
                        [](const AppCall& c, TavRunner& r) { c.ReturnInt(r.GetQytkListNum()); })},
        {"setUserJoined", RunnerFunction(2, "ii",
                                         [](const AppCall& c, TavRunner& r) {
                                             c.ReturnBool(r.SetUserJoined(c.Int(0), c.Int(1)));
                                         })},
        {"hasActivity", RunnerFunction(2, "ii",
                                       [](const AppCall& c, TavRunner& r) {
                                           bool sameCity = false;
                                           c.ReturnBool(
                                               r.HasActivity(c.Int(0), c.Int(1), sameCity));
                                       })},
        {"addTrainSpecial", RunnerFunction(2, "ii",
                                           [](const AppCall& c, TavRunner& r) {
                                               c.ReturnInt(r.AddTrainSpecial(c.Int(0), c.Int(1)));
                                           })},
        {"getTaskUploadStatus", RunnerFunction(1, "i",
                                               [](const AppCall& c, TavRunner& r) {
                                                   c.ReturnAnsi(r.GetTaskUploadStatus(c.Int(0)));
                                               })},
    });
}

}  // namespace

void AddStudyFunctions(AppFunctionMap& table) {
    AddBookFunctions(table);
    AddScoreFunctions(table);
    AddTaskFunctions(table);
}

}  // namespace tav::bridge
