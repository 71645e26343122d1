// Item-bank catalogues and item files merged into the system database.
#include "tavurin/httpclient/httpclient_itembank.h"

#include <functional>

#include "common/file_util.h"
#include "tests/httpclient/httpclient_test_util.h"

namespace {

using httptest::HttpClientTest;
using httptest::Query;
using httptest::QueryOne;
using tavtest::Reply;
using Rows = std::vector<std::vector<std::string>>;

// Checks how catalogues and item files fetched as XML are merged into the system database for the
// lexicon, listening and grammar banks. The two Merge templates run the needed order, doRequest(),
// parseReply() and then the save call, and stop at the first failure, so false may come from
// transport, parsing or storing. The tests seed tables, merge a file and query the rows. Rows stay
// between the merges of a test, which is how a refused merge is seen to change nothing. Dropping a
// library also touches its unit folder on disk.
class ItemBankTest : public HttpClientTest {
  protected:
    // The paths in this file start with a slash, so the last character of base(), its closing
    // slash, is cut off to avoid a double one.
    std::string host() const { return base().substr(0, base().size() - 1); }

    // The class given as Catalog decides the address by itself, so the path must be the one that
    // class asks for, or the prepared reply is not the one it receives.
    template <class Catalog>
    bool MergeCatalog(const std::string& path, const std::string& xml, int status = 200) {
        api().reply(path, Reply::Text(status, xml), tavtest::FakeTavApi::kNoHeaders);
        Catalog request(host());
        return request.doRequest() && request.parseReply() && request.saveLibCatalog();
    }

    // One path serves every bank, because item requests are told their path through setParams().
    // The libId is the library asked for and may differ from the one named in the file, which a
    // test below uses.
    template <class Items>
    bool MergeItems(int libId, const std::string& xml, int status = 200) {
        api().reply("/ListenLib/items7.xml", Reply::Text(status, xml),
                    tavtest::FakeTavApi::kNoHeaders);
        Items request(host());
        request.setParams(libId, "/ListenLib/items7.xml");
        return request.doRequest() && request.parseReply() && request.saveLibItems();
    }

