// Savers into temporary databases: paged catalogues with a failing page, notices, activities.
#include <map>

#include "common/des_cipher.h"
#include "common/string_util.h"
#include "tavurin/httpclient/httpclient_activity.h"
#include "tavurin/httpclient/httpclient_book.h"
#include "tavurin/httpclient/httpclient_cartoon.h"
#include "tavurin/httpclient/httpclient_notice.h"
#include "tavurin/httpclient/httpclient_support.h"
#include "tests/httpclient/httpclient_test_util.h"

namespace {

using httptest::HttpClientTest;
using httptest::Query;
using httptest::QueryOne;
using tavtest::Reply;

// Runs the savers of catalogue, dub-result, notice, point, activity and exercise-book requests end
// to end: a reply is registered with the fake API, a request object fetches it, its saver writes
// to the user's temporary database, and SQL reads the rows back. LogIn opens each test, since it
// supplies the token and user id and opens that database. A registered reply keeps answering its
// path until another one replaces it, so a test changes the server's answer between two requests.
// Each test ends with ExpectNoProblems, which turns whatever the fake noted into failures.
std::string Album(int id, const std::string& name) {
    return R"({"id":)" + std::to_string(id) + R"(,"name":")" + name +
           R"(","previewImg":"p.png","createTime":1700000000000,"cartoonIds":"1,2","enable":1,"isDelete":0,"priority":3,"cartoonCount":2})";
}

// Pages as the dubbing binding walks them: one object per page, the table emptied with the
// first page only, stop at the first failure.
bool SyncAlbums(const std::string& base) {
    // Starts at 1 so that the first page is requested at all; the real number of pages is known
    // only from its reply.
    int total = 1;
    for (int page = 1; page <= total; ++page) {
        httpclient_getCartoonAlbumList request(base);
        request.setParams("20231115061320", std::to_string(page));
        if (!request.doRequest() || !request.isSuccess()) return false;
        // The bound comes from page 1 alone. With totalPage 2 the loop goes on to page 2 and stops
        // there, whatever count that page reports.
        if (page == 1) total = request.getTotalPage();
        // Passing true again for page 2 would empty the table and drop the rows page 1 has just
        // stored.
        if (!request.saveAlbumList(page == 1)) return false;
    }
    return true;
}

TEST_F(HttpClientTest, PagedCatalogueKeepsThePreviousRowsWhenAPageFails) {
    LogIn();
    const char* path = "/tavGate/api/data/cartoon/getCartoonAlbumList";
    // The page parameter counts from 1, so the first reply answers page=1. Its album name is two
    // raw GBK bytes, and album 1 comes back on page 2 with another name.
    api().pages(path, "page", 1,
                {Reply::Json(200, R"({"code":0,"data":{"totalPage":2,"dataList":[)" +
                                      Album(1, "\xD6\xD0") + "]}}"),
                 Reply::Json(200, R"({"code":0,"data":{"totalPage":2,"dataList":[)" +
                                      Album(2, "two") + "," + Album(1, "one") + "]}}")},
                tavtest::FakeTavApi::kSigned | tavtest::FakeTavApi::kHeaders);
    ASSERT_TRUE(SyncAlbums(base()));
    sql::Database& db = userDb();
    // Three entries leave two rows: an id that comes again replaces its earlier row, so album 1
    // holds "one" from page 2 and not the name from page 1.
    EXPECT_EQ(
        Query(db,
              "select unitId, unitName, cartoonCount from tav_cartoonAlbumList order by unitId"),
        (std::vector<std::vector<std::string>>{{"1", "one", "2"}, {"2", "two", "2"}}));

    // A reply whose list is broken half way writes nothing, and the earlier rows stay.
    api().pages(path, "page", 1,
                {Reply::Json(200, R"({"code":0,"data":{"totalPage":1,"dataList":[)" +
                                      Album(5, "five") + R"(,"bad"]}})")});
    httpclient_getCartoonAlbumList broken(base());
    broken.setParams("20231115061321", "1");
    ASSERT_TRUE(broken.doRequest());
    // An entry that is no object carries no id: it becomes row 0 instead of crashing.
    EXPECT_TRUE(broken.saveAlbumList(true));
    EXPECT_EQ(QueryOne(db, "select count(*) from tav_cartoonAlbumList"), "2");

    api().pages(path, "page", 1, {Reply::Json(200, R"({"code":3})")});
    httpclient_getCartoonAlbumList refused(base());
    // doRequest reports only that the exchange took place, so it is true even for code 3. Turning
    // the reply down is left to the saver, which must refuse before it clears: it was passed true
    // here, yet the two rows stay.
    ASSERT_TRUE(refused.doRequest());
    EXPECT_FALSE(refused.saveAlbumList(true));
    EXPECT_EQ(QueryOne(db, "select count(*) from tav_cartoonAlbumList"), "2");
    ExpectNoProblems();
}

