#pragma once
// Connectivity, clock, user and content-change requests, and the log-in-again backend of
// TavRunner::GetSessionKey built on the ping and login requests.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tavurin/httpclient/httpclient_abstract.h"
#include "tavurin/runner/tav_runner_types.h"

// Proves the server is reachable and genuine (it returns the MD5 of a random hash code) and,
// in the two-piece form, tells the server clock.
class httpclient_ping : public httpclient_abstract {
  public:
    explicit httpclient_ping(const std::string& baseUrl);
    // Makes a new hash code each time it runs.
    std::string getUrl() override;
    // True when the reply carries the digest of this request's hash code.
    bool verifyReply();
    // The server clock in seconds that the last verified reply told (its two-piece form),
    // else 0. The sender records it (TavRunner::SetServerTime).
    int64_t serverTime() const { return serverTime_; }
    const std::string& hashCode() const { return hashCode_; }

  private:
    std::string hashCode_;
    int64_t serverTime_ = 0;
};

class httpclient_getServerInfo : public httpclient_abstract {
  public:
    explicit httpclient_getServerInfo(const std::string& baseUrl);
    std::string getUrl() override;
    bool isSuccess();
    std::string getServerTime();
};

class httpclient_getUserInfo : public httpclient_abstract {
  public:
    // Takes the request time stamp.
    explicit httpclient_getUserInfo(const std::string& baseUrl);
    std::string getUrl() override;
    bool isSuccess();

  private:
    std::string timestamp_;
};

class httpclient_getSpecialTrainingList : public httpclient_abstract {
  public:
    explicit httpclient_getSpecialTrainingList(const std::string& baseUrl);
    void setParams(int userId, int bookId);
    std::string getUrl() override;
    bool isSuccess();
    // The whole reply document as JSON text when `data` is an array.
    bool getData(std::string& text);

  private:
    int userId_ = 0;
    int bookId_ = 0;
};

class httpclient_modifyUnitList : public httpclient_abstract {
  public:
    explicit httpclient_modifyUnitList(const std::string& baseUrl);
    void setParams(const std::string& timestamp);
    std::string getUrl() override;
    bool isDataResultTrue();
    std::string getTimestamp();
    std::vector<int> getUpdateList();

  private:
    std::string timestamp_;
};

// The log-in-again of TavRunner::GetSessionKey over the real ping and login requests.
class HttpSessionBackend : public SessionBackend {
  public:
    bool Ping(const std::string& webBaseUrl, int64_t& serverTime) override;
    std::optional<httpclient::LoginSession> Login(const std::string& serverBaseUrl,
                                                  const LoginCredentials& credentials) override;
    std::optional<ChangedUnitList> GetChangedUnits(const std::string& webBaseUrl,
                                                   const std::string& timeStamp) override;
};
