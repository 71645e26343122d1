// The dubbing catalogues and the exam lists: a list replaces the stored one only when every page
// came; requests of another shape are answered false at once.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tavurin/bindings/content_bindings.h"
#include "tests/bindings/content_fixture.h"
#include "tests/support/canned_replies.h"
#include "tests/support/db_rows.h"

namespace {

using bindingtest::Args;
using bindingtest::I;
using bindingtest::S;
using HttpReply = tavtest::Reply;
using tavtest::Query;
namespace canned = tavtest::canned;

// The fake answers under these paths and the tests look up requests by them, so they must match
// what the units ask for.
constexpr char kAlbumsPath[] = "/tavGate/api/data/cartoon/getCartoonAlbumList";
constexpr char kMyDubbingsPath[] = "/tavGate/api/data/cartoon/getMyCartoonDubResultList";
constexpr char kPapersPath[] = "/tavGate/api/data/listenSpeakExam/getPaperList";
constexpr char kCategoriesPath[] = "/tavGate/api/data/listenSpeakExam/getCategoryList";

// These four units also take the paper list and category list messages sent below, so those need
// no further registration.
void RegisterDubbingListUnits(TavMessageRouter::DelegateSet& set, TavRunner& runner) {
    binding_synccartoonalbumlist::CreateDelegates(set, runner);
    binding_synccartoonalbumlistdetail::CreateDelegates(set, runner);
    binding_mydubbing::CreateDelegates(set, runner);
    binding_filmtracklist::CreateDelegates(set, runner);
}

// Builds one album entry in which only id and name vary, the two values that Albums() reads back.
// The name goes in without escaping, so it must not contain a quote or a backslash.
std::string Album(int id, const std::string& name) {
    return R"({"id":)" + std::to_string(id) + R"(,"name":")" + name +
           R"(","previewImg":"p.png","createTime":1700000000000,"cartoonIds":"1,2","enable":1,"isDelete":0,)"
           R"("priority":3,"cartoonCount":2})";
}

class DubbingListsTest : public contenttest::ContentFixture {
  protected:
    // Logs in as LogIn's default user 42 before each test, because the albums are read from the
    // user's database.
    DubbingListsTest() : ContentFixture(&RegisterDubbingListUnits) { LogIn(); }
    // The fixed order lets a test compare the result as a whole. Numbers come back as text, so id
    // 1 is "1".
    std::vector<std::vector<std::string>> Albums() {
        return Query(userDb(), "select unitId, unitName from tav_cartoonAlbumList order by unitId");
    }
};

TEST_F(DubbingListsTest, AlbumListIsReplacedOnlyByACompleteList) {
    // The first argument of ListPage is the total number of pages. It is 2 in both replies, so the
    // list is complete only after the second one.
    api().pages(kAlbumsPath, "page", 1,
                {HttpReply::Json(200, canned::ListPage(2, {Album(1, "one")})),
                 HttpReply::Json(200, canned::ListPage(2, {Album(2, "two")}))});
    EXPECT_TRUE(Ask("JsExt.SyncCartoonAlbumList#a").args.GetBool(0));
    const auto stored = Albums();
    EXPECT_EQ(stored, (std::vector<std::vector<std::string>>{{"1", "one"}, {"2", "two"}}));

    // Three pages of which the second fails: the stored albums stay, page 3 is not asked for.
    api().server().clear_requests();
    api().pages(kAlbumsPath, "page", 1,
                {HttpReply::Json(200, canned::ListPage(3, {Album(7, "seven")})),
                 HttpReply::Json(200, R"({"code":2})"),
                 HttpReply::Json(200, canned::ListPage(3, {Album(8, "eight")}))});
    EXPECT_FALSE(Ask("JsExt.SyncCartoonAlbumList").args.GetBool(0));
    // Page 1 and the failing page 2 make two requests. The log was cleared above, so those of the
    // first sync do not count.
    EXPECT_EQ(api().server().requests(kAlbumsPath).size(), 2u);
    // Album 7 came with a good first page and still must not be stored: nothing is replaced before
    // the last page has arrived.
    EXPECT_EQ(Albums(), stored);
}

