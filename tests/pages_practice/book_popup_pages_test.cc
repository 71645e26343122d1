// Book selection pop-ups over the pupil's local catalogues and the word-exercise list page.
#include "database/sql.h"
#include "database/table_definitions.h"
#include "tests/pages_practice/practice_page_test.h"

namespace {

using pagetest::Gbk;

// The fixture writes five page templates and offers helpers that fill two different places:
// AddBook uses the test's own Exec connection for the local catalogues, AddExtBook the system
// database for the word-exercise books. The extended pop-up needs both, because it lists a
// catalogue book only once a word-exercise row with the same id exists.
class BookPopupPagesTest : public practicetest::PracticePageTest {
  protected:
    BookPopupPagesTest() {
        for (const char* name :
             {"pop_selectbookExt.tpl", "pop_selectbook_ifm.tpl", "pop_selectbookExt_ifm.tpl",
              "pop_selectbookPhonics_ifm.tpl", "wordexlist.tpl"}) {
            WriteDumpTemplate(name);
        }
    }
    // The table name is joined into the statement because SQL cannot bind names as parameters. A
    // negative isDel stores NULL, which is how a row without the flag is made.
    void AddBook(const char* table, int id, const std::string& grade, const std::string& pic,
                 int isDel) {
        Exec(std::string("INSERT INTO ") + table +
                 " (bookId, bookName, picurl, gradeName, isDel) VALUES (?,?,?,?,?)",
             {id, "Book " + std::to_string(id), pic, grade,
              isDel < 0 ? sql::Param(nullptr) : sql::Param(isDel)});
    }
    void AddExtBook(int bookId, const std::string& lessonList) {
        sql::Table table(runner().OpenSystemDatabase().handle(), "tav_wordExBookCatalog",
                         tabledef::tav_wordExBookCatalog);
        // ASSERT_TRUE leaves only this helper when the insert fails; the calling test goes on.
        ASSERT_TRUE(table.query(
            "INSERT INTO tav_wordExBookCatalog (bookId, bookName, lessonList) VALUES (?,?,?)",
            {bookId, "n", lessonList}));
    }
    static std::string Ids(const tavtest::RenderedPage& page) {
        std::string ids;
        // Every id is followed by a space, the last one too, so the expected texts end in a space.
        for (const tmpl::row& r : page.rows("BOOK_INFO")) ids += tavtest::Cell(r, "BOOK_ID") + " ";
        return ids;
    }
};

TEST_F(BookPopupPagesTest, PopUpsListTheLocalCataloguesByGrade) {
    AddBook("tav_bookcatalog", 11, "高一", "", 0);
    AddBook("tav_bookcatalog", 12, "高一", "p/<12>.png", 2);
    AddBook("tav_bookcatalog", 13, "高一", "", 1);
    AddBook("tav_bookcatalog", 14, "高一", "", -1);
    AddBook("tav_bookcatalog", 21, "一年级", "", 0);
    AddBook("tav_phonicscatalog", 31, "一年级", "", 0);
    AddBook("tav_phonicscatalog", 32, "高二", "x.png", 0);
    AddBook("tav_phonicscatalog", 33, "", "", 1);
    tavtest::RenderedPage page = Render("pop_selectbook_ifm.tpl", "grade=g10");
    // g10 stands for 高一. Book 12 with isDel 2 is listed, book 13 with 1 is not, and neither is
    // book 14, whose flag is NULL.
    EXPECT_EQ(Ids(page), "11 12 ");
    EXPECT_EQ(page.cell("BOOK_INFO", 0, "BOOK_PICURL"), "images/jiaocai1.jpg");
    EXPECT_EQ(page.cell("BOOK_INFO", 1, "BOOK_PICURL"), "p/&lt;12&gt;.png");
    EXPECT_EQ(page.cell("BOOK_INFO", 1, "BOOK_NAME"), "Book 12");
    EXPECT_EQ(Ids(Render("pop_selectbook_ifm.tpl", "grade=g1")), "21 ");
    // An unknown grade gives a list that is set but empty. The code is case-sensitive, and both g0
    // and g13 fall outside the known grades.
    for (const char* q : {"grade=G1", "grade=g0", "grade=g13", ""}) {
        page = Render("pop_selectbook_ifm.tpl", q);
        EXPECT_TRUE(page.has("BOOK_INFO")) << q;
        EXPECT_EQ(Ids(page), "") << q;
    }
    // The phonics pop-up ignores the grade: 32 belongs to 高二 and is still listed for g1. Book 33
    // is missing because its isDel is 1.
    EXPECT_EQ(Ids(Render("pop_selectbookPhonics_ifm.tpl", "grade=g1")), "31 32 ");

    EXPECT_EQ(Ids(Render("pop_selectbookExt_ifm.tpl", "grade=g10")), "");
    AddExtBook(12, "[]");
    EXPECT_EQ(Ids(Render("pop_selectbookExt_ifm.tpl", "grade=g10")), "12 ");

    EXPECT_EQ(Render("pop_selectbookExt.tpl", "").text("_CALLER_"), "");
    EXPECT_EQ(Render("pop_selectbookExt.tpl", "caller=a'b").text("_CALLER_"), "a%27b");

    // Without a pupil there is no catalogue to list.
    runner().CloseUserDatabase(0);
    page = Render("pop_selectbook_ifm.tpl", "grade=g10");
    EXPECT_TRUE(page.served);
    // Here the marker is not set at all, unlike the empty list for an unknown grade above.
    EXPECT_FALSE(page.has("BOOK_INFO"));
}

TEST_F(BookPopupPagesTest, WordExerciseListPointsAtTheUnpackedStartPage) {
    // Lesson number 1 occurs twice, and lesson 2 has an object where a list is expected, so the
    // look-up must cope with both.
    AddExtBook(4, R"([{"lessonNo":1,"unitList":[{"unitNo":3,"zipFile":"WordEx/b1/u3.zip"},
        {"unitNo":4,"zipFile":"x/a.ZIP"},{"unitNo":5,"zipFile":"../../web/evil.zip"}]},
      {"lessonNo":1,"unitList":[{"unitNo":6,"zipFile":"y.zip"}]},{"lessonNo":2,"unitList":{}}])");
    WriteFile("unit_zip_dl/WordEx/b1/u3/__tav__", "");
    // Unit 6 gets its marker file so that its about:blank can only come from the look-up stopping
    // at the first lesson 1.
    WriteFile("unit_zip_dl/y/__tav__", "");
    WriteFile("web/__tav__", "");
    struct Case {
        const char* query;
        const char* url;
    };
    const Case cases[] = {
        {"bookId=4&lessonId=1&unitId=3", "../unit_zip_dl/WordEx/b1/u3/index.html"},
        {"bookId=4&lessonId=1&unitId=4", "about:blank"},  // not unpacked
        {"bookId=4&lessonId=1&unitId=5", "about:blank"},  // outside unit_zip_dl
        {"bookId=4&lessonId=1&unitId=6", "about:blank"},  // only in the second lesson 1
        {"bookId=4&lessonId=2&unitId=1", "about:blank"},
        {"lessonId=1&unitId=3", "about:blank"}};
    for (const Case& c : cases) {
        EXPECT_EQ(Render("wordexlist.tpl", c.query).text("INDEX_URL"), c.url) << c.query;
    }
    // The same query gave about:blank before this file existed, so unpacking is checked on each
    // render. The folder is the zip path without its extension, in capitals too: x/a.ZIP becomes
    // x/a.
    WriteFile("unit_zip_dl/x/a/__tav__", "");
    EXPECT_EQ(Render("wordexlist.tpl", "bookId=4&lessonId=1&unitId=4").text("INDEX_URL"),
              "../unit_zip_dl/x/a/index.html");
}

}  // namespace
