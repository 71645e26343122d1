// Album and film catalogues, the filtered film list, the uploaded and the shared dubbings:
// preview pictures, filters, paging, pseudo names and the escapes of stored texts.
#include "pages/load_error_page.h"
#include "pages/template_page_factory.h"
#include "tavurin/runner/tav_runner.h"
#include "tests/pages_dubbing/dubbing_page_test.h"

namespace {

using dubtest::FilmRow;
using dubtest::ShareRow;
using dubtest::UploadRow;
using pagetest::Gbk;

// Fills the catalogue, upload and share tables, renders the list templates with different queries
// and filters, and checks which rows come out, in which order and with which texts. The fixture
// writes the dump templates, so a test only adds rows and files before it calls Render. Files
// matter as much as rows: a cached picture, a downloaded dubbing or a ready film package changes
// the status markers of its row. Rows are read back through UNIT_INFO, while totals and page
// numbers are single markers that can differ from the number of rows listed.
const char kPng[] = "\x89PNG\r\n\x1a\n";

class DubbingListPagesTest : public dubtest::DubbingPageTest {
  protected:
    // Runs anew for every test, since GoogleTest builds a fixture object for each, and after the
    // base constructor has logged the pupil in.
    DubbingListPagesTest() {
        for (const char* name :
             {"dub_album.tpl", "dub_album_detial.tpl", "dub_list.tpl",
              "main_kydsdubmyupload_list.tpl", "pop_nkydsdubmyupload_list.tpl",
              "dubmyupload_list.tpl", "dubshare_list.tpl", "my_dubshare_list.tpl"}) {
            WriteDumpTemplate(name);
        }
    }
    // The name must equal the last part of the preview address, as the pages look a picture up by
    // that name. The default bytes are just the eight-byte PNG signature, which is enough to count
    // as a picture.
    void CachePicture(const std::string& name, const std::string& bytes = kPng) {
        WriteFile("activity_img_dl/dubbing/" + name, bytes);
    }
    // Collects one marker from all rows in page order, so a single comparison covers the values,
    // their order and the row count.
    std::vector<std::string> Ids(const tavtest::RenderedPage& page,
                                 const char* marker = "UNIT_ID") {
        std::vector<std::string> ids;
        for (const tmpl::row& r : page.rows("UNIT_INFO")) ids.push_back(tavtest::Cell(r, marker));
        return ids;
    }
};

TEST_F(DubbingListPagesTest, EveryTemplateNameHasItsListPage) {
    for (const char* name : {"dub_album.tpl", "dub_album_detial.tpl", "dub_list.tpl",
                             "main_kydsdubmyupload_list.tpl", "pop_nkydsdubmyupload_list.tpl",
                             "dubmyupload_list.tpl", "dubshare_list.tpl", "my_dubshare_list.tpl"}) {
        // The name must be known to the factory, and the page must also be served with no query
        // and no rows added by the test.
        EXPECT_TRUE(TemplatePageFactory::HasPageClass(name)) << name;
        EXPECT_TRUE(Render(name).served) << name;
    }
}

TEST_F(DubbingListPagesTest, AlbumsShowTheirPreviewPictureFromTheCacheOrTheWeb) {
    const std::string base = runner().GetServerBaseUrl();
    // Each row stands for one case: no picture, a server-relative path, an unknown deletion flag,
    // a full web address, a deleted album, and a path ending in two dots. A NULL flag fails an SQL
    // comparison with 0, which is why album 3 is expected to drop out with album 5.
    Exec(
        "INSERT INTO tav_cartoonAlbumList (unitId, unitName, previewImg, enable, isDelete, "
        "priority,"
        " cartoonCount) VALUES (1,'<b>A</b>','',1,0,3,7), (2,'B','res/img/a.png',1,0,0,0),"
        " (3,'C','http://cdn/x/b.jpg',1,NULL,0,0), (4,'D','https://cdn/x/c.jpg',1,0,0,0),"
        " (5,'Gone','',1,1,0,0), (6,'E','res/..',1,0,0,0)");
    CachePicture("a.png");
    const tavtest::RenderedPage page = Render("dub_album.tpl");
    ASSERT_EQ(Ids(page), (std::vector<std::string>{"1", "2", "4", "6"}))
        << "deleted albums and albums whose deletion flag is unknown are left out";
    EXPECT_EQ(page.cell("UNIT_INFO", 0, "UNIT_NAME"), "&lt;b&gt;A&lt;/b&gt;");
    EXPECT_EQ(page.cell("UNIT_INFO", 0, "UNIT_CARTOONCOUNT"), "7");
    EXPECT_EQ(page.cell("UNIT_INFO", 0, "UNIT_PRIORITY"), "3");
    struct Pic {
        const char* hasPic;
        std::string local;
        std::string web;
    };
    // One entry for each listed album, so the indexes stand for albums 1, 2, 4 and 6. A cached
    // picture needs no web address. Without one, the page gives both the place in the cache and
    // the address to load from, and a relative path gets the server base in front. For the name
    // with two dots the local path stays empty, as it would point outside the cache folder.
    const Pic pics[] = {
        {"0", "", ""},
        {"1", "../activity_img_dl/dubbing/a.png", ""},
        {"0", "../activity_img_dl/dubbing/c.jpg", "https://cdn/x/c.jpg"},
        {"0", "", base + "res/.."},  // a name that is no file of the cache folder
    };
    for (size_t i = 0; i < std::size(pics); ++i) {
        EXPECT_EQ(page.cell("UNIT_INFO", i, "UNIT_HAS_PIC"), pics[i].hasPic) << i;
        EXPECT_EQ(page.cell("UNIT_INFO", i, "UNIT_IMG_LOCAL"), pics[i].local) << i;
        EXPECT_EQ(page.cell("UNIT_INFO", i, "UNIT_IMG_WEB"), pics[i].web) << i;
    }
}

TEST_F(DubbingListPagesTest, AlbumDetailListsTheAlbumsFilmsWithTheFirstOpen) {
    AddFilm({.unitId = 10, .name = "F10", .albumUnitId = 5});
    // Marked deleted and still expected below: the album detail lists such films, while the film
    // list page leaves them out.
    AddFilm({.unitId = 11, .name = "F11", .isDel = 1, .isNew = 1, .albumUnitId = 5});
    AddFilm({.unitId = 12, .unitType = 7, .albumUnitId = 5});
    AddFilm({.unitId = 13, .albumUnitId = 6});
    // Only film 11 gets a package on disk, so it alone may report already_zipfile.
    MarkFilmReady(11);
    const tavtest::RenderedPage page = Render(
        "dub_album_detial.tpl", "unitId=5&unitName=%3Cb%3E%20Tom&unitCartoonCount=3&caller=x\"y");
    EXPECT_EQ(page.text("UNIT_ID"), "5");
    EXPECT_EQ(page.text("UNIT_NAME"), "&lt;b&gt; Tom");
    EXPECT_EQ(page.text("UNIT_CARTOONCOUNT"), "3");
    EXPECT_EQ(page.text("_CALLER_"), "x%22y");
    ASSERT_EQ(Ids(page), (std::vector<std::string>{"10", "11", "12"}));
    EXPECT_EQ(Ids(page, "UNIT_IS_OPEN"), (std::vector<std::string>{"1", "0", "0"}));
    // Film 12 is stored with type 7; the page prints 131 for every film whatever the stored type.
    EXPECT_EQ(Ids(page, "UNIT_TYPE"), (std::vector<std::string>{"131", "131", "131"}));
    EXPECT_EQ(Ids(page, "UNIT_ZIP_STATUS"),
              (std::vector<std::string>{"none_zipfile", "already_zipfile", "none_zipfile"}));
    EXPECT_EQ(page.cell("UNIT_INFO", 1, "UNIT_IS_NEW"), "1");
    EXPECT_EQ(page.cell("UNIT_INFO", 0, "UNIT_ZIPFILE"), "http://res/f.zip");

    // With no unitId the page must not fall back to listing the films of all albums.
    const tavtest::RenderedPage none = Render("dub_album_detial.tpl");
    EXPECT_EQ(none.text("UNIT_NAME"), "");
    EXPECT_TRUE(none.rows("UNIT_INFO").empty());
}

TEST_F(DubbingListPagesTest, FilmListFollowsTheSelectionAndKeepsTheUploads) {
    // Films 1 to 3 differ in the three filter fields. Film 4 is deleted and film 5 has another
    // unit type; both match the voice type of the first case and must still be missing.
    AddFilm({.unitId = 1, .difficulty = 1, .filmType = 2, .voiceType = 2});
    AddFilm({.unitId = 2, .difficulty = 0, .filmType = 3, .voiceType = 2});
    AddFilm({.unitId = 3, .difficulty = 0, .filmType = 2, .voiceType = 1});
    AddFilm({.unitId = 4, .isDel = 1, .voiceType = 2});
    AddFilm({.unitId = 5, .unitType = 130, .voiceType = 2});
    // Present only so that the row count at the end can show that rendering the film list removes
    // no upload.
    AddUpload({.cartoonId = 1});
    struct Case {
        const char* difficulty;
        const char* voiceType;
        const char* filmType;
        std::vector<std::string> ids;
    };
    // Difficulty uses -1 for no filter because 0 is a real level, whereas film type uses 0, and a
    // text that is no number acts the same. In the last case film 1 has the difficulty and film 3
    // the voice type, but no film has both, so the list is empty.
    const Case cases[] = {
        {"-1", "2", "0", {"1", "2"}},  // any difficulty and film type
        {"0", "2", "0", {"2"}},        // difficulty 0 is a filter
        {"-1", "2", "2", {"1"}},      {"-1", "1", "x", {"3"}}, {"1", "1", "0", {}},
    };
    for (const Case& c : cases) {
        // The order here is difficulty, voice type, film type; SetCartoonFilters takes voice type,
        // film type, difficulty. All are plain texts or lists of the same shape, so a swap would
        // compile.
        runner().SetSelectedCartoonFilters(c.difficulty, c.voiceType, c.filmType);
        const tavtest::RenderedPage page = Render("dub_list.tpl");
        EXPECT_TRUE(page.has("UNIT_INFO"));
        EXPECT_EQ(Ids(page), c.ids) << c.difficulty << " " << c.voiceType << " " << c.filmType;
    }
    EXPECT_EQ(RowCount("tav_filmMyDubUpload"), "1") << "the film list leaves the upload list alone";
}

TEST_F(DubbingListPagesTest, OptionNamesOfTwoCharactersAreSpacedApart) {
    // Rendered before any options are set, to show that the marker is then absent altogether.
    const tavtest::RenderedPage empty = Render("dub_list.tpl");
    EXPECT_FALSE(empty.has("UNIT_VOICETYPE_PARAM"));
    runner().SetCartoonFilters({{"2", Gbk("男声")}, {"1", Gbk("女声音")}},
                               {{"0", "easy"}, {"1", "a<b"}}, {{"1", Gbk("简单")}});
    const tavtest::RenderedPage page = Render("dub_list.tpl");
    ASSERT_EQ(page.rows("UNIT_VOICETYPE_PARAM").size(), 2u);
    // Key 2 was given first, yet key 1 leads: options come out by key and not in the order they
    // were passed.
    EXPECT_EQ(page.cell("UNIT_VOICETYPE_PARAM", 0, "UNIT_VOICETYPE_VALUE"), "1");
    EXPECT_EQ(page.cell("UNIT_VOICETYPE_PARAM", 0, "UNIT_VOICETYPE_NAME"), Gbk("女声音"));
    EXPECT_EQ(page.cell("UNIT_VOICETYPE_PARAM", 1, "UNIT_VOICETYPE_NAME"),
              Gbk("男") + "&nbsp;&nbsp;&nbsp;" + Gbk("声"));
    // Two Chinese characters take four bytes in GBK, the same length as this word, so a test of
    // the byte length alone would space it apart by mistake.
    EXPECT_EQ(page.cell("UNIT_FILMTYPE_PARAM", 0, "UNIT_FILMTYPE_NAME"), "easy")
        << "four single-byte characters are no two-character name";
    EXPECT_EQ(page.cell("UNIT_FILMTYPE_PARAM", 1, "UNIT_FILMTYPE_NAME"), "a&lt;b");
    EXPECT_EQ(page.cell("UNIT_DIFFICULTY_PARAM", 0, "UNIT_DIFFICULTY_NAME"),
              Gbk("简") + "&nbsp;&nbsp;&nbsp;" + Gbk("单"));
}

TEST_F(DubbingListPagesTest, UploadListPagesItsRows) {
    const std::string columns = "resultId, userId, cartoonId, score, paramData";
    // The cartoonId runs from 0 to 249 in step with the insert order, so the first id on a page
    // equals its offset.
    AddRows(250, "tav_filmMyDubUpload", columns, "1, 1001, i, 0, 'stage1'");
    // A second group under another paramData; if the filter were lost, the record count would be
    // 270 instead of 250.
    AddRows(20, "tav_filmMyDubUpload", columns, "1, 1001, 1000 + i, 0, 'other'");
    AddFilm({.unitId = 7, .name = "Seven"});
    AddFilm({.unitId = 8, .isDel = 1});
    struct Case {
        const char* query;
        const char* pageNo;
        const char* pageNum;
        size_t rows;
        const char* firstId;
    };
    // The pageNo in the query counts from 0 and the page prints it plus one: pageNo=2 with 100
    // rows a page starts at row 200, shows the last 50 and prints 3. A negative pageNo becomes 0,
    // and a page size that is zero, negative or no number becomes 100. The last row needs
    // arithmetic wider than 32 bits, both for the printed 2147483648 and for the offset.
    const Case cases[] = {
        {"paramData=stage1", "1", "100", 100, "0"},
        {"paramData=stage1&pageNo=-3&pageNum=0", "1", "100", 100, "0"},
        {"paramData=stage1&pageNum=x", "1", "100", 100, "0"},
        {"paramData=stage1&pageNo=1&pageNum=-5", "2", "100", 100, "100"},
        {"paramData=stage1&pageNo=2&pageNum=100", "3", "100", 50, "200"},
        {"paramData=stage1&pageNo=3&pageNum=100", "4", "100", 0, nullptr},
        {"paramData=stage1&pageNo=2147483647&pageNum=2147483647", "2147483648", "2147483647", 0,
         nullptr},
    };
    for (const Case& c : cases) {
        const tavtest::RenderedPage page = Render("main_kydsdubmyupload_list.tpl", c.query);
        EXPECT_EQ(page.text("PAGE_NO"), c.pageNo) << c.query;
        EXPECT_EQ(page.text("PAGE_NUM"), c.pageNum) << c.query;
        EXPECT_EQ(page.text("RECORD_COUNT"), "250") << c.query;
        ASSERT_EQ(page.rows("UNIT_INFO").size(), c.rows) << c.query;
        // Pages past the end have no first row, which the cases mark with a null id.
        if (c.firstId) {
            EXPECT_EQ(page.cell("UNIT_INFO", 0, "UNIT_ID"), c.firstId) << c.query;
        }
    }
    const tavtest::RenderedPage page =
        Render("dubmyupload_list.tpl", "paramData=stage1&pageNum=100");
    // 250 rows at 100 a page are rounded up to 3 pages.
    EXPECT_EQ(page.text("PAGE_NUMS"), "3");
    EXPECT_FALSE(page.has("PARAMDATA"));
    // The options come from the film catalogue and not from the uploads; film 8 is deleted and
    // left out.
    ASSERT_EQ(page.rows("OPTION_INFO").size(), 1u);
    EXPECT_EQ(page.cell("OPTION_INFO", 0, "OP_UNIT_ID"), "7");
    EXPECT_EQ(page.cell("OPTION_INFO", 0, "OP_UNIT_NAME"), "Seven");

    const tavtest::RenderedPage other = Render("pop_nkydsdubmyupload_list.tpl", "paramData=other");
    EXPECT_EQ(other.text("PARAMDATA"), "other");
    EXPECT_EQ(other.text("RECORD_COUNT"), "20");
    EXPECT_EQ(other.text("PAGE_NUMS"), "1");

    // An unmatched paramData gives zero pages, yet the row marker is still set, with no rows, and
    // the film options remain.
    const tavtest::RenderedPage none = Render("main_kydsdubmyupload_list.tpl", "paramData=none\"x");
    EXPECT_EQ(none.text("PARAMDATA"), "none%22x");
    EXPECT_EQ(none.text("PAGE_NUMS"), "0");
    EXPECT_EQ(none.text("RECORD_COUNT"), "0");
    EXPECT_TRUE(none.has("UNIT_INFO"));
    EXPECT_EQ(none.rows("OPTION_INFO").size(), 1u);
}

TEST_F(DubbingListPagesTest, UploadRowsNameScoreTimeAndMedia) {
    // The 999 milliseconds must be cut off; rounding would show the next second.
    const int64_t createdMs = now() * 1000 + 999;
    AddUpload({.cartoonId = 3,
               .cartoonTitle = "My <Cartoon>",
               .score = 90,
               .createTime = createdMs,
               .videoUrl = "http://v/dub/abc.mp4",
               .previewImg = "http://p/pic.png",
               .zipUrl = "z.zip"});
    // The address ends in a slash and so names no file, and the title is stored as UTF-8 although
    // the page delivers GBK.
    AddUpload({.cartoonId = 4,
               .cartoonTitle = "猫",
               .score = 85.5,
               .videoUrl = "http://v/dub/",
               .previewImg = "img/bad.png"});
    AddUpload({.cartoonId = 5, .videoUrl = "http://v/.."});
    // Stands for a finished download, found by the last part of the video address.
    WriteFile("film_wav_dl/abc.mp4", "mp4");
    CachePicture("pic.png");
    CachePicture("bad.png", "not a picture");
    const std::string time = Stamp(now());
    const std::string timeText = time.substr(0, 4) + "-" + time.substr(4, 2) + "-" +
                                 time.substr(6, 2) + " " + time.substr(8, 2) + ":" +
                                 time.substr(10, 2) + ":" + time.substr(12, 2);
    const std::string sep = "   @   ";
    const std::string fen = Gbk("分");
    for (const char* name : {"main_kydsdubmyupload_list.tpl", "dubmyupload_list.tpl"}) {
        // The two kinds of page differ only in the score inside the pseudo name: a whole score
        // reads 90 on the contest page and 90.0 on the other. UNIT_SCORE is 90 on both.
        const bool contest = std::string(name) != "dubmyupload_list.tpl";
        const tavtest::RenderedPage page = Render(name, "paramData=stage1");
        ASSERT_EQ(page.rows("UNIT_INFO").size(), 3u) << name;
        EXPECT_EQ(page.cell("UNIT_INFO", 0, "UNIT_TYPE"), "131");
        EXPECT_EQ(page.cell("UNIT_INFO", 0, "UNIT_NAME"), "My &lt;Cartoon&gt;");
        EXPECT_EQ(page.cell("UNIT_INFO", 0, "UNIT_SCORE"), "90");
        EXPECT_EQ(page.cell("UNIT_INFO", 1, "UNIT_SCORE"), "85.5");
        EXPECT_EQ(page.cell("UNIT_INFO", 0, "UNIT_CREATETIME"), timeText);
        // The Base64 form carries the raw title, so it must not hold the HTML escapes that
        // UNIT_NAME has.
        EXPECT_EQ(tavpages::DecodeBase64Text(page.cell("UNIT_INFO", 0, "B64_UNIT_NAME_PSEUDO")),
                  "My <Cartoon>" + sep + (contest ? "90" : "90.0") + fen + sep + timeText)
            << name;
        // Compares only the title, the separator and the four characters of 85.5, which leaves out
        // the time, as this row was added without one.
        EXPECT_EQ(tavpages::DecodeBase64Text(page.cell("UNIT_INFO", 1, "B64_UNIT_NAME_PSEUDO"))
                      .substr(0, Gbk("猫").size() + sep.size() + 4),
                  Gbk("猫") + sep + "85.5");
        EXPECT_EQ(page.cell("UNIT_INFO", 0, "UNIT_HAS_PIC"), "1");
        EXPECT_EQ(page.cell("UNIT_INFO", 0, "UNIT_IMG_WEB"), "");
        EXPECT_EQ(page.cell("UNIT_INFO", 1, "UNIT_HAS_PIC"), "0")
            << "a cached file that is no picture";
        // The web address is given again, as if nothing had been cached, so the picture can still
        // be loaded.
        EXPECT_EQ(page.cell("UNIT_INFO", 1, "UNIT_IMG_WEB"),
                  runner().GetServerBaseUrl() + "img/bad.png");
        EXPECT_EQ(page.cell("UNIT_INFO", 0, "DUBBING_MP3FILE"), "http://v/dub/abc.mp4");
        EXPECT_EQ(page.cell("UNIT_INFO", 0, "UNIT_ZIP_STATUS"), "already_zipfile");
        EXPECT_EQ(page.cell("UNIT_INFO", 0, "UNIT_MP4DOWNLOADPATH"),
                  "tavapp://webapps/film_wav_dl/abc.mp4");
        EXPECT_EQ(page.cell("UNIT_INFO", 1, "UNIT_ZIP_STATUS"), "none_zipfile");
        EXPECT_EQ(page.cell("UNIT_INFO", 1, "UNIT_MP4DOWNLOADPATH"), "");
        EXPECT_EQ(page.cell("UNIT_INFO", 2, "UNIT_MP4DOWNLOADPATH"), "")
            << "a name leaving its folder";
        EXPECT_EQ(page.cell("UNIT_INFO", 0, "UNIT_ZIPFILE"), "z.zip");
        EXPECT_NE(page.cell("UNIT_INFO", 0, "UNIT_ID_PSEUDO"),
                  page.cell("UNIT_INFO", 1, "UNIT_ID_PSEUDO"));
    }
}

TEST_F(DubbingListPagesTest, ShareListCountsAndMarksTheListedShares) {
    AddFilm({.unitId = 1, .name = "Tom", .previewImg = "http://p/t.png", .zipUrl = "t.zip"});
    // A duplicate unit in the catalogue: the shares of unit 1 must not be listed twice and must
    // keep the name of the first row.
    AddFilm({.unitId = 1, .name = "Second row of unit 1"});
    AddFilm({.unitId = 2, .name = "Jerry"});
    AddFilm({.unitId = 3, .name = "Deleted", .isDel = 1});
    MarkFilmReady(1);
    WriteFile("film_wav_dl/local.mp3", "mp3");
    CachePicture("t.png");
    // Inserted oldest first; listed newest first.
    AddShare({.unitId = 1, .publicName = "", .publicType = 0, .mp3File = "local.mp3"});  // _ID 1
    // A web address counts as an existing dubbing without a local file, while a bare file name, as
    // in share 5, must be found on disk.
    AddShare({.unitId = 2, .userId = 2002, .mp3File = "https://s/y.mp3"});               // 2
    AddShare({.unitId = 3});                                              // 3: no unit
    AddShare({.unitId = 1, .publicType = 98});                            // 4: hidden
    AddShare({.unitId = 2, .mp3File = "missing.mp3"});                    // 5: no file
    AddShare({.unitId = 1, .isDel = 1});                                  // 6: deleted
    AddShare({.unitId = 1, .userId = 2002, .publicName = "<i>Bob</i>"});  // 7

    const tavtest::RenderedPage page = Render("dubshare_list.tpl");
    EXPECT_EQ(page.text("REF_UNITID"), "0");
    EXPECT_EQ(page.text("PAGE_NO"), "1");
    EXPECT_EQ(page.text("PAGE_NUM"), "100");
    EXPECT_EQ(page.text("PAGE_NUMS"), "1");
    // Seven rows less the deleted one make six; shares 3 and 5 drop out of the count as well.
    // Share 4 is hidden but still counted, so the total is 4 while three rows are listed.
    EXPECT_EQ(page.text("RECORD_COUNT"), "4")
        << "six rows less the missing unit and the missing file";
    // Tom, Jerry and the duplicate row of unit 1; the options are not reduced to one for each
    // unit.
    EXPECT_EQ(page.rows("OPTION_INFO").size(), 3u);
    ASSERT_EQ(Ids(page, "UNIT_ID_PSEUDO"), (std::vector<std::string>{"7", "2", "1"}));
    EXPECT_EQ(page.cell("UNIT_INFO", 0, "UNIT_NAME_PSEUDO"), "Tom@&lt;i&gt;Bob&lt;/i&gt;");
    EXPECT_EQ(tavpages::DecodeBase64Text(page.cell("UNIT_INFO", 0, "B64_UNIT_NAME_PSEUDO")),
              "Tom@<i>Bob</i>");
    // Only share 1 belongs to the logged-in pupil 1001, so it alone offers deletion.
    EXPECT_EQ(Ids(page, "IS_ME_SHARE"), (std::vector<std::string>{"0", "0", "1"}));
    EXPECT_EQ(Ids(page, "CSS_SHARE_BTN"),
              (std::vector<std::string>{"add_share_btn", "add_share_btn", "delete_share_btn"}));
    EXPECT_EQ(page.cell("UNIT_INFO", 2, "PUBLIC_NAME"), Gbk("匿名"));
    EXPECT_EQ(page.cell("UNIT_INFO", 2, "UNIT_NAME_PSEUDO"), "Tom@" + Gbk("匿名"));
    // Shares 7 and 1 use the same ready film, so the film package alone is not enough: the dubbing
    // file must be on disk too.
    EXPECT_EQ(Ids(page, "UNIT_ZIP_STATUS"),
              (std::vector<std::string>{"none_zipfile", "none_zipfile", "already_zipfile"}))
        << "a web-address dubbing not yet downloaded is not ready";
    EXPECT_EQ(page.cell("UNIT_INFO", 2, "UNIT_HAS_PIC"), "1");
    EXPECT_EQ(page.cell("UNIT_INFO", 2, "UNIT_IMG_LOCAL"), "../activity_img_dl/dubbing/t.png");
    EXPECT_EQ(page.cell("UNIT_INFO", 2, "UNIT_ZIPFILE"), "t.zip");
    EXPECT_EQ(page.cell("UNIT_INFO", 1, "UNIT_NAME"), "Jerry");

    const tavtest::RenderedPage unit2 = Render("dubshare_list.tpl", "refUnitId=2");
    EXPECT_EQ(unit2.text("REF_UNITID"), "2");
    EXPECT_EQ(Ids(unit2, "UNIT_ID_PSEUDO"), (std::vector<std::string>{"2"}));
    // Unit 2 has shares 2 and 5, and the missing file of share 5 lowers the count from 2 to 1.
    EXPECT_EQ(unit2.text("RECORD_COUNT"), "1");
    // A negative unit is read as 0, which means no filter.
    const tavtest::RenderedPage negative = Render("dubshare_list.tpl", "refUnitId=-4");
    EXPECT_EQ(negative.text("REF_UNITID"), "0");
    EXPECT_EQ(negative.rows("UNIT_INFO").size(), 3u);

    const tavtest::RenderedPage mine = Render("my_dubshare_list.tpl");
    EXPECT_FALSE(mine.has("PAGE_NO"));
    // Shares 1, 3, 4 and 5 are the pupil's and not deleted. Three of them are not listed, but here
    // the total stays at 4, unlike on the public list.
    EXPECT_EQ(mine.text("RECORD_COUNT"), "4") << "the rows of the pupil, never lowered";
    EXPECT_EQ(Ids(mine, "REC_ID"), (std::vector<std::string>{"1"}));
    // These markers are not filled on the pupil's own list, which identifies a row by REC_ID.
    EXPECT_EQ(mine.cell("UNIT_INFO", 0, "IS_ME_SHARE"), "<unset>");
    EXPECT_EQ(mine.cell("UNIT_INFO", 0, "UNIT_ID_PSEUDO"), "<unset>");
}

TEST_F(DubbingListPagesTest, ShareListPagesFromTheUncountedRows) {
    // Needed because shares whose unit is not in the catalogue are dropped.
    AddFilm({.unitId = 1});
    AddRows(250, "tav_filmsharedtrack",
            "unitId, userId, publicName, publicType, mp3File, fraction, taskTime, isPublished, "
            "isReady, isDel",
            "1, 1001, 'A', 1, 'http://s/a.mp3', 0, '', 1, 1, 0");
    const tavtest::RenderedPage last = Render("dubshare_list.tpl", "pageNo=2&pageNum=100");
    EXPECT_EQ(last.text("PAGE_NUMS"), "3");
    EXPECT_EQ(last.text("PAGE_NO"), "3");
    ASSERT_EQ(last.rows("UNIT_INFO").size(), 50u);
    // Newest first, the third page skips ids 250 to 51 and so runs from 50 down to 1.
    EXPECT_EQ(last.cell("UNIT_INFO", 0, "UNIT_ID_PSEUDO"), "50");
    EXPECT_EQ(last.cell("UNIT_INFO", 49, "UNIT_ID_PSEUDO"), "1");
    // Past the end the rows are gone but the total is kept.
    const tavtest::RenderedPage beyond = Render("dubshare_list.tpl", "pageNo=5");
    EXPECT_TRUE(beyond.rows("UNIT_INFO").empty());
    EXPECT_EQ(beyond.text("RECORD_COUNT"), "250");
}

TEST_F(DubbingListPagesTest, WithoutAPupilTheListsRenderWithoutRows) {
    // Closing the database takes away the source of the rows while the runner keeps working. The
    // pages must still be served and echo their query values; markers that depend on the tables
    // are absent, not empty.
    runner().CloseUserDatabase(0);
    const tavtest::RenderedPage share = Render("dubshare_list.tpl", "refUnitId=3");
    EXPECT_TRUE(share.served);
    EXPECT_EQ(share.text("REF_UNITID"), "3");
    EXPECT_FALSE(share.has("OPTION_INFO"));
    const tavtest::RenderedPage upload = Render("main_kydsdubmyupload_list.tpl", "paramData=p");
    EXPECT_EQ(upload.text("PARAMDATA"), "p");
    EXPECT_FALSE(upload.has("PAGE_NO"));
}

}  // namespace