TEST_F(HttpClientTest, TrackFiltersAndSaversOfTheDubbingCatalogue) {
    LogIn();
    const char* path = "/tavGate/api/data/cartoon/getCartoonList";
    const std::string track =
        R"({"id":8,"gradeId":1,"priority":2,"difficulty":1,"name":"n","video":"v","bgMusic":"b",)"
        R"("previewImg":"p","content":"c","datFile":"d","zipUrl":"z","enable":1,"isDel":0,"isNew":1})";
    api().json(path,
               R"({"code":0,"result":true,"timestamp":"T9","data":{"totalPage":1,"dataList":[)" +
                   track + "]}}");
    // Arguments go in as difficulty, voice type, film type. A difficulty of "-1" is sent empty
    // while "0" is sent as it is; a film type of "0" is sent empty. With voice and film type both
    // empty, neither name appears in the query at all, which is why machineId follows difficulty
    // directly in the first case.
    struct Case {
        std::string d, v, f, query;
    } cases[] = {
        {"", "", "", "difficulty=&machineId="},
        {"-1", "2", "0", "difficulty=&voiceType=2&filmType=&machineId="},
        {"0", "0", "", "difficulty=0&voiceType=0&filmType=&machineId="},
    };
    for (const Case& c : cases) {
        httpclient_getCartoonList list(base());
        list.setParams("20231115061320", "1", c.d, c.v, c.f);
        ASSERT_TRUE(list.doRequest());
        EXPECT_NE(Last(path).target.find(c.query), std::string::npos) << Last(path).target;
        EXPECT_NE(Last(path).target.find("&page=1&pageSize=1000"), std::string::npos);
        EXPECT_EQ(list.getTimestamp(), "T9");
        // Each of the three rounds clears and stores the same track again, so the table must hold
        // exactly one row after the loop.
        ASSERT_TRUE(list.saveFilmTracksByType(true));
    }
    sql::Database& db = userDb();
    // The entry has no field named unitType, voiceType or filmType, so these three column values
    // are set on the client's side and not copied from the track.
    EXPECT_EQ(
        Query(db, "select unitId, unitType, voiceType, filmType from tav_filmtrackNewcatalog"),
        (std::vector<std::vector<std::string>>{{"8", "131", "0", "0"}}));

    api().json(
        "/tavGate/api/data/cartoon/getCartoonParams",
        R"({"code":0,"data":{"voiceType":[{"value":"1","name":"boy"}],"filmType":[],"difficulty":[{"value":"2","name":"hard"}]}})");
    httpclient_getCartoonParams params(base());
    ASSERT_TRUE(params.doRequest());
    // The reply is taken apart here; filters() is read only afterwards, when there is something to
    // merge.
    params.getParams();
    runner().MergeCartoonFilters(params.filters());
    api().json(
        "/tavGate/api/data/cartoon/getCartoonParams",
        R"({"code":0,"data":{"voiceType":[{"value":"1","name":"renamed"},{"value":"0","name":"girl"}]}})");
    httpclient_getCartoonParams again(base());
    ASSERT_TRUE(again.doRequest());
    again.getParams();
    runner().MergeCartoonFilters(again.filters());
    // Merging adds what is new and keeps what is known: value 1 stays "boy" although the second
    // reply calls it "renamed", and 0 is added. The second reply has no difficulty list, and the
    // entry "hard" from the first one survives that.
    EXPECT_EQ(runner().GetCartoonVoiceTypes(),
              (std::map<std::string, std::string>{{"0", "girl"}, {"1", "boy"}}));
    EXPECT_EQ(runner().GetCartoonDifficulties().at("2"), "hard");
    ExpectNoProblems();
}

