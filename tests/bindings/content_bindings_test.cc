// The content and session binding units (online check, version records, menu, apply data,
// points, notices, task-list syncs) played from the page against the fake of the maker's API.
#include "tavurin/bindings/content_bindings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/browser/thread.h"
#include "platform/ipc/exam_message.h"
#include "platform/ipc/local_window.h"
#include "tests/bindings/content_fixture.h"
#include "tests/support/canned_replies.h"
#include "tests/support/companion_scope.h"
#include "tests/support/db_rows.h"

namespace {

using bindingtest::Args;
using bindingtest::I;
using bindingtest::Reply;
using bindingtest::S;
using HttpReply = tavtest::Reply;
namespace canned = tavtest::canned;

// One call of the version check as the test received it, with the thread noted at that moment,
// since it cannot be found out later.
struct VersionCall {
    int force;
    std::string version, url, remark;
    bool onUi;
};
// Guards g_versionCalls: one unit calls the check on the UI thread, the other on a different one,
// and the test reads the list in between.
std::mutex g_versionLock;
// Global because the fixture takes the registering function as a plain pointer, which leaves the
// check no fixture object to write to.
std::vector<VersionCall> g_versionCalls;

// Both version units get the same check, so their calls land in one list in the order they were
// made.
void RegisterContentUnits(TavMessageRouter::DelegateSet& set, TavRunner& runner) {
    const tavbinding::VersionCheck check = [](int force, const std::string& v,
                                              const std::string& url, const std::string& remark) {
        std::lock_guard<std::mutex> guard(g_versionLock);
        g_versionCalls.push_back(
            {force, v, url, remark, tav::browser::CurrentlyOn(tav::browser::ThreadId::kUI)});
    };
    binding_netonline::CreateDelegates(set, runner);
    binding_getversion::CreateDelegates(set, runner, check);
    binding_checkversion::CreateDelegates(set, runner, check);
    binding_integrationvalue::CreateDelegates(set, runner);
    binding_notice::CreateDelegates(set, runner);
    binding_synctasklist::CreateDelegates(set, runner);
    binding_getmenu::CreateDelegates(set, runner);
    binding_getapply::CreateDelegates(set, runner);
    binding_sendexammessage::CreateDelegates(set, runner);
    binding_showsysbtn::CreateDelegates(set, runner);
}

class ContentBindingsTest : public contenttest::ContentFixture {
  protected:
    // The list outlives a test, so it is emptied here; calls left from an earlier test would
    // otherwise spoil the counts and indexes.
    ContentBindingsTest() : ContentFixture(&RegisterContentUnits) {
        std::lock_guard<std::mutex> guard(g_versionLock);
        g_versionCalls.clear();
    }
    // Hands out a copy made under the lock, so a test can walk it while further calls are still
    // being added.
    std::vector<VersionCall> VersionCalls() {
        std::lock_guard<std::mutex> guard(g_versionLock);
        return g_versionCalls;
    }
};

TEST_F(ContentBindingsTest, OnlineCheckKeepsTheFlagAndClearsCloudFailures) {
    api().setServerTimeMs(1765000000000);
    struct Case {
        int failCount;
        int expectedAfter;
    };
    // Counts of 3 and 5 are cleared by a successful check and 2 is kept, so clearing starts at
    // three failures.
    for (const Case& c : {Case{3, 0}, Case{5, 0}, Case{2, 2}}) {
        runner_->SetStEvalFailCount(c.failCount);
        Reply r = Ask("JsExt.NetOnline#cb1");
        EXPECT_EQ(r.name, "JsExt.NetOnline#cb1");
        EXPECT_TRUE(r.args.GetBool(0));
        EXPECT_EQ(runner_->GetStEvalFailCount(), c.expectedAfter) << c.failCount;
    }
    ServerDown();
    // Four is past the point where a successful check would clear it, so the unchanged 4 shows
    // that a failed check leaves the count alone.
    runner_->SetStEvalFailCount(4);
    Reply down = Ask("JsExt.NetOnline");
    EXPECT_FALSE(down.args.GetBool(0));
    EXPECT_EQ(runner_->GetStEvalFailCount(), 4);
}

TEST_F(ContentBindingsTest, OnlineCheckDelayOnlyForAPositiveInt) {
    // 0, a negative number and a string check at once: each answers within the pump.
    for (const auto& args : {Args({I(0)}), Args({I(-5)}), Args({S("3000")})})
        EXPECT_TRUE(Ask("JsExt.NetOnline", args).args.GetBool(0));
    // A delayed check and an immediate one: the immediate answer comes first.
    ASSERT_TRUE(Send("JsExt.NetOnline#late", Args({I(400)})));
    // Send() does not wait, so both checks are pending together and only the part after "#" tells
    // their answers apart. If a delay held up the queue, "#late" would come first and the order
    // below would turn.
    ASSERT_TRUE(Send("JsExt.NetOnline#now", {}));
    auto replies = PumpUntilReplies(2);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].name, "JsExt.NetOnline#now");
    EXPECT_EQ(replies[1].name, "JsExt.NetOnline#late");
}

