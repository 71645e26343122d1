#pragma once
// Task, test and paper list requests of the gateway: form POSTs whose reply text the callers
// read themselves; the classes build the signed body and judge the reply.
#include <string>

#include "tavurin/httpclient/httpclient_abstract.h"

// Shared shape of the paged lists: time stamp and page.
class httpclient_pagedList : public httpclient_abstract {
  public:
    httpclient_pagedList(const std::string& baseUrl, const char* path, int totalTimeout = 20);
    void setParams(const std::string& timestamp, int page);
    std::string getUrl() override;
    std::string getPostData() override;
    bool isSuccess();
    // data.totalPage when the reply is a success and it is an integer, else -1.
    int getTotalPage();

  protected:
    const char* path_;
    std::string timestamp_;
    int page_ = 0;
};

class httpclient_getCurrentTaskList : public httpclient_pagedList {
  public:
    explicit httpclient_getCurrentTaskList(const std::string& baseUrl);
};
class httpclient_getHistoryTaskList : public httpclient_pagedList {
  public:
    explicit httpclient_getHistoryTaskList(const std::string& baseUrl);
};
class httpclient_getCurrentTestList : public httpclient_pagedList {
  public:
    explicit httpclient_getCurrentTestList(const std::string& baseUrl);
};
class httpclient_getHistoryTestList : public httpclient_pagedList {
  public:
    explicit httpclient_getHistoryTestList(const std::string& baseUrl);
};

// Lists that send only the common signed parameters.
class httpclient_signedOnly : public httpclient_abstract {
  public:
    httpclient_signedOnly(const std::string& baseUrl, const char* path);
    void setParams(const std::string& timestamp);
    std::string getUrl() override;
    std::string getPostData() override;
    bool isSuccess();

  protected:
    const char* path_;
    std::string timestamp_;
};

class httpclient_getCategoryList : public httpclient_signedOnly {
  public:
    explicit httpclient_getCategoryList(const std::string& baseUrl);
};

class httpclient_getNewTestCount : public httpclient_signedOnly {
  public:
    explicit httpclient_getNewTestCount(const std::string& baseUrl);
    // data.newTestCount when it is an integer, else 0 (`code` is not judged here).
    int getNewTestCount();
};

class httpclient_getPaperList : public httpclient_abstract {
  public:
    explicit httpclient_getPaperList(const std::string& baseUrl);
    void setParams(const std::string& timestamp, int categoryId, int page);
    std::string getUrl() override;
    std::string getPostData() override;
    bool isSuccess();
    int getTotalPage();

  private:
    std::string timestamp_;
    int categoryId_ = 0;
    int page_ = 0;
};

class httpclient_getPaperDetail : public httpclient_abstract {
  public:
    explicit httpclient_getPaperDetail(const std::string& baseUrl);
    void setParams(const std::string& timestamp, int paperId, int comeFrom);
    std::string getUrl() override;
    std::string getPostData() override;
    bool isSuccess();

  private:
    std::string timestamp_;
    int paperId_ = 0;
    int comeFrom_ = 0;
};

// Time stamp and one number, sent after the common parameters in query order.
class httpclient_paperHistory : public httpclient_abstract {
  public:
    httpclient_paperHistory(const std::string& baseUrl, const char* path, const char* numberName,
                            bool pageSize);
    void setParams(const std::string& timestamp, int number);
    std::string getUrl() override;
    std::string getPostData() override;
    bool isSuccess();
    int getTotalPage();

  private:
    const char* path_;
    const char* numberName_;
    bool pageSize_;
    std::string timestamp_;
    int number_ = 0;
};

class httpclient_getPaperHistoryList : public httpclient_paperHistory {
  public:
    explicit httpclient_getPaperHistoryList(const std::string& baseUrl);
};

class httpclient_getPaperHistoryDetail : public httpclient_paperHistory {
  public:
    explicit httpclient_getPaperHistoryDetail(const std::string& baseUrl);
};