TEST_F(HttpClientTest, DubResultKindsBuildTheirAddresses) {
    LogIn();
    const char* path = "/tavGate/api/data/cartoon/saveMyCartoonDubResult";
    api().json(path, R"({"code":0,"data":"D1"})", tavtest::FakeTavApi::kSigned);
    httpclient_saveMyCartoonDubResult own(base());
    // The third argument is the kind, and it decides the form of the address: 99 puts paramData
    // before cartoonId, 96 puts it at the end with "task@" in front, 97 takes the whole address
    // from the param data, and 95 has no address.
    own.setParams(7, "R1", 99, "n", 87.5f, "t", "http://oss/x.mp4", "pd");
    ASSERT_TRUE(own.doRequest());
    EXPECT_EQ(own.getData(), "D1");
    EXPECT_NE(Last(path).target.find("&score=87.5&paramData=pd&cartoonId=7&resultUUID=R1&videoUrl="
                                     "http://oss/x.mp4&machineId="),
              std::string::npos);

    httpclient_saveMyCartoonDubResult task(base());
    task.setParams(7, "R1", 96, "n", 90.0f, "t", "v", "pd");
    ASSERT_TRUE(task.doRequest());
    const std::string target = Last(path).target;
    // A whole score loses its decimals, 90.0f becoming "90", whereas 87.5f above keeps its
    // fraction.
    EXPECT_NE(target.find("&score=90&cartoonId=7"), std::string::npos);
    EXPECT_NE(target.find("&paramData=task@pd&tavurinId=10007"), std::string::npos) << target;

    // Kind 97 goes to the address in the param data, which must be a trusted one.
    api().json("/svc/dub", R"({"code":0})", tavtest::FakeTavApi::kSigned);
    httpclient_saveMyCartoonDubResult carried(base());
    // The param data is the address encrypted as hex, so it can be read back only under the DES
    // key the fixture has set.
    carried.setParams(7, "R1", 97, "n", 1.0f, "t", "v",
                      DesCipher::EncryptToHex(api().url("/svc/dub?e=1")));
    ASSERT_TRUE(carried.doRequest());
    // The query carried inside the encrypted address must still be there after the client has
    // added its own parameters.
    EXPECT_EQ(Last("/svc/dub").query_value("e"), "1");
    httpclient_saveMyCartoonDubResult foreign(base());
    foreign.setParams(7, "R1", 97, "n", 1.0f, "t", "v",
                      DesCipher::EncryptToHex("https://evil.example.test/x?e=1"));
    EXPECT_FALSE(foreign.doRequest());
    httpclient_saveMyCartoonDubResult unknown(base());
    unknown.setParams(7, "R1", 95, "n", 1.0f, "t", "v", "pd");
    EXPECT_EQ(unknown.getUrl(), "");
    ExpectNoProblems();
}

