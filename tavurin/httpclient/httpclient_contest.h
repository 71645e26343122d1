#pragma once
// Contest and activity result requests: an activity result to the gateway, an event paper to
// a page's address, and contest results, result updates and stage caches to the addresses of
// the event configuration. None touches the database.
#include <string>

#include "tavurin/httpclient/httpclient_abstract.h"

class httpclient_sendActivityResult : public httpclient_abstract {
  public:
    explicit httpclient_sendActivityResult(const std::string& baseUrl);
    void setParams(const std::string& timestamp, int activityId, int stageId, int resGroupId,
                   int resId, int type, int actionType, float fraction,
                   const std::string& resultUuid, const std::string& taskTime, int state,
                   int fileNo, const std::string& files);
    std::string getUrl() override;
    // Takes a fresh time stamp each time.
    std::string getPostData() override;
    bool isSuccess();

  private:
    std::string timestamp_;
    int activityId_ = 0, stageId_ = 0, resGroupId_ = 0, resId_ = 0, type_ = 0, actionType_ = 0;
    float fraction_ = 0;
    std::string resultUuid_, taskTime_;
    int state_ = 0, fileNo_ = 0;
    std::string files_;
};

class httpclient_savePaperResultEvent : public httpclient_abstract {
  public:
    // The address receives the post as it is.
    explicit httpclient_savePaperResultEvent(const std::string& targetUrl);
    void setParams(const std::string& timestamp, int paperId, const std::string& questionContent,
                   const std::string& extraText, int submitEvalMode, const std::string& paramData);
    std::string getUrl() override;
    std::string getPostData() override;
    bool isSuccess();
    int getData();
    std::string getMsg();

  private:
    std::string timestamp_;
    int paperId_ = 0;
    std::string questionContent_, extraText_;
    int submitEvalMode_ = 0;
    std::string paramData_;
};

class httpclient_sendContestResult : public httpclient_abstract {
  public:
    explicit httpclient_sendContestResult(const std::string& baseUrl);
    void setParams(const std::string& data);
    std::string getUrl() override;
    std::string getPostData() override;
    bool isSuccessTrue();
    // The reply's message; call after isSuccessTrue.
    std::string getMsg();

  protected:
    // The address before the signed query.
    virtual std::string target() const { return baseUrl_; }
    // The time stamp of the signed query.
    virtual std::string stamp() const;
    std::string sendData_;
};

class httpclient_updateContestResult : public httpclient_sendContestResult {
  public:
    // Posts to the host's result-update address whatever the base address.
    explicit httpclient_updateContestResult(const std::string& baseUrl);

  protected:
    std::string target() const override;
    std::string stamp() const override;
};

class httpclient_sendContestStageCache : public httpclient_abstract {
  public:
    explicit httpclient_sendContestStageCache(const std::string& baseUrl);
    void setParams(int eventId, int stageId, const std::string& stageData);
    std::string getUrl() override;
    std::string getPostData() override;
    bool isSuccessTrue();
    std::string getMsg();

  private:
    std::string stageData_;
    int eventId_ = 0, stageId_ = 0;
};
