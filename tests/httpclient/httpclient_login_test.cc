// Login acceptance and storage, ping and the clock, and the log-in-again backend.
#include "tavurin/httpclient/httpclient_login.h"

#include <functional>

#include "common/des_cipher.h"
#include "common/md5_digest.h"
#include "tavurin/httpclient/httpclient_session.h"
#include "tests/httpclient/httpclient_test_util.h"

namespace {

using httptest::HttpClientTest;
using httptest::QueryOne;
using tavtest::Reply;

// Builds the account that the fake API serves and the login tests sign in with. User name and
// password hold blanks and "&" so that an unescaped query would split them. The password stands
// here twice, plain and encrypted inside userInfoJson, and the tests repeat it literally, so a
// change has to reach all of these places.
tavtest::FakeAccount Pupil() {
    tavtest::FakeAccount a;
    // The blank after \xC5 also ends the hex escape. With the "a" directly behind it, the compiler
    // would read it as a further hex digit.
    a.userName = "\xD5\xC5 a&b";  // 张 a&b in GBK
    a.password = "pa ss&1";
    a.userId = 77;
    a.sessionKey = 9001;
    a.tavAccessToken = "TAVTOKEN";
    a.accessToken = "ACCESS";
    a.ossInfo = "id@key@bucket@host";
    // A run of JSON members without enclosing braces. The blanks around "north", the empty piece
    // in moduleList and the numbers written as strings are there for the trimming, splitting and
    // converting checked below.
    a.userInfoJson = R"("username":"pupil","userNames":"Pupil","pwd":")" +
                     DesCipher::EncryptToHex("pa ss&1", httptest::kTestDesKey) +
                     R"(","picurl":"p.png","gradeName":"g","area":"  north  ","className":"c1",)"
                     R"("cityId":"310","orderType":"2","moduleList":"M_01@1,,M_02@0")";
    return a;
}

// Walks a login through its four steps: doRequest fetches the reply, isSuccess checks it and fills
// session(), ApplyLoginSession hands that session to the runner, and saveUser writes the rows. The
// runner must stay unchanged until the third step.
TEST_F(HttpClientTest, LoginIsAcceptedOnlyForItsOwnCheckCodeAndStoresTheSession) {
    api().addAccount(Pupil());
    httpclient_checkUserLogin login(base());
    // The last argument selects the kind of login. Kind 0 uses checkUserLogin, and the app token
    // before it stays empty.
    login.setParams(Pupil().userName, "pa ss&1", 1, "", 0);
    ASSERT_TRUE(login.doRequest());
    EXPECT_EQ(runner().GetTavAccessToken(), "");  // nothing stored before acceptance
    ASSERT_TRUE(login.isSuccess());
    EXPECT_EQ(runner().GetTavAccessToken(), "");  // the request itself stores nothing
    runner().ApplyLoginSession(login.session());
    EXPECT_EQ(login.getSessionKey(), 9001);
    EXPECT_EQ(runner().GetSessionKey(), 9001);
    EXPECT_EQ(runner().GetTavAccessToken(), "TAVTOKEN");
    EXPECT_EQ(runner().GetAccessToken(), "ACCESS");
    // The runner must keep the uuid this very request sent, since the check code of the reply was
    // matched against it.
    EXPECT_EQ(runner().GetLoginUuid(), login.uuid());
    EXPECT_EQ(login.getUserId(), 77);
    EXPECT_EQ(login.getOssInfo(), "id@key@bucket@host");
    EXPECT_EQ(login.getPwd(), "pa ss&1");
    EXPECT_EQ(login.getOrderType(), 2);
    // The account's list is "M_01@1,,M_02@0". The empty piece between the two commas is dropped,
    // which leaves two entries.
    EXPECT_EQ(login.getModuleList(), (std::vector<std::string>{"M_01@1", "M_02@0"}));

    // User name and password arrive intact although they hold "&", blanks and GBK bytes.
    const auto r = Last("/tavGate/api/checkUserLogin");
    // query_value gives the decoded value, while the checks on target look at the bytes as sent.
    // There a blank must be %20 and "&" must be %26.
    EXPECT_EQ(r.query_value("userName"), Pupil().userName);
    EXPECT_NE(r.target.find("userName=%D5%C5%20a%26b&"), std::string::npos) << r.target;
    EXPECT_EQ(r.target.find("pa ss"), std::string::npos);
    // rfind with position 0 can match only at the start, so this is a prefix check. It fixes the
    // order of the leading parameters and shows that the token is still empty during a login.
    EXPECT_EQ(r.target.rfind(
                  "/tavGate/api/checkUserLogin?1=1&tavAccessToken=&terminalVersion=7.9&sign=", 0),
              0u);
    ExpectNoProblems();

    // The user rows: protected password, area trimmed; a second save keeps the book and stamps.
    ASSERT_TRUE(login.saveUser());
    sql::Database& db = systemDb();
    // Sets two columns that the second save must leave alone. If saveUser deleted and inserted the
    // row anew, "5T1" would be gone.
    httptest::Exec(db, "update tav_user set curBookId = 5, taskListTimeStamp = 'T1'");
    ASSERT_TRUE(login.saveUser());
    EXPECT_EQ(QueryOne(db, "select count(*) from tav_user where userId = 77"), "1");
    EXPECT_EQ(QueryOne(db, "select area from tav_user"), "north");
    EXPECT_EQ(QueryOne(db, "select curBookId || taskListTimeStamp from tav_user"), "5T1");
    // The stored form must differ from the plain text and still be reversible, because
    // UnprotectPassword has to give the password back.
    const std::string stored = QueryOne(db, "select pwd from tav_user");
    EXPECT_NE(stored, "pa ss&1");
    EXPECT_EQ(TavRunner::UnprotectPassword(stored), "pa ss&1");
    EXPECT_EQ(QueryOne(db, "select count(*) from tav_user_ext where userId = 77"), "1");
}

