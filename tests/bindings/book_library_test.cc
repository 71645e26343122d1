// The book catalogue syncs and the item-library checks: exercise books, the once-per-run book
// list pass, and the walk that marks item files gone from disk for download again.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tavurin/bindings/content_bindings.h"
#include "tests/bindings/content_fixture.h"
#include "tests/support/db_rows.h"

namespace {

using tavtest::Query;
using Rows = std::vector<std::vector<std::string>>;

constexpr char kExerciseBooksPath[] = "/tavInterface/action/getExamQuestionExistBook.do";

// Handed to the fixture as a plain function pointer, so it can hold no state; it puts the five
// units into one set, and a test reaches each by its message name.
void RegisterBookLibraryUnits(TavMessageRouter::DelegateSet& set, TavRunner& runner) {
    binding_syncbookexerciselist::CreateDelegates(set, runner);
    binding_syncbooklist::CreateDelegates(set, runner);
    binding_checkgrammarlib::CreateDelegates(set, runner);
    binding_checklexiconlib::CreateDelegates(set, runner);
    binding_checklistenlib::CreateDelegates(set, runner);
}

class BookLibraryTest : public contenttest::ContentFixture {
  protected:
    BookLibraryTest() : ContentFixture(&RegisterBookLibraryUnits) { LogIn(); }
    sql::Database& sys() { return runner_->OpenSystemDatabase(); }
    void File(const std::string& relative) { home().write("unit_zip_dl/" + relative, "x"); }
};

TEST_F(BookLibraryTest, ExerciseBooksAreReplacedByAListOnly) {
    api().json(kExerciseBooksPath, "[3,5]");
    EXPECT_TRUE(Ask("JsExt.SyncBookExerciseList#b").args.GetBool(0));
    EXPECT_EQ(Query(userDb(), "select bookId from tav_bookexercise order by bookId"),
              (Rows{{"3"}, {"5"}}));
    // An object is no list, so the answer is false and books 3 and 5 stay: the old rows may go
    // only after the reply has proved to be an array.
    api().json(kExerciseBooksPath, R"({"code":1})");
    EXPECT_FALSE(Ask("JsExt.SyncBookExerciseList").args.GetBool(0));
    EXPECT_EQ(Query(userDb(), "select bookId from tav_bookexercise order by bookId"),
              (Rows{{"3"}, {"5"}}));
    // An empty array is still a list: the answer is true and the table goes from two rows to none.
    api().json(kExerciseBooksPath, "[]");
    EXPECT_TRUE(Ask("JsExt.SyncBookExerciseList").args.GetBool(0));
    EXPECT_EQ(tavtest::QueryOne(userDb(), "select count(*) from tav_bookexercise"), "0");
}

TEST_F(BookLibraryTest, BookListPassRunsOncePerRun) {
    // The answer is false and the flag is set all the same, so the flag tells that the pass ran
    // and not that it succeeded.
    EXPECT_FALSE(Ask("JsExt.SyncBookList").args.GetBool(0));
    EXPECT_TRUE(runner_->IsBookListSynced());
    // Without this, requests made up to here would count too, and the 0 below could not show that
    // the second pass asks nothing.
    api().server().clear_requests();
    EXPECT_FALSE(Ask("JsExt.SyncBookList#l").args.GetBool(0));
    EXPECT_EQ(api().server().request_count(), 0u);
}

TEST_F(BookLibraryTest, ItemsGoneFromDiskAreMarkedForDownload) {
    tavtest::Exec(sys(),
                  "insert into tav_grammarLibCatalog (libId, schemeId, libXml, libXml_old) values "
                  "(1, 0, 'g1.xml', 'g1.xml'), (2, 0, 'g2.xml', '')");
    tavtest::Exec(
        sys(),
        "insert into tav_grammarLibItem (libId, bookId, itemId, itemCnt, itemMp3, itemCnt_old, "
        "itemMp3_old) values "
        "(1, 0, 'a', 'a/b/c.xml', 'a/b/c.mp3', 'a/b/c.xml', 'a/b/c.mp3'), "  // audio gone
        "(1, 0, 'b', 'd.xml', '', 'd.xml', ''), "                            // content gone
        "(1, 0, 'c', 'e.xml', 'e.mp3', 'old.xml', 'e.mp3'), "                // already due
        "(1, 0, 'd', 'dir', 'x.MP3', 'dir', 'x.MP3'), "                      // all present
        "(1, 0, 'e', '../../etc/hosts', '', '../../etc/hosts', ''), "        // outside the folder
        "(2, 0, 'f', 'f.xml', 'f.mp3', 'f.xml', 'f.mp3')");                  // never fetched
    // Item d counts as present through a folder named "dir" and through x.wav, which is accepted
    // for the recorded x.MP3; removing x.wav below is what makes its audio due.
    File("a/b/c.xml");
    File("dir/inner.xml");
    File("x.wav");
    EXPECT_FALSE(Ask("JsExt.CheckGrammarLib#g").args.GetBool(0));
    // An emptied _old column is the mark. Item a loses only its audio mark; c keeps "e.mp3" though
    // that file is missing, because its content names already differ; e's path leads out of the
    // folder and counts as gone.
    const Rows after{{"a", "a/b/c.xml", ""}, {"b", "", ""}, {"c", "old.xml", "e.mp3"},
                     {"d", "dir", "x.MP3"},  {"e", "", ""}, {"f", "f.xml", "f.mp3"}};
    EXPECT_EQ(
        Query(sys(),
              "select itemId, itemCnt_old, itemMp3_old from tav_grammarLibItem order by itemId"),
        after);
    // The walk empties only the _old columns: the current names must survive, since they say what
    // to fetch again.
    EXPECT_EQ(Query(sys(), "select itemCnt, itemMp3 from tav_grammarLibItem where itemId = 'a'"),
              (Rows{{"a/b/c.xml", "a/b/c.mp3"}}));

    // Once per run: files removed now are not noticed until the flag is cleared.
    std::filesystem::remove(home().path() / "unit_zip_dl" / "x.wav");
    EXPECT_FALSE(Ask("JsExt.CheckGrammarLib").args.GetBool(0));
    EXPECT_EQ(
        Query(sys(),
              "select itemId, itemCnt_old, itemMp3_old from tav_grammarLibItem order by itemId"),
        after);
    // With the flag cleared the walk runs again, finds neither x.MP3 nor x.wav and empties the
    // audio mark of d.
    runner_->SetGrammarLibChecked(false);
    Ask("JsExt.CheckGrammarLib");
    EXPECT_EQ(
        tavtest::QueryOne(sys(), "select itemMp3_old from tav_grammarLibItem where itemId = 'd'"),
        "");
    // The other kinds keep their own flags.
    EXPECT_FALSE(runner_->IsLexiconLibChecked());
    Ask("JsExt.CheckLexiconLib");
    EXPECT_TRUE(runner_->IsLexiconLibChecked());
}

}  // namespace
