// The word-exercise catalogue (version file, XML catalogue) and the practice-unit catalogue.
#include "tavurin/httpclient/httpclient_wordex.h"

#include "tests/httpclient/httpclient_test_util.h"

namespace {

using httptest::HttpClientTest;
using httptest::Query;
using httptest::QueryOne;
using tavtest::Reply;
using Rows = std::vector<std::vector<std::string>>;

// Fetches the word-exercise version file, its XML catalogue and the paged unit list from the fake,
// and reads back what was stored. A word-exercise request goes through doRequest, then parseReply,
// then the saver for a catalogue; doRequest is true even for a 404 or 500, so parseReply is what
// tells a usable reply from a bad one. Sync chains these steps and stops at the first false, so
// nothing is saved from a reply that did not parse. The catalogue lives in the system database and
// needs no LogIn, while the unit list goes to the user's database and does.
class WordExTest : public HttpClientTest {
  protected:
    // The resource host is given without the trailing "/".
    std::string host() const { return base().substr(0, base().size() - 1); }

    // The version serves twice: it names the file to fetch, and after a successful save it is the
    // text found in tav_system_ext.
    bool Sync(const std::string& version, const std::string& catalog, bool clearFirst = true) {
        api().reply("/WordExLib/bookCatalog@" + version + ".xml", Reply::Text(200, catalog),
                    tavtest::FakeTavApi::kNoHeaders);
        httpclient_getWordExBookCatalog request(host());
        request.setParams(version);
        return request.doRequest() && request.parseReply() &&
               request.saveWordExBookCatalog(clearFirst);
    }
};

TEST_F(WordExTest, VersionFileIsAPlainFetch) {
    struct Case {
        Reply reply;
        bool parsed;
        std::string version;
    } cases[] = {
        {Reply::Text(200, "<xml><version>\xE7\x89\x88 7</version></xml>"), true, "\xB0\xE6 7"},
        {Reply::Text(200, "<xml><other/></xml>"), false, ""},
        {Reply::Text(404, "<xml><version>404</version></xml>"), false, ""},
        {Reply::Text(200, "<xml><version>"), false, ""},
    };
    // The version is handed out in the code page, so the UTF-8 bytes E7 89 88 come back as the GBK
    // bytes B0 E6. The 404 reply holds a well-formed version element, so only its status can make
    // the parse fail. In each failing case the version stays empty.
    for (const Case& c : cases) {
        api().reply("/WordExLib/version.xml", c.reply, tavtest::FakeTavApi::kNoHeaders);
        httpclient_getWordExVersion request(host());
        EXPECT_EQ(request.connectTimeoutSeconds(), 2);
        EXPECT_EQ(request.totalTimeoutSeconds(), 4);
        ASSERT_TRUE(request.doRequest());
        EXPECT_EQ(request.parseReply(), c.parsed) << c.reply.body;
        EXPECT_EQ(request.getVersion(), c.version) << c.reply.body;
    }
    EXPECT_EQ(Last("/WordExLib/version.xml").target, "/WordExLib/version.xml?tavurinId=10007");
    EXPECT_EQ(Last("/WordExLib/version.xml").header("Referer"), "http://www.example.test/");
    ExpectNoProblems();
}

TEST_F(WordExTest, CatalogueRewritesTheBooksAndTheVersion) {
    sql::Database& db = systemDb();
    // Book 9 is in neither catalogue below; it has to disappear with the first sync, which clears
    // the table.
    httptest::Exec(
        db,
        "insert into tav_wordExBookCatalog (bookId, bookName, lessonList) values (9, 'old', '[]')");
    const std::string catalog =
        "<xml>"
        "<book><bookId>1</bookId><bookName>first</bookName>"
        "<lessonList><lesson><lessonNo>2</lessonNo><lessonName>L \"q\"</lessonName>"
        "<unitList><unit><unitNo>3</unitNo><unitName>\xE6\xB7\xBA</unitName><zipFile>u.zip</"
        "zipFile></unit></unitList>"
        "</lesson><lesson><lessonNo>4</lessonNo><lessonName>bare</lessonName></lesson></"
        "lessonList></book>"
        "<book><bookId>5</bookId><bookName>no lessons</bookName></book>"
        "<book><bookId>1</bookId><bookName>first again</bookName></book>"
        "</xml>";
    ASSERT_TRUE(Sync("v2", catalog));
    // Book 1 is listed twice, and the later entry replaces the earlier one as a whole: its lessons
    // are gone too, leaving "[]".
    EXPECT_EQ(
        Query(db, "select bookId, bookName, lessonList from tav_wordExBookCatalog order by bookId"),
        (Rows{{"1", "first again", "[]"}, {"5", "no lessons", "[]"}}));
    EXPECT_EQ(QueryOne(db, "select wordExVerMd5 from tav_system_ext"), "v2");

    // Without clearing, the rows (淺 ends in the GBK byte 0x5C and must not gain a backslash) of
    // other books stay and a book is updated in place.
    const std::string one = catalog.substr(0, catalog.find("<book><bookId>5")) + "</xml>";
    ASSERT_TRUE(Sync("v3", one, false));
    // Lesson and unit numbers are stored as JSON numbers, the quotes in the lesson name are
    // escaped, and a lesson without units gets an empty list.
    EXPECT_EQ(
        Query(db, "select bookId, lessonList from tav_wordExBookCatalog where bookId = 1"),
        (Rows{
            {"1",
             R"([{"lessonNo":2,"lessonName":"L \"q\"","unitList":[{"unitNo":3,"unitName":"淺","zipFile":"u.zip"}]},)"
             R"({"lessonNo":4,"lessonName":"bare","unitList":[]}])"}}));
    EXPECT_EQ(QueryOne(db, "select count(*) from tav_wordExBookCatalog"), "2");
    // All rows are read here, so the check also shows that the version was overwritten in its
    // single row and not added as a second one.
    EXPECT_EQ(Query(db, "select wordExVerMd5 from tav_system_ext"), (Rows{{"v3"}}));

    // A catalogue without books, an error page and a broken file change nothing.
    EXPECT_FALSE(Sync("v4", "<xml></xml>"));
    // The body is the full, valid catalogue, which leaves the status 500 as the only reason to
    // refuse it.
    api().reply("/WordExLib/bookCatalog@v5.xml", Reply::Text(500, catalog));
    httpclient_getWordExBookCatalog failed(host());
    failed.setParams("v5");
    ASSERT_TRUE(failed.doRequest());
    EXPECT_FALSE(failed.parseReply());
    EXPECT_EQ(QueryOne(db, "select count(*) from tav_wordExBookCatalog"), "2");
    EXPECT_EQ(QueryOne(db, "select wordExVerMd5 from tav_system_ext"), "v3");

    // A version text cannot leave the catalogue folder or add a query.
    httpclient_getWordExBookCatalog odd(host());
    odd.setParams("../x?y#z");
    // The slash, question mark and hash are percent-encoded while the dots stay, so the whole
    // version remains part of one file name.
    EXPECT_EQ(odd.getUrl(), host() + "/WordExLib/bookCatalog@..%2Fx%3Fy%23z.xml");
    ExpectNoProblems();
}

