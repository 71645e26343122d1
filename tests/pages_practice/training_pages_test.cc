// Training home page and the unit pages of textbook and extension-book lessons, against a fake
// server on 127.0.0.1: lesson rows two to a row, covers from the cover cache, unit lists by
// type with package states, the cached lesson part list, and word-exercise package paths.
#include "common/des_cipher.h"
#include "common/string_util.h"
#include "database/sql.h"
#include "database/table_definitions.h"
#include "tests/pages_practice/practice_page_test.h"
#include "tests/support/fake_http_server.h"

namespace {

using pagetest::Gbk;
using tavtest::Reply;

// These paths serve twice: to register the fake server's reply, and to look up the requests a page
// made and the form values it sent.
constexpr char kLessonList[] = "/tavGate/api/data/textbook/getLessonList";
constexpr char kBookList[] = "/tavGate/api/data/textbook/getBookList";
constexpr char kPartList[] = "/tavGate/api/data/textbook/getLessonPartList";

// The eight bytes of the PNG signature and then text that is no image data. The pages accept it as
// a cover, so the start of the file is enough for them.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";

// The fake server is a member, so it already runs when the constructor body connects the runner to
// it. Tests register replies, render a page, and then check both the page's variables and the
// recorded requests.
class TrainingPagesTest : public practicetest::PracticePageTest {
  protected:
    TrainingPagesTest() {
        ConnectServer(server_.base_url());
        for (const char* name :
             {"main_training.tpl", "main_training_ifm.tpl", "main_trainingExt_ifm.tpl",
              "main_topic.tpl", "main_topic_ifm.tpl", "main_trainingSpecial.tpl",
              "right_selectmaterial.tpl", "right_selectmaterialExercise.tpl",
              "right_selectmaterialExt.tpl", "right_selectmaterialPhonics.tpl"}) {
            WriteDumpTemplate(name);
        }
    }
    // The server member is destroyed right after this body and before the base class. This is the
    // last point at which the runner can be stopped while the server still exists.
    ~TrainingPagesTest() override { StopRunner(); }  // before the server stops

    // The pupil's rows of the user tables that hold the current books.
    void AddUserRows() {
        // Tests that store a current book call this first. A failing assertion leaves only this
        // helper and not the calling test.
        sql::RecordSet user(runner().OpenSystemDatabase().handle());
        ASSERT_TRUE(user.query("INSERT INTO tav_user (userId, username) VALUES (1001, 'p')"));
        ASSERT_TRUE(user.query("INSERT INTO tav_user_ext (userId) VALUES (1001)"));
    }

    // Adds a row without looking for an existing one, so calling it twice with the same book id
    // makes duplicates; the selection test relies on that. The lesson list is bound as a parameter
    // and may contain quotes.
    void AddExtBook(int bookId, const std::string& name, const std::string& lessonList) {
        sql::Database& db = runner().OpenSystemDatabase();
        sql::Table table(db.handle(), "tav_wordExBookCatalog", tabledef::tav_wordExBookCatalog);
        ASSERT_TRUE(table.query(
            "INSERT INTO tav_wordExBookCatalog (bookId, bookName, lessonList) VALUES (?,?,?)",
            {bookId, name, lessonList}));
    }