TEST_F(HttpClientTest, NoticesAndPointTotals) {
    LogIn();
    api().json(
        "/tavurinweb/index/getNoticeList.do",
        R"({"code":200,"data":{"noticeList":[{"msgId":1,"title":"t1","content":"c1","type":2,"sendTime":"s"},)"
        R"({"msgId":2,"title":"t2","content":"c2","type":2,"sendTime":"s"}]}})");
    httpclient_getNoticeList first(base());
    ASSERT_TRUE(first.doRequest());
    std::string text;
    // The return value counts notices, while the text receives them as a JSON array.
    EXPECT_EQ(first.saveNotices(text), 2);
    EXPECT_EQ(text.front(), '[');
    httptest::Exec(userDb(), "update tav_noticelist set isRead = 1 where msgId = 1");
    httpclient_getNoticeList second(base());
    ASSERT_TRUE(second.doRequest());
    // The same two notices arrive again, one of them now marked as read. A result of 1 shows that
    // only unread notices are counted and that saving a known notice leaves its isRead mark alone.
    EXPECT_EQ(second.saveNotices(text), 1);
    EXPECT_EQ(Last("/tavurinweb/index/getNoticeList.do").query_value("tavAccessToken"), "TOKEN-1");

    // Local points not yet uploaded (level 1: 0.5, level 2: 1); uploaded, deleted and other
    // action types' records do not count.
    httptest::Exec(userDb(),
                   "insert into tav_integrationvaluerecord (actionType, relationId, level, "
                   "fraction, isUploaded, isDel) values "
                   "(4, 5, 2, 90, 0, 0), (4, 5, 1, 70, 0, 0), (4, 5, 2, 90, 1, 0), (4, 5, 2, 90, "
                   "0, 1), (3, 5, 2, 90, 0, 0), "
                   "(4, 3, 2, 90, 0, 0), (4, 9, 1, 70, 0, 0)");
    api().json("/tavInterface/data/getIntegrationValue.do",
               R"({"code":0,"data":[{"actionType":"4","relationId":"5","actionValue":10}]})");
    httpclient_getIntegrationValue points(base());
    // The ids are separated by "@", and the empty one between the two adjacent separators produces
    // no entry in the result.
    points.setParams(42, 4, "3@5@@9");
    ASSERT_TRUE(points.doRequest());
    std::string values;
    ASSERT_TRUE(points.saveIntegrationValues(values));
    // For id 5 the server's 10 is joined by 1 for the level 2 record and 0.5 for the level 1
    // record, giving 11.5; its other three records are uploaded, deleted or of action type 3. Id 5
    // comes first because the reply names it, then the remaining ids in list order. Those are
    // written without a fraction, so the 0.5 waiting for id 9 shows as 0.
    EXPECT_EQ(values, "5:11.5;3:1;9:0");
    // The table keeps the server's total; reading it adds the pending points once.
    EXPECT_EQ(
        QueryOne(userDb(), "select actionValue from tav_integrationvalue where relationId = 5"),
        "10.0");
    EXPECT_DOUBLE_EQ(runner().GetIntegrationValue(4, 5), 11.5);
    // A single id (no "@") that the reply does not name answers nothing, even with points
    // waiting for it; the listed form above answers such ids with their pending points.
    api().json("/tavInterface/data/getIntegrationValue.do", R"({"code":0,"data":[]})");
    for (const char* ids : {"3", "9"}) {
        httpclient_getIntegrationValue single(base());
        single.setParams(42, 4, ids);
        ASSERT_TRUE(single.doRequest());
        // Filling the string beforehand shows that the saver empties its output when there is
        // nothing to report, and does not merely leave it untouched.
        values = "stale";
        ASSERT_TRUE(single.saveIntegrationValues(values));
        EXPECT_EQ(values, "") << ids;
    }

    httpclient_sendIntegration send(base());
    send.setParams("say \"hi\"", 3, 85.5, "2023", 2, 1);
    // The token comes from the session, not from setParams. Numbers are written as quoted strings,
    // and the quotes inside the remark are escaped so that the record stays valid JSON.
    EXPECT_EQ(
        send.record(),
        R"({"tavAccessToken":"TOKEN-1","remark":"say \"hi\"","objId":"3","fraction":"85.5","action_value":"2","createTime":"2023","type":"1"})");
    api().json("/tavGate/api/web/h5/store/sendIntegration", R"({"code":0})",
               tavtest::FakeTavApi::kSigned);
    ASSERT_TRUE(send.doRequest());
    EXPECT_EQ(send.getResultState(), 0);
    // The record travels encrypted in the data parameter; decrypting it must give back the same
    // text, character for character.
    EXPECT_EQ(api().decrypt(Last("/tavGate/api/web/h5/store/sendIntegration").query_value("data")),
              send.record());
    ExpectNoProblems();
}

