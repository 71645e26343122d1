// TavRunner: synchronisation time stamps in the system database. The machine-wide one lives in
// tav_system; the others in the current user's row of tav_user or tav_user_ext, which the
// login creates (the setters never add a user row).
#include "common/string_util.h"
#include "database/stores/user_store.h"
#include "tavurin/runner/tav_runner.h"

std::string TavRunner::GetUserTimeStamp(const char* table, const char* column) {
    sql::Database& db = OpenSystemDatabase();
    if (!db.isOpen()) return "";
    try {
        return StringUtil::Utf8ToAnsi(
            tavstore::UserStore(db).Stamp(table, column, static_cast<int>(curUserId_)));
    } catch (const tavstore::StoreError&) {
        return "";
    }
}

// Writes only the stamp's column: the row's other columns belong to other setters, which may
// run at the same time on other threads.
void TavRunner::SetUserTimeStamp(const char* table, const char* column, const std::string& stamp) {
    sql::Database& db = OpenSystemDatabase();
    if (!db.isOpen()) return;
    try {
        tavstore::UserStore(db).SetStamp(table, column, static_cast<int>(curUserId_),
                                         StringUtil::AnsiToUtf8(stamp));
    } catch (const tavstore::StoreError&) {
    }
}

#define TAV_TIME_STAMP(Name, table, column)                                                   \
    std::string TavRunner::Get##Name##TimeStamp() { return GetUserTimeStamp(table, column); } \
    void TavRunner::Set##Name##TimeStamp(const std::string& stamp) {                          \
        SetUserTimeStamp(table, column, stamp);                                               \
    }

TAV_TIME_STAMP(ZipLog, "tav_system", "zipLogTimeStamp")
TAV_TIME_STAMP(BookExercise, "tav_user_ext", "bookExerciseTimeStamp")
TAV_TIME_STAMP(PartAbcCatalog, "tav_user", "partAbcCatalogTimeStamp")
TAV_TIME_STAMP(TestCatalog, "tav_user", "testCatalogTimeStamp")
TAV_TIME_STAMP(TestHistory, "tav_user", "testHistoryTimeStamp")
TAV_TIME_STAMP(FilmTrackCatalog, "tav_user_ext", "filmTrackCatalogTimeStamp")
#undef TAV_TIME_STAMP
