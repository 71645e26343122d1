// Account, shell, book, menu, notice and page-support requests.
#include <gtest/gtest.h>

#include <string>

#include "common/device_code.h"
#include "tests/bridge/query_fixture.h"

namespace querytest {
namespace {

// Adds nothing to QueryTest but a suite name of its own. Each test starts from a new runner with
// pupil 12 logged in, the token TOKEN-1 and the clock fixed at kNow, and the expected texts below
// rest on those values.
class AccountQueryTest : public QueryTest {};

TEST_F(AccountQueryTest, NetOnlineAnswersWhetherTheServerProvedItself) {
    api().setServerTimeMs(1700000000123);
    EXPECT_EQ(Query("Check.NetOnline"), "ok:{\"result\": true}");
    // Nothing listens on port 1: the request fails and the answer says so.
    runner->SetWebBaseUrl("http://127.0.0.1:1/");
    EXPECT_EQ(Query("Check.NetOnline"), "ok:{\"result\": false}");
}

TEST_F(AccountQueryTest, ServerTimestampCarriesTheZoneOfTheMachine) {
    const std::string path = "/tavGate/gate/data/getServerInfo";
    api().json(path, R"({"code":0,"data":{"serverTime":1700000000123}})");
    // Bias is the zone in minutes with its sign turned: 8 hours give -480, and 5.5 hours below
    // give -330. The server's milliseconds pass through unchanged, whatever the zone.
    EXPECT_EQ(Query("Server.GetServerTimestamp"),
              "ok:{\"serverTimestamp\":1700000000123,\"zone\":8,\"Bias\":-480}");
    {
        // A POSIX zone string counts hours west of Greenwich, so "IST-5:30" means UTC+5:30. A
        // half-hour zone shows that the answer keeps the fraction.
        tavtest::ScopedTimeZone india("IST-5:30");
        EXPECT_EQ(Query("Server.GetServerTimestamp"),
                  "ok:{\"serverTimestamp\":1700000000123,\"zone\":5.5,\"Bias\":-330}");
    }
    // A reply code other than 0 fails the query. The page gets a fixed text, not the server's own
    // msg "no".
    api().json(path, R"({"code":3,"msg":"no"})");
    EXPECT_EQ(Query("Server.GetServerTimestamp"), "fail:-1:请求校验服务端时间失败");
}

TEST_F(AccountQueryTest, AccessParametersAreSignedAndEscaped) {
    // Must equal the login uuid that the fixture gave the runner, as both the uuid field and the
    // signature are built from it.
    const std::string uuid = "11111111-2222-3333-4444-555555555555";
    const std::string machineId = DeviceCode::GetMachineId();
    EXPECT_EQ(Query("Eval.GetTavAccessTokenAndOther"),
              "ok:&userId=12&tavAccessToken=TOKEN-1&machineId=" + machineId +
                  "&terminalType=3&terminalVersion=7.9&timestamp=" + kNowText + "&uuid=" + uuid +
                  "&sign=" + api().sign("TOKEN-1", "7.9", kNowText, uuid));

    // A token holding query characters cannot add parameters of its own.
    runner->SetTavAccessToken("a&userId=1");
    // The token comes back with "&" as %26 and "=" as %3D, so userId=1 stays part of the value.
    // The search text includes the "&" on both sides, which pins the whole field and not just a
    // part of it.
    const std::string answer = Query("Eval.GetTavAccessTokenAndOther");
    EXPECT_NE(answer.find("&tavAccessToken=a%26userId%3D1&"), std::string::npos) << answer;
}

TEST_F(AccountQueryTest, LogoutEndsTheWholeSession) {
    // Gives the session key, argument token and login sign real values first. Otherwise the checks
    // after the logout would also pass on a runner that had cleared nothing.
    runner->SetSessionKey(777);
    runner->SetArgToken("arg");
    runner->SetLoginCredentials("pupil", "secret", 1);
    runner->SetLoginSign("login-sign");
    // Shows that the database is open before the logout, so the closed one found further down is
    // the work of the logout.
    ASSERT_TRUE(userDb().isOpen());
    EXPECT_EQ(Query("User.LoginOut"), "ok:");
    EXPECT_FALSE(runner->IsUserLoggedIn());
    EXPECT_EQ(runner->GetArgToken(), "");
    EXPECT_EQ(runner->GetTavAccessToken(), "");
    EXPECT_EQ(runner->GetAccessToken(), "");
    EXPECT_EQ(runner->GetLoginUuid(), "");
    EXPECT_EQ(runner->GetLoginSign(), "");
    // -1: no key was ever set, so nothing logs in again with the old pupil's name.
    EXPECT_EQ(runner->GetSessionKey(), -1);
    // The same call opened the database above. With the pupil logged out it hands back a database
    // that is not open.
    EXPECT_FALSE(runner->OpenUserDatabase().isOpen());
    // A second logout is answered as well.
    EXPECT_EQ(Query("User.LoginOut"), "ok:");
}

TEST_F(AccountQueryTest, StudyTimeIsSentWhateverTheServerSays) {
    // The fake replies code 1 here, yet the page still gets "ok:". Since that answer tells nothing
    // about the sending, the request count below has to show it: 2, so the empty parameters were
    // sent as well.
    const std::string path = "/tavGate/api/data/exercise/addStudyLog";
    api().json(path, R"({"code":1})");
    EXPECT_EQ(Query("User.RecordStudyingTime", R"({"minutes":3})"), "ok:");
    EXPECT_EQ(Query("User.RecordStudyingTime", ""), "ok:");
    EXPECT_EQ(Count(path), 2u);
    EXPECT_EQ(Query("Version.CheckUpdateWithoutUi"), "ok:");
    EXPECT_EQ(Query("User.PasswordChange"), "ok:");
}

class BookQueryTest : public QueryTest {
  protected:
    // Runs after the QueryTest constructor, so the runner already exists. Both rows must carry the
    // fixture's kUserId, 12. A failed ASSERT here ends SetUp, and GoogleTest then skips the test
    // body.
    void SetUp() override {
        // The pupil's rows of the system database, which the login writes.
        sql::Database& sys = runner->OpenSystemDatabase();
        for (const char* sql : {"insert into tav_user (userId, username) values (12, 'pupil')",
                                "insert into tav_user_ext (userId) values (12)"}) {
            sql::RecordSet set(sys.handle());
            ASSERT_TRUE(set.query(sql)) << set.errorMessage();
        }
    }
};

TEST_F(BookQueryTest, BookSettersCheckEachMember) {
    struct Case {
        const char* request;
        const char* parameters;
        const char* answer;
    };
    // The rows share one runner and run from top to bottom. The accepted ones leave the books 5,
    // 6, 7 and 8 behind, which the checks after the loop read, so dropping an "ok:" row breaks
    // those. Refused rows have a member of the wrong kind (the text "5", the fraction 6.5), lack
    // one, or pass an array instead of an object.
    const Case cases[] = {
        {"Book.SetUserCurBook", R"({"bookId":"5","bookName":"x"})", "fail:-1:参数错误，请重试"},
        {"Book.SetUserCurBook", R"({"bookId":5})", "fail:-1:参数错误，请重试"},
        {"Book.SetUserCurBook", "[]", "fail:-1:参数错误，请重试"},
        {"Book.SetUserCurBook", R"({"bookId":5,"bookName":"三年级上册"})", "ok:"},
        {"Book.SetUserCurBookExt", R"({"bookIdExt":6,"bookNameExt":"ext"})", "ok:"},
        {"Book.SetUserCurBookExt", R"({"bookIdExt":6.5,"bookNameExt":"ext"})",
         "fail:-1:参数错误，请重试"},
        {"Book.SetUserCurBookPhonics", R"({"bookIdPhonics":7,"bookName":"p"})",
         "fail:-1:参数错误，请重试"},
        {"Book.SetUserCurBookPhonics", R"({"bookIdPhonics":7,"bookName":"p","picUrl":1})",
         "fail:-1:参数错误，请重试"},
        {"Book.SetUserCurBookPhonics", R"({"bookIdPhonics":7,"bookName":"p","picUrl":"u"})", "ok:"},
        {"Book.SetUserCurBookExercise", R"({"bookIdExercise":8,"bookNameExercise":"e"})", "ok:"},
        {"Tpl.GetActivityInnerTplFmtHtml", R"({"fileId":12})", "fail:-1:参数错误"},
        {"Tpl.GetInnerTplFmtHtml", R"({"unitId":1})", "fail:-1:参数错误"},
        {"Tpl.GetInnerTplFmtHtml_L2", R"({"unitId":1,"clauseId":2,"unitType":"3"})",
         "fail:-1:参数错误"},
        {"Tpl.GetActivityInnerTplFmtHtml_L2", R"({"fileId":"f"})", "fail:-1:参数错误"},
        {"Notice.SetReadNotice", R"({"noticeId":"1"})", "fail:-1:参数错误"},
        {"Train.addTrainSpecial", R"({"unitId":3})", "fail:-1:参数错误"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.request) + " " + c.parameters);
        EXPECT_EQ(Query(c.request, c.parameters), c.answer);
    }
    // The extension book counts while the pupil's catalogue lists it.
    Exec("insert into tav_bookcatalog (bookId, bookName, isDel) values (6, 'ext', 0)");
    // The name comes back as ten bytes for five characters. It is not the UTF-8 of the request,
    // where each of these characters takes three bytes, so the expectation is written as bytes.
    EXPECT_EQ(runner->GetUserCurBookName(), "\xC8\xFD\xC4\xEA\xBC\xB6\xC9\xCF\xB2\xE1");
    EXPECT_EQ(Query("getUserCurBook"), "ok:{\"bookId\":5}");
    // The answers are compared as text, so spaces count: this one has a space after each colon,
    // getUserCurBook has none.
    EXPECT_EQ(Query("Book.GetCurUserBookInfo"),
              "ok:{\"bookId\": 5, \"bookIdExt\": 6, \"bookIdPhonics\": 7, "
              "\"bookIdExercise\": 8}");
}

TEST_F(BookQueryTest, CountsAndFlagsAnswerTheirJson) {
    struct Case {
        const char* request;
        const char* parameters;
        const char* answer;
    };
    // The test adds no tasks or notices, hence the zero counts. Notice 4 is a well-formed id with
    // no row to mark, which is a successful answer saying false, unlike the text id "1" that is
    // refused as a parameter error above.
    const Case cases[] = {
        {"Menu.GetTaskListNum", "", "ok:{\"todayNum\":0, \"historyNum\":0}"},
        {"Menu.GetQytkListNum", "", "ok:{\"qytkListNum\":0}"},
        {"Notice.GetUnreadCount", "", "ok:{\"unreadCount\":0}"},
        {"Menu.IsShowPrizeNewIcon", "", "ok:{\"result\": true}"},
        {"Menu.AlreadyShowPrizeNewIcon", "", "ok:{\"result\": true}"},
        {"Setting.ClearResourceAndRecord", "", "ok:"},
        {"Result.LoadUnitTypeContentMap", "", "ok:"},
        {"Notice.SetReadNotice", R"({"noticeId":4})", "ok:{\"isSuccess\": false}"},
        {"Tpl.GetInnerTplFmtHtml", R"({"unitId":1,"unitType":2})", "ok:"},
        {"Cartoon.GetCartoonDiffAndType", "", "ok:{\"diff\":0,\"voiceType\":0,\"filmType\":0}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(Query(c.request, c.parameters), c.answer);
    }
    // Nothing was done in unit 3 before, so the total equals the 2 just reported.
    EXPECT_EQ(Query("Train.addTrainSpecial", R"({"unitId":3,"onceDoneNum":2})"),
              "ok:{\"hadDoneNum\": 2}");
}

TEST_F(BookQueryTest, CartoonValuesThatAreNoNumbersStayJson) {
    // The keys, not the names, reach the page: the first list gives voiceType, the second filmType
    // and the third diff. Keys that are numbers go out bare. The odd key is quoted and escaped;
    // written raw, its quotes would end the string and add a member x to the object.
    runner->SetCartoonFilters({{"2", "a"}}, {{"1\",\"x\":\"", "b"}}, {{"3", "c"}});
    EXPECT_EQ(Query("Cartoon.GetCartoonDiffAndType"),
              "ok:{\"diff\":3,\"voiceType\":2,\"filmType\":\"1\\\",\\\"x\\\":\\\"\"}");
}

}  // namespace
}  // namespace querytest