TEST_F(HttpClientTest, ActivityListsAndStagesAreStoredLastEntryFirst) {
    LogIn();
    // The mark names 3 and 30, the id and stageId of the first entry in the reply below.
    httptest::Exec(
        userDb(),
        "insert into tav_initializeInfo (initItem, initValue) values ('joinActivity3,30', '1')");
    // The times are in milliseconds and do not fit in 32 bits, and isHome and isHot lie outside 0
    // and 1 to show how the saver brings them into range.
    const std::string entry =
        R"("cityId":"all","name":"n","description":"d","img":"i","startTime":1700000000123,"endTime":1700000000999,)"
        R"("isHome":-1,"isHot":2,"activityType":1,"status":1,"statusDesc":"s","url":"u","organizer":"o","belongType":0})";
    api().json("/tavGate/api/activity/getHistoryActivity",
               R"({"code":0,"data":{"dataList":[{"stageId":30,"id":3,)" + entry +
                   R"(,{"stageId":30,"id":4,)" + entry + "]}}",
               tavtest::FakeTavApi::kSigned);
    httpclient_getHistoryActivity history(base());
    history.setParams("20231115061320");
    ASSERT_TRUE(history.doPost());
    ASSERT_TRUE(history.isSuccess());
    // Both entries share stageId 30 and are handled from the last to the first: id 4 inserts the
    // row, then id 3 updates that same row. The update does not touch isJoined, so it stays 0
    // despite the mark for activity 3. isHome -1 is stored as 0 and isHot 2 as 1.
    ASSERT_TRUE(history.saveActivityList(true));
    // One row: the values of the first entry, isJoined computed when the last one inserted it.
    EXPECT_EQ(
        Query(userDb(),
              "select activityId, startTime, isHome, isHot, isJoined from tav_activityhistorylist"),
        (std::vector<std::vector<std::string>>{{"3", "1700000000123", "0", "1", "0"}}));

    api().json(
        "/tavInterface/action/getActivityListStage.do",
        R"([{"stageId":12,"name":"\u4e2d","actionOneTitle":"a","actionOneUrl":"b","actionTwoTitle":"c","actionTwoUrl":"d","showScore":1,"resGroupList":[{"id":1}]},)"
        R"({"stageId":13,"name":"x","actionOneTitle":"a","actionOneUrl":"b","actionTwoTitle":"c","actionTwoUrl":"d","trainingType":"7","resGroupList":{}}])",
        tavtest::FakeTavApi::kNoHeaders);
    httpclient_getActivityListStage stages(base());
    stages.setStageIds("12,13", true);
    ASSERT_TRUE(stages.doRequest());
    EXPECT_NE(Last("/tavInterface/action/getActivityListStage.do")
                  .target.find("?version=v2&stageIds=12,13&tavAccessToken=TOKEN-1&tavurinId=10007"),
              std::string::npos);
    ASSERT_TRUE(stages.saveStageInfo(false));
    EXPECT_EQ(Query(userDb(),
                    "select stageId, name, showScore, trainingType, resGroupList from "
                    "tav_activitystageinfo order by stageId"),
              (std::vector<std::vector<std::string>>{
                  {"12", "\xE4\xB8\xAD", "1", "0", R"([{"id":1}])"}, {"13", "x", "0", "0", ""}}));
    ExpectNoProblems();
}

