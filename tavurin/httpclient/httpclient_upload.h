/*
 * Each class carries one upload: a setter stores the values in fields, getUrl and getPostData
 * supply the address and form body, and the remaining getters report on the reply. The setters
 * have to run before the request is sent, because the numeric fields start at zero and the texts
 * empty. Reply getters are meaningful only after the exchange. The task-bound paper upload extends
 * the final one, sharing its fields and address, while the homework upload gathers several results
 * before it is sent.
 */
#pragma once
// Result upload requests: exam-paper answers (final, temporary, task-bound), test scores, the
// hand-in of a question set, single results and whole homework tasks. All are form POSTs.
#include <string>
#include <vector>

#include "tavurin/httpclient/httpclient_abstract.h"

class httpclient_savePaperResult : public httpclient_abstract {
  public:
    explicit httpclient_savePaperResult(const std::string& baseUrl);
    // Empties the param data, so that none is sent.
    void setParams(const std::string& timestamp, int paperId, const std::string& questionContent,
                   const std::string& extraText, int submitEvalMode);
    // Takes the values of setParams plus the param data. On an object used again, a later
    // setParams drops that data, so it can't slip into the next upload.
    void setParamsEx(const std::string& timestamp, int paperId, const std::string& questionContent,
                     const std::string& extraText, int submitEvalMode,
                     const std::string& paramData);
    std::string getUrl() override;
    std::string getPostData() override;
    bool isSuccess();
    // Failure is -1 here but 0 in httpclient_saveTempPaperResult, so a caller can't use one test
    // for both.
    int getData();  // integer `data`, else -1
    std::string getMsg();

  protected:
    // Protected rather than private because httpclient_savePaperResultTask builds its own body on
    // the same stored values.
    std::string timestamp_;
    int paperId_ = 0;
    std::string questionContent_;
    std::string extraText_;
    int submitEvalMode_ = 0;
    std::string paramData_;
};

class httpclient_savePaperResultTask : public httpclient_savePaperResult {
  public:
    explicit httpclient_savePaperResultTask(const std::string& baseUrl);
    // Hides the five-argument setParams of the base class, so a call with five arguments on this
    // type doesn't compile. Neither is virtual: through a base reference the five-argument one
    // runs and empties the param data.
    void setParams(const std::string& timestamp, int paperId, const std::string& questionContent,
                   const std::string& extraText, int submitEvalMode, const std::string& paramData);
    // Only the body differs from the base class; the address and the reply getters are inherited.
    std::string getPostData() override;
};

class httpclient_saveTempPaperResult : public httpclient_abstract {
  public:
    explicit httpclient_saveTempPaperResult(const std::string& baseUrl);
    void setParams(const std::string& timestamp, int paperId, int actionId,
                   const std::string& questionContent, const std::string& extraText);
    std::string getUrl() override;
    std::string getPostData() override;
    bool isSuccess();
    int getData();  // integer `data`, else 0
    std::string getMsg();

  private:
    std::string timestamp_;
    int paperId_ = 0;
    int actionId_ = 0;
    std::string questionContent_;
    std::string extraText_;
};

class httpclient_sendEvaluationScore : public httpclient_abstract {
  public:
    explicit httpclient_sendEvaluationScore(const std::string& baseUrl);
    void setParams(int paperId, double evalScore, const std::string& partScore,
                   const std::string& resultContent, const std::string& reportContent, int testId);
    std::string getUrl() override;
    std::string getPostData() override;
    bool isSuccess();

  private:
    std::string partScore_;
    std::string resultContent_;
    std::string reportContent_;
    int paperId_ = 0;
    int testId_ = 0;
    double evalScore_ = 0;
};

class httpclient_handInPaper : public httpclient_abstract {
  public:
    explicit httpclient_handInPaper(const std::string& baseUrl);
    // Both arguments are texts, so swapping them still compiles: the answer comes first, then the
    // paper id.
    void setParams(const std::string& answer, const std::string& paperIdText);
    std::string getUrl() override;
    std::string getPostData() override;
    bool isSuccessTrue();
    std::string getQueryCode();

  private:
    std::string answer_;
    std::string paperIdText_;
};

class httpclient_sendResult : public httpclient_abstract {
  public:
    explicit httpclient_sendResult(const std::string& baseUrl);
    // Maps the type by the action type and derives the sent action type from the object id.
    void setParams(const std::string& timestamp, int objId, int unitId, int type, int actionType,
                   float fraction, const std::string& uuid, const std::string& taskTime, int state,
                   int fileNo, const std::string& files);
    std::string getUrl() override;
    std::string getPostData() override;
    bool isSuccess();
    // Gives the type after the mapping in setParams, which can differ from the argument passed;
    // before setParams it is 0. The same holds for sentActionType.
    int sentType() const { return type_; }
    int sentActionType() const { return actionType_; }

  private:
    std::string timestamp_;
    int objId_ = 0;
    int unitId_ = 0;
    int type_ = 0;
    int actionType_ = 0;
    float fraction_ = 0;
    std::string uuid_;
    std::string taskTime_;
    int state_ = 0;
    int fileNo_ = 0;
    std::string files_;
};

class httpclient_submitTaskResult : public httpclient_abstract {
  public:
    explicit httpclient_submitTaskResult(const std::string& baseUrl);
    // Sets what belongs to the whole task; the single results follow through setParams, one call
    // each.
    void setTaskId(const std::string& timestamp, int taskId);
    // Appends one result; the last call decides the task type and the average fraction.
    void setParams(int objId, int kind, float fraction, const std::string& data);
    std::string getUrl() override;
    std::string getPostData() override;
    bool isSuccess();

  private:
    // Holds no fraction: that exists only once for the task, in fractionAvg_. Two setParams calls
    // thus leave two entries but one fraction.
    struct Entry {
        int objId;
        int kind;
        std::string data;
    };
    std::string timestamp_;
    int taskId_ = 0;
    float fractionAvg_ = 0;
    int taskType_ = 0;
    std::vector<Entry> entries_;
};
