// Item-bank word libraries in sys.db: libraries and items to download as JSON, the count of
// current items of the pupil's grade (Chinese grade names), use counters and the
// word-exercise package marker.
#include <gtest/gtest.h>

#include "common/string_util.h"
#include "runner_test_util.h"

namespace {

using runnertest::Exec;
using runnertest::QueryOne;

// The three banks get identical rows in their own tables, so one set of expected answers serves
// them all. A library or item counts as current when its file name equals the one in its _old
// column. Otherwise it is offered for download.
class WordLibTest : public runnertest::RunnerTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sys().isOpen());
        // The last argument is the base address put in front of libZip and itemCnt in the JSON
        // answers.
        runner().SetOssInfo("", "", "", "https://res.example/");
        for (const char* bank : {"listen", "lexicon", "grammar"}) {
            const std::string catalog = std::string("tav_") + bank + "LibCatalog";
            const std::string items = std::string("tav_") + bank + "LibItem";
            // Libraries 1 and 2 are still to be downloaded, one with an empty old name and one
            // with NULL. Library 3 is current and listed twice, which would double its items in a
            // plain join. The grade lists hold an empty entry and a leading space to test how they
            // are split.
            Exec(sys(), "insert into " + catalog +
                            " (libId, libName, gradRange, schemeId, "
                            "libXml, libZip, libXml_old) values "
                            "(1, '听力一', 'g1,,g3', 0, 'a\\lib1.xml', 'z/1.zip', ''), "
                            "(2, 'two', ' g3', 0, 'lib2.xml', 'z/2.zip', NULL), "
                            "(3, 'three', 'g3', 0, 'lib3.xml', 'z/3.zip', 'lib3.xml'), "
                            "(3, 'three again', 'g3', 0, 'lib3.xml', 'z/3.zip', 'lib3.xml')");
            // Item i1 is current, i2 has changed and i3 was never fetched. Their record ids follow
            // the insert order, 1 to 3, and the NULL use count of i1 must be treated as 0.
            Exec(sys(), "insert into " + items +
                            " (libId, bookId, itemId, itemCnt, "
                            "itemCnt_old, hitCount) values "
                            "(3, 7, 'i1', 'c/1.json', 'c/1.json', NULL), "
                            "(3, 7, 'i2', 'c/2.json', 'c/old.json', 4), "
                            "(1, 8, 'i3', 'c/3.json', NULL, 0)");
        }
    }
    sql::Database& sys() { return runner().OpenSystemDatabase(); }
};

