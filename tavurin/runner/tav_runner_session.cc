// TavRunner: the session operations, forwarded to the session service (runner_session.h).
// The runner adds what the service does not own: the session backend and the base addresses
// of a log-in-again, and the request serial.
#include "tavurin/httpclient/httpclient_abstract.h"
#include "tavurin/runner/runner_session.h"
#include "tavurin/runner/tav_runner.h"

using Text = RunnerSession::Text;

// Packs the three values into one record, so that the session service receives name, password and
// remember flag together, ready for a later log-in-again.
void TavRunner::SetLoginCredentials(const std::string& userName, const std::string& password,
                                    uint8_t remember) {
    session_->SetCredentials(LoginCredentials{userName, password, remember});
}

// The backend and both addresses are fetched anew on each call, so a change to them takes effect
// at the next one. The order matters, as both addresses are texts: the web base address serves the
// connectivity check, the server base address the account login.
int64_t TavRunner::GetSessionKey() {
    return session_->GetSessionKey(sessionBackend_.load(), GetWebBaseUrl(), GetServerBaseUrl());
}

void TavRunner::ApplyLoginSession(const httpclient::LoginSession& session) {
    session_->ApplyLoginSession(session);
}

void TavRunner::SetSessionKey(int64_t key) { session_->SetSessionKey(key); }

// Makes a getter and setter pair for one text of the session. `Name` is pasted into the method
// names and `which` picks the stored text, so both methods of a pair use the same key.
#define TAV_SESSION_TEXT(Name, which)                                         \
    std::string TavRunner::Get##Name() const { return session_->Get(which); } \
    void TavRunner::Set##Name(const std::string& text) { session_->Set(which, text); }

// The key is given separately because it does not always match the method name: CurUserName goes
// with kUserName. A key used in two lines would compile and let two pairs overwrite each other's
// text.
TAV_SESSION_TEXT(TavAccessToken, Text::kTavAccessToken)
TAV_SESSION_TEXT(AccessToken, Text::kAccessToken)
TAV_SESSION_TEXT(LoginUuid, Text::kLoginUuid)
TAV_SESSION_TEXT(LoginSign, Text::kLoginSign)
TAV_SESSION_TEXT(MultiAccountList, Text::kMultiAccountList)
TAV_SESSION_TEXT(CurUserGradeName, Text::kUserGradeName)
TAV_SESSION_TEXT(CurUserClassName, Text::kUserClassName)
TAV_SESSION_TEXT(CurUserName, Text::kUserName)
TAV_SESSION_TEXT(CurUserArea, Text::kUserArea)
TAV_SESSION_TEXT(CurUserCityId, Text::kUserCityId)
TAV_SESSION_TEXT(CurUserMsg, Text::kUserMsg)
#undef TAV_SESSION_TEXT

int32_t TavRunner::NextRequestSerial() { return httpclient_abstract::NextRequestSerial(); }

// Whole seconds, the unit in which SessionBackend::Ping reports the server clock.
void TavRunner::SetServerTime(int64_t seconds) { session_->SetServerTime(seconds); }
int64_t TavRunner::GetServerTime() const { return session_->GetServerTime(); }

// The two tokens have separate set, get and clear calls; clearing one does not call the other's.
void TavRunner::SetArgToken(const std::string& token) { session_->SetArgToken(token); }
std::string TavRunner::GetArgToken() const { return session_->GetArgToken(); }
void TavRunner::ClearArgToken() { session_->ClearArgToken(); }
void TavRunner::SetZoqToken(const std::string& token) { session_->SetZoqToken(token); }
std::string TavRunner::GetZoqToken() const { return session_->GetZoqToken(); }
void TavRunner::ClearZoqToken() { session_->ClearZoqToken(); }

// Three separate plain integers follow, passed on without a range check.
void TavRunner::SetCurUserOrderType(int type) { session_->SetUserOrderType(type); }
int TavRunner::GetCurUserOrderType() const { return session_->GetUserOrderType(); }
void TavRunner::SetH5LoginUserType(int type) { session_->SetH5LoginUserType(type); }
int TavRunner::GetH5LoginUserType() const { return session_->GetH5LoginUserType(); }
void TavRunner::SetCurUserType(int type) { session_->SetCurUserType(type); }
int TavRunner::GetCurUserType() const { return session_->GetCurUserType(); }
