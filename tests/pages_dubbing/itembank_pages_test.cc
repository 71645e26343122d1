// Item-bank pages: the tag tree of the pupil's grade, the item lists with their filters and
// paging, and one item as a test with its audio state.
#include "pages/dubbing/itembank_pages.h"

#include "pages/exam/exam_support.h"
#include "tavurin/runner/tav_runner.h"
#include "tests/pages_dubbing/dubbing_page_test.h"
#include "tests/support/db_rows.h"
#include "tests/support/test_media.h"

namespace {

using pagetest::Gbk;

// Base64 of a text, standard alphabet, without the "=" fill.
std::string B64(const std::string& bytes) { return tavtest::Base64(bytes, /*padded=*/false); }

// Fixture for the item-bank pages. A test seeds library and item rows in the system database, sets
// the grade or modules on the runner, renders a page and reads its template variables back. The
// constructor writes a dump template per page name, and its starting grade matches g8 in
// gradRange, so a test that sets no grade sees the libraries listing g8.
class ItemBankPagesTest : public dubtest::DubbingPageTest {
  protected:
    ItemBankPagesTest() {
        for (const char* name :
             {"grammarlib_list.tpl", "lexionlib_list.tpl", "listenlib_list.tpl",
              "grammarlib_list_ifm.tpl", "lexionlib_list_ifm.tpl", "listenlib_list_ifm.tpl",
              "pop_grammartest.tpl", "pop_lexiontest.tpl", "pop_listentest.tpl"}) {
            WriteDumpTemplate(name);
        }
        runner().SetCurUserGradeName(Gbk("八年级"));
    }
    // The ASSERT leaves just this helper, not the test that called it: a bad statement marks the
    // test as failed, but the caller carries on with the row missing. The first failure reported
    // is therefore the one to read.
    void SysExec(const std::string& sql, const sql::Values& values = {}) {
        sql::RecordSet set(runner().OpenSystemDatabase().handle());
        ASSERT_TRUE(set.query(sql, values)) << sql << ": " << set.errorMessage();
    }
    // A library counts as installed when libXml_old equals libXml. With `installed` false the old
    // value is empty, and both the catalogue and the item list are expected to pass the library
    // over. `grades` is the comma-separated gradRange, and `scheme` is the JSON text that Scheme
    // builds, or broken text on purpose.
    void AddLibrary(const std::string& table, int libId, const std::string& grades,
                    const std::string& scheme, bool installed = true) {
        SysExec("INSERT INTO " + table +
                    " (libId, gradRange, schemeId, libXml, libXml_old, tagScheme)"
                    " VALUES (?,?,1,'x.xml',?,?)",
                {libId, grades, installed ? "x.xml" : "", scheme});
    }
    // An item whose content file is <lib>/<id>.xml below unit_zip_dl (written when `xml` is set).
    void AddItem(const std::string& table, int id, int libId, const std::string& tags,
                 const std::string& xml, int hitCount = 0, bool current = true) {
        // The same string goes into the row and names the file below, so the two cannot drift
        // apart. Library 2 and item 7 give Lib/2/7.xml.
        const std::string cnt = "Lib/" + std::to_string(libId) + "/" + std::to_string(id) + ".xml";
        // An item is up to date when itemCnt_old equals itemCnt. With `current` false the column
        // holds "old", the two differ, and the list is expected to leave the item out.
        SysExec("INSERT INTO " + table +
                    " (_ID, libId, bookId, itemId, itemCnt, itemCnt_old, hitCount, itemTags)"
                    " VALUES (?,?,1,'i',?,?,?,?)",
                {id, libId, cnt, current ? cnt : "old", hitCount, tags});
        // An empty `xml` leaves a row that points at a file which does not exist. The paging and
        // filter tests use such rows because they check row counts and ids, not the content.
        if (!xml.empty()) WriteFile("unit_zip_dl/" + cnt, xml);
    }
    // Builds the tagScheme array: {"A", "A@B"} gives [{"name":"A"},{"name":"A@B"}]. Names are
    // pasted in without JSON escaping, so a quote or backslash in a name would break the text. The
    // size test is true once something follows the opening bracket, which keeps a comma away from
    // the first element.
    static std::string Scheme(const std::vector<std::string>& names) {
        std::string s = "[";
        for (const std::string& n : names)
            s += (s.size() > 1 ? "," : "") + std::string("{\"name\":\"") + n + "\"}";
        return s + "]";
    }
    // Returns the ids in page order, so comparing the result checks the sort order as well as the
    // selection.
    std::vector<std::string> ItemIds(const tavtest::RenderedPage& page) {
        std::vector<std::string> ids;
        for (const tmpl::row& r : page.rows("LIBITEM_INFO"))
            ids.push_back(tavtest::Cell(r, "DATA_ITEMID"));
        return ids;
    }
};

// Each path is split at "@" and a node is made for a prefix not met before. Ids count from 1 in
// order of first appearance, pId 0 marks a root, and tagName is the full path down to the node.
// For "A@B", "A@C" the second path reuses node 1 for A and adds C as node 3 with pId 1.
TEST(TagTree, PathsShareTheNodesOfTheirCommonPrefix) {
    struct Case {
        std::vector<std::string> paths;
        const char* json;
    };
    const Case cases[] = {
        {{"A@B", "A@C", "D"},
         R"([{"id":1,"pId":0,"name":"A","tagName":"A"},{"id":2,"pId":1,"name":"B","tagName":"A@B"},)"
         R"({"id":3,"pId":1,"name":"C","tagName":"A@C"},{"id":4,"pId":0,"name":"D","tagName":"D"}])"},
        // A prefix seen earlier is merged too, not only the one of the path just before.
        {{"A@B", "D", "A@C"},
         R"([{"id":1,"pId":0,"name":"A","tagName":"A"},{"id":2,"pId":1,"name":"B","tagName":"A@B"},)"
         R"({"id":3,"pId":0,"name":"D","tagName":"D"},{"id":4,"pId":1,"name":"C","tagName":"A@C"}])"},
        {{"A@B", "A", "A@B", "A@B@C"},
         R"([{"id":1,"pId":0,"name":"A","tagName":"A"},{"id":2,"pId":1,"name":"B","tagName":"A@B"},)"
         R"({"id":3,"pId":2,"name":"C","tagName":"A@B@C"}])"},
        {{"A@X", "B@X"},
         R"([{"id":1,"pId":0,"name":"A","tagName":"A"},{"id":2,"pId":1,"name":"X","tagName":"A@X"},)"
         R"({"id":3,"pId":0,"name":"B","tagName":"B"},{"id":4,"pId":3,"name":"X","tagName":"B@X"}])"},
        {{"", "A@@B"},
         R"([{"id":1,"pId":0,"name":"A","tagName":"A"},{"id":2,"pId":1,"name":"B","tagName":"A@B"}])"},
        {{"</script>"},
         R"([{"id":1,"pId":0,"name":"\u003c/script\u003e","tagName":"\u003c/script\u003e"}])"},
        {{}, "[]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tavitembank::TagTreeJson(c.paths), c.json) << c.paths.size();
}

// The extension is swapped for ".mp3" in either letter case, provided a name stands before it. A
// bare ".mp3", another extension and an empty name come back unchanged.
TEST(ItemAudio, WavNameOfAnItemMp3) {
    const std::pair<const char*, const char*> cases[] = {
        {"a.mp3", "a.wav"}, {"b.MP3", "b.wav"}, {".mp3", ".mp3"}, {"c.ogg", "c.ogg"}, {"", ""}};
    for (const auto& [in, out] : cases) EXPECT_EQ(tavitembank::WavName(in), out) << in;
}

// The tree comes from the first library that is installed and lists the pupil's grade. The choice
// is made before the scheme is looked at, so an unusable scheme in that library gives an empty
// tree instead of a move to the next library.
TEST_F(ItemBankPagesTest, CatalogueShowsTheTreeOfTheFirstLibraryOfTheGrade) {
    struct Case {
        const char* grade;
        // The libraries of a case get the ids 1, 2 and so on in this order, so "first" means both
        // the lowest id and the earliest insert.
        std::vector<std::tuple<std::string, std::string, bool>> libs;  // grades, scheme, installed
        const char* json;
    };
    const std::string ab = Scheme({"A@B"});
    const char* abJson =
        R"([{"id":1,"pId":0,"name":"A","tagName":"A"},{"id":2,"pId":1,"name":"B","tagName":"A@B"}])";
    const char* dJson = R"([{"id":1,"pId":0,"name":"D","tagName":"D"}])";
    // "g7, g8" does not match g8, because the blank after the comma belongs to the entry. An
    // uninstalled first library is skipped and the second one's D is shown, while an installed
    // first library with an empty scheme ends the search with "[]". An unset grade, a scheme that
    // is an object instead of an array, and text that is not JSON give "[]" too.
    const Case cases[] = {
        {"八年级", {{"g7,g8,g9", ab, true}}, abJson},
        {"八年级", {{"g7, g8", ab, true}}, "[]"},
        {"八年级", {{"g8", ab, false}, {"g8", Scheme({"D"}), true}}, dJson},
        {"八年级", {{"g8", "", true}, {"g8", ab, true}}, "[]"},
        {"高三", {{"g12", Scheme({"D"}), true}}, dJson},
        {"", {{"g8", ab, true}}, "[]"},
        {"八年级", {{"g8", R"({"name":"A"})", true}}, "[]"},
        {"八年级", {{"g8", "not json", true}}, "[]"},
    };
    for (const Case& c : cases) {
        // The database lives on between the cases of this loop, so rows of the previous case must
        // go before ids restart at 1. Clearing the grammar table also prepares the check below
        // that its page stays empty while the lexicon table has libraries.
        for (const char* table :
             {"tav_grammarLibCatalog", "tav_lexiconLibCatalog", "tav_listenLibCatalog"}) {
            SysExec(std::string("DELETE FROM ") + table);
        }
        runner().SetCurUserGradeName(Gbk(c.grade));
        int id = 1;
        for (const auto& [grades, scheme, installed] : c.libs) {
            AddLibrary("tav_lexiconLibCatalog", id++, grades, scheme, installed);
        }
        EXPECT_EQ(Render("lexionlib_list.tpl").text("JSON_ZNODES"), c.json)
            << c.grade << " " << c.libs.size();
        EXPECT_EQ(Render("grammarlib_list.tpl").text("JSON_ZNODES"), "[]")
            << "another bank's table";
    }
    // The scheme is stored as the source literal, without Gbk(), while the expected labels and tag
    // names go through it. This pins the conversion between the stored scheme and the page, for
    // plain labels as well as for a path with "@".
    SysExec("DELETE FROM tav_listenLibCatalog");
    AddLibrary("tav_listenLibCatalog", 1, "g12", Scheme({"听力@对话"}));
    runner().SetCurUserGradeName(Gbk("高三"));
    EXPECT_EQ(Render("listenlib_list.tpl").text("JSON_ZNODES"),
              R"([{"id":1,"pId":0,"name":")" + Gbk("听力") + R"(","tagName":")" + Gbk("听力") +
                  R"("},{"id":2,"pId":1,"name":")" + Gbk("对话") + R"(","tagName":")" +
                  Gbk("听力@对话") + R"("}])");
}