// A user row the database refuses used to be reported as saved.
TEST_F(HttpClientTest, ALoginWhoseUserRowIsRefusedIsNotReportedAsSaved) {
    api().addAccount(Pupil());
    httpclient_checkUserLogin login(base());
    login.setParams(Pupil().userName, "pa ss&1", 1, "", 0);
    ASSERT_TRUE(login.doRequest());
    ASSERT_TRUE(login.isSuccess());
    // The trigger is created after the login was accepted, so only the save can fail. The table is
    // still empty, which means saveUser has to insert and therefore meets the abort.
    httptest::Exec(systemDb(),
                   "create trigger refuse before insert on tav_user begin "
                   "select raise(abort, 'refused'); end");
    EXPECT_FALSE(login.saveUser());
    EXPECT_EQ(QueryOne(systemDb(), "select count(*) from tav_user"), "0");
}

// Each body arrives as a normal 200 reply, so doRequest succeeds and the refusal has to come from
// isSuccess. Afterwards neither the login object nor the runner may hold anything from the reply.
TEST_F(HttpClientTest, LoginRefusalsStoreNothing) {
    // Ends inside the checkCode string. Each case appends its encrypted code and closes the string
    // and both objects. The session key 5 would show up in the checks below if a refused reply
    // leaked through.
    const std::string good = "{\"code\":0,\"data\":{\"sessionKey\":5,\"checkCode\":\"";
    struct Case {
        const char* name;
        // The body is built per request because a matching check code needs the uuid which that
        // request has just sent.
        std::function<std::string(const std::string& uuid)> body;
    } cases[] = {
        {"other uuid",
         [&](const std::string&) { return good + DesCipher::EncryptToHex("x@other") + "\"}}"; }},
        {"error code with valid check code",
         [&](const std::string& uuid) {
             // The check code is right here, so the non-zero code alone must cause the refusal.
             return "{\"code\":1,\"msg\":\"locked\",\"data\":{\"sessionKey\":5,\"checkCode\":\"" +
                    DesCipher::EncryptToHex("x@" + uuid) + "\"}}";
         }},
        {"three pieces",
         [&](const std::string& uuid) {
             // The last piece is the right uuid, but an accepted check code has exactly one "@"
             // before it, as in "x@" plus the uuid.
             return good + DesCipher::EncryptToHex("a@b@" + uuid) + "\"}}";
         }},
        {"not json", [](const std::string&) { return std::string("<html>"); }},
        {"data not object",
         [](const std::string&) { return std::string(R"({"code":0,"data":[]})"); }},
    };
    for (const Case& c : cases) {
        // A marker that differs from the login's own 0 and from the 5 in the replies, so any write
        // to the runner's key is noticed.
        runner().SetSessionKey(-1);
        httpclient_checkUserLogin login(base());
        api().server().on("GET", "/tavGate/api/checkUserLogin",
                          [&](const tavtest::RecordedRequest& r) {
                              return Reply::Json(200, c.body(r.query_value("uuid")));
                          });
        login.setParams("u", "p", 0, "", 0);
        ASSERT_TRUE(login.doRequest()) << c.name;
        EXPECT_FALSE(login.isSuccess()) << c.name;
        EXPECT_EQ(login.session().loginUuid, "") << c.name;
        EXPECT_FALSE(login.session().tavAccessToken) << c.name;
        EXPECT_EQ(login.getSessionKey(), 0) << c.name;
        EXPECT_EQ(runner().GetSessionKey(), -1) << c.name;
        EXPECT_EQ(runner().GetLoginUuid(), "") << c.name;
        EXPECT_FALSE(login.saveUser()) << c.name;
    }
    httpclient_checkUserLogin other(base());
    other.setParams("u", "p", 0, "", 1);  // kinds other than 0 and 2 build no address
    EXPECT_EQ(other.getUrl(), "");
    EXPECT_FALSE(other.doRequest());
}