    tavtest::FakeHttpServer server_;
};

TEST_F(TrainingPagesTest, HomePageRowsPairLessonsOfTheTextbook) {
    AddUserRows();
    // The query names no book id, so the 31 in the page and in the request can only come from this
    // stored choice.
    ASSERT_TRUE(runner().SetUserCurBookInfo(31, ""));
    Exec(
        "INSERT INTO tav_integrationvalue (actionType, actionValue, relationId, isDel) VALUES (2, "
        "3.5, 11, 0)");
    // A second value for the same lesson under another action type. Taking the wrong row would
    // show 9 and not 3.5.
    Exec(
        "INSERT INTO tav_integrationvalue (actionType, actionValue, relationId, isDel) VALUES (1, "
        "9, 11, 0)");
    server_.reply(kLessonList, Reply::Json(200, R"({"code":0,"data":[
        {"lessonId":11,"lessonName":"第一课","lessonNo":"L1"},{"lessonId":12,"lessonName":"<b>","lessonNo":"L2"},
        {"lessonId":13,"lessonName":"Three","lessonNo":"L3"}]})"));
    WriteFile("activity_img_dl/book/a.png", kPng);
    const tavtest::RenderedPage page = Render(
        "main_training.tpl", "bookType=0&mode=4&bookName=%E8%AF%BE%41+x&picurl=http://h/p/a.png");
    EXPECT_EQ(page.text("BOOK_ID"), "31");
    // The three escapes of the Chinese character are undone and "+" becomes a space, but "%41"
    // stays as written. The expected bytes are UTF-8, whereas the lesson names below are expected
    // in GBK.
    EXPECT_EQ(page.text("BOOK_NAME"), "课%41 x");
    EXPECT_EQ(page.text("BOOK_HAS_PIC"), "1");
    EXPECT_EQ(page.text("BOOK_IMG_LOCAL"), "../activity_img_dl/book/a.png");
    // The web address is left empty once a usable local cover is found; the cases below fill it
    // where the page has to fall back on it.
    EXPECT_EQ(page.text("BOOK_IMG_WEB"), "");
    EXPECT_EQ(page.text("LESSON_ID_0"), "11");
    EXPECT_EQ(page.text("LESSON_NO_0"), "L1");
    // Three lessons make two rows, the second one half filled. Only the very first lesson of the
    // book is marked active.
    ASSERT_EQ(page.rows("LESSON_INFO").size(), 2u);
    EXPECT_EQ(page.cell("LESSON_INFO", 0, "CHOOSE_ACTIVED_1"), "active");
    EXPECT_EQ(page.cell("LESSON_INFO", 0, "CHOOSE_ACTIVED_2"), "blnormal");
    EXPECT_EQ(page.cell("LESSON_INFO", 0, "LESSON_NAME_1"), Gbk("第一课"));
    EXPECT_EQ(page.cell("LESSON_INFO", 0, "LESSON_NAME_2"), "&lt;b&gt;");
    EXPECT_EQ(page.cell("LESSON_INFO", 0, "HAS_SIBLING_ITEM"), "1");
    EXPECT_EQ(page.cell("LESSON_INFO", 0, "INTEGRATION_VALUE1"), "3.5");  // mode 4: action type 2
    // Lesson 12 has no row in the value table and shows 0.
    EXPECT_EQ(page.cell("LESSON_INFO", 0, "INTEGRATION_VALUE2"), "0");
    EXPECT_EQ(page.cell("LESSON_INFO", 1, "LESSON_ID_1"), "13");
    EXPECT_EQ(page.cell("LESSON_INFO", 1, "CHOOSE_ACTIVED_1"), "blnormal");
    EXPECT_EQ(page.cell("LESSON_INFO", 1, "HAS_SIBLING_ITEM"), "0");
    ASSERT_EQ(server_.requests(kLessonList).size(), 1u);
    EXPECT_EQ(server_.requests(kLessonList)[0].form_value("bookId"), "31");

    // Covers: absent, not an image, a name that would leave the cache.
    WriteFile("activity_img_dl/book/b.png", "plain text");
    struct Case {
        const char* picurl;
        const char* hasPic;
        const char* local;
        const char* web;
    };
    // A cover that is absent or is no image still gets its local path, together with the web
    // address to load it from. An address ending in ".." yields no usable file name, and both stay
    // empty.
    const Case cases[] = {
        {"http://h/p/none.png", "0", "../activity_img_dl/book/none.png", "http://h/p/none.png"},
        {"b.png", "0", "../activity_img_dl/book/b.png", "b.png"},
        {"http://h/..", "0", "", ""},
        {"", "0", "", ""}};
    for (const Case& c : cases) {
        const tavtest::RenderedPage p =
            Render("main_training.tpl", std::string("bookType=0&picurl=") + c.picurl);
        EXPECT_EQ(p.text("BOOK_HAS_PIC"), c.hasPic) << c.picurl;
        EXPECT_EQ(p.text("BOOK_IMG_LOCAL"), c.local) << c.picurl;
        EXPECT_EQ(p.text("BOOK_IMG_WEB"), c.web) << c.picurl;
    }

    // Another book type: the bare page.
    const tavtest::RenderedPage bare = Render("main_training.tpl", "bookType=2&bookName=x");
    EXPECT_EQ(bare.text("BOOK_ID"), "0");
    EXPECT_FALSE(bare.has("BOOK_NAME"));
    EXPECT_TRUE(bare.rows("LESSON_INFO").empty());
    // One request from the first render and one from each of the four cover cases. The page for
    // book type 2 asked for nothing.
    EXPECT_EQ(server_.requests(kLessonList).size(), 5u);
}

