#pragma once
// SessionState: the session of the logged-in pupil in one place: session key, credentials,
// tokens and request identity, the user's strings and the server clock, all behind one plain
// mutex. Every operation takes the mutex for its own short work and calls nothing outside
// this class while it holds it, so the mutex is always the last lock taken (TavRunner's
// session-key lock comes before it).
#include <cstdint>
#include <mutex>
#include <string>

#include "tavurin/httpclient/httpclient_values.h"
#include "tavurin/runner/tav_runner_types.h"

class SessionState {
  public:
    // The texts of the session.
    enum class Text {
        kTavAccessToken,
        kAccessToken,
        kLoginUuid,
        kLoginSign,
        kMultiAccountList,
        kUserGradeName,
        kUserClassName,
        kUserName,
        kUserArea,
        kUserCityId,
        kUserMsg,
    };

    std::string Get(Text which) const;
    void Set(Text which, const std::string& text);

    // The arg token and the zoq token exclude each other: each setter empties the other.
    std::string GetArgToken() const;
    void SetArgToken(const std::string& token);
    void ClearArgToken();
    std::string GetZoqToken() const;
    void SetZoqToken(const std::string& token);
    void ClearZoqToken();

    LoginCredentials GetCredentials() const;
    void SetCredentials(const LoginCredentials& credentials);
    // -1 until a login stored a key.
    int64_t GetSessionKey() const;
    void SetSessionKey(int64_t key);
    int GetUserOrderType() const;
    void SetUserOrderType(int type);

    // Stores an account login's session at once: session key, credentials, the tokens the
    // reply held, login uuid and sign.
    void ApplyLogin(const httpclient::LoginSession& session);

    // Only the first positive server time counts; `now` is the local clock (seconds) at its
    // arrival.
    void SetServerTime(int64_t seconds, int64_t now);
    // The server clock at local time `now`: the local clock until a server time arrived.
    int64_t GetServerTime(int64_t now) const;

  private:
    std::string& Field(Text which);

    mutable std::mutex mutex_;
    std::string tavAccessToken_;
    std::string accessToken_;
    std::string loginUuid_;
    std::string loginSign_;
    std::string multiAccountList_;
    std::string argToken_;
    std::string zoqToken_;
    std::string userGradeName_;
    std::string userClassName_;
    std::string userName_;
    std::string userArea_;
    std::string userCityId_;
    std::string userMsg_;
    int32_t userOrderType_ = -1;
    LoginCredentials credentials_;
    int64_t sessionKey_ = -1;
    int64_t serverTime_ = 0;
    int64_t serverTimeArrival_ = 0;
};
