// Session values, tokens, server time, request serials, keyword maps and module masks.
#include <gtest/gtest.h>

#include <thread>

#include "fake_session_backend.h"
#include "runner_test_util.h"

namespace {

using runnertest::FakeSessionBackend;

// Exercises the values a runner keeps for the logged-in user: session key, tokens, server time,
// keyword settings and module masks. FakeSessionBackend takes the place of the network, counting
// pings and logins and recording what a renewal sends. A zero session key is what sets off a
// renewal: a ping first, then a login if the ping succeeds. Each test that installs a backend
// detaches it before returning, because the backend is a local object and the fixture's runner
// outlives it.
class SessionTest : public runnertest::RunnerTest {};

TEST_F(SessionTest, SessionKeyIsRenewedOnlyWhenZero) {
    FakeSessionBackend backend;
    runner().SetSessionBackend(&backend);
    runner().SetServerBaseUrl("http://10.0.0.1/");
    runner().SetWebBaseUrl("http://web.example/");

    // Before any login: -1, and no request at all.
    EXPECT_EQ(runner().GetSessionKey(), -1);
    EXPECT_EQ(backend.pings, 0);

    runner().SetLoginCredentials("pupil", "secret", 1);
    // Zero asks for renewal, while the initial -1 means nobody has logged in and is returned as it
    // is.
    runner().SetSessionKey(0);
    // No network: each call pings once and returns 0.
    EXPECT_EQ(runner().GetSessionKey(), 0);
    EXPECT_EQ(runner().GetSessionKey(), 0);
    EXPECT_EQ(backend.pings, 2);
    // A failed ping ends the attempt, so no login is sent while the network is down.
    EXPECT_EQ(backend.logins, 0);

    // Network back, login refused: still 0.
    backend.online = true;
    EXPECT_EQ(runner().GetSessionKey(), 0);
    EXPECT_EQ(backend.logins, 1);

    // This key does not fit in 32 bits, so it would come back changed if any step narrowed it.
    backend.newKey = 987654321012LL;
    EXPECT_EQ(runner().GetSessionKey(), 987654321012LL);
    EXPECT_EQ(runner().GetTavAccessToken(), "RENEWED");  // the renewal's whole session applies
    EXPECT_EQ(backend.lastWebBase, "http://web.example/");
    EXPECT_EQ(backend.lastServerBase, "http://10.0.0.1/");
    EXPECT_EQ(backend.lastCredentials.userName, "pupil");
    EXPECT_EQ(backend.lastCredentials.password, "secret");
    EXPECT_EQ(backend.lastCredentials.remember, 1);
    // A valid key is returned without requests.
    EXPECT_EQ(runner().GetSessionKey(), 987654321012LL);
    // Two pings were made offline, one before the refused login and one before the successful
    // login; the last read added none.
    EXPECT_EQ(backend.pings, 4);
    runner().SetSessionBackend(nullptr);
}

TEST_F(SessionTest, WithoutBackendAZeroKeyStaysZero) {
    runner().SetSessionKey(0);
    // With nobody to ask, the call returns the zero key instead of failing.
    EXPECT_EQ(runner().GetSessionKey(), 0);
}

TEST_F(SessionTest, ConcurrentReadersWaitForOneRenewal) {
    FakeSessionBackend backend;
    backend.online = true;
    backend.newKey = 42;
    runner().SetSessionBackend(&backend);
    runner().SetSessionKey(0);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    // All eight readers may find the key at zero together. One performs the login, and the others
    // must wait for its result: returning early with 0 would raise the wrong count, and renewing
    // on their own would raise the login count above 1.
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            if (runner().GetSessionKey() != 42) ++wrong;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(backend.logins, 1);
    runner().SetSessionBackend(nullptr);
}

TEST_F(SessionTest, ServerTimeKeepsTheFirstPositiveValue) {
    SetNow(123);
    EXPECT_EQ(runner().GetServerTime(), 123);  // local clock before any ping
    // Zero and negative times are dropped and do not count as the first value, so the later
    // 1000000 is still accepted.
    runner().SetServerTime(0);
    runner().SetServerTime(-5);
    EXPECT_EQ(runner().GetServerTime(), 123);

    SetNow(400);
    runner().SetServerTime(1000000);
    SetNow(460);
    // The local clock has moved from 400 to 460 since the server time was set, so those 60 seconds
    // are added to 1000000.
    EXPECT_EQ(runner().GetServerTime(), 1000060);
    runner().SetServerTime(5000000);  // later values are ignored
    EXPECT_EQ(runner().GetServerTime(), 1000060);
}

TEST_F(SessionTest, RequestSerialIncreasesByOne) {
    // The counter is static and shared by the whole process, so other tests may have advanced it;
    // only the step from the first value is checked exactly.
    const int32_t first = TavRunner::NextRequestSerial();
    EXPECT_GE(first, 1);
    EXPECT_EQ(TavRunner::NextRequestSerial(), first + 1);
}

// Setting either token empties the other, so at most one of them is filled at a time.
TEST_F(SessionTest, ArgAndZoqTokensExcludeEachOther) {
    runner().SetZoqToken("zoq");
    runner().SetArgToken("arg");
    EXPECT_EQ(runner().GetArgToken(), "arg");
    EXPECT_EQ(runner().GetZoqToken(), "");
    runner().SetZoqToken("zoq2");
    EXPECT_EQ(runner().GetArgToken(), "");
    EXPECT_EQ(runner().GetZoqToken(), "zoq2");
    runner().ClearZoqToken();
    EXPECT_EQ(runner().GetZoqToken(), "");
}

TEST_F(SessionTest, StartValues) {
    // Order type and user id start at -1, not 0, while the H5 user type starts at 0.
    EXPECT_EQ(runner().GetCurUserOrderType(), -1);
    EXPECT_EQ(runner().GetCurUserId(), -1);
    EXPECT_EQ(runner().GetTavAccessToken(), "");
    EXPECT_EQ(runner().GetCurUserCityId(), "");
    EXPECT_FALSE(runner().IsExternalUnitRes());
    EXPECT_EQ(runner().GetH5LoginUserType(), 0);
}

TEST(KeyWordConfigTest, EmptyConfigurationIsRecognised) {
    EXPECT_TRUE(IsKeyWordConfigEmpty(EmptyKeyWordConfig()));
    EXPECT_EQ(EmptyKeyWordConfig().wcValue, -1.0f);
    // All zeros is a real configuration, because emptiness is marked by -1 in the third value. The
    // next check shows that even with -1 there, a non-empty text makes the configuration count as
    // filled.
    EXPECT_FALSE(IsKeyWordConfigEmpty(KeyWordConfig{0, 0, 0, ""}));
    EXPECT_FALSE(IsKeyWordConfigEmpty(KeyWordConfig{0, 0, -1, "x*2"}));
}

TEST_F(SessionTest, KeyWordConfigsByWordAndById) {
    const KeyWordConfig first{1.5f, 2.5f, 0.5f, "x"};
    const KeyWordConfig second{3.0f, 4.0f, 0.7f, "x+1"};
    // Words are trimmed and lower-cased both when stored and when looked up, so differences in
    // case or outer white space reach the same entry.
    runner().AddKeyWordConfigByWord(" \tHello World\r\n", first);
    EXPECT_EQ(runner().GetKeyWordConfigByWord("hello world"), first);
    EXPECT_EQ(runner().GetKeyWordConfigByWord("  HELLO WORLD "), first);
    runner().AddKeyWordConfigByWord("hello world", second);  // replaces
    EXPECT_EQ(runner().GetKeyWordConfigByWord("Hello World"), second);
    // Trimming leaves an empty key, which is not accepted.
    runner().AddKeyWordConfigByWord("   ", first);  // nothing stored
    EXPECT_TRUE(IsKeyWordConfigEmpty(runner().GetKeyWordConfigByWord("   ")));
    EXPECT_TRUE(IsKeyWordConfigEmpty(runner().GetKeyWordConfigByWord("missing")));
    // Double-byte text is not lower-cased byte by byte.
    const std::string gbk = "\xC4\xE3\xBA\xC3";
    runner().AddKeyWordConfigByWord(gbk, first);
    EXPECT_EQ(runner().GetKeyWordConfigByWord(gbk), first);

    // Only positive ids are stored; 0 and -3 are dropped without an error.
    runner().AddKeyWordConfigById(0, first);
    runner().AddKeyWordConfigById(-3, first);
    runner().AddKeyWordConfigById(5, first);
    EXPECT_TRUE(IsKeyWordConfigEmpty(runner().GetKeyWordConfigById(0)));
    EXPECT_TRUE(IsKeyWordConfigEmpty(runner().GetKeyWordConfigById(-3)));
    EXPECT_EQ(runner().GetKeyWordConfigById(5), first);

    // One call empties both maps, by id and by word.
    runner().ClearKeyWordConfigs();
    EXPECT_TRUE(IsKeyWordConfigEmpty(runner().GetKeyWordConfigById(5)));
    EXPECT_TRUE(IsKeyWordConfigEmpty(runner().GetKeyWordConfigByWord("hello world")));
}

TEST_F(SessionTest, UserModulesKeepTheFirstMaskAndSkipMalformedItems) {
    // An item must be an id and a mask with exactly one "@" between them, so "M_04" and "M_05@1@2"
    // are skipped, yet the call still returns true. The repeated M_02 keeps its first mask, 1, not
    // 5.
    EXPECT_TRUE(runner().SetUserModules({"M_02@1", "M_03@0", "M_02@5", "M_04", "M_05@1@2"}));
    EXPECT_EQ(runner().GetUserModuleMaskByMId("M_02"), 1);
    // A stored mask of 0 looks the same as an unknown module, which also gives 0.
    EXPECT_EQ(runner().GetUserModuleMaskByMId("M_03"), 0);
    EXPECT_EQ(runner().GetUserModuleMaskByMId("M_04"), 0);
    EXPECT_EQ(runner().GetUserModuleMaskByMId("M_05"), 0);
    EXPECT_EQ(runner().GetUserModuleMaskByMId("M_99"), 0);
    // A new list replaces the old one.
    runner().SetUserModules({"M_07@3"});
    EXPECT_EQ(runner().GetUserModuleMaskByMId("M_02"), 0);
    EXPECT_EQ(runner().GetUserModuleMaskByMId("M_07"), 3);
}

// With order type 0, a mask of 1 on M_02 or M_03 turns the mode on, and a mask of 2 on M_03 does
// not. With no modules the order type decides: 5 and -1 turn it on, 0 leaves it off.
TEST_F(SessionTest, RealTimeEvalMode) {
    struct Case {
        std::vector<std::string> modules;
        int orderType;
        bool expected;
    } cases[] = {
        {{"M_03@2", "M_02@1"}, 0, true},
        {{"M_03@2"}, 0, false},
        {{"M_03@1"}, 0, true},
        {{}, 5, true},
        {{}, 0, false},
        {{}, -1, true},
    };
    for (const Case& c : cases) {
        // The runner is shared by all cases, so both inputs are set each time and nothing carries
        // over from the case before.
        runner().SetUserModules(c.modules);
        runner().SetCurUserOrderType(c.orderType);
        EXPECT_EQ(runner().IsRealTimeEvalMode(), c.expected)
            << (c.modules.empty() ? "" : c.modules[0]) << " order " << c.orderType;
    }
}

// CloseUserDatabase takes the id of the user to switch to and makes it current. Keyword settings
// and module masks belong to the previous user, so they are dropped in the same call.
TEST_F(SessionTest, ChangingTheUserEmptiesKeywordAndModuleMaps) {
    runner().AddKeyWordConfigById(3, KeyWordConfig{1, 1, 1, ""});
    runner().SetUserModules({"M_02@1"});
    runner().CloseUserDatabase(-1);  // the same id as now still empties them
    EXPECT_TRUE(IsKeyWordConfigEmpty(runner().GetKeyWordConfigById(3)));
    EXPECT_EQ(runner().GetUserModuleMaskByMId("M_02"), 0);
    runner().CloseUserDatabase(7);
    EXPECT_EQ(runner().GetCurUserId(), 7);
}

}  // namespace
