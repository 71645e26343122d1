#pragma once
// The rules that the homework pages share: reading the task rows of tav_tasklist, deadlines
// and result ages against the current time, the unit list of a task, hold-back of fresh
// scores, display times, and the classification of package addresses.
#include <rapidjson/document.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/sql_database.h"
#include "database/stores/task_store.h"

class TavRunner;

namespace tavpages::homework {

// One row of tav_tasklist; texts in the system code page except sendDat (as stored).
struct Task {
    int32_t taskId = 0;
    std::string ftime;
    std::string etime;
    std::string remark;
    std::string sendDat;
    std::string unitList;
    bool isSubmit = false;
    int32_t taskType = 0;
    std::string taskScore;
    std::string resultRemark;
    std::string resultTime;
};

Task ReadTask(const tavstore::TaskRow& row);

// The stored tasks: every one, the newest task id first (with `unsubmittedOnly` only those not
// handed in); every one, the latest start first; the task of a page's task id text (a
// decimal number). Empty when the per-user database is not open, the table is missing or the
// read fails.
std::vector<Task> TasksNewestFirst(TavRunner& runner, bool unsubmittedOnly);
std::vector<Task> TasksLatestStartFirst(TavRunner& runner);
std::optional<Task> FindTask(TavRunner& runner, const std::string& taskIdText);

// Now: the runner's 14-digit local time read back as seconds (whole seconds, the time base of
// the stored stamps).
int64_t Now(TavRunner& runner);
std::optional<int64_t> ParseStamp(const std::string& text);

// A task whose deadline does not convert is on no list.
bool HasDeadline(const Task& task);
// Deadline now or later.
bool IsOpen(const Task& task, int64_t now);
// Submitted, or the deadline passed.
bool IsFinished(const Task& task, int64_t now);
// A result time R is fresh when it lies less than twelve hours before now (or after it).
bool IsFresh(int64_t r, int64_t now);
// Hold-back mode: fresh scores are held back when real-time evaluation is off.
bool HoldBack(TavRunner& runner);

// The task's units: the elements of its unit list when that parses as a JSON array; an
// empty array otherwise.
rapidjson::Document UnitList(const std::string& unitListAnsi);

// yyyy-MM-dd HH:mm for a 14-character stamp; anything else unchanged.
std::string DisplayTime(const std::string& stamp);

// "[未命名]", and the display content of a unit: its content, "[未命名]" when that is empty,
// its name when the content is exactly one blank.
std::string Unnamed();
std::string DisplayContent(const std::string& content, const std::string& unitName);

// The standard resource base: setting TAV_STANDARD_RES_BASE, an http address of the
// standard resource host followed by "/res".
std::string StandardResourceBase();
// The resource host without its last character (nothing cut from an empty text).
std::string ResourceHostPrefix(TavRunner& runner);

// A package address of a unit of type 41 or 42, classified: not external without "http://";
// external with "http://" but without the standard package address (the base + "/zip");
// otherwise the standard base is removed from it and it is not external.
struct PackageAddress {
    std::string address;
    bool external = false;
};
PackageAddress ClassifyPackageAddress(const std::string& zipFile);
// The address a unit of type 41 or 42 is shown with, decided from its own class (the class is
// also handed to the runner, whose readers want the class of the last unit classified).
std::string ExternalUnitAddress(TavRunner& runner, const std::string& zipFile);

}  // namespace tavpages::homework
