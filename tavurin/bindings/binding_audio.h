#pragma once
// binding_audio (browser process): the page's speech-evaluation and audio-saving messages,
// each matched as its name or its name, "#" and an id, in this order, and answered under the
// request's name from the file thread:
//   "JsExt.SaveAudio"              (data file name) base64 PCM of the page → temp/<uuid>.wav;
//                                  answers the uuid, or "" when nothing was written
//   "JsExt.SpeechEval"             (wav, unitId, unitType, form, senId [, model, task, action])
//                                  answers score text, an empty list, error text
//   "JsExt.SpeechEvalPlus"         (wav, unitId, unitType, form, index [, model, task, action])
//   "JsExt.TaotiSpeechEvalPlus"    (wav, text, questionType, senId, model, task, action, unitId)
//                                  scored by the cloud engine
//   "JsExt.SpeechEvalActivity"     (wav, unitId, folder, text, index [, model, task, action])
//   "JsExt.SpeechEvalPlusActivity" (wav, folder, form, index [, unitId, unitType, model, task,
//                                  action])
//   "JsExt.SpeechEvalPlusActivityABC" (wav, -, -, -, unitId, folder, key [, unitType, model, task,
//                                  action]) an activity answer against its answer record
//   "JsExt.SpeechEvalPartAbc"      (wav, unitId, unitType, key [, model, task, action]) an answer
//                                  part, scored on the evaluation queue; answers score, part, error
//   "JsExt.SpeechEvalListenTest"   (wav, unitId, unitType, form, index [, model, task, action])
//   "JsExt.SpeechEvalCustom"       (wav, -, -, form path under the program folder, index)
// The sentence evaluations answer three texts: the score ("%.1f"; "0" when nothing was scored;
// "0.0" after a failure), the per-word values joined by "," and an error text.
//
// Names that come from the page (recordings, form files, activity folders) must be single file
// names; anything else is refused with an error text, never looked up outside its folder.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "tavurin/bindings/binding_unit.h"

class TavRunner;

namespace binding_audio {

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

    // Words of a text in the system code page: runs of ASCII letters and "'"; every run counts,
    // also one that reaches the end of the text.
    static int CountWords(const char* text);
};

void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner);

// The built-in engine's model file, "vryhmms.dll", a read-only file of the installation (the
// runner's install folder), which the engine and TavEvalCOT read.
std::string ModelPath(const TavRunner& runner);
// Brings the built-in engine up (ModelPath) unless the runner knows it is up; three starts at
// most, 200 ms apart. True when it is ready. Any thread; serialised. On the threads that serve
// the page (the browser's UI thread, a renderer's thread) nothing is started: the answer is the
// engine as it stands, and a start is tried on the file thread instead.
bool InitLocalEvalEngine(TavRunner& runner);
// Hands the engine its lattice budget, worked out from the free physical memory.
void LimitUseMemory();
// The budget in megabytes for so much free memory (megabytes).
int MemoryBudget(double freeMegabytes);
// Releases the engine when it was started (the runner's shut-down hook).
void ReleaseLocalEngine();
// Installs the browser process runner's hook for the built-in engine's release at shut-down.
void InstallEngineServices(TavRunner& runner);

// Scoring settings of one sentence from the runner's keyword settings: by its text, else by its
// word count, else the "*" entry, else 0.65, 0.65, -999 and no formula. Thresholds of 0 or below
// become 0.65.
struct SentenceSettings {
    float phoneThreshold = 0.65f;
    float wordThreshold = 0.65f;
    float leastGoodWordShare = -999.0f;
    std::string formula;
};
SentenceSettings SettingsForSentence(TavRunner& runner, const std::string& sentenceText,
                                     int32_t wordCount);

// The product's score for a raw engine score (0..100): the formula in x (or X), or
// s·s·0.0009 + s·0.97 when there is none or it does not evaluate; clamped to 0..100.
float CorrectScore(float rawScore, const std::string& formula);

// The good-word test after an evaluation: a positive score becomes 0 when the share of good
// words of the last evaluation is at or below the least share (tests off below -10).
float ApplyGoodWordTest(float score, float leastGoodWordShare);

