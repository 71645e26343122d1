// TavRunner: per-user items, task counts and the daily score (UserItems), and the activity
// lookups (ActivityRecords).
#include "tavurin/runner/activity_records.h"
#include "tavurin/runner/tav_runner.h"
#include "tavurin/runner/user_items.h"

bool TavRunner::GetMenuString(std::string& menu) {
    return userItems_.Call(&UserItems::GetMenuString, menu);
}

// The text is taken by value, so later changes to the caller's string do not matter here.
void TavRunner::SetMenuString(std::string menu) {
    userItems_.Call(&UserItems::SetMenuString, menu);
}

int TavRunner::AddTrainSpecial(int unitId, int count) {
    return userItems_.Call(&UserItems::AddTrainSpecial, unitId, count);
}

// Called on the class itself, as is IsActivityEventAddress, so neither goes through activities_.
std::string TavRunner::ActivityEventPagePrefix() {
    return ActivityRecords::ActivityEventPagePrefix();
}

bool TavRunner::IsActivityEventAddress(const std::string& url) {
    return ActivityRecords::IsActivityEventAddress(url);
}

// sameCity, isEventPage and url are references passed on in this order. The two flags have the
// same type, so swapping them would still compile.
bool TavRunner::HasActivityEx(int activityId, int stageId, bool& sameCity, bool& isEventPage,
                              std::string& url) {
    return activities_.Call(&ActivityRecords::HasActivityEx, activityId, stageId, sameCity,
                            isEventPage, url);
}

bool TavRunner::HasActivity(int activityId, int stageId, bool& sameCity) {
    return activities_.Call(&ActivityRecords::HasActivity, activityId, stageId, sameCity);
}

int TavRunner::GetTaskListNum() { return userItems_.Call(&UserItems::GetTaskListNum); }

int TavRunner::GetTaskHistoryListNum() {
    return userItems_.Call(&UserItems::GetTaskHistoryListNum);
}

// Both counts are int references: keep open before overdue, since the compiler cannot notice an
// exchange.
bool TavRunner::GetTaskListNums(int& openCount, int& overdueCount) {
    return userItems_.Call(&UserItems::GetTaskListNums, openCount, overdueCount);
}

// Here the results, count and average, come before the input day, and UserItems::GetDailyScore is
// called in the same order.
bool TavRunner::GetDailyScore(int& count, double& average, const std::string& day) {
    return userItems_.Call(&UserItems::GetDailyScore, count, average, day);
}
