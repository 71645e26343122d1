/*
 * Binds six speech evaluation requests to their handlers and carries out three of them: an item of
 * a unit read as a word or sentence, the same with word values, and an item or detail list of an
 * activity. Each handler makes a request object of its own and gives it to RunEvaluation. Read
 * puts the arguments into members, which Evaluate depends on, so Read has to come first. Evaluate
 * finds the reference text, runs one speech session whose result XML goes through a reader
 * callback into the score and details, then formats the score and logs it.
 */
#include "tavurin/bindings/iflytek/binding_speechevaluation.h"

#include "common/file_util.h"
#include "common/log_helper.h"
#include "tavurin/bindings/binding_reply.h"
#include "tavurin/bindings/iflytek/evaluation_common.h"
#include "tavurin/bindings/speech_eval_forms.h"

namespace binding_speechevaluation {

using namespace detail;
using tav::browser::ListValue;
using tavbinding::AnsiStringAt;
using tavbinding::Request;
using namespace tavspeech;

namespace {

// The operations are registered under these exact strings, so a changed spelling leaves requests
// sent under the old name without a handler.
constexpr char kSpeechEvaluation[] = "JsExt.SpeechEvaluation";
constexpr char kSpeechEvaluationPlus[] = "JsExt.SpeechEvaluationPlus";
constexpr char kSpeechEvaluationActivity[] = "JsExt.SpeechEvaluationActivity";
constexpr char kSpeechEvaluationPlusActivityABC[] = "JsExt.SpeechEvaluationPlusActivityABC";
constexpr char kSpeechEvaluationPartAbc[] = "JsExt.SpeechEvaluationPartAbc";
constexpr char kSpeechEvaluationListenTest[] = "JsExt.SpeechEvaluationListenTest";

// "JsExt.SpeechEvaluation": an item of a unit read as a word or a sentence, its text from the
// form file or the item list; answered with the list of word or sentence scores.
class SpeechEvaluationRequest final : public IseRequest {
  public:
    using IseRequest::IseRequest;
    bool Read(const ListValue& a) override { return ReadUnit(a, false); }
    // The form file is asked first and the item list only if that finds nothing. Without a text no
    // session runs: the score stays 0, is answered as "0.0" with the error text, and is logged
    // with 0 ms spent.
    void Evaluate(const ListValue& a, const Stopwatch& clock, EvalAnswer& answer) override {
        using D = MessageRouterDelegate;
        float score = 0;
        int spentMs = 0;
        std::string refText;
        bool sentence = false;
        if (D::GetItemTextFromForms(runner(), unit_.unitType, unit_.unitId, unit_.item, unit_.form,
                                    sentence, refText) ||
            D::GetItemTextFromList(runner(), unit_.unitType, unit_.unitId, unit_.item, sentence,
                                   refText)) {
            // The callback refers to locals of this call, so it must not be kept after Evaluate
            // returns. By now the lookup has settled `sentence`, which also picks the session's
            // category below; parser and category have to agree on the kind of result.
            const ResultReader reader = [&](const std::string& xml) {
                if (sentence)
                    D::ReadSentenceResult(xml, score, list_);
                else
                    D::ReadWordResult(xml, score, list_);
            };
            D::RunIseSession(runner(),
                             SessionParams(sentence ? Category::kSentence : Category::kWord, false),
                             refText, RecordingPath(unit_.recording), reader, true, clock.Start(),
                             answer.error, spentMs);
        } else {
            answer.error = NoTextText();
            LogNoText();
        }
        // The log receives both the rounded text and the unrounded number: a score of 87.46 is
        // answered as "87.5" while 87.46 goes along beside it.
        answer.score = StringUtil::Format("%.1f", static_cast<double>(score));
        LogUnitEvaluation(runner(), a, IsUnitLong(a), unit_.unitType, unit_.unitId,
                          std::to_string(unit_.item), unit_.recording, "", answer.score, score,
                          kEvalTypeIFly, spentMs);
    }
    // The scores come from list_, not from the answer, so this has to follow Evaluate on the same
    // object. If no session filled the list, `scores` stays empty.
    void Reply(const Request& request, const EvalAnswer& answer) override {
        ListValue scores;
        for (size_t i = 0; i < list_.size(); ++i) scores.SetDouble(i, list_[i]);
        ReplyWithList(request, answer, std::move(scores));
    }

