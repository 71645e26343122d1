// The catalogue syncs whose pages are numbered from 0 and carry the stored time stamp (answer
// parts, tests), and the test-history pages kept for the history pages: a list is stored and
// its time stamp replaced only when every page came.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "tavurin/bindings/content_bindings.h"
#include "tests/bindings/content_fixture.h"
#include "tests/support/canned_replies.h"
#include "tests/support/db_rows.h"

namespace {

using HttpReply = tavtest::Reply;
using tavtest::Query;
using tavtest::QueryOne;
namespace canned = tavtest::canned;

void RegisterCatalogListUnits(TavMessageRouter::DelegateSet& set, TavRunner& runner) {
    binding_syncpartlist::CreateDelegates(set, runner);
    binding_testlist::CreateDelegates(set, runner);
    binding_testhistorylist::CreateDelegates(set, runner);
}

class CatalogListsTest : public contenttest::ContentFixture {
  protected:
    CatalogListsTest() : ContentFixture(&RegisterCatalogListUnits) {
        LogIn();
        // The pupil's record, where the sync time stamps are kept.
        tavtest::Exec(runner_->OpenSystemDatabase(),
                      "insert into tav_user (userId, username) values (42, 'amy')");
    }
    bool Sync(const std::string& name) { return Ask(name).args.GetBool(0); }
    // Gathers one query parameter from the requests recorded for a path, in their order, so a
    // comparison with {"0", "1"} checks the pages asked for, their order and their number at once.
    // Requests pile up until clear_requests().
    std::vector<std::string> Sent(const char* path, const char* param) {
        std::vector<std::string> values;
        for (const auto& r : api().server().requests(path)) values.push_back(r.query_value(param));
        return values;
    }
};

TEST_F(CatalogListsTest, PartListIsReplacedOnlyByACompleteList) {
    // The two pages carry different stamps: T1 comes with page 0 and T2 with page 1, and the stamp
    // kept at the end is the last page's.
    api().pages(canned::kPartListPath, "pageNum", 0,
                {HttpReply::Json(200, canned::PartListPage(2, "T1", {{1, "one"}, {2, "two"}})),
                 HttpReply::Json(200, canned::PartListPage(2, "T2", {{3, "three"}}))});
    EXPECT_TRUE(Sync("JsExt.SyncPartList#p"));
    EXPECT_EQ(Sent(canned::kPartListPath, "pageNum"), (std::vector<std::string>{"0", "1"}));
    // Both requests carry the stamp stored before the sync, here none; T1 from page 0 must not
    // slip into the request for page 1.
    EXPECT_EQ(Sent(canned::kPartListPath, "timestamp"), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(runner_->GetPartAbcCatalogTimeStamp(), "T2");
    const auto stored =
        Query(userDb(), "select unitId, unitName from tav_partabccatalog order by unitId");
    EXPECT_EQ(stored,
              (std::vector<std::vector<std::string>>{{"1", "one"}, {"2", "two"}, {"3", "three"}}));

    // The second page fails: the catalogue and the time stamp stay as they were.
    api().server().clear_requests();
    // Page 0 is good and brings unit 9 and stamp T3, page 1 refuses inside a reply of code 200.
    // Rows must therefore be held back until the last page is in, and "result" counts, not the
    // code alone.
    api().pages(canned::kPartListPath, "pageNum", 0,
                {HttpReply::Json(200, canned::PartListPage(2, "T3", {{9, "nine"}})),
                 HttpReply::Json(200, R"({"code":200,"data":{"result":false}})")});
    EXPECT_FALSE(Sync("JsExt.SyncPartList"));
    EXPECT_EQ(Sent(canned::kPartListPath, "timestamp"), (std::vector<std::string>{"T2", "T2"}));
    EXPECT_EQ(runner_->GetPartAbcCatalogTimeStamp(), "T2");
    EXPECT_EQ(Query(userDb(), "select unitId, unitName from tav_partabccatalog order by unitId"),
              stored);

    // A first page without a page count, or with 0: nothing stored.
    for (const std::string& body :
         {std::string(R"({"code":200,"data":{"result":true,"unitList":[{"unitId":8}]}})"),
          canned::PartListPage(0, "T4", {{8, "eight"}})}) {
        // Both bodies carry unit 8, so taking a missing or zero count for a list of one page would
        // show as a changed catalogue below.
        api().pages(canned::kPartListPath, "pageNum", 0, {HttpReply::Json(200, body)});
        EXPECT_FALSE(Sync("JsExt.SyncPartList")) << body;
    }
    EXPECT_EQ(Query(userDb(), "select unitId, unitName from tav_partabccatalog order by unitId"),
              stored);
    EXPECT_EQ(runner_->GetPartAbcCatalogTimeStamp(), "T2");
}

// The catalogue paging is bounded like the task lists': an impossible page count gets no
// second request and stores nothing.
TEST_F(CatalogListsTest, PagingStopsAtAnImpossiblePageCount) {
    // Raised in the server's handler and read by the test, hence atomic.
    std::atomic<int> asked{0};
    const std::string page = canned::PartListPage(2000000000, "T9", {{1, "one"}});
    api().server().on("*", canned::kPartListPath, [&asked, page](const tavtest::RecordedRequest&) {
        // The first 300 requests get the same page, later ones a refusal, so paging without a
        // bound ends with a wrong count instead of hanging the test.
        return ++asked > 300 ? HttpReply::Json(200, R"({"code":200,"data":{"result":false}})")
                             : HttpReply::Json(200, page);
    });
    EXPECT_FALSE(Sync("JsExt.SyncPartList"));
    // The count on the first page is judged before anything else is asked for, and unit 1 from
    // that page is dropped with it.
    EXPECT_EQ(asked.load(), 1);
    EXPECT_EQ(Query(userDb(), "select count(*) from tav_partabccatalog"),
              (std::vector<std::vector<std::string>>{{"0"}}));
}

TEST_F(CatalogListsTest, TestCatalogueStoresEveryPageOrNone) {
    // Pages are numbered from 0 but counted from 1: a count of 1 means that page 0 is the whole
    // list.
    api().pages(canned::kExamResultPath, "pageNum", 0,
                {HttpReply::Json(200, canned::TestListPage(1, "S1", {71, 72}))});
    EXPECT_TRUE(Sync("JsExt.SyncTestList#9"));
    // The inner select orders the ids before group_concat joins them, which makes the text
    // comparable.
    EXPECT_EQ(QueryOne(userDb(),
                       "select group_concat(testId) from (select testId from tav_testTimeInfo "
                       "order by testId)"),
              "71,72");
    EXPECT_EQ(runner_->GetTestCatalogTimeStamp(), "S1");

    // Page 2 of 3 fails: pages 0 and 2 are not stored, page 2 is not asked for.
    api().server().clear_requests();
    api().pages(canned::kExamResultPath, "pageNum", 0,
                {HttpReply::Json(200, canned::TestListPage(3, "S2", {73})),
                 HttpReply::Json(200, R"({"result":false})"),
                 HttpReply::Json(200, canned::TestListPage(3, "S2", {74}))});
    EXPECT_FALSE(Sync("JsExt.SyncTestList"));
    EXPECT_EQ(Sent(canned::kExamResultPath, "pageNum"), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(Sent(canned::kExamResultPath, "timestamp"), (std::vector<std::string>{"S1", "S1"}));
    // Still two rows, as after the first sync: 73 did arrive with page 0 but is given up together
    // with stamp S2.
    EXPECT_EQ(QueryOne(userDb(), "select count(*) from tav_testTimeInfo"), "2");
    EXPECT_EQ(runner_->GetTestCatalogTimeStamp(), "S1");
}

TEST_F(CatalogListsTest, HistoryPagesAreKeptByPageNumberOnlyWhenComplete) {
    const std::string page1 = canned::ListPage(3, {R"({"id":1})"});
    const std::string page2 = canned::ListPage(3, {R"({"id":2})"});
    const std::string page3 = canned::ListPage(3, {R"({"id":3})"});
    api().pages(
        canned::kHistoryTestListPath, "page", 1,
        {HttpReply::Json(200, page1), HttpReply::Json(200, page2), HttpReply::Json(200, page3)});
    EXPECT_TRUE(Sync("JsExt.GetHistoryTestList"));
    // Whole reply bodies are kept as text under their page number, which starts at 1 here, unlike
    // the catalogues above.
    const std::map<int, std::string> expected{{1, page1}, {2, page2}, {3, page3}};
    EXPECT_EQ(runner_->GetHistoryTestList(), expected);

    // The page speaks of two pages, is empty itself and has no successor on offer, so the list
    // cannot be completed and the three older pages stay.
    api().pages(canned::kHistoryTestListPath, "page", 1,
                {HttpReply::Json(200, canned::ListPage(2, {}))});
    EXPECT_FALSE(Sync("JsExt.GetHistoryTestList"));
    EXPECT_EQ(runner_->GetHistoryTestList(), expected);
}

}  // namespace
