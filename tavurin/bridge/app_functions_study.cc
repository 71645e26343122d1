// The members of `app` from `getPartAbcUnitInfo` to `submitActivityTask` in the extension's
// source order: unit information, the current books, score rows, points records, the module
// mask, the evaluation mode, UUIDs and task submissions. Each store function calls one store
// operation of the service object and passes the arguments on in their order.
#include <utility>

#include "tavurin/bridge/app_function_kit.h"
#include "tavurin/bridge/tav_query_support.h"

namespace tav::bridge {

namespace {

// resultUuid, objId, unitId, unitType, actionType, score, state, fileNo.
constexpr AppParams kEvalScoreParams =
    "resultUuid:s objId:i unitId:i unitType:i actionType:i score:n state:i fileNo:i";
// The same eight and a sendData text.
constexpr AppParams kEvalScoreExParams =
    "resultUuid:s objId:i unitId:i unitType:i actionType:i score:n state:i fileNo:i sendData:s";
// The same eight and a sendData read without a test.
constexpr AppParams kKaTongParams =
    "resultUuid:s objId:i unitId:i unitType:i actionType:i score:n state:i fileNo:i sendData:.";
// resultUuid, task id, action type (any number), then relation id, score, answers and result
// type read without a test. The native side reads seven: the seventh is the result type of the
// stored row.
constexpr AppParams kListenTestParams =
    "resultUuid:s taskid:i actiontype:n relationId:. score:. answers:. resultType:.";

// Texts reach the store operations in the system code page, exactly as the score and exam
// queries hand them over, so a row holds the same bytes whichever road the page took; only the
// answer documents of listening tests and question sets stay UTF-8, as the queries build them.

// A score argument read without a type test: as a number, so that fractions survive.
double ScoreOf(const AppCall& c, std::size_t i) { return c.Number(i); }

// Unit information and the current book of each kind.
AppFunctionList UnitAndBookFunctions() {
    return {
        {"getPartAbcUnitInfo", "objId:i unitId:i unitType:i grade:a",
         BrowserService([](const AppCall& c, TavRunner& r) {
             // Unit type 7: the units of the test catalogue.
             const int32_t unitType = c.Int(2);
             c.ReturnAnsi(unitType == 7
                              ? r.GetTestCatalogUnitInfo(c.Int(0), c.Int(1), c.Ansi(3))
                              : r.GetPartAbcUnitInfo(c.Int(0), c.Int(1), unitType, c.Ansi(3)));
         })},
        {"setUserCurBook", "bookId:i", BrowserService([](const AppCall& c, TavRunner& r) {
             c.ReturnBool(r.SetUserCurBook(c.Int(0)));
         })},
        {"getUserCurBook", "",
         BrowserService([](const AppCall& c, TavRunner& r) { c.ReturnInt(r.GetUserCurBook()); })},
        {"setUserCurBookExt", "bookExtId:i", BrowserService([](const AppCall& c, TavRunner& r) {
             c.ReturnBool(r.SetUserCurBookExt(c.Int(0)));
         })},
        {"getUserCurBookExt", "", BrowserService([](const AppCall& c, TavRunner& r) {
             c.ReturnInt(r.GetUserCurBookExt());
         })},
        {"setUserCurBookPhonics", "bookPhonicsId:i",
         BrowserService([](const AppCall& c, TavRunner& r) {
             c.ReturnBool(r.SetUserCurBookPhonics(c.Int(0)));
         })},
        {"getUserCurBookPhonics", "", BrowserService([](const AppCall& c, TavRunner& r) {
             c.ReturnInt(r.GetUserCurBookPhonics());
         })},
        {"setUserCurBookExercise", "bookExerciseId:i",
         BrowserService([](const AppCall& c, TavRunner& r) {
             c.ReturnBool(r.SetUserCurBookExercise(c.Int(0)));
         })},
        {"getUserCurBookExercise", "", BrowserService([](const AppCall& c, TavRunner& r) {
             c.ReturnInt(r.GetUserCurBookExercise());
         })},
    };
}

// Score rows of evaluated units and of listening-speaking units and tests.
AppFunctionList EvalScoreFunctions() {
    return {
        {"saveEvalScore", kEvalScoreParams, BrowserService([](const AppCall& c, TavRunner& r) {
             c.ReturnAnsi(r.SaveEvalScore(c.Ansi(0), c.Int(1), c.Int(2), c.Int(3), c.Int(4),
                                          c.Number(5), c.Int(6), c.Int(7)));
         })},
        {"saveTingShuoScore", kEvalScoreParams, BrowserService([](const AppCall& c, TavRunner& r) {
             c.ReturnAnsi(r.SaveTingShuoScore(c.Ansi(0), c.Int(1), c.Int(2), c.Int(3), c.Int(4),
                                              c.Number(5), c.Int(6), c.Int(7)));
         })},
        {"saveTingShuoTestScore", kEvalScoreParams,
         BrowserService([](const AppCall& c, TavRunner& r) {
             c.ReturnAnsi(r.SaveTingShuoTestScore(c.Ansi(0), c.Int(1), c.Int(2), c.Int(3), c.Int(4),
                                                  c.Number(5), c.Int(6), c.Int(7)));
         })},
    };
}

// The module mask, the evaluation mode, new UUIDs and points records.
AppFunctionList ModeAndPointsFunctions() {
    return {
        {"getUserModuleMaskByMId", "mId:s", RunnerFunction([](const AppCall& c, TavRunner& r) {
             c.ReturnInt(r.GetUserModuleMaskByMId(c.Utf8(0)));
         })},
        {"isRealTimeEvalMode", "", AnyCount(RunnerFunction([](const AppCall& c, TavRunner& r) {
             c.ReturnBool(r.IsRealTimeEvalMode());
         }))},
        {"createUuid", "", AnyCount({[](const AppCall& c) {
             c.ReturnUtf8(TavRunner::CreateUuid());
             return true;
         }})},
        {"saveIntegrationValue", "actionType:i relationId:i level:i fraction:n",
         BrowserService([](const AppCall& c, TavRunner& r) {
             c.ReturnBool(r.SaveIntegrationValue(c.Int(0), c.Int(1), c.Int(2), c.Number(3)));
         })},
    };
}

// Score rows of listening tests, special tests, cartoons, question sets and question banks.
AppFunctionList TestScoreFunctions() {
    return {
        {"SaveListenTestScore", kListenTestParams,
         BrowserService([](const AppCall& c, TavRunner& r) {
             c.ReturnAnsi(r.SaveListenTestScore(c.Ansi(0), c.Int(1), c.Int(2), c.Ansi(3),
                                                ScoreOf(c, 4), c.Utf8(5), c.Int(6)));
         })},
        {"SaveDanyuanListenTestScore", kListenTestParams,
         BrowserService([](const AppCall& c, TavRunner& r) {
             c.ReturnAnsi(r.SaveDanyuanListenTestScore(c.Ansi(0), c.Int(1), c.Int(2), c.Ansi(3),
                                                       ScoreOf(c, 4), c.Utf8(5), c.Int(6)));
         })},
        // As the score request of the same name: relationId "<state>@<unit id>", a new ready
        // row of type 22 under the page's UUID. The task id, action type and result type of
        // the shared parameter list do not apply to this row. A relation id of another shape
        // stores nothing and answers the empty text.
        {"saveZhuanxiangTestScore", kListenTestParams,
         BrowserService([](const AppCall& c, TavRunner& r) {
             int32_t state = 0;
             int32_t unitId = 0;
             const std::string relationId = c.Ansi(3);
             if (!ParseStateAndUnit(relationId, state, unitId)) {
                 c.ReturnAnsi("");
                 return;
             }
             c.ReturnAnsi(r.SaveZhuanxiangTestScore(c.Ansi(0), unitId, state, relationId,
                                                    ScoreOf(c, 4), c.Utf8(5), 22));
         })},
        {"SaveKaTongScore", kKaTongParams, BrowserService([](const AppCall& c, TavRunner& r) {
             c.ReturnAnsi(r.SaveKaTongScore(c.Ansi(0), c.Int(1), c.Int(2), c.Int(3), c.Int(4),
                                            c.Number(5), c.Int(6), c.Int(7), c.Ansi(8)));
         })},
        {"saveTaotiScore",
         "resultUuid:s taskid:i fraction:n sendData:s unitid:. unitType:. actionType:.",
         BrowserService([](const AppCall& c, TavRunner& r) {
             c.ReturnAnsi(r.SaveTaotiScore(c.Ansi(0), c.Int(1), c.Number(2), c.Utf8(3), c.Int(4),
                                           c.Int(5), c.Int(6)));
         })},
        {"saveEvalScoreEx", kEvalScoreExParams, BrowserService([](const AppCall& c, TavRunner& r) {
             c.ReturnAnsi(r.SaveEvalScoreEx(c.Ansi(0), c.Int(1), c.Int(2), c.Int(3), c.Int(4),
                                            c.Number(5), c.Int(6), c.Int(7), c.Ansi(8)));
         })},
        {"saveQytkScore", kEvalScoreExParams, BrowserService([](const AppCall& c, TavRunner& r) {
             c.ReturnAnsi(r.SaveQytkScore(c.Ansi(0), c.Int(1), c.Int(2), c.Int(3), c.Int(4),
                                          c.Number(5), c.Int(6), c.Int(7), c.Ansi(8)));
         })},
    };
}

// Task and activity submissions.
AppFunctionList SubmitFunctions() {
    return {
        {"submitTask", "taskId:i", BrowserService([](const AppCall& c, TavRunner& r) {
             c.ReturnBool(r.SubmitTask(c.Int(0)));
         })},
        {"submitActivityTask", "activityId:i stageId:i resGroupId:i",
         BrowserService([](const AppCall& c, TavRunner& r) {
             c.ReturnBool(r.SubmitActivityTask(c.Int(0), c.Int(1), c.Int(2)));
         })},
    };
}

}  // namespace

AppFunctionList AppStudyFunctions() {
    AppFunctionList list;
    for (AppFunctionList (*part)() : {UnitAndBookFunctions, EvalScoreFunctions,
                                      ModeAndPointsFunctions, TestScoreFunctions, SubmitFunctions})
        for (AppFunctionEntry& entry : part()) list.push_back(std::move(entry));
    return list;
}

}  // namespace tav::bridge
