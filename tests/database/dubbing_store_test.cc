// DubbingStore over a per-user database made by the schema code.
#include "database/stores/dubbing_store.h"

#include <gtest/gtest.h>

#include "database/stores/sync_store.h"
#include "tests/database/store_fixture.h"
#include "tests/support/read_refusal.h"

namespace {

using tavstore::AlbumRow;
using tavstore::DubbingStore;
using tavstore::DubTempRow;
using tavstore::FilmTrackRow;
using tavstore::MyDubResultRow;
using tavstore::SharedTrackRow;

// Tests here count rows and expect a first rowId of 1, so they depend on starting with empty
// tables.
class DubbingStoreTest : public dbtest::StoreTest {};

// Sets the id and name only. No test sets unitType, yet these films are read back under unit type
// 131.
FilmTrackRow Film(int64_t id, const std::string& name) {
    FilmTrackRow f;
    f.unitId = id;
    f.name = name;
    return f;
}

// Keeps the order of the rows, so comparing the result also checks how the store sorts.
std::vector<std::string> Names(const std::vector<FilmTrackRow>& rows) {
    std::vector<std::string> names;
    for (const FilmTrackRow& f : rows) names.push_back(f.name);
    return names;
}

// Saving with false merges by unit id, while true clears the stored albums first, even when the
// new list is empty.
TEST_F(DubbingStoreTest, AlbumsAreWrittenByTheirIdAndClearedOnRequest) {
    DubbingStore store(userDb());
    AlbumRow one{1, "one", "p", 5, "1,2", 1, 0, 3, 2};
    AlbumRow gone{2, "gone", "p", 5, "", 1, 1, 0, 0};
    ASSERT_TRUE(store.SaveAlbums({one, gone}, false));
    one.unitName = "renamed";
    ASSERT_TRUE(store.SaveAlbums({one}, false));
    EXPECT_EQ(store.Albums(), (std::vector<AlbumRow>{one}));  // the deleted album is left out
    // Counts the table directly: 2 means the renamed album replaced its own row instead of adding
    // a third, and the deleted one is hidden by Albums() but still stored.
    EXPECT_EQ(dbtest::QueryOne(userDb(), "select count(*) from tav_cartoonAlbumList"), "2");
    ASSERT_TRUE(store.SaveAlbums({}, true));
    EXPECT_TRUE(store.Albums().empty());
}

// Film 8 is saved with album 4, then again without an album. AlbumFilms(4) must still find it, so
// a value that is not given leaves the stored column alone while voiceType and filmType are filled
// in.
TEST_F(DubbingStoreTest, AFilmKeepsTheColumnsALaterListDoesNotGive) {
    DubbingStore store(userDb());
    FilmTrackRow inAlbum = Film(8, "film");
    inAlbum.albumUnitId = 4;
    ASSERT_TRUE(store.SaveFilmTracks({inAlbum, Film(9, "other")}, false));
    FilmTrackRow byType = Film(8, "film");
    byType.voiceType = 1;
    byType.filmType = 2;
    ASSERT_TRUE(store.SaveFilmTracks({byType}, false));
    const std::vector<FilmTrackRow> films = store.AlbumFilms(4);
    ASSERT_EQ(films.size(), 1u);
    EXPECT_EQ(films[0].voiceType, 1);
    EXPECT_EQ(films[0].filmType, 2);
    EXPECT_EQ(films[0].unitType, 131);
    EXPECT_FALSE(store.Films(131)[1].voiceType);  // never given: NULL

    // An absent difficulty or filmType means no filter on that column, while voiceType is always
    // given. Film 8 never got a difficulty, yet it matches "0" and not "1". Film 9 has a NULL
    // voiceType, which does not match "0", so the last case is empty.
    struct Case {
        std::optional<std::string> difficulty, filmType;
        std::string voiceType;
        std::vector<std::string> names;
    } cases[] = {
        {std::nullopt, std::nullopt, "1", {"film"}},
        {"0", "2", "1", {"film"}},
        {"1", std::nullopt, "1", {}},
        {std::nullopt, std::nullopt, "0", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Names(store.SelectedFilms(131, {c.difficulty, c.filmType, c.voiceType})), c.names)
            << c.voiceType;
    EXPECT_EQ(Names(store.Films(131)), (std::vector<std::string>{"film", "other"}));
    EXPECT_TRUE(store.Films(132).empty());
}

// The true asks for a clear before the write. Finding "kept" afterwards shows that a refused write
// does not leave the table emptied.
TEST_F(DubbingStoreTest, AFailedWriteLeavesTheCatalogueAsItWas) {
    DubbingStore store(userDb());
    ASSERT_TRUE(store.SaveFilmTracks({Film(8, "kept")}, false));
    RefuseWrites(userDb(), "tav_filmtrackNewcatalog");
    EXPECT_FALSE(store.SaveFilmTracks({Film(9, "lost")}, true));
    EXPECT_EQ(Names(store.Films(131)), (std::vector<std::string>{"kept"}));
}

TEST_F(DubbingStoreTest, DubResultsAreReadByTheirParamData) {
    DubbingStore store(userDb());
    MyDubResultRow a;
    a.resultId = 5;
    a.score = 87.5;
    a.paramData = "pd";
    a.cartoonTitle = "t";
    MyDubResultRow b = a;
    b.resultId = 6;
    b.paramData = "other";
    ASSERT_TRUE(store.SaveMyDubResults({a, b}, true));
    const std::vector<MyDubResultRow> rows = store.MyDubResults("pd");
    ASSERT_EQ(rows.size(), 1u);
    // The database assigns the rowId, so it is copied over before the whole rows are compared.
    a.rowId = rows[0].rowId;
    EXPECT_EQ(rows[0], a);
}

// WriteSharedTrack adds a row when rowId is 0 and updates the stored one otherwise. Optional
// columns that were never set must come back empty both times, not as zero or empty text.
TEST_F(DubbingStoreTest, RecordedDubbingsKeepTheirNullColumnsThroughAnUpdate) {
    DubbingStore store(userDb());
    SharedTrackRow row;
    row.userId = 42;
    row.unitId = 7;
    row.publicName = "me";
    row.publicType = 99;
    row.mp3File = "a.mp3";
    row.fraction = 90;
    row.taskTime = "20231115061320";
    row.isReady = true;
    row.sendData = "key";
    ASSERT_TRUE(store.WriteSharedTrack(row));
    auto found = store.FindSharedTrack(42, 7);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->rowId, 1);
    EXPECT_FALSE(found->paramData);
    EXPECT_FALSE(found->unitType);
    row.rowId = found->rowId;
    EXPECT_EQ(*found, row);

    found->isPublished = true;
    ASSERT_TRUE(store.WriteSharedTrack(*found));
    // The third argument narrows the search by publicType: the row holds 99, so asking for 0 finds
    // nothing.
    EXPECT_TRUE(store.FindSharedTrack(42, 7, 99)->isPublished);
    EXPECT_FALSE(store.FindSharedTrack(42, 7, 0));
    std::optional<SharedTrackRow> byKey;
    // The return value tells whether the read worked, and the optional tells whether a row
    // matched. An unknown key therefore returns true and empties byKey.
    EXPECT_TRUE(store.ReadSharedTrackByKey(42, 7, "key", &byKey));
    EXPECT_TRUE(byKey);
    EXPECT_TRUE(store.ReadSharedTrackByKey(42, 7, "other", &byKey));
    EXPECT_FALSE(byKey);
    // The query has no condition, so it must run while the table still holds a single row.
    EXPECT_EQ(dbtest::QueryOne(userDb(), "select paramData is null from tav_filmsharedtrack"), "1");

    SharedTrackRow other = row;
    // The copy carries rowId 1 from the first dubbing; without this reset the write would
    // overwrite that row instead of adding one for user 43.
    other.rowId = 0;
    other.userId = 43;
    ASSERT_TRUE(store.WriteSharedTrack(other));
    SharedTrackRow deleted = other;
    deleted.unitId = 8;
    deleted.isDel = true;
    ASSERT_TRUE(store.WriteSharedTrack(deleted));
    auto users = [](const std::vector<SharedTrackRow>& rows) {
        std::vector<int64_t> ids;
        for (const SharedTrackRow& r : rows) ids.push_back(r.userId);
        return ids;
    };
    // The row added later comes first, and the deleted dubbing of unit 8 is missing here and in
    // the search by unit below.
    EXPECT_EQ(users(store.SharedTracks(std::nullopt, std::nullopt)),
              (std::vector<int64_t>{43, 42}));
    EXPECT_EQ(users(store.SharedTracks(42, std::nullopt)), (std::vector<int64_t>{42}));
    EXPECT_EQ(users(store.SharedTracks(std::nullopt, 8)), (std::vector<int64_t>{}));

    RefuseWrites(userDb(), "tav_filmsharedtrack");
    EXPECT_FALSE(store.WriteSharedTrack(row));
}

// Units 1 and 4 are ready and published, 2 is only ready, and 3 is only published. The unready
// unit 3 must appear in neither list. Both stores work on the same database, so the queue sees
// what DubbingStore wrote.
TEST_F(DubbingStoreTest, TheUploadQueueSeesReadyDubbingsAndClearsTheKeyOfAnUploadedOne) {
    DubbingStore store(userDb());
    auto dubbing = [](int64_t unit, bool ready, bool published, const std::string& key) {
        SharedTrackRow row;
        row.userId = 42;
        row.unitId = unit;
        row.isReady = ready;
        row.isPublished = published;
        row.sendData = key;
        row.taskTime = "t";
        return row;
    };
    for (const SharedTrackRow& row : {dubbing(1, true, true, "k1"), dubbing(2, true, false, "k2"),
                                      dubbing(3, false, true, "k3"), dubbing(4, true, true, "k4")})
        ASSERT_TRUE(store.WriteSharedTrack(row));
    auto units = [](const std::vector<tavstore::SharedDubbing>& rows) {
        std::vector<int64_t> ids;
        for (const tavstore::SharedDubbing& r : rows) ids.push_back(r.unitId);
        return ids;
    };
    tavstore::SyncStore queue(userDb());
    EXPECT_EQ(units(queue.PublishedDubbings()), (std::vector<int64_t>{4, 1}));
    EXPECT_EQ(units(queue.DubbingsToPublish()), (std::vector<int64_t>{2}));

    ASSERT_TRUE(queue.ClearDubbingRecording("k4"));
    EXPECT_EQ(store.FindSharedTrack(42, 4)->sendData, "");
    EXPECT_EQ(store.FindSharedTrack(42, 1)->sendData, "k1");
    // No row holds "k4" after the first clearing, so a second one reports false.
    EXPECT_FALSE(queue.ClearDubbingRecording("k4"));
}

// Saving "p1" twice updates one row, and "p2" adds another, which gives the count of 2.
TEST_F(DubbingStoreTest, UnfinishedWorkIsKeptPerParamData) {
    DubbingStore store(userDb());
    DubTempRow work{"uuid", 3, 7, "42", 1, "detail", "p1", "role"};
    ASSERT_TRUE(store.SaveDubTemp(work));
    work.detailList = "changed";
    ASSERT_TRUE(store.SaveDubTemp(work));
    DubTempRow other = work;
    other.paramData = "p2";
    ASSERT_TRUE(store.SaveDubTemp(other));
    EXPECT_EQ(dbtest::QueryOne(userDb(), "select count(*) from tav_cartoonTempData"), "2");
    // The search takes unitId, type and objId but no paramData, so both rows fit; the one stored
    // first is returned, with its changed detail list.
    EXPECT_EQ(store.FindDubTemp(7, "42", 3), work);
    EXPECT_FALSE(store.FindDubTemp(7, "41", 3));

    // On a database that was never opened, saving reports false and finding returns nothing.
    sql::Database closed;
    EXPECT_FALSE(DubbingStore(closed).SaveDubTemp(work));
    EXPECT_FALSE(DubbingStore(closed).FindDubTemp(7, "42", 3));
}

// A table that cannot be read is told from one without the unit's row.
TEST_F(DubbingStoreTest, AnUnreadableDubbingIsToldFromAMissingOne) {
    DubbingStore store(userDb());
    SharedTrackRow row;
    row.userId = 42;
    row.unitId = 7;
    row.sendData = "key";
    ASSERT_TRUE(store.WriteSharedTrack(row));
    std::optional<SharedTrackRow> found;
    ASSERT_TRUE(store.ReadSharedTrack(42, 8, std::nullopt, &found));
    EXPECT_FALSE(found);

    tavtest::ReadRefusal refusal(userDb(), "tav_filmsharedtrack");
    // Filled beforehand so that the check below proves a failed read empties the result instead of
    // leaving an old row in it.
    found = row;
    EXPECT_FALSE(store.ReadSharedTrack(42, 7, std::nullopt, &found));
    EXPECT_FALSE(found);
    EXPECT_FALSE(store.ReadSharedTrack(42, 7, 0, &found));
    EXPECT_FALSE(store.ReadSharedTrackByKey(42, 7, "key", &found));
    // This shorter form returns an empty result for a failed read as well as for a missing row;
    // callers that must tell them apart need ReadSharedTrack.
    EXPECT_FALSE(store.FindSharedTrack(42, 7));
    row.unitId = 9;
    EXPECT_TRUE(store.WriteSharedTrack(row));  // a write that reads nothing still goes through
}

}  // namespace