  private:
    // Carries the word or sentence scores from the reader in Evaluate over to Reply.
    std::vector<float> list_;
};

// "JsExt.SpeechEvaluationPlus": an item of a unit read as a sentence or a chapter (the detail
// list of a unit that has one), answered with its word values.
class SpeechEvaluationPlusRequest final : public IseRequest {
  public:
    using IseRequest::IseRequest;
    bool Read(const ListValue& a) override { return ReadUnit(a, false); }
    // A missing text and an exception both end in the common tail, so each is still answered with
    // a score and logged.
    void Evaluate(const ListValue& a, const Stopwatch& clock, EvalAnswer& answer) override {
        using D = MessageRouterDelegate;
        float score = 0;
        try {
            std::string refText;
            bool haveText = true;
            if (ReadsDetailList(runner(), unit_.unitType)) {
                // The whole list is the text here; the item number then serves only the log entry.
                refText = D::DetailListText(UnitFolder(unit_.unitType, unit_.unitId) + "data.json");
            } else if (!D::GetItemTplTextFromList(runner(), unit_.unitType, unit_.unitId,
                                                  unit_.item, refText)) {
                haveText = false;
                answer.error = NoTextText();
                LogNoText();
            }
            if (haveText) {
                // Decided once from the text, because the reader and the session's category below
                // both follow it.
                const bool chapter = IsChapter(refText);
                const ResultReader reader = [&](const std::string& xml) {
                    if (chapter)
                        D::ReadChapterWordDetail(xml, score, answer.detail);
                    else
                        D::ReadSentenceWordDetail(xml, score, answer.detail);
                };
                // Filled by the session but not passed on: the log takes clock.Ms(), which also
                // covers the time spent finding the text.
                int spentMs = 0;
                D::RunIseSession(
                    runner(),
                    SessionParams(chapter ? Category::kChapter : Category::kSentence, true),
                    refText, RecordingPath(unit_.recording), reader, true, clock.Start(),
                    answer.error, spentMs);
            }
        } catch (...) {
            TAV_LOG_CAUGHT("the evaluation");
            // The reader may have stored a score before the failure; resetting it keeps a failed
            // evaluation at "0.0".
            score = 0;
            answer.error = ExceptionText(tavspeech::CaughtNow());
        }
        // Bounded before formatting, so that the text answered and the number logged come from the
        // same value.
        score = Clamp100(score);
        answer.score = StringUtil::Format("%.1f", static_cast<double>(score));
        LogUnitEvaluation(runner(), a, IsUnitLong(a), unit_.unitType, unit_.unitId,
                          std::to_string(unit_.item), unit_.recording, "", answer.score, score,
                          kEvalTypeIFly, clock.Ms());
    }
};

// "JsExt.SpeechEvaluationActivity": the detail list of an activity (its task form), or an item
// of one read as a word, a sentence or a chapter; answered with the word values.
class SpeechEvaluationActivityRequest final : public IseRequest {
  public:
    using IseRequest::IseRequest;
    // detailForm_ must be set first, since the other positions depend on it. The detail form has
    // the folder at 2 and the item at 4, with no form name; the other two accepted forms share one
    // layout: folder at 1, form name at 2, item at 3. The recording and the folder both become
    // parts of paths, so each has to be a single path component.
    bool Read(const ListValue& a) override {
        detailForm_ = IsActivityLong(a);
        wav_ = AnsiStringAt(a, 0);
        folder_ = AnsiStringAt(a, detailForm_ ? 2 : 1);
        form_ = detailForm_ ? std::string() : AnsiStringAt(a, 2);
        item_ = detailForm_ ? a.GetInt(4) : a.GetInt(3);
        return FileUtil::IsSingleComponent(wav_) && FileUtil::IsSingleComponent(folder_);
    }
    void Evaluate(const ListValue& a, const Stopwatch& clock, EvalAnswer& answer) override;

