// binding_speechevaluation: answer parts of activities and units (parts A and B with the speech
// client, part C with the evaluation library) and listening-test answers.
#include <cstdlib>
#include <cwchar>
#include <sstream>

#include "common/code_page.h"
#include "common/file_util.h"
#include "common/log_helper.h"
#include "engine/bounded_pattern.h"
#include "tavurin/bindings/binding_audio.h"
#include "tavurin/bindings/binding_reply.h"
#include "tavurin/bindings/iflytek/evaluation_common.h"
#include "tavurin/bindings/speech_eval_forms.h"

namespace binding_speechevaluation {

using namespace detail;
using tav::browser::ListValue;
using tavbinding::AnsiStringAt;
using tavbinding::Arg;
using tavbinding::HasShape;
using tavbinding::Request;
using namespace tavspeech;

namespace {

constexpr int kEvalTypeLibrary = 1;
constexpr int kLibraryPartC = 2;
constexpr double kPartCFullTotal = 24;

// The library writes its texts in GBK, whatever the system code page.
std::string Gbk(const wchar_t* text) {
    return tav::codepage::Encode(text, std::wcslen(text), "CP936", "?");
}

// What one answer part's evaluation produced.
struct PartOutcome {
    std::string scoreText = "0.0";
    std::string evalType;  // UTF-8, as list.xml holds it
    std::string errorText;
    bool logDue = false;
    double score = 0;
    std::string datFile;
    int evalType4Log = kEvalTypeIFly;
    int spentMs = 0;
};

// A reference text of accepted answers: the header, then each answer on a line of its own.
std::string AlternativesText(const char* header, const std::vector<std::string>& answers) {
    std::string text = header;
    for (const std::string& a : answers) text += "\r\n" + a;
    return text;
}

// The better of the overall and the best sentence score of one session (0..100), read as a
// chapter or as sentences.
float BestReading(TavRunner& runner, const std::string& refText, bool chapter,
                  const std::string& wav, Clock::time_point start, std::string& errorText) {
    using D = MessageRouterDelegate;
    float overall = 0, best = 0;
    const ResultReader reader = [&](const std::string& xml) {
        if (chapter)
            D::ReadChapterBest(xml, overall, best);
        else
            D::ReadSentenceBest(xml, overall, best);
    };
    int unused = 0;
    D::RunIseSession(
        runner, SessionParams(chapter ? Category::kChapter : Category::kSentence, false), refText,
        RecordingPath(runner.GetAppDir(), wav), reader, false, start, errorText, unused);
    return Clamp100(best > overall ? best : overall);
}

// Scores one recording entry: parts A and B with the speech client against its texts, part C
// with the library against them and the package's dictionary.
void EvaluatePart(TavRunner& runner, const std::string& wav, const std::string& packageFolder,
                  bool found, double recScore, const std::string& dictionary,
                  const std::vector<std::string>& texts, Clock::time_point start,
                  PartOutcome& out) {
    using D = MessageRouterDelegate;
    const bool partAB = (out.evalType == "PA" || out.evalType == "PB") && !texts.empty();
    const bool partC = out.evalType == "PC" && !texts.empty() && !dictionary.empty();
    if (!found || !(partAB || partC)) return;
    if (partAB) {
        const std::string refText = AlternativesText("[content]", texts);
        const float s =
            BestReading(runner, refText, IsChapter(refText), wav, start, out.errorText) / 100.0f *
            static_cast<float>(recScore);
        out.score = s;
        out.scoreText = StringUtil::Format("%.1f", static_cast<double>(s));
        out.logDue = true;
        out.evalType4Log = kEvalTypeIFly;
        out.spentMs = ElapsedMs(start);
        return;
    }
    if (!FileUtil::IsSingleComponent(dictionary)) {
        out.errorText = BadNameText();
        return;
    }
    out.datFile = packageFolder + dictionary;
    if (D::ScoreWithLibrary(runner, RecordingPath(runner.GetAppDir(), wav), out.datFile, texts,
                            recScore, out.score, out.scoreText, out.errorText)) {
        out.logDue = true;
        out.evalType4Log = kEvalTypeLibrary;
        out.spentMs = ElapsedMs(start);
    } else {
        out.datFile.clear();
    }
}

}  // namespace

// recording, unit id, unit type, dictionary, -, answers, mode
bool IsListenTest(const ListValue& a) {
    return HasShape(
        a, {Arg::kString, Arg::kInt, Arg::kInt, Arg::kString, Arg::kInt, Arg::kString, Arg::kInt});
}

namespace {

// "JsExt.SpeechEvaluationListenTest": a listening-test answer against the accepted answers, by
// the speech client as words (mode 1) or a passage (mode 2), or by the evaluation library (mode 3,
// without a full mark); answered with the mode in place of the detail.
class ListenTestRequest final : public IseRequest {
  public:
    // The mode is answered also when the client cannot log in.
    ListenTestRequest(TavRunner& runner, const ListValue& a)
        : IseRequest(runner), mode_(IsListenTest(a) ? a.GetInt(6) : 0) {}
    bool Read(const ListValue& a) override {
        wav_ = AnsiStringAt(a, 0);
        dictionary_ = AnsiStringAt(a, 3);
        unitId_ = a.GetInt(1);
        unitType_ = a.GetInt(2);
        answers_ = StringUtil::Split(AnsiStringAt(a, 5), "\n", true);
        return FileUtil::IsSingleComponent(wav_);
    }
    void Evaluate(const ListValue& a, const Stopwatch& clock, EvalAnswer& answer) override;
    void Reply(const Request& request, const EvalAnswer& answer) override {
        auto message = request.NewReply();
        ListValue& args = message->GetArgumentList();
        args.SetString(0, StringUtil::AnsiToUtf8(answer.score));
        args.SetInt(1, mode_);
        args.SetString(2, StringUtil::AnsiToUtf8(answer.error));
        request.Reply(message);
    }

