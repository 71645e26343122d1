// The session service on its own: renewal of a dropped key, login replies, the server clock.
#include "tavurin/runner/runner_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "fake_session_backend.h"

namespace {

using runnertest::FakeSessionBackend;
using SessionText = RunnerSession::Text;

// The session reads its time through a lambda over now_, so a test moves the clock by assigning
// now_, and the next read sees it.
class RunnerSessionTest : public ::testing::Test {
  protected:
    std::atomic<int64_t> now_{1000};
    RunnerSession session_{[this] { return now_.load(); }};
    FakeSessionBackend backend_;
};

TEST_F(RunnerSessionTest, RenewsOnlyAZeroKeyAndTakesTheServerTimeOfThePing) {
    // A new session holds the key -1, not 0, so it asks for no renewal and the backend is left
    // alone.
    EXPECT_EQ(session_.GetSessionKey(&backend_, "http://web/", "http://srv/"), -1);
    EXPECT_EQ(backend_.pings, 0);

    session_.SetCredentials(LoginCredentials{"pupil", "secret", 1});
    session_.SetSessionKey(0);
    // The key is 0, but without a backend there is nothing to log in with, and the 0 comes back
    // unchanged.
    EXPECT_EQ(session_.GetSessionKey(nullptr, "http://web/", "http://srv/"), 0);

    backend_.online = true;
    backend_.pingServerTime = 5000;
    backend_.newKey = 77;
    // The renewal pings first, which ties the server time 5000 to the local 1000, then logs in for
    // the key 77.
    EXPECT_EQ(session_.GetSessionKey(&backend_, "http://web/", "http://srv/"), 77);
    EXPECT_EQ(backend_.lastWebBase, "http://web/");
    EXPECT_EQ(backend_.lastServerBase, "http://srv/");
    EXPECT_EQ(backend_.lastCredentials.userName, "pupil");
    EXPECT_EQ(session_.Get(SessionText::kTavAccessToken), "RENEWED");
    now_ = 1010;
    // Ten local seconds have passed since the ping: 5000 + (1010 - 1000) = 5010.
    EXPECT_EQ(session_.GetServerTime(), 5010);
    EXPECT_EQ(session_.GetSessionKey(&backend_, "http://web/", "http://srv/"), 77);
    EXPECT_EQ(backend_.logins, 1);
}

TEST_F(RunnerSessionTest, OperatorLoginGivesAccountTypesAndKeepsTheKey) {
    httpclient::LoginSession reply;
    reply.operatorLogin = true;
    reply.sessionKey = 99;
    reply.curUserType = 3;
    reply.multiAccountList = "[1,2]";
    // A key of 5 is set first, so that a reply wrongly stored with its 99 would show.
    session_.SetSessionKey(5);
    session_.ApplyLoginSession(reply);
    EXPECT_EQ(session_.GetCurUserType(), 3);
    EXPECT_EQ(session_.Get(SessionText::kMultiAccountList), "[1,2]");
    EXPECT_EQ(session_.GetSessionKey(nullptr, "", ""), 5);

    // The same reply to a log-in-again leaves the key at 0: the session was not renewed.
    session_.SetSessionKey(0);
    backend_.online = true;
    reply.curUserType = 4;
    backend_.operatorReply = reply;
    // The reply is applied during the renewal, as user type 4 shows, yet its key 99 is not taken.
    EXPECT_EQ(session_.GetSessionKey(&backend_, "", ""), 0);
    EXPECT_EQ(session_.GetCurUserType(), 4);
}

TEST_F(RunnerSessionTest, AccountLoginStoresKeyAndTokensAtOnce) {
    httpclient::LoginSession reply;
    reply.sessionKey = 12;
    reply.tavAccessToken = "tav";
    session_.ApplyLoginSession(reply);
    EXPECT_EQ(session_.GetSessionKey(nullptr, "", ""), 12);
    EXPECT_EQ(session_.Get(SessionText::kTavAccessToken), "tav");
}

TEST_F(RunnerSessionTest, ConcurrentCallersShareOneRenewal) {
    backend_.online = true;
    backend_.newKey = 42;
    session_.SetSessionKey(0);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            // Threads count their mismatches in an atomic, and the expectations run after the join
            // on the test's own thread.
            if (session_.GetSessionKey(&backend_, "", "") != 42) ++wrong;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    // Eight callers found the key at 0; one logged in and the others got its 42.
    EXPECT_EQ(backend_.logins, 1);
}

}  // namespace