TEST_F(WordLibTest, AnswersPerBankAndGrade) {
    // Pointers to the bank's own methods let the same checks run against each bank.
    struct Bank {
        const char* name;
        std::string (TavRunner::*libs)();
        std::string (TavRunner::*items)();
        int (TavRunner::*count)();
        bool (TavRunner::*hit)(int);
        const char* table;
    } banks[] = {
        {"listen", &TavRunner::GetNeedDownloadLstLibsInfo, &TavRunner::GetNeedDownloadLstItemsInfo,
         &TavRunner::GetLstlibItemsCountForUser, &TavRunner::HitCountLstLibItem,
         "tav_listenLibItem"},
        {"lexicon", &TavRunner::GetNeedDownloadLexLibsInfo, &TavRunner::GetNeedDownloadLexItemsInfo,
         &TavRunner::GetLexlibItemsCountForUser, &TavRunner::HitCountLexLibItem,
         "tav_lexiconLibItem"},
        {"grammar", &TavRunner::GetNeedDownloadGramLibsInfo,
         &TavRunner::GetNeedDownloadGramItemsInfo, &TavRunner::GetGramlibItemsCountForUser,
         &TavRunner::HitCountGramLibItem, "tav_grammarLibItem"},
    };
    for (const Bank& bank : banks) {
        SCOPED_TRACE(bank.name);
        TavRunner& r = runner();
        r.SetCurUserGradeName(StringUtil::Utf8ToAnsi("一年级"));
        // Of the library's path a\lib1.xml only the file name is returned, while the zip keeps its
        // path behind the base address.
        EXPECT_EQ(StringUtil::AnsiToUtf8((r.*bank.libs)()),
                  "[{\"libId\":1,\"libName\":\"听力一\",\"libXml\":\"lib1.xml\","
                  "\"libZip\":\"https://res.example/z/1.zip\"}]");
        EXPECT_EQ((r.*bank.count)(), 0);  // the grade's only library was never imported
        r.SetCurUserGradeName(StringUtil::Utf8ToAnsi("三年级"));
        EXPECT_NE((r.*bank.libs)().find("\"libId\":1"), std::string::npos);
        EXPECT_EQ((r.*bank.libs)().find("\"libId\":2"), std::string::npos);  // " g3" is not g3
        // Library 3 serves this grade and holds i1 and i2, but i2 has changed, so 1 is left.
        EXPECT_EQ((r.*bank.count)(), 1);  // one current item, counted once
        r.SetCurUserGradeName(StringUtil::Utf8ToAnsi("大班"));
        EXPECT_EQ((r.*bank.libs)(), "[]");
        EXPECT_EQ((r.*bank.count)(), 0);
        // The items to download do not depend on the grade: they are listed although this grade
        // has no library.
        EXPECT_EQ((r.*bank.items)(),
                  "[{\"recId\":2,\"libId\":3,\"bookId\":7,\"itemCnt\":\"https://res.example/c/"
                  "2.json\"},{\"recId\":3,\"libId\":1,\"bookId\":8,\"itemCnt\":\"https://"
                  "res.example/c/3.json\"}]");
        // Counts go from NULL to 1 and from 4 to 5. Record 99 does not exist, so nothing is
        // updated and the answer is false.
        EXPECT_TRUE((r.*bank.hit)(1));
        EXPECT_TRUE((r.*bank.hit)(2));
        EXPECT_FALSE((r.*bank.hit)(99));
        EXPECT_EQ(QueryOne(sys(), std::string("select group_concat(hitCount) from ") + bank.table),
                  "1,5,0");
    }
    Exec(sys(), "drop table tav_listenLibItem");
    // With its table missing, the answer is still a valid empty JSON list.
    EXPECT_EQ(runner().GetNeedDownloadLstItemsInfo(), "[]");
}

// A use the database refuses to count used to be reported as counted.
TEST_F(WordLibTest, AUseCountThatIsNotWrittenIsNotReportedAsCounted) {
    // The trigger makes every update of this table fail, while reading it still works.
    Exec(sys(),
         "create trigger refuse_count before update on tav_listenLibItem "
         "begin select raise(abort, 'refused'); end;");
    EXPECT_FALSE(runner().HitCountLstLibItem(2));
    EXPECT_EQ(QueryOne(sys(), "select hitCount from tav_listenLibItem where _ID = 2"), "4");
    // The lexicon bank has its own table without the trigger, so its count goes through.
    EXPECT_TRUE(runner().HitCountLexLibItem(2));
}

TEST_F(WordLibTest, PackageMarker) {
    home().write("unit_zip_dl/wx/12/__tav__", "");
    // This second marker lies one level above unit_zip_dl. Without it, ".." and "wx/../.." would
    // be false simply because no marker was there, and the test would not show that such paths are
    // refused.
    home().write("__tav__", "");
    // Either slash may separate the folders. A path that climbs out, an absolute path and an empty
    // one are not ready.
    struct Case {
        const char* folder;
        bool ready;
    } cases[] = {{"wx/12", true},     {"wx\\12", true}, {"wx/13", false}, {"..", false},
                 {"wx/../..", false}, {"/tmp", false},  {"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(runner().IsWordExUnitZipFileReady(c.folder), c.ready) << c.folder;
}

}  // namespace
