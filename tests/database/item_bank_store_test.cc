// ItemBankStore over a sys.db made by the schema code.
#include "database/stores/item_bank_store.h"

#include <gtest/gtest.h>

#include "tests/database/store_fixture.h"

namespace {

using tavstore::ItemBank;
using tavstore::ItemBankStore;
using tavstore::ItemFile;
using tavstore::LibraryItemRow;
using tavstore::LibraryRow;

class ItemBankStoreTest : public dbtest::StoreTest {};

// The list file name comes from the id alone: Library(1, "renamed") still names lib1.xml, so a
// merge sees a new name with an unchanged list.
LibraryRow Library(int64_t id, const std::string& name) {
    LibraryRow lib;
    lib.libId = id;
    lib.libName = name;
    lib.gradRange = "g1,g2";
    lib.libXml = "lib" + std::to_string(id) + ".xml";
    return lib;
}

// The audio name is built from the content name, so "a.xml" gives "a.xml.mp3". The library id
// stays unset here, because the store takes it from the argument of the import or merge.
LibraryItemRow Item(int64_t bookId, const std::string& itemId, const std::string& content,
                    const std::string& tags = "") {
    LibraryItemRow item;
    item.bookId = bookId;
    item.bookName = "book" + std::to_string(bookId);
    item.itemId = itemId;
    item.itemCnt = content;
    item.itemMp3 = content + ".mp3";
    item.itemTags = tags;
    return item;
}

// Items of different libraries may share an id, so each is written with its library, as in "1:a".
// The row order is kept, so comparisons check the order as well.
std::vector<std::string> ItemIds(const std::vector<LibraryItemRow>& rows) {
    std::vector<std::string> ids;
    for (const LibraryItemRow& r : rows) ids.push_back(std::to_string(r.libId) + ":" + r.itemId);
    return ids;
}

TEST_F(ItemBankStoreTest, TheCatalogueMergeKeepsWhatIsPresentAndDropsWhatIsNoLongerListed) {
    ItemBankStore store(systemDb());
    // The answer lists the ids of the libraries dropped, so an empty list is a success and only a
    // missing value is a failure. The checks that merely test the result for truth rely on this.
    ASSERT_EQ(store.MergeCatalog(ItemBank::Listen, {Library(1, "one"), Library(2, "two")}, false),
              std::vector<int64_t>{});
    ASSERT_TRUE(store.ImportItems(ItemBank::Listen, 1, {Item(1, "a", "a.xml")}).marked);
    ASSERT_TRUE(store.ImportItems(ItemBank::Listen, 2, {Item(1, "b", "b.xml")}).marked);
    // The lexicon bank is another pair of tables.
    ASSERT_TRUE(store.MergeCatalog(ItemBank::Lexicon, {Library(2, "lexicon")}, false));

    // Library 1 is listed again under a new name, 2 is missing and 3 is new. The merge therefore
    // updates 1, adds 3 and answers {2}, and item b goes together with library 2.
    LibraryRow renamed = Library(1, "renamed");
    EXPECT_EQ(store.MergeCatalog(ItemBank::Listen, {renamed, Library(3, "three")}, false),
              std::vector<int64_t>{2});
    const std::vector<LibraryRow> libs = store.Libraries(ItemBank::Listen);
    ASSERT_EQ(libs.size(), 2u);
    renamed.libXml_old = "lib1.xml";  // imported before: stays marked
    // The row id is given by the database, so it is copied from the stored row. The comparison of
    // whole rows then checks the remaining columns.
    renamed.rowId = libs[0].rowId;
    EXPECT_EQ(libs[0], renamed);
    EXPECT_EQ(libs[1].libXml_old, "");
    EXPECT_EQ(ItemIds(store.Items(ItemBank::Listen)), (std::vector<std::string>{"1:a"}));
    // The lexicon has a library 2 of its own, which must outlive the dropping of the listening
    // library 2.
    EXPECT_EQ(store.Libraries(ItemBank::Lexicon).size(), 1u);

    // Replacing everything used to delete the libraries listed again right after inserting
    // them, leaving an empty catalogue.
    EXPECT_EQ(store.MergeCatalog(ItemBank::Listen, {Library(3, "three")}, true),
              (std::vector<int64_t>{1, 3}));
    // With the last argument true, library 3 counts as dropped although it is listed again, so
    // both 1 and 3 are answered. One freshly inserted row remains, and item 1:a has gone with
    // library 1.
    ASSERT_EQ(store.Libraries(ItemBank::Listen).size(), 1u);
    EXPECT_TRUE(store.Items(ItemBank::Listen).empty());

    // The refused merge would have put library 4 in place of 3. It has to answer no value and
    // leave "three" as it was.
    RefuseWrites(systemDb(), "tav_listenLibCatalog");
    EXPECT_FALSE(store.MergeCatalog(ItemBank::Listen, {Library(4, "four")}, false));
    EXPECT_EQ(store.Libraries(ItemBank::Listen)[0].libName, "three");
}

TEST_F(ItemBankStoreTest, TheItemMergeKeepsThePupilsColumnsOfListedItems) {
    ItemBankStore store(systemDb());
    ASSERT_TRUE(store.MergeCatalog(ItemBank::Grammar, {Library(1, "one")}, false));
    ASSERT_TRUE(
        store.ImportItems(ItemBank::Grammar, 1, {Item(1, "a", "a.xml"), Item(1, "b", "b.xml")})
            .stored);
    // Library 2 holds an item with the same id "a". The merges of library 1 below must leave it
    // alone, so items have to be matched by library and id together.
    ASSERT_TRUE(store.ImportItems(ItemBank::Grammar, 2, {Item(1, "a", "other.xml")}).stored);
    const int64_t a = store.Items(ItemBank::Grammar)[0].rowId;
    // The use count is the pupil's own data: a merge that lists the item again has to keep it,
    // which hitCount shows below.
    ASSERT_TRUE(store.AddItemUse(ItemBank::Grammar, a));

    // The new list names a with other content, leaves out b and adds c. So a is updated in its
    // place, b is deleted and c comes after the item of library 2.
    ASSERT_TRUE(store.MergeItems(ItemBank::Grammar, 1,
                                 {Item(1, "a", "a2.xml", "t"), Item(2, "c", "c.xml")}, false));
    std::vector<LibraryItemRow> rows = store.Items(ItemBank::Grammar);
    EXPECT_EQ(ItemIds(rows), (std::vector<std::string>{"1:a", "2:a", "1:c"}));
    EXPECT_EQ(rows[0].itemCnt, "a2.xml");
    EXPECT_EQ(rows[0].itemCnt_old, "a.xml");  // changed on the server: no longer present
    EXPECT_EQ(rows[0].itemTags, "t");
    EXPECT_EQ(rows[0].hitCount, 1);
    // A merged item starts without a content file, unlike an imported one, whose itemCnt_old is
    // filled at once.
    EXPECT_EQ(rows[2].itemCnt_old, "");
    EXPECT_EQ(rows[2].bookName, "book2");

    // Replacing deletes the items of library 1 and inserts the listed ones anew. Item a therefore
    // moves behind 2:a and its use count starts again at 0.
    ASSERT_TRUE(store.MergeItems(ItemBank::Grammar, 1, {Item(1, "a", "a2.xml")}, true));
    rows = store.Items(ItemBank::Grammar);
    EXPECT_EQ(ItemIds(rows), (std::vector<std::string>{"2:a", "1:a"}));
    EXPECT_EQ(rows[1].hitCount, 0);

    RefuseWrites(systemDb(), "tav_grammarLibItem");
    EXPECT_FALSE(store.MergeItems(ItemBank::Grammar, 1, {Item(3, "z", "z.xml")}, false));
    EXPECT_EQ(ItemIds(store.Items(ItemBank::Grammar)), (std::vector<std::string>{"2:a", "1:a"}));
}

TEST_F(ItemBankStoreTest, AnImportWithoutItsCatalogueRowIsStoredButNotMarked) {
    ItemBankStore store(systemDb());
    // Library 5 has no catalogue row on which the import could be recorded. The two flags keep
    // this case apart from a failed import: the items are in, but the library is not marked.
    const auto outcome = store.ImportItems(ItemBank::Lexicon, 5, {Item(1, "a", "a.xml")});
    EXPECT_TRUE(outcome.stored);
    EXPECT_FALSE(outcome.marked);
    const std::vector<LibraryItemRow> rows = store.Items(ItemBank::Lexicon);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].itemCnt_old, "a.xml");
    // An import vouches for the content file only; the audio is recorded by a call of its own.
    EXPECT_EQ(rows[0].itemMp3_old, "");

    // Marking a file as present copies its current name into the matching _old column, here
    // "a.xml.mp3".
    ASSERT_TRUE(store.MarkItemFilePresent(ItemBank::Lexicon, rows[0].rowId, ItemFile::Audio));
    EXPECT_EQ(store.FindItem(ItemBank::Lexicon, rows[0].rowId)->itemMp3_old, "a.xml.mp3");
    EXPECT_FALSE(store.MarkItemFilePresent(ItemBank::Lexicon, 99, ItemFile::Content));
    EXPECT_FALSE(store.AddItemUse(ItemBank::Lexicon, 99));
    EXPECT_FALSE(store.FindItem(ItemBank::Lexicon, 99));

    sql::Database closed;
    // The item list is empty, yet the call still has to fail: having nothing to write must not
    // hide that the database is closed.
    EXPECT_FALSE(ItemBankStore(closed).ImportItems(ItemBank::Lexicon, 5, {}).stored);
    EXPECT_FALSE(ItemBankStore(closed).MergeCatalog(ItemBank::Lexicon, {}, false));
}

