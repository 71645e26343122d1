// The functions of `app` for the pupil's study data: current books, unit information, score
// rows, points, task and activity submissions, exam answers and counters. Each calls one store
// operation of the renderer's service object and passes the arguments on in their order.
#include "tavurin/bridge/app_function_kit.h"
#include "tavurin/bridge/tav_query_support.h"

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

// Texts reach the store operations in the system code page, exactly as the score and exam
// queries hand them over, so a row holds the same bytes whichever road the page took; only the
// answer documents of listening tests and question sets stay UTF-8, as the queries build them.

// A score argument read without a type test: as a number, so that fractions survive.
double ScoreOf(const AppCall& c, std::size_t i) { return c.Number(i); }

void AddBookFunctions(AppFunctionMap& table) {
    table.insert({
        {"setUserCurBook", BrowserService(1, "i",
                                          [](const AppCall& c, TavRunner& r) {
                                              c.ReturnBool(r.SetUserCurBook(c.Int(0)));
                                          })},
        {"getUserCurBook",
         BrowserService(0, "",
                        [](const AppCall& c, TavRunner& r) { c.ReturnInt(r.GetUserCurBook()); })},
        {"setUserCurBookExt", BrowserService(1, "i",
                                             [](const AppCall& c, TavRunner& r) {
                                                 c.ReturnBool(r.SetUserCurBookExt(c.Int(0)));
                                             })},
        {"getUserCurBookExt",
         BrowserService(
             0, "", [](const AppCall& c, TavRunner& r) { c.ReturnInt(r.GetUserCurBookExt()); })},
        {"setUserCurBookPhonics", BrowserService(1, "i",
                                                 [](const AppCall& c, TavRunner& r) {
                                                     c.ReturnBool(
                                                         r.SetUserCurBookPhonics(c.Int(0)));
                                                 })},
        {"getUserCurBookPhonics", BrowserService(0, "",
                                                 [](const AppCall& c, TavRunner& r) {
                                                     c.ReturnInt(r.GetUserCurBookPhonics());
                                                 })},
        {"setUserCurBookExercise", BrowserService(1, "i",
                                                  [](const AppCall& c, TavRunner& r) {
                                                      c.ReturnBool(
                                                          r.SetUserCurBookExercise(c.Int(0)));
                                                  })},
        {"getUserCurBookExercise", BrowserService(0, "",
                                                  [](const AppCall& c, TavRunner& r) {
                                                      c.ReturnInt(r.GetUserCurBookExercise());
                                                  })},
        {"getPartAbcUnitInfo",
         BrowserService(4, "iiia",
                        [](const AppCall& c, TavRunner& r) {
                            // Unit type 7: the units of the test catalogue.
                            const int32_t unitType = c.Int(2);
                            c.ReturnAnsi(unitType == 7 ? r.GetTestCatalogUnitInfo(
                                                             c.Int(0), c.Int(1), c.Ansi(3))
                                                       : r.GetPartAbcUnitInfo(c.Int(0), c.Int(1),
                                                                              unitType, c.Ansi(3)));
                        })},
        {"loadUnitTypeContentMap", BrowserService(0, "",
                                                  [](const AppCall& c, TavRunner& r) {
                                                      c.ReturnBool(r.LoadUnitTypeContentMap());
                                                  })},
    });
}

