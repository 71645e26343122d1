// TavRunner: per-user items of tav_initializeInfo, activity lookups, open and overdue task
// counts and the daily score (per-user database).
#include <cstdlib>

#include "common/time_util.h"
#include "database/sql_table.h"
#include "database/table_definitions.h"
#include "tavurin/runner/tav_runner.h"
#include "tavurin/runner/tav_runner_store.h"

namespace {

constexpr char kMenuItem[] = "menuString";

}  // namespace

bool TavRunner::GetMenuString(std::string& menu) {
    sql::Database& db = OpenUserDatabase();
    if (!db.isOpen()) return false;
    try {
        sql::Table items(db.handle(), "tav_initializeInfo", tabledef::tav_initializeInfo);
        if (!items.exists()) items.create();
        if (!items.open("initItem == ?", sql::Values{kMenuItem}) || items.recordCount() == 0)
            return false;
        menu = runnerstore::Text(items.getTopRecord(), "initValue");
        return true;
    } catch (const sql::Exception&) {
        return false;
    }
}

void TavRunner::SetMenuString(std::string menu) {
    sql::Database& db = OpenUserDatabase();
    if (!db.isOpen()) return;
    try {
        sql::Table items(db.handle(), "tav_initializeInfo", tabledef::tav_initializeInfo);
        if (!items.exists()) items.create();
        items.open("initItem == ?", sql::Values{kMenuItem});
        if (items.recordCount() > 0) {
            sql::Record* row = items.getTopRecord();
            row->setString("initValue", menu);
            items.updateRecord(row);
        } else {
            sql::Record row(items.fields());
            row.setString("initItem", kMenuItem);
            row.setString("initValue", menu);
            items.addRecord(&row);
        }
    } catch (const sql::Exception&) {
    }
}

int TavRunner::AddTrainSpecial(int unitId, int count) {
    int total = count;
    sql::Database& db = OpenUserDatabase();
    if (!db.isOpen()) return total;
    try {
        sql::Table items(db.handle(), "tav_initializeInfo", tabledef::tav_initializeInfo);
        if (!items.exists()) items.create();
        const std::string item = "trainSpecial" + std::to_string(unitId);
        items.open("initItem = ?", sql::Values{item});
        if (items.recordCount() == 0) {
            sql::Record row(items.fields());
            row.setString("initItem", item);
            row.setString("initValue", std::to_string(count));
            items.addRecord(&row);
            return total;
        }
        sql::Record* row = items.getTopRecord();
        total += std::atoi(runnerstore::Text(row, "initValue").c_str());
        row->setString("initValue", std::to_string(total));
        items.updateRecord(row);
    } catch (const sql::Exception&) {
    }
    return total;
}

std::string TavRunner::ActivityEventPagePrefix() {
    // The activity host's root as the server client addresses it: $TAV_ACTIVITY_URL, else
    // "https://" + $TAV_ACTIVITY_HOST + "/". Without either no address is an event page.
    const char* url = std::getenv("TAV_ACTIVITY_URL");
    std::string root;
    if (url && *url) {
        root = url;
        if (root.back() != '/') root += '/';
    } else if (const char* host = std::getenv("TAV_ACTIVITY_HOST"); host && *host) {
        root = std::string("https://") + host + "/";
    }
    return root.empty() ? std::string() : root + "tavGate/event/?eventCode=";
}

bool TavRunner::IsActivityEventAddress(const std::string& url) {
    // An empty prefix is found in every text: it must match nothing.
    const std::string prefix = ActivityEventPagePrefix();
    return !prefix.empty() && !url.empty() && url.find(prefix) != std::string::npos;
}

bool TavRunner::HasActivityEx(int activityId, int stageId, bool& sameCity, bool& isEventPage,
                              std::string& url) {
    sameCity = false;
    const std::string cityId = GetCurUserCityId();
    sql::Database& db = OpenUserDatabase();
    if (!db.isOpen()) return false;
    try {
        sql::Table activities(db.handle(), "tav_activitylist", tabledef::tav_activitylist);
        if (!activities.open("activityId == ? AND stageId == ?",
                             sql::Values{activityId, stageId}) ||
            activities.recordCount() == 0) {
            return false;
        }
        const sql::Record* row = activities.getTopRecord();
        url = runnerstore::Text(row, "url");
        isEventPage = IsActivityEventAddress(url);
        sameCity = runnerstore::Text(row, "cityId") == cityId;
        return true;
    } catch (const sql::Exception&) {
        return false;
    }
}

