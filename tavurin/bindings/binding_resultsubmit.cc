// binding_resultsubmit: "JsExt.ResultSubmit" (task id) hands in a finished homework task: the
// summaries its type calls for are built from the stored results, posted to the server in one
// request, and the rows are marked accepted or refused (a refused or unanswered submission is
// sent again by the next result-list sync). Answer: [true] when the server accepted it; a
// request of another shape is answered [false].
#include "common/log_helper.h"
#include "database/stores/result_store.h"
#include "database/stores/task_store.h"
#include "tavurin/bindings/binding_unit.h"
#include "tavurin/bindings/content_bindings.h"
#include "tavurin/bindings/result_rows.h"
#include "tavurin/bindings/task_summaries.h"
#include "tavurin/runner/tav_runner.h"

namespace binding_resultsubmit {

namespace {

constexpr char kResultSubmit[] = "JsExt.ResultSubmit";

using tavbinding::Request;

bool Submit(TavRunner& runner, int64_t taskId) {
    if (taskId <= 0) return false;
    sql::Database& db = runner.OpenUserDatabase();
    if (!db.isOpen()) return false;
    try {
        if (!tavstore::TaskStore(db).Exists() || !tavstore::ResultStore(db).Exists()) return false;
        const auto task = tavresults::LoadTask(db, taskId);
        if (!task || !tavresults::BuildTaskSummaries(runner, db, *task, runner.GetCurUserId()))
            return false;
        return tavresults::SubmitRows(runner, db, taskId, tavresults::RowsToSubmit(db, *task),
                                      runner.GetServerBaseUrl(),
                                      task->taskType) == tavresults::SubmitOutcome::kAccepted;
    } catch (const tavstore::StoreError& e) {
        TAV_REPORT_ONCE("the task is not submitted: %s", e.message().c_str());
        return false;
    }
}

class MessageRouterDelegate : public tavbinding::UnitDelegate {
  public:
    explicit MessageRouterDelegate(TavRunner& runner) : UnitDelegate(runner) {
        AddOperation(kResultSubmit, tavbinding::RunOn::kFileThread,
                     tavbinding::ShapeOf({tavbinding::Arg::kInt}),
                     [this](const Request& r, bool wellFormed) {
                         r.ReplyBool(wellFormed && Submit(this->runner(), r.args().GetInt(0)));
                     });
    }
};

}  // namespace

void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner) {
    tavbinding::InsertDelegate<MessageRouterDelegate>(delegates, runner);
}

}  // namespace binding_resultsubmit
