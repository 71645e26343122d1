#pragma once
// Activity lists, stage descriptions, the event configuration and stage details.
#include <optional>
#include <string>
#include <vector>

#include "database/stores/activity_store.h"
#include "tavurin/httpclient/httpclient_abstract.h"

// The current (running) or past activity-stage list of the pupil.
class httpclient_activityList : public httpclient_abstract {
  public:
    httpclient_activityList(const std::string& baseUrl, bool history);
    void setParams(const std::string& timestamp);
    std::string getUrl() override;
    std::string getPostData() override;
    bool isSuccess();
    // The stages of data.dataList in the order they are stored, the reply's last entry first
    // (entries that are no object left out); none without a code-0 reply holding the list.
    std::optional<std::vector<tavstore::ActivityRow>> activities();
    tavstore::ActivityList list() const {
        return history_ ? tavstore::ActivityList::History : tavstore::ActivityList::Current;
    }
    // Hands activities() to the user database's ActivityStore (SaveActivities): with
    // clearFirst the list table and its stage table are emptied in the same transaction.
    bool saveActivityList(bool clearFirst);

  private:
    bool history_;
    std::string timestamp_;
};

class httpclient_getCurrentActivity : public httpclient_activityList {
  public:
    explicit httpclient_getCurrentActivity(const std::string& baseUrl);
};

class httpclient_getHistoryActivity : public httpclient_activityList {
  public:
    explicit httpclient_getHistoryActivity(const std::string& baseUrl);
};

// Stage descriptions (a JSON array) of current or past activities.
class httpclient_stageList : public httpclient_abstract {
  public:
    httpclient_stageList(const std::string& baseUrl, bool history);
    // \u escapes decoded, parsed once; true for a JSON array.
    bool parseReply();
    // The descriptions of the reply in the order they are stored, the last entry first
    // (entries that are no object left out); none when the reply is no JSON array.
    std::optional<std::vector<tavstore::StageInfoRow>> stageInfos();
    tavstore::ActivityList list() const {
        return history_ ? tavstore::ActivityList::History : tavstore::ActivityList::Current;
    }
    // Hands stageInfos() to the user database's ActivityStore (SaveStageInfos).
    bool saveStageInfo(bool clearFirst);

  protected:
    bool history_;
};

class httpclient_getActivityListStage : public httpclient_stageList {
  public:
    explicit httpclient_getActivityListStage(const std::string& baseUrl);
    void setStageIds(const std::string& stageIds, bool severalIds);
    std::string getUrl() override;

  private:
    std::string stageIds_;
    bool severalIds_ = false;
};

class httpclient_getActivityHistoryListStage : public httpclient_stageList {
  public:
    explicit httpclient_getActivityHistoryListStage(const std::string& baseUrl);
    void setParams(const std::string& stageId);
    std::string getUrl() override;

  private:
    std::string stageId_;
};

// The configuration of an activity event from the activity host.
class httpclient_event : public httpclient_abstract {
  public:
    explicit httpclient_event(const std::string& baseUrl);
    void setParams(const std::string& timestamp, const std::string& eventCode);
    std::string getUrl() override;
    bool isSuccessTrue();

  private:
    std::string timestamp_, eventCode_;
};

// The detail of one stage from an address of the event configuration.
class httpclient_getStageDetail : public httpclient_abstract {
  public:
    explicit httpclient_getStageDetail(const std::string& baseUrl);
    // The fifth text is the grade (this class) or the event id (ByEvent).
    void setParams(const std::string& timestamp, const std::string& stageUrl,
                   const std::string& stageId, const std::string& fifth);
    std::string getUrl() override;
    bool isSuccessTrue();

  protected:
    virtual const char* fifthName() const { return "grade"; }
    std::string timestamp_, stageUrl_, stageId_, fifth_;
};

class httpclient_getStageDetailByEvent : public httpclient_getStageDetail {
  public:
    explicit httpclient_getStageDetailByEvent(const std::string& baseUrl);

  protected:
    const char* fifthName() const override { return "eventId"; }
};