  private:
    const int mode_;
    std::string wav_, dictionary_;
    int unitId_ = 0, unitType_ = 0;
    std::vector<std::string> answers_;
};

void ListenTestRequest::Evaluate(const ListValue&, const Stopwatch& clock, EvalAnswer& answer) {
    using D = MessageRouterDelegate;
    if (mode_ == 1 || mode_ == 2) {
        const std::string refText = AlternativesText(mode_ == 1 ? "[word]" : "[content]", answers_);
        const float score = BestReading(runner(), refText, mode_ == 2 && IsChapter(refText), wav_,
                                        clock.Start(), answer.error);
        answer.score = StringUtil::Format("%.1f", static_cast<double>(score));
        runner().SendEvaluationLog(unitType_, unitId_, "0", wav_, "", score, kEvalTypeIFly,
                                   clock.Ms());
    } else if (mode_ == 3 && !dictionary_.empty()) {
        if (!FileUtil::IsSingleComponent(dictionary_)) {
            answer.score = "0.0";
            answer.error = BadNameText();
            return;
        }
        // The request carries no full mark, so the library's verdict is answered without a
        // score.
        double score = 0;
        D::ScoreWithLibrary(runner(), RecordingPath(wav_),
                            UnitFolder(unitType_, unitId_) + dictionary_, answers_, 0, score,
                            answer.score, answer.error);
    }
}

// "JsExt.SpeechEvaluationPlusActivityABC" (`activity`: the answer record of an activity) and
// "JsExt.SpeechEvaluationPartAbc" (the answer record of a unit): answered with the record's
// evaluation type as list.xml holds it.
class AnswerPartRequest final : public IseRequest {
  public:
    AnswerPartRequest(TavRunner& runner, bool activity) : IseRequest(runner), activity_(activity) {}
    EvalAnswer Defaults() const override { return {activity_ ? "" : "0.0", "", ""}; }
    // An activity's answer is timed from after the login.
    bool BringUp(bool wellFormed, EvalAnswer& answer, Stopwatch& clock) override {
        const bool up = IseRequest::BringUp(wellFormed, answer, clock);
        if (activity_) clock = Stopwatch();
        return up;
    }
    bool Read(const ListValue& a) override {
        wav_ = AnsiStringAt(a, 0);
        if (!activity_) {
            unitId_ = a.GetInt(1);
            unitType_ = a.GetInt(2);
            key_ = AnsiStringAt(a, 3);
            return FileUtil::IsSingleComponent(wav_);
        }
        unitId_ = a.GetInt(4);
        folder_ = AnsiStringAt(a, 5);
        key_ = AnsiStringAt(a, 6);
        return FileUtil::IsSingleComponent(wav_) && FileUtil::IsSingleComponent(folder_);
    }
    void Evaluate(const ListValue& a, const Stopwatch& clock, EvalAnswer& answer) override {
        PartOutcome out;
        try {
            double recScore = -1.0;
            std::string dictionary;
            std::vector<std::string> texts;
            const bool found =
                activity_ ? MessageRouterDelegate::GetActivityRecordInfo(
                                runner(), folder_, key_, recScore, dictionary, out.evalType, texts)
                          : MessageRouterDelegate::GetUnitRecordInfo(runner(), unitType_, unitId_,
                                                                     key_, recScore, dictionary,
                                                                     out.evalType, texts);
            if (!found) {
                out.errorText = NoTextText();
                LogNoText();
            }
            EvaluatePart(runner(), wav_,
                         activity_ ? ActivityFolder(folder_) : UnitFolder(unitType_, unitId_),
                         found, recScore, dictionary, texts, clock.Start(), out);
            if (out.logDue) Log(a, out);
        } catch (...) {
            // The evaluation type found before the failure is still answered.
            TAV_LOG_CAUGHT("the evaluation");
            out.scoreText = "0.0";
            out.errorText = ExceptionText(tavspeech::CaughtNow());
        }
        answer = {out.scoreText, out.evalType, out.errorText};
    }
    void Reply(const Request& request, const EvalAnswer& answer) override {
        ReplyWithRecordType(request, answer);
    }

