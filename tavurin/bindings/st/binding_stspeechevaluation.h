#pragma once
// binding_stspeechevaluation (browser process): the page's evaluation messages scored by the
// cloud engine (StEvaluationWrapper), each matched as its name or its name, "#" and an id, in
// this order, and answered under the request's name:
//   "JsExt.StSaveAudio"                  (data file) base64 PCM of the page → temp/<uuid>.wav
//   "JsExt.StSpeechEval"                 (wav, unitId, unitType, form, senId [, model, task,
//   action]) "JsExt.StSpeechEvalPlus"             (wav, unitId, unitType, form, item [, model,
//   task, action
//                                        [, text]])
//   "JsExt.StTaotiSpeechEvalPlus"        (wav, text, questionType, unitId, model, -, action, task)
//   "JsExt.StSpeechEvalActivity"         (wav, unitId, folder, -, senId [, model, task, action])
//   "JsExt.StSpeechEvalPlusActivity"     (wav, folder, form, item [, unitId, unitType, model, task,
//                                        action])
//   "JsExt.StSpeechEvalPlusActivityABC"  (wav, -, -, -, unitId, folder, key [, unitType, model,
//                                        task, action]) an activity answer record
//   "JsExt.StSpeechEvalPartAbc"          (wav, unitId, unitType, key [, model, task, action]) on
//                                        the evaluation queue
//   "JsExt.StSpeechEvalListenTest"       (wav, unitId, unitType, form, index [, model, task,
//   action]) "JsExt.StSpeechEvalCustom"           (wav, -, -, form path under the program folder,
//   index) "JsExt.StNewSpeechEvalPartAbc"       (wav, unitId, unitType, key, priority, question,
//   part,
//                                        model, task, action) on the evaluation queue
//   "JsExt.StCartoonSpeechEval"          (wav, unitId, unitType | folder, form, line, model, task,
//                                        action, -)
// Every request is answered, also one whose arguments have another shape. Names that come
// from the page (recordings, form files, folders) must be single file names.
//
// Failed cloud attempts (an engine error, no result, a result that is no JSON, a time-out)
// count in the runner's St failure count where a message falls back to local scoring; at three
// the request is scored locally and the count goes back to 0.
#include <cstdint>
#include <string>
#include <vector>

#include "tavurin/bindings/binding_unit.h"

namespace binding_stspeechevaluation {

class MessageRouterDelegate : public tavbinding::UnitDelegate {
  public:
    explicit MessageRouterDelegate(TavRunner& runner);

    void On_SaveAudio(const tavbinding::Request& request, bool wellFormed);
    void On_SpeechEval(const tavbinding::Request& request, bool wellFormed);
    void On_SpeechEvalPlus(const tavbinding::Request& request, bool wellFormed);
    void On_TaotiSpeechEvalPlus(const tavbinding::Request& request, bool wellFormed);
    void On_SpeechEvalActivity(const tavbinding::Request& request, bool wellFormed);
    void On_SpeechEvalPlusActivity(const tavbinding::Request& request, bool wellFormed);
    void On_SpeechEvalPlusActivityABC(const tavbinding::Request& request, bool wellFormed);
    void On_SpeechEvalPartAbc(const tavbinding::Request& request, bool wellFormed);
    void On_SpeechEvalListenTest(const tavbinding::Request& request, bool wellFormed);
    void On_SpeechEvalCustom(const tavbinding::Request& request, bool wellFormed);
    void On_NewSpeechEvalPartAbc(const tavbinding::Request& request, bool wellFormed);
    void On_CartoonSpeechEval(const tavbinding::Request& request, bool wellFormed);
};

void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner);

// --- Reference texts (system code page) ---------------------------------------------------
// A leading "Name:" or "Mr Green:" label removed.
std::string StripSpeakerLabel(std::string text);
// Runs of ASCII letters and "'" followed by another byte; a run that ends the text is not
// counted.
int32_t CountRefWords(const char* text);
inline int32_t CountWords(const std::string& text) { return CountRefWords(text.c_str()); }
// Punctuation, quotes, brackets, control characters and full-width marks out of the text.
std::string CleanRefText(std::string text);
// The same, keeping the sentence marks.
std::string CleanRefTextKeepPunctuation(std::string text);

// --- Answer records of list.xml ------------------------------------------------------------
struct AnswerRecord {
    std::string evalType;            // "PA", "PB", "PC"...; empty when no record matched
    double recScore = -1.0;          // full marks; -1 while no record matched
    std::vector<std::string> texts;  // every evalTxt (system code page)
    // The texts that name their sentence of the form file, with that sentence: kept in pairs.
    std::vector<std::string> pairedTexts;
    std::vector<int32_t> senIds;
    std::string dicUrl, datUrl;  // system code page
    bool loaded = false;         // list.xml was read
};
// `activityWalk`: a matching record with an empty evalType does not end the walk, and a
// record score of 0 takes the item's score.
AnswerRecord FindAnswerRecord(const std::string& listPath, const std::string& recordKey,
                              bool activityWalk);

// --- Jobs of the evaluation queue ----------------------------------------------------------
void do_taveval(TavRunner& runner, int32_t jobId);
void do_tavevalEx(TavRunner& runner, int32_t jobId);
void do_tavevalExEx(TavRunner& runner, int32_t jobId);

// Limits of the cloud failure count.
inline constexpr int kStFailLimit = 3;

}  // namespace binding_stspeechevaluation
