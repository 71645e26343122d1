#pragma once
// The four requests the companion sends to the product's API: exam score, points record,
// evaluation log and evaluation debug data. Construct with the API base address, setParams,
// doRequest (doPost for the score) and, when that returned true, isSuccess.
#include <rapidjson/document.h>

#include <cstdint>
#include <string>

#include "examprotect/httpclient_abstract.h"

namespace examprotect {

inline constexpr char kPathAddEvaluationDebugData[] =
    "tavInterface/action/addEvaluationDebugData.do";
inline constexpr char kPathAddEvaluationLog[] = "tavInterface/action/addEvaluationLog.do";
inline constexpr char kPathSubmitTestResult[] = "tavGate/api/data/test/submitTestResult";
inline constexpr char kPathSendIntegration[] = "tavGate/api/web/h5/store/sendIntegration";

// The reply test shared by the requests: a JSON object whose "code" is the integer 0.
class httpclient_jsonreply : public httpclient_abstract {
  public:
    using httpclient_abstract::httpclient_abstract;
    virtual bool isSuccess();

  protected:
    // Parsed once; false when the reply is not a JSON object.
    bool ParseReply();
    rapidjson::Document document_;
    bool parsed_ = false;
    bool parsedOk_ = false;
};

class httpclient_addEvaluationDebugData : public httpclient_jsonreply {
  public:
    explicit httpclient_addEvaluationDebugData(const std::string& baseUrl);
    void setParams(int32_t userId, const std::string& url, const std::string& urlDat,
                   const std::string& phoneModel, const std::string& phoneParams,
                   const std::string& recordId);
    std::string getUrl() override;

  private:
    std::string url_, urlDat_, phoneModel_, phoneParams_, recordId_;
    int32_t userId_ = 0;
};

class httpclient_addevaluationlog : public httpclient_jsonreply {
  public:
    explicit httpclient_addevaluationlog(const std::string& baseUrl);
    void setParams(int32_t userId, double score, int32_t evalType, int32_t spendTime);
    std::string getUrl() override;

  private:
    int32_t userId_ = 0;
    double score_ = 0;
    int32_t evalType_ = 0;
    int32_t spendTime_ = 0;
};

class httpclient_sendEvaluationScore : public httpclient_jsonreply {
  public:
    explicit httpclient_sendEvaluationScore(const std::string& baseUrl);
    void setParams(int32_t paperId, double evalScore, const std::string& evalScoreDetail,
                   const std::string& resultContent, const std::string& reportContent,
                   int32_t testId, const std::string& uuid, const std::string& machineId,
                   const std::string& tavAccessToken);
    std::string getUrl() override;
    // A new time stamp for each call.
    std::string getPostData() override;

  private:
    std::string evalScoreDetail_, resultContent_, reportContent_;
    int32_t paperId_ = 0, testId_ = 0;
    double evalScore_ = 0;
    std::string uuid_, machineId_, tavAccessToken_;
};

class httpclient_sendIntegration : public httpclient_jsonreply {
  public:
    explicit httpclient_sendIntegration(const std::string& baseUrl);
    void setParams(const std::string& tavAccessToken, const std::string& remark, int32_t objId,
                   double fraction, const std::string& createTime, double actionValue,
                   int32_t type);
    std::string getUrl() override;
    // Also needs "result": true.
    bool isSuccess() override;
    const std::string& recordText() const { return record_; }

  private:
    std::string tavAccessToken_;
    std::string record_;
};

}  // namespace examprotect
