// The session of the logged-in pupil.
#include "tavurin/runner/session_state.h"

// Keeps the session values behind one mutex, with getters returning copies. Get and Set reach
// their text through this mapping, which takes no lock itself, so the caller must hold mutex_
// while using the reference. The kUserMsg case leaves the switch and shares the final return,
// which gives every path a valid reference. A login replaces its group of values under a single
// lock, and the server clock is derived from one stored pair of times.
std::string& SessionState::Field(Text which) {
    switch (which) {
        case Text::kTavAccessToken:
            return tavAccessToken_;
        case Text::kAccessToken:
            return accessToken_;
        case Text::kLoginUuid:
            return loginUuid_;
        case Text::kLoginSign:
            return loginSign_;
        case Text::kMultiAccountList:
            return multiAccountList_;
        case Text::kUserGradeName:
            return userGradeName_;
        case Text::kUserClassName:
            return userClassName_;
        case Text::kUserName:
            return userName_;
        case Text::kUserArea:
            return userArea_;
        case Text::kUserCityId:
            return userCityId_;
        case Text::kUserMsg:
            break;
    }
    return userMsg_;
}

std::string SessionState::Get(Text which) const {
    std::lock_guard<std::mutex> guard(mutex_);
    // The cast lets this const getter share the mapping with Set; the text is only read, and the
    // returned copy is made before the guard unlocks.
    return const_cast<SessionState*>(this)->Field(which);
}

void SessionState::Set(Text which, const std::string& text) {
    std::lock_guard<std::mutex> guard(mutex_);
    Field(which) = text;
}

std::string SessionState::GetArgToken() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return argToken_;
}

// Both tokens change under one lock, so no reader finds the two set together. An empty `token`
// still clears the other one.
void SessionState::SetArgToken(const std::string& token) {
    std::lock_guard<std::mutex> guard(mutex_);
    argToken_ = token;
    zoqToken_.clear();
}

void SessionState::ClearArgToken() {
    std::lock_guard<std::mutex> guard(mutex_);
    argToken_.clear();
}

std::string SessionState::GetZoqToken() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return zoqToken_;
}

void SessionState::SetZoqToken(const std::string& token) {
    std::lock_guard<std::mutex> guard(mutex_);
    zoqToken_ = token;
    argToken_.clear();
}

void SessionState::ClearZoqToken() {
    std::lock_guard<std::mutex> guard(mutex_);
    zoqToken_.clear();
}

LoginCredentials SessionState::GetCredentials() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return credentials_;
}

void SessionState::SetCredentials(const LoginCredentials& credentials) {
    std::lock_guard<std::mutex> guard(mutex_);
    credentials_ = credentials;
}

// RunnerSession renews the key only when this gives 0; the initial -1 is passed on as it is.
int64_t SessionState::GetSessionKey() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return sessionKey_;
}

void SessionState::SetSessionKey(int64_t key) {
    std::lock_guard<std::mutex> guard(mutex_);
    sessionKey_ = key;
}

int SessionState::GetUserOrderType() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return userOrderType_;
}

void SessionState::SetUserOrderType(int type) {
    std::lock_guard<std::mutex> guard(mutex_);
    userOrderType_ = type;
}

void SessionState::ApplyLogin(const httpclient::LoginSession& session) {
    std::lock_guard<std::mutex> guard(mutex_);
    sessionKey_ = session.sessionKey;
    credentials_ = LoginCredentials{session.userName, session.password, session.rememberMe};
    // A token missing from the reply keeps its earlier value, while the uuid and sign below are
    // always replaced.
    if (session.tavAccessToken) tavAccessToken_ = *session.tavAccessToken;
    if (session.accessToken) accessToken_ = *session.accessToken;
    loginUuid_ = session.loginUuid;
    loginSign_ = session.loginSign;
}

void SessionState::SetServerTime(int64_t seconds, int64_t now) {
    if (seconds <= 0) return;
    std::lock_guard<std::mutex> guard(mutex_);
    if (serverTime_ > 0) return;  // the first verified ping of the process wins
    serverTime_ = seconds;
    serverTimeArrival_ = now;
}

int64_t SessionState::GetServerTime(int64_t now) const {
    std::lock_guard<std::mutex> guard(mutex_);
    if (serverTime_ <= 0) return now;
    // Local time elapsed since the arrival is added to the server time: 1000 received at local 400
    // gives 460 - 400 + 1000 = 1060 at local 460. A constant error of the local clock cancels out.
    return now - serverTimeArrival_ + serverTime_;
}