// Kind 2 signs in with an app token and no name or password. The reply lists two accounts, which
// go to the runner as one text, with "@" between the fields and ",,," between the accounts.
TEST_F(HttpClientTest, OperatorLoginTakesOneAccountOrListsSeveral) {
    // Encrypted without naming a key, unlike the password in Pupil(), which uses kTestDesKey.
    const std::string pwd = DesCipher::EncryptToHex("pw");
    api().json("/tavGate/api/checkVexaLoginsFromHalvern",
               R"({"code":0,"data":[{"username":"a","usernames":"A","pwd":")" + pwd +
                   R"(","userType":3,"userId":"12"},{"username":"b","usernames":"B","pwd":")" +
                   pwd + R"(","userType":4,"userId":"13"}]})");
    // 6 differs from the user types 3 and 4 in the reply, so the check on the sent userType cannot
    // pass by a mix-up.
    runner().SetH5LoginUserType(6);
    httpclient_checkUserLogin login(base());
    login.setParams("", "", 0, "APPTOKEN", 2);
    ASSERT_TRUE(login.doRequest());
    EXPECT_TRUE(login.isSuccess());
    runner().ApplyLoginSession(login.session());
    EXPECT_EQ(runner().GetMultiAccountList(), "a@pw@3@A,,,b@pw@4@B");
    // This reply has no session key, so the key stays 0 although the login counts as accepted. The
    // user id comes from the first account, with the string "12" read as a number.
    EXPECT_EQ(login.getSessionKey(), 0);
    EXPECT_EQ(login.getUserId(), 12);
    const auto r = Last("/tavGate/api/checkVexaLoginsFromHalvern");
    EXPECT_EQ(r.query_value("appToken"), "APPTOKEN");
    EXPECT_EQ(r.query_value("userType"), "6");
    EXPECT_FALSE(login.saveUser());
    ExpectNoProblems();
}

TEST_F(HttpClientTest, PingVerifiesTheDigestAndSetsTheClockOnce) {
    api().setServerTimeMs(1700001234999);
    httpclient_ping ping(base());
    ASSERT_TRUE(ping.doRequest());
    EXPECT_TRUE(ping.verifyReply());
    EXPECT_EQ(ping.serverTime(), 1700001234);  // 999 ms dropped, not rounded
    runner().SetServerTime(ping.serverTime());
    EXPECT_EQ(runner().GetServerTime(), 1700001234);
    ExpectNoProblems();

    // Only the text before the first "@" has to equal the digest. "#@1@2" passes, while "@@" fails
    // because its first piece is empty. Upper-case hex digits are not accepted either.
    struct Case {
        std::string data;  // "#" stands for the digest of the hash code
        bool ok;
    } cases[] = {{"#", true}, {"#@1@2", true},  {"@@", false},
                 {"", false}, {"upper", false}, {"x@5", false}};
    for (const Case& c : cases) {
        api().server().on("GET", "/tavurinweb/index/ping.do",
                          [&](const tavtest::RecordedRequest& r) {
                              // The digest depends on the hashcode in the request, so the reply
                              // can only be put together once the request has arrived.
                              std::string data = c.data;
                              const std::string digest = Md5Digest::Of(r.query_value("hashcode"));
                              if (data == "upper") {
                                  data = digest;
                                  for (char& ch : data) ch = static_cast<char>(toupper(ch));
                              } else if (!data.empty() && data[0] == '#') {
                                  data = digest + data.substr(1);
                              }
                              return Reply::Json(200, "{\"data\":\"" + data + "\"}");
                          });
        httpclient_ping p(base());
        ASSERT_TRUE(p.doRequest());
        EXPECT_EQ(p.verifyReply(), c.ok) << c.data;
    }
}

// Reading a session key of 0 makes the runner log in through its backend with the stored
// credentials. A refused login leaves the key at 0.
TEST_F(HttpClientTest, GetSessionKeyLogsInAgainThroughTheBackend) {
    api().addAccount(Pupil());
    api().setServerTimeMs(1700000000000);
    HttpSessionBackend backend;
    runner().SetSessionBackend(&backend);
    runner().SetLoginCredentials(Pupil().userName, "pa ss&1", 1);
    runner().SetSessionKey(0);
    EXPECT_EQ(runner().GetSessionKey(), 9001);
    // Clears the key from the first login. Otherwise 9001 would still be there and the wrong
    // password would not be tried.
    runner().SetSessionKey(0);
    runner().SetLoginCredentials(Pupil().userName, "wrong", 1);
    EXPECT_EQ(runner().GetSessionKey(), 0);
    // The backend is a local object and the runner holds only its address, so it must be detached
    // before the test body ends.
    runner().SetSessionBackend(nullptr);
    ExpectNoProblems();
}

}  // namespace
