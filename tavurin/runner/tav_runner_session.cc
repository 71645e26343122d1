// TavRunner: the session of the logged-in pupil: credentials, session key, tokens, user
// strings, server time and the request serial. The values live in SessionState (session_);
// the session-key lock orders the log-in-again against the key's setters and comes before the
// state's own mutex.
#include "common/log_helper.h"
#include "tavurin/httpclient/httpclient_abstract.h"
#include "tavurin/runner/tav_runner.h"

void TavRunner::SetLoginCredentials(const std::string& userName, const std::string& password,
                                    uint8_t remember) {
    session_.SetCredentials(LoginCredentials{userName, password, remember});
}

int64_t TavRunner::GetSessionKey() {
    // Held for the whole call, so only one log-in-again runs and readers then see its key.
    // Nothing called under it takes it again: the backend's requests only read the session
    // (SessionState's own mutex), and the renewal is stored into the state directly.
    std::lock_guard<std::mutex> guard(sessionKeyLock_);
    const int64_t key = session_.GetSessionKey();
    if (key != 0) return key;
    SessionBackend* backend = sessionBackend_.load();
    if (!backend) {
        TAV_LOG("session renewal not available");
        return key;
    }
    int64_t serverTime = 0;
    const bool online = backend->Ping(GetWebBaseUrl(), serverTime);
    SetServerTime(serverTime);
    if (!online) return key;
    // A copy, so that no lock is held across the request.
    const LoginCredentials credentials = session_.GetCredentials();
    if (std::optional<httpclient::LoginSession> session =
            backend->Login(GetServerBaseUrl(), credentials)) {
        if (session->operatorLogin) {
            ApplyOperatorLogin(*session);
        } else {
            session_.ApplyLogin(*session);
        }
    }
    return session_.GetSessionKey();
}

void TavRunner::ApplyOperatorLogin(const httpclient::LoginSession& session) {
    if (session.curUserType) SetCurUserType(*session.curUserType);
    if (session.multiAccountList) SetMultiAccountList(*session.multiAccountList);
}

void TavRunner::ApplyLoginSession(const httpclient::LoginSession& session) {
    if (session.operatorLogin) return ApplyOperatorLogin(session);
    std::lock_guard<std::mutex> guard(sessionKeyLock_);
    session_.ApplyLogin(session);
}

void TavRunner::SetSessionKey(int64_t key) {
    std::lock_guard<std::mutex> guard(sessionKeyLock_);
    session_.SetSessionKey(key);
}

#define TAV_SESSION_TEXT(Name, which)                                        \
    std::string TavRunner::Get##Name() const { return session_.Get(which); } \
    void TavRunner::Set##Name(const std::string& text) { session_.Set(which, text); }

TAV_SESSION_TEXT(TavAccessToken, SessionState::Text::kTavAccessToken)
TAV_SESSION_TEXT(AccessToken, SessionState::Text::kAccessToken)
TAV_SESSION_TEXT(LoginUuid, SessionState::Text::kLoginUuid)
TAV_SESSION_TEXT(LoginSign, SessionState::Text::kLoginSign)
TAV_SESSION_TEXT(MultiAccountList, SessionState::Text::kMultiAccountList)
TAV_SESSION_TEXT(CurUserGradeName, SessionState::Text::kUserGradeName)
TAV_SESSION_TEXT(CurUserClassName, SessionState::Text::kUserClassName)
TAV_SESSION_TEXT(CurUserName, SessionState::Text::kUserName)
TAV_SESSION_TEXT(CurUserArea, SessionState::Text::kUserArea)
TAV_SESSION_TEXT(CurUserCityId, SessionState::Text::kUserCityId)
TAV_SESSION_TEXT(CurUserMsg, SessionState::Text::kUserMsg)
#undef TAV_SESSION_TEXT

int32_t TavRunner::NextRequestSerial() { return httpclient_abstract::NextRequestSerial(); }

void TavRunner::SetServerTime(int64_t seconds) {
    if (seconds <= 0) return;
    session_.SetServerTime(seconds, Now());
}

int64_t TavRunner::GetServerTime() const { return session_.GetServerTime(Now()); }

void TavRunner::SetArgToken(const std::string& token) { session_.SetArgToken(token); }
std::string TavRunner::GetArgToken() const { return session_.GetArgToken(); }
void TavRunner::ClearArgToken() { session_.ClearArgToken(); }
void TavRunner::SetZoqToken(const std::string& token) { session_.SetZoqToken(token); }
std::string TavRunner::GetZoqToken() const { return session_.GetZoqToken(); }
void TavRunner::ClearZoqToken() { session_.ClearZoqToken(); }

void TavRunner::SetCurUserOrderType(int type) { session_.SetUserOrderType(type); }
int TavRunner::GetCurUserOrderType() const { return session_.GetUserOrderType(); }
