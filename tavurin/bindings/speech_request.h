#pragma once
// One family of evaluation requests for the three speech engines (the local engine of
// binding_audio, the speech client of binding_speechevaluation, the cloud engine of
// binding_stspeechevaluation). A request of every kind runs the same steps in the same order:
//   1. the reply texts start at the engine's defaults and the clock starts;
//   2. the engine is brought up (an engine that stays down may end the request);
//   3. a request whose arguments fit none of the kind's forms gets the engine's misfit answer;
//   4. the arguments are read, and a name from the page that is not a single file name ends
//      the request with "0.0" and "文件名无效";
//   5. the engine scores and logs the request; an exception leaves the engine's failure texts;
//   6. the reply goes back under the request's name.
// Each engine supplies, per request kind, only what differs: an EvalRequest.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "common/caught_exception.h"
#include "platform/browser/values.h"
#include "tavurin/bindings/binding_unit.h"
#include "tavurin/bindings/speech_eval_forms.h"

class TavRunner;
struct UnitJob;

namespace tavspeech {

// The reply texts of one evaluation, in the system code page: the score, the detail (word
// values, evaluation type, ...), the error text.
struct EvalAnswer {
    std::string score;
    std::string detail;
    std::string error;
};

// The time a request has taken since it started.
class Stopwatch {
  public:
    using Clock = std::chrono::steady_clock;
    Clock::time_point Start() const { return start_; }
    int Ms() const {
        return static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count());
    }

  private:
    Clock::time_point start_ = Clock::now();
};

// What an evaluation caught (common/caught_exception.h).
using Caught = tav::CaughtException;
using tav::CaughtNow;
// "测评异常 错误码 %d" with the caught error number, in the system code page.
std::string CaughtErrorText(const Caught& caught);

// One request of one kind as one engine answers it. Made for the one request, with the runner
// of the unit that took it, and run once by RunEvaluation, on the thread the request is worked
// off on.
class EvalRequest {
  public:
    explicit EvalRequest(TavRunner& runner) : runner_(runner) {}
    virtual ~EvalRequest() = default;

    // The reply texts before anything was scored.
    virtual EvalAnswer Defaults() const { return {"0", "", ""}; }
    // Brings the engine up before the arguments are read; the clock runs from before the
    // bring-up unless the engine starts it again. False ends the request with the answer as it
    // stands (the engine's failure text set).
    virtual bool BringUp(bool wellFormed, EvalAnswer& answer, Stopwatch& clock);
    // Answers a request whose arguments fit none of the kind's forms: the reply by default.
    virtual void AnswerMisfit(const tavbinding::Request& request, const EvalAnswer& answer);
    // Reads the arguments of a request of one of the kind's forms; false when a name from the
    // page is not a single file name (or path below its folder).
    virtual bool Read(const tav::browser::ListValue& args) = 0;
    // Scores the request and logs the evaluation; may throw.
    virtual void Evaluate(const tav::browser::ListValue& args, const Stopwatch& clock,
                          EvalAnswer& answer) = 0;
    // The answer after Evaluate threw.
    virtual void Failed(EvalAnswer& answer, const Caught& caught) = 0;
    // Sends the reply: the three texts by default.
    virtual void Reply(const tavbinding::Request& request, const EvalAnswer& answer);

  protected:
    TavRunner& runner() const { return runner_; }
    // The runner's program folder and the places below it (speech_eval_forms.h).
    std::string AppDir() const;
    std::string RecordingPath(const std::string& name) const;
    std::string UnitFolder(int32_t unitType, int32_t unitId) const;
    std::string ActivityFolder(const std::string& folder) const;
    // Reads a request of the unit forms into `unit_`; false when the recording (and, with
    // `formNamed`, the form file) is not a single file name.
    bool ReadUnit(const tav::browser::ListValue& args, bool formNamed = true);
    UnitRequest unit_;

  private:
    TavRunner& runner_;
};

// Runs the request through the family's steps.
void RunEvaluation(const tavbinding::Request& request, bool wellFormed, EvalRequest& steps);
inline void RunEvaluation(const tavbinding::Request& request, bool wellFormed,
                          EvalRequest&& steps) {
    RunEvaluation(request, wellFormed, steps);
}

// The error text of a name from the page that is not a single file name.
std::string BadNameText();

// The answer after an exception inside an evaluation: "0.0" and CaughtErrorText; logged with
// `where` and what the exception said.
void FailWithErrorCode(std::string& score, std::string& error, const char* where,
                       const Caught& caught);

// A reply of the score, a list value and the error text (and a further text when given).
void ReplyWithList(const tavbinding::Request& request, const EvalAnswer& answer,
                   tav::browser::ListValue list, const std::string* extra = nullptr);

// The reply of an answer-record request: the score, the record's evaluation type as list.xml
// holds it (UTF-8, sent unchanged) and the error text.
void ReplyWithRecordType(const tavbinding::Request& request, const EvalAnswer& answer);

// Hands an answer-part request (recording, unit id, unit type, key [, model, task, action]) to
// the runner's evaluation queue as the plain or the task job, which answers the page itself.
// False when the queue refused the job.
bool PostAnswerPartJob(TavRunner& runner, const tavbinding::Request& request,
                       const std::function<void(int32_t jobId)>& plainJob,
                       const std::function<void(int32_t jobId)>& taskJob);

// Works off one job of the runner's evaluation queue: `work` scores the job and answers the page
// through the request it is handed (named as the page's request, sent to its browser); the job
// is removed afterwards. Nothing runs for a job that is gone. On a queue worker of `runner`.
using EvalJobWork =
    std::function<void(TavRunner& runner, const UnitJob& job, const tavbinding::Request& request)>;
void RunEvalJob(TavRunner& runner, int32_t jobId, const EvalJobWork& work);

// Whether a unit's reference texts are the detail list of its data.json: an activity unit
// (type 131), or a unit of type 41 or 42 whose package comes from outside while the pages
// prepare it (the runner says).
bool ReadsDetailList(TavRunner& runner, int32_t unitType);

}  // namespace tavspeech
