#include "pages/homework_rules.h"

#include <cstdlib>

#include "common/json_text.h"
#include "common/string_util.h"
#include "common/time_util.h"
#include "database/table_definitions.h"
#include "pages/template_page.h"
#include "tavurin/runner/tav_runner.h"

namespace tavpages::homework {

namespace {

std::string TextOf(const sql::Record& record, const char* column, bool convert = true) {
    const sql::Value* v = record.getValue(column);
    if (!v) return std::string();
    return convert ? StringUtil::Utf8ToAnsi(v->asString()) : v->asString();
}

int64_t IntOf(const sql::Record& record, const char* column) {
    const sql::Value* v = record.getValue(column);
    return v ? v->asInteger() : 0;
}

}  // namespace

Task ReadTask(const sql::Record& record) {
    Task t;
    t.taskId = static_cast<int32_t>(IntOf(record, "taskId"));
    t.ftime = TextOf(record, "ftime");
    t.etime = TextOf(record, "etime");
    t.remark = TextOf(record, "remark");
    t.sendDat = TextOf(record, "sendDat", false);
    t.unitList = TextOf(record, "unitList");
    const sql::Value* submit = record.getValue("isSubmit");
    t.isSubmit = submit && submit->asBool();
    t.taskType = static_cast<int32_t>(IntOf(record, "taskType"));
    t.taskScore = TextOf(record, "taskScore");
    t.resultRemark = TextOf(record, "resultRemark");
    t.resultTime = TextOf(record, "resultTime");
    return t;
}

std::vector<Task> SelectTasks(TavRunner& runner, const std::string& where, const std::string& order,
                              const sql::Values& values) {
    std::vector<Task> tasks;
    sql::Database& db = runner.OpenUserDatabase();
    if (!db.isOpen()) return tasks;
    sql::Table table(db.handle(), "tav_tasklist", tabledef::tav_tasklist);
    if (!table.exists()) return tasks;
    if (!table.open(where, order, values)) return tasks;
    tasks.reserve(static_cast<size_t>(table.recordCount()));
    for (int i = 0; i < table.recordCount(); ++i) tasks.push_back(ReadTask(*table.getRecord(i)));
    return tasks;
}

int64_t Now(TavRunner& runner) {
    int64_t now = 0;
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
    return end && static_cast<double>(*end - now) >= 0.0;
}

bool IsFinished(const Task& task, int64_t now) {
    auto end = ParseStamp(task.etime);
    if (!end) return false;
    return task.isSubmit || static_cast<double>(*end - now) < 0.0;
}

bool IsFresh(int64_t r, int64_t now) { return static_cast<double>(r - now) > -43200.0; }

bool HoldBack(TavRunner& runner) { return !runner.IsRealTimeEvalMode(); }

rapidjson::Document UnitList(const std::string& unitListAnsi) {
    rapidjson::Document doc;
    if (!unitListAnsi.empty()) tavjson::Parse(doc, unitListAnsi.c_str(), unitListAnsi.size());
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
    const char* configured = std::getenv("TAV_STANDARD_RES_BASE");
    // None unless configured: every package address then counts as external and is fetched
    // as it is given.
    if (configured && *configured) return configured;
    return "";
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
    if (base.empty() || zipFile.find(base + "/zip") == std::string::npos) {
        p.external = true;
        return p;
    }
    p.address = StringUtil::Replace(zipFile, base, "", true);
    return p;
}

std::string ExternalUnitAddress(TavRunner& runner, const std::string& zipFile) {
    const PackageAddress p = ClassifyPackageAddress(zipFile);
    runner.SetExternalUnitRes(p.external);
    return p.external ? p.address : ResourceHostPrefix(runner) + p.address;
}

}  // namespace tavpages::homework
