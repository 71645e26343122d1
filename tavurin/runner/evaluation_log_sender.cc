// EvaluationLogSender: evaluation logs for the exam-protection companion (message 110).
#include "tavurin/runner/evaluation_log_sender.h"

#include <cstdio>
#include <utility>

#include "common/string_util.h"
#include "tavurin/httpclient/httpclient_host.h"
#include "tavurin/runner/runner_settings.h"

namespace {

// Scoring results are turned into one-line JSON objects and handed to the callback as message 110.
// A public method fills a local LogText through chained calls, which fixes the order of the
// members, and passes the joined text to Send, which adds the user id in front, the debug switch
// behind and the braces around. The builder lives only for the call, so concurrent calls share
// just the host, the settings and the callback.
constexpr int32_t kEvaluationLogMessage = 110;

// Builds the members of a log, "k": v, separated by ", ".
class LogText {
  public:
    // The value goes in verbatim, so it must already be valid JSON: a number, or a text that
    // Quoted or Path has put in quotes. The key is not escaped either.
    LogText& Bare(const char* key, const std::string& value) {
        // Only a member after the first brings a separator: evalType 2 and then spendTime 350 give
        // "evalType": 2, "spendTime": 350.
        text_ += (text_.empty() ? "\"" : ", \"") + std::string(key) + "\": " + value;
        return *this;
    }
    LogText& Bare(const char* key, int value) { return Bare(key, std::to_string(value)); }
    // Texts are names and identifiers; a quote or backslash in one is escaped so that the
    // log stays one JSON object.
    LogText& Quoted(const char* key, const std::string& value) {
        return Bare(key, "\"" + StringUtil::EscapeDoubleQuotes(value) + "\"");
    }
    LogText& Path(const char* key, const std::string& path) {
        // Single or already doubled backslashes both end doubled.
        std::string text = StringUtil::Replace(path, "\\\\", "\\", true);
        // This must come after the collapse above, or a doubled backslash would end as four. Both
        // C:\a and C:\\a leave here as C:\\a.
        text = StringUtil::Replace(text, "\\", "\\\\", true);
        // Quotes come last, since the backslash added here would otherwise be doubled and the
        // quote would end the JSON string early.
        text = StringUtil::Replace(text, "\"", "\\\"", true);
        return Bare(key, "\"" + text + "\"");
    }
    // The scored item: its unit, sentence, recording and data file.
    LogText& Item(const std::string& unitType, const std::string& unitId, const std::string& senId,
                  const std::string& wavFileName, const std::string& datFileName) {
        // ExamMessages::NoteHandedFile looks up "wavFileName" in a delivered message 110 and
        // appends ".wav", so the key must keep its spelling and the name must come without the
        // extension: rec/12 is noted as rec/12.wav.
        return Quoted("unitType", unitType)
            .Quoted("unitId", unitId)
            .Quoted("senId", senId)
            .Quoted("wavFileName", wavFileName)
            .Path("datFileName", datFileName);
    }
    // The task of the logs that name one: action type, task and evaluation model.
    LogText& Task(int actionType, int taskId, int evalModel) {
        // The action type and task id go out as JSON strings, the model as a number. The
        // parameters run in the reverse order of the public methods' evalModel, taskId,
        // actionType; all are ints, so a swap would compile unnoticed.
        return Quoted("actionType", std::to_string(actionType))
            .Quoted("taskId", std::to_string(taskId))
            .Bare("evalModel", evalModel);
    }
    LogText& Scoring(double score, int evalType, int spendTime) {
        char number[64];
        // %g keeps six significant digits and drops trailing zeros: 87.50 becomes 87.5 and 100.0
        // becomes 100.
        std::snprintf(number, sizeof(number), "%g", score);
        return Bare("score", number).Bare("evalType", evalType).Bare("spendTime", spendTime);
    }
    const std::string& Members() const { return text_; }

  private:
    // Holds neither braces nor an outer comma, because Send supplies both.
    std::string text_;
};

}  // namespace

EvaluationLogSender::EvaluationLogSender(HttpClientHost& host, RunnerSettings& settings,
                                         SendMessage send)
    : host_(host), settings_(settings), send_(std::move(send)) {}

// The members must not be empty, as a comma is written on both sides of them.
bool EvaluationLogSender::Send(const std::string& members) {
    const bool debug = settings_.Is(RunnerSettings::Flag::kAppEvaluationDebug);
    // The callback runs on the caller's thread without a lock, so it must bear concurrent calls.
    // It returns nothing, so a refused message cannot show in the result.
    send_(kEvaluationLogMessage,
          "{\"userId\": " + std::to_string(host_.GetCurUserId()) + ", " + members +
              ", \"appEvaluationDebug\": " + (debug ? "true" : "false") + "}");
    return true;
}

bool EvaluationLogSender::SendEvaluationLog(int unitType, int unitId, const std::string& senId,
                                            const std::string& wavFileName,
                                            const std::string& datFileName, double score,
                                            int evalType, int spendTime) {
    LogText log;
    log.Item(std::to_string(unitType), std::to_string(unitId), senId, wavFileName, datFileName)
        .Scoring(score, evalType, spendTime);
    return Send(log.Members());
}

bool EvaluationLogSender::SendActivityEvaluationLog(const std::string& unitType,
                                                    const std::string& unitId,
                                                    const std::string& wavFileName,
                                                    const std::string& datFileName, double score,
                                                    int evalType, int spendTime) {
    LogText log;
    // An activity has no separate sentence id, so its unit id fills both unitId and senId.
    log.Item(unitType, unitId, unitId, wavFileName, datFileName)
        .Scoring(score, evalType, spendTime);
    return Send(log.Members());
}

bool EvaluationLogSender::SendEvaluationLogEx(int unitType, int unitId, const std::string& senId,
                                              const std::string& wavFileName,
                                              const std::string& datFileName, double score,
                                              int evalType, int spendTime, int evalModel,
                                              int taskId, int actionType) {
    LogText log;
    log.Item(std::to_string(unitType), std::to_string(unitId), senId, wavFileName, datFileName)
        .Task(actionType, taskId, evalModel)
        .Scoring(score, evalType, spendTime);
    return Send(log.Members());
}

bool EvaluationLogSender::SendTaotiEvaluationLog(int unitType, const std::string& unitId,
                                                 const std::string& senId,
                                                 const std::string& wavFileName,
                                                 const std::string& datFileName, double score,
                                                 int evalType, int spendTime, int evalModel,
                                                 int taskId, int actionType, int questionType,
                                                 int openEvalType, const std::string& recordId) {
    LogText log;
    log.Item(std::to_string(unitType), unitId, senId, wavFileName, datFileName)
        .Task(actionType, taskId, evalModel)
        .Scoring(score, evalType, spendTime)
        .Bare("questionType", questionType)
        .Bare("openEvalType", openEvalType)
        .Quoted("recordId", recordId);
    return Send(log.Members());
}

bool EvaluationLogSender::SendOpenEvaluationLog(int unitType, int unitId, const std::string& senId,
                                                const std::string& wavFileName,
                                                const std::string& datFileName, double score,
                                                int evalType, int spendTime, int evalModel,
                                                int taskId, int actionType, int questionType,
                                                int openEvalType, const std::string& recordId) {
    // The two logs have the same members; only the unit id arrives here as a number, so a member
    // added to the other method appears in this log too.
    return SendTaotiEvaluationLog(unitType, std::to_string(unitId), senId, wavFileName, datFileName,
                                  score, evalType, spendTime, evalModel, taskId, actionType,
                                  questionType, openEvalType, recordId);
}