TEST_F(TrainingPagesTest, HomePageOfAnExtensionBookReadsTheLocalCatalogue) {
    AddUserRows();
    ASSERT_TRUE(runner().SetUserCurBookExtInfo(5, ""));
    // Lesson number 1 occurs twice with different names. Both entries keep their place in the
    // rows, but names are looked up by number, so the first entry shows "Uno" as well.
    AddExtBook(
        5, "Words 5",
        R"([{"lessonNo":1,"lessonName":"One"},{"lessonNo":2,"lessonName":"Two"},{"lessonNo":1,"lessonName":"Uno"}])");
    const tavtest::RenderedPage page = Render("main_training.tpl", "bookType=1&picurl=c/x.jpg");
    EXPECT_EQ(page.text("BOOK_NAME"), "Words 5");
    EXPECT_EQ(page.text("BOOK_IMG_WEB"), "c/x.jpg");
    ASSERT_EQ(page.rows("LESSON_INFO").size(), 2u);
    EXPECT_EQ(page.cell("LESSON_INFO", 0, "LESSON_NAME_1"), "Uno");  // the last name of number 1
    EXPECT_EQ(page.cell("LESSON_INFO", 0, "LESSON_ID_2"), "2");
    EXPECT_EQ(page.cell("LESSON_INFO", 1, "LESSON_ID_1"), "1");
    // Rows of an extension book leave the lesson number text empty and use the number as the id.
    // The variable for the first lesson, set for textbooks, is not set here.
    EXPECT_EQ(page.cell("LESSON_INFO", 0, "LESSON_NO_1"), "");
    EXPECT_FALSE(page.has("LESSON_ID_0"));
    // A name given in the query: the cover address is taken absolute.
    const tavtest::RenderedPage named =
        Render("main_training.tpl", "bookType=1&picurl=c/x.jpg&bookName=N");
    EXPECT_EQ(named.text("BOOK_NAME"), "N");
    EXPECT_EQ(named.text("BOOK_IMG_WEB"), runner().GetServerBaseUrl() + "c/x.jpg");
    // Neither render asks the server for lessons; they come from the catalogue row alone.
    EXPECT_TRUE(server_.requests(kLessonList).empty());
}

