/*
 * Answers questions about the current user from that user's database and records small facts
 * there. Each call gets the database from the host and puts a short-lived store over it, so no
 * state passes from one call to the next. The one-time facts go through Flags, where the presence
 * of a key is the whole answer. Both kinds of task count come from CountTasksByEnd, which compares
 * end times with the host's clock. Outside the one-time facts, a StoreError is logged and becomes
 * the method's failure value.
 */
#include "tavurin/runner/user_items.h"

#include "common/log_helper.h"
#include "common/string_util.h"
#include "common/time_util.h"
#include "database/stores/result_store.h"
#include "database/stores/task_store.h"
#include "database/stores/user_flag_store.h"
#include "database/stores/user_item_store.h"
#include "tavurin/httpclient/httpclient_host.h"

namespace {

// GetMenuString and SetMenuString meet at this key; with another spelling, texts already stored
// would no longer be found.
constexpr char kMenuItem[] = "menuString";

tavstore::UserFlagStore Flags(HttpClientHost& host) {
    return tavstore::UserFlagStore(host.OpenUserDatabase());
}

// A closed database reads neither as absent nor as present.
bool Absent(HttpClientHost& host, const std::string& key) { return Flags(host).CountOf(key) == 0; }
// An unreadable count becomes 0 here and answers false. Absent compares the empty count with 0
// directly, which is false as well.
bool Present(HttpClientHost& host, const std::string& key) {
    return Flags(host).CountOf(key).value_or(0) > 0;
}
bool Insert(HttpClientHost& host, const std::string& key) { return Flags(host).Record(key); }
// Absent and Present only ask whether the count is zero, so both ways of recording read the same.
bool InsertOnce(HttpClientHost& host, const std::string& key) {
    return Flags(host).RecordOnce(key);
}

// Writer and reader of this fact both build the key here and so cannot drift apart; testId 12
// gives "testingJump12".
std::string TestingJump(int testId) { return "testingJump" + std::to_string(testId); }

// Counts the unsubmitted tasks whose end time (yyyyMMddHHmmss) is `now` or later as open and
// those ending before as overdue; a task without a readable end time is neither. False, with
// both counts 0, when the tasks cannot be read.
bool CountTasksByEnd(sql::Database& db, const std::string& now, int& open, int& overdue) {
    // Reset before the first return, so that each early exit leaves zeros.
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
            // The conditional picks the counter itself, not its value. An end equal to now gives 0
            // and counts as open; only a negative difference is overdue.
            ++(end - nowStamp >= 0 ? open : overdue);
        }
        return true;
    } catch (const tavstore::StoreError& e) {
        TAV_LOG_ONCE("%s", e.message().c_str());
        // The failure may come in the middle of the scan, so partial counts are thrown away.
        open = overdue = 0;
        return false;
    }
}

}  // namespace

bool UserItems::AlreadyShowAnswerTips() { return Insert(host_, "showAnswerTips"); }
bool UserItems::IsShowListentestTips() { return Absent(host_, "showListentestTips"); }
bool UserItems::AlreadyShowListentestTips() { return Insert(host_, "showListentestTips"); }
bool UserItems::IsShowTestHistoryTips() { return Absent(host_, "showTestHistoryTips"); }
bool UserItems::AlreadyShowTestHistoryTips() { return Insert(host_, "showTestHistoryTips"); }
bool UserItems::IsShowTestVoiceTips() { return Absent(host_, "showTestVoiceTips"); }
bool UserItems::AlreadyShowTestVoiceTips() { return Insert(host_, "showTestVoiceTips"); }
bool UserItems::AlreadyShowQytkOperationTip() { return Insert(host_, "showTestOperationTip"); }
// The word between the two numbers keeps pairs apart: test 1 with paper 23 gives
// "testOnceExit1paperId23", test 12 with paper 3 gives "testOnceExit12paperId3".
bool UserItems::AlreadyOnceExitTest(int testId, int paperId) {
    return Insert(host_,
                  "testOnceExit" + std::to_string(testId) + "paperId" + std::to_string(paperId));
}
bool UserItems::IsShowTestingJump(int testId) { return Present(host_, TestingJump(testId)); }
bool UserItems::AlreadyTestingOnce(int testId) { return InsertOnce(host_, TestingJump(testId)); }
bool UserItems::IsShowPrizeNewIcon() { return Absent(host_, "ShowPrizeNewIcon"); }
bool UserItems::AlreadyShowPrizeNewIcon() { return InsertOnce(host_, "ShowPrizeNewIcon"); }