TEST_F(ContentBindingsTest, VersionRecordsReachTheProgramsCheck) {
    api().json(canned::kVersionPcPath,
               canned::VersionPc("v8.1", "http://upd.example.test/feed", 1));
    Reply pc = Ask("JsExt.GetVersion#v");
    ASSERT_EQ(pc.args.GetSize(), 5u);
    EXPECT_TRUE(pc.args.GetBool(0));
    EXPECT_EQ(pc.args.GetString(1), "v8.1");
    // The page gets the remark before the address, while the check takes the address before the
    // remark; both are strings, so a swap would compile.
    EXPECT_EQ(pc.args.GetString(2), "fixes");
    EXPECT_EQ(pc.args.GetString(3), "http://upd.example.test/feed");
    EXPECT_EQ(pc.args.GetInt(4), 1);

    api().json(canned::kVersionPath,
               canned::Version("v8.2", "http://upd.example.test/feed2", false));
    Reply gate = Ask("JsExt.CheckVersion");
    ASSERT_EQ(gate.args.GetSize(), 7u);
    EXPECT_TRUE(gate.args.GetBool(0));
    // The page learns nothing of v8.2 here: five strings stay empty and the last flag is false,
    // while the record goes to the check alone.
    for (size_t i = 1; i <= 5; ++i) EXPECT_EQ(gate.args.GetString(i), "");
    EXPECT_FALSE(gate.args.GetBool(6));

    auto calls = VersionCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].force, 1);
    EXPECT_EQ(calls[0].version, "v8.1");
    EXPECT_TRUE(calls[0].onUi);  // the web record's check runs on the UI thread
    EXPECT_EQ(calls[1].force, 0);
    EXPECT_EQ(calls[1].version, "v8.2");
    EXPECT_EQ(calls[1].url, "http://upd.example.test/feed2");
    // Unlike the web record, this one is checked off the UI thread, so a check given to both units
    // must cope with either.
    EXPECT_FALSE(calls[1].onUi);

    // Without "isForcibly" the forced value is 0.
    api().json(canned::kVersionPcPath, R"({"code":200,"data":{"result":true,"versionNo":"v7.9"}})");
    EXPECT_EQ(Ask("JsExt.GetVersion").args.GetInt(4), 0);

    ServerDown();
    Reply downPc = Ask("JsExt.GetVersion");
    EXPECT_FALSE(downPc.args.GetBool(0));
    EXPECT_EQ(downPc.args.GetString(1), "");
    EXPECT_EQ(downPc.args.GetInt(4), 0);
    Reply downGate = Ask("JsExt.CheckVersion");
    EXPECT_FALSE(downGate.args.GetBool(0));
    EXPECT_EQ(downGate.args.GetSize(), 7u);
    // The three calls are v8.1, v8.2 and v7.9; the two requests made with the server down must not
    // reach the check with an empty record.
    EXPECT_EQ(VersionCalls().size(), 3u);
}

TEST_F(ContentBindingsTest, MenuFallsBackToTheStoredMenu) {
    LogIn();
    // Offline with no menu stored ever: false and "".
    ServerDown();
    Reply none = Ask("JsExt.GetMenu");
    EXPECT_FALSE(none.args.GetBool(0));
    EXPECT_EQ(none.args.GetString(1), "");

    runner_->SetServerBaseUrl(api().base_url());
    api().reply(canned::kMenuPath, HttpReply::Text(200, "<menu>1,2,5</menu>"));
    Reply online = Ask("JsExt.GetMenu#m");
    EXPECT_TRUE(online.args.GetBool(0));
    // Only the text between the menu tags reaches the page, and this same text is what the offline
    // answer later repeats.
    EXPECT_EQ(online.args.GetString(1), "1,2,5");

    ServerDown();
    Reply offline = Ask("JsExt.GetMenu");
    // True although the server is down: the page cannot tell a stored menu from a fresh one by the
    // flag.
    EXPECT_TRUE(offline.args.GetBool(0));
    EXPECT_EQ(offline.args.GetString(1), "1,2,5");
}