TEST_F(TrainingPagesTest, UnitPageSortsUnitsByTypeAndCachesTheList) {
    // One unit each of types 0, 1 and 10. The word unit goes to list A and the other two go to
    // list B. The last remark is a number and not a text.
    const std::string reply = R"({"code":0,"data":[
        {"unitId":1,"unitType":0,"unitName":"Words","zipFiles":"/z/1.zip","remark":"r<1>"},
        {"unitId":2,"unitType":1,"unitName":"Text","picurl":"http://p/2.png","content":"c","zipFiles":"/z/2.zip"},
        {"unitId":3,"unitType":10,"unitName":"Video","remark":7}]})";
    server_.reply(kPartList, Reply::Json(200, reply));
    // Ready states are kept by type and id together. This marks only the text unit, so the word
    // unit must still show as not downloaded.
    runner().SetUnitZipFileReady(1, 2);
    SetRealTime(false);
    tavtest::RenderedPage page = Render(
        "main_training_ifm.tpl", "bookType=0&mode=1&bookId=4&lessonId=9&lessonNo=%E8%AF%BE+1");
    EXPECT_EQ(page.text("EVAL_STATE"), "1");
    // Unlike the book name on the home page, this value is converted to GBK and keeps its "+".
    EXPECT_EQ(page.text("LESSON_NO"), Gbk("课") + "+1");
    // The cache takes the reply text exactly as received, line breaks included.
    EXPECT_EQ(runner().GetUnitListJson(), reply);
    ASSERT_EQ(server_.requests(kPartList).size(), 1u);
    EXPECT_EQ(server_.requests(kPartList)[0].form_value("unitType"), "1");
    EXPECT_EQ(server_.requests(kPartList)[0].form_value("lessonId"), "9");
    ASSERT_EQ(page.rows("UNIT_INFO_A").size(), 1u);
    ASSERT_EQ(page.rows("UNIT_INFO_B").size(), 2u);
    EXPECT_EQ(page.text("INFOA_NORESULT"), "");
    EXPECT_EQ(page.text("INFOB_NORESULT"), "");
    const std::string host = runner().GetResourceHost();
    EXPECT_EQ(page.cell("UNIT_INFO_A", 0, "UNIT_ACTIONTYPE_STATUS"), "action_12");
    // A unit without a picture gets a stock image. Type 0 takes the plain one and type 10 one with
    // its number in the name.
    EXPECT_EQ(page.cell("UNIT_INFO_A", 0, "UNIT_PIC"), "images/muban_shu.png");
    EXPECT_EQ(page.cell("UNIT_INFO_A", 0, "REMARK"), "r&lt;1&gt;");
    EXPECT_EQ(page.cell("UNIT_INFO_A", 0, "HAS_REMARK"), "1");
    EXPECT_EQ(page.cell("UNIT_INFO_A", 0, "UNIT_ZIP_STATUS"), "none_zipfile");
    // The host ends in a slash and the package path begins with one, so the expected address drops
    // one of them.
    EXPECT_EQ(page.cell("UNIT_INFO_A", 0, "UNIT_ZIPFILE"),
              host.substr(0, host.size() - 1) + "/z/1.zip");
    EXPECT_EQ(page.cell("UNIT_INFO_B", 0, "UNIT_ACTIONTYPE_STATUS"), "action_34");
    EXPECT_EQ(page.cell("UNIT_INFO_B", 0, "UNIT_PIC"), "http://p/2.png");
    EXPECT_EQ(page.cell("UNIT_INFO_B", 0, "CONTENT"), "c");
    EXPECT_EQ(page.cell("UNIT_INFO_B", 0, "UNIT_ZIP_STATUS"), "already_zipfile");
    EXPECT_EQ(page.cell("UNIT_INFO_B", 1, "UNIT_ACTIONTYPE_STATUS"), "action_0");
    EXPECT_EQ(page.cell("UNIT_INFO_B", 1, "UNIT_PIC"), "images/muban_shu10_xl.png");
    EXPECT_EQ(page.cell("UNIT_INFO_B", 1, "HAS_REMARK"), "0");  // a remark that is no text

    // Only words: an empty second list. No lesson: evaluation state 0, unit type 0 asked.
    server_.reply(kPartList, Reply::Json(200, R"({"code":0,"data":[{"unitId":1,"unitType":0}]})"));
    page = Render("main_training_ifm.tpl", "mode=2");
    EXPECT_EQ(page.text("EVAL_STATE"), "0");
    EXPECT_EQ(page.text("INFOB_NORESULT"), "noresult");
    EXPECT_EQ(server_.requests(kPartList).back().form_value("unitType"), "0");
    EXPECT_EQ(server_.requests(kPartList).back().form_value("lessonId"), "0");

    // A failed request keeps the cache and shows the evaluation state only.
    const std::string cached = runner().GetUnitListJson();
    server_.reply(kPartList, Reply::Json(200, R"({"code":1})"));
    page = Render("main_training_ifm.tpl", "lessonId=3&bookId=4");
    EXPECT_EQ(runner().GetUnitListJson(), cached);
    EXPECT_TRUE(page.has("EVAL_STATE"));
    EXPECT_FALSE(page.has("BOOK_ID"));
    EXPECT_FALSE(page.has("UNIT_INFO_A"));
}

