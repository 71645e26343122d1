#pragma once
// Notice, reward-point and study-log requests.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/stores/notice_store.h"
#include "database/stores/points_store.h"
#include "tavurin/httpclient/httpclient_abstract.h"

class httpclient_getNoticeList : public httpclient_abstract {
  public:
    explicit httpclient_getNoticeList(const std::string& baseUrl);
    std::string getUrl() override;
    bool isSuccess();
    // The notices of data.noticeList in reply order; none without a code-200 reply holding it.
    std::optional<std::vector<tavstore::NoticeRow>> notices();
    // Hands notices() to the user database's NoticeStore; `noticeList` receives the reply's
    // list as JSON text. The number of unread notices.
    int saveNotices(std::string& noticeList);
};

class httpclient_readNotice : public httpclient_abstract {
  public:
    explicit httpclient_readNotice(const std::string& baseUrl);
    void setParams(int msgId);
    std::string getUrl() override;
    bool isCode200();

  private:
    int msgId_ = 0;
};

class httpclient_getIntegrationValue : public httpclient_abstract {
  public:
    explicit httpclient_getIntegrationValue(const std::string& baseUrl);
    // Relation ids joined by "@".
    void setParams(int userId, int actionType, const std::string& relationIds);
    std::string getUrl() override;
    bool isSuccess();
    // The server's totals of a code-0 reply in reply order; none without one.
    std::optional<std::vector<tavstore::ServerPoints>> serverPoints();
    // Hands serverPoints() to the user database's PointsStore; `values` receives
    // "relationId:value" pairs joined by ";" for every asked-for id: server totals (once they
    // are stored) plus the pending local points, pending points alone for ids the server did
    // not return. False when storing the totals failed with a database error.
    bool saveIntegrationValues(std::string& values);

  private:
    int userId_ = 0;
    int actionType_ = 0;
    std::string relationIds_;
};

class httpclient_sendIntegration : public httpclient_abstract {
  public:
    explicit httpclient_sendIntegration(const std::string& baseUrl);
    // Builds the points record (JSON object of texts).
    void setParams(const std::string& remark, int objId, double fraction,
                   const std::string& createTime, double actionValue, int type);
    std::string getUrl() override;
    // -1 without a code-0 reply, else 1 when `result` is true and 0 otherwise.
    int getResultState();
    const std::string& record() const { return record_; }

  private:
    std::string record_;
};

class httpclient_addStudyLog : public httpclient_abstract {
  public:
    // The base address is not used: the study log goes to the study-log server.
    explicit httpclient_addStudyLog(const std::string& baseUrl);
    void setParams(const std::string& accessToken, const std::string& record);
    std::string getUrl() override;

  private:
    std::string accessToken_;
    std::string encryptedRecord_;
};