bool TavRunner::HasActivity(int activityId, int stageId, bool& sameCity) {
    sameCity = false;
    const std::string cityId = GetCurUserCityId();
    sql::Database& db = OpenUserDatabase();
    if (!db.isOpen()) return false;
    try {
        sql::Table activities(db.handle(), "tav_activitylist", tabledef::tav_activitylist);
        if (!activities.open("activityId == ? AND stageId == ?",
                             sql::Values{activityId, stageId}) ||
            activities.recordCount() == 0) {
            return false;
        }
        sameCity = runnerstore::Text(activities.getTopRecord(), "cityId") == cityId;
        return true;
    } catch (const sql::Exception&) {
        return false;
    }
}

// Open (end time now or later) or overdue (end time before now) unsubmitted tasks; -1 with
// nobody logged in.
int TavRunner::CountOpenTasks(bool overdue) {
    if (curUserId_ <= 0) return -1;
    int count = 0;
    sql::Database& db = OpenUserDatabase();
    if (!db.isOpen()) return 0;
    try {
        sql::Table tasks(db.handle(), "tav_tasklist", tabledef::tav_tasklist);
        if (!tasks.exists() || !tasks.open("isSubmit == 0")) return 0;
        int64_t now = 0;
        TimeUtil::ParseTimestamp14(GetCurTimeString(), now);
        for (int i = 0; i < tasks.recordCount(); ++i) {
            int64_t end = 0;
            if (!TimeUtil::ParseTimestamp14(runnerstore::AnsiText(tasks.getRecord(i), "etime"),
                                            end))
                continue;
            if ((end - now < 0) == overdue) ++count;
        }
    } catch (const sql::Exception&) {
    }
    return count;
}

int TavRunner::GetTaskListNum() { return CountOpenTasks(false); }

int TavRunner::GetTaskHistoryListNum() { return CountOpenTasks(true); }

bool TavRunner::GetTaskListNums(int& openCount, int& overdueCount) {
    openCount = 0;
    overdueCount = 0;
    if (curUserId_ <= 0) return false;
    sql::Database& db = OpenUserDatabase();
    if (!db.isOpen()) return false;
    try {
        sql::Table tasks(db.handle(), "tav_tasklist", tabledef::tav_tasklist);
        if (!tasks.exists()) return false;
        if (!tasks.open("isSubmit == 0")) return false;
        int64_t now = 0;
        TimeUtil::ParseTimestamp14(GetCurTimeString(), now);
        for (int i = 0; i < tasks.recordCount(); ++i) {
            int64_t end = 0;
            if (!TimeUtil::ParseTimestamp14(runnerstore::AnsiText(tasks.getRecord(i), "etime"),
                                            end))
                continue;
            ++(end - now >= 0 ? openCount : overdueCount);
        }
        return true;
    } catch (const sql::Exception&) {
        openCount = 0;
        overdueCount = 0;
        return false;
    }
}

bool TavRunner::GetDailyScore(int& count, double& average, const std::string& day) {
    count = 0;
    average = 0.0;
    sql::Database& db = OpenUserDatabase();
    if (!db.isOpen()) return false;
    try {
        sql::Table results(db.handle(), "tav_resultlist", tabledef::tav_resultlist);
        if (!results.exists()) return false;
        if (!results.open("objId == 0 AND fraction > 0 AND taskTime LIKE ?",
                          sql::Values{day + "%"})) {
            return false;
        }
        count = results.recordCount();
        double sum = 0.0;
        for (int i = 0; i < results.recordCount(); ++i) {
            const sql::Record* row = results.getRecord(i);
            const int64_t type = runnerstore::Integer(row, "type");
            if (type == 91 || type == 92 || type == 93) {
                --count;
            } else {
                sum += runnerstore::Real(row, "fraction");
            }
        }
        average = count > 0 ? sum / count : sum;
        return true;
    } catch (const sql::Exception&) {
        count = 0;
        average = 0.0;
        return false;
    }
}