TEST_F(TrainingPagesTest, ExtensionUnitPageListsTheLessonsWordExercises) {
    // The five package names try a folder with an extension, the same folder without one, a bare
    // name, an extension alone and a double extension. A second lesson holds a path that climbs
    // out of its folder.
    AddExtBook(6, "Words", R"([{"lessonNo":3,"lessonName":"Three","unitList":[
        {"unitNo":31,"unitName":"a","zipFile":"word/ab12.zip","remark":"r"},
        {"unitNo":32,"unitName":"b","zipFile":"word/ab12"},
        {"unitNo":33,"unitName":"c","zipFile":"a.zip"},
        {"unitNo":34,"unitName":"d","zipFile":".zip"},
        {"unitNo":35,"unitName":"e","zipFile":"word/ab.zip.bak"}]},
      {"lessonNo":4,"unitList":[{"unitNo":41,"zipFile":"../../x.zip"}]}])");
    // The marker file may be empty; its presence is what makes the package count as unpacked.
    WriteFile("unit_zip_dl/word/ab12/__tav__", "");
    tavtest::RenderedPage page = Render("main_trainingExt_ifm.tpl", "bookType=1&bookId=6");
    // The query names no lesson, so the first one in the catalogue is taken.
    EXPECT_EQ(page.text("LESSON_ID"), "3");
    EXPECT_EQ(page.text("LESSON_NO"), "");
    ASSERT_EQ(page.rows("UNIT_INFO").size(), 5u);
    // Slashes become backslashes and only the last extension is cut, so "word/ab.zip.bak" keeps
    // its ".zip". A name that consists of the extension alone stays whole, as cutting it would
    // leave nothing.
    const char* paths[] = {"word\\ab12", "word\\ab12", "a", ".zip", "word\\ab.zip"};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(page.cell("UNIT_INFO", i, "DOWNLOAD_ZIPPATH"), paths[i]) << i;
        EXPECT_EQ(page.cell("UNIT_INFO", i, "UNIT_TYPE"), "23");
        EXPECT_EQ(page.cell("UNIT_INFO", i, "UNIT_PIC"), "images/muban_shu19.jpg");
    }
    EXPECT_EQ(page.cell("UNIT_INFO", 0, "UNIT_ZIP_STATUS"), "already_zipfile");
    // This unit's package name has no extension but leads to the same folder as the first one, so
    // the one marker file serves both.
    EXPECT_EQ(page.cell("UNIT_INFO", 1, "UNIT_ZIP_STATUS"), "already_zipfile");
    EXPECT_EQ(page.cell("UNIT_INFO", 2, "UNIT_ZIP_STATUS"), "none_zipfile");
    // Here the package path has no leading slash and is appended to the host as it stands.
    EXPECT_EQ(page.cell("UNIT_INFO", 0, "UNIT_ZIPFILE"),
              runner().GetResourceHost() + "word/ab12.zip");
    EXPECT_EQ(page.cell("UNIT_INFO", 0, "HAS_REMARK"), "1");
    EXPECT_EQ(page.cell("UNIT_INFO", 1, "HAS_REMARK"), "0");
    EXPECT_EQ(page.text("INFOA_NORESULT"), "");

    // A package path that leaves unit_zip_dl is never reported as unpacked.
    WriteFile("x/__tav__", "");
    page = Render("main_trainingExt_ifm.tpl", "bookId=6&lessonId=4");
    ASSERT_EQ(page.rows("UNIT_INFO").size(), 1u);
    EXPECT_EQ(page.cell("UNIT_INFO", 0, "UNIT_ZIP_STATUS"), "none_zipfile");

    // A lesson that the book does not have, a book that is not in the catalogue and book id 0 all
    // end in the same empty page.
    for (const char* q : {"bookId=6&lessonId=9", "bookId=7", "bookId=0"}) {
        page = Render("main_trainingExt_ifm.tpl", q);
        EXPECT_TRUE(page.rows("UNIT_INFO").empty()) << q;
        EXPECT_EQ(page.text("INFOA_NORESULT"), "noresult") << q;
    }
}

