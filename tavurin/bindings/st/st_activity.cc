// binding_stspeechevaluation: activity (contest) evaluations: passages, items, and answer
// records with the cloud failure count and its local fallbacks.
#include <algorithm>
#include <optional>
#include <sstream>

#include "common/file_util.h"
#include "common/log_helper.h"
#include "common/string_util.h"
#include "tavurin/audio/audio_files.h"
#include "tavurin/bindings/binding_audio.h"
#include "tavurin/bindings/st/binding_stspeechevaluation.h"
#include "tavurin/bindings/st/st_answer_job.h"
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

// "JsExt.StSpeechEvalActivity": the passage of an activity (its detail list), as a paragraph in
// the task form, else the better of the paragraph and the sentence reading.
class ActivityPassageRequest final : public StRequest {
  public:
    explicit ActivityPassageRequest(TavRunner& runner)
        : StRequest(runner, "On_SpeechEvalActivity") {}
    bool Read(const ListValue& a) override {
        name_ = tavbinding::AnsiStringAt(a, 0);
        folderName_ = tavbinding::AnsiStringAt(a, 2);
        return NamesAreSingle({&name_, &folderName_});
    }
    void Evaluate(const ListValue& a, const Stopwatch& clock, EvalAnswer& answer) override;

  private:
    std::string name_, folderName_;
};

void ActivityPassageRequest::Evaluate(const ListValue& a, const Stopwatch& clock,
                                      EvalAnswer& answer) {
    TavRunner& runner = this->runner();
    const bool taskForm = a.GetSize() == 8;
    const std::string wav = RecordingPath(name_), folder = ActivityFolder(folderName_);
    const std::string formPath = folder + "allSen.dat";
    const std::string passage = DetailListText(PackageRoot(), folder + "data.json");
    CloudResult r{answer.score, "", "", "", ""};
    if (taskForm) {
        Cloud(runner, CleanRefTextKeepPunctuation(passage), wav, kStParaEval, 0,
              Resolver::kParagraph, r);
        answer.score = r.score, answer.error = r.error;
        runner.SendOpenEvaluationLog(kActivityUnitType, a.GetInt(1), std::to_string(a.GetInt(4)),
                                     name_, formPath, Number(r.score), kEvalTypeCloud, clock.Ms(),
                                     a.GetInt(5), a.GetInt(6), a.GetInt(7), kReadAloud, 0,
                                     r.recordId);
        return;
    }
    if (CountRefWords(passage.c_str()) >= kLongTextWords) {
        Cloud(runner, CleanRefTextKeepPunctuation(passage), wav, kStParaEval, 0,
              Resolver::kParagraph, r);
    } else {
        CloudResult p{answer.score, "", "", "", ""};
        Cloud(runner, CleanRefTextKeepPunctuation(passage), wav, kStParaEval, 0,
              Resolver::kParagraph, p);
        if (p.noResult) r = p;  // and is not asked again
        Cloud(runner, CleanRefText(passage), wav, kStSentEval, 0, Resolver::kSentence, r);
        if (!r.error.empty())
            r.score = p.score, r.error = p.error;
        else if (!(Number(r.score) > Number(p.score)))
            r.score = p.score;
    }
    answer.score = r.score, answer.error = r.error;
    runner.SendActivityEvaluationLog(folderName_, std::to_string(a.GetInt(4)), name_, formPath,
                                     Number(r.score), kEvalTypeCloud, clock.Ms());
}

// "JsExt.StSpeechEvalPlusActivity": an item of an activity, by its length in the task form, else
// as a sentence (a single word: the better of the word and the sentence reading).
class ActivityItemRequest final : public StRequest {
  public:
    explicit ActivityItemRequest(TavRunner& runner)
        // The engine only decides where item texts come from; its failure is not reported.
        : StRequest(runner, "On_SpeechEvalPlusActivity", EngineDown::GoOn) {}
    bool Read(const ListValue& a) override {
        name_ = tavbinding::AnsiStringAt(a, 0);
        folderName_ = tavbinding::AnsiStringAt(a, 1);
        form_ = tavbinding::AnsiStringAt(a, 2);
        itemId_ = a.GetInt(3);
        return NamesAreSingle({&name_, &folderName_, &form_});
    }
    void Evaluate(const ListValue& a, const Stopwatch& clock, EvalAnswer& answer) override;
    void Failed(EvalAnswer& answer, const char* what) override {
        StRequest::Failed(answer, what);
        answer.detail.clear();
    }

  private:
    std::string name_, folderName_, form_;
    int32_t itemId_ = 0;
};

