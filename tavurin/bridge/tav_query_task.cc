// Exam, task, activity and upload requests: scores and answers of exams, tasks and
// activities on their way into the local store and towards the uploads.
#include <string>

#include "common/des_cipher.h"
#include "tavurin/bridge/query_params.h"
#include "tavurin/bridge/tav_query_operations.h"
#include "tavurin/bridge/tav_query_support.h"
#include "tavurin/runner/tav_runner.h"

namespace tav::bridge {

namespace {

// Used by the two submit requests in place of kParamError.
constexpr char kRetryParamError[] = "参数错误，请重试";

// The flag travels inside a successful answer: when the store returns false, the page still gets
// Success and must look at isSuccess. Failure is left to bad parameters and unexpected errors.
std::string IsSuccess(bool ok) { return std::string("{\"isSuccess\": ") + JsonBool(ok) + "}"; }

// The members shared by the answer requests of a paper.
struct PaperAnswer {
    int32_t testId = 0;
    int32_t paperId = 0;
    std::string answer;
    std::string resultContent;

    // Stops at the first missing or mistyped member, with the earlier ones already filled in, so
    // the fields count only when this returns true.
    bool Read(const QueryParams& p) {
        return p.GetInt("testId", testId) && p.GetInt("paperId", paperId) &&
               p.GetText("answer", answer) && p.GetText("resultContent", resultContent);
    }
};

// The members of the two task-answer requests.
struct TaskAnswer {
    int32_t taskId = 0, unitId = 0, unitType = 0, actionType = 0;
    double paperScore = 0, evalScore = 0;