TEST_F(TrainingPagesTest, TopicHomePageAsksForTheStageBookAndRowsLessonsByThree) {
    // The raw string needs its own delimiter: the book name ends in a closing bracket followed by
    // a quote, which would end a plain raw string there.
    server_.reply(
        kBookList,
        Reply::Json(200, R"J({"code":0,"data":[{"bookId":8,"bookName":"小学日常话题(低年级)",
        "bookCover":"img/t.png"}]})J"));
    WriteFile("activity_img_dl/topic/t.png", kPng);
    struct Case {
        int lessons;
        std::vector<std::string> rows;  // per row: the lessons and the flags
    };
    // Each row is written as lesson ids, second flag and third flag. Five lessons give "123|1|1"
    // and "45|1|0". With one lesson in a row the third flag is not set at all, shown as "-".
    const Case cases[] = {
        {1, {"1|0|-"}}, {4, {"123|1|1", "4|0|-"}}, {5, {"123|1|1", "45|1|0"}}, {0, {}}};
    for (const Case& c : cases) {
        std::string lessons;
        for (int i = 1; i <= c.lessons; ++i) {
            lessons += (i > 1 ? "," : "") + std::string(R"({"lessonId":)") + std::to_string(i) +
                       R"(,"lessonNo":"N)" + std::to_string(i) + R"(","lessonName":"Name)" +
                       std::to_string(i) + "\"}";
        }
        server_.reply(kLessonList, Reply::Json(200, R"({"code":0,"data":[)" + lessons + "]}"));
        // Grade five is asked for as 1004 below, while the selection pages ask for grade six as
        // 1006. This page sends the id of a stage and not that of the grade itself.
        runner().SetCurUserGradeName(Gbk("五年级"));
        const tavtest::RenderedPage page = Render("main_topic.tpl");
        EXPECT_EQ(server_.requests(kBookList).back().form_value("gradeId"), "1004");
        EXPECT_EQ(server_.requests(kLessonList).back().form_value("bookId"), "8");
        // The part in brackets moves to the front, followed by a space, and the brackets go.
        EXPECT_EQ(page.text("BOOK_NAME"), Gbk("低年级 小学日常话题"));
        EXPECT_EQ(page.text("BOOK_HAS_PIC"), "1");
        EXPECT_EQ(page.text("BOOK_IMG_LOCAL"), "../activity_img_dl/topic/t.png");
        std::vector<std::string> rows;
        for (const tmpl::row& r : page.rows("LESSON_INFO")) {
            std::string ids;
            for (const char* n : {"1", "2", "3"}) {
                // Cell gives "<unset>" for a variable the row lacks. Leaving those out keeps only
                // lessons that are present in the id text.
                const std::string id = tavtest::Cell(r, std::string("LESSON_ID") + n);
                if (id != "<unset>") ids += id;
            }
            const std::string un3 = tavtest::Cell(r, "HAS_UN3");
            rows.push_back(ids + "|" + tavtest::Cell(r, "HAS_UN2") + "|" +
                           (un3 == "<unset>" ? "-" : un3));
        }
        EXPECT_EQ(rows, c.rows) << c.lessons;
        if (c.lessons > 0) {
            EXPECT_EQ(page.text("LESSON_NAME0"), "Name1");
            EXPECT_EQ(page.cell("LESSON_INFO", 0, "LESSON_NO1"), "N1");
        } else {
            EXPECT_FALSE(page.has("LESSON_ID0"));
        }
    }
    // A grade outside the table asks for stage 0; a failed book list asks for book 0's lessons.
    server_.reply(kBookList, Reply::Json(500, "{}"));
    runner().SetCurUserGradeName("");
    const tavtest::RenderedPage page = Render("main_topic.tpl");
    EXPECT_EQ(server_.requests(kBookList).back().form_value("gradeId"), "0");
    // The lesson list is requested even though no book was found, so a failed first request does
    // not end the render.
    EXPECT_EQ(server_.requests(kLessonList).back().form_value("bookId"), "0");
    EXPECT_FALSE(page.has("BOOK_ID"));
}

TEST_F(TrainingPagesTest, TopicUnitPageKeepsReadingUnitsWithTheirPictures) {
    const std::string reply = R"({"code":0,"data":[
        {"unitId":1,"unitType":1,"unitName":"A","picurl":"http://p/u1.png","zipFiles":"/z/1.zip"},
        {"unitId":2,"unitType":0,"unitName":"W"},
        {"unitId":3,"unitType":1,"unitName":"B"}]})";
    server_.reply(kPartList, Reply::Json(200, reply));
    WriteFile("activity_img_dl/topic/u1.png", kPng);
    // Unit 3 has no picture but is ready, and unit 1 is the other way round, so the two states are
    // checked independently.
    runner().SetUnitZipFileReady(1, 3);
    tavtest::RenderedPage page = Render("main_topic_ifm.tpl", "bookId=8&lessonId=2");
    // The cache holds the whole reply, including the word unit that gets no row on this page.
    EXPECT_EQ(runner().GetUnitListJson(), reply);
    EXPECT_EQ(server_.requests(kPartList).back().form_value("unitType"), "1");
    ASSERT_EQ(page.rows("UNIT_INFO").size(), 2u);
    EXPECT_EQ(page.cell("UNIT_INFO", 0, "UNIT_HAS_PIC"), "1");
    EXPECT_EQ(page.cell("UNIT_INFO", 0, "UNIT_IMG_LOCAL"), "../activity_img_dl/topic/u1.png");
    // Unit 2 is a word unit and is left out, so the second row is unit 3.
    EXPECT_EQ(page.cell("UNIT_INFO", 1, "UNIT_ID"), "3");
    EXPECT_EQ(page.cell("UNIT_INFO", 1, "UNIT_HAS_PIC"), "0");
    EXPECT_EQ(page.cell("UNIT_INFO", 1, "UNIT_IMG_LOCAL"), "");
    EXPECT_EQ(page.cell("UNIT_INFO", 1, "UNIT_ZIP_STATUS"), "already_zipfile");
    EXPECT_EQ(page.text("INFOA_NORESULT"), "");
    // The code in the body marks the failure, although the HTTP status is 200.
    server_.reply(kPartList, Reply::Json(200, R"({"code":3})"));
    page = Render("main_topic_ifm.tpl", "bookId=8&lessonId=2");
    EXPECT_EQ(runner().GetUnitListJson(), reply);
    EXPECT_FALSE(page.has("BOOK_ID"));
    EXPECT_EQ(page.text("INFOA_NORESULT"), "noresult");
    EXPECT_TRUE(page.has("EVAL_STATE"));
}

