#include "pages/todayhomework_list_page.h"

#include <rapidjson/document.h>

#include <optional>

#include "common/json_text.h"
#include "common/log_helper.h"
#include "common/string_util.h"
#include "common/time_util.h"
#include "database/stores/result_store.h"
#include "database/stores/task_store.h"
#include "pages/homework_rules.h"
#include "pages/page_json.h"
#include "tavurin/httpclient/httpclient_lists.h"
#include "tavurin/runner/tav_runner.h"

namespace js = tavpages::json;

namespace {

// Inserts or updates the task's row in its own transaction, then removes the task's results
// that have been uploaded. Texts of `task` are UTF-8, as the database keeps them. A failure
// here never hides the task or the ones after it: the page shows every task it received.
void StoreTask(TavRunner& runner, const rapidjson::Value& task, int32_t taskId) {
    sql::Database& db = runner.OpenUserDatabase();
    if (!db.isOpen()) return;
    std::optional<tavstore::StoreTransaction> transaction;
    try {
        transaction.emplace(db);
    } catch (const tavstore::StoreError& e) {
        // Not stored; the clean-up of the uploaded results still runs.
        TAV_LOG_ONCE("%s", e.message().c_str());
    }
    if (transaction) {
        const rapidjson::Value* units = js::Array(task, "unitList");
        tavstore::TaskRow row;
        row.taskId = taskId;
        row.ftime = js::Text(task, "ftime");
        row.etime = js::Text(task, "etime");
        row.remark = js::Text(task, "remark");
        row.sendDat = js::Text(task, "sendData");
        row.unitList = units ? js::Write(*units) : std::string();
        row.taskScore = js::Text(task, "taskScore");
        row.resultRemark = js::Text(task, "resultRemark");
        row.resultTime = js::Text(task, "resultTime");
        row.allowShowScore = js::Bool(task, "allowShowScore");
        row.isSubmit = js::Bool(task, "taskDone");
        row.taskType = js::Int(task, "taskType");
        try {
            tavstore::TaskStore(db).Store(row);
        } catch (const tavstore::StoreError& e) {
            // The task's row could not be looked up: it is not stored, and the clean-up
            // of the uploaded results below still runs.
            TAV_LOG_ONCE("%s", e.message().c_str());
        }
        // A failed commit rolls back; the task's results then stay as well.
        if (!transaction->TryCommit()) return;
        transaction.reset();
    }
    try {
        tavstore::ResultStore(db).RemoveAccepted(taskId);
    } catch (const tavstore::StoreError& e) {
        // The results stay, and go with a later list.
        TAV_LOG_ONCE("%s", e.message().c_str());
    }
}

}  // namespace

std::string TodayhomeworkListPage::Render(const std::string&) {
    TavRunner& runner = this->runner();
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);

    tmpl::loop rows;
    tmpl::row row;
    runner.GetSessionKey();  // logs in again when the key was dropped; none is sent
    const std::string listening = "听力习题";
    const std::string written = "笔试习题";
    int page = 1;
    int totalPages = 0;
    int shown = 0;
    int32_t firstTaskId = 0;
    do {
        // A request object per reply page: each reply is judged by itself, never by the
        // verdict a request object keeps from an earlier reply.
        httpclient_getCurrentTaskList request(runner.GetServerBaseUrl());
        std::string stamp = runner.NewUniqueTimeStamp();
        request.setParams(stamp, page);
        if (!request.doPost() || !request.isSuccess()) break;
        if (page == 1) totalPages = request.getTotalPage();

        // The reply arrives in the system code page, where a trail byte of a double-byte
        // character may equal a backslash or a quote; it is read as UTF-8 instead, and each
        // text is converted for the template once it has been taken out.
        const std::string reply = StringUtil::AnsiToUtf8(request.getResult());
        rapidjson::Document doc;
        tavjson::Parse(doc, reply.c_str(), reply.size());
        const rapidjson::Value* data =
            !doc.HasParseError() && doc.IsObject() ? js::Object(doc, "data") : nullptr;
        const rapidjson::Value* tasks = data ? js::Array(*data, "dataList") : nullptr;
        if (tasks) {
            for (const rapidjson::Value& task : tasks->GetArray()) {
                if (!task.IsObject()) continue;
                const int32_t taskId = js::Int(task, "taskId");
                if (++shown == 1) firstTaskId = taskId;
                tmpl::row_var(row, "HW_TASK_ID") = taskId;
                tmpl::row_var(row, "HW_ID") = shown;
                tmpl::row_var(row, "HW_F_TIME") =
                    TimeUtil::FormatTimestamp14(StringUtil::Utf8ToAnsi(js::Text(task, "ftime")));
                tmpl::row_var(row, "HW_E_TIME") =
                    TimeUtil::FormatTimestamp14(StringUtil::Utf8ToAnsi(js::Text(task, "etime")));
                int count = 0;
                std::string content;
                if (const rapidjson::Value* units = js::Array(task, "unitList")) {
                    int l = 0;
                    int w = 0;
                    for (const rapidjson::Value& unit : units->GetArray()) {
                        const std::string name = js::Text(unit, "unitName");
                        if (name == listening) ++l;
                        if (name == written) ++w;
                    }
                    // All listening exercises count as one unit, and so do all written ones.
                    count =
                        static_cast<int>(units->Size()) - (l > 0 ? l - 1 : 0) - (w > 0 ? w - 1 : 0);
                    if (count > 0) {
                        const rapidjson::Value& first = (*units)[0];
                        content = tavpages::homework::DisplayContent(
                            StringUtil::Utf8ToAnsi(js::Text(first, "content")),
                            StringUtil::Utf8ToAnsi(js::Text(first, "unitName")));
                    }
                }
                tmpl::row_var(row, "HW_SIZE") = count;
                tmpl::row_var(row, "HW_CONTENT") = content;
                rows.push_back(row);
                StoreTask(runner, task, taskId);
            }
        }
        ++page;
    } while (page <= totalPages);

    file.get_var("HOMEWORK_INFO") = rows;
    file.get_var("TASKID_0") = firstTaskId;
    return Output(file);
}
