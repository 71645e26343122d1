// Phonetic-symbol unit pages: neighbours from the course catalogue, swapped word styles, the
// unit title, the task flag and stored result, and one word with its neighbours.
#include "tests/pages_practice/practice_page_test.h"

namespace {

using pagetest::Gbk;
using practicetest::ListXml;

// One catalogue with two lessons is seeded for all tests here, and the download marks decide which
// of its units may be linked. The tests change these marks, the task rows or a package's list.xml,
// then render and compare the neighbour, title and word markers.
class PhoneticPagesTest : public practicetest::PracticePageTest {
  protected:
    PhoneticPagesTest() {
        for (const char* name : {"pop_phonetic.tpl", "pop_phonetic_ifm.tpl",
                                 "pop_phonetic_level2.tpl", "pop_phonetic_level2_ifm.tpl"}) {
            WriteDumpTemplate(name);
        }
        // Lesson 5: units 1, (2 of type 1), 3, 4; lesson 6: unit 9.
        Exec(
            "INSERT INTO tav_phoneticcatalog (bookId, bookName, lessonList, isDel) VALUES "
            "(?,?,?,0)",
            {2, "P", R"([{"lessonId":5,"lessonNo":"1","lessonName":"a","unitList":[
                 {"unitId":1,"unitType":0},{"unitId":2,"unitType":1},{"unitId":3,"unitType":0},{"unitId":4,"unitType":0}]},
               {"lessonId":6,"unitList":[{"unitId":9,"unitType":0}]}])"});
        // Unit 4 is left out on purpose, to give the tests a neighbour that exists but is not
        // downloaded. Unit 2 is marked under type 0 as well, so only its catalogue type 1 can be
        // the reason it is passed over.
        for (int id : {1, 2, 3, 9}) runner().SetUnitZipFileReady(0, id);
    }
};

TEST_F(PhoneticPagesTest, NeighboursComeFromTheCourseCatalogue) {
    struct Case {
        const char* query;
        const char* prev;
        const char* next;
    };
    // For type 0, lesson 5 holds 1, 3 and 4. Unit 1 therefore gets 3 as its next unit, and unit 3
    // gets 1 before it but 0 after it, as 4 is not downloaded. An unknown unit 8 is treated as
    // standing after the end, so its previous unit would be 4.
    const Case cases[] = {
        {"bookId=2&lessonId=5&unitId=1", "0", "3"},  // the type-1 unit between is passed over
        {"bookId=2&unitId=3", "1", "0"},             // no lesson: the first; unit 4 not downloaded
        {"bookId=2&lessonId=5&unitId=8", "0",
         "0"},  // not in the lesson: the last one, not downloaded
        {"bookId=2&lessonId=6&unitId=9", "0", "0"},
        {"lessonId=5&unitId=1", "0", "0"},                   // no book: no catalogue read
        {"bookId=2&lessonId=5&unitId=1&objId=4", "0", "0"},  // a task's unit
    };
    for (const Case& c : cases) {
        const tavtest::RenderedPage page =
            Render("pop_phonetic_ifm.tpl", std::string(c.query) + "&unitType=0");
        EXPECT_EQ(page.text("PRE_GO_UNITID"), c.prev) << c.query;
        EXPECT_EQ(page.text("NEXT_GO_UNITID"), c.next) << c.query;
        // A unit id of 0 means no neighbour on these pages, and the link is then hidden by its
        // style.
        EXPECT_EQ(page.text("PRE_GO_HIDDEN"), std::string(c.prev) == "0" ? "go_hidden" : "")
            << c.query;
    }
    // The neighbours were taken from the first lesson, yet the page does not report that lesson as
    // its own: the marker keeps to the query.
    EXPECT_EQ(Render("pop_phonetic_ifm.tpl", "bookId=2&unitId=3").text("LESSON_ID"), "");
    // Only the mark of unit 4 changes, and the previous link of unit 8 turns from 0 to 4, which
    // proves that the download state was what held it back.
    runner().SetUnitZipFileReady(0, 4);
    EXPECT_EQ(Render("pop_phonetic_ifm.tpl", "bookId=2&lessonId=5&unitId=8").text("PRE_GO_UNITID"),
              "4");

    // A catalogue without its columns: no links, the page is still shown.
    Exec("DROP TABLE tav_phoneticcatalog");
    // The table has to exist again, but with its key alone, so that reading the book columns fails
    // instead of merely finding no row.
    Exec("CREATE TABLE tav_phoneticcatalog (_ID INTEGER PRIMARY KEY)");
    const tavtest::RenderedPage broken =
        Render("pop_phonetic_ifm.tpl", "bookId=2&lessonId=5&unitId=1");
    EXPECT_TRUE(broken.served);
    EXPECT_EQ(broken.text("NEXT_GO_HIDDEN"), "go_hidden");
}