// Items are gathered over the matching libraries before they are cut into pages. Libraries 1 and 2
// count; library 3 is not installed and library 4 is for another grade. Library 1 has an empty
// scheme, which does not keep its items out of the list.
TEST_F(ItemBankPagesTest, ItemListPagesTenItemsOfEveryLibraryOfTheGrade) {
    AddLibrary("tav_grammarLibCatalog", 1, "g3,g8", "");
    AddLibrary("tav_grammarLibCatalog", 2, "g8", Scheme({"A"}));
    AddLibrary("tav_grammarLibCatalog", 3, "g8", Scheme({"A"}), false);
    AddLibrary("tav_grammarLibCatalog", 4, "g9", Scheme({"A"}));
    // Libraries 1 and 2 bring 6 + 5 = 11 items, one more than a page holds, so page 1 has ten rows
    // and page 2 has one. Items 12, 13 and 14 must each be dropped for a different reason; a
    // single one slipping through would give page 2 a second row.
    for (int i = 1; i <= 6; ++i) AddItem("tav_grammarLibItem", i, 1, "A", "");
    for (int i = 7; i <= 11; ++i) AddItem("tav_grammarLibItem", i, 2, "A", "");
    AddItem("tav_grammarLibItem", 12, 3, "A", "");
    AddItem("tav_grammarLibItem", 13, 4, "A", "");
    AddItem("tav_grammarLibItem", 14, 1, "A", "", 0, false);  // content not brought up to date
    struct Case {
        const char* query;
        size_t rows;
        const char* pageNo;
        const char* pb;
        const char* pn;
    };
    // Zero, negative and non-numeric page numbers fall back to 1. A number past the end is not
    // pulled back: page 3 keeps its number, shows no rows and still offers the way back. CLS_PB is
    // enabled above page 1, CLS_PN while further items follow.
    const Case cases[] = {
        {"", 10, "1", "p_cls_disable", "p_cls_enable"},
        {"page=0", 10, "1", "p_cls_disable", "p_cls_enable"},
        {"page=-2", 10, "1", "p_cls_disable", "p_cls_enable"},
        {"page=abc", 10, "1", "p_cls_disable", "p_cls_enable"},
        {"page=2", 1, "2", "p_cls_enable", "p_cls_disable"},
        {"page=3", 0, "3", "p_cls_enable", "p_cls_disable"},
    };
    for (const Case& c : cases) {
        const tavtest::RenderedPage page = Render("grammarlib_list_ifm.tpl", c.query);
        EXPECT_EQ(page.rows("LIBITEM_INFO").size(), c.rows) << c.query;
        EXPECT_EQ(page.text("CUR_PAGENO"), c.pageNo) << c.query;
        EXPECT_EQ(page.text("CLS_PB"), c.pb) << c.query;
        EXPECT_EQ(page.text("CLS_PN"), c.pn) << c.query;
    }
    // With ten items left, page 1 is exactly full and nothing follows. A full page alone therefore
    // must not enable CLS_PN; the page has to know whether an eleventh item exists.
    SysExec("DELETE FROM tav_grammarLibItem WHERE _ID = 11");
    const tavtest::RenderedPage ten = Render("grammarlib_list_ifm.tpl");
    EXPECT_EQ(ten.rows("LIBITEM_INFO").size(), 10u);
    EXPECT_EQ(ten.text("CLS_PN"), "p_cls_disable");

    // For this grade the item loop is not set at all, unlike the page past the end above. The page
    // number and the filter values are still filled in, and a filterHasUsed that is not a number
    // reads as 0.
    runner().SetCurUserGradeName(Gbk("大班"));
    const tavtest::RenderedPage noGrade =
        Render("grammarlib_list_ifm.tpl", "filterHasUsed=abc&tagName=QQ==");
    EXPECT_FALSE(noGrade.has("LIBITEM_INFO"));
    EXPECT_EQ(noGrade.text("CUR_PAGENO"), "1");
    EXPECT_EQ(noGrade.text("FILTER_USEDITEM"), "0");
    // The tag is handed back still in Base64, not decoded: "QQ" stands for "A".
    EXPECT_EQ(noGrade.text("FILTER_TAGNAME"), "QQ");  // the splitter drops the "=" filler
}