TEST_F(ItemBankStoreTest, PagesSeeOnlyItemsPresentLocally) {
    ItemBankStore store(systemDb());
    ASSERT_TRUE(store
                    .ImportItems(ItemBank::Listen, 1,
                                 {Item(1, "a", "a.xml", "x"), Item(1, "b", "b.xml", "y"),
                                  Item(1, "c", "c.xml", "x")})
                    .stored);
    ASSERT_TRUE(store.ImportItems(ItemBank::Listen, 2, {Item(1, "d", "d.xml", "x")}).stored);
    // The merge changes the content of b to new.xml while itemCnt_old stays b.xml. The two names
    // now differ, so b is no longer present and the items left are 1:a, 1:c and 2:d.
    ASSERT_TRUE(store.MergeItems(
        ItemBank::Listen, 1,
        {Item(1, "a", "a.xml", "x"), Item(1, "b", "new.xml", "y"), Item(1, "c", "c.xml", "x")},
        false));
    const int64_t c = store.Items(ItemBank::Listen)[2].rowId;
    ASSERT_TRUE(store.AddItemUse(ItemBank::Listen, store.Items(ItemBank::Listen)[0].rowId));
    EXPECT_EQ(store.CountPresentItems(ItemBank::Listen, {1}), 2);
    EXPECT_EQ(store.CountPresentItems(ItemBank::Listen, {1, 2}), 3);
    // No libraries means no items; an empty list is not taken as "no restriction".
    EXPECT_EQ(store.CountPresentItems(ItemBank::Listen, {}), 0);

    // The query values are, in order: libraries, tags, a switch that leaves out used items, a
    // switch that puts used items last, how many to skip and the page size. Item 1:a was used
    // once, so the first switch removes it and the second moves it behind 1:c and 2:d. Tag y finds
    // nothing because its one item, b, is not present, and skipping 1 with a page size of 1 leaves
    // just 1:c.
    struct Case {
        tavstore::ItemQuery query;
        std::vector<std::string> ids;
    } cases[] = {
        {{{1, 2}, {}, false, false, 0, 11}, {"1:a", "1:c", "2:d"}},
        {{{1, 2}, {"x"}, false, true, 0, 11}, {"1:c", "2:d", "1:a"}},
        {{{1}, {"y"}, false, false, 0, 11}, {}},
        {{{1, 2}, {}, true, false, 0, 11}, {"1:c", "2:d"}},
        {{{1, 2}, {}, false, false, 1, 1}, {"1:c"}},
        {{{}, {}, false, false, 0, 11}, {}},
    };
    for (const Case& k : cases)
        EXPECT_EQ(ItemIds(store.PresentItems(ItemBank::Listen, k.query)), k.ids);
    // The second present item is c, but it is the third stored one. Its row id has to be that of
    // the table, not its position on the page.
    EXPECT_EQ(store.PresentItems(ItemBank::Listen, cases[0].query)[1].rowId, c);
}