TEST_F(ContentBindingsTest, ApplyAnswersTheDataObject) {
    LogIn();
    api().json(canned::kApplyPath, R"({"code":200,"data":{"result":true,"apps":[1,2]}})");
    Reply r = Ask("JsExt.GetApply");
    EXPECT_TRUE(r.args.GetBool(0));
    // The inner "data" object is passed on as JSON text, without the surrounding code. A reply
    // without data gives false and an empty string.
    EXPECT_EQ(r.args.GetString(1), R"({"result":true,"apps":[1,2]})");
    api().json(canned::kApplyPath, R"({"code":500})");
    Reply refused = Ask("JsExt.GetApply");
    EXPECT_FALSE(refused.args.GetBool(0));
    EXPECT_EQ(refused.args.GetString(1), "");
}

TEST_F(ContentBindingsTest, PointsAndSpecialTraining) {
    LogIn();
    api().json(canned::kIntegrationValuePath,
               R"({"code":0,"data":[{"actionType":"4","relationId":"9","actionValue":10}]})");
    Reply points = Ask("JsExt.GetIntegrationValue#p", Args({I(4), S("9")}));
    EXPECT_TRUE(points.args.GetBool(0));
    // The reply's relationId and actionValue are joined with a colon: 9 and 10 give "9:10".
    EXPECT_EQ(points.args.GetString(1), "9:10");

    api().json("/tavInterface/data/getSpecialTrainingList.do", R"({"code":0,"data":[{"id":3}]})");
    Reply special = Ask("JsExt.GetSpecialTrainList#s", Args({I(12)}));
    EXPECT_EQ(special.name, "JsExt.GetSpecialTrainList#s");
    EXPECT_TRUE(special.args.GetBool(0));
    EXPECT_NE(special.args.GetString(1).find(R"("id":3)"), std::string::npos);

    // Lists of another shape are taken but not answered.
    ExpectNoAnswer("JsExt.GetIntegrationValue", Args({S("4"), S("9")}));
    ExpectNoAnswer("JsExt.GetIntegrationValue", Args({I(4)}));
    ExpectNoAnswer("JsExt.GetSpecialTrainList", Args({S("12")}));
    ExpectNoAnswer("JsExt.ReadNotice", Args({I(1), I(2)}));
}

TEST_F(ContentBindingsTest, NoticesKeepTheirReadMarks) {
    LogIn();
    api().json(canned::kNoticeListPath, canned::NoticeList({{1, "t1"}, {2, "t2"}}));
    Reply first = Ask("JsExt.NoticeList#n");
    EXPECT_TRUE(first.args.GetBool(0));
    // The number is the count of unread notices, not of those listed: it falls to 1 below once one
    // of the two is marked read.
    EXPECT_EQ(first.args.GetInt(1), 2);
    EXPECT_EQ(first.args.GetString(2).substr(0, 11), R"([{"msgId":1)");

    tavtest::Exec(userDb(), "update tav_noticelist set isRead = 1 where msgId = 1");
    api().json(canned::kNoticeListPath, canned::NoticeList({{1, "renamed"}, {2, "t2"}}));
    Reply second = Ask("JsExt.NoticeList");
    EXPECT_EQ(second.args.GetInt(1), 1);
    // Rows are merged by msgId: notice 1 takes the new title and keeps isRead = 1. Replacing the
    // rows wholesale would bring read notices back as unread.
    EXPECT_EQ(
        tavtest::Query(userDb(), "select msgId, title, isRead from tav_noticelist order by msgId"),
        (std::vector<std::vector<std::string>>{{"1", "renamed", "1"}, {"2", "t2", "0"}}));

    api().json(canned::kReadNoticePath, canned::kCode200);
    Reply read = Ask("JsExt.ReadNotice#r", Args({I(2)}));
    EXPECT_TRUE(read.args.GetBool(0));
    EXPECT_EQ(api().server().requests(canned::kReadNoticePath).back().query_value("msgId"), "2");
    // ReadNotice reports to the server and leaves the local row alone: notice 2 still has isRead =
    // 0 after a successful answer, so one unread row remains.
    EXPECT_EQ(tavtest::QueryOne(userDb(), "select count(*) from tav_noticelist where isRead = 0"),
              "1");

    ServerDown();
    Reply down = Ask("JsExt.NoticeList");
    EXPECT_FALSE(down.args.GetBool(0));
    // No fallback here, unlike the menu: with two notices still stored the page gets 0 and an
    // empty string.
    EXPECT_EQ(down.args.GetInt(1), 0);
    EXPECT_EQ(down.args.GetString(2), "");
    EXPECT_FALSE(Ask("JsExt.ReadNotice", Args({I(2)})).args.GetBool(0));
}

