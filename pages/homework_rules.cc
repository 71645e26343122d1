/*
 * Turns stored task rows into Task values and answers what the pages ask about them: whether a
 * deadline lies ahead, whether a result is recent, what text to show and under which address a
 * unit's package is found. The three task readers go through ReadTasks, which deals with a closed
 * database, a missing table and store errors in one place. The time rules take `now` as a
 * parameter, so a page can call Now once and judge all its tasks by the same second.
 */
#include "pages/homework_rules.h"

#include <charconv>
#include <cstdlib>
#include <system_error>

#include "common/json_text.h"
#include "common/log_helper.h"
#include "common/settings/program_settings.h"
#include "common/string_util.h"
#include "common/time_util.h"
#include "pages/template_page.h"
#include "tavurin/runner/tav_runner.h"

namespace tavpages::homework {

Task ReadTask(const tavstore::TaskRow& row) {
    Task t;
    t.taskId = static_cast<int32_t>(row.taskId);
    t.ftime = StringUtil::Utf8ToAnsi(row.ftime);
    t.etime = StringUtil::Utf8ToAnsi(row.etime);
    t.remark = StringUtil::Utf8ToAnsi(row.remark);
    t.sendDat = row.sendDat;
    t.unitList = StringUtil::Utf8ToAnsi(row.unitList);
    t.isSubmit = row.isSubmit;
    t.taskType = static_cast<int32_t>(row.taskType);
    t.taskScore = StringUtil::Utf8ToAnsi(row.taskScore);
    t.resultRemark = StringUtil::Utf8ToAnsi(row.resultRemark);
    t.resultTime = StringUtil::Utf8ToAnsi(row.resultTime);
    return t;
}

namespace {

// The tasks `read` gives from the store; empty without a database or a table, or on failure.
template <class Read>
std::vector<Task> ReadTasks(TavRunner& runner, Read read) {
    std::vector<Task> tasks;
    sql::Database& db = runner.OpenUserDatabase();
    if (!db.isOpen()) return tasks;
    tavstore::TaskStore store(db);
    try {
        if (!store.Exists()) return tasks;
        for (const tavstore::TaskRow& row : read(store)) tasks.push_back(ReadTask(row));
    } catch (const tavstore::StoreError& e) {
        TAV_LOG_ONCE("%s", e.message().c_str());
        // A failure partway gives no tasks rather than some of them.
        tasks.clear();
    }
    return tasks;
}

}  // namespace

std::vector<Task> TasksNewestFirst(TavRunner& runner, bool unsubmittedOnly) {
    return ReadTasks(
        runner, [&](tavstore::TaskStore& store) { return store.NewestFirst(unsubmittedOnly); });
}

std::vector<Task> TasksLatestStartFirst(TavRunner& runner) {
    return ReadTasks(runner, [](tavstore::TaskStore& store) { return store.LatestStartFirst(); });
}

std::optional<Task> FindTask(TavRunner& runner, const std::string& taskIdText) {
    // The id as the integer column would take the text: a decimal number, spaces around it
    // allowed; any other text names no task.
    std::string text = taskIdText;
    StringUtil::Trim(text);
    // from_chars accepts no leading plus, so one is cut here: " +42 " is read as 42.
    if (!text.empty() && text[0] == '+') text.erase(0, 1);
    int64_t taskId = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), taskId);
    // The number must use up the whole text and fit 64 bits; "12a" or an overlong number names no
    // task.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // Wrapping the single row in a vector lets the lookup share the failure handling of ReadTasks.
    std::vector<Task> tasks = ReadTasks(runner, [&](tavstore::TaskStore& store) {
        std::vector<tavstore::TaskRow> rows;
        if (auto row = store.Find(taskId)) rows.push_back(std::move(*row));
        return rows;
    });
    if (tasks.empty()) return std::nullopt;
    return std::move(tasks.front());
}

int64_t Now(TavRunner& runner) {
    int64_t now = 0;
    // Falls back to the runner's own clock value when its time text does not convert.
    if (!TimeUtil::ParseTimestamp14(runner.GetCurTimeString(), now)) now = runner.Now();
    return now;
}

std::optional<int64_t> ParseStamp(const std::string& text) {
    int64_t t = 0;
    if (!TimeUtil::ParseTimestamp14(text, t)) return std::nullopt;
    return t;
}

bool HasDeadline(const Task& task) { return ParseStamp(task.etime).has_value(); }

bool IsOpen(const Task& task, int64_t now) {
    auto end = ParseStamp(task.etime);
    // A deadline equal to now is still open, since the difference is 0; one that does not convert
    // is not open.
    return end && static_cast<double>(*end - now) >= 0.0;
}

bool IsFinished(const Task& task, int64_t now) {
    auto end = ParseStamp(task.etime);
    if (!end) return false;
    // A submitted task is finished even before its deadline, so it can pass IsOpen as well; the
    // to-do grid keeps such tasks out by asking the store for unsubmitted ones.
    return task.isSubmit || static_cast<double>(*end - now) < 0.0;
}

// 43200 seconds are twelve hours: a result 43199 seconds old is fresh, one exactly 43200 seconds
// old is not.
bool IsFresh(int64_t r, int64_t now) { return static_cast<double>(r - now) > -43200.0; }

bool HoldBack(TavRunner& runner) { return !runner.IsRealTimeEvalMode(); }

rapidjson::Document UnitList(const std::string& unitListAnsi) {
    rapidjson::Document doc;
    if (!unitListAnsi.empty()) tavjson::Parse(doc, unitListAnsi.c_str(), unitListAnsi.size());
    // Guarantees an array, so callers can use GetArray without a check; a text such as {} gives no
    // units.
    if (unitListAnsi.empty() || doc.HasParseError() || !doc.IsArray()) doc.SetArray();
    return doc;
}

std::string DisplayTime(const std::string& stamp) { return TimeUtil::FormatTimestamp14(stamp); }

std::string Unnamed() { return Ansi("[未命名]"); }

std::string DisplayContent(const std::string& content, const std::string& unitName) {
    if (content.empty()) return Unnamed();
    if (content == " ") return unitName;
    return content;
}

std::string StandardResourceBase() {
    // None unless configured: every package address then counts as external and is fetched
    // as it is given.
    return tav::Settings().standard_res_base;
}

std::string ResourceHostPrefix(TavRunner& runner) {
    std::string host = runner.GetResourceHost();
    if (!host.empty()) host.pop_back();
    return host;
}

PackageAddress ClassifyPackageAddress(const std::string& zipFile) {
    PackageAddress p{zipFile, false};
    if (zipFile.find("http://") == std::string::npos) return p;
    const std::string base = StandardResourceBase();
    // An empty base must be caught first: the search would otherwise be for "/zip" alone and match
    // addresses on unrelated hosts.
    if (base.empty() || zipFile.find(base + "/zip") == std::string::npos) {
        p.external = true;
        return p;
    }
    // The base is cut but "/zip" stays: the base followed by "/zip/a.zip" becomes "/zip/a.zip",
    // which ExternalUnitAddress then puts behind the resource host.
    p.address = StringUtil::Replace(zipFile, base, "", true);
    return p;
}

std::string ExternalUnitAddress(TavRunner& runner, const std::string& zipFile) {
    const PackageAddress p = ClassifyPackageAddress(zipFile);
    runner.SetExternalUnitRes(p.external);
    return p.external ? p.address : ResourceHostPrefix(runner) + p.address;
}

}  // namespace tavpages::homework