    std::string Folder(const std::string& bank, int libId) {
        return runner().GetAppDir() + "unit_zip_dl/" + bank + "/" + std::to_string(libId);
    }
};

// The scheme number refers to a tagsScheme element of the same catalogue, from which the library's
// tagScheme column is filled.
std::string Library(int id, const std::string& xml, int scheme = 1) {
    return "<library><libId>" + std::to_string(id) + "</libId><libName>lib" + std::to_string(id) +
           "</libName><gradRange>1-3</gradRange><schemeId>" + std::to_string(scheme) +
           "</schemeId><libXml>" + xml + "</libXml><libZip>z" + std::to_string(id) +
           ".zip</libZip></library>";
}

TEST_F(ItemBankTest, CatalogueMergeKeepsLocalStateAndRemovesDroppedLibraries) {
    sql::Database& db = systemDb();
    // Library 3 is up to date, 17 was downloaded and is no longer offered, 5 never downloaded.
    httptest::Exec(
        db,
        "insert into tav_lexiconLibCatalog (libId, libName, schemeId, libXml, libXml_old) values "
        "(3, 'x', 0, 'a.xml', 'a.xml'), (17, 'y', 0, 'b.xml', 'b.xml'), (5, 'z', 0, 'c.xml', '')");
    // One item row for the library that stays and one for the library that goes; the merge may
    // delete only the second.
    httptest::Exec(
        db,
        "insert into tav_lexiconLibItem (libId, bookId, itemId) values (3, 1, 'i'), (17, 1, 'i')");
    // Library 17 gets a folder in two banks, so the test can tell that only the one of the merged
    // bank is removed. The subfolder means that the folder is not empty when it has to be deleted.
    for (const char* bank : {"LexiconLib", "ListenLib"}) {
        ASSERT_TRUE(FileUtil::CreateDirectories(Folder(bank, 17) + "/sub"));
    }
    // The three tags have no alias, two aliases and an empty alias element, which must stay three
    // different results. The name with quotes tests the escaping in the stored JSON. Library 8 is
    // listed twice, first with the undefined scheme 9.
    const std::string catalog =
        "<xml><tagsScheme><schemeId>1</schemeId>"
        "<tag><name>\xE5\x90\x8D \"n\"</name></tag>"
        "<tag><name>b</name><alias><alia>x</alia><alia>y</alia></alias></tag>"
        "<tag><name>c</name><alias/></tag></tagsScheme>"
        "<tagsScheme><schemeId>2</schemeId></tagsScheme>" +
        Library(3, "a2.xml") + Library(5, "c.xml", 2) + Library(8, "d.xml", 9) +
        Library(8, "d2.xml", 2) + "<library><libName>no id</libName></library></xml>";
    ASSERT_TRUE(
        MergeCatalog<httpclient_getLexiconLibCatalog>("/LexiconLib/libCatalog.xml", catalog));
    // Library 3 takes the new libXml but keeps "a.xml" in libXml_old. For library 8 the later
    // entry wins, with "d2.xml" and scheme 2. An entry without an id is stored as library 0. A
    // scheme without tags gives "[]", while no matching scheme gives an empty text.
    EXPECT_EQ(
        Query(db,
              "select libId, libName, schemeId, libXml, libXml_old, libZip, tagScheme from "
              "tav_lexiconLibCatalog order by libId"),
        (Rows{
            {"0", "no id", "0", "", "", "", ""},
            {"3", "lib3", "1", "a2.xml", "a.xml", "z3.zip",
             R"([{"name":"名 \"n\""},{"name":"b","alias":[{"alia":"x"},{"alia":"y"}]},{"name":"c","alias":[]}])"},
            {"5", "lib5", "2", "c.xml", "", "z5.zip", "[]"},
            {"8", "lib8", "2", "d2.xml", "", "z8.zip", "[]"}}));
    EXPECT_EQ(Query(db, "select libId from tav_lexiconLibItem"), (Rows{{"3"}}));
    EXPECT_FALSE(FileUtil::IsDirectory(Folder("LexiconLib", 17)));
    EXPECT_TRUE(FileUtil::IsDirectory(Folder("ListenLib", 17)));

    // When the item rows of a dropped library cannot be deleted, the updates go back too.
    httptest::Exec(db, "alter table tav_lexiconLibItem rename to tav_lexiconLibItem_away");
    // This catalogue lists only library 3, so the other libraries count as dropped and their item
    // rows have to be deleted. With that table renamed the merge must fail as a whole: "a3.xml" is
    // not kept and all four libraries remain.
    EXPECT_FALSE(MergeCatalog<httpclient_getLexiconLibCatalog>(
        "/LexiconLib/libCatalog.xml", "<xml>" + Library(3, "a3.xml") + "</xml>"));
    httptest::Exec(db, "alter table tav_lexiconLibItem_away rename to tav_lexiconLibItem");
    EXPECT_EQ(QueryOne(db, "select libXml from tav_lexiconLibCatalog where libId = 3"), "a2.xml");
    EXPECT_EQ(QueryOne(db, "select count(*) from tav_lexiconLibCatalog"), "4");

    // An empty catalogue, an error page and a broken file leave everything in place.
    EXPECT_TRUE(
        MergeCatalog<httpclient_getLexiconLibCatalog>("/LexiconLib/libCatalog.xml", "<xml></xml>"));
    // The body is the valid catalogue from above, so it is the status 404 alone that refuses it.
    EXPECT_FALSE(
        MergeCatalog<httpclient_getLexiconLibCatalog>("/LexiconLib/libCatalog.xml", catalog, 404));
    EXPECT_FALSE(MergeCatalog<httpclient_getLexiconLibCatalog>("/LexiconLib/libCatalog.xml",
                                                               "<xml><library>"));
    EXPECT_EQ(QueryOne(db, "select count(*) from tav_lexiconLibCatalog"), "4");
    ExpectNoProblems();
}

TEST_F(ItemBankTest, EachBankHasItsAddressAndTables) {
    struct Case {
        // Hides the different template classes behind one type, so that all banks can run through
        // the same loop.
        std::function<bool()> merge;
        const char* table;
    } cases[] = {
        {[&] {
             return MergeCatalog<httpclient_getListenLibCatalog>(
                 "/ListenLib/libCatalog.xml", "<xml>" + Library(1, "l.xml") + "</xml>");
         },
         "tav_listenLibCatalog"},
        {[&] {
             return MergeCatalog<httpclient_getGrammarLibCatalog>(
                 "/GrammarLib/libCatalog.xml", "<xml>" + Library(2, "g.xml") + "</xml>");
         },
         "tav_grammarLibCatalog"},
        {[&] {
             return MergeItems<httpclient_getListenLibItems>(
                 7,
                 "<xml><book><bookId>1</bookId><list><item><itemId>a</itemId></item></list></"
                 "book></xml>");
         },
         "tav_listenLibItem"},
        {[&] {
             return MergeItems<httpclient_getLexiconLibItems>(
                 7,
                 "<xml><book><bookId>1</bookId><list><item><itemId>a</itemId></item></list></"
                 "book></xml>");
         },
         "tav_lexiconLibItem"},
        {[&] {
             return MergeItems<httpclient_getGrammarLibItems>(
                 7,
                 "<xml><book><bookId>1</bookId><list><item><itemId>a</itemId></item></list></"
                 "book></xml>");
         },
         "tav_grammarLibItem"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.merge()) << c.table;
        // Each merge brings exactly one row into a table that nothing has filled before in this
        // test, so a count of 1 shows that the bank wrote to its own table.
        EXPECT_EQ(QueryOne(systemDb(), std::string("select count(*) from ") + c.table), "1")
            << c.table;
    }
    httpclient_getGrammarLibItems items(host());
    items.setParams(4, "/GrammarLib/4/items.xml");
    // The address is just the host followed by the given path, and can be read before anything is
    // sent.
    EXPECT_EQ(items.getUrl(), host() + "/GrammarLib/4/items.xml");
    EXPECT_EQ(items.totalTimeoutSeconds(), 20);
    EXPECT_TRUE(items.isPlainFetch());
    ExpectNoProblems();
}