  private:
    // Chooses the argument layout in Read, the text source in Evaluate and the second session
    // parameter.
    bool detailForm_ = false;
    std::string wav_, folder_, form_;
    int item_ = 0;
};

void SpeechEvaluationActivityRequest::Evaluate(const ListValue& a, const Stopwatch& clock,
                                               EvalAnswer& answer) {
    using D = MessageRouterDelegate;
    float score = 0;
    try {
        std::string refText;
        // `sentence` starts as true because only the forms lookup is given it; a text from the
        // detail list or the item list is thus read as a sentence or a chapter, not as a word.
        bool sentence = true, haveText = true;
        // The detail list is taken without any lookup by item. Otherwise the forms are tried
        // first, and the item list only when they have no text; the error is set when both fail.
        if (detailForm_) {
            refText = D::DetailListText(ActivityFolder(folder_) + "data.json");
        } else if (!D::GetActivityTextFromForms(runner(), folder_, item_, form_, sentence,
                                                refText) &&
                   !D::GetActivityTextFromList(runner(), folder_, item_, refText)) {
            haveText = false;
            answer.error = NoTextText();
            LogNoText();
        }
        if (haveText) {
            const bool chapter = IsChapter(refText);
            std::vector<float> words;  // the word category's list is not answered
            // The word case is tested before `chapter`, in the same order as for the category
            // below. With `sentence` false and `chapter` true, both therefore choose the word
            // kind, and answer.detail is left as it was.
            const ResultReader reader = [&](const std::string& xml) {
                if (!sentence)
                    D::ReadWordResult(xml, score, words);
                else if (chapter)
                    D::ReadChapterWordDetail(xml, score, answer.detail);
                else
                    D::ReadSentenceWordDetail(xml, score, answer.detail);
            };
            const Category category =
                !sentence ? Category::kWord : (chapter ? Category::kChapter : Category::kSentence);
            int spentMs = 0;
            D::RunIseSession(runner(), SessionParams(category, detailForm_), refText,
                             RecordingPath(wav_), reader, false, clock.Start(), answer.error,
                             spentMs);
        }
    } catch (...) {
        TAV_LOG_CAUGHT("the evaluation");
        // Drops a score the reader may have stored before the exception, so the reply and the log
        // both show 0.
        score = 0;
        answer.error = ExceptionText(tavspeech::CaughtNow());
    }
    score = Clamp100(score);
    answer.score = StringUtil::Format("%.1f", static_cast<double>(score));
    // Reached on every outcome, including a missing text or a caught exception; the time is that
    // of the whole evaluation, not of the session alone.
    LogActivityEvaluation(runner(), a, folder_, std::to_string(item_), wav_, "", answer.score,
                          score, kEvalTypeIFly, clock.Ms());
}

}  // namespace

// The form of the listening-test requests (answer_parts.cc).
bool IsListenTest(const ListValue& a);

// Each operation joins a name, the file thread, a check of the argument form and a handler, which
// gets the check's outcome as `wellFormed`. The handlers capture `this`, so the delegate has to
// live as long as its operations can be called.
MessageRouterDelegate::MessageRouterDelegate(TavRunner& runner) : UnitDelegate(runner) {
    using tavbinding::RunOn;
    AddOperation(kSpeechEvaluation, RunOn::kFileThread, EitherForm(IsUnitLong, IsUnitShort),
                 [this](const Request& r, bool ok) { On_SpeechEvaluation(r, ok); });
    AddOperation(kSpeechEvaluationPlus, RunOn::kFileThread, EitherForm(IsUnitLong, IsUnitShort),
                 [this](const Request& r, bool ok) { On_SpeechEvaluationPlus(r, ok); });
    // Three forms are accepted under this name; Read later tests only for the first and treats the
    // other two alike. A further form would have to fit one of those two layouts.
    AddOperation(
        kSpeechEvaluationActivity, RunOn::kFileThread,
        [](const ListValue& a) {
            return IsActivityLong(a) || IsPlusActivityLong(a) || IsPlusActivityShort(a);
        },
        [this](const Request& r, bool ok) { On_SpeechEvaluationActivity(r, ok); });
    AddOperation(kSpeechEvaluationPlusActivityABC, RunOn::kFileThread,
                 EitherForm(IsActivityAbcLong, IsActivityAbcShort),
                 [this](const Request& r, bool ok) { On_SpeechEvaluationPlusActivityABC(r, ok); });
    AddOperation(kSpeechEvaluationPartAbc, RunOn::kFileThread,
                 EitherForm(IsPartAbcLong, IsPartAbcShort),
                 [this](const Request& r, bool ok) { On_SpeechEvaluationPartAbc(r, ok); });
    // This request has a single form, so its check is passed directly instead of through
    // EitherForm.
    AddOperation(kSpeechEvaluationListenTest, RunOn::kFileThread, &IsListenTest,
                 [this](const Request& r, bool ok) { On_SpeechEvaluationListenTest(r, ok); });
}

// The request object is a temporary that lives until RunEvaluation returns, so its recording name,
// item and score list cannot carry over into another request.
void MessageRouterDelegate::On_SpeechEvaluation(const Request& request, bool wellFormed) {
    RunEvaluation(request, wellFormed, SpeechEvaluationRequest(runner()));
}

void MessageRouterDelegate::On_SpeechEvaluationPlus(const Request& request, bool wellFormed) {
    RunEvaluation(request, wellFormed, SpeechEvaluationPlusRequest(runner()));
}

void MessageRouterDelegate::On_SpeechEvaluationActivity(const Request& request, bool wellFormed) {
    RunEvaluation(request, wellFormed, SpeechEvaluationActivityRequest(runner()));
}

// The delegate goes on using `runner` for later requests, so `runner` has to outlive it.
void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner) {
    tavbinding::InsertDelegate<MessageRouterDelegate>(delegates, runner);
}

}  // namespace binding_speechevaluation