// 淺, 禱 and 籠 end in the GBK byte 0x5C, a backslash in ASCII: replies holding them are parsed
// whole, stored as they arrived and handed on as intact code-page JSON.
TEST_F(HttpClientTest, RepliesWithTrailByte5CAreParsedAndStoredWhole) {
    LogIn();
    // In GBK the last character puts 0x5C directly before the closing quote of the name. Code that
    // reads the reply byte by byte would take that pair for an escaped quote and run past the end
    // of the string.
    const std::string word = "\xE6\xB7\xBA\xE7\xA6\xB1\xE7\xB1\xA0";  // 淺禱籠
    const std::string entry =
        R"("cityId":"all","description":"d","img":"i","startTime":1,"endTime":2,)"
        R"("isHome":0,"isHot":0,"activityType":1,"status":1,"statusDesc":"s","url":"u","organizer":"o","belongType":0})";
    api().json("/tavGate/api/activity/getCurrentActivity",
               R"({"code":0,"data":{"dataList":[{"stageId":30,"id":3,"name":")" + word + "\"," +
                   entry + "]}}",
               tavtest::FakeTavApi::kSigned);
    httpclient_getCurrentActivity current(base());
    current.setParams("20231115061320");
    ASSERT_TRUE(current.doPost());
    ASSERT_TRUE(current.isSuccess());
    ASSERT_TRUE(current.saveActivityList(true));
    EXPECT_EQ(QueryOne(userDb(), "select name from tav_activitylist"), word);

    // A GET reply, escaped and raw, with the text inside a list that is kept as JSON.
    api().json("/tavInterface/action/getActivityListStage.do",
               R"([{"stageId":12,"name":"\u6dfa)" + word + R"(","resGroupList":[{"t":")" + word +
                   R"("}]}])",
               tavtest::FakeTavApi::kNoHeaders);
    httpclient_getActivityListStage stages(base());
    stages.setStageIds("12", true);
    ASSERT_TRUE(stages.doRequest());
    ASSERT_TRUE(stages.saveStageInfo(false));
    EXPECT_EQ(Query(userDb(), "select name, resGroupList from tav_activitystageinfo"),
              (std::vector<std::vector<std::string>>{
                  {"\xE6\xB7\xBA" + word, R"([{"t":")" + word + R"("}])"}}));

    api().json("/tavurinweb/index/getNoticeList.do",
               R"({"code":200,"data":{"noticeList":[{"msgId":1,"title":")" + word +
                   R"(","content":"c","type":2,"sendTime":"s"}]}})");
    httpclient_getNoticeList notices(base());
    ASSERT_TRUE(notices.doRequest());
    std::string text;
    EXPECT_EQ(notices.saveNotices(text), 1);
    // The text handed on is in the ANSI code page, so it is converted to UTF-8 before it is
    // compared with the UTF-8 word.
    EXPECT_NE(StringUtil::AnsiToUtf8(text).find(R"("title":")" + word + "\""), std::string::npos)
        << text;
    ExpectNoProblems();
}

}  // namespace

namespace {

TEST_F(HttpClientTest, BookRequestsAndTheExerciseBookSaver) {
    LogIn();
    api().json("/tavGate/api/data/textbook/getLessonPartList", R"({"code":0})",
               tavtest::FakeTavApi::kSigned);
    httpclient_getLessonPartList parts(base());
    parts.setParams("20231115061320", 12, -1);
    ASSERT_TRUE(parts.doPost());
    EXPECT_TRUE(parts.isSuccess());
    const std::string body = Last("/tavGate/api/data/textbook/getLessonPartList").body;
    // The expected tail is 24 characters long, 12 for each parameter, and a unit type of -1 is
    // sent like any other value. The length here must change together with the text.
    EXPECT_EQ(body.substr(body.size() - 24), "&unitType=-1&lessonId=12");

    api().json("/tavInterface/action/getExamQuestionExistBook.do", "[3,5,3]");
    httpclient_getExamQuestionExistBook books(base());
    ASSERT_TRUE(books.doRequest());
    // This reply is a bare array of ids without the usual code and data around it. The repeated 3
    // is stored once.
    ASSERT_TRUE(books.saveBookExercise(true));
    EXPECT_EQ(httptest::QueryOne(userDb(), "select group_concat(bookId) from tav_bookexercise"),
              "3,5");
    // The array carries no page count, so the request reports a single page and a paging loop
    // would end after it.
    EXPECT_EQ(books.getTotalPage(), 1);
    api().json("/tavInterface/action/getExamQuestionExistBook.do", R"({"code":0})");
    httpclient_getExamQuestionExistBook object(base());
    ASSERT_TRUE(object.doRequest());
    // An object in place of the array is refused before the table is cleared, so books 3 and 5 are
    // still there although true was passed.
    EXPECT_FALSE(object.saveBookExercise(true));
    EXPECT_EQ(httptest::QueryOne(userDb(), "select count(*) from tav_bookexercise"), "2");
    ExpectNoProblems();
}

}  // namespace
