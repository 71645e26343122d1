// TavRunner: evaluation logs for the exam-protection companion (message 110).
#include <cstdio>

#include "common/string_util.h"
#include "tavurin/runner/tav_runner.h"

namespace {

constexpr int32_t kEvaluationLogMessage = 110;

// Builds "{"k": v, "k": v}" member by member.
class LogText {
  public:
    LogText& Bare(const char* key, const std::string& value) {
        text_ += (text_.size() > 1 ? ", \"" : "\"") + std::string(key) + "\": " + value;
        return *this;
    }
    LogText& Bare(const char* key, int value) { return Bare(key, std::to_string(value)); }
    // Texts are names and identifiers; a quote or backslash in one is escaped so that the
    // log stays one JSON object.
    LogText& Quoted(const char* key, const std::string& value) {
        return Bare(key, "\"" + StringUtil::EscapeDoubleQuotes(value) + "\"");
    }
    LogText& Quoted(const char* key, int value) {
        return Bare(key, "\"" + std::to_string(value) + "\"");
    }
    LogText& Path(const char* key, const std::string& path) {
        // Single or already doubled backslashes both end doubled.
        std::string text = StringUtil::Replace(path, "\\\\", "\\", true);
        text = StringUtil::Replace(text, "\\", "\\\\", true);
        text = StringUtil::Replace(text, "\"", "\\\"", true);
        return Bare(key, "\"" + text + "\"");
    }
    LogText& Score(double score) {
        char number[64];
        std::snprintf(number, sizeof(number), "%g", score);
        return Bare("score", number);
    }
    std::string Done() const { return text_ + "}"; }

  private:
    std::string text_ = "{";
};

}  // namespace

bool TavRunner::SendEvaluationLog(int unitType, int unitId, const std::string& senId,
                                  const std::string& wavFileName, const std::string& datFileName,
                                  double score, int evalType, int spendTime) {
    LogText log;
    log.Bare("userId", GetCurUserId())
        .Quoted("unitType", unitType)
        .Quoted("unitId", unitId)
        .Quoted("senId", senId)
        .Quoted("wavFileName", wavFileName)
        .Path("datFileName", datFileName)
        .Score(score)
        .Bare("evalType", evalType)
        .Bare("spendTime", spendTime)
        .Bare("appEvaluationDebug", IsAppEvaluationDebug() ? "true" : "false");
    SendExamMessage(kEvaluationLogMessage, log.Done());
    return true;
}

bool TavRunner::SendActivityEvaluationLog(const std::string& unitType, const std::string& unitId,
                                          const std::string& wavFileName,
                                          const std::string& datFileName, double score,
                                          int evalType, int spendTime) {
    LogText log;
    log.Bare("userId", GetCurUserId())
        .Quoted("unitType", unitType)
        .Quoted("unitId", unitId)
        .Quoted("senId", unitId)
        .Quoted("wavFileName", wavFileName)
        .Path("datFileName", datFileName)
        .Score(score)
        .Bare("evalType", evalType)
        .Bare("spendTime", spendTime)
        .Bare("appEvaluationDebug", IsAppEvaluationDebug() ? "true" : "false");
    SendExamMessage(kEvaluationLogMessage, log.Done());
    return true;
}

bool TavRunner::SendEvaluationLogEx(int unitType, int unitId, const std::string& senId,
                                    const std::string& wavFileName, const std::string& datFileName,
                                    double score, int evalType, int spendTime, int evalModel,
                                    int taskId, int actionType) {
    LogText log;
    log.Bare("userId", GetCurUserId())
        .Quoted("unitType", unitType)
        .Quoted("unitId", unitId)
        .Quoted("senId", senId)
        .Quoted("wavFileName", wavFileName)
        .Path("datFileName", datFileName)
        .Quoted("actionType", actionType)
        .Quoted("taskId", taskId)
        .Bare("evalModel", evalModel)
        .Score(score)
        .Bare("evalType", evalType)
        .Bare("spendTime", spendTime)
        .Bare("appEvaluationDebug", IsAppEvaluationDebug() ? "true" : "false");
    SendExamMessage(kEvaluationLogMessage, log.Done());
    return true;
}

bool TavRunner::SendTaotiEvaluationLog(int unitType, const std::string& unitId,
                                       const std::string& senId, const std::string& wavFileName,
                                       const std::string& datFileName, double score, int evalType,
                                       int spendTime, int evalModel, int taskId, int actionType,
                                       int questionType, int openEvalType,
                                       const std::string& recordId) {
    LogText log;
    log.Bare("userId", GetCurUserId())
        .Quoted("unitType", unitType)
        .Quoted("unitId", unitId)
        .Quoted("senId", senId)
        .Quoted("wavFileName", wavFileName)
        .Path("datFileName", datFileName)
        .Quoted("actionType", actionType)
        .Quoted("taskId", taskId)
        .Bare("evalModel", evalModel)
        .Score(score)
        .Bare("evalType", evalType)
        .Bare("spendTime", spendTime)
        .Bare("questionType", questionType)
        .Bare("openEvalType", openEvalType)
        .Quoted("recordId", recordId)
        .Bare("appEvaluationDebug", IsAppEvaluationDebug() ? "true" : "false");
    SendExamMessage(kEvaluationLogMessage, log.Done());
    return true;
}

bool TavRunner::SendOpenEvaluationLog(int unitType, int unitId, const std::string& senId,
                                      const std::string& wavFileName,
                                      const std::string& datFileName, double score, int evalType,
                                      int spendTime, int evalModel, int taskId, int actionType,
                                      int questionType, int openEvalType,
                                      const std::string& recordId) {
    return SendTaotiEvaluationLog(unitType, std::to_string(unitId), senId, wavFileName, datFileName,
                                  score, evalType, spendTime, evalModel, taskId, actionType,
                                  questionType, openEvalType, recordId);
}
