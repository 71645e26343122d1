#pragma once
// Configuration and version requests: evaluation-engine configuration, keyword scoring
// settings, the PC menu, the pupil's application data and the two version checks.
#include <string>

#include "tavurin/httpclient/httpclient_abstract.h"
#include "tavurin/httpclient/httpclient_values.h"

class httpclient_getConfig : public httpclient_abstract {
  public:
    explicit httpclient_getConfig(const std::string& baseUrl);
    void setUserId(int userId) { userId_ = userId; }
    std::string getUrl() override;
    bool parseReply();
    // False (nothing output) when a key is missing or of another type. On success
    // engineKeys() holds the engine's keys of the reply (the open pair from the new form);
    // the sender stores them (TavRunner::ApplyEvalEngineKeys).
    bool getEvalConfig(std::string& appId, bool& taskEnable, bool& activityEnable,
                       bool& trainingEnable, bool& debug);
    bool getEvalConfigNew(std::string& appId, bool& taskEnable, bool& activityEnable,
                          bool& trainingEnable, bool& debug, int& cartoonType, int& activityType,
                          int& taskType, int& trainingType, int& specialEventType, int& pcExamType);
    const httpclient::EvalEngineKeys& engineKeys() const { return engineKeys_; }

  private:
    int userId_ = 0;
    httpclient::EvalEngineKeys engineKeys_;
};

class httpclient_getKeyWord : public httpclient_abstract {
  public:
    explicit httpclient_getKeyWord(const std::string& baseUrl);
    void setUserId(int userId) { userId_ = userId; }
    std::string getUrl() override;
    bool isDataResultTrue();
    // Reads the reply's keyword configurations into keyWords() (true when the reply was
    // accepted); the sender replaces the stored ones with them (TavRunner::ApplyKeyWordList).
    bool getKeyWords();
    const httpclient::KeyWordList& keyWords() const { return keyWords_; }

  private:
    int userId_ = 0;
    httpclient::KeyWordList keyWords_;
};

class httpclient_getPCMenu : public httpclient_abstract {
  public:
    explicit httpclient_getPCMenu(const std::string& baseUrl);
    ~httpclient_getPCMenu() override;
    void setUserId(int userId) { userId_ = userId; }
    std::string getUrl() override;
    bool parseReply();
    // The menu text (true when it is not empty); the sender stores it as the user's menu
    // string (TavRunner::SetMenuString).
    bool saveMenu(std::string& menu);

  private:
    int userId_ = 0;
    bool parsed_ = false;
    bool parseOk_ = false;
    std::string menuText_;
};

class httpclient_getApply : public httpclient_abstract {
  public:
    explicit httpclient_getApply(const std::string& baseUrl);
    void setParams(const std::string& text) { text_ = text; }
    std::string getUrl() override;
    bool isDataResultTrue();
    // `data` as JSON text when the reply is a success, else the whole reply text.
    std::string getData();

  private:
    std::string text_;
};

class httpclient_getVersion : public httpclient_abstract {
  public:
    explicit httpclient_getVersion(const std::string& baseUrl);
    void setParams(const std::string& cityId, const std::string& userName);
    std::string getUrl() override;
    bool isResultTrue();
    // The version number; "" (outputs untouched) unless the reply has all four texts.
    std::string getVersionInfo(std::string& remark, std::string& updateUrl, bool& forceUpdate);

  private:
    std::string cityId_;
    std::string userName_;
};

class httpclient_getVersionPc : public httpclient_abstract {
  public:
    explicit httpclient_getVersionPc(const std::string& baseUrl);
    std::string getUrl() override;
    bool isDataResultTrue();
    std::string getVersionInfo(std::string& remark, std::string& updateUrl, int& forced);
};