TEST_F(DubbingListsTest, PaperPagesAndCategoriesReplaceTheCachesOnlyOnSuccess) {
    const std::string page1 = canned::ListPage(2, {R"({"paperId":1})"});
    const std::string page2 = canned::ListPage(2, {R"({"paperId":2})"});
    api().pages(kPapersPath, "page", 1, {HttpReply::Json(200, page1), HttpReply::Json(200, page2)});
    EXPECT_TRUE(Ask("JsExt.SyncGetPaperList", Args({I(5)})).args.GetBool(0));
    // The cache keeps the unchanged reply text of each page under its page number, starting at 1.
    EXPECT_EQ(runner_->GetListenSpeakPaperPages(),
              (std::map<int, std::string>{{1, page1}, {2, page2}}));
    // The number 5 from the message reaches the server as the query value categoryId.
    EXPECT_EQ(tavtest::FakeTavApi::param(api().server().requests(kPapersPath)[0], "categoryId"),
              "5");
    api().pages(kPapersPath, "page", 1,
                {HttpReply::Json(200, page1), HttpReply::Json(200, R"({"code":1})")});
    EXPECT_FALSE(Ask("JsExt.SyncGetPaperList", Args({I(5)})).args.GetBool(0));
    // The first page came again, but the second was answered with code 1. A cache replaced too
    // early would hold one page here instead of two.
    EXPECT_EQ(runner_->GetListenSpeakPaperPages().size(), 2u);

    const std::string categories = R"({"code":0,"data":[{"id":1}]})";
    api().json(kCategoriesPath, categories);
    EXPECT_TRUE(Ask("JsExt.SyncGetCategoryList").args.GetBool(0));
    EXPECT_EQ(runner_->GetListenSpeakCategoryReply(), categories);
    ServerDown();
    // An entry is put in so that its removal can be seen: the sync empties the children even when
    // it fails, while the stored category reply stays.
    runner_->SetListenSpeakCategoryChildren({{1, "x"}});
    EXPECT_FALSE(Ask("JsExt.SyncGetCategoryList").args.GetBool(0));
    EXPECT_TRUE(runner_->GetListenSpeakCategoryChildren().empty());
    EXPECT_EQ(runner_->GetListenSpeakCategoryReply(), categories);
}

TEST_F(DubbingListsTest, WrongShapesAreAnsweredFalseAtOnce) {
    runner_->SetSelectedCartoonFilters("1", "2", "3");
    // Compared with the accepted requests above, the paper list gets the text "5" instead of the
    // number 5, and the category list gets an argument where it takes none.
    for (const auto& [name, args] : std::vector<std::pair<std::string, tav::browser::ListValue>>{
             {"JsExt.SyncNewFilmTrackList", Args({S("1"), S("2")})},
             {"JsExt.SyncGetPaperList", Args({S("5")})},
             {"JsExt.SyncGetCategoryList", Args({I(1)})},
             {"JsExt.SyncCartoonAlbumListDetail", {}},
             {"JsExt.SyncFilmMyLoadList", Args({I(1)})}}) {
        auto reply = Ask(name, args);
        EXPECT_FALSE(reply.args.GetBool(0)) << name;
    }
    // This request answers an address and a score instead of a bool, so its refusal is an empty
    // text and 0, and it cannot be checked in the loop.
    auto dub = Ask("JsExt.GetMyCartoonDubResult", Args({I(1)}));
    EXPECT_EQ(dub.args.GetString(0), "");
    EXPECT_EQ(dub.args.GetDouble(1), 0.0);
    EXPECT_EQ(runner_->GetSelectedCartoonDifficulty(), "1");
    // Asked without a path, the log covers every address: the shape is checked before anything is
    // sent to the server.
    EXPECT_TRUE(api().server().requests().empty());
}

TEST_F(DubbingListsTest, OneDubbingResultOnlyWhenTheServerListsExactlyOne) {
    const std::string one =
        R"({"uuid":"r1","videoUrl":"http://v.example.test/r1.mp4","score":88.5})";
    api().json(kMyDubbingsPath, R"({"code":0,"data":{"totalPage":1,"dataList":[)" + one + "]}}");
    auto first = Ask("JsExt.GetMyCartoonDubResult#d", Args({S("r1")}));
    // The uuid from the message is passed on as the query value resultUUID, so the server does the
    // selection.
    EXPECT_EQ(api().server().requests(kMyDubbingsPath).back().query_value("resultUUID"), "r1");
    // The same entry is listed twice. Even identical entries are not merged: two results count as
    // no result, and the page gets an empty address and a score of 0.
    api().json(kMyDubbingsPath,
               R"({"code":0,"data":{"totalPage":1,"dataList":[)" + one + "," + one + "]}}");
    auto two = Ask("JsExt.GetMyCartoonDubResult", Args({S("r1")}));
    EXPECT_EQ(two.args.GetString(0), "");
    EXPECT_EQ(two.args.GetDouble(1), 0.0);
    // The single result's address and score as the request class reads them.
    EXPECT_EQ(first.name, "JsExt.GetMyCartoonDubResult#d");
    // The reply was kept from the first request, when the server listed one entry. Only the
    // presence of an address is checked.
    EXPECT_FALSE(first.args.GetString(0).empty());
}

}  // namespace
