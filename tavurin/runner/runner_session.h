#pragma once
// RunnerSession: the session of the logged-in pupil as a service of its own: the values of
// SessionState (session key, credentials, tokens, login uuid and sign, user strings, server
// clock), the account types of an operator login, and the log-in-again that renews a session
// key the server dropped.
//
// Threads: any thread. The session-key lock is held across a log-in-again and by the key's
// setters, so one renewal runs at a time and a key stored meanwhile is not overwritten by it;
// it is always taken before SessionState's own mutex. The account types are atomics.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "tavurin/httpclient/httpclient_values.h"
#include "tavurin/runner/session_state.h"

class SessionBackend;
struct LoginCredentials;

class RunnerSession {
  public:
    using Text = SessionState::Text;

    // `now`: the local clock (seconds since 1970) against which the server time is kept.
    explicit RunnerSession(std::function<int64_t()> now);

    void SetCredentials(const LoginCredentials& credentials);
    // The session key; when it is 0 and `backend` is given, logs in again first (ping at
    // `webBaseUrl`, then login at `serverBaseUrl`) and returns the new key, or 0 when that
    // failed. -1 until a login stored a key.
    int64_t GetSessionKey(SessionBackend* backend, const std::string& webBaseUrl,
                          const std::string& serverBaseUrl);
    void SetSessionKey(int64_t key);
    // An accepted login reply: for an operator login the account type and account list it
    // gave, else session key, credentials, tokens, login uuid and sign at once.
    void ApplyLoginSession(const httpclient::LoginSession& session);

    std::string Get(Text which) const { return state_.Get(which); }
    void Set(Text which, const std::string& text) { state_.Set(which, text); }

    // The arg token and the zoq token exclude each other: each setter empties the other.
    void SetArgToken(const std::string& token) { state_.SetArgToken(token); }
    std::string GetArgToken() const { return state_.GetArgToken(); }
    void ClearArgToken() { state_.ClearArgToken(); }
    void SetZoqToken(const std::string& token) { state_.SetZoqToken(token); }
    std::string GetZoqToken() const { return state_.GetZoqToken(); }
    void ClearZoqToken() { state_.ClearZoqToken(); }

    // Only the first positive server time counts.
    void SetServerTime(int64_t seconds);
    int64_t GetServerTime() const;

    void SetUserOrderType(int type) { state_.SetUserOrderType(type); }
    int GetUserOrderType() const { return state_.GetUserOrderType(); }
    void SetH5LoginUserType(int type) { h5LoginUserType_ = type; }
    int GetH5LoginUserType() const { return h5LoginUserType_; }
    void SetCurUserType(int type) { curUserType_ = type; }
    int GetCurUserType() const { return curUserType_; }

  private:
    void ApplyOperatorLogin(const httpclient::LoginSession& session);

    const std::function<int64_t()> now_;
    std::mutex sessionKeyLock_;
    SessionState state_;
    std::atomic<int32_t> h5LoginUserType_{0};
    std::atomic<int32_t> curUserType_{0};
};
