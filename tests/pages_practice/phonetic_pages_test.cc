// Phonetic-symbol unit pages: neighbours from the course catalogue, swapped word styles, the
// unit title, the task flag and stored result, and one word with its neighbours.
#include "tests/pages_practice/practice_page_test.h"

namespace {

using pagetest::Gbk;
using practicetest::ListXml;

class PhoneticPagesTest : public practicetest::PracticePageTest {
protected:
    PhoneticPagesTest() {
        for (const char* name : {"pop_phonetic.tpl", "pop_phonetic_ifm.tpl", "pop_phonetic_level2.tpl",
                                 "pop_phonetic_level2_ifm.tpl"}) {
            WriteDumpTemplate(name);
        }
        // Lesson 5: units 1, (2 of type 1), 3, 4; lesson 6: unit 9.
        Exec("INSERT INTO tav_phoneticcatalog (bookId, bookName, lessonList, isDel) VALUES (?,?,?,0)",
             {2, "P", R"([{"lessonId":5,"lessonNo":"1","lessonName":"a","unitList":[
                 {"unitId":1,"unitType":0},{"unitId":2,"unitType":1},{"unitId":3,"unitType":0},{"unitId":4,"unitType":0}]},
               {"lessonId":6,"unitList":[{"unitId":9,"unitType":0}]}])"});
        for (int id : {1, 2, 3, 9}) runner().SetUnitZipFileReady(0, id);
    }
};

TEST_F(PhoneticPagesTest, NeighboursComeFromTheCourseCatalogue) {
    struct Case {
        const char* query;
        const char* prev;
        const char* next;
    };
    const Case cases[] = {
            {"bookId=2&lessonId=5&unitId=1", "0", "3"},  // the type-1 unit between is passed over
            {"bookId=2&unitId=3", "1", "0"},              // no lesson: the first; unit 4 not downloaded
            {"bookId=2&lessonId=5&unitId=8", "0", "0"},   // not in the lesson: the last one, not downloaded
            {"bookId=2&lessonId=6&unitId=9", "0", "0"},
            {"lessonId=5&unitId=1", "0", "0"},            // no book: no catalogue read
            {"bookId=2&lessonId=5&unitId=1&objId=4", "0", "0"},  // a task's unit
    };
    for (const Case& c : cases) {
        const tavtest::RenderedPage page = Render("pop_phonetic_ifm.tpl", std::string(c.query) + "&unitType=0");
        EXPECT_EQ(page.text("PRE_GO_UNITID"), c.prev) << c.query;
        EXPECT_EQ(page.text("NEXT_GO_UNITID"), c.next) << c.query;
        EXPECT_EQ(page.text("PRE_GO_HIDDEN"), std::string(c.prev) == "0" ? "go_hidden" : "") << c.query;
    }
    EXPECT_EQ(Render("pop_phonetic_ifm.tpl", "bookId=2&unitId=3").text("LESSON_ID"), "");
    runner().SetUnitZipFileReady(0, 4);
    EXPECT_EQ(Render("pop_phonetic_ifm.tpl", "bookId=2&lessonId=5&unitId=8").text("PRE_GO_UNITID"), "4");

    // A catalogue without its columns: no links, the page is still shown.
    Exec("DROP TABLE tav_phoneticcatalog");
    Exec("CREATE TABLE tav_phoneticcatalog (_ID INTEGER PRIMARY KEY)");
    const tavtest::RenderedPage broken = Render("pop_phonetic_ifm.tpl", "bookId=2&lessonId=5&unitId=1");
    EXPECT_TRUE(broken.served);
    EXPECT_EQ(broken.text("NEXT_GO_HIDDEN"), "go_hidden");
}

TEST_F(PhoneticPagesTest, UnitWordsResultAndTitle) {
    AddTask({.taskId = 4, .sendDat = "Y"});
    AddResult({.objId = 4, .unitId = 3, .type = 0, .actionType = 1, .fraction = 70, .uuid = "ph"});
    const std::string word34(34, 'w');
    Package(0, 3).Write("list.xml", ListXml({{1, word34, std::string(13, 'p')},
                                             {2, word34 + "w", std::string(14, 'p')},
                                             {3, "x", "null"}},
                                            "L", "U"));
    tavtest::RenderedPage page = Render("pop_phonetic_ifm.tpl", "objId=4&unitId=3&unitType=0&bookId=2");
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

    page = Render("pop_phonetic_ifm.tpl", "unitId=7&unitType=0");
    EXPECT_EQ(page.text("DISP_TITLE"), "");
    EXPECT_EQ(page.text("LIST_XMLDATA"), "{}");
    EXPECT_EQ(page.text("OBJ_UNIT_SENDWAV"), "N");

    // One word: neighbours in the list, item 0 a valid target.
    Package(0, 5).Write("list.xml", ListXml({{0, "a"}, {4, "b"}, {2, "c"}}));
    page = Render("pop_phonetic_level2_ifm.tpl", "unitId=5&unitType=0&wId=4");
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
