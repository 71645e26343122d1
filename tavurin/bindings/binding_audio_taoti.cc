// binding_audio: question-bank answers scored by the cloud engine.
#include <chrono>
#include <cstdlib>

#include "common/file_util.h"
#include "common/string_util.h"
#include "engine/ref_text_normalizer.h"
#include "tavurin/audio/audio_files.h"
#include "tavurin/bindings/binding_audio.h"
#include "tavurin/bindings/binding_reply.h"
#include "tavurin/bindings/speech_request.h"
#include "tavurin/runner/st_evaluation_wrapper.h"
#include "tavurin/runner/tav_runner.h"

namespace binding_audio {

using tav::browser::ListValue;
using tavbinding::AnsiStringAt;
using tavbinding::Request;
using tavspeech::kEvalTypeCloud;
using tavspeech::kLongAnswerWords;
using tavspeech::kLongTextWords;
using tavspeech::kOpenQuestion;
using tavspeech::kReadAloud;

namespace {

// The limit is inclusive and is compared with whole seconds: 90.0 s counts as long, while 89.9 s
// is cut to 89 and does not.
constexpr int kLongRecordingSeconds = 90;

// "JsExt.TaotiSpeechEvalPlus": a read-aloud passage or an open question of a question set,
// scored by the cloud engine; a kind the cloud does not score is logged with no score.
class QuestionAnswerRequest final : public tavspeech::EvalRequest {
  public:
    using EvalRequest::EvalRequest;
    // Evaluate builds a file path from this name, so a name of more than one path component is
    // refused first.
    bool Read(const ListValue& args) override {
        name_ = AnsiStringAt(args, 0);
        return FileUtil::IsSingleComponent(name_);
    }
    void Evaluate(const ListValue& args, const tavspeech::Stopwatch& clock,
                  tavspeech::EvalAnswer& answer) override;
    void Failed(tavspeech::EvalAnswer& answer, const char* what) override {
        tavspeech::FailWithErrorCode(answer.score, answer.error, "On_TaotiSpeechEvalPlus", what);
    }

  private:
    // Set by Read and used by Evaluate for both the recording path and the log entry, so Read has
    // to run first.
    std::string name_;
};

void QuestionAnswerRequest::Evaluate(const ListValue& args, const tavspeech::Stopwatch& clock,
                                     tavspeech::EvalAnswer& answer) {
    TavRunner& runner = this->runner();
    std::string& score = answer.score;
    std::string& values = answer.detail;
    std::string& error = answer.error;
    std::string text = AnsiStringAt(args, 1);
    const int questionType = args.GetInt(2);
    const std::string senId = AnsiStringAt(args, 3);
    StEvaluationWrapper& st = runner.GetStEvaluationWrapper();
    const std::string wavPath = RecordingPath(name_);
    // Empty means success. It also stays empty for a question type that neither branch handles:
    // nothing goes to the engine then, and atof turns an empty score into 0 for the log.
    std::string code;
    if (questionType == kReadAloud) {
        // Counted before the ellipsis and normalizing steps change the text, so they cannot alter
        // the choice of scoring mode.
        const int words = MessageRouterDelegate::CountWords(text.c_str());
        // The text is ANSI, so the UTF-8 ellipsis is converted first; its bytes would not match
        // otherwise.
        text = StringUtil::Replace(text, StringUtil::Utf8ToAnsi("…"), "...", true);
        text = RefTextNormalizer::Normalize(text);
        const int seconds = static_cast<int>(FileUtil::GetAudioDuration(wavPath));
        // Zero or one word selects word scoring however long the recording is. From two words on,
        // either limit is enough for paragraph scoring: two words with a 95 s recording take that
        // branch.
        if (words < 2) {
            code = st.WordResolve(st.Evaluate(text, wavPath, kStWordEval, "wav", 0), score, values,
                                  error);
        } else if (seconds >= kLongRecordingSeconds || words >= kLongTextWords) {
            code = st.paraResolveEx(st.Evaluate(text, wavPath, kStParaWordEval, "wav", 0), score,
                                    values, error);
        } else {
            code = st.sensResolve(st.Evaluate(text, wavPath, kStSentEval, "wav", 0), score, values,
                                  error);
        }
    } else if (questionType == kOpenQuestion) {
        text = RefTextNormalizer::Normalize(text);
        int qType = 0;
        // Tested after normalizing, so only a bar still present then counts. Without one, qType
        // stays 0. With one, the first answer alone decides: more than kLongAnswerWords words give
        // 4, otherwise, or when the split yields nothing, 6.
        if (text.find('|') != std::string::npos) {
            const auto answers = StringUtil::Split(text, "|", false);
            qType = !answers.empty() &&
                            MessageRouterDelegate::CountWords(answers[0].c_str()) > kLongAnswerWords
                        ? 4
                        : 6;
        }
        code = st.openResolve(st.Evaluate(text, wavPath, kStOpenEval, "wav", qType), score, values,
                              error);
    }
    // A failed attempt (no result, an engine error) is reported, not logged as a score.
    if (code.empty())
        runner.SendEvaluationLogEx(0, args.GetInt(7), senId, name_, "", std::atof(score.c_str()),
                                   kEvalTypeCloud, clock.Ms(), args.GetInt(4), args.GetInt(5),
                                   args.GetInt(6));
}

}  // namespace

void MessageRouterDelegate::On_TaotiSpeechEvalPlus(const Request& request, bool wellFormed) {
    tavspeech::RunEvaluation(request, wellFormed, QuestionAnswerRequest(runner()));
}

}  // namespace binding_audio