// The extra text goes in just before the closing brace, so it must be empty or begin with a comma.
std::string Unit(int id, const std::string& extra) {
    return R"({"unitId":)" + std::to_string(id) + R"(,"unitType":7,"unitName":"n)" +
           std::to_string(id) + R"(","picurl":"p","content":"c","gradeName":"g","zipFile":"z")" +
           extra + "}";
}

TEST_F(WordExTest, PartListPagesIntoTheUnitCatalogue) {
    LogIn();
    const char* path = "/tavurinweb/index/partlist.do";
    const std::string head =
        R"({"code":200,"data":{"result":true,"totalPage":2,"timestamp":"T2","unitList":[)";
    // Pages count from 0 here, unlike the album list, so totalPage 2 means pageNum 0 and 1.
    api().pages(path, "pageNum", 0,
                {Reply::Json(200, head + Unit(1, R"(,"isDel":true,"isOpen":1)") + "," +
                                      Unit(2, "") + "]}}"),
                 Reply::Json(200, head + Unit(3, R"(,"isDel":"yes","isOpen":"1")") + "]}}")},
                tavtest::FakeTavApi::kHeaders);
    sql::Database& db = userDb();
    httptest::Exec(
        db, "insert into tav_partabccatalog (unitId, unitName, unitType) values (99, 'old', 1)");
    int total = 1;
    std::string stamp;
    for (int page = 0; page < total; ++page) {
        httpclient_partlist request(base());
        request.setParams("123456", "T 1", std::to_string(page));
        ASSERT_TRUE(request.doRequest());
        ASSERT_TRUE(request.isDataResultTrue());
        if (page == 0) total = request.getTotalPage();
        // Only page 0 clears, which removes the old row 99 and lets page 1 add to what page 0
        // stored.
        ASSERT_TRUE(request.savePartAbcCatalog(page == 0));
        stamp = request.getTimestamp();
    }
    EXPECT_EQ(stamp, "T2");
    EXPECT_EQ(Last(path).target,
              std::string(path) + "?sessionKey=123456&timestamp=T%201&pageNum=1&tavurinId=10007");
    // Units 1 to 3 show how flags are read: isDel true gives 1, while a missing value and the text
    // "yes" give 0. isFilter follows isOpen, where the number 1 gives 1, but a missing value and
    // the string "1" give 0.
    EXPECT_EQ(
        Query(db,
              "select unitId, unitName, unitType, isDel, isFilter from tav_partabccatalog order by "
              "unitId"),
        (Rows{{"1", "n1", "7", "1", "1"}, {"2", "n2", "7", "0", "0"}, {"3", "n3", "7", "0", "0"}}));

    // A refused first page neither stores nor clears.
    for (const char* body : {R"({"code":200,"data":{"result":false,"totalPage":1,"unitList":[]}})",
                             R"({"code":500,"data":{"result":true,"totalPage":1,"unitList":[]}})",
                             R"({"code":200,"data":{"result":true,"totalPage":1}})"}) {
        api().json(path, body);
        httpclient_partlist refused(base());
        refused.setParams("123456", "", "0");
        ASSERT_TRUE(refused.doRequest());
        // The three bodies fail for one reason each: result is false, the code is 500, or unitList
        // is missing. Clearing is requested every time, so the three rows counted afterwards show
        // that the refusal comes first.
        EXPECT_FALSE(refused.savePartAbcCatalog(true)) << body;
        EXPECT_EQ(refused.getTimestamp(), "");
    }
    EXPECT_EQ(QueryOne(db, "select count(*) from tav_partabccatalog"), "3");
    ExpectNoProblems();
}

}  // namespace
