// binding_stspeechevaluation: sentences of form files scored by the local engine with the
// server's scoring settings ("JsExt.StSpeechEvalCustom"), and listening-test answers scored in
// the cloud with the local engine behind it ("JsExt.StSpeechEvalListenTest").
#include "common/file_util.h"
#include "common/string_util.h"
#include "tavurin/bindings/binding_audio.h"
#include "tavurin/bindings/st/binding_stspeechevaluation.h"
#include "tavurin/bindings/st/st_internal.h"
#include "tavurin/runner/st_evaluation_wrapper.h"
#include "tavurin/runner/tav_runner.h"

namespace binding_stspeechevaluation {

using namespace internal;
using tav::browser::ListValue;
using tavbinding::Request;
using tavspeech::EvalAnswer;
using tavspeech::RunEvaluation;

namespace {

// "JsExt.StSpeechEvalCustom": a sentence of a form file named by its path below the program
// folder, scored by the local engine with the server's scoring settings; nothing is scored while
// the local engine is down.
class CustomSentenceRequest final : public StRequest {
  public:
    explicit CustomSentenceRequest(TavRunner& runner)
        : StRequest(runner, "On_SpeechEvalCustom", EngineDown::StopAndTell) {}
    bool Read(const ListValue& a) override {
        name_ = tavbinding::AnsiStringAt(a, 0);
        formRelative_ = StringUtil::Replace(tavbinding::AnsiStringAt(a, 3), "\\", "/", true);
        index_ = a.GetInt(4);
        return FileUtil::IsSingleComponent(name_) &&
               binding_audio::IsRelativePathBelow(formRelative_);
    }
    void Evaluate(const ListValue&, const Stopwatch& clock, EvalAnswer& answer) override {
        TavRunner& runner = this->runner();
        if (!RecordingReadable(RecordingPath(name_))) {
            answer.score = "0.0";
            answer.error = MissingRecordingText();
            return;
        }
        const std::string formPath = AppDir() + formRelative_;
        const float value =
            LocalSentenceScore(runner, RecordingPath(name_), formPath, index_, answer.error);
        answer.score = OneDecimal(value);
        runner.SendEvaluationLog(0, 0, std::to_string(index_), name_, formPath, value,
                                 kEvalTypeCloud, clock.Ms());
    }

  private:
    std::string name_, formRelative_;
    int32_t index_ = 0;
};

// "JsExt.StSpeechEvalListenTest": a sentence of a unit's form file scored in the cloud (the task
// form with the failure count and the local engine behind it); nothing is scored while the
// local engine, which reads the sentence, is down.
class ListenTestRequest final : public StRequest {
  public:
    explicit ListenTestRequest(TavRunner& runner)
        : StRequest(runner, "On_SpeechEvalListenTest", EngineDown::StopSilently) {}
    bool Read(const ListValue& a) override { return ReadUnit(a); }
    void Evaluate(const ListValue& a, const Stopwatch& clock, EvalAnswer& answer) override;
};

void ListenTestRequest::Evaluate(const ListValue& a, const Stopwatch& clock, EvalAnswer& answer) {
    TavRunner& runner = this->runner();
    const auto& [name, unitId, unitType, form, index] = unit_;
    std::string& score = answer.score;
    std::string& error = answer.error;
    const std::string wav = RecordingPath(name);
    if (!RecordingReadable(wav)) {
        // Nothing to score: not a failure of the cloud engine, and nothing to log.
        score = "0.0";
        error = MissingRecordingText();
        return;
    }
    const std::string formPath = UnitFolder(unitType, unitId) + form;
    const std::string senId = std::to_string(index);
    if (a.GetSize() != 8) {
        const std::string text = SentenceOfForm(formPath, index);
        const int32_t words = CountRefWords(text.c_str());
        CloudResult r{score, "", error, "", ""};
        if (words < 50) {
            Cloud(runner, text, wav, kStSentEval, 0, Resolver::kSentence, r);
            if (!r.error.empty()) Cloud(runner, text, wav, kStOpenEval, 0, Resolver::kOpen, r);
        } else if (words == 50 || words >= 250) {
            Cloud(runner, text, wav, kStOpenEval, 6, Resolver::kOpen, r);
        } else {
            Cloud(runner, text, wav, kStParaEval, 0, Resolver::kParagraph, r);
        }
        score = r.score, error = r.error;
        runner.SendEvaluationLog(unitType, unitId, senId, name, formPath, Number(score),
                                 kEvalTypeCloud, clock.Ms());
        return;
    }
    int failCount = runner.GetStEvalFailCount();
    while (failCount < kStFailLimit) {
        const std::string text = SentenceOfForm(formPath, index) + " ";
        const int32_t words = CountRefWords(text.c_str());
        CloudResult r{score, "", error, "", ""};
        int questionType = 11, openEvalType = 0;
        std::string code;
        if (words == 1) {
            // A single word never counts as a failed attempt.
            Cloud(runner, text, wav, kStWordEval, 0, Resolver::kWord, r);
            if (!r.error.empty()) Cloud(runner, text, wav, kStOpenEval, 0, Resolver::kOpen, r);
            questionType = 10;
        } else {
            openEvalType = words >= 2 && words < 40 ? 6 : 7;
            Cloud(runner, text, wav, kStOpenEval, openEvalType, Resolver::kOpen, r);
            code = r.code;
        }
        score = r.score, error = r.error;
        runner.SendOpenEvaluationLog(unitType, unitId, senId, name, formPath, Number(score),
                                     kEvalTypeCloud, clock.Ms(), a.GetInt(5), a.GetInt(6),
                                     a.GetInt(7), questionType, openEvalType, r.recordId);
        if (code.empty()) break;
        failCount = runner.AddStEvalFailure();
    }
    if (failCount >= kStFailLimit) {
        error.clear();
        score = OneDecimal(LocalSentenceScore(runner, wav, formPath, index, error));
        runner.SendEvaluationLogEx(unitType, unitId, senId, name, formPath, Number(score),
                                   kEvalTypeLocal, clock.Ms(), a.GetInt(5), a.GetInt(6),
                                   a.GetInt(7));
        runner.ResetStEvalFailCountAt(kStFailLimit);
    }
}

}  // namespace

void MessageRouterDelegate::On_SpeechEvalCustom(const Request& request, bool wellFormed) {
    RunEvaluation(request, wellFormed, CustomSentenceRequest(runner()));
}

void MessageRouterDelegate::On_SpeechEvalListenTest(const Request& request, bool wellFormed) {
    RunEvaluation(request, wellFormed, ListenTestRequest(runner()));
}

}  // namespace binding_stspeechevaluation