// The word values of the last evaluation, joined by ",".
std::string WordValues(int32_t wordCount, float sentenceScore);

// The best weighted score of the samples against several sentences of a form file. Each
// sentence pass trims its own copy of the samples. Answers "%.1f" of the best corrected score
// scaled by weight/100, or "0.0" with `errorText` set when the engine is down or a pass failed.
struct EvalPlusParams {
    double weight = 100.0;
    std::vector<int32_t> sentences;
};
std::string SpeechEvalPlus(TavRunner& runner, const int16_t* samples, int32_t count,
                           const std::string& formPath, const EvalPlusParams& params,
                           std::string& errorText);

// Reads a 16-bit recording; false when it cannot be opened or holds no samples.
bool ReadRecording(const std::string& path, std::vector<int16_t>& samples);

}  // namespace binding_audio

namespace binding_audio {

// The answer record of a package's list.xml that a record key ("secId.itemId.recId") names.
struct AnswerTemplate {
    std::string evalType;              // "PA", "PB", ...; empty when no record was found
    double recScore = 0;               // full marks
    std::vector<std::string> answers;  // reference answers (UTF-8)
    std::vector<int32_t> sentenceIds;  // sentences of the form file the answers read
    std::string dicUrl;
    std::string datUrl;
};
// Reads list.xml of the package folder; the first record with the key ends the search.
AnswerTemplate FindAnswerTemplate(const std::string& packageFolder, const std::string& recordKey);

enum class AnswerRoad { kNone, kLocalEngine, kLibrary };
struct AnswerEvalResult {
    std::string score = "0.0";
    std::string evalType;
    std::string error;
    AnswerRoad road = AnswerRoad::kNone;
    bool logDue = false;  // a score was computed
    double exactScore = 0;
    std::string loggedFile;
    int spendMs = 0;
};
// Scores a saved recording (temp/<name>.wav of the runner's program folder) against the answer
// record: by the local engine for
// parts A and B whose package has the sentence form file, else by the evaluation library.
// With the activity flag the library's score is written as a plain number ("1.46", "7").
AnswerEvalResult EvalAnswerTemplate(TavRunner& runner, const std::string& packageFolder,
                                    const std::string& recordingName, const std::string& recordKey,
                                    bool activity);

// The evaluation library's call as the answer scoring makes it: type (0 part A, 1 part B,
// 2 other), samples, reference answers, dictionary, model, data folder; the result and error
// texts come back as the library writes them (GBK). Replaceable for tests.
using AnswerLibrary = std::function<bool(
    int type, std::vector<int16_t>& samples, const std::vector<std::string>& answers,
    const std::string& dictionary, const std::string& model, const std::string& dataFolder,
    std::string& result, std::string& error)>;
void SetAnswerLibrary(AnswerLibrary library);
// Calls the evaluation library (or the one installed for tests) the way the answer scoring does,
// one call at a time across the process: the other units that score with it call it here too.
bool CallAnswerLibrary(int type, std::vector<int16_t>& samples,
                       const std::vector<std::string>& answers, const std::string& dictionary,
                       const std::string& model, const std::string& dataFolder, std::string& result,
                       std::string& error);
// The total of a library result text of the type (0, 1, 2); false when the text has not its form.
bool ParseLibraryTotal(int type, const std::string& text, double& total);

// The recording a page handed over in the temporary data file `dataName` (base64 of 16 kHz mono
// 16-bit samples), written whole as temp/<uuid>.wav in the program folder; the uuid, or "" when
// nothing was written. The data file and the program folder are the runner's.
std::string SavePageRecording(TavRunner& runner, const std::string& dataName);
// True when every name is a single file name (no folder, no "." or "..").
bool NamesAreSingle(std::initializer_list<const std::string*> names);
// A relative path below the program folder: names joined by "/" or "\", none of them empty,
// "." or "..".
bool IsRelativePathBelow(const std::string& path);

// Jobs of the evaluation queue of `runner` for "JsExt.SpeechEvalPartAbc": the plain and the task
// form.
void do_taveval(TavRunner& runner, int32_t jobId);
void do_tavevalEx(TavRunner& runner, int32_t jobId);

}  // namespace binding_audio
