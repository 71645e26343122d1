/*
 * Dispatches the page's queries: OnQuery checks the sender, finds the operation by its exact name
 * and either runs it at once or passes it to PostToLane. The lane's jobs go through RunNow, which
 * looks for the service object again where the job runs. Each QueryCall carries the callback and a
 * weak handle, so a waiting job does not keep the service object alive.
 */
#include "tavurin/bridge/tav_query_message.h"

#include "platform/browser/thread.h"
#include "platform/browser/thread_check.h"
#include "tavurin/bridge/ordered_lane.h"
#include "tavurin/bridge/tav_query_operations.h"
#include "tavurin/bridge/tav_query_support.h"
#include "tavurin/bridge/web_app_origin.h"
#include "tavurin/runner/tav_runner.h"

namespace tav::bridge {

std::shared_ptr<TavRunner> QueryCall::Runner() const { return runner.lock(); }

// Without a callback the answer is dropped silently; Failure does the same.
void QueryCall::Success(const std::string& utf8) const {
    if (callback) callback->Success(utf8);
}

void QueryCall::Failure(const std::string& message) const {
    if (callback) callback->Failure(kQueryFailureCode, message);
}

namespace {

// Runs the operation on the calling thread; an operation that needs the service object is
// answered at once when the handler's owner handed none or it is gone.
void RunNow(const QueryOperation& op, const QueryCall& call) {
    // Repeats the test OnQuery made, because the service object may go away while the job waits on
    // the lane.
    if (op.needsRunner && !call.Runner()) {
        call.Failure(kServiceNotReady);
        return;
    }
    RunAnswering(call, [&] { op.run(call); });
}

}  // namespace

}  // namespace tav::bridge

using tav::bridge::OrderedLane;
using tav::bridge::QueryCall;
using tav::bridge::QueryOperation;
using tav::bridge::QueryOrder;

namespace {

// A null runner gives an empty handle, whose lock() yields null, so later code needs one test for
// both cases.
std::weak_ptr<TavRunner> HandleOf(TavRunner* runner) {
    return runner ? runner->Handle() : std::weak_ptr<TavRunner>();
}

}  // namespace

TavQueryHandler::TavQueryHandler(TavRunner* runner)
    : runner_(HandleOf(runner)), lane_(OrderedLane::Create()) {
    tav::bridge::AddWindowQueries(table_);
    tav::bridge::AddAccountQueries(table_);
    tav::bridge::AddExamQueries(table_);
    tav::bridge::AddShellQueries(table_);
    tav::bridge::AddBookQueries(table_);
    tav::bridge::AddTaskQueries(table_);
    tav::bridge::AddEvalQueries(table_);
    tav::bridge::AddScoreQueries(table_);
    tav::bridge::AddAnswerSheetQueries(table_);
    tav::bridge::AddListenSpeakQueries(table_);
    tav::bridge::AddPublishQueries(table_);
    tav::bridge::AddAnswerViewQueries(table_);
}

TavQueryHandler::TavQueryHandler(tav::bridge::QueryOperationTable table, TavRunner* runner)
    : table_(std::move(table)), runner_(HandleOf(runner)), lane_(OrderedLane::Create()) {}

TavQueryHandler::~TavQueryHandler() { lane_->Close(); }

bool TavQueryHandler::OnQuery(const tav::browser::BrowserPtr& browser,
                              const tav::browser::FramePtr& frame, int64_t query_id,
                              const std::string& request, bool /*persistent*/,
                              const std::string& parameters,
                              const JsQueryRouterBrowserSide::CallbackPtr& callback) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    // Only the front end's own documents may reach native code.
    if (!browser || !frame || !tav::bridge::IsWebAppUrl(frame->GetURL())) return false;
    // An unknown name returns false without touching the callback, which leaves the query untaken;
    // from here on it is taken and must be answered.
    auto it = table_.find(request);
    if (it == table_.end()) return false;

    const QueryCall call{browser, frame, query_id, request, parameters, callback, runner_};
    const QueryOperation& op = it->second;
    if (op.needsRunner && !call.Runner()) {
        call.Failure(tav::bridge::kServiceNotReady);
        return true;
    }
    const int64_t context = browser->GetIdentifier();
    // A kAfterSends request queues only behind work of its own browser: with Pending at 0 it runs
    // at once, with 2 it is posted. A kSend request is posted in either case.
    if (op.order == QueryOrder::kSend ||
        (op.order == QueryOrder::kAfterSends && lane_->Pending(context) != 0)) {
        PostToLane(context, op, call);
    } else {
        tav::bridge::RunAnswering(call, [&] { op.run(call); });
    }
    return true;
}

void TavQueryHandler::PostToLane(int64_t context, const QueryOperation& op, const QueryCall& call) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    auto dropped = [call] { call.Failure(tav::bridge::kServiceNotReady); };
    bool taken = false;
    if (op.order == QueryOrder::kSend) {
        OrderedLane::Job job;
        // The operation and the call are captured by copy, since the job runs after OnQuery's
        // references have ended. done() comes last, so the job is not reported finished before the
        // operation has returned.
        job.run = [op, call](const OrderedLane::Done& done) {
            tav::bridge::RunNow(op, call);
            done();
        };
        job.drop = dropped;
        taken = lane_->Post(context, std::move(job));
    } else {
        // Nothing the page submits after this request overtakes it either.
        taken = lane_->PostUiFence(
            context, [op, call] { tav::bridge::RunNow(op, call); }, dropped);
    }
    // A full lane: the page hears at once that nothing was done, rather than waiting.
    if (!taken) call.Failure(tav::bridge::kOperationFailed);
}

std::weak_ptr<OrderedLane> CreateQueryMessageHandlers(QueryHandlerSet& handlers,
                                                      TavRunner* runner) {
    auto handler = std::make_unique<TavQueryHandler>(runner);
    // The lane is fetched before the move, which leaves handler null.
    std::weak_ptr<OrderedLane> lane = handler->submission_lane();
    handlers.push_back(std::move(handler));
    return lane;
}