// The use counts 5, 0 and 2 are chosen so that order by id (1, 2, 3) and order by use (2, 3, 1)
// differ, and so that one item alone is unused.
TEST_F(ItemBankPagesTest, ItemListFiltersByTagSubtreeUseAndOrdersByUse) {
    // "AB" starts with the letters of "A" but is not below it. Filtering by "A" has to accept "A"
    // itself and paths that go on with "@"; a plain text prefix match would wrongly bring in item
    // 3.
    AddLibrary("tav_listenLibCatalog", 1, "g8", Scheme({"A", "A@B", "AB"}));
    AddItem("tav_listenLibItem", 1, 1, "A", "", 5);
    AddItem("tav_listenLibItem", 2, 1, "A@B", "", 0);
    AddItem("tav_listenLibItem", 3, 1, "AB", "", 2);
    struct Case {
        std::string query;
        std::vector<std::string> ids;
    };
    // The first two queries differ in the "=" fill alone and must select the same items, since the
    // fill is lost when the query is split. filterHasUsed=1 keeps items whose hitCount is 0, so it
    // leaves item 2. Together with tag "AB" nothing remains, because item 3 has been used twice:
    // the two filters narrow each other.
    const Case cases[] = {
        {"tagName=" + B64("A"), {"1", "2"}},
        {"tagName=" + B64("A") + "==", {"1", "2"}},
        {"tagName=" + B64("A@B"), {"2"}},
        {"tagName=" + B64("Z"), {"1", "2", "3"}},  // no tag of the scheme: not narrowed
        {"filterHasUsed=1", {"2"}},
        {"filterHasUsed=1&tagName=" + B64("AB"), {}},
        {"filterHasUsed=0", {"1", "2", "3"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ItemIds(Render("listenlib_list_ifm.tpl", c.query)), c.ids) << c.query;
    // Without a module the rows came in id order. With this one enabled the least used come first:
    // counts 0, 2 and 5 give items 2, 3 and 1.
    runner().SetUserModules({"M_07@1"});
    EXPECT_EQ(ItemIds(Render("listenlib_list_ifm.tpl")), (std::vector<std::string>{"2", "3", "1"}));
    EXPECT_EQ(Render("listenlib_list_ifm.tpl", "filterHasUsed=1").text("FILTER_USEDITEM"), "1");
}

// The same rows are put in two banks because their lists treat an option that holds image data
// differently: the lexicon list draws it, the grammar list prints it.
TEST_F(ItemBankPagesTest, ItemListShowsTagQuestionAndOptions) {
    AddLibrary("tav_lexiconLibCatalog", 1, "g8", "");
    AddLibrary("tav_grammarLibCatalog", 1, "g8", "");
    const std::string png = "data:image/png;base64,iVBORw0KGgo=";
    // The doubled backslashes put the characters \r\n and \n literally into the file, not real
    // line breaks, and the page turns both forms into <br>. The quote in the second option's value
    // checks escaping. The third option has the image prefix with nothing after it and must stay
    // text.
    const std::string xml =
        "<xml><content><![CDATA[Line 1\\r\\nLine 2\\nLine <b>3</b>]]></content><options>"
        "<option><text>apple</text><value>A</value></option>"
        "<option><text>" +
        png +
        "</text><value>B\"</value></option>"
        "<option><text>data:image/</text><value>C</value></option>"
        "</options></xml>";
    // Three states of the content file: complete, absent and not parseable. The last two must not
    // stop the other rows from being listed.
    for (const char* table : {"tav_lexiconLibItem", "tav_grammarLibItem"}) {
        AddItem(table, 1, 1, "Food@Fruit", xml);
        AddItem(table, 2, 1, "Food", "");
        AddItem(table, 3, 1, "Food", "<notxml");
    }
    // The "@" of the stored tag path is shown as "/".
    const std::string tag = "<div class=\"tagTitle\">[Food/Fruit]</div>";
    const std::string question =
        "<div class=\"itemTitle\"><pre style=\"margin:0;\">Line 1<br>Line 2<br>Line "
        "<b>3</b></pre></div>";
    const std::string apple =
        "<div class=\"itemOption\"><pre style=\"margin:0;\">apple</pre></div>";
    const std::string plain =
        "<div class=\"itemOption\"><pre style=\"margin:0;\">data:image/</pre></div>";
    const tavtest::RenderedPage lexicon = Render("lexionlib_list_ifm.tpl");
    ASSERT_EQ(ItemIds(lexicon), (std::vector<std::string>{"1", "2", "3"}));
    // The option's value is printed just for the image option; the text options show their text
    // alone. The order is tag, question, then options as in the file.
    EXPECT_EQ(
        lexicon.cell("LIBITEM_INFO", 0, "LIBITEM_CONTENT"),
        tag + question + apple +
            "<div class=\"itemOption\"><span>B&quot;&nbsp;</span><img style=\"margin:0;\" src=\"" +
            png + "\"></img></div>" + plain);
    EXPECT_EQ(lexicon.cell("LIBITEM_INFO", 1, "LIBITEM_CONTENT"), "") << "no content file";
    // A file that exists but cannot be parsed still gets its tag title, whereas the absent file
    // above leaves the whole cell empty.
    EXPECT_EQ(lexicon.cell("LIBITEM_INFO", 2, "LIBITEM_CONTENT"),
              "<div class=\"tagTitle\">[Food]</div>");
    const tavtest::RenderedPage grammar = Render("grammarlib_list_ifm.tpl");
    EXPECT_EQ(grammar.cell("LIBITEM_INFO", 0, "LIBITEM_CONTENT"),
              tag + question + apple + "<div class=\"itemOption\"><pre style=\"margin:0;\">" + png +
                  "</pre></div>" + plain);
}

// Covers the three test pages with one shared item, then an item without audio, then a request
// without an id. The renders in the middle depend on each other, because showing an item can
// update its row.
TEST_F(ItemBankPagesTest, TestPageShowsTheItemAndRecordsItsAudio) {
    // The content's markup is entity-coded, so the XML parser yields <i>x</i> and the formatting
    // step then keeps it. The empty analysis is there to bring out the page's placeholder text.
    const std::string xml =
        "<xml><content>Q\\r\\n&lt;i&gt;x&lt;/i&gt;</content><answer>B</answer><analysis></analysis>"
        "<options><option><text>one\\n</text><value>A</value></option>"
        "<option><text>data:image/gif;base64,R0lGOD</text><value>B</value></option></options></"
        "xml>";
    // Item 12 has a new audio name that differs from itemMp3_old, the state before the new file
    // has arrived. Item 13 has no audio and a content path that climbs out of the package folder.
    for (const char* table : {"tav_grammarLibItem", "tav_lexiconLibItem", "tav_listenLibItem"}) {
        SysExec(std::string("INSERT INTO ") + table +
                    " (_ID, libId, bookId, itemId, itemCnt, itemMp3, itemMp3_old) VALUES (12, 4, "
                    "5, 'i', ?, ?, ?)",
                {"Lib/12.xml", "res/lib/a.mp3", "res/lib/old.mp3"});
        SysExec(std::string("INSERT INTO ") + table +
                " (_ID, libId, bookId, itemId, itemCnt, itemMp3) VALUES (13, 4, 5, 'i', "
                "'../../secret.xml', '')");
    }
    WriteFile("unit_zip_dl/Lib/12.xml", xml);
    WriteFile("secret.xml", xml);
    const std::string host = runner().GetResourceHost();

    // The id is read up to the first character that is not a digit, so "12abc" opens item 12. The
    // library and book ids come from the row, not from the query. The grammar page sets no play
    // address.
    const tavtest::RenderedPage grammar = Render("pop_grammartest.tpl", "libItemID=12abc");
    EXPECT_EQ(grammar.text("LIBITEM_ID"), "12");
    EXPECT_EQ(grammar.text("LIB_ID"), "4");
    EXPECT_EQ(grammar.text("BOOK_ID"), "5");
    EXPECT_FALSE(grammar.has("MP3_PLAYURL"));
    EXPECT_EQ(grammar.text("LIBITEM_ANSWER"), "B");
    EXPECT_EQ(grammar.text("LIBITEM_ANSWERTIP"), Gbk("(无)"));
    EXPECT_EQ(grammar.text("LIBITEM_CONTENT"), "Q<br><i>x</i>");
    ASSERT_EQ(grammar.rows("LIBITEM_OPTION").size(), 2u);
    EXPECT_EQ(grammar.cell("LIBITEM_OPTION", 0, "LIBITEM_TEXT"), "one<br>");
    // The grammar page prints image data as text here as well; the lexicon page below wraps the
    // same option in an image with its value in front.
    EXPECT_EQ(grammar.cell("LIBITEM_OPTION", 1, "LIBITEM_TEXT"), "data:image/gif;base64,R0lGOD");

    const tavtest::RenderedPage lexicon = Render("pop_lexiontest.tpl", "libItemID=12");
    EXPECT_FALSE(lexicon.has("LIBITEM_ANSWERTIP"));
    // The download address is the resource host followed by itemMp3. The play address keeps just
    // the file name, swaps its extension as WavName does, and puts it under the bank's folder by
    // libId and bookId: res/lib/a.mp3 becomes LexiconLib/4/5/mp3/a.wav.
    EXPECT_EQ(lexicon.text("MP3_DOWNLOADURL"), host + "res/lib/a.mp3");
    EXPECT_EQ(lexicon.text("MP3_PLAYURL"), "../unit_zip_dl/LexiconLib/4/5/mp3/a.wav");
    EXPECT_EQ(lexicon.text("MP3_FILE_STATUS"), "0");
    EXPECT_EQ(lexicon.cell("LIBITEM_OPTION", 0, "LIBITEM_TEXT"),
              "<pre style=\"margin:0;\">one<br></pre>");
    EXPECT_EQ(
        lexicon.cell("LIBITEM_OPTION", 1, "LIBITEM_TEXT"),
        "<span>B&nbsp;</span><img style=\"margin:0;\" src=\"data:image/gif;base64,R0lGOD\"></img>");
    // The render above found no wav file, so it must have left the old audio name in the row. This
    // check has to come before the file is written.
    EXPECT_EQ(tavtest::QueryOne(runner().OpenSystemDatabase(),
                                "SELECT itemMp3_old FROM tav_lexiconLibItem WHERE _ID=12"),
              "res/lib/old.mp3")
        << "the new audio is not on disk yet";
    // Once the wav file exists, the next render reports status 1 and copies itemMp3 into
    // itemMp3_old. Rendering this page therefore writes to the database, and the query after it
    // reads that effect.
    WriteFile("unit_zip_dl/LexiconLib/4/5/mp3/a.wav", "RIFF");
    EXPECT_EQ(Render("pop_lexiontest.tpl", "libItemID=12").text("MP3_FILE_STATUS"), "1");
    EXPECT_EQ(tavtest::QueryOne(runner().OpenSystemDatabase(),
                                "SELECT itemMp3_old FROM tav_lexiconLibItem WHERE _ID=12"),
              "res/lib/a.mp3");

    // Without audio the lexicon page leaves both addresses empty.
    const tavtest::RenderedPage lexiconNoAudio = Render("pop_lexiontest.tpl", "libItemID=13");
    EXPECT_EQ(lexiconNoAudio.text("MP3_DOWNLOADURL"), "");
    EXPECT_EQ(lexiconNoAudio.text("MP3_PLAYURL"), "");
    EXPECT_FALSE(lexiconNoAudio.has("LIBITEM_CONTENT"))
        << "an item file outside the package folder";
    EXPECT_TRUE(lexiconNoAudio.rows("LIBITEM_OPTION").empty());
    // The listen page joins its addresses even when the audio name is empty, leaving the bare host
    // and the bare folder. Status stays 0, so the folder itself does not count as an audio file.
    const tavtest::RenderedPage listenNoAudio = Render("pop_listentest.tpl", "libItemID=13");
    EXPECT_EQ(listenNoAudio.text("MP3_DOWNLOADURL"), host);
    EXPECT_EQ(listenNoAudio.text("MP3_PLAYURL"), "../unit_zip_dl/ListenLib/4/5/mp3/");
    EXPECT_EQ(listenNoAudio.text("MP3_FILE_STATUS"), "0");

    // A missing id reads as 0 and finds no row, so LIB_ID is not set. The option loop is set all
    // the same, as an empty one.
    const tavtest::RenderedPage missing = Render("pop_listentest.tpl");
    EXPECT_EQ(missing.text("LIBITEM_ID"), "0");
    EXPECT_FALSE(missing.has("LIB_ID"));
    EXPECT_TRUE(missing.has("LIBITEM_OPTION"));
    EXPECT_TRUE(missing.rows("LIBITEM_OPTION").empty());
}

// Checks the routing from name to page, with no rows in the database. The list repeats the names
// in the fixture's constructor, so a new page belongs in both.
TEST_F(ItemBankPagesTest, EveryTemplateNameHasItsItemBankPage) {
    for (const char* name :
         {"grammarlib_list.tpl", "lexionlib_list.tpl", "listenlib_list.tpl",
          "grammarlib_list_ifm.tpl", "lexionlib_list_ifm.tpl", "listenlib_list_ifm.tpl",
          "pop_grammartest.tpl", "pop_lexiontest.tpl", "pop_listentest.tpl"}) {
        EXPECT_TRUE(Render(name).served) << name;
    }
}

}  // namespace

// Item texts come from downloaded packages: the authors' plain formatting (a blank to fill in,
// a word in bold, "&nbsp;") shows as formatting; anything that could run script, carry
// attributes or end the item's own block is shown as written.
TEST(ItemTextFormatting, PlainFormattingStaysAndEverythingElseIsText) {
    // Known tags come out in lower case and the forms of br become <br>. A tag with attributes, a
    // stray </br>, or a reference lacking its semicolon or digits is escaped. A closing tag counts
    // only when it matches the innermost open one: in "<b><i>x</b></i>" the </b> meets an open i
    // and becomes text, </i> closes, and the missing </b> is added at the end. That final closing
    // keeps bold from running on into the following items.
    const std::pair<std::string, std::string> cases[] = {
        {"He <u>&nbsp;&nbsp;</u> home.", "He <u>&nbsp;&nbsp;</u> home."},
        {"<B>went</B> <I>to</I> <STRONG>x</STRONG><em>y</em>H<sub>2</sub>O x<sup>2</sup>",
         "<b>went</b> <i>to</i> <strong>x</strong><em>y</em>H<sub>2</sub>O x<sup>2</sup>"},
        {"a<br>b<br/>c<br />d</br>", "a<br>b<br>c<br>d&lt;/br&gt;"},
        {"&#39;&#x4E2D;&amp;", "&#39;&#x4E2D;&amp;"},
        {"Tom & Jerry &; &#; &#x; &nbsp", "Tom &amp; Jerry &amp;; &amp;#; &amp;#x; &amp;nbsp"},
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"<b onclick=\"alert(1)\">x</b>", "&lt;b onclick=&quot;alert(1)&quot;&gt;x&lt;/b&gt;"},
        {"<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"},
        {"</div></pre><b>open", "&lt;/div&gt;&lt;/pre&gt;<b>open</b>"},
        {"<b><i>x</b></i>", "<b><i>x&lt;/b&gt;</i></b>"},
        {"1 < 2 > 0 'q' \"d\"", "1 &lt; 2 &gt; 0 &#39;q&#39; &quot;d&quot;"},
        {"<u", "&lt;u"},
    };
    for (const auto& [text, html] : cases)
        EXPECT_EQ(tavexam::FormattedHtmlText(text), html) << text;
}
