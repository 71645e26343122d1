#pragma once
// The browser-process handler of the page's tavQuery requests. It accepts only the front end's
// own frames, selects the operation by the exact request name, runs it on the UI thread and
// answers through the query's callback: Success(text) or Failure(-1, a short message).
// Every taken query is answered exactly once, also when the service object is missing or an
// operation fails unexpectedly. UI thread.
//
// The submissions (a request that sends to a server and then writes a row the reply decides)
// run on the handler's ordered lane, one after another in the order the pages posted them, on
// a network worker, and answer from there. A request that reads (or changes) what those write
// waits, when its browser has submissions on the lane, behind them and then runs on the UI
// thread, so a page sees its own writes; other requests are not held up.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tavurin/bridge/js_query_router_browser_side.h"

class TavRunner;

namespace tav::bridge {
class OrderedLane;
}

namespace tav::bridge {

// One query as an operation sees it.
struct QueryCall {
    tav::browser::BrowserPtr browser;
    tav::browser::FramePtr frame;
    int64_t queryId = 0;
    std::string request;     // UTF-8
    std::string parameters;  // UTF-8, as the page sent it
    JsQueryRouterBrowserSide::CallbackPtr callback;
    // The handle of the service object the handler's owner handed it (TavRunner::Handle());
    // empty when none was handed.
    std::weak_ptr<TavRunner> runner;

    // The service object the operation works with, looked up where it runs: null when none was
    // handed or it is gone (its destruction has begun). Held for the operation's run only, so
    // that the destruction waits for the run to end.
    std::shared_ptr<TavRunner> Runner() const;
    void Success(const std::string& utf8) const;
    // Failure with the code the front end expects (-1).
    void Failure(const std::string& message) const;
};

inline constexpr int kQueryFailureCode = -1;
inline constexpr char kParamError[] = "参数错误";
// Answered when the handler has no service object, instead of leaving the page waiting.
inline constexpr char kServiceNotReady[] = "服务未就绪";
// Answered when an operation ends with an unexpected error.
inline constexpr char kOperationFailed[] = "操作失败";
// Answered by a window request of a browser that has no window.
inline constexpr char kNoWindow[] = "窗口不存在";

// Where an operation runs, as to the handler's ordered lane.
enum class QueryOrder {
    kAtOnce,      // at once on the UI thread (or handed on by the operation itself)
    kSend,        // on the ordered lane: `run` runs on a network worker
    kAfterSends,  // on the UI thread, after the lane's jobs of its browser posted before
};

struct QueryOperation {
    std::function<void(const QueryCall&)> run;
    // Checked before running: the service object (QueryCall::Runner) must exist.
    bool needsRunner = true;
    QueryOrder order = QueryOrder::kAtOnce;
};
using QueryOperationTable = std::map<std::string, QueryOperation>;

}  // namespace tav::bridge

class TavQueryHandler : public JsQueryRouterBrowserSide::Handler {
  public:
    // Fills the table with every request this build knows. The operations work with `runner`,
    // looked up through its handle where each runs (on the UI thread or a network worker);
    // without one, or once it is gone, those that need it answer kServiceNotReady.
    explicit TavQueryHandler(TavRunner* runner = nullptr);
    // For tests and later areas: a handler over a table of one's own.
    explicit TavQueryHandler(tav::bridge::QueryOperationTable table, TavRunner* runner = nullptr);
    // Closes the ordered lane: submissions not yet started are answered as failed; the one
    // under way ends on its worker.
    ~TavQueryHandler() override;

    bool OnQuery(const tav::browser::BrowserPtr& browser, const tav::browser::FramePtr& frame,
                 int64_t query_id, const std::string& request, bool persistent,
                 const std::string& parameters,
                 const JsQueryRouterBrowserSide::CallbackPtr& callback) override;
    // Nothing is withdrawn: a submission already on the ordered lane is still sent and stored
    // (the page made it), and the answer of a cancelled query goes nowhere.
    void OnQueryCanceled(const tav::browser::BrowserPtr&, const tav::browser::FramePtr&,
                         int64_t) override {}

    bool Knows(const std::string& request) const { return table_.count(request) != 0; }
    // The ordered lane of the submissions, for the other roads from the page (the binding
    // units' messages) that must come after them; it expires with the handler.
    std::weak_ptr<tav::bridge::OrderedLane> submission_lane() const { return lane_; }
    std::size_t size() const { return table_.size(); }

  private:
    // Queues the operation on the ordered lane as a job of the browser `context`.
    void PostToLane(int64_t context, const tav::bridge::QueryOperation& op,
                    const tav::bridge::QueryCall& call);

    tav::bridge::QueryOperationTable table_;
    std::weak_ptr<TavRunner> runner_;
    std::shared_ptr<tav::bridge::OrderedLane> lane_;
};

// The client handler's query handlers; it adds each to the query router and frees them with it.
using QueryHandlerSet = std::vector<std::unique_ptr<JsQueryRouterBrowserSide::Handler>>;
// `runner`, when given, is handed to the handlers (see TavQueryHandler). Returns the query
// handler's submission lane, for the message router (TavMessageRouter::SetSubmissionLane).
std::weak_ptr<tav::bridge::OrderedLane> CreateQueryMessageHandlers(QueryHandlerSet& handlers,
                                                                   TavRunner* runner = nullptr);