// The caller's text is replaced only when the answer is true. A stored but empty text counts as
// found.
bool UserItems::GetMenuString(std::string& menu) {
    sql::Database& db = host_.OpenUserDatabase();
    if (!db.isOpen()) return false;
    try {
        const std::optional<std::string> value = tavstore::UserItemStore(db).Value(kMenuItem);
        if (!value) return false;
        menu = *value;
        return true;
    } catch (const tavstore::StoreError& e) {
        TAV_LOG_ONCE("%s", e.message().c_str());
        return false;
    }
}

// A text that cannot be stored is only logged; the caller gets no sign of it.
void UserItems::SetMenuString(const std::string& menu) {
    sql::Database& db = host_.OpenUserDatabase();
    if (!db.isOpen()) return;
    try {
        tavstore::UserItemStore(db).SetValue(kMenuItem, menu);
    } catch (const tavstore::StoreError& e) {
        TAV_LOG_ONCE("%s", e.message().c_str());
    }
}

// The store does the adding in one call, and nothing is read here first. With 10 stored for unit 5
// under "trainSpecial5", a count of 2 answers 12; on failure the answer is 2, the same as for a
// first addition.
int UserItems::AddTrainSpecial(int unitId, int count) {
    sql::Database& db = host_.OpenUserDatabase();
    if (!db.isOpen()) return count;
    try {
        return static_cast<int>(
            tavstore::UserItemStore(db).AddToCount("trainSpecial" + std::to_string(unitId), count));
    } catch (const tavstore::StoreError& e) {
        TAV_LOG_ONCE("%s", e.message().c_str());
        return count;
    }
}

// The success flag of CountTasksByEnd is dropped, so unreadable tasks answer 0 and only a missing
// user answers -1. GetTaskListNums tells those cases from a true 0.
int UserItems::CountOpenTasks(bool overdue) {
    if (host_.GetCurUserId() <= 0) return -1;
    int open = 0, late = 0;
    CountTasksByEnd(host_.OpenUserDatabase(), host_.GetCurTimeString(), open, late);
    return overdue ? late : open;
}

int UserItems::GetTaskListNum() { return CountOpenTasks(false); }

int UserItems::GetTaskHistoryListNum() { return CountOpenTasks(true); }

// Both numbers come from one scan and one clock reading, so no task is counted in both. The zeros
// are set here because the return for a missing user comes before the helper's own reset.
bool UserItems::GetTaskListNums(int& openCount, int& overdueCount) {
    openCount = 0;
    overdueCount = 0;
    if (host_.GetCurUserId() <= 0) return false;
    return CountTasksByEnd(host_.OpenUserDatabase(), host_.GetCurTimeString(), openCount,
                           overdueCount);
}

// Scores 80 and 90 together with a row of kind 92 give a count of 2 and an average of 85. A
// readable day without scores is a success with 0 and 0.0.
bool UserItems::GetDailyScore(int& count, double& average, const std::string& day) {
    count = 0;
    average = 0.0;
    sql::Database& db = host_.OpenUserDatabase();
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
        // Without counted rows the sum is still 0.0, and taking it as it is avoids a division by
        // zero.
        average = count > 0 ? sum / count : sum;
        return true;
    } catch (const tavstore::StoreError& e) {
        TAV_LOG_ONCE("%s", e.message().c_str());
        count = 0;
        average = 0.0;
        return false;
    }
}

// A closed database, a failed read and a task without a remark all answer "", so the caller cannot
// tell them apart.
std::string UserItems::GetTaskRemark(int taskId) {
    sql::Database& db = host_.OpenUserDatabase();
    if (!db.isOpen()) return "";
    try {
        return StringUtil::Utf8ToAnsi(tavstore::TaskStore(db).Remark(taskId).value_or(""));
    } catch (const tavstore::StoreError& e) {
        TAV_LOG_ONCE("%s", e.message().c_str());
        return "";
    }
}
