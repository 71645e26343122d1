// TavRunner: synchronisation time stamps in the system database. The machine-wide one lives in
// tav_system; the others in the current user's row of tav_user or tav_user_ext, which the
// login creates (the setters never add a user row).
#include "database/sql_table.h"
#include "database/table_definitions.h"
#include "tavurin/runner/tav_runner.h"
#include "tavurin/runner/tav_runner_store.h"

namespace {

const sql::Field* DefinitionOf(const char* table) {
    const std::string name = table;
    if (name == "tav_user") return tabledef::tav_user;
    if (name == "tav_user_ext") return tabledef::tav_user_ext;
    return tabledef::tav_system;
}

}  // namespace

std::string TavRunner::GetUserTimeStamp(const char* table, const char* column) {
    sql::Database& db = OpenSystemDatabase();
    if (!db.isOpen()) return "";
    try {
        sql::Table stamps(db.handle(), table, DefinitionOf(table));
        if (!stamps.exists()) return "";
        const bool loaded =
            std::string(table) == "tav_system"
                ? stamps.open()
                : stamps.open("userId == ?", sql::Values{static_cast<int>(curUserId_)});
        if (!loaded || stamps.recordCount() == 0) return "";
        return runnerstore::AnsiText(stamps.getTopRecord(), column);
    } catch (const sql::Exception&) {
        return "";
    }
}

// Writes only the stamp's column: the row's other columns belong to other setters, which may
// run at the same time on other threads.
void TavRunner::SetUserTimeStamp(const char* table, const char* column, const std::string& stamp) {
    sql::Database& db = OpenSystemDatabase();
    if (!db.isOpen()) return;
    try {
        sql::Table stamps(db.handle(), table, DefinitionOf(table));
        if (!stamps.exists()) return;
        const std::string text = StringUtil::AnsiToUtf8(stamp);
        if (std::string(table) != "tav_system") {
            stamps.updateColumns({column}, "userId == ?",
                                 sql::Values{text, static_cast<int>(curUserId_)});
            return;
        }
        if (stamps.updateColumns({column}, "_ID == (select min(_ID) from tav_system)",
                                 sql::Values{text}) &&
            stamps.changes() == 0) {
            sql::Record row(stamps.fields());
            row.setString(column, text);
            stamps.addRecord(&row);
        }
    } catch (const sql::Exception&) {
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
