/*
 * Checks how playlists and their entries are stored, in two tables that share the list id. The
 * entries are not tied to the life of their list: deleting a list leaves them behind, and clearing
 * it is a separate call. The later tests have single statements refused or the tables removed, and
 * expect each write to say so and to leave the former rows as they were.
 */
#include "database/stores/playlist_store.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/database/store_fixture.h"

namespace {

using dbtest::Query;
using dbtest::Rows;
using tavstore::PlaylistStore;

class PlaylistStoreTest : public dbtest::StoreTest {};

TEST_F(PlaylistStoreTest, AListIsMadeClonedRenamedAndRemoved) {
    PlaylistStore store(userDb());
    ASSERT_TRUE(store.CreateList("a", "A", ""));
    ASSERT_TRUE(store.SetUnitEntry("a", 1, 0, "one.wav"));
    ASSERT_TRUE(store.SetUnitEntry("a", 2, 1, "two.wav"));
    // Setting unit 1 again replaces its row, and the new row comes after that of unit 2. That is
    // why the clone below lists two.wav first.
    ASSERT_TRUE(store.SetUnitEntry("a", 1, 0, "uno.wav"));  // the unit's one entry
    // The third argument names the list whose entries are copied.
    ASSERT_TRUE(store.CreateList("b", "B", "a"));
    ASSERT_TRUE(store.RenameList("b", "Bee"));
    // Renaming a list that does not exist counts as success: there is no row to change, but no
    // statement has failed.
    ASSERT_TRUE(store.RenameList("none", "x"));

    const auto lists = store.Lists();
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[1].playListName, "Bee");
    EXPECT_EQ(store.ListName("a").value_or("<none>"), "A");
    EXPECT_FALSE(store.ListName("c"));
    const auto entries = store.Entries("b");
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[0].wavUrl, "two.wav");
    EXPECT_EQ((*entries)[1].wavUrl, "uno.wav");

    // The cloned entries are rows of their own, so removing one from b leaves both entries of a in
    // place.
    ASSERT_TRUE(store.RemoveEntry((*entries)[0].id));
    ASSERT_TRUE(store.DeleteList("a"));
    EXPECT_EQ(store.Entries("a")->size(), 2u);  // the entries go with ClearList
    ASSERT_TRUE(store.ClearList("a"));
    EXPECT_EQ(Query(userDb(), "select playListId, wavUrl from tav_playwavlist"),
              (Rows{{"b", "uno.wav"}}));
}

// An entry that could not be written used to be reported as put in, with the unit's former
// entry already deleted.
TEST_F(PlaylistStoreTest, AFailedEntryKeepsTheFormerOneAndIsReported) {
    PlaylistStore store(userDb());
    ASSERT_TRUE(store.SetUnitEntry("a", 1, 0, "one.wav"));
    RefuseWrites(userDb(), "tav_playwavlist");
    EXPECT_FALSE(store.SetUnitEntry("a", 1, 0, "uno.wav"));
    EXPECT_EQ(Query(userDb(), "select wavUrl from tav_playwavlist"), (Rows{{"one.wav"}}));
}

// A write the database refuses is reported, and a cloned list lands whole or not at all.
TEST_F(PlaylistStoreTest, RefusedListWritesAreReported) {
    PlaylistStore store(userDb());
    ASSERT_TRUE(store.CreateList("a", "A", ""));
    ASSERT_TRUE(store.SetUnitEntry("a", 1, 0, "one.wav"));
    // Each trigger blocks one kind of write. The last one refuses only entries of list b, so the
    // clone gets as far as copying entries and fails there; the list row for b then has to be
    // taken back as well, or the query below would show it.
    Exec(userDb(),
         "create trigger refuse_lists before update on tav_playlist begin select raise(abort, "
         "'refused'); end; create trigger refuse_list_removal before delete on tav_playlist "
         "begin select raise(abort, 'refused'); end; create trigger refuse_entry_removal "
         "before delete on tav_playwavlist begin select raise(abort, 'refused'); end; "
         "create trigger refuse_copies before insert on tav_playwavlist when new.playListId = "
         "'b' begin select raise(abort, 'refused'); end");
    // The writes are held as functions so that they run one after another against the same
    // refusing database, with a name for the message when one fails.
    const struct {
        const char* what;
        std::function<bool()> write;
    } refused[] = {
        {"rename", [&] { return store.RenameList("a", "renamed"); }},
        {"delete", [&] { return store.DeleteList("a"); }},
        {"clear", [&] { return store.ClearList("a"); }},
        {"remove entry", [&] { return store.RemoveEntry(1); }},
        {"clone", [&] { return store.CreateList("b", "B", "a"); }},
    };
    for (const auto& c : refused) EXPECT_FALSE(c.write()) << c.what;
    EXPECT_EQ(Query(userDb(), "select playListId, playListName from tav_playlist"),
              (Rows{{"a", "A"}}));
    EXPECT_EQ(Query(userDb(), "select playListId from tav_playwavlist"), (Rows{{"a"}}));
}

TEST_F(PlaylistStoreTest, MissingTablesAreRefused) {
    Exec(userDb(), "drop table tav_playwavlist");
    Exec(userDb(), "drop table tav_playlist");
    PlaylistStore store(userDb());
    // Lists has no way to report the failure and answers an empty list, whereas Entries answers no
    // value. RenameList, which accepts an unknown list, has to be false here because the statement
    // itself fails.
    EXPECT_TRUE(store.Lists().empty());
    EXPECT_FALSE(store.Entries("a"));
    EXPECT_FALSE(store.SetUnitEntry("a", 1, 0, "one.wav"));
    EXPECT_FALSE(store.CreateList("a", "A", ""));
    EXPECT_FALSE(store.RenameList("a", "A"));
    EXPECT_FALSE(store.DeleteList("a"));
    EXPECT_FALSE(store.ClearList("a"));
    EXPECT_FALSE(store.RemoveEntry(1));
}

}  // namespace