    // All six members are required, and the scores stay as the page sent them. The caller reads
    // the answer itself, because the two task requests expect it in different forms.
    bool Read(const QueryParams& p) {
        return p.GetInt("taskId", taskId) && p.GetInt("unitId", unitId) &&
               p.GetInt("unitType", unitType) && p.GetInt("actionType", actionType) &&
               p.GetNumber("paperScore", paperScore) && p.GetNumber("evalScore", evalScore);
    }
};

// The wrapper of an entry decides when it runs: InOrder puts it on the submission lane, AfterSends
// makes it wait for the submissions of its browser, and an entry with neither keeps the default
// order of QueryOperation. Moving an entry from one wrapper to another also changes the thread its
// body runs on.
void AddScoreAndAnswerRequests(QueryOperationTable& table) {
    // Parses by hand instead of through ParsedRequest and reports a failed store as Failure with
    // its own message, not as an isSuccess flag.
    table["Exam.SendEvaluationScore"] =
        AfterSends(WithRunner([](const QueryCall& call, TavRunner& r) {
            auto p = QueryParams::Parse(call.parameters);
            int32_t paperId = 0;
            double paperScore = 0, evalScore = 0;
            std::string detail, report;
            // The test of p comes first, so the reads through it happen only after a successful
            // parse. Nothing reaches the store unless all five members were read.
            if (!p || !p->GetInt("paperId", paperId) || !p->GetNumber("paperScore", paperScore) ||
                !p->GetNumber("evalScore", evalScore) || !p->GetText("evalScoreDetail", detail) ||
                !p->GetText("reportContent", report)) {
                call.Failure("考试参数错误，写入成绩失败！");
                return;
            }
            // Both scores pass through CutToOneDecimal, and the texts change from UTF-8 to the
            // system code page, the form the store operations take.
            if (r.SendEvaluationScore(paperId, CutToOneDecimal(paperScore),
                                      CutToOneDecimal(evalScore), ToAnsi(detail), ToAnsi(report)))
                call.Success("");
            else
                call.Failure("写入成绩失败！");
        }));
    // A submission, so it keeps its place behind those posted before it. Plain WithRunner is
    // enough, because the lane already moves the work to a network worker; the body must therefore
    // not rely on being on the UI thread.
    table["Exam.SendEvaluationScoreEx"] =
        InOrder(WithRunner([](const QueryCall& call, TavRunner& r) {
            auto p = QueryParams::Parse(call.parameters);
            int32_t testId = 0, paperId = 0;
            double paperScore = 0, evalScore = 0;
            std::string detail, report, result, answer;
            // Compared with Exam.SendEvaluationScore, testId, resultContent and answer are
            // required as well; one missing member fails the whole request before anything is
            // sent.
            if (!p || !p->GetInt("testId", testId) || !p->GetInt("paperId", paperId) ||
                !p->GetNumber("paperScore", paperScore) || !p->GetNumber("evalScore", evalScore) ||
                !p->GetText("evalScoreDetail", detail) || !p->GetText("reportContent", report) ||
                !p->GetText("resultContent", result) || !p->GetText("answer", answer)) {
                call.Failure("参数错误，写入考试成绩失败！");
                return;
            }
            if (r.SendEvaluationScoreEx(testId, paperId, CutToOneDecimal(paperScore),
                                        CutToOneDecimal(evalScore), ToAnsi(detail), ToAnsi(report),
                                        ToAnsi(result), ToAnsi(answer)))
                call.Success("");
            else
                call.Failure("写入考试成绩失败！");
        }));
    // Runs on the same lane as Exam.SendEvaluationScoreEx, so an answer update posted after a
    // score is handled after it.
    table["Exam.UpdateAnswerStr"] = InOrder(
        ParsedRequest(kParamError, [](const QueryParams& p, const QueryCall& call, TavRunner& r) {
            PaperAnswer a;
            if (!a.Read(p)) return false;
            // Reaching this point always answers with Success; the outcome of the update is only
            // in the flag. Returning false after this would send a second answer, which the
            // callback ignores.
            call.Success(IsSuccess(
                r.UpdateAnswerStr(a.testId, a.paperId, ToAnsi(a.answer), ToAnsi(a.resultContent))));
            return true;
        }));
    // Takes the same members as Exam.UpdateAnswerStr but is not a submission itself: it waits
    // until those of its browser are through and then runs on the UI thread.
    table["Exam.UpdateAnswerStrByActivity"] = AfterSends(
        ParsedRequest(kParamError, [](const QueryParams& p, const QueryCall& call, TavRunner& r) {
            PaperAnswer a;
            if (!a.Read(p)) return false;
            call.Success(IsSuccess(r.UpdateAnswerStrByActivity(
                a.testId, a.paperId, ToAnsi(a.answer), ToAnsi(a.resultContent))));
            return true;
        }));
    table["Exam.UpdateAnswerStrByTask"] =
        ParsedRequest(kParamError, [](const QueryParams& p, const QueryCall& call, TavRunner& r) {
            TaskAnswer t;
            std::string detail, answer, result;
            bool isReportEmpty = false;
            // isReportEmpty has to be present too: leaving it out fails the request and does not
            // count as false.
            if (!t.Read(p) || !p.GetText("evalScoreDetail", detail) ||
                !p.GetText("answer", answer) || !p.GetText("resultContent", result) ||
                !p.GetBool("isReportEmpty", isReportEmpty))
                return false;
            // The two scores are handed over uncut here, unlike in the exam score requests, which
            // pass them through CutToOneDecimal.
            call.Success(IsSuccess(r.UpdateAnswerStrByTask(
                t.taskId, t.unitId, t.unitType, t.actionType, t.paperScore, t.evalScore,
                ToAnsi(detail), ToAnsi(answer), ToAnsi(result), isReportEmpty)));
            return true;
        });
    // Built once and registered under two names below, so both requests behave alike and a change
    // here affects both.
    auto addTaskAnswer =
        ParsedRequest(kParamError, [](const QueryParams& p, const QueryCall& call, TavRunner& r) {
            TaskAnswer t;
            std::string answer;
            // The answer is read with GetArrayJson, where Exam.UpdateAnswerStrByTask takes a text
            // member. The resulting text is converted to the system code page before it is stored.
            if (!t.Read(p) || !p.GetArrayJson("answer", answer)) return false;
            call.Success(IsSuccess(r.AddTaskAnswerStr(t.taskId, t.unitId, t.unitType, t.actionType,
                                                      t.paperScore, t.evalScore, ToAnsi(answer))));
            return true;
        });
    table["Task.AddTaskAnswerStr"] = addTaskAnswer;
    table["Task.AddTaskAnswerStr1"] = addTaskAnswer;
    // The message has the same wording as kScoreParamError but is a separate literal, so a change
    // to one does not reach the other.
    table["Exam.SaveQytkScore"] = ParsedRequest(
        "参数错误，成绩写入失败", [](const QueryParams& p, const QueryCall& call, TavRunner& r) {
            std::string uuid, sendData;
            int32_t objId = 0, unitId = 0, unitType = 0, actionType = 0, state = 0, fileNo = 0;
            double score = 0;
            // All nine members must be present with the right type, even those that are 0 or
            // empty; the zeros set above are never used as defaults for missing members.
            if (!p.GetText("resultUuid", uuid) || !p.GetInt("objId", objId) ||
                !p.GetInt("unitId", unitId) || !p.GetInt("unitType", unitType) ||
                !p.GetInt("actionType", actionType) || !p.GetNumber("score", score) ||
                !p.GetInt("state", state) || !p.GetInt("fileNo", fileNo) ||
                !p.GetText("sendData", sendData))
                return false;
            // The store returns the UUID of the row, which becomes the answer; an empty one is
            // turned into kScoreWriteFailed. The body returns true in both cases, because true
            // means "answered", not "stored".
            AnswerStored(call,
                         r.SaveQytkScore(ToAnsi(uuid), objId, unitId, unitType, actionType,
                                         CutToOneDecimal(score), state, fileNo, ToAnsi(sendData)));
            return true;
        });
}

void AddFlagAndActivityRequests(QueryOperationTable& table) {
    // Waits for the submissions of its browser, so that it sees what they wrote. The text from the
    // runner is the whole answer, with no isSuccess wrapper around it.
    table["Upload.GetNextUploadResultWavJson"] = AfterSends(
        ParsedRequest(kParamError, [](const QueryParams& p, const QueryCall& call, TavRunner& r) {
            int32_t uploadId = 0;
            std::string finished;
            if (!p.GetInt("uploadId", uploadId) || !p.GetText("uploadResultWav", finished))
                return false;
            call.Success(ToUtf8(r.GetNextUploadResultWavJson(uploadId, ToAnsi(finished))));
            return true;
        }));
    table["Exam.IsShowTestingJump"] =
        ParsedRequest(kParamError, [](const QueryParams& p, const QueryCall& call, TavRunner& r) {
            int32_t testId = 0;
            if (!p.GetInt("testId", testId)) return false;
            // This flag has its own key, isShowJump, so the IsSuccess helper does not fit.
            call.Success(std::string("{\"isShowJump\": ") + JsonBool(r.IsShowTestingJump(testId)) +
                         "}");
            return true;
        });
    table["Exam.AlreadyTestingOnce"] =
        ParsedRequest(kParamError, [](const QueryParams& p, const QueryCall& call, TavRunner& r) {
            int32_t testId = 0;
            if (!p.GetInt("testId", testId)) return false;
            call.Success(IsSuccess(r.AlreadyTestingOnce(testId)));
            return true;
        });
    // Must run after the pending submissions: if a score from Exam.SendEvaluationScoreEx is still
    // on the lane, the task is submitted only once that score has been dealt with.
    table["Task.SubmitTask"] = AfterSends(ParsedRequest(
        kRetryParamError, [](const QueryParams& p, const QueryCall& call, TavRunner& r) {
            int32_t taskId = 0;
            if (!p.GetInt("taskId", taskId)) return false;
            call.Success(IsSuccess(r.SubmitTask(taskId)));
            return true;
        }));
    table["Activity.SubmitActivityTask"] = AfterSends(ParsedRequest(
        kRetryParamError, [](const QueryParams& p, const QueryCall& call, TavRunner& r) {
            int32_t activityId = 0, stageId = 0, resGroupId = 0;
            if (!p.GetInt("activityId", activityId) || !p.GetInt("stageId", stageId) ||
                !p.GetInt("resGroupId", resGroupId))
                return false;
            // A refused submission is reported as isSuccess false; kRetryParamError appears only
            // when one of the three ids is missing or mistyped.
            call.Success(IsSuccess(r.SubmitActivityTask(activityId, stageId, resGroupId)));
            return true;
        }));
    table["Activity.SetUserJoined"] =
        ParsedRequest(kParamError, [](const QueryParams& p, const QueryCall& call, TavRunner& r) {
            int32_t activityId = 0, stageId = 0;
            if (!p.GetInt("activityId", activityId) || !p.GetInt("stageId", stageId)) return false;
            call.Success(IsSuccess(r.SetUserJoined(activityId, stageId)));
            return true;
        });
    table["Activity.HasActivity"] =
        ParsedRequest(kParamError, [](const QueryParams& p, const QueryCall& call, TavRunner& r) {
            int32_t activityId = 0, stageId = 0;
            if (!p.GetInt("activityId", activityId) || !p.GetInt("stageId", stageId)) return false;
            // Starting values for the outputs, so that the answer is well defined even where
            // HasActivityEx leaves one untouched. The page sees them under other names: sameCity
            // becomes isLoaded and isEventPage becomes isNewActivity. The keys are what the page
            // reads, so they must stay even if the variables are renamed.
            bool sameCity = false, isEventPage = false;
            std::string url;
            const bool found = r.HasActivityEx(activityId, stageId, sameCity, isEventPage, url);
            // The address travels encrypted (hex), so it needs no escaping.
            const std::string answer = std::string("{\"hasActivity\": ") + JsonBool(found) +
                                       ", \"isLoaded\": " + JsonBool(sameCity) +
                                       ", \"isNewActivity\": " + JsonBool(isEventPage) +
                                       ", \"url\": \"" + DesCipher::EncryptToHex(url) + "\"}";
            // Traces the exact text the page receives, with the address already encrypted.
            DebugTrace(answer);
            call.Success(answer);
            return true;
        });
    table["Dubbing.UpdatePublishDubbingData"] = AfterSends(
        ParsedRequest(kParamError, [](const QueryParams& p, const QueryCall& call, TavRunner& r) {
            int32_t unitId = 0, publicType = 0;
            std::string publicName;
            if (!p.GetInt("unitId", unitId) || !p.GetText("publicName", publicName) ||
                !p.GetInt("publicType", publicType))
                return false;
            // The name is the only text here that needs conversion; the two numbers go through as
            // read.
            call.Success(
                IsSuccess(r.UpdatePublishDubbingData(unitId, ToAnsi(publicName), publicType)));
            return true;
        }));
    // Reads what the submissions change, hence the wait; without it the page could get a status
    // from before its own last submission. The runner's text is passed on as the complete answer.
    table["Task.GetTaskUploadStatus"] = AfterSends(
        ParsedRequest(kParamError, [](const QueryParams& p, const QueryCall& call, TavRunner& r) {
            int32_t taskId = 0;
            if (!p.GetInt("taskId", taskId)) return false;
            call.Success(ToUtf8(r.GetTaskUploadStatus(taskId)));
            return true;
        }));
}

}  // namespace

// The two groups register different request names, so the order of these calls does not matter.
void AddTaskQueries(QueryOperationTable& table) {
    AddScoreAndAnswerRequests(table);
    AddFlagAndActivityRequests(table);
}

}  // namespace tav::bridge