TEST_F(TrainingPagesTest, SpecialTrainingHeadShowsTheExerciseBook) {
    AddUserRows();
    // The image is in the extension folder only. The textbook case uses the same file name in its
    // own folder and must fall back on the web address.
    WriteFile("activity_img_dl/bookext/e.png", kPng);
    struct Case {
        const char* query;
        const char* local;
        std::string web;
    };
    const std::string base = runner().GetServerBaseUrl();
    // Types 1 and 0 each have their cover folder, while type 2 gets the bare file name. A relative
    // address is joined to the server's base, and a full one is kept as it is.
    const Case cases[] = {
        {"bookType=1&picurl=img/e.png", "../activity_img_dl/bookext/e.png", ""},
        {"bookType=0&picurl=img/e.png", "../activity_img_dl/book/e.png", base + "img/e.png"},
        {"bookType=2&picurl=http://x/e.png", "e.png", "http://x/e.png"},
        {"bookType=0", "", ""}};
    for (const Case& c : cases) {
        const tavtest::RenderedPage page =
            Render("main_trainingSpecial.tpl", std::string(c.query) + "&bookName=B%20k");
        EXPECT_EQ(page.text("BOOK_IMG_LOCAL"), c.local) << c.query;
        EXPECT_EQ(page.text("BOOK_IMG_WEB"), c.web) << c.query;
        EXPECT_EQ(page.text("BOOK_NAME"), "B k");
        EXPECT_EQ(page.text("BOOK_ID"), "0");
        EXPECT_EQ(page.text("SERVER_URL"), base);
    }
    // Stored after the loop on purpose: the cases above expect book id 0. Once an exercise book is
    // stored, its name wins over the one in the query.
    ASSERT_TRUE(runner().SetUserCurBookExerciseInfo(55, "书"));
    const tavtest::RenderedPage page = Render("main_trainingSpecial.tpl", "bookName=x");
    EXPECT_EQ(page.text("BOOK_ID"), "55");
    EXPECT_EQ(page.text("BOOK_NAME"), Gbk("书"));
    EXPECT_TRUE(server_.requests(kLessonList).empty());
}

