#pragma once
// One answer-record evaluation of binding_stspeechevaluation: an activity's answer parts and a
// unit's parts A, B and C, scored in the cloud by the length of each text, or in the cloud with
// the failure count and the local engine or evaluation library behind it.
#include <cstdint>
#include <string>
#include <vector>

#include "tavurin/bindings/st/binding_stspeechevaluation.h"
#include "tavurin/bindings/st/st_internal.h"
#include "tavurin/runner/tav_runner.h"

namespace binding_stspeechevaluation::internal {

// One request of "JsExt.StSpeechEvalPlusActivityABC" (an activity) or one job of
// "JsExt.StSpeechEvalPartAbc" (a unit package: `unitPackage`), and its scoring.
struct AnswerPartJob {
    explicit AnswerPartJob(TavRunner& owner) : runner(owner) {}

    TavRunner& runner;
    bool unitPackage = false;
    std::string name, folderName, key, wav, folder;
    int32_t unitId = 0, unitType = 0, model = 0, task = 0, action = 0;
    AnswerRecord record;
    Stopwatch clock;
    std::string score = "0.0", error;
    // Cloud attempts.
    std::string code, recordId;
    bool noResult = false;
    int failCount = 0;

    // No attempt follows one that got no result.
    void Attempt(const std::string& text, int coreType, int qType, Resolver resolver);
    void CountFailure() {
        if (!code.empty()) failCount = runner.AddStEvalFailure();
    }
    // The unit jobs name the form or dictionary file in their cloud logs; the activity's do not.
    void LogCloud(int questionType, int openEvalType, const std::string& file) {
        runner.SendOpenEvaluationLog(
            unitType, unitId, key, name, unitPackage ? file : std::string(), Number(score),
            kEvalTypeCloud, clock.Ms(), model, task, action, questionType, openEvalType, recordId);
    }
    void LogLocal(const std::string& file) {
        runner.SendEvaluationLogEx(unitType, unitId, key, name, file, Number(score), kEvalTypeLocal,
                                   clock.Ms(), model, task, action);
    }
    std::vector<std::string> Cleaned(const std::vector<std::string>& texts,
                                     bool blankControls) const;

    // Eleven arguments: the cloud with failure counting, then the local engine or the library.
    void ScoreWithFallback();

    // False when the library failed (or the record has no full marks).
    bool ScoreWithLibrary(const std::string& dicPath);

    void LogByLength(const std::string& file, double value) {
        if (unitPackage)
            runner.SendEvaluationLog(unitType, unitId, key, name, file, value, kEvalTypeCloud,
                                     clock.Ms());
        else
            runner.SendActivityEvaluationLog(folderName, key, name, file, Number(score),
                                             kEvalTypeCloud, clock.Ms());
    }

    // Seven arguments: the cloud only, the kind chosen by the length of each text.
    void ScoreByLength();
};

}  // namespace binding_stspeechevaluation::internal
