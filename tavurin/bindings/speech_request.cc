/*
 * Runs an evaluation request through a fixed series of steps and supplies the default steps, the
 * reply layouts and the queue handling. RunEvaluation passes one EvalAnswer through the virtual
 * steps of an EvalRequest, whose Read can leave values in the object for Evaluate, so each object
 * serves a single request. Answer texts stay in the system code page until a reply is built,
 * except a record type, which is already UTF-8. Answer-part requests go another way: they are
 * queued on the runner, and RunEvalJob works them off by job id.
 */
#include "tavurin/bindings/speech_request.h"

#include <cerrno>
#include <exception>

#include "common/file_util.h"
#include "common/log_helper.h"
#include "common/string_util.h"
#include "tavurin/bindings/speech_eval_forms.h"
#include "tavurin/runner/tav_runner.h"

namespace tavspeech {

bool EvalRequest::BringUp(bool, EvalAnswer&, Stopwatch&) { return true; }

void EvalRequest::AnswerMisfit(const tavbinding::Request& request, const EvalAnswer& answer) {
    Reply(request, answer);
}

void EvalRequest::Reply(const tavbinding::Request& request, const EvalAnswer& answer) {
    ReplyTexts(request, {answer.score, answer.detail, answer.error});
}

// The list takes index 1 in place of answer.detail, which is not sent. `extra` adds a fourth
// value; without it the reply has three.
void ReplyWithList(const tavbinding::Request& request, const EvalAnswer& answer,
                   tav::browser::ListValue list, const std::string* extra) {
    auto reply = request.NewReply();
    tav::browser::ListValue& out = reply->GetArgumentList();
    out.SetString(0, StringUtil::AnsiToUtf8(answer.score));
    out.SetList(1, std::move(list));
    out.SetString(2, StringUtil::AnsiToUtf8(answer.error));
    if (extra) out.SetString(3, StringUtil::AnsiToUtf8(*extra));
    request.Reply(reply);
}

bool ReadsDetailList(TavRunner& runner, int32_t unitType) {
    return unitType == kActivityUnitType ||
           ((unitType == 41 || unitType == 42) && runner.IsExternalUnitRes());
}

void ReplyWithRecordType(const tavbinding::Request& request, const EvalAnswer& answer) {
    auto reply = request.NewReply();
    tav::browser::ListValue& out = reply->GetArgumentList();
    out.SetString(0, StringUtil::AnsiToUtf8(answer.score));
    out.SetString(1, answer.detail);
    out.SetString(2, StringUtil::AnsiToUtf8(answer.error));
    request.Reply(reply);
}

// The page sends unit id before unit type, but the queue takes the type first, hence index 2 ahead
// of 1. Arguments that are not the long form are read as the short one, so the caller must have
// tested the shape.
bool PostAnswerPartJob(TavRunner& runner, const tavbinding::Request& request,
                       const std::function<void(int32_t jobId)>& plainJob,
                       const std::function<void(int32_t jobId)>& taskJob) {
    const tav::browser::ListValue& a = request.args();
    const std::string name = tavbinding::AnsiStringAt(a, 0), key = tavbinding::AnsiStringAt(a, 3);
    if (IsPartAbcLong(a))
        return runner.PostEvalJobEx(request.name(), request.browser, taskJob, a.GetInt(2),
                                    a.GetInt(1), name, key, a.GetInt(4), a.GetInt(5), a.GetInt(6));
    return runner.PostEvalJob(request.name(), request.browser, plainJob, a.GetInt(2), a.GetInt(1),
                              name, key);
}

std::string CaughtErrorText(const Caught& caught) {
    return StringUtil::Format(StringUtil::Utf8ToAnsi("测评异常 错误码 %d").c_str(), caught.code);
}

void FailWithErrorCode(std::string& score, std::string& error, const char* where,
                       const Caught& caught) {
    score = "0.0";
    error = CaughtErrorText(caught);
    TAV_LOG("%s: evaluation failed, err %d: %s", where, caught.code, caught.what.c_str());
}

std::string EvalRequest::AppDir() const { return runner_.GetAppDir(); }

std::string EvalRequest::RecordingPath(const std::string& name) const {
    return tavspeech::RecordingPath(AppDir(), name);
}

std::string EvalRequest::UnitFolder(int32_t unitType, int32_t unitId) const {
    return tavspeech::UnitFolder(AppDir(), unitType, unitId);
}

std::string EvalRequest::ActivityFolder(const std::string& folder) const {
    return tavspeech::ActivityFolder(AppDir(), folder);
}

// `unit_` is filled before the names are checked, so it holds the page's values even when this
// returns false; no path may be built from them then. `formNamed` is false when argument 3 is not
// to be checked as a file name.
bool EvalRequest::ReadUnit(const tav::browser::ListValue& args, bool formNamed) {
    unit_ = ReadUnitRequest(args);
    return FileUtil::IsSingleComponent(unit_.recording) &&
           (!formNamed || FileUtil::IsSingleComponent(unit_.form));
}

void RunEvalJob(TavRunner& runner, int32_t jobId, const EvalJobWork& work) {
    // The shared pointer keeps the job alive while `work` uses it, even if the queue drops its own
    // entry meanwhile.
    const std::shared_ptr<UnitJob> job = runner.FindEvalJob(jobId);
    if (!job) return;
    const tavbinding::Request request{job->browser, nullptr,
                                      tav::browser::ProcessMessage::Create(job->replyName)};
    work(runner, *job, request);
    // Removal comes last, so the job can still be found by its id while `work` runs.
    runner.RemoveEvalJob(jobId);
}

std::string BadNameText() { return StringUtil::Utf8ToAnsi("文件名无效"); }

void RunEvaluation(const tavbinding::Request& request, bool wellFormed, EvalRequest& steps) {
    EvalAnswer answer = steps.Defaults();
    Stopwatch clock;
    // Bring-up comes before the form check, so a misfit request also starts the engine, and a
    // failed bring-up decides the answer even for a misfit.
    if (!steps.BringUp(wellFormed, answer, clock)) return steps.Reply(request, answer);
    if (!wellFormed) return steps.AnswerMisfit(request, answer);
    const tav::browser::ListValue& args = request.args();
    if (!steps.Read(args)) {
        // All three texts are set, because Defaults or BringUp may have left others in the answer.
        answer.score = "0.0";
        answer.detail.clear();
        answer.error = BadNameText();
        return steps.Reply(request, answer);
    }
    try {
        steps.Evaluate(args, clock, answer);
    } catch (...) {
        // CaughtNow takes no argument and has to run inside the handler, while the exception is
        // still current. Texts that Evaluate set before throwing stay in the answer unless Failed
        // replaces them.
        steps.Failed(answer, CaughtNow());
    }
    steps.Reply(request, answer);
}

}  // namespace tavspeech