TEST_F(TrainingPagesTest, SelectionPagesListTheGradesBooks) {
    server_.reply(kBookList, Reply::Json(200, R"({"code":0,"data":[
        {"bookId":5,"bookName":"B5","bookCover":"/pic/a.png"},{"bookId":7,"bookName":"<B7>","bookCover":""},
        {"bookId":9,"bookName":"B9","bookCover":"http://c/9.png"}]})"));
    // Grade eight is what the page falls back on when the query gives no usable grade.
    runner().SetCurUserGradeName(Gbk("八年级"));
    struct Case {
        const char* query;
        const char* gradeId;
        const char* gradeName;
    };
    // Stage 3 counts from 1001, stage 2 from 1007 and stage 1 from 1010, so stage 2 with grade 1
    // gives 1007. Stage 2 with grade 4 must not run on to 1010 but falls back on the pupil's 1008,
    // as do grades of 0 or below and an empty query.
    const Case cases[] = {{"stageId=3&gradeId=6", "1006", "六年级"},
                          {"stageId=2&gradeId=1", "1007", "七年级"},
                          {"stageId=1&gradeId=3", "1012", "高三"},
                          {"stageId=2&gradeId=4", "1008", "八年级"},
                          {"stageId=3&gradeId=0", "1008", "八年级"},
                          {"stageId=3&gradeId=-1", "1008", "八年级"},
                          {"", "1008", "八年级"}};
    for (const Case& c : cases) {
        const tavtest::RenderedPage page = Render("right_selectmaterial.tpl", c.query);
        const tavtest::RecordedRequest r = server_.requests(kBookList).back();
        EXPECT_EQ(r.form_value("gradeId"), c.gradeId) << c.query;
        EXPECT_EQ(r.form_value("bookType"), "0");
        EXPECT_EQ(r.form_value("filterQuestionExercise"), "0");
        ASSERT_EQ(page.rows("BOOK_INFO").size(), 3u);
        // The last row is checked, as the grade name belongs to every book row and not only to the
        // first.
        EXPECT_EQ(page.cell("BOOK_INFO", 2, "GRADE_NAME"), Gbk(c.gradeName)) << c.query;
    }
    // Written after the loop, so that the cover is found for the first book here. The second book
    // has an empty cover address and gets no local path.
    WriteFile("activity_img_dl/book/a.png", kPng);
    tavtest::RenderedPage page = Render("right_selectmaterialExercise.tpl", "stageId=9");
    EXPECT_EQ(server_.requests(kBookList).back().form_value("filterQuestionExercise"), "1");
    EXPECT_EQ(page.cell("BOOK_INFO", 0, "BOOK_HAS_PIC"), "1");
    EXPECT_EQ(page.cell("BOOK_INFO", 0, "BOOK_IMG_LOCAL"), "../activity_img_dl/book/a.png");
    EXPECT_EQ(page.cell("BOOK_INFO", 1, "BOOK_NAME"), "&lt;B7&gt;");
    EXPECT_EQ(page.cell("BOOK_INFO", 1, "BOOK_HAS_PIC"), "0");
    EXPECT_EQ(page.cell("BOOK_INFO", 1, "BOOK_IMG_LOCAL"), "");
    EXPECT_EQ(page.cell("BOOK_INFO", 2, "BOOK_IMG_WEB"), "http://c/9.png");

    // Word exercises: only books of the local catalogue, in reply order.
    AddExtBook(9, "n", "[]");
    AddExtBook(7, "n", "[]");
    AddExtBook(7, "again", "[]");
    page = Render("right_selectmaterialExt.tpl", "");
    ASSERT_EQ(page.rows("BOOK_INFO").size(), 2u);
    EXPECT_EQ(page.cell("BOOK_INFO", 0, "BOOK_ID"), "7");
    EXPECT_EQ(page.cell("BOOK_INFO", 1, "BOOK_ID"), "9");

    // Phonics: the pupil's grade, book type 3, and the absolute cover address encrypted.
    page = Render("right_selectmaterialPhonics.tpl", "stageId=3&gradeId=1");
    // The stage and grade in the query would give 1001 on the textbook page; this page ignores
    // them.
    EXPECT_EQ(server_.requests(kBookList).back().form_value("gradeId"), "1008");
    EXPECT_EQ(server_.requests(kBookList).back().form_value("bookType"), "3");
    ASSERT_EQ(page.rows("BOOK_INFO").size(), 3u);
    // The value is decrypted before comparing, so the check does not depend on the hex text
    // itself.
    EXPECT_EQ(DesCipher::DecryptFromHex(page.cell("BOOK_INFO", 0, "BOOK_PIC_URL")),
              runner().GetServerBaseUrl() + "/pic/a.png");
    // An empty cover stays empty; neither the server address nor its encrypted form takes its
    // place.
    EXPECT_EQ(page.cell("BOOK_INFO", 1, "BOOK_PIC_URL"), "");
    EXPECT_EQ(page.cell("BOOK_INFO", 0, "GRADE_NAME"), "<unset>");

    // A failed request: no book loop.
    server_.reply(kBookList, Reply::Json(200, R"({"code":2})"));
    EXPECT_FALSE(Render("right_selectmaterial.tpl", "").has("BOOK_INFO"));
}

}  // namespace