TEST_F(PhoneticPagesTest, UnitWordsResultAndTitle) {
    AddTask({.taskId = 4, .sendDat = "Y"});
    // The row has actionType 1, and this page shows it as the result.
    AddResult({.objId = 4, .unitId = 3, .type = 0, .actionType = 1, .fraction = 70, .uuid = "ph"});
    const std::string word34(34, 'w');
    // The first two words sit on either side of the length limits: 34 letters with a 13-character
    // phonogram keep style 1, while 35 with 14 switch both markers to style 2. The text "null" in
    // the third is treated as no phonogram.
    Package(0, 3).Write("list.xml", ListXml({{1, word34, std::string(13, 'p')},
                                             {2, word34 + "w", std::string(14, 'p')},
                                             {3, "x", "null"}},
                                            "L", "U"));
    tavtest::RenderedPage page =
        Render("pop_phonetic_ifm.tpl", "objId=4&unitId=3&unitType=0&bookId=2");
    EXPECT_EQ(page.text("OBJ_UNIT_SENDWAV"), "Y");
    EXPECT_EQ(page.text("RESULT_SCORE"), "70");
    EXPECT_EQ(page.text("DISP_TITLE"), "L-ignored [U]");
    EXPECT_FALSE(page.has("LESSON_NO"));
    EXPECT_FALSE(page.has("UNIT_NAME"));
    ASSERT_EQ(page.rows("WORD_INFO").size(), 3u);
    const char* lines[] = {"lh_style1", "lh_style2", "lh_style1"};
    const char* words[] = {"b_style1", "b_style2", "b_style1"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(page.cell("WORD_INFO", i, "LINE_STYLE"), lines[i]) << i;
        EXPECT_EQ(page.cell("WORD_INFO", i, "WORD_STYLE"), words[i]) << i;
    }
    EXPECT_EQ(page.cell("WORD_INFO", 2, "WORD_PHONOGRAM"), "");
    EXPECT_NE(page.text("LIST_XMLDATA").find(R"("itemWavUrl":"")"), std::string::npos);
    EXPECT_FALSE(page.has("IFLY_TRAINING_ENABLE"));

    // Unit 7 has neither package nor task: the title is empty, the data is an empty object instead
    // of an unset marker, and the send flag falls back to N.
    page = Render("pop_phonetic_ifm.tpl", "unitId=7&unitType=0");
    EXPECT_EQ(page.text("DISP_TITLE"), "");
    EXPECT_EQ(page.text("LIST_XMLDATA"), "{}");
    EXPECT_EQ(page.text("OBJ_UNIT_SENDWAV"), "N");

    // One word: neighbours in the list, item 0 a valid target.
    Package(0, 5).Write("list.xml", ListXml({{0, "a"}, {4, "b"}, {2, "c"}}));
    page = Render("pop_phonetic_level2_ifm.tpl", "unitId=5&unitType=0&wId=4");
    // Neighbours follow the order of the list 0, 4, 2 and not the size of the ids, so 4 stands
    // between 0 and 2. Unlike on the unit pages, 0 is a real item here and its link stays visible.
    EXPECT_EQ(page.text("PRE_GO_WORDID"), "0");
    EXPECT_EQ(page.text("PRE_GO_HIDDEN"), "");
    EXPECT_EQ(page.text("NEXT_GO_WORDID"), "2");
    EXPECT_EQ(page.text("WORD_CONTENT"), "b");
    page = Render("pop_phonetic_level2_ifm.tpl", "unitId=5&unitType=0&wId=x");
    EXPECT_EQ(page.text("WORD_ID"), "0");  // "x" reads as item 0
    EXPECT_EQ(page.text("WORD_CONTENT"), "a");

    page = Render("pop_phonetic.tpl", "caller=c&unitId=5&objId=1&bookId=2&lessonId=3&evalState=2");
    EXPECT_EQ(page.text("EVAL_STATE"), "2");
    EXPECT_EQ(page.text("LESSON_ID"), "3");
    page = Render("pop_phonetic_level2.tpl", "wId=4&unitType=0");
    EXPECT_EQ(page.text("WORD_ID"), "4");
    EXPECT_FALSE(page.has("OBJ_ID"));
}

}  // namespace

