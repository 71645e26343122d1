/*
 * Condenses a task's stored unit results into summary rows, selects the rows due for sending and
 * posts them in one request. A task is loaded with its unit list, a builder chosen by task type
 * writes summaries to the result store, the submit step looks up unsent rows by kind, and the
 * server's answer is written back to the store. The steps hand each other just the task
 * description and row ids, so summaries have to be built before rows are selected. The kinds a
 * builder writes must be among those the selection asks for.
 */
#include "tavurin/bindings/task_summaries.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <map>
#include <set>

#include "common/json_text.h"
#include "common/string_util.h"
#include "common/time_util.h"
#include "database/stores/result_store.h"
#include "database/stores/task_store.h"
#include "tavurin/bindings/result_rows.h"
#include "tavurin/httpclient/httpclient_upload.h"
#include "tavurin/runner/tav_runner.h"

namespace tavresults {

namespace {

// Results and listed units are matched by this text, so unit, kind and action must all agree: unit
// 57 of kind 1 with action 2 gives "57@1@2".
std::string Key(int64_t unitId, int type, int actionType) {
    return std::to_string(unitId) + "@" + std::to_string(type) + "@" + std::to_string(actionType);
}

// Needs a JSON object, which ParseUnits checks first. A missing member, a number in quotes, a
// fraction and null all give 0.
int64_t MemberInt(const rapidjson::Value& v, const char* name) {
    auto it = v.FindMember(name);
    return it != v.MemberEnd() && it->value.IsInt64() ? it->value.GetInt64() : 0;
}

// Text that does not parse or is no array gives an empty list, the same as a task without units.
// The type 1 builder then writes no summary, and the type 4 builder averages over the results
// instead.
std::vector<TaskUnit> ParseUnits(const std::string& text) {
    std::vector<TaskUnit> units;
    rapidjson::Document doc;
    tavjson::Parse(doc, text.c_str(), text.size());
    if (doc.HasParseError() || !doc.IsArray()) return units;
    for (const auto& e : doc.GetArray()) {
        if (!e.IsObject()) continue;
        units.push_back({MemberInt(e, "unitId"), static_cast<int>(MemberInt(e, "unitType")),
                         static_cast<int>(MemberInt(e, "actionType"))});
    }
    return units;
}

std::string NewUuid() { return TavRunner::CreateUuid(); }

// A unit result whose content a summary now carries.
tavstore::ResultChange Folded() {
    tavstore::ResultChange change;
    change.isLocalOnly = false;
    return change;
}

tavstore::NewResult Summary(int64_t taskId, int64_t unitId, int kind, int actionType,
                            double fraction, std::string sendData) {
    tavstore::NewResult row;
    row.resultUuid = NewUuid();
    row.objId = taskId;
    row.unitId = unitId;
    row.type = kind;
    row.actionType = actionType;
    row.fraction = fraction;
    row.state = kStateWaitingSummary;
    row.sendData = std::move(sendData);
    return row;
}

// Read-aloud units: one summary of kind 11 over the unit results (the best result of each unit
// counts once), zero rows and items for units never done, markers for units of kinds 12 to 14.
void BuildType1(TavRunner& runner, tavstore::ResultStore& db, const TaskInfo& task,
                int64_t userId) {
    // Done before the rows are read: the loop over them takes the summary's unit and action from
    // the last row of whatever kind, which could otherwise be the old summary.
    db.RemoveKind(task.taskId, 11);
    tavstore::ResultMatch ofTask;
    ofTask.objId = task.taskId;
    const std::vector<ResultRow> rows = db.Find(ofTask);
    // Distinct keys of the listed units of kinds 0 and 1. The size is the divisor of the average,
    // so a unit listed twice must not enter twice.
    std::vector<std::string> expected;
    bool hasKind[3] = {false, false, false};  // 12, 13, 14
    bool seenKind[3] = {false, false, false};
    int64_t unit14 = 0;
    for (const TaskUnit& u : task.units) {
        if (u.unitType == 0 || u.unitType == 1) {
            const std::string key = Key(u.unitId, u.unitType, u.actionType);
            if (std::find(expected.begin(), expected.end(), key) == expected.end())
                expected.push_back(key);
        } else if (u.unitType >= 12 && u.unitType <= 14) {
            hasKind[u.unitType - 12] = true;
            if (u.unitType == 14) unit14 = u.unitId;
        }
    }
    // The best result of each unit key, the earliest of equals.
    std::map<std::string, const ResultRow*> best;
    // Keys in the order of their first result; the map alone would sort them as text, with
    // "10@0@0" before "9@0@0". Each key here has a real row, so the null entries made for undone
    // units are not dereferenced.
    std::vector<std::string> order;
    int64_t lastUnit = 0;
    int lastAction = 0;
    for (const ResultRow& r : rows) {
        lastUnit = r.unitId;
        lastAction = r.actionType;
        if (r.type == 0 || r.type == 1) {
            const std::string key = Key(r.unitId, r.type, r.actionType);
            auto it = best.find(key);
            if (it == best.end()) {
                best[key] = &r;
                order.push_back(key);
            } else if (r.fraction > it->second->fraction) {
                // The better result replaces the row, while the key keeps its place in `order`.
                // The pointers stay valid because `rows` does not change after loading.
                it->second = &r;
            }
        } else if (r.type >= 12 && r.type <= 14) {
            seenKind[r.type - 12] = true;
        }
    }
    if (!expected.empty()) {
        double sum = 0;
        ItemList items;
        for (const std::string& key : order) {
            const ResultRow& r = *best[key];
            const float fraction = static_cast<float>(r.fraction);
            sum += fraction;
            // Kind 0 with action 2 is sent with file number "0", whatever number its row holds.
            const bool recited0 = r.actionType == 2 && r.type == 0;
            items.Add({std::to_string(recited0 ? 0 : r.fileNo), r.unitId,
                       SentKind(r.type, r.actionType), FractionText(fraction),
                       RecordingNames(r.resultUuid, userId, r.sendData)});
        }
        for (const TaskUnit& u : task.units) {
            if (u.unitType != 0 && u.unitType != 1) continue;
            const std::string key = Key(u.unitId, u.unitType, u.actionType);
            if (best.count(key)) continue;
            best[key] = nullptr;  // a unit listed twice gets one zero row
            tavstore::NewResult zero;
            zero.objId = task.taskId;
            zero.unitId = u.unitId;
            zero.type = u.unitType;
            zero.actionType = u.actionType;
            // The zero is stored as a result besides being listed in the summary, so a later build
            // finds its key among the rows and adds no second one.
            AddResultRow(runner, db, zero);
            items.Add({"0", u.unitId, SentKind(u.unitType, u.actionType), "0", ""});
        }
        // Undone units add nothing to the sum but count in the divisor: 80 and 90.5 over three
        // listed units make 170.5 / 3, rounded to 56.8.
        const double average = NumberUtil::RoundToTenth(sum / static_cast<double>(expected.size()));
        AddResultRow(runner, db,
                     Summary(task.taskId, lastUnit, 11, lastAction, average,
                             SummaryJson(11, FractionText(average),
                                         static_cast<int64_t>(expected.size()), 0, items)));
    }
    for (int kind : {12, 13, 14}) {
        // One marker per kind, however many units of it are listed, and none when the task already
        // has a row of that kind. Kind 14 names its unit, the last one listed; 12 and 13 carry
        // unit 0.
        if (!hasKind[kind - 12] || seenKind[kind - 12]) continue;
        const int64_t unit = kind == 14 ? unit14 : 0;
        AddResultRow(
            runner, db,
            Summary(task.taskId, unit, kind, 0, 0, SummaryJson(kind, "0", 0, unit, ItemList())));
    }
}

// One result summarised: its own item text becomes the summary's item.
bool BuildType2(TavRunner& runner, tavstore::ResultStore& db, const TaskInfo& task) {
    const std::vector<ResultRow> rows = db.UnitResultsOfTask(task.taskId);
    if (rows.empty()) return false;
    const ResultRow& first = rows.front();
    ItemList items;
    // Both early returns come before the first write, so a task without results or with an
    // unusable item text leaves the store unchanged.
    if (!items.AddRaw(first.sendData)) return false;
    db.Change(first.id, Folded());
    // Summaries of earlier attempts that were never accepted give way to the new one.
    db.RemoveUnacceptedSummaries(task.taskId, first.type, true);
    const float fraction = static_cast<float>(first.fraction);
    AddResultRow(runner, db,
                 Summary(task.taskId, first.unitId, first.type, first.actionType, first.fraction,
                         SummaryJson(first.type, FractionText(fraction), 0, 0, items)));
    return true;
}

// A list of items: every result's own item, zero items and rows for listed units never done,
// the average over the listed units.
void BuildType4(TavRunner& runner, tavstore::ResultStore& db, const TaskInfo& task) {
    db.RemoveUnacceptedSummaries(task.taskId, 42, false);
    const std::vector<ResultRow> rows = db.UnitResultsOfTask(task.taskId);
    std::set<int64_t> done;
    double sum = 0;
    ItemList items;
    for (const ResultRow& r : rows) {
        // A unit counts as done by its id alone here; kind and action play no part, unlike in the
        // type 1 keys.
        done.insert(r.unitId);
        sum += static_cast<float>(r.fraction);
        items.AddRaw(r.sendData);
        db.Change(r.id, Folded());
    }
    std::set<int64_t> listed;
    for (const TaskUnit& u : task.units) {
        // The insert must come first: it records done units too, and the size of `listed` is the
        // divisor below. A repeated unit fails the insert and is skipped.
        if (!listed.insert(u.unitId).second || done.count(u.unitId)) continue;
        // A list of one, made to get the item's text for the row's own sendData, the field from
        // which the loop above takes each result's item.
        ItemList zeroItem;
        const Item item{"", u.unitId, 42, "0", ""};
        zeroItem.Add(item);
        items.Add(item);
        tavstore::NewResult zero;
        zero.objId = task.taskId;
        zero.unitId = u.unitId;
        zero.type = 42;
        // Like the folded results, this row is already carried by the summary written below.
        zero.isLocalOnly = false;
        zero.sendData = zeroItem.items().front();
        AddResultRow(runner, db, zero);
    }
    // Over the listed units; a task without a unit list averages over its results.
    const size_t count = !listed.empty() ? listed.size() : rows.size();
    // Three results of 90, 70 and 80 with four listed units give 240 / 4 = 60. With neither units
    // nor results the average is 0 instead of a division by zero.
    const double average = count > 0 ? sum / static_cast<double>(count) : 0.0;
    AddResultRow(runner, db,
                 Summary(task.taskId, rows.empty() ? 0 : rows.front().unitId, 42, 0, average,
                         SummaryJson(42, FractionText(average), static_cast<int64_t>(listed.size()),
                                     0, items)));
}

}  // namespace

int TaskTypeOfKind(int kind) {
    switch (kind) {
        case 21:
        case 22:
            return 2;
        case 31:
            return 3;
        case 41:
        case 42:
            return 4;
        // Covers 11 to 14 and also any kind not named above.
        default:
            return 1;
    }
}

std::optional<TaskInfo> LoadTask(sql::Database& db, int64_t taskId) {
    const std::optional<tavstore::TaskRow> row = tavstore::TaskStore(db).Find(taskId);
    if (!row) return std::nullopt;
    TaskInfo task;
    task.taskId = taskId;
    task.taskType = static_cast<int>(row->taskType);
    // A task whose unit list cannot be read is still returned, with no units; nullopt means that
    // the row itself was not found.
    task.units = ParseUnits(row->unitList);
    return task;
}

bool BuildTaskSummaries(TavRunner& runner, sql::Database& db, const TaskInfo& task,
                        int64_t userId) {
    if (task.taskType < 1 || task.taskType > 4) return false;
    // Removals, changes and new rows of one build belong together. A type 2 build that fails
    // returns before the commit.
    tavstore::StoreTransaction transaction(db);
    tavstore::ResultStore results(db);
    switch (task.taskType) {
        case 1:
            BuildType1(runner, results, task, userId);
            break;
        case 2:
            if (!BuildType2(runner, results, task)) return false;
            break;
        case 4:
            BuildType4(runner, results, task);
            break;
        default:
            break;  // type 3: the prepared results go as they are
    }
    return transaction.TryCommit();
}

std::vector<int64_t> RowsToSubmit(sql::Database& db, const TaskInfo& task) {
    tavstore::ResultStore results(db);
    std::vector<int> kinds;
    switch (task.taskType) {
        case 1:
            kinds = {11, 12, 13, 14};
            break;
        case 2: {
            // The summary takes the kind of the task's first result, whatever that kind is.
            const std::vector<ResultRow> rows = results.UnitResultsOfTask(task.taskId);
            if (rows.empty()) return {};
            // Must be the kind BuildType2 gave its summary, which it also took from the first of
            // these rows; another kind would miss that summary.
            kinds = {rows.front().type};
            break;
        }
        case 3:
            kinds = {31};
            break;
        case 4:
            kinds = {41, 42};
            break;
        default:
            return {};
    }
    // Type 2 and 4 results themselves are folded into the summaries (no longer local).
    std::vector<int64_t> ids;
    for (const ResultRow& r : results.UnsentOfKinds(task.taskId, kinds)) ids.push_back(r.id);
    return ids;
}

SubmitOutcome SubmitRows(TavRunner& runner, sql::Database& db, int64_t taskId,
                         const std::vector<int64_t>& rowIds, const std::string& serverBaseUrl,
                         int taskType) {
    if (rowIds.empty()) return SubmitOutcome::kNothingToSend;
    std::string stamp = runner.NewUniqueTimeStamp();
    httpclient_submitTaskResult request(serverBaseUrl);
    request.setTaskId(stamp, static_cast<int>(taskId));
    tavstore::ResultStore results(db);
    // The highest id sent marks how far acceptance reaches: with rows 14 and 17 sent, a row stored
    // as 18 during the request is not accepted with them.
    int64_t newest = 0;
    std::vector<ResultRow> sent;
    for (int64_t id : rowIds) {
        const std::optional<ResultRow> row = results.ById(id);
        // A row deleted since its id was collected is left out; if none remains, no request is
        // made.
        if (!row) continue;
        const ResultRow& r = *row;
        // Without a task type from the caller, each row's kind decides: 22 is sent as type 2, 42
        // as type 4.
        request.setParams(static_cast<int>(r.objId),
                          taskType > 0 ? taskType : TaskTypeOfKind(r.type),
                          static_cast<float>(r.fraction), StringUtil::Utf8ToAnsi(r.sendData));
        newest = std::max(newest, r.id);
        sent.push_back(r);
    }
    if (sent.empty()) return SubmitOutcome::kNothingToSend;
    // No transaction is opened here until the reply is in, so this function holds none while
    // waiting for the network.
    const bool answered = request.doPost();
    if (answered && request.isSuccess()) {
        tavstore::StoreTransaction transaction(db);
        // The summaries and every older row of the task, whose content they carry.
        results.AcceptTaskRowsUpTo(taskId, newest);
        transaction.Commit();
        return SubmitOutcome::kAccepted;
    }
    tavstore::StoreTransaction transaction(db);
    tavstore::ResultChange refused;
    // A refusal and a missing reply mark the sent rows alike; the return value alone tells them
    // apart.
    refused.isUploaded = -1;
    refused.state = kStateRefused;
    for (const ResultRow& r : sent) results.Change(r.id, refused);
    transaction.Commit();
    return answered ? SubmitOutcome::kRefused : SubmitOutcome::kNoReply;
}

}  // namespace tavresults