void AddScoreFunctions(AppFunctionMap& table) {
    table.insert({
        {"saveEvalScore", BrowserService(8, kEvalScoreKinds,
                                         [](const AppCall& c, TavRunner& r) {
                                             c.ReturnAnsi(r.SaveEvalScore(
                                                 c.Ansi(0), c.Int(1), c.Int(2), c.Int(3), c.Int(4),
                                                 c.Number(5), c.Int(6), c.Int(7)));
                                         })},
        {"saveTingShuoScore", BrowserService(8, kEvalScoreKinds,
                                             [](const AppCall& c, TavRunner& r) {
                                                 c.ReturnAnsi(r.SaveTingShuoScore(
                                                     c.Ansi(0), c.Int(1), c.Int(2), c.Int(3),
                                                     c.Int(4), c.Number(5), c.Int(6), c.Int(7)));
                                             })},
        {"saveTingShuoTestScore", BrowserService(8, kEvalScoreKinds,
                                                 [](const AppCall& c, TavRunner& r) {
                                                     c.ReturnAnsi(r.SaveTingShuoTestScore(
                                                         c.Ansi(0), c.Int(1), c.Int(2), c.Int(3),
                                                         c.Int(4), c.Number(5), c.Int(6),
                                                         c.Int(7)));
                                                 })},
        {"SaveKaTongScore", BrowserService(9, kKaTongKinds,
                                           [](const AppCall& c, TavRunner& r) {
                                               c.ReturnAnsi(r.SaveKaTongScore(
                                                   c.Ansi(0), c.Int(1), c.Int(2), c.Int(3),
                                                   c.Int(4), c.Number(5), c.Int(6), c.Int(7),
                                                   c.Ansi(8)));
                                           })},
        {"saveEvalScoreEx", BrowserService(9, kEvalScoreExKinds,
                                           [](const AppCall& c, TavRunner& r) {
                                               c.ReturnAnsi(r.SaveEvalScoreEx(
                                                   c.Ansi(0), c.Int(1), c.Int(2), c.Int(3),
                                                   c.Int(4), c.Number(5), c.Int(6), c.Int(7),
                                                   c.Ansi(8)));
                                           })},
        {"saveQytkScore", BrowserService(9, kEvalScoreExKinds,
                                         [](const AppCall& c, TavRunner& r) {
                                             c.ReturnAnsi(r.SaveQytkScore(
                                                 c.Ansi(0), c.Int(1), c.Int(2), c.Int(3), c.Int(4),
                                                 c.Number(5), c.Int(6), c.Int(7), c.Ansi(8)));
                                         })},
        {"saveTaotiScore", BrowserService(7, "sins...",
                                          [](const AppCall& c, TavRunner& r) {
                                              c.ReturnAnsi(r.SaveTaotiScore(
                                                  c.Ansi(0), c.Int(1), c.Number(2), c.Utf8(3),
                                                  c.Int(4), c.Int(5), c.Int(6)));
                                          })},
        {"SaveListenTestScore", BrowserService(7, kListenTestKinds,
                                               [](const AppCall& c, TavRunner& r) {
                                                   c.ReturnAnsi(r.SaveListenTestScore(
                                                       c.Ansi(0), c.Int(1), c.Int(2), c.Ansi(3),
                                                       ScoreOf(c, 4), c.Utf8(5), c.Int(6)));
                                               })},
        {"SaveDanyuanListenTestScore", BrowserService(7, kListenTestKinds,
                                                      [](const AppCall& c, TavRunner& r) {
                                                          c.ReturnAnsi(r.SaveDanyuanListenTestScore(
                                                              c.Ansi(0), c.Int(1), c.Int(2),
                                                              c.Ansi(3), ScoreOf(c, 4), c.Utf8(5),
                                                              c.Int(6)));
                                                      })},
        // As the score request of the same name: relationId "<state>@<unit id>", a new ready
        // row of type 22 under the page's UUID. The task id, action type and result type of
        // the shared parameter list do not apply to this row. A relation id of another shape
        // stores nothing and answers the empty text.
        {"saveZhuanxiangTestScore", BrowserService(7, kListenTestKinds,
                                                   [](const AppCall& c, TavRunner& r) {
                                                       int32_t state = 0;
                                                       int32_t unitId = 0;
                                                       const std::string relationId = c.Ansi(3);
                                                       if (!ParseStateAndUnit(relationId, state,
                                                                              unitId)) {
                                                           c.ReturnAnsi("");
                                                           return;
                                                       }
                                                       c.ReturnAnsi(r.SaveZhuanxiangTestScore(
                                                           c.Ansi(0), unitId, state, relationId,
                                                           ScoreOf(c, 4), c.Utf8(5), 22));
                                                   })},
        {"saveIntegrationValue", BrowserService(4, "iiin",
                                                [](const AppCall& c, TavRunner& r) {
                                                    c.ReturnBool(r.SaveIntegrationValue(
                                                        c.Int(0), c.Int(1), c.Int(2), c.Number(3)));
                                                })},
    });
}

