#pragma once
// binding_speechevaluation (browser process): the page's evaluations with the speech client
// (iFlytek), each matched as its name or its name, "#" and an id, in this order, worked off on
// the file thread and answered under the request's name:
//   "JsExt.SpeechEvaluation"               (wav, unitId, unitType, form, item [, model, task,
//   action])
//                                          → score, list of word/sentence scores, error
//   "JsExt.SpeechEvaluationPlus"           (wav, unitId, unitType, -, senId [, model, task,
//   action])
//                                          → score, word values joined by ",", error
//   "JsExt.SpeechEvaluationActivity"       (wav, unitId, folder, -, senId, model, task, action)
//                                          (wav, folder, form, item, unitId, unitType, model, task,
//                                          action) (wav, folder, form, item) → score, word values,
//                                          error
//   "JsExt.SpeechEvaluationPlusActivityABC" (wav, -, -, -, unitId, folder, key [, unitType, model,
//                                          task, action]) → score, evaluation type, error
//   "JsExt.SpeechEvaluationPartAbc"        (wav, unitId, unitType, key [, model, task, action])
//                                          → score, evaluation type, error
//   "JsExt.SpeechEvaluationListenTest"     (wav, unitId, unitType, dictionary, -, answers, mode)
//                                          → score, mode, error
// Every request is answered, also one whose arguments fit no form (empty texts). Names that come
// from the page or a package (recordings, form files, activity folders, dictionaries) must be
// single file names; anything else is refused with an error text.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tavurin/bindings/binding_unit.h"

class TavRunner;

namespace binding_speechevaluation {

using Clock = std::chrono::steady_clock;
// Called with each result text of a session's final polling (a copy of the client's text).
using ResultReader = std::function<void(const std::string& resultText)>;

class MessageRouterDelegate : public tavbinding::UnitDelegate {
  public:
    explicit MessageRouterDelegate(TavRunner& runner);

    void On_SpeechEvaluation(const tavbinding::Request& request, bool wellFormed);
    void On_SpeechEvaluationPlus(const tavbinding::Request& request, bool wellFormed);
    void On_SpeechEvaluationActivity(const tavbinding::Request& request, bool wellFormed);
    void On_SpeechEvaluationPlusActivityABC(const tavbinding::Request& request, bool wellFormed);
    void On_SpeechEvaluationPartAbc(const tavbinding::Request& request, bool wellFormed);
    void On_SpeechEvaluationListenTest(const tavbinding::Request& request, bool wellFormed);

    // --- speech client ------------------------------------------------------------------------
    // Logs the client in unless the runner records it as logged in: three tries, 200 ms apart.
    // The helpers below that take a runner find the packages, engines and logs through it.
    static bool InitiFLYSpeech(TavRunner& runner);
    // One evaluation session: begin, text, the recording in chunks, the closing write, result
    // polling (each final result text to `reader`), end. Failing steps set `errorText`; with
    // `timing` the spent time since `start` goes to `spentMs`.
    static void RunIseSession(TavRunner& runner, const std::string& params,
                              const std::string& refText, const std::string& recordingPath,
                              const ResultReader& reader, bool timing, Clock::time_point start,
                              std::string& errorText, int& spentMs);

    // --- reference texts (system code page) -----------------------------------------------------
    static std::string CleanPunctuation(const std::string& text);
    static std::string SpellOutNumbers(const std::string& text);
    static std::string StripSpeakerLabel(const std::string& text);
    // One run of ASCII letters with optional white space around it.
    static bool IsSingleWord(const std::string& text);
    static bool GetItemTextFromList(TavRunner& runner, int unitType, int unitId, int itemId,
                                    bool& sentence, std::string& text);
    static bool GetItemTplTextFromList(TavRunner& runner, int unitType, int unitId, int itemId,
                                       std::string& text);
    static bool InitLocalEvalEngine(TavRunner& runner);
    static bool GetItemTextFromForms(TavRunner& runner, int unitType, int unitId,
                                     int sentenceNumber, const std::string& formFile,
                                     bool& sentence, std::string& text);
    static bool GetActivityTextFromForms(TavRunner& runner, const std::string& folder, int itemId,
                                         const std::string& formFile, bool& sentence,
                                         std::string& text);
    static bool GetActivityTextFromList(TavRunner& runner, const std::string& folder, int itemId,
                                        std::string& text);
    // "[content]" and each detailList content of a data.json, prepared, each followed by a space.
    static std::string DetailListText(const std::string& dataJsonPath);

    // --- answer records -------------------------------------------------------------------------
    static bool GetActivityRecordInfo(TavRunner& runner, const std::string& folder,
                                      const std::string& recordKey, double& recScore,
                                      std::string& dictionary, std::string& evalType,
                                      std::vector<std::string>& evalTexts);
    static bool GetUnitRecordInfo(TavRunner& runner, int unitType, int unitId,
                                  const std::string& recordKey, double& recScore,
                                  std::string& dictionary, std::string& evalType,
                                  std::vector<std::string>& evalTexts);
    // The total of the evaluation library's part C answer (GBK), trimmed; "" when the answer is
    // not of its form.
    static std::string PartCTotal(const std::string& result);
    // Part C scored by the evaluation library: score = record score × total / 24, written in the
    // stream's default form. False with "0.0" and the library's error text otherwise.
    static bool ScoreWithLibrary(TavRunner& runner, const std::string& recordingPath,
                                 const std::string& dictionaryPath,
                                 const std::vector<std::string>& templates, double recScore,
                                 double& score, std::string& scoreText, std::string& errorText);

    // --- result readers and score conversion ----------------------------------------------------
    static bool ReadWordResult(const std::string& xml, float& score, std::vector<float>& list);
    static bool ReadSentenceResult(const std::string& xml, float& score, std::vector<float>& list);
    static bool ReadSentenceWordDetail(const std::string& xml, float& score, std::string& detail);
    static bool ReadChapterWordDetail(const std::string& xml, float& score, std::string& detail);
    static bool ReadSentenceBest(const std::string& xml, float& score, float& best);
    static bool ReadChapterBest(const std::string& xml, float& score, float& best);
    static float ConversionScore(float raw);
    static float ConversionScoreEx(float raw, float fullMark, int decimals);
};

void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner);

// The runner's shut-down hook: logs the speech client out (the runner calls it only when it
// records a login).
void InstallLogoutService(TavRunner& runner);
void LogoutIFlySpeech();
// Drops the loaded client library, so that the next login loads the one the setting names.
void ResetIseClient();
// The bound of a session's result polling (default 60 s).
void SetResultDeadline(std::chrono::milliseconds deadline);

}  // namespace binding_speechevaluation