void ActivityItemRequest::Evaluate(const ListValue& a, const Stopwatch& clock, EvalAnswer& answer) {
    TavRunner& runner = this->runner();
    const bool taskForm = a.GetSize() == 9;
    const std::string wav = RecordingPath(name_), folder = ActivityFolder(folderName_);
    const std::string formPath = folder + form_;
    bool fromList = false;
    std::string text =
        GetItemRefText(ready_, formPath, PackageRoot(), folder + "list.xml", itemId_, fromList);
    if (fromList) text = StripSpeakerLabel(CleanRefText(text));
    CloudResult r{answer.score, "", "", "", ""};
    if (taskForm) {
        text += " ";
        EvaluateByLength(runner, text, wav, CountRefWords(text.c_str()),
                         FileUtil::GetAudioDuration(wav), r);
        answer.detail = r.list;
    } else if (CountRefWords(text.c_str()) != 1) {
        Cloud(runner, text, wav, kStSentEval, 0, Resolver::kSentence, r);
        answer.detail = r.list;
    } else {
        Cloud(runner, text, wav, kStWordEval, 0, Resolver::kWord, r);
        CloudResult s = r.noResult ? r : CloudResult{answer.score, "", "", "", ""};
        Cloud(runner, text, wav, kStSentEval, 0, Resolver::kSentence, s);
        // The word result stands only when it went through and beat the sentence.
        if (!r.error.empty() || !(Number(r.score) > Number(s.score)))
            r.score = s.score, r.error = s.error;
    }
    const float value = static_cast<float>(Number(r.score));
    answer.score = OneDecimal(value), answer.error = r.error;
    if (taskForm)
        runner.SendOpenEvaluationLog(a.GetInt(5), a.GetInt(4), std::to_string(itemId_), name_,
                                     formPath, value, kEvalTypeCloud, clock.Ms(), a.GetInt(6),
                                     a.GetInt(7), a.GetInt(8), kReadAloud, 0, r.recordId);
    else
        runner.SendActivityEvaluationLog(folderName_, std::to_string(itemId_), name_, formPath,
                                         value, kEvalTypeCloud, clock.Ms());
}

// "JsExt.StSpeechEvalPlusActivityABC": an activity's answer against its answer record, by the
// length of each text, or with the failure count and the local engine or the library behind the
// cloud (the task form); answered with the record's evaluation type as list.xml holds it.
class ActivityAnswerRequest final : public StRequest {
  public:
    explicit ActivityAnswerRequest(TavRunner& runner)
        : StRequest(runner, "On_SpeechEvalPlusActivityABC") {}
    // The answer record says which engine scores; none is brought up beforehand.
    bool BringUp(bool, EvalAnswer&, Stopwatch&) override { return true; }
    // Every request is answered, also one of another shape.
    void AnswerMisfit(const Request& request, const EvalAnswer&) override {
        ReplyTexts(request, {"0.0", "", Ansi("参数错误")});
    }
    bool Read(const ListValue& a) override {
        job_.emplace(runner());
        AnswerPartJob& job = *job_;
        job.name = tavbinding::AnsiStringAt(a, 0);
        job.unitId = a.GetInt(4);
        job.folderName = tavbinding::AnsiStringAt(a, 5);
        job.key = tavbinding::AnsiStringAt(a, 6);
        if (a.GetSize() == 11)
            job.unitType = a.GetInt(7), job.model = a.GetInt(8), job.task = a.GetInt(9),
            job.action = a.GetInt(10);
        return NamesAreSingle({&job.name, &job.folderName});
    }
    void Evaluate(const ListValue& a, const Stopwatch&, EvalAnswer& answer) override;
    void Reply(const Request& request, const EvalAnswer& answer) override {
        tavspeech::ReplyWithRecordType(request, answer);
    }

  private:
    std::optional<AnswerPartJob> job_;  // made once the runner is known
};

void ActivityAnswerRequest::Evaluate(const ListValue& a, const Stopwatch&, EvalAnswer& answer) {
    TavRunner& runner = this->runner();
    AnswerPartJob& job = *job_;
    const bool taskForm = a.GetSize() == 11;
    job.wav = RecordingPath(job.name);
    job.folder = ActivityFolder(job.folderName);
    if (taskForm) job.failCount = runner.GetStEvalFailCount();
    bool finished = false;
    try {
        job.record = FindAnswerRecord(job.folder + "list.xml", job.key, true);
        if (job.record.loaded && !job.record.evalType.empty()) {
            if (!tavurin::audio::FileExists(job.wav)) {
                // A recording that is not there never reaches an engine.
                job.error = Ansi("录音文件读取失败");
            } else if (taskForm) {
                job.ScoreWithFallback();
            } else {
                job.ScoreByLength();
            }
        }
        finished = true;
    } catch (const std::exception& e) {
        FailWithErrorCode(job.score, job.error, "On_SpeechEvalPlusActivityABC", e.what());
    }
    if (taskForm && finished && job.failCount >= kStFailLimit)
        runner.ResetStEvalFailCountAt(kStFailLimit);
    answer = {job.score, job.record.evalType, job.error};
}

}  // namespace

void MessageRouterDelegate::On_SpeechEvalActivity(const Request& request, bool wellFormed) {
    RunEvaluation(request, wellFormed, ActivityPassageRequest(runner()));
}

void MessageRouterDelegate::On_SpeechEvalPlusActivity(const Request& request, bool wellFormed) {
    RunEvaluation(request, wellFormed, ActivityItemRequest(runner()));
}

void MessageRouterDelegate::On_SpeechEvalPlusActivityABC(const Request& request, bool wellFormed) {
    RunEvaluation(request, wellFormed, ActivityAnswerRequest(runner()));
}

}  // namespace binding_stspeechevaluation
