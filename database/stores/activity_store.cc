// ActivityStore: the current and past activity stages and their descriptions.
#include "database/stores/activity_store.h"

#include "database/sql.h"
#include "database/stores/store_cells.h"
#include "database/stores/store_transaction.h"
#include "database/table_definitions.h"

namespace tavstore {

namespace {

// The two tables behind one activity list, each name paired with the column definitions that
// sql::Table needs. Keeping the four together means a name can't be opened with the other list's
// columns. The struct holds only pointers, so copying it copies no names or definitions.
struct ListTables {
    const char* list;
    const sql::Field* listFields;
    const char* stages;
    const sql::Field* stageFields;
};

// History is the one value tested for; any other value gets the current tables.
ListTables TablesOf(ActivityList list) {
    if (list == ActivityList::History)
        return {"tav_activityhistorylist", tabledef::tav_activityhistorylist,
                "tav_activityhistorystageinfo", tabledef::tav_activityhistorystageinfo};
    return {"tav_activitylist", tabledef::tav_activitylist, "tav_activitystageinfo",
            tabledef::tav_activitystageinfo};
}

// Whether the pupil has joined the stage: the item "joinActivity<activity>,<stage>" of
// tav_initializeInfo exists.
bool IsJoined(sql::Database& db, int64_t activityId, int64_t stageId) {
    // Opened on the same connection as the caller's tables, so a look-up made during a save also
    // sees what that connection has written but not yet committed.
    sql::Table items(db.handle(), "tav_initializeInfo", tabledef::tav_initializeInfo);
    // Activity 12 with stage 3 gives "joinActivity12,3". The comma keeps the two ids apart:
    // without it, 1 with 23 and 12 with 3 would give the same key.
    const std::string key =
        "joinActivity" + std::to_string(activityId) + "," + std::to_string(stageId);
    // The limit of 1 stops the count at the first match. A refused statement counts as -1, so a
    // failed look-up reads as not joined.
    return items.countRecords("initItem == ?", sql::Values{key}, 1) > 0;
}

// Sets the columns that inserts and updates have in common, for both lists. stageId and isJoined
// are left out on purpose: the callers set them for new rows only. The isJoined of the given
// ActivityRow is not used here, so a caller can't change the stored flag through it.
void FillActivity(sql::Record& row, const ActivityRow& a) {
    row.setInteger("activityId", a.activityId);
    row.setString("cityId", a.cityId);
    row.setString("name", a.name);
    row.setString("description", a.description);
    row.setString("img", a.img);
    row.setString("statusDesc", a.statusDesc);
    row.setString("url", a.url);
    row.setString("organizer", a.organizer);
    row.setString("startTime", a.startTime);
    row.setString("endTime", a.endTime);
    row.setBool("isHome", a.isHome);
    row.setBool("isHot", a.isHot);
    row.setInteger("activityType", a.activityType);
    row.setInteger("status", a.status);
    row.setInteger("belongType", a.belongType);
}

// Unlike the save path, this reads isJoined and the row's _ID too, so a loaded ActivityRow carries
// more than FillActivity writes back.
ActivityRow ActivityOf(const sql::Record& r) {
    ActivityRow a;
    a.rowId = cells::Integer(r, "_ID");
    a.stageId = cells::Integer(r, "stageId");
    a.activityId = cells::Integer(r, "activityId");
    a.cityId = cells::Text(r, "cityId");
    a.name = cells::Text(r, "name");
    a.description = cells::Text(r, "description");
    a.img = cells::Text(r, "img");
    a.statusDesc = cells::Text(r, "statusDesc");
    a.url = cells::Text(r, "url");
    a.organizer = cells::Text(r, "organizer");
    a.startTime = cells::Text(r, "startTime");
    a.endTime = cells::Text(r, "endTime");
    a.isHome = cells::Flag(r, "isHome");
    a.isHot = cells::Flag(r, "isHot");
    a.activityType = cells::Integer(r, "activityType");
    a.status = cells::Integer(r, "status");
    a.belongType = cells::Integer(r, "belongType");
    a.isJoined = cells::Flag(r, "isJoined");
    return a;
}

// Used for the stage tables of both lists. SaveStageInfos sets trainingType and paramData for
// current stages only, so for a past stage these two don't reflect what was passed in to be saved.
StageInfoRow StageInfoOf(const sql::Record& r) {
    StageInfoRow s;
    s.rowId = cells::Integer(r, "_ID");
    s.stageId = cells::Integer(r, "stageId");
    s.name = cells::Text(r, "name");
    s.actionOneTitle = cells::Text(r, "actionOneTitle");
    s.actionOneUrl = cells::Text(r, "actionOneUrl");
    s.actionTwoTitle = cells::Text(r, "actionTwoTitle");
    s.actionTwoUrl = cells::Text(r, "actionTwoUrl");
    s.resGroupList = cells::Text(r, "resGroupList");
    s.areaTips = cells::Text(r, "areaTips");
    s.noneAreaTips = cells::Text(r, "noneAreaTips");
    s.showScore = cells::Integer(r, "showScore");
    s.trainingType = cells::Integer(r, "trainingType");
    s.paramData = cells::Text(r, "paramData");
    return s;
}

// The where and order texts go into the statement as they stand, so pass constants only and put
// outside values into the placeholders through `values`, in the order of the "?" marks.
std::vector<ActivityRow> Select(sql::Database& db, ActivityList list, const std::string& where,
                                const std::string& order, const sql::Values& values,
                                int limit = cells::kEveryRow) {
    const ListTables t = TablesOf(list);
    return cells::SelectRows<ActivityRow>(db, t.list, t.listFields, where, order, values,
                                          ActivityOf, limit);
}

}  // namespace

// Clearing and writing run inside one StoreTransaction::Run, and the lambda reports the first
// failed step by returning false. With clearFirst and no rows, the list simply ends up empty.
bool ActivityStore::SaveActivities(ActivityList list, const std::vector<ActivityRow>& rows,
                                   bool clearFirst) {
    const ListTables t = TablesOf(list);
    const bool history = list == ActivityList::History;
    return StoreTransaction::Run(db_, [&] {
        sql::Table table(db_.handle(), t.list, t.listFields);
        // Clearing empties the stage table along with the list. When both are being replaced, call
        // this before SaveStageInfos; the other way round, the stages just saved would be deleted.
        if (clearFirst) {
            sql::Table stages(db_.handle(), t.stages, t.stageFields);
            if (!table.truncate() || !stages.truncate()) return false;
        }
        // The two lists match rows differently. Activities 5 and 6 that both name stage 3 are two
        // rows in the current list, but share one in the history, where the later entry also
        // replaces activityId.
        for (const ActivityRow& a : rows) {
            // A past stage is known by its stage alone.
            const bool written =
                history ? cells::WriteRow(table, "stageId == ?", sql::Values{a.stageId},
                                          [&](sql::Record& row, bool insert) {
                                              FillActivity(row, a);
                                              // An existing row was found by its stageId, so that
                                              // needs no rewriting, and its isJoined stays out of
                                              // the update.
                                              if (!insert) return;
                                              row.setInteger("stageId", a.stageId);
                                              // A stage new to the history takes its flag from the
                                              // join item in tav_initializeInfo, not from the
                                              // incoming row.
                                              row.setBool("isJoined",
                                                          IsJoined(db_, a.activityId, a.stageId));
                                          })
                        : cells::WriteRow(table, "activityId == ? AND stageId == ?",
                                          sql::Values{a.activityId, a.stageId},
                                          [&](sql::Record& row, bool insert) {
                                              FillActivity(row, a);
                                              if (!insert) return;
                                              row.setInteger("stageId", a.stageId);
                                              // A new current stage starts as not joined, whatever
                                              // a.isJoined says.
                                              row.setBool("isJoined", false);
                                          });
            if (!written) return false;
        }
        return true;
    });
}

// Works like SaveActivities, but clearFirst empties the stage table alone and leaves the activity
// list as it is.
bool ActivityStore::SaveStageInfos(ActivityList list, const std::vector<StageInfoRow>& rows,
                                   bool clearFirst) {
    const ListTables t = TablesOf(list);
    const bool history = list == ActivityList::History;
    return StoreTransaction::Run(db_, [&] {
        sql::Table table(db_.handle(), t.stages, t.stageFields);
        if (clearFirst && !table.truncate()) return false;
        for (const StageInfoRow& s : rows) {
            // Captures `s` and `history` by reference, so it must not be kept beyond this pass of
            // the loop.
            const auto fill = [&](sql::Record& row, bool insert) {
                row.setString("name", s.name);
                row.setString("actionOneTitle", s.actionOneTitle);
                row.setString("actionOneUrl", s.actionOneUrl);
                row.setString("actionTwoTitle", s.actionTwoTitle);
                row.setString("actionTwoUrl", s.actionTwoUrl);
                row.setString("areaTips", s.areaTips);
                row.setString("noneAreaTips", s.noneAreaTips);
                row.setString("resGroupList", s.resGroupList);
                row.setInteger("showScore", s.showScore);
                // These two columns are written for current stages only.
                if (!history) {
                    row.setInteger("trainingType", s.trainingType);
                    row.setString("paramData", s.paramData);
                }
                if (insert) row.setInteger("stageId", s.stageId);
            };
            if (!cells::WriteRow(table, "stageId == ?", sql::Values{s.stageId}, fill)) return false;
        }
        return true;
    });
}

// The order text is empty, so if several rows matched, SQLite would choose which one comes back.
std::optional<ActivityRow> ActivityStore::FindActivity(ActivityList list, int64_t activityId,
                                                       int64_t stageId) {
    return cells::FirstOf(Select(db_, list, "activityId = ? AND stageId = ?", "",
                                 sql::Values{activityId, stageId}, 1));
}

// The ids are bound as text without being parsed here. Against a column of integer affinity SQLite
// converts them first, so "12" matches 12 and "abc" matches nothing.
std::optional<ActivityRow> ActivityStore::FindActivity(ActivityList list,
                                                       const std::string& activityId,
                                                       const std::string& stageId) {
    return cells::FirstOf(Select(db_, list, "activityId = ? AND stageId = ?", "",
                                 sql::Values{activityId, stageId}, 1));
}

// An empty where text selects the whole list, by ascending _ID.
std::vector<ActivityRow> ActivityStore::Activities(ActivityList list) {
    return Select(db_, list, "", "_ID", sql::Values{});
}

// Both conditions take the same two placeholders, so one value list serves either. A row whose
// cityId is NULL satisfies neither "=" nor "<>" and is left out both ways. The highest _ID comes
// first.
std::vector<ActivityRow> ActivityStore::CurrentActivitiesOfKind(int64_t belongType,
                                                                const std::string& cityId,
                                                                bool ownCity) {
    return Select(db_, ActivityList::Current,
                  ownCity ? "belongType = ? AND cityId = ?" : "belongType = ? AND cityId <> ?",
                  "_ID DESC", sql::Values{belongType, cityId});
}

// The range includes endFrom and excludes endTo. Text order agrees with number order only while
// the numbers have equally many digits: for 1000 to 2000, "1500" is in and "2000" is out, but
// "10000" would be in as well, since it sorts between the two. The descending order follows the
// same text comparison.
std::vector<ActivityRow> ActivityStore::PastActivitiesOfKind(int64_t belongType,
                                                             const std::string& cityId,
                                                             bool ownCity, int64_t endFrom,
                                                             int64_t endTo) {
    // The end times are stored as text and compared as text, as the list writes them.
    return Select(db_, ActivityList::History,
                  ownCity ? "belongType = ? AND cityId = ? AND endTime >= ? AND endTime < ?"
                          : "belongType = ? AND cityId <> ? AND endTime >= ? AND endTime < ?",
                  "endTime DESC",
                  sql::Values{belongType, cityId, std::to_string(endFrom), std::to_string(endTo)});
}

// Looks up by stage alone, the same key SaveStageInfos matches on in both lists.
std::optional<StageInfoRow> ActivityStore::FindStageInfo(ActivityList list, int64_t stageId) {
    const ListTables t = TablesOf(list);
    return cells::SelectFirst<StageInfoRow>(db_, t.stages, t.stageFields, "stageId = ?", "",
                                            sql::Values{stageId}, StageInfoOf);
}

}  // namespace tavstore