namespace {

// Kept apart from the fixture above because its catalogue starts empty, which the first render of
// the home page relies on. Each test adds the books it needs.
class PhoneticHomeTest : public practicetest::PracticePageTest {
  protected:
    PhoneticHomeTest() {
        WriteDumpTemplate("main_phonetic.tpl");
        WriteDumpTemplate("main_phonetic_ifm.tpl");
    }
    void AddBook(int id, const std::string& pic, int isDel, const std::string& lessons) {
        Exec(
            "INSERT INTO tav_phoneticcatalog (bookId, bookName, picurl, lessonList, isDel) VALUES "
            "(?,?,?,?,?)",
            {id, "音标 " + std::to_string(id), pic, lessons, isDel});
    }
};

TEST_F(PhoneticHomeTest, HomePageShowsTheFirstLiveBook) {
    tavtest::RenderedPage page = Render("main_phonetic.tpl");
    // With no book at all the id is 0 and the picture is a different one from the default used
    // further down for a book without a cover.
    EXPECT_EQ(page.text("BOOK_ID"), "0");
    EXPECT_EQ(page.text("BOOK_PICURL"), "images/jiaocai-none-01.jpg");
    EXPECT_TRUE(page.rows("LESSON_INFO").empty());
    // Book 1 is deleted and book 3 is live but comes later, so only book 2 can be the right
    // choice.
    AddBook(1, "x.png", 1, "[]");
    AddBook(2, "", 0,
            R"([{"lessonId":5,"lessonNo":"一","lessonName":"a"},{"lessonId":6},{"lessonId":7}])");
    AddBook(3, "y.png", 0, "[]");
    page = Render("main_phonetic.tpl");
    EXPECT_EQ(page.text("BOOK_ID"), "2");
    EXPECT_EQ(page.text("BOOK_NAME"), Gbk("音标 2"));
    EXPECT_EQ(page.text("BOOK_PICURL"), "images/jiaocai1.jpg");
    ASSERT_EQ(page.rows("LESSON_INFO").size(), 3u);
    // The first lesson is the active one. Lessons 6 and 7 have neither number nor name and still
    // get their rows.
    EXPECT_EQ(page.cell("LESSON_INFO", 0, "CHOOSE_ACTIVED"), "active");
    EXPECT_EQ(page.cell("LESSON_INFO", 0, "LESSON_NO"), Gbk("一"));
    EXPECT_EQ(page.cell("LESSON_INFO", 2, "CHOOSE_ACTIVED"), "blnormal");
}

TEST_F(PhoneticHomeTest, UnitsOfALesson) {
    AddBook(2, "", 0, R"([{"lessonId":5,"lessonNo":"L5","unitList":[
        {"unitId":1,"unitType":0,"unitName":"u1","zipFile":"/z/1.zip"},{"unitId":2,"unitType":1},
        {"unitId":3,"unitType":0,"picurl":"p.png"}]},{"lessonId":6,"lessonNo":"L6","unitList":[{"unitId":9,"unitType":1}]}])");
    // Unit 3 alone is marked as downloaded, which gives the second row its already_zipfile status.
    runner().SetUnitZipFileReady(0, 3);
    SetRealTime(false);
    tavtest::RenderedPage page = Render("main_phonetic_ifm.tpl", "bookId=2");
    EXPECT_EQ(page.text("EVAL_STATE"), "0");
    // The query names no lesson, so the first one of the book is used and, unlike on the unit
    // page, reported as LESSON_ID.
    EXPECT_EQ(page.text("LESSON_ID"), "5");
    EXPECT_EQ(page.text("LESSON_NO"), "L5");
    // Lesson 5 has three units, but the one of type 1 is left out, so row 1 is unit 3.
    ASSERT_EQ(page.rows("UNIT_INFO").size(), 2u);
    EXPECT_EQ(page.cell("UNIT_INFO", 0, "UNIT_PIC"), "images/muban_shu11.png");
    const std::string host = runner().GetResourceHost();
    // Host and path both bring a slash at the join, so the host loses its last character to keep
    // just one.
    EXPECT_EQ(page.cell("UNIT_INFO", 0, "UNIT_ZIPFILE"),
              host.substr(0, host.size() - 1) + "/z/1.zip");
    EXPECT_EQ(page.cell("UNIT_INFO", 1, "UNIT_ZIP_STATUS"), "already_zipfile");
    EXPECT_EQ(page.text("INFOA_NORESULT"), "");
    struct Case {
        const char* query;
        const char* lessonId;
    };
    // Three ways to end up without units: lesson 6 has only a type-1 unit, lesson 8 does not
    // exist, and the last query names no book. The lesson id is still the one from the query, and
    // EVAL_STATE is 1 although SetRealTime(false) is still in force.
    for (const Case& c : {Case{"bookId=2&lessonId=6", "6"}, Case{"bookId=2&lessonId=8", "8"},
                          Case{"lessonId=5", "5"}}) {
        page = Render("main_phonetic_ifm.tpl", c.query);
        EXPECT_TRUE(page.rows("UNIT_INFO").empty()) << c.query;
        EXPECT_EQ(page.text("INFOA_NORESULT"), "noresult") << c.query;
        EXPECT_EQ(page.text("LESSON_ID"), c.lessonId) << c.query;
        EXPECT_EQ(page.text("EVAL_STATE"), "1") << c.query;
    }
    // An unknown lesson has no number to show, so the marker is not set.
    EXPECT_FALSE(Render("main_phonetic_ifm.tpl", "bookId=2&lessonId=8").has("LESSON_NO"));
}

}  // namespace
