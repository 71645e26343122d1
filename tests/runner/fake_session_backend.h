#pragma once
// A session backend that counts its pings and logins and answers as the test set it.
#include <optional>
#include <string>

#include "tavurin/runner/tav_runner_types.h"

namespace runnertest {

class FakeSessionBackend : public SessionBackend {
  public:
    bool Ping(const std::string& webBaseUrl, int64_t& serverTime) override {
        ++pings;
        lastWebBase = webBaseUrl;
        serverTime = pingServerTime;
        return online;
    }
    std::optional<httpclient::LoginSession> Login(const std::string& serverBaseUrl,
                                                  const LoginCredentials& credentials) override {
        ++logins;
        lastServerBase = serverBaseUrl;
        lastCredentials = credentials;
        if (operatorReply) return *operatorReply;
        if (!newKey) return std::nullopt;
        httpclient::LoginSession session;
        session.sessionKey = *newKey;
        session.userName = credentials.userName;
        session.password = credentials.password;
        session.rememberMe = credentials.remember;
        session.tavAccessToken = "RENEWED";
        return session;
    }
    bool online = false;
    int64_t pingServerTime = 0;
    std::optional<int64_t> newKey;
    // When set, every login answers this reply (an operator login, say).
    std::optional<httpclient::LoginSession> operatorReply;
    int pings = 0, logins = 0;
    std::string lastWebBase, lastServerBase;
    LoginCredentials lastCredentials;
};

}  // namespace runnertest
