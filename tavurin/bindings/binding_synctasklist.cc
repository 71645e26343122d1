// binding_synctasklist: "JsExt.SyncCurrentTaskList" and "JsExt.SyncHistoryTaskList" bring the
// pupil's homework tasks (current or past) into tav_tasklist and answer [true] when the whole
// list was fetched and stored. All pages are fetched first and then written in one
// transaction: a failed page, a malformed page or a failed write leaves the table as it was and
// answers [false]. A first page without a page count (or with 0) is stored alone and answers
// [false]. A task already stored keeps its row (the first row of its task id is
// overwritten); tasks the server no longer lists keep theirs. The current-list sync also drops
// the task's result rows that were submitted and accepted by the server.
#include <rapidjson/document.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/json_text.h"
#include "common/log_helper.h"
#include "common/string_util.h"
#include "database/stores/result_store.h"
#include "database/stores/task_store.h"
#include "tavurin/bindings/binding_unit.h"
#include "tavurin/bindings/content_bindings.h"
#include "tavurin/bindings/paged_list_fetch.h"
#include "tavurin/httpclient/httpclient_lists.h"
#include "tavurin/httpclient/httpclient_support.h"
#include "tavurin/runner/tav_runner.h"

namespace binding_synctasklist {

namespace {

constexpr char kSyncHistoryTaskList[] = "JsExt.SyncHistoryTaskList";
constexpr char kSyncCurrentTaskList[] = "JsExt.SyncCurrentTaskList";

using tavbinding::Request;
using namespace httpclient;

std::string Utf8Member(const JsonValue& item, const char* name) {
    return StringUtil::AnsiToUtf8(GetString(item, name));
}

// The tasks of every page; nothing when a page is not an object with data.dataList.
std::optional<std::vector<tavstore::TaskRow>> ParseTasks(const std::vector<std::string>& pages) {
    std::vector<tavstore::TaskRow> tasks;
    for (const std::string& text : pages) {
        rapidjson::Document doc;
        tavjson::Parse(doc, text.c_str(), text.size());
        if (doc.HasParseError() || !doc.IsObject()) return std::nullopt;
        const JsonValue* list = DataMember(doc, "dataList");
        if (!list || !list->IsArray()) return std::nullopt;
        for (const JsonValue& item : list->GetArray()) {
            // An entry without an integer task id cannot be matched to a row: passed over.
            if (!item.IsObject() || !Member(item, "taskId") || !Member(item, "taskId")->IsInt64())
                continue;
            tavstore::TaskRow t;
            t.taskId = GetInt64(item, "taskId");
            t.ftime = Utf8Member(item, "ftime");
            t.etime = Utf8Member(item, "etime");
            t.remark = Utf8Member(item, "remark");
            t.sendDat = Utf8Member(item, "sendData");
            const JsonValue* units = Member(item, "unitList");
            if (units && units->IsArray()) t.unitList = StringUtil::AnsiToUtf8(WriteJson(*units));
            t.isSubmit = GetBool(item, "taskDone");
            t.taskType = GetInt64(item, "taskType");
            t.taskScore = Utf8Member(item, "taskScore");
            t.resultRemark = Utf8Member(item, "resultRemark");
            t.resultTime = Utf8Member(item, "resultTime");
            t.allowShowScore = GetBool(item, "allowShowScore");
            tasks.push_back(std::move(t));
        }
    }
    return tasks;
}

// Writes every task in one transaction; false (nothing written) on any failure.
bool StoreTasks(TavRunner& runner, const std::vector<tavstore::TaskRow>& tasks,
                bool dropUploadedResults) {
    sql::Database& db = runner.OpenUserDatabase();
    // No user database (no one logged in): nothing to keep the tasks in.
    if (!db.isOpen()) return false;
    try {
        tavstore::StoreTransaction transaction(db);
        tavstore::TaskStore store(db);
        tavstore::ResultStore results(db);
        for (const tavstore::TaskRow& t : tasks) {
            if (!store.Store(t)) return false;
            if (dropUploadedResults) results.RemoveAccepted(t.taskId);
        }
        return transaction.TryCommit();
    } catch (const tavstore::StoreError& e) {
        TAV_LOG_ONCE("%s", e.message().c_str());
        return false;
    }
}

template <typename RequestClass>
bool SyncList(TavRunner& runner, bool dropUploadedResults) {
    const std::string base = runner.GetServerBaseUrl();
    std::string uncountedFirstPage;
    auto pages = tavbinding::FetchAllPages(
        runner, [&base] { return std::make_unique<RequestClass>(base); }, &uncountedFirstPage);
    if (!pages) {
        // A first page that names no page count still carries tasks: they are kept, but the
        // list is not known to be whole, so the answer stays false and no other page is asked.
        if (!uncountedFirstPage.empty())
            if (auto tasks = ParseTasks({uncountedFirstPage}))
                StoreTasks(runner, *tasks, dropUploadedResults);
        return false;
    }
    auto tasks = ParseTasks(*pages);
    return tasks && StoreTasks(runner, *tasks, dropUploadedResults);
}

class MessageRouterDelegate : public tavbinding::UnitDelegate {
  public:
    explicit MessageRouterDelegate(TavRunner& runner) : UnitDelegate(runner) {
        using tavbinding::RunOn;
        AddOperation(
            kSyncHistoryTaskList, RunOn::kFileThread, tavbinding::AnyShape(),
            [this](const Request& r, bool) {
                r.ReplyBool(SyncList<httpclient_getHistoryTaskList>(this->runner(), false));
            });
        AddOperation(kSyncCurrentTaskList, RunOn::kFileThread, tavbinding::AnyShape(),
                     [this](const Request& r, bool) {
                         r.ReplyBool(SyncList<httpclient_getCurrentTaskList>(this->runner(), true));
                     });
    }
};

}  // namespace

void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner) {
    tavbinding::InsertDelegate<MessageRouterDelegate>(delegates, runner);
}

}  // namespace binding_synctasklist
