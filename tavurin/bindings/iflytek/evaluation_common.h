#pragma once
// Pieces the handlers of binding_speechevaluation share: texts, paths, replies and the
// evaluation-failure texts. Internal to the unit.
#include <cerrno>
#include <string>
#include <vector>

#include "common/log_helper.h"
#include "common/string_util.h"
#include "tavurin/bindings/binding_unit.h"
#include "tavurin/bindings/iflytek/binding_speechevaluation.h"
#include "tavurin/bindings/speech_eval_forms.h"
#include "tavurin/bindings/speech_request.h"
#include "tavurin/runner/tav_runner.h"

namespace binding_speechevaluation::detail {

inline std::string Ansi(const char* utf8) { return StringUtil::Utf8ToAnsi(utf8); }

inline int ElapsedMs(Clock::time_point start) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

inline float Clamp100(float score) {
    return score < 0.0f ? 0.0f : (score > 100.0f ? 100.0f : score);
}

// Session parameters: category word, sentence or chapter, with or without voice activity.
enum class Category { kWord, kSentence, kChapter };
inline std::string SessionParams(Category category, bool voiceActivity) {
    const char* name = category == Category::kWord       ? "read_word"
                       : category == Category::kSentence ? "read_sentence"
                                                         : "read_chapter";
    return std::string("sub=ise,category=") + name + ",language=en_us," +
           (voiceActivity ? "vad_enable=1,vad_timeout=30000,vad_speech_tail=30000," : "") +
           "aue=speex-wb;7,auf=audio/L16;rate=16000";
}
// A reference text of 300 bytes or more is read as a chapter.
inline bool IsChapter(const std::string& refText) { return refText.size() >= 300; }

inline std::string LoginFailedText() { return Ansi("测评引擎初始化失败"); }
inline std::string NoTextText() { return Ansi("加载测评文本失败"); }
using tavspeech::BadNameText;
// The error text of an exception inside a form, with the last system error code; logged.
inline std::string ExceptionText() {
    const int code = errno;
    TAV_LOG("%s", StringUtil::Format(Ansi("测评异常, err %d").c_str(), code).c_str());
    return StringUtil::Format(Ansi("测评异常 错误码 %d").c_str(), code);
}
inline void LogNoText() { TAV_LOG("GetWordText failed\n"); }

// The speech client's side of the request family: the client is logged in before the arguments
// are looked at, the texts stay empty until something ran, and an exception is answered with
// the system's last error code.
class IseRequest : public tavspeech::EvalRequest {
  public:
    using EvalRequest::EvalRequest;
    tavspeech::EvalAnswer Defaults() const override { return {}; }
    bool BringUp(bool, tavspeech::EvalAnswer& answer, tavspeech::Stopwatch&) override {
        if (MessageRouterDelegate::InitiFLYSpeech(runner())) return true;
        answer.error = LoginFailedText();
        return false;
    }
    void Failed(tavspeech::EvalAnswer& answer, const char*) override {
        answer.score = "0.0";
        answer.error = ExceptionText();
    }
};

}  // namespace binding_speechevaluation::detail
