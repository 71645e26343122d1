// The scoring of one answer record: compiled once here for the activity and unit-part files.
#include "tavurin/bindings/st/st_answer_job.h"

#include <algorithm>
#include <sstream>

#include "common/file_util.h"
#include "common/string_util.h"
#include "tavurin/audio/audio_files.h"
#include "tavurin/bindings/binding_audio.h"
#include "tavurin/runner/st_evaluation_wrapper.h"
#include "tavurin/runner/working_folders.h"

namespace binding_stspeechevaluation::internal {

// Scores one answer record and leaves the outcome in the job's score and error. ScoreWithFallback
// asks the cloud while the failure count is below kStFailLimit and then turns to the local engine
// or the library, while ScoreByLength uses the cloud only and picks the kind of evaluation by word
// count. Both try the datUrl form first for PA and PB and go on to the dicUrl file only when the
// form gave no score. Attempt passes score, error and recordId into each request and takes them
// back. Once noResult is set it changes nothing, so code must be cleared before each round.
void AnswerPartJob::Attempt(const std::string& text, int coreType, int qType, Resolver resolver) {
    if (noResult) return;
    CloudResult r{score, "", error, recordId, ""};
    Cloud(runner, text, wav, coreType, qType, resolver, r);
    score = r.score, error = r.error, recordId = r.recordId, code = r.code, noResult = r.noResult;
}

std::vector<std::string> AnswerPartJob::Cleaned(const std::vector<std::string>& texts,
                                                bool blankControls) const {
    std::vector<std::string> out;
    // Controls are blanked before the cleaning, so CleanRefText already sees spaces in their
    // place.
    for (const auto& t : texts) out.push_back(CleanRefText(blankControls ? BlankControls(t) : t));
    return out;
}

// Each failed round raises the count held by the runner, and failCount takes its new value. If the
// count is already at the limit on entry, both cloud loops are skipped and local scoring starts at
// once.
void AnswerPartJob::ScoreWithFallback() {
    const std::string& type = record.evalType;
    const bool partAorB = type == "PA" || type == "PB";
    bool scored = false;
    const std::string formPath = folder + record.datUrl;
    // The file name is appended to folder, so anything but a single path component is turned down
    // here.
    if (partAorB && !record.datUrl.empty() && !record.senIds.empty() &&
        FileUtil::IsSingleComponent(record.datUrl)) {
        const bool haveForm = tavurin::audio::FileExists(formPath);
        while (failCount < kStFailLimit) {
            code.clear();
            // Without the form file the round makes no attempt, code stays empty and the loop ends
            // with scored still false, which leads to the dictionary route below.
            if (haveForm) {
                float best = 0;
                if (type == "PA") {
                    // Each text with its own sentence: the pairs stay together.
                    for (const auto& t : record.pairedTexts) {
                        Attempt(CleanRefText(t), kStOpenEval, 0, Resolver::kOpen);
                        // The best pair counts, not the last: 60, 85 and 70 give 85, and with a
                        // recScore of 4 the answer gets 85 * 4 / 100 = 3.4.
                        best = std::max(best, static_cast<float>(Number(score)));
                    }
                } else {
                    Attempt(JoinAlternatives(Cleaned(record.pairedTexts, false)), kStOpenEval, 6,
                            Resolver::kOpen);
                    best = static_cast<float>(Number(score));
                }
                scored = true;
                score = OneDecimal(static_cast<float>(best * record.recScore / 100.0));
                LogCloud(type == "PA" ? kReadAloud : kOpenQuestion, type == "PA" ? 0 : 6, formPath);
                CountFailure();
            }
            if (code.empty()) break;
        }
        // Reaching the limit replaces a cloud score that the last round may have set. The error is
        // cleared so that only the local engine's own error is reported.
        if (failCount >= kStFailLimit) {
            error.clear();
            if (haveForm) {
                std::vector<int16_t> samples = Samples(wav);
                binding_audio::EvalPlusParams params;
                // The record's marks go in as the weight, so the returned score is not scaled
                // again here.
                params.weight = record.recScore;
                params.sentences = record.senIds;
                score = binding_audio::SpeechEvalPlus(runner, samples.data(),
                                                      static_cast<int32_t>(samples.size()),
                                                      formPath, params, error);
                scored = true;
                LogLocal(formPath);
            }
        }
    }
    if (scored || type.empty() || record.texts.empty() || record.dicUrl.empty() ||
        !FileUtil::IsSingleComponent(record.dicUrl))
        return;
    const std::string dicPath = folder + record.dicUrl;
    while (failCount < kStFailLimit) {
        code.clear();
        int questionType = 0, openEvalType = 0;
        const bool several = record.texts.size() >= 2;
        if (type == "PA") {
            Attempt(CleanRefText(record.texts[0]), kStOpenEval, 0, Resolver::kOpen);
            questionType = kReadAloud;
        } else if (type == "PB" || type == "PC") {
            const bool partB = type == "PB";
            // The alternatives go out as one text joined with '|'. Controls are blanked for PB but
            // not for PC.
            const std::string text = several ? JoinAlternatives(Cleaned(record.texts, partB))
                                             : CleanRefText(record.texts[0]);
            openEvalType = partB ? 6 : 4;
            Attempt(text, kStOpenEval, openEvalType, Resolver::kOpen);
            // PB and PC are rounded before the marks are applied, PA is not: 72.46 becomes 72.5,
            // and with a recScore of 8 the line below gives 5.8.
            score = OneDecimal(static_cast<float>(Number(score)));
            questionType = kOpenQuestion;
        }
        // A type other than PA, PB or PC has made no attempt, so the initial 0.0 is scaled and
        // logged once and the empty code ends the loop.
        score = OneDecimal(Number(score) * record.recScore / 100.0);
        LogCloud(questionType, openEvalType, dicPath);
        CountFailure();
        if (code.empty()) break;
    }
    if (failCount >= kStFailLimit) {
        error.clear();
        // A unit job logs only when the library call succeeded; an activity logs in both cases.
        if (ScoreWithLibrary(dicPath) || !unitPackage) LogLocal(dicPath);
    }
}

bool AnswerPartJob::ScoreWithLibrary(const std::string& dicPath) {
    // Any type other than PA and PB is scored as type 2; the number also selects the divisor in
    // kScale.
    const int libraryType = record.evalType == "PA" ? 0 : record.evalType == "PB" ? 1 : 2;
    std::vector<int16_t> samples = Samples(wav);
    std::vector<std::string> templates;
    for (const auto& t : record.texts) templates.push_back(StringUtil::AnsiToUtf8(t));
    const std::string appDir = runner.GetAppDir();
    std::string result, libraryError;
    // With no samples the library is not called, and the error below names the recording instead
    // of the library.
    const bool ok = !samples.empty() &&
                    binding_audio::CallAnswerLibrary(
                        libraryType, samples, templates, dicPath, binding_audio::ModelPath(runner),
                        appDir + tavnames::kFolderCotEval, result, libraryError);
    // Written as a negated comparison so that a recScore that is not a number lands here too. A
    // successful call without full marks gives 0.0 with an empty error, yet still returns false.
    if (!ok || !(record.recScore > 0)) {
        score = "0.0";
        error = ok ? std::string() : (samples.empty() ? Ansi("录音文件读取失败") : libraryError);
        return false;
    }
    static constexpr double kScale[3] = {20, 2, 24};
    double total = 0;
    if (!binding_audio::ParseLibraryTotal(libraryType, result, total)) {
        score = "0.0";  // a text of another form scores nothing
        return true;
    }
    // The total is taken as a share of the type's divisor: a PB total of 1.5 with a recScore of 6
    // gives 6 * (1.5 / 2) = 4.5.
    const double value = record.recScore * (total / kScale[libraryType]);
    if (unitPackage) {
        score = OneDecimal(value);
    } else {
        // The stream keeps up to six significant digits, so a value of 10 / 3 reads 3.33333 for an
        // activity and 3.3 for a unit.
        std::ostringstream out;
        out << value;
        score = out.str();
    }
    return true;
}

void AnswerPartJob::ScoreByLength() {
    const std::string& type = record.evalType;
    bool scored = false;
    // The bounds matter: 30 words go as a sentence, 50 as open, 120 as a paragraph and 250 as open
    // again. Only the sentence kind is followed by an open attempt when it reports an error.
    auto byLength = [&](const std::string& text) {
        const int32_t words = CountRefWords(text.c_str());
        if (words < 50) {
            Attempt(text, kStSentEval, 0, Resolver::kSentence);
            if (!error.empty()) Attempt(text, kStOpenEval, 0, Resolver::kOpen);
        } else if (words == 50 || words >= 250) {
            Attempt(text, kStOpenEval, 0, Resolver::kOpen);
        } else {
            Attempt(text, kStParaEval, 0, Resolver::kParagraph);
        }
    };
    if ((type == "PA" || type == "PB") && !record.datUrl.empty() && !record.senIds.empty() &&
        FileUtil::IsSingleComponent(record.datUrl)) {
        const std::string formPath = folder + record.datUrl;
        if (tavurin::audio::FileExists(formPath)) {
            float best = 0;
            for (const auto& t : record.pairedTexts) {
                byLength(CleanRefText(t));
                best = std::max(best, static_cast<float>(Number(score)));
            }
            scored = true;
            // Both forms of the value are needed: LogByLength sends the unrounded one for a unit
            // and the rounded score for an activity.
            const float value = static_cast<float>(best * record.recScore / 100.0);
            score = OneDecimal(value);
            LogByLength(formPath, value);
        }
    }
    if (scored || type.empty() || record.texts.empty() || record.dicUrl.empty() ||
        !FileUtil::IsSingleComponent(record.dicUrl))
        return;
    // PA uses only the first text, and unlike the form route above it never goes as a paragraph:
    // from 50 words on it is open.
    if (type == "PA") {
        const std::string text = CleanRefText(record.texts[0]);
        if (CountRefWords(text.c_str()) >= 50) {
            Attempt(text, kStOpenEval, 0, Resolver::kOpen);
        } else {
            Attempt(text, kStSentEval, 0, Resolver::kSentence);
            if (!error.empty()) Attempt(text, kStOpenEval, 0, Resolver::kOpen);
        }
    } else if (type == "PB" || type == "PC") {
        float best = 0;
        for (const auto& t : record.texts) {
            if (type == "PB")
                Attempt(BlankControls(t), kStParaEval, 0, Resolver::kParagraph);
            else
                Attempt(CleanRefText(t), kStOpenEval, 4, Resolver::kOpen);
            best = std::max(best, static_cast<float>(Number(score)));
        }
        // The best of the texts is rounded here and again after scaling, whereas a PA score
        // reaches the scaling as the cloud gave it.
        score = OneDecimal(best);
    }
    const double value = Number(score) * record.recScore / 100.0;
    score = OneDecimal(value);
    LogByLength(folder + record.dicUrl, value);
}

}  // namespace binding_stspeechevaluation::internal
