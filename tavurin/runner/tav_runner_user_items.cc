// TavRunner: per-user items of tav_initializeInfo, activity lookups, open and overdue task
// counts and the daily score (per-user database).
#include <cstdlib>

#include "common/string_util.h"
#include "common/time_util.h"
#include "database/stores/activity_store.h"
#include "database/stores/result_store.h"
#include "database/stores/task_store.h"
#include "database/stores/user_item_store.h"
#include "tavurin/runner/tav_runner.h"

namespace {

constexpr char kMenuItem[] = "menuString";

// Counts the unsubmitted tasks whose end time (yyyyMMddHHmmss) is `now` or later as open and
// those ending before as overdue; a task without a readable end time is neither. False, with
// both counts 0, when the tasks cannot be read.
bool CountTasksByEnd(sql::Database& db, const std::string& now, int& open, int& overdue) {
    open = overdue = 0;
    if (!db.isOpen()) return false;
    try {
        tavstore::TaskStore tasks(db);
        if (!tasks.Exists()) return false;
        int64_t nowStamp = 0;
        TimeUtil::ParseTimestamp14(now, nowStamp);
        for (const tavstore::TaskRow& task : tasks.NewestFirst(true)) {
            int64_t end = 0;
            if (!TimeUtil::ParseTimestamp14(StringUtil::Utf8ToAnsi(task.etime), end)) continue;
            ++(end - nowStamp >= 0 ? open : overdue);
        }
        return true;
    } catch (const tavstore::StoreError&) {
        open = overdue = 0;
        return false;
    }
}

}  // namespace

bool TavRunner::GetMenuString(std::string& menu) {
    sql::Database& db = OpenUserDatabase();
    if (!db.isOpen()) return false;
    try {
        const std::optional<std::string> value = tavstore::UserItemStore(db).Value(kMenuItem);
        if (!value) return false;
        menu = *value;
        return true;
    } catch (const tavstore::StoreError&) {
        return false;
    }
}

void TavRunner::SetMenuString(std::string menu) {
    sql::Database& db = OpenUserDatabase();
    if (!db.isOpen()) return;
    try {
        tavstore::UserItemStore(db).SetValue(kMenuItem, menu);
    } catch (const tavstore::StoreError&) {
    }
}

int TavRunner::AddTrainSpecial(int unitId, int count) {
    sql::Database& db = OpenUserDatabase();
    if (!db.isOpen()) return count;
    try {
        return static_cast<int>(
            tavstore::UserItemStore(db).AddToCount("trainSpecial" + std::to_string(unitId), count));
    } catch (const tavstore::StoreError&) {
        return count;
    }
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
    const auto row = tavstore::ActivityStore(db).FindActivity(tavstore::ActivityList::Current,
                                                              activityId, stageId);
    if (!row) return false;
    url = row->url;
    isEventPage = IsActivityEventAddress(url);
    sameCity = row->cityId == cityId;
    return true;
}

bool TavRunner::HasActivity(int activityId, int stageId, bool& sameCity) {
    std::string url;
    bool isEventPage = false;
    return HasActivityEx(activityId, stageId, sameCity, isEventPage, url);
}

// Open (end time now or later) or overdue (end time before now) unsubmitted tasks; -1 with
// nobody logged in.
int TavRunner::CountOpenTasks(bool overdue) {
    if (curUserId_ <= 0) return -1;
    int open = 0, late = 0;
    CountTasksByEnd(OpenUserDatabase(), GetCurTimeString(), open, late);
    return overdue ? late : open;
}

int TavRunner::GetTaskListNum() { return CountOpenTasks(false); }

int TavRunner::GetTaskHistoryListNum() { return CountOpenTasks(true); }

bool TavRunner::GetTaskListNums(int& openCount, int& overdueCount) {
    openCount = 0;
    overdueCount = 0;
    if (curUserId_ <= 0) return false;
    return CountTasksByEnd(OpenUserDatabase(), GetCurTimeString(), openCount, overdueCount);
}

bool TavRunner::GetDailyScore(int& count, double& average, const std::string& day) {
    count = 0;
    average = 0.0;
    sql::Database& db = OpenUserDatabase();
    if (!db.isOpen()) return false;
    try {
        tavstore::ResultStore results(db);
        if (!results.Exists()) return false;
        double sum = 0.0;
        for (const tavstore::ResultRow& row : results.ScoredOutsideTasksOn(day)) {
            // The recordings of kinds 91 to 93 carry no score of the day.
            if (row.type == 91 || row.type == 92 || row.type == 93) continue;
            ++count;
            sum += row.fraction;
        }
        average = count > 0 ? sum / count : sum;
        return true;
    } catch (const tavstore::StoreError&) {
        count = 0;
        average = 0.0;
        return false;
    }
}