TEST_F(ItemBankStoreTest, FilesFoundMissingAreForgottenAndAMergedListIsMarkedCurrent) {
    ItemBankStore store(systemDb());
    ASSERT_TRUE(store.MergeCatalog(ItemBank::Lexicon, {Library(1, "one")}, false));
    ASSERT_TRUE(
        store.ImportItems(ItemBank::Lexicon, 1, {Item(1, "a", "a.xml"), Item(1, "b", "b.xml")})
            .marked);
    // This item belongs to another library and must not show up in the list for library 1.
    ASSERT_TRUE(store.ImportItems(ItemBank::Lexicon, 2, {Item(1, "c", "c.xml")}).stored);
    std::vector<LibraryItemRow> present = store.PresentItemsOf(ItemBank::Lexicon, 1);
    ASSERT_EQ(ItemIds(present), (std::vector<std::string>{"1:a", "1:b"}));
    ASSERT_TRUE(store.MarkItemFilePresent(ItemBank::Lexicon, present[0].rowId, ItemFile::Audio));

    // The two flags stand for the content and the audio file. Forgetting only the audio leaves
    // item a present, while forgetting the content of b takes b off the list of present items.
    ASSERT_TRUE(store.ForgetItemFiles(ItemBank::Lexicon, present[0].rowId, false, true));
    EXPECT_EQ(store.FindItem(ItemBank::Lexicon, present[0].rowId)->itemMp3_old, "");
    ASSERT_TRUE(store.ForgetItemFiles(ItemBank::Lexicon, present[1].rowId, true, false));
    EXPECT_EQ(ItemIds(store.PresentItemsOf(ItemBank::Lexicon, 1)),
              (std::vector<std::string>{"1:a"}));
    EXPECT_FALSE(store.ForgetItemFiles(ItemBank::Lexicon, 99, true, true));

    LibraryRow changed = Library(1, "one");
    changed.libXml = "lib1-v2.xml";
    // The merge stores the new list name in libXml but leaves libXml_old at lib1.xml, so the two
    // differ until the new list is marked as current.
    ASSERT_TRUE(store.MergeCatalog(ItemBank::Lexicon, {changed}, false));
    LibraryRow stored = store.Libraries(ItemBank::Lexicon)[0];
    EXPECT_EQ(stored.libXml_old, "lib1.xml");  // the merge keeps what was imported
    // The row is named by its row id, not its library id, and the name passed in is what
    // libXml_old becomes.
    ASSERT_TRUE(store.MarkItemListCurrent(ItemBank::Lexicon, stored.rowId, "lib1-v2.xml"));
    EXPECT_EQ(store.Libraries(ItemBank::Lexicon)[0].libXml_old, "lib1-v2.xml");
    EXPECT_FALSE(store.MarkItemListCurrent(ItemBank::Lexicon, 99, "x"));
}

}  // namespace