TEST_F(ItemBankTest, ItemMergeUpdatesInsertsAndDeletes) {
    sql::Database& db = systemDb();
    // The different hitCount values are local state and work as markers: they show afterwards
    // whether a row was updated or deleted and inserted again. Item "same" exists in libraries 7
    // and 8, so a merge that ignored the library would be noticed.
    httptest::Exec(db,
                   "insert into tav_listenLibItem (libId, bookId, bookName, itemId, itemCnt, "
                   "itemMp3, itemCnt_old, itemMp3_old, hitCount, itemTags) values "
                   "(7, 1, 'b', 'same', 'c1', 'm1', 'c1', 'm1', 5, 't'),"  // up to date, path
                                                                           // changes on the server
                   "(7, 1, 'b', 'changed', 'c2', 'm2', 'c0', 'm2', 2, 't'),"  // already changed
                   "(7, 1, 'b', 'moved', 'c3', 'm3', 'c3', 'm3', 9, 't'),"    // moves to book 2
                   "(7, 3, 'b', 'a@b', 'c', 'm', 'c', 'm', 1, 't'),"          // book 3 has no list
                   "(8, 1, 'b', 'same', 'c', 'm', 'c', 'm', 4, 't')");        // another library
    // Item "new" is listed twice and the later content counts. Only the first list of a book is
    // read, so "ignored" must not appear. In the tags the outer signs are dropped and a double one
    // becomes a separator: "@x@@y@" is stored as "x@y", and "@@" as an empty text.
    const std::string items =
        "<xml><libId>7</libId>"
        "<book><bookId>1</bookId><bookName>B1</bookName><list>"
        "<item><itemId>same</itemId><itemCnt>c1new</itemCnt><itemMp3>m1</itemMp3><itemTags>@x@@y@</"
        "itemTags></item>"
        "<item><itemId>changed</itemId><itemCnt>c2new</itemCnt><itemMp3>m2</itemMp3><itemTags>@@</"
        "itemTags></item>"
        "<item><itemId>new</itemId><itemCnt>first</itemCnt></item>"
        "<item><itemId>new</itemId><itemCnt>second</itemCnt></item>"
        "</list><list><item><itemId>ignored</itemId></item></list></book>"
        "<book><bookId>2</bookId><bookName>B2</bookName><list><item><itemId>moved</"
        "itemId><itemCnt>c3</itemCnt></item></list></book>"
        "<book><bookId>3</bookId><bookName>B3</bookName></book>"
        "</xml>";
    ASSERT_TRUE(MergeItems<httpclient_getListenLibItems>(7, items));
    // Updated rows keep their hitCount and itemCnt_old, so "changed" still has "c0". "moved" is
    // matched by book as well: its row in book 1 is deleted and the one in book 2 starts with
    // hitCount 0 instead of 9. Item "a@b" is gone because book 3 has no list.
    EXPECT_EQ(Query(db,
                    "select bookId, bookName, itemId, itemCnt, itemCnt_old, hitCount, itemTags "
                    "from tav_listenLibItem where libId = 7 order by bookId, itemId"),
              (Rows{{"1", "B1", "changed", "c2new", "c0", "2", ""},
                    {"1", "B1", "new", "second", "", "0", ""},
                    {"1", "B1", "same", "c1new", "c1", "5", "x@y"},
                    {"2", "B2", "moved", "c3", "", "0", ""}}));
    EXPECT_EQ(QueryOne(db, "select hitCount from tav_listenLibItem where libId = 8"), "4");

    // A file naming another library, an error page and an empty reply store nothing.
    EXPECT_FALSE(MergeItems<httpclient_getListenLibItems>(7, "<xml><libId>8</libId></xml>"));
    // The same items were accepted above, so only the status can be the reason for the refusal.
    EXPECT_FALSE(MergeItems<httpclient_getListenLibItems>(7, items, 404));
    EXPECT_FALSE(MergeItems<httpclient_getListenLibItems>(7, ""));
    EXPECT_EQ(QueryOne(db, "select count(*) from tav_listenLibItem where libId = 7"), "4");

    // A file without libId is the library asked for, and listing no book empties it.
    ASSERT_TRUE(MergeItems<httpclient_getListenLibItems>(7, "<xml></xml>"));
    // An empty item file is taken literally and removes all four rows, whereas an empty catalogue
    // leaves its libraries alone.
    EXPECT_EQ(QueryOne(db, "select count(*) from tav_listenLibItem where libId = 7"), "0");
    // The one row left is that of library 8, since a merge deletes only within the library asked
    // for.
    EXPECT_EQ(QueryOne(db, "select count(*) from tav_listenLibItem"), "1");
    ExpectNoProblems();
}

}  // namespace
