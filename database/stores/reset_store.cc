/*
 * Empties locally stored records in two independent parts, one for the per-user database and one
 * for the system database. Both go through their tables in a fixed order and stop with false at
 * the first refusal. No transaction is started and no exception is caught here, so tables already
 * emptied stay that way unless the caller holds a transaction around the call, and an
 * sql::Exception reaches the caller. Neither method tests whether its database is open, so it must
 * be opened beforehand.
 */
#include "database/stores/reset_store.h"

#include <utility>

#include "database/sql_table.h"
#include "database/table_definitions.h"

namespace tavstore {

// Driven by the table below: to clear another table, add a line with its name, its definition and,
// if some rows must survive, the condition of those that may go.
bool ResetStore::ClearUserRecords(sql::Database& user) {
    // Rows the server has not received yet stay: scores, results and recordings still to
    // upload, points records and dubbings waiting for the companion or the upload queue.
    struct Clear {
        const char* name;
        const sql::Field* fields;
        const char* keepUnsent;  // condition of the rows to delete; null: all rows
    } const tables[] = {
        {"tav_activitylist", tabledef::tav_activitylist, nullptr},
        {"tav_activityhistorylist", tabledef::tav_activityhistorylist, nullptr},
        {"tav_activitystageinfo", tabledef::tav_activitystageinfo, nullptr},
        {"tav_activityhistorystageinfo", tabledef::tav_activityhistorystageinfo, nullptr},
        {"tav_bookcatalog", tabledef::tav_bookcatalog, nullptr},
        {"tav_bookextcatalog", tabledef::tav_bookextcatalog, nullptr},
        {"tav_evaluation", tabledef::tav_evaluation, nullptr},
        // A test's score is stored with isUploaded 1 before its answers come (reserved for the
        // answer step, which sends it): a score that is discarded, or uploaded with its
        // answers, goes; one still waiting for its answers stays.
        {"tav_evaluationScore", tabledef::tav_evaluationScore,
         "isDel == 1 OR (isUploaded == 1 AND (answer IS NOT NULL OR resultContent IS NOT NULL))"},
        {"tav_taskAnswerInfo", tabledef::tav_taskAnswerInfo, "isUploaded == 1 OR isDel == 1"},
        {"tav_filmsharedtrack", tabledef::tav_filmsharedtrack,
         "ifnull(sendData, '') == '' OR isReady == 0"},
        {"tav_filmtrackcatalog", tabledef::tav_filmtrackcatalog, nullptr},
        {"tav_filmtrackNewcatalog", tabledef::tav_filmtrackNewcatalog, nullptr},
        {"tav_cartoonTempData", tabledef::tav_cartoonTempData, nullptr},
        {"tav_cartoonAlbumList", tabledef::tav_cartoonAlbumList, nullptr},
        {"tav_filmMyDubUpload", tabledef::tav_filmMyDubUpload, nullptr},
        {"tav_initializeInfo", tabledef::tav_initializeInfo, nullptr},
        {"tav_partabccatalog", tabledef::tav_partabccatalog, nullptr},
        {"tav_phoneticcatalog", tabledef::tav_phoneticcatalog, nullptr},
        {"tav_phonicscatalog", tabledef::tav_phonicscatalog, nullptr},
        {"tav_resultlist", tabledef::tav_resultlist,
         "isUploaded == 1 AND isLocalOnly == 0 AND (ifnull(sendData, '') == '' OR "
         "ifnull(isUploadedWav, 0) IN (0, 3))"},
        {"tav_testtimeinfo", tabledef::tav_testTimeInfo, nullptr},
        {"tav_integrationvalue", tabledef::tav_integrationvalue, nullptr},
        {"tav_integrationvaluerecord", tabledef::tav_integrationvaluerecord,
         "isUploaded == 1 OR isDel == 1"},
        {"tav_uploadrecord", tabledef::tav_uploadrecord, "isDel == 1"},
        {"tav_noticelist", tabledef::tav_noticelist, nullptr},
        {"tav_integralInfo", tabledef::tav_integralInfo, nullptr},
        {"tav_integalRecord", tabledef::tav_integalRecord, "isUploaded == 1 OR isDel == 1"},
        {"tav_tasklist", tabledef::tav_tasklist, nullptr},
    };
    // In SQL a comparison with NULL is not true, so a row whose isUploaded and isDel are both NULL
    // stays under a plain condition. ifnull turns this round where NULL means nothing to send. In
    // tav_resultlist, a row with isUploaded 1, isLocalOnly 0 and a NULL sendData is deleted; with
    // sendData filled and isUploadedWav 1 it stays.
    for (const Clear& t : tables) {
        sql::Table table(user.handle(), t.name, t.fields);
        // For points, this empties the server totals but keeps pending records: ServerTotal then
        // gives nothing until SaveServerPoints runs again, while PendingPoints still counts what
        // was not uploaded.
        if (!(t.keepUnsent ? table.deleteRecords(t.keepUnsent) : table.truncate())) return false;
    }
    return true;
}

// Only the updates of tav_user and tav_user_ext are limited to userId. tav_system_ext and the
// library tables are emptied whole, whichever user is given.
bool ResetStore::ClearSystemRecords(sql::Database& sys, int64_t userId) {
    sql::Table systemExt(sys.handle(), "tav_system_ext", tabledef::tav_system_ext);
    if (!systemExt.truncate()) return false;
    sql::Table users(sys.handle(), "tav_user", tabledef::tav_user);
    // Values are matched by position: nine for the columns, then userId for the placeholder in the
    // condition. A column added here needs its value at the same place, before userId, or the
    // condition would get the wrong one.
    if (!users.updateColumns({"curBookId", "bookCatalogTimeStamp", "partAbcCatalogTimeStamp",
                              "testCatalogTimeStamp", "taskListTimeStamp", "taskRemarkTimeStamp",
                              "resultListTimeStamp", "evaluationTimeStamp", "testHistoryTimeStamp"},
                             "userId == ?", sql::Values{0, "", "", "", "", "", "", "", "", userId}))
        return false;
    sql::Table usersExt(sys.handle(), "tav_user_ext", tabledef::tav_user_ext);
    // The same pattern with five columns: the zeros stand at the three id columns, the texts at
    // the two time stamps, and userId comes last.
    if (!usersExt.updateColumns({"curBookExtId", "curBookPhonicsId", "filmTrackCatalogTimeStamp",
                                 "filmSharedTrackTimeStamp", "curBookExerciseId"},
                                "userId == ?", sql::Values{0, 0, "", "", 0, userId}))
        return false;
    // These tables are emptied without a condition, so a name and its field definition are enough
    // for each.
    const std::pair<const char*, const sql::Field*> libraries[] = {
        {"tav_wordExBookCatalog", tabledef::tav_wordExBookCatalog},
        {"tav_listenLibCatalog", tabledef::tav_listenLibCatalog},
        {"tav_listenLibItem", tabledef::tav_listenLibItem},
        {"tav_lexiconLibCatalog", tabledef::tav_lexiconLibCatalog},
        {"tav_lexiconLibItem", tabledef::tav_lexiconLibItem},
        {"tav_grammarLibCatalog", tabledef::tav_grammarLibCatalog},
        {"tav_grammarLibItem", tabledef::tav_grammarLibItem},
    };
    for (const auto& [name, fields] : libraries) {
        sql::Table table(sys.handle(), name, fields);
        if (!table.truncate()) return false;
    }
    return true;
}

}  // namespace tavstore
