// The members of `app` from `sendEvaluationScore` to `getTaskUploadStatus` in the extension's
// source order: evaluation scores, the tips already shown, exam answers, clearing the user's
// data, test counters, notices and activities. Each calls one operation of the service object.
#include "tavurin/bridge/app_function_kit.h"

namespace tav::bridge {

namespace {

// A tip test or tip mark: no arguments, the operation's boolean.
template <bool (TavRunner::*Op)()>
AppFunction TipFunction() {
    // The operation is a template argument, so the lambda captures nothing and each instantiation
    // is tied to one operation. The outer true only says that the call was answered. A false from
    // the operation still reaches the page as its return value.
    return InBrowser(AppFunction{[](const AppCall& call) {
        call.ReturnBool((call.runner.*Op)());
        return true;
    }});
}

}  // namespace

// Builds the table of exam members, where each entry joins the name the page calls, a parameter
// text and the function that runs. Entries without parameters whose operation gives a boolean
// share TipFunction, clearResourceAndRecord among them. The others unpack their arguments in a
// BrowserService lambda.
AppFunctionList AppExamFunctions() {
    using R = TavRunner;
    // The numbers passed to the accessors count the names in the parameter text from zero: in
    // "testId:i paperId:i", c.Int(1) reads paperId. Inserting or moving a parameter therefore
    // means renumbering the reads after it.
    return {
        {"sendEvaluationScore",
         "paperId:i paperScore:n evalScore:n evalScoreDetail:s reportContent:s",
         BrowserService([](const AppCall& c, TavRunner& r) {
             // Both scores are read as numbers, not integers, so a value such as 87.5 keeps its
             // fraction.
             c.ReturnBool(
                 r.SendEvaluationScore(c.Int(0), c.Number(1), c.Number(2), c.Ansi(3), c.Ansi(4)));
         })},
        {"sendEvaluationScoreEx",
         "testId:i paperId:i paperScore:n evalScore:n evalScoreDetail:s reportContent:s "
         "resultContent:s answer:s",
         BrowserService([](const AppCall& c, TavRunner& r) {
             // The leading testId moves the shared arguments up by one: paperScore is argument 1
             // in sendEvaluationScore but 2 here. The two additional texts follow at 6 and 7.
             c.ReturnBool(r.SendEvaluationScoreEx(c.Int(0), c.Int(1), c.Number(2), c.Number(3),
                                                  c.Ansi(4), c.Ansi(5), c.Ansi(6), c.Ansi(7)));
         })},
        {"alreadyShowAnswerTips", "", TipFunction<&R::AlreadyShowAnswerTips>()},
        {"isShowListentestTips", "", TipFunction<&R::IsShowListentestTips>()},
        {"alreadyShowListentestTips", "", TipFunction<&R::AlreadyShowListentestTips>()},
        {"isShowTestHistoryTips", "", TipFunction<&R::IsShowTestHistoryTips>()},
        {"alreadyShowTestHistoryTips", "", TipFunction<&R::AlreadyShowTestHistoryTips>()},
        {"isShowTestVoiceTips", "", TipFunction<&R::IsShowTestVoiceTips>()},
        {"alreadyShowTestVoiceTips", "", TipFunction<&R::AlreadyShowTestVoiceTips>()},
        {"alreadyShowQytkOperationTip", "", TipFunction<&R::AlreadyShowQytkOperationTip>()},
        {"alreadyOnceExitTest", "testId:i paperId:i",
         BrowserService([](const AppCall& c, TavRunner& r) {
             c.ReturnBool(r.AlreadyOnceExitTest(c.Int(0), c.Int(1)));
         })},
        {"updateAnswerStr", "testId:i paperId:i answerStr:s resultContent:s",
         BrowserService([](const AppCall& c, TavRunner& r) {
             c.ReturnBool(r.UpdateAnswerStr(c.Int(0), c.Int(1), c.Ansi(2), c.Ansi(3)));
         })},
        {"updateAnswerStrByActivity", "testId:i paperId:i answerStr:s resultContent:s",
         BrowserService([](const AppCall& c, TavRunner& r) {
             // Takes the same four arguments in the same order as updateAnswerStr; only the
             // operation called differs.
             c.ReturnBool(r.UpdateAnswerStrByActivity(c.Int(0), c.Int(1), c.Ansi(2), c.Ansi(3)));
         })},
        {"clearResourceAndRecord", "", TipFunction<&R::ClearResourceAndRecord>()},
        {"isShowTestingJump", "testId:i", BrowserService([](const AppCall& c, TavRunner& r) {
             c.ReturnBool(r.IsShowTestingJump(c.Int(0)));
         })},
        {"alreadyTestingOnce", "testId:i", BrowserService([](const AppCall& c, TavRunner& r) {
             c.ReturnBool(r.AlreadyTestingOnce(c.Int(0)));
         })},
        {"checkHasQytk", "",
         BrowserService([](const AppCall& c, TavRunner& r) { c.ReturnInt(r.GetQytkListNum()); })},
        {"unreadNotice", "", BrowserService([](const AppCall& c, TavRunner& r) {
             // Returns the count itself, so the page gets a number and not a yes or no.
             c.ReturnInt(r.GetUnreadNoticeCount());
         })},
        {"setReadNotice", "noticeId:i", BrowserService([](const AppCall& c, TavRunner& r) {
             c.ReturnBool(r.SetReadNotice(c.Int(0)));
         })},
        {"setUserJoined", "activityId:i stageId:i",
         BrowserService([](const AppCall& c, TavRunner& r) {
             c.ReturnBool(r.SetUserJoined(c.Int(0), c.Int(1)));
         })},
        {"hasActivity", "activityId:i stageId:i",
         BrowserService([](const AppCall& c, TavRunner& r) {
             // HasActivity needs this third argument, but its value is dropped after the call: the
             // page receives only the boolean result.
             bool sameCity = false;
             c.ReturnBool(r.HasActivity(c.Int(0), c.Int(1), sameCity));
         })},
        {"addTrainSpecial", "unitId:i doneNum:i",
         BrowserService([](const AppCall& c, TavRunner& r) {
             // The operation's integer goes back unchanged, unlike the boolean of setUserJoined.
             c.ReturnInt(r.AddTrainSpecial(c.Int(0), c.Int(1)));
         })},
        {"getTaskUploadStatus", "taskId:i", BrowserService([](const AppCall& c, TavRunner& r) {
             // The status is returned as text, not as a number or boolean.
             c.ReturnAnsi(r.GetTaskUploadStatus(c.Int(0)));
         })},
    };
}

}  // namespace tav::bridge
