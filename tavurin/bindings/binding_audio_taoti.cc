// binding_audio: question-bank answers scored by the cloud engine.
#include <chrono>
#include <cstdlib>

#include "common/file_util.h"
#include "common/string_util.h"
#include "database/name_constants.h"
#include "engine/ref_text_normalizer.h"
#include "tavurin/audio/audio_files.h"
#include "tavurin/bindings/binding_audio.h"
#include "tavurin/bindings/binding_reply.h"
#include "tavurin/runner/st_evaluation_wrapper.h"
#include "tavurin/runner/tav_runner.h"

namespace binding_audio {

using tav::browser::ListValue;
using tavbinding::AnsiStringAt;
using tavbinding::Request;

namespace {

constexpr int kReadAloud = 10;
constexpr int kOpenQuestion = 11;
constexpr int kEvalTypeCloud = 3;
constexpr int kLongRecordingSeconds = 90;
constexpr int kLongTextWords = 200;
constexpr int kLongAnswerWords = 20;

}  // namespace

void MessageRouterDelegate::On_TaotiSpeechEvalPlus(const Request& request, bool wellFormed) {
    std::string score = "0", values, error;
    TavRunner* runner = TavRunner::Get();
    const auto start = std::chrono::steady_clock::now();
    if (wellFormed && runner) {
        const ListValue& args = request.args();
        const std::string name = AnsiStringAt(args, 0);
        std::string text = AnsiStringAt(args, 1);
        const int questionType = args.GetInt(2);
        const std::string senId = AnsiStringAt(args, 3);
        StEvaluationWrapper& st = runner->GetStEvaluationWrapper();
        const std::string wavPath =
            runner->GetAppDir() + tavnames::kFolderTemp + "/" + name + ".wav";
        std::string code;
        bool logIt = false;
        if (!FileUtil::IsSingleComponent(name)) {
            score = "0.0";
            error = StringUtil::Utf8ToAnsi("文件名无效");
            code = "-1";
        } else if (questionType == kReadAloud) {
            const int words = CountWords(text.c_str());
            text = StringUtil::Replace(text, StringUtil::Utf8ToAnsi("…"), "...", true);
            text = RefTextNormalizer::Normalize(text);
            const int seconds = static_cast<int>(FileUtil::GetAudioDuration(wavPath));
            if (words < 2) {
                code = st.WordResolve(st.Evaluate(text, wavPath, kStWordEval, "wav", 0), score,
                                      values, error);
            } else if (seconds >= kLongRecordingSeconds || words >= kLongTextWords) {
                code = st.paraResolveEx(st.Evaluate(text, wavPath, kStParaWordEval, "wav", 0),
                                        score, values, error);
            } else {
                code = st.sensResolve(st.Evaluate(text, wavPath, kStSentEval, "wav", 0), score,
                                      values, error);
            }
            logIt = code.empty();
        } else if (questionType == kOpenQuestion) {
            text = RefTextNormalizer::Normalize(text);
            int qType = 0;
            if (text.find('|') != std::string::npos) {
                const auto answers = StringUtil::Split(text, "|", false);
                qType =
                    !answers.empty() && CountWords(answers[0].c_str()) > kLongAnswerWords ? 4 : 6;
            }
            code = st.openResolve(st.Evaluate(text, wavPath, kStOpenEval, "wav", qType), score,
                                  values, error);
            logIt = code.empty();
        } else {
            logIt = true;  // a kind the cloud does not score: logged with no score
        }
        // A failed attempt (no result, an engine error) is reported, not logged as a score.
        if (logIt) {
            const int spend =
                static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - start)
                                     .count());
            runner->SendEvaluationLogEx(0, args.GetInt(7), senId, name, "",
                                        std::atof(score.c_str()), kEvalTypeCloud, spend,
                                        args.GetInt(4), args.GetInt(5), args.GetInt(6));
        }
    }
    auto reply = request.NewReply();
    ListValue& out = reply->GetArgumentList();
    out.SetString(0, StringUtil::AnsiToUtf8(score));
    out.SetString(1, StringUtil::AnsiToUtf8(values));
    out.SetString(2, StringUtil::AnsiToUtf8(error));
    request.Reply(reply);
}

}  // namespace binding_audio
