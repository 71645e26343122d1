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

namespace {

constexpr int kEvalTypeCloud = 3;
constexpr int kEvalTypeLocal = 1;

}  // namespace

void MessageRouterDelegate::On_SpeechEvalCustom(const Request& request, bool wellFormed) {
    const bool ready = binding_audio::InitLocalEvalEngine();
    std::string score = "0", error = ready ? std::string() : Ansi("测评引擎初始化失败");
    TavRunner* runner = TavRunner::Get();
    if (ready && wellFormed && runner) {
        const ListValue& a = request.args();
        const std::string name = tavbinding::AnsiStringAt(a, 0);
        const std::string formRelative =
            StringUtil::Replace(tavbinding::AnsiStringAt(a, 3), "\\", "/", true);
        const int32_t index = a.GetInt(4);
        if (!FileUtil::IsSingleComponent(name) ||
            !binding_audio::IsRelativePathBelow(formRelative)) {
            score = "0.0";
            error = Ansi("文件名无效");
        } else if (!RecordingReadable(RecordingPath(name))) {
            score = "0.0";
            error = MissingRecordingText();
        } else {
            try {
                const Stopwatch clock;
                const std::string formPath = AppDir() + formRelative;
                const float value = LocalSentenceScore(RecordingPath(name), formPath, index, error);
                score = OneDecimal(value);
                runner->SendEvaluationLog(0, 0, std::to_string(index), name, formPath, value,
                                          kEvalTypeCloud, clock.Ms());
            } catch (const std::exception& e) {
                FailWithException(score, error, "On_SpeechEvalCustom", e.what());
            }
        }
    }
    ReplyTexts(request, {score, "", error});
}

void MessageRouterDelegate::On_SpeechEvalListenTest(const Request& request, bool wellFormed) {
    // The sentence comes from the form file, which only the local engine reads.
    const bool ready = binding_audio::InitLocalEvalEngine();
    std::string score = "0", error;
    TavRunner* runner = TavRunner::Get();
    if (ready && wellFormed && runner) {
        const ListValue& a = request.args();
        const bool fullForm = a.GetSize() == 8;
        // Named copies, not a structured binding: lambdas below capture them.
        const auto unitRequest = tavspeech::ReadUnitRequest(a);
        const auto name = unitRequest.recording;
        const auto unitId = unitRequest.unitId;
        const auto unitType = unitRequest.unitType;
        const auto form = unitRequest.form;
        const auto index = unitRequest.item;
        if (!NamesAreSingle({&name, &form})) {
            score = "0.0";
            error = Ansi("文件名无效");
        } else if (!RecordingReadable(RecordingPath(name))) {
            // Nothing to score: not a failure of the cloud engine, and nothing to log.
            score = "0.0";
            error = MissingRecordingText();
        } else {
            try {
                const Stopwatch clock;
                const std::string wav = RecordingPath(name);
                const std::string formPath = UnitFolder(unitType, unitId) + form;
                const std::string senId = std::to_string(index);
                if (fullForm) {
                    int failCount = runner->GetStEvalFailCount();
                    while (failCount < kStFailLimit) {
                        const std::string text = SentenceOfForm(formPath, index) + " ";
                        const int32_t words = CountRefWords(text.c_str());
                        CloudResult r{score, "", error, "", ""};
                        int questionType = 11, openEvalType = 0;
                        std::string code;
                        if (words == 1) {
                            // A single word never counts as a failed attempt.
                            Cloud(text, wav, kStWordEval, 0, Resolver::kWord, r);
                            if (!r.error.empty())
                                Cloud(text, wav, kStOpenEval, 0, Resolver::kOpen, r);
                            questionType = 10;
                        } else {
                            openEvalType = words >= 2 && words < 40 ? 6 : 7;
                            Cloud(text, wav, kStOpenEval, openEvalType, Resolver::kOpen, r);
                            code = r.code;
                        }
                        score = r.score, error = r.error;
                        runner->SendOpenEvaluationLog(unitType, unitId, senId, name, formPath,
                                                      Number(score), kEvalTypeCloud, clock.Ms(),
                                                      a.GetInt(5), a.GetInt(6), a.GetInt(7),
                                                      questionType, openEvalType, r.recordId);
                        if (code.empty()) break;
                        failCount = runner->AddStEvalFailure();
                    }
                    if (failCount >= kStFailLimit) {
                        error.clear();
                        score = OneDecimal(LocalSentenceScore(wav, formPath, index, error));
                        runner->SendEvaluationLogEx(unitType, unitId, senId, name, formPath,
                                                    Number(score), kEvalTypeLocal, clock.Ms(),
                                                    a.GetInt(5), a.GetInt(6), a.GetInt(7));
                        runner->ResetStEvalFailCountAt(kStFailLimit);
                    }
                } else {
                    const std::string text = SentenceOfForm(formPath, index);
                    const int32_t words = CountRefWords(text.c_str());
                    CloudResult r{score, "", error, "", ""};
                    if (words < 50) {
                        Cloud(text, wav, kStSentEval, 0, Resolver::kSentence, r);
                        if (!r.error.empty()) Cloud(text, wav, kStOpenEval, 0, Resolver::kOpen, r);
                    } else if (words == 50 || words >= 250) {
                        Cloud(text, wav, kStOpenEval, 6, Resolver::kOpen, r);
                    } else {
                        Cloud(text, wav, kStParaEval, 0, Resolver::kParagraph, r);
                    }
                    score = r.score, error = r.error;
                    runner->SendEvaluationLog(unitType, unitId, senId, name, formPath,
                                              Number(score), kEvalTypeCloud, clock.Ms());
                }
            } catch (const std::exception& e) {
                FailWithException(score, error, "On_SpeechEvalListenTest", e.what());
            }
        }
    }
    ReplyTexts(request, {score, "", error});
}

}  // namespace binding_stspeechevaluation