TEST_F(ContentBindingsTest, TaskListSyncStoresCompleteListsOnly) {
    LogIn();
    const auto flags = tavtest::FakeTavApi::kSigned | tavtest::FakeTavApi::kHeaders;
    api().pages(
        canned::kCurrentTaskListPath, "page", 1,
        {HttpReply::Json(
             200, canned::ListPage(2, {canned::Task(11, "one", true), canned::Task(12, "two")})),
         HttpReply::Json(
             200, canned::ListPage(2, {canned::Task(13, "three", false, 2, R"(,"unitList":5)")}))},
        flags);
    // Result rows of task 11: only the one submitted and accepted goes.
    tavtest::Exec(userDb(),
                  "insert into tav_resultlist (resultUuid, objId, unitId, type, actionType, "
                  "fraction, taskTime, "
                  "isLocalOnly, isReady, state, fileNo, isUploaded, isUploadedWav) values "
                  "('a', 11, 1, 1, 0, 80, 't', 0, 1, 0, 0, 1, 0), ('b', 11, 1, 1, 0, 80, 't', 0, "
                  "1, 0, 0, 0, 0), "
                  "('c', 11, 1, 1, 0, 80, 't', 1, 1, 0, 0, 1, 0), ('d', 99, 1, 1, 0, 80, 't', 0, "
                  "1, 0, 0, 1, 0)");
    Reply r = Ask("JsExt.SyncCurrentTaskList#c");
    EXPECT_EQ(r.name, "JsExt.SyncCurrentTaskList#c");
    EXPECT_TRUE(r.args.GetBool(0));
    // Task 13 came with the number 5 where a list belongs, and an empty text is stored for it; a
    // proper list is kept as JSON text.
    EXPECT_EQ(
        tavtest::Query(userDb(),
                       "select taskId, remark, isSubmit, taskType, unitList, allowShowScore "
                       "from tav_tasklist order by taskId"),
        (std::vector<std::vector<std::string>>{{"11", "one", "1", "1", R"([{"unitId":7}])", "1"},
                                               {"12", "two", "0", "1", R"([{"unitId":7}])", "1"},
                                               {"13", "three", "0", "2", "", "1"}}));
    // Row a goes because its task is submitted, the row is uploaded and it is not local only. Row
    // b is not uploaded, c is local only and d belongs to task 99, which the list does not name,
    // so these must stay.
    EXPECT_EQ(tavtest::Query(userDb(), "select resultUuid from tav_resultlist order by resultUuid"),
              (std::vector<std::vector<std::string>>{{"b"}, {"c"}, {"d"}}));

    // A three-page list whose second page fails: nothing changes, page 3 is not asked for.
    api().pages(canned::kHistoryTaskListPath, "page", 1,
                {HttpReply::Json(200, canned::ListPage(3, {canned::Task(11, "changed", false)})),
                 HttpReply::Json(200, R"({"code":5})"),
                 HttpReply::Json(200, canned::ListPage(3, {canned::Task(14, "x")}))},
                flags);
    EXPECT_FALSE(Ask("JsExt.SyncHistoryTaskList").args.GetBool(0));
    EXPECT_EQ(api().server().requests(canned::kHistoryTaskListPath).size(), 2u);
    // remark and isSubmit are joined, so "one1" proves both unchanged: page 1 would have made it
    // "changed0".
    EXPECT_EQ(tavtest::QueryOne(userDb(),
                                "select remark || isSubmit from tav_tasklist where taskId = 11"),
              "one1");

    // A page whose list is missing, or no JSON: nothing stored.
    for (const std::string& body :
         {std::string(R"({"code":0,"data":{"totalPage":1}})"), std::string("not json")}) {
        api().pages(canned::kHistoryTaskListPath, "page", 1, {HttpReply::Json(200, body)}, flags);
        EXPECT_FALSE(Ask("JsExt.SyncHistoryTaskList").args.GetBool(0)) << body;
    }
    EXPECT_EQ(tavtest::QueryOne(userDb(), "select count(*) from tav_tasklist"), "3");

    // A first page without a page count, or with 0: its tasks are stored, the answer is false
    // and no second page is asked for (a second page is on offer and must stay unasked).
    int asked = 0;
    for (const std::string& count : {std::string(), std::string(R"("totalPage":0,)")}) {
        // Each pass has its own id, so the row stored by the second cannot be mistaken for the
        // first's.
        const int id = count.empty() ? 15 : 16;
        api().pages(canned::kHistoryTaskListPath, "page", 1,
                    {HttpReply::Json(200, R"({"code":0,"data":{)" + count + R"("dataList":[)" +
                                              canned::Task(id, "y") + "]}}"),
                     HttpReply::Json(200, canned::ListPage(2, {canned::Task(20, "z")}))},
                    flags);
        EXPECT_FALSE(Ask("JsExt.SyncHistoryTaskList").args.GetBool(0)) << count;
        asked += 1;
        // Requests for this path have piled up over the test: two for the three-page list, two for
        // the two bad bodies, then one for each pass, so 5 and after that 6.
        EXPECT_EQ(api().server().requests(canned::kHistoryTaskListPath).size(), 2u + 2u + asked)
            << count;
        EXPECT_EQ(tavtest::QueryOne(userDb(), "select remark from tav_tasklist where taskId = " +
                                                  std::to_string(id)),
                  "y");
    }
    EXPECT_EQ(tavtest::QueryOne(userDb(), "select count(*) from tav_tasklist where taskId = 20"),
              "0");
    // Tasks 15 and 16 were only for the loop; they go so that the comparison below sees tasks 11
    // to 13 alone.
    tavtest::Exec(userDb(), "delete from tav_tasklist where taskId in (15, 16)");

    // The past list overwrites the first row of a stored task, keeps tasks it no longer lists
    // and leaves result rows alone; arguments are ignored.
    api().pages(
        canned::kHistoryTaskListPath, "page", 1,
        {HttpReply::Json(200, canned::ListPage(1, {canned::Task(11, "again", false, 3, "")}))},
        flags);
    EXPECT_TRUE(Ask("JsExt.SyncHistoryTaskList#h", Args({S("ignored"), I(3)})).args.GetBool(0));
    EXPECT_EQ(
        tavtest::Query(userDb(),
                       "select taskId, remark, isSubmit, taskType, unitList from tav_tasklist "
                       "order by taskId"),
        (std::vector<std::vector<std::string>>{{"11", "again", "0", "3", ""},
                                               {"12", "two", "0", "1", R"([{"unitId":7}])"},
                                               {"13", "three", "0", "2", ""}}));
    EXPECT_EQ(tavtest::QueryOne(userDb(), "select count(*) from tav_resultlist"), "3");
    // Problems the fake noted over the whole test become failures here; ADD_FAILURE does not stop
    // the test, so each is listed.
    for (const std::string& p : api().problems()) ADD_FAILURE() << "fake API: " << p;
}