void AddTaskFunctions(AppFunctionMap& table) {
    table.insert({
        {"getTaskListNum",
         BrowserService(0, "",
                        [](const AppCall& c, TavRunner& r) { c.ReturnInt(r.GetTaskListNum()); })},
        {"getTaskHistoryListNum", BrowserService(0, "",
                                                 [](const AppCall& c, TavRunner& r) {
                                                     c.ReturnInt(r.GetTaskHistoryListNum());
                                                 })},
        {"submitTask",
         BrowserService(
             1, "i", [](const AppCall& c, TavRunner& r) { c.ReturnBool(r.SubmitTask(c.Int(0))); })},
        {"submitActivityTask", BrowserService(3, "iii",
                                              [](const AppCall& c, TavRunner& r) {
                                                  c.ReturnBool(r.SubmitActivityTask(
                                                      c.Int(0), c.Int(1), c.Int(2)));
                                              })},
        {"sendEvaluationScore", BrowserService(5, "innss",
                                               [](const AppCall& c, TavRunner& r) {
                                                   c.ReturnBool(r.SendEvaluationScore(
                                                       c.Int(0), c.Number(1), c.Number(2),
                                                       c.Ansi(3), c.Ansi(4)));
                                               })},
        {"sendEvaluationScoreEx", BrowserService(8, "iinnssss",
                                                 [](const AppCall& c, TavRunner& r) {
                                                     c.ReturnBool(r.SendEvaluationScoreEx(
                                                         c.Int(0), c.Int(1), c.Number(2),
                                                         c.Number(3), c.Ansi(4), c.Ansi(5),
                                                         c.Ansi(6), c.Ansi(7)));
                                                 })},
        {"alreadyOnceExitTest", BrowserService(2, "ii",
                                               [](const AppCall& c, TavRunner& r) {
                                                   c.ReturnBool(
                                                       r.AlreadyOnceExitTest(c.Int(0), c.Int(1)));
                                               })},
        {"updateAnswerStr", BrowserService(4, "iiss",
                                           [](const AppCall& c, TavRunner& r) {
                                               c.ReturnBool(r.UpdateAnswerStr(
                                                   c.Int(0), c.Int(1), c.Ansi(2), c.Ansi(3)));
                                           })},
        {"updateAnswerStrByActivity", BrowserService(4, "iiss",
                                                     [](const AppCall& c, TavRunner& r) {
                                                         c.ReturnBool(r.UpdateAnswerStrByActivity(
                                                             c.Int(0), c.Int(1), c.Ansi(2),
                                                             c.Ansi(3)));
                                                     })},
        {"isShowTestingJump", BrowserService(1, "i",
                                             [](const AppCall& c, TavRunner& r) {
                                                 c.ReturnBool(r.IsShowTestingJump(c.Int(0)));
                                             })},
        {"alreadyTestingOnce", BrowserService(1, "i",
                                              [](const AppCall& c, TavRunner& r) {
                                                  c.ReturnBool(r.AlreadyTestingOnce(c.Int(0)));
                                              })},
        {"checkHasQytk",
         BrowserService(0, "",
                        [](const AppCall& c, TavRunner& r) { c.ReturnInt(r.GetQytkListNum()); })},
        {"setUserJoined", BrowserService(2, "ii",
                                         [](const AppCall& c, TavRunner& r) {
                                             c.ReturnBool(r.SetUserJoined(c.Int(0), c.Int(1)));
                                         })},
        {"hasActivity", BrowserService(2, "ii",
                                       [](const AppCall& c, TavRunner& r) {
                                           bool sameCity = false;
                                           c.ReturnBool(
                                               r.HasActivity(c.Int(0), c.Int(1), sameCity));
                                       })},
        {"addTrainSpecial", BrowserService(2, "ii",
                                           [](const AppCall& c, TavRunner& r) {
                                               c.ReturnInt(r.AddTrainSpecial(c.Int(0), c.Int(1)));
                                           })},
        {"getTaskUploadStatus", BrowserService(1, "i",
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