  private:
    void Log(const ListValue& a, const PartOutcome& out) const {
        TavRunner& runner = this->runner();
        if (activity_)
            LogActivityEvaluation(runner, a, folder_, key_, wav_, out.datFile, out.scoreText,
                                  out.score, out.evalType4Log, out.spentMs);
        else if (IsPartAbcLong(a))
            runner.SendEvaluationLogEx(unitType_, unitId_, key_, wav_, out.datFile,
                                       std::atof(out.scoreText.c_str()), out.evalType4Log,
                                       out.spentMs, a.GetInt(4), a.GetInt(5), a.GetInt(6));
        else
            runner.SendEvaluationLog(unitType_, unitId_, key_, wav_, out.datFile, out.score,
                                     out.evalType4Log, out.spentMs);
    }

    const bool activity_;
    std::string wav_, folder_, key_;
    int unitId_ = 0, unitType_ = 0;
};

}  // namespace

std::string MessageRouterDelegate::PartCTotal(const std::string& result) {
    // The library's answer is outside text: matched on the bounded road, so that an answer of
    // any length cannot end the program.
    static const tav::BoundedPattern<std::string> kPattern(
        Gbk(L"信息点得分: (.+)综合得分: (.+)总分: (.+)"));
    std::vector<std::string> m;
    std::string total;
    if (kPattern.MatchWhole(result, &m)) {
        total = m[3];
        StringUtil::Trim(total);
    }
    return total;
}

bool MessageRouterDelegate::ScoreWithLibrary(TavRunner& runner, const std::string& recordingPath,
                                             const std::string& dictionaryPath,
                                             const std::vector<std::string>& templates,
                                             double recScore, double& score, std::string& scoreText,
                                             std::string& errorText) {
    const std::string appDir = runner.GetAppDir();
    std::vector<int16_t> samples;
    binding_audio::ReadRecording(recordingPath, samples);
    std::string result, error;
    const bool ok = binding_audio::CallAnswerLibrary(
        kLibraryPartC, samples, templates, dictionaryPath, binding_audio::ModelPath(runner),
        appDir + "coteval", result, error);
    if (!ok || recScore <= 0) {
        scoreText = "0.0";
        errorText = ok ? std::string() : error;
        return false;
    }
    const std::string total = PartCTotal(result);
    score = recScore * std::atof(total.c_str()) / kPartCFullTotal;
    std::ostringstream stream;
    stream << score;
    scoreText = stream.str();
    return true;
}

void MessageRouterDelegate::On_SpeechEvaluationPlusActivityABC(const Request& request,
                                                               bool wellFormed) {
    RunEvaluation(request, wellFormed, AnswerPartRequest(runner(), true));
}

void MessageRouterDelegate::On_SpeechEvaluationPartAbc(const Request& request, bool wellFormed) {
    RunEvaluation(request, wellFormed, AnswerPartRequest(runner(), false));
}

void MessageRouterDelegate::On_SpeechEvaluationListenTest(const Request& request, bool wellFormed) {
    RunEvaluation(request, wellFormed, ListenTestRequest(runner(), request.args()));
}

}  // namespace binding_speechevaluation