// A server that names two thousand million pages gets no second request: the paging is bounded,
// so neither the file thread nor everything queued behind it waits for good.
TEST_F(ContentBindingsTest, PagingStopsAtAnImpossiblePageCount) {
    LogIn();
    std::atomic<int> asked{0};
    // Every page answered, up to a limit that ends an unbounded paging within the test.
    const std::string page = canned::ListPage(2000000000, {canned::Task(1, "a")});
    api().server().on("*", canned::kCurrentTaskListPath,
                      [&asked, page](const tavtest::RecordedRequest&) {
                          return ++asked > 300 ? HttpReply::Json(200, R"({"code":5})")
                                               : HttpReply::Json(200, page);
                      });
    EXPECT_FALSE(Ask("JsExt.SyncCurrentTaskList").args.GetBool(0));
    EXPECT_EQ(asked.load(), 1);
    // Task 1 is not stored either, unlike the tasks of a page whose count is missing or 0: those
    // are stored though the answer is false.
    EXPECT_EQ(tavtest::QueryOne(userDb(), "select count(*) from tav_tasklist"), "0");
}

TEST_F(ContentBindingsTest, TaskListSyncWithoutAUserAnswersFalse) {
    api().pages(canned::kCurrentTaskListPath, "page", 1,
                {HttpReply::Json(200, canned::ListPage(1, {canned::Task(1, "a")}))});
    // A session key without a logged-in user is not enough, even though the fake has a complete
    // list on offer.
    runner_->SetSessionKey(77);
    EXPECT_FALSE(Ask("JsExt.SyncCurrentTaskList").args.GetBool(0));
    // The other half: a user is there, the server is not.
    ServerDown();
    LogIn();
    EXPECT_FALSE(Ask("JsExt.SyncCurrentTaskList").args.GetBool(0));
}

