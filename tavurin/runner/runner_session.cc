// The session service: the log-in-again of a dropped session key and the login replies.
#include "tavurin/runner/runner_session.h"

#include <optional>
#include <utility>

#include "common/log_helper.h"
#include "tavurin/runner/tav_runner_types.h"

RunnerSession::RunnerSession(std::function<int64_t()> now) : now_(std::move(now)) {}

void RunnerSession::SetCredentials(const LoginCredentials& credentials) {
    state_.SetCredentials(credentials);
}

int64_t RunnerSession::GetSessionKey(SessionBackend* backend, const std::string& webBaseUrl,
                                     const std::string& serverBaseUrl) {
    // Held for the whole call, so only one log-in-again runs and readers then see its key.
    // Nothing called under it takes it again: the backend's requests only read the session
    // (SessionState's own mutex), and the renewal is stored into the state directly.
    std::lock_guard<std::mutex> guard(sessionKeyLock_);
    const int64_t key = state_.GetSessionKey();
    if (key != 0) return key;
    if (!backend) {
        TAV_LOG("session renewal not available");
        return key;
    }
    int64_t serverTime = 0;
    const bool online = backend->Ping(webBaseUrl, serverTime);
    SetServerTime(serverTime);
    if (!online) return key;
    // A copy, so that no lock is held across the request.
    const LoginCredentials credentials = state_.GetCredentials();
    if (std::optional<httpclient::LoginSession> session =
            backend->Login(serverBaseUrl, credentials)) {
        if (session->operatorLogin) {
            ApplyOperatorLogin(*session);
        } else {
            state_.ApplyLogin(*session);
        }
    }
    return state_.GetSessionKey();
}

void RunnerSession::SetSessionKey(int64_t key) {
    std::lock_guard<std::mutex> guard(sessionKeyLock_);
    state_.SetSessionKey(key);
}

void RunnerSession::ApplyOperatorLogin(const httpclient::LoginSession& session) {
    if (session.curUserType) SetCurUserType(*session.curUserType);
    if (session.multiAccountList) Set(Text::kMultiAccountList, *session.multiAccountList);
}

void RunnerSession::ApplyLoginSession(const httpclient::LoginSession& session) {
    if (session.operatorLogin) return ApplyOperatorLogin(session);
    std::lock_guard<std::mutex> guard(sessionKeyLock_);
    state_.ApplyLogin(session);
}

void RunnerSession::SetServerTime(int64_t seconds) {
    if (seconds <= 0) return;
    state_.SetServerTime(seconds, now_());
}

int64_t RunnerSession::GetServerTime() const { return state_.GetServerTime(now_()); }
