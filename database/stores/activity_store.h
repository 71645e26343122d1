#pragma once
// ActivityStore: the pupil's reading contests and activities of the per-user database, the
// current and the past list of activity stages (tav_activitylist, tav_activityhistorylist) and
// the descriptions of their stages (tav_activitystageinfo, tav_activityhistorystageinfo).
//
// Thread safety: made on the stack over an opened database by the thread that uses it; each
// operation holds the connection's lock (a writing one in one transaction) while it runs.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/sql_database.h"

namespace tavstore {

// Which of the two lists: the running activities or the past ones.
enum class ActivityList { Current, History };

// One activity stage of a list; texts in UTF-8.
struct ActivityRow {
    int64_t rowId = 0;  // _ID, given by the store
    int64_t stageId = 0;
    int64_t activityId = 0;
    std::string cityId;  // "all", one city id or ids joined by ","
    std::string name, description, img, statusDesc, url, organizer;
    std::string startTime, endTime;  // milliseconds since 1970 as decimal text
    bool isHome = false;
    bool isHot = false;
    int64_t activityType = 0;
    int64_t status = 0;
    int64_t belongType = 0;
    bool isJoined = false;  // set by the store when it inserts a past stage

    bool operator==(const ActivityRow&) const = default;
};

// The description of one stage; texts in UTF-8.
struct StageInfoRow {
    int64_t rowId = 0;  // _ID, given by the store
    int64_t stageId = 0;
    std::string name, actionOneTitle, actionOneUrl, actionTwoTitle, actionTwoUrl;
    std::string resGroupList;  // the stage's resource groups as JSON text ("" for none)
    std::string areaTips, noneAreaTips;
    int64_t showScore = 0;
    // Kept for the current list only: a past stage's description leaves them as stored.
    int64_t trainingType = 0;
    std::string paramData;

    bool operator==(const StageInfoRow&) const = default;
};

class ActivityStore {
  public:
    explicit ActivityStore(sql::Database& db) : db_(db) {}

    // Writes the stages in the order given, in one transaction: a current stage replaces the
    // row of the same activity and stage, a past one the row of the same stage (keeping the
    // stored stage id and isJoined); a new past stage is marked joined when the pupil's
    // "joinActivity<activity>,<stage>" item exists. With clearFirst the list and its stage
    // descriptions are emptied first, in the same transaction. False (nothing kept) when the
    // database is closed or any statement fails.
    bool SaveActivities(ActivityList list, const std::vector<ActivityRow>& rows, bool clearFirst);
    // Writes the descriptions in the order given into the rows of their stages, in one
    // transaction, optionally emptying the table first; false (nothing kept) on failure.
    bool SaveStageInfos(ActivityList list, const std::vector<StageInfoRow>& rows, bool clearFirst);

    // The stored stage of this activity; none when absent or unreadable.
    std::optional<ActivityRow> FindActivity(ActivityList list, int64_t activityId, int64_t stageId);
    // The same with the ids as the page has them (text compared as SQLite compares it with
    // the integer columns).
    std::optional<ActivityRow> FindActivity(ActivityList list, const std::string& activityId,
                                            const std::string& stageId);
    // Every stored stage of the list in stored order (_ID ascending).
    std::vector<ActivityRow> Activities(ActivityList list);
    // The current stages of one belonging kind in the pupil's city (ownCity) or in other
    // cities, newest row first.
    std::vector<ActivityRow> CurrentActivitiesOfKind(int64_t belongType, const std::string& cityId,
                                                     bool ownCity);
    // The past stages of one belonging kind in the pupil's city (ownCity) or in other cities
    // that ended in [endFrom, endTo) (milliseconds as decimal text), latest end first.
    std::vector<ActivityRow> PastActivitiesOfKind(int64_t belongType, const std::string& cityId,
                                                  bool ownCity, int64_t endFrom, int64_t endTo);
    // The stored description of the stage; none when absent or unreadable.
    std::optional<StageInfoRow> FindStageInfo(ActivityList list, int64_t stageId);

  private:
    sql::Database& db_;
};

}  // namespace tavstore
