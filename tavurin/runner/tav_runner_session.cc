// TavRunner: the session of the logged-in pupil: credentials, session key, tokens, user
// strings, server time and the request serial.
#include "common/log_helper.h"
#include "tavurin/httpclient/httpclient_abstract.h"
#include "tavurin/runner/tav_runner.h"

void TavRunner::SetLoginCredentials(const std::string& userName, const std::string& password,
                                    uint8_t remember) {
    ScopedCriticalSection guard(&credentialsLock_);
    credentials_.userName = userName;
    credentials_.password = password;
    credentials_.remember = remember;
}

int64_t TavRunner::GetSessionKey() {
    // Held for the whole call, so only one log-in-again runs and readers then see its key. The
    // lock is recursive: the login's reply parser stores the key on this thread while it is held.
    ScopedCriticalSection guard(&sessionKeyLock_);
    if (sessionKey_ != 0) return sessionKey_;
    SessionBackend* backend = sessionBackend_.load();
    if (!backend) {
        TAV_LOG("session renewal not available");
        return sessionKey_;
    }
    int64_t serverTime = 0;
    const bool online = backend->Ping(GetWebBaseUrl(), serverTime);
    SetServerTime(serverTime);
    if (!online) return sessionKey_;
    LoginCredentials credentials;
    {
        // Copied, so that the credentials lock is not held across the request.
        ScopedCriticalSection credentialsGuard(&credentialsLock_);
        credentials = credentials_;
    }
    if (std::optional<httpclient::LoginSession> session =
            backend->Login(GetServerBaseUrl(), credentials)) {
        ApplyLoginSession(*session);
    }
    return sessionKey_;
}

void TavRunner::ApplyLoginSession(const httpclient::LoginSession& session) {
    if (session.operatorLogin) {
        if (session.curUserType) SetCurUserType(*session.curUserType);
        if (session.multiAccountList) SetMultiAccountList(*session.multiAccountList);
        return;
    }
    SetSessionKey(session.sessionKey);
    SetLoginCredentials(session.userName, session.password, session.rememberMe);
    if (session.tavAccessToken) SetTavAccessToken(*session.tavAccessToken);
    if (session.accessToken) SetAccessToken(*session.accessToken);
    SetLoginUuid(session.loginUuid);
    SetLoginSign(session.loginSign);
}

void TavRunner::SetSessionKey(int64_t key) {
    ScopedCriticalSection guard(&sessionKeyLock_);
    sessionKey_ = key;
}

#define TAV_TOKEN_ACCESSORS(Name, member)                \
    std::string TavRunner::Get##Name() const {           \
        std::lock_guard<std::mutex> guard(tokenLock_);   \
        return member;                                   \
    }                                                    \
    void TavRunner::Set##Name(const std::string& text) { \
        std::lock_guard<std::mutex> guard(tokenLock_);   \
        member = text;                                   \
    }

TAV_TOKEN_ACCESSORS(TavAccessToken, tavAccessToken_)
TAV_TOKEN_ACCESSORS(AccessToken, accessToken_)
TAV_TOKEN_ACCESSORS(LoginUuid, loginUuid_)
TAV_TOKEN_ACCESSORS(LoginSign, loginSign_)
TAV_TOKEN_ACCESSORS(MultiAccountList, multiAccountList_)
#undef TAV_TOKEN_ACCESSORS

int32_t TavRunner::NextRequestSerial() { return httpclient_abstract::NextRequestSerial(); }

void TavRunner::SetServerTime(int64_t seconds) {
    if (seconds <= 0) return;
    ScopedCriticalSection guard(&serverTimeLock_);
    if (serverTime_ > 0) return;  // the first verified ping of the process wins
    serverTime_ = seconds;
    serverTimeArrival_ = Now();
}

int64_t TavRunner::GetServerTime() const {
    const int64_t now = Now();
    ScopedCriticalSection guard(&serverTimeLock_);
    if (serverTime_ <= 0) return now;
    return now - serverTimeArrival_ + serverTime_;
}

void TavRunner::SetArgToken(const std::string& token) {
    std::lock_guard<std::mutex> guard(tokenLock_);
    argToken_ = token;
    zoqToken_.clear();
}

std::string TavRunner::GetArgToken() const {
    std::lock_guard<std::mutex> guard(tokenLock_);
    return argToken_;
}

void TavRunner::ClearArgToken() {
    std::lock_guard<std::mutex> guard(tokenLock_);
    argToken_.clear();
}

void TavRunner::SetZoqToken(const std::string& token) {
    std::lock_guard<std::mutex> guard(tokenLock_);
    zoqToken_ = token;
    argToken_.clear();
}

std::string TavRunner::GetZoqToken() const {
    std::lock_guard<std::mutex> guard(tokenLock_);
    return zoqToken_;
}

void TavRunner::ClearZoqToken() {
    std::lock_guard<std::mutex> guard(tokenLock_);
    zoqToken_.clear();
}

#define TAV_USER_ACCESSORS(Name, member)                        \
    std::string TavRunner::GetCurUser##Name() const {           \
        ScopedCriticalSection guard(&userLock_);                \
        return member;                                          \
    }                                                           \
    void TavRunner::SetCurUser##Name(const std::string& text) { \
        ScopedCriticalSection guard(&userLock_);                \
        member = text;                                          \
    }

TAV_USER_ACCESSORS(GradeName, curUserGradeName_)
TAV_USER_ACCESSORS(ClassName, curUserClassName_)
TAV_USER_ACCESSORS(Name, curUserName_)
TAV_USER_ACCESSORS(Area, curUserArea_)
TAV_USER_ACCESSORS(CityId, curUserCityId_)
TAV_USER_ACCESSORS(Msg, curUserMsg_)
#undef TAV_USER_ACCESSORS

void TavRunner::SetCurUserOrderType(int type) {
    ScopedCriticalSection guard(&userLock_);
    curUserOrderType_ = type;
}

int TavRunner::GetCurUserOrderType() const {
    ScopedCriticalSection guard(&userLock_);
    return curUserOrderType_;
}