TEST_F(ContentBindingsTest, CompanionGetsOnlyThePagesOwnMessages) {
    // Without the companion: false.
    EXPECT_FALSE(
        Ask("JsExt.SendExamMessage", Args({I(10), S(R"({"paperId":1})")})).args.GetBool(0));

    std::mutex lock;
    std::vector<tav::ExamMessage> received;
    auto companion = tav::LocalWindow::Create(
        "TAVEXAMPROTECTEDU", "TavExamProtectEdu-OSS",
        [&](const tav::CopyData& data) -> int64_t {
            // The window's callback may run while the test goes on, so the list is written and
            // read under the lock.
            std::lock_guard<std::mutex> guard(lock);
            // Only exam messages that can be read are kept; the window returns 1 for whatever
            // arrives, so the size below counts well-formed exam messages and not deliveries.
            if (data.dw_data == tav::kCopyDataExamMessage)
                if (auto m = tav::ReadExamMessage(data.bytes)) received.push_back(*m);
            return 1;
        },
        nullptr, tavtest::CompanionWindowOptions());
    ASSERT_TRUE(companion);
    Reply sent = Ask("JsExt.SendExamMessage#e", Args({I(10), S(R"({"paperId":1})")}));
    EXPECT_EQ(sent.name, "JsExt.SendExamMessage#e");
    EXPECT_TRUE(sent.args.GetBool(0));
    // The client's own login message, a text that is no JSON object, one beyond the record bound.
    struct Refused {
        int code;
        std::string text;
    };
    // Codes 1 and 110 come with valid objects, so it is the code that is refused; the other two
    // use code 10, accepted above, so it is the text. The last text is 6 + 1100 + 2 = 1108
    // characters long.
    for (const Refused& r :
         {Refused{1, R"({"userId":1})"}, Refused{110, "{}"}, Refused{10, "not json"},
          Refused{10, R"({"t":")" + std::string(1100, 'x') + R"("})"}})
        EXPECT_FALSE(Ask("JsExt.SendExamMessage", Args({I(r.code), S(r.text)})).args.GetBool(0))
            << r.code;
    // A code of the wrong type or a missing text gets no answer at all, while a well-shaped
    // request that is refused gets false.
    ExpectNoAnswer("JsExt.SendExamMessage", Args({S("10"), S("{}")}));
    ExpectNoAnswer("JsExt.SendExamMessage", Args({I(10)}));
    {
        std::lock_guard<std::mutex> guard(lock);
        // One message only: had a refused one been delivered in readable form, it would be here
        // too.
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].sender, 0);
        EXPECT_EQ(received[0].code, 10);
        EXPECT_EQ(received[0].text, R"({"paperId":1})");
    }

    // The system buttons stay; a request without its flag gets no answer.
    auto show = tav::browser::ListValue();
    show.SetBool(0, true);
    EXPECT_FALSE(Ask("JsExt.ShowSysBtn#b", show).args.GetBool(0));
    ExpectNoAnswer("JsExt.ShowSysBtn", {});
}

// The three names each add a character without "#", and false from Send() shows that no unit took
// them.
TEST_F(ContentBindingsTest, NamesAreTakenExactlyOrWithAnId) {
    EXPECT_FALSE(Send("JsExt.SyncCurrentTaskListX", {}));
    EXPECT_FALSE(Send("JsExt.NoticeLists", {}));
    EXPECT_FALSE(Send("JsExt.GetMenu2", {}));
    // Lets queued work finish first; otherwise an answer still on its way would go unseen.
    fake_.RunUntilIdle();
    EXPECT_TRUE(Replies().empty());
}

}  // namespace
