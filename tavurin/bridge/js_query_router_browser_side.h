#pragma once
// The browser side of the script query router: takes the renderer's query and cancel
// messages, offers each query to the registered handlers, keeps taken queries until they are
// answered through their callback, and sends the answers back. The maps are touched on the
// UI thread only; answers and cancels may be called from any thread and move themselves there.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/browser/browser.h"
#include "tavurin/bridge/js_query_router_config.h"

class JsQueryRouterBrowserSide : public std::enable_shared_from_this<JsQueryRouterBrowserSide> {
  public:
    // The answer channel of one query. A callback is attached until its query ends (after the
    // first Success of a non-persistent query, after Failure, on cancel); detached callbacks
    // ignore further calls. Answers always leave through a task posted to the UI thread.
    class Callback : public std::enable_shared_from_this<Callback> {
      public:
        Callback(std::shared_ptr<JsQueryRouterBrowserSide> router, int browser_id, int64_t query_id,
                 bool persistent);
        void Success(const std::string& response);
        void Failure(int error_code, const std::string& error_message);
        bool IsAttached() const;

      private:
        friend class JsQueryRouterBrowserSide;
        void Detach();
        std::shared_ptr<JsQueryRouterBrowserSide> router_;  // null once detached
        int browser_id_;
        int64_t query_id_;
        bool persistent_;
    };
    using CallbackPtr = std::shared_ptr<Callback>;

    class Handler {
      public:
        virtual ~Handler() = default;
        // True takes the query; the handler then answers through the callback. frame is the
        // frame that sent the query: a query whose frame no longer exists never gets here.
        virtual bool OnQuery(const tav::browser::BrowserPtr& browser,
                             const tav::browser::FramePtr& frame, int64_t query_id,
                             const std::string& request, bool persistent,
                             const std::string& parameters, const CallbackPtr& callback) {
            (void)browser, (void)frame, (void)query_id, (void)request, (void)persistent,
                (void)parameters, (void)callback;
            return false;
        }
        // The query ended without an answer; its callback is detached right after. frame is
        // nullptr when the frame went away in the meantime.
        virtual void OnQueryCanceled(const tav::browser::BrowserPtr& browser,
                                     const tav::browser::FramePtr& frame, int64_t query_id) {
            (void)browser, (void)frame, (void)query_id;
        }
    };

    // nullptr when either function name is empty.
    static std::shared_ptr<JsQueryRouterBrowserSide> Create(const JsQueryRouterConfig& config);
    explicit JsQueryRouterBrowserSide(const JsQueryRouterConfig& config);
    virtual ~JsQueryRouterBrowserSide();

    // UI thread. Handlers are not owned; first is only a hint and does not change the order.
    bool AddHandler(Handler* handler, bool first);
    // Cancels the handler's pending queries with a failure answer to the renderer.
    bool RemoveHandler(Handler* handler);
    // Cancels pending queries of the browser (or all) and the handler (or all), answering the
    // renderer. Any thread.
    void CancelPending(const tav::browser::BrowserPtr& browser, Handler* handler);
    // UI thread.
    int GetPendingCount(const tav::browser::BrowserPtr& browser, Handler* handler) const;
    // These cancel the browser's queries without answering the renderer. Any thread. When the
    // renderer ends, a query that answers once and came with the key of the page's call goes on
    // instead: the page script sends it again (the same key) to the renderer that takes the
    // place of the one that ended, and that query then gets the answer of the one that goes on,
    // or the answer it already had, so that one call of the page does its work once. The answer
    // of such a query is kept until the page tells that the query is settled (the mark that
    // comes with its later queries, PageCallScope::CurrentSettled) or the browser closes,
    // however many queries the page has sent meanwhile.
    void OnBeforeClose(const tav::browser::BrowserPtr& browser);
    void OnRenderProcessTerminated(const tav::browser::BrowserPtr& browser);
    void OnBeforeBrowse(const tav::browser::BrowserPtr& browser,
                        const tav::browser::FramePtr& frame);
    // True for the query and cancel messages, false for any other. UI thread.
    bool OnProcessMessageReceived(const tav::browser::BrowserPtr& browser,
                                  const tav::browser::FramePtr& frame,
                                  tav::browser::ProcessId source,
                                  const tav::browser::ProcessMessagePtr& message);

  private:
    struct QueryInfo {
        tav::browser::BrowserPtr browser;
        int64_t frameId = 0;
        bool isMainFrame = false;
        int contextId = 0;
        int requestId = 0;
        bool persistent = false;
        CallbackPtr callback;
        Handler* handler = nullptr;
        std::string key;  // the page call's key ("" for a persistent query)
        // The renderer that sent it has ended and the page has not sent it again: its answer is
        // kept for the call sent again, never sent to ids the next renderer gives its own calls.
        bool rendererEnded = false;
    };
    // The answer a keyed query had, kept for the same call sent again.
    struct KeptAnswer {
        bool success = false;
        std::string response;
        int errorCode = 0;
        uint64_t serial = 0;  // its place in kept_order_
    };
    // A page call's key: the mark of the page's document and the call's handle in it.
    struct CallKey {
        std::string document;
        int64_t handle = 0;
    };
    // Per browser, per document, by handle.
    using DocumentAnswers = std::map<int64_t, KeptAnswer>;
    using BrowserAnswers = std::map<std::string, DocumentAnswers>;
    struct KeptPlace {
        int browserId = 0;
        CallKey key;
        uint64_t serial = 0;
    };

    void OnQueryMessage(const tav::browser::BrowserPtr& browser,
                        const tav::browser::FramePtr& source_frame,
                        const tav::browser::ProcessMessagePtr& message);
    void OnCancelMessage(const tav::browser::BrowserPtr& browser,
                         const tav::browser::ProcessMessagePtr& message);
    // keep_keyed: queries with a key stay (the renderer ended, see OnRenderProcessTerminated).
    void CancelPendingFor(const tav::browser::BrowserPtr& browser, Handler* handler,
                          bool notify_renderer, bool keep_keyed = false);
    // A query sent again with the key of one that has answered or still runs: answered from
    // the kept answer, or the running one answers it. False when the key is new.
    bool TakeRepeatedQuery(const tav::browser::BrowserPtr& browser, int64_t frame_id, bool is_main,
                           int context_id, int request_id, const std::string& key);
    void KeepAnswer(int browser_id, const QueryInfo& info, bool success,
                    const std::string& response, int error_code);
    // Lets go of the answers of the document's queries below `settled`.
    void ForgetSettled(int browser_id, const CallKey& key, int64_t settled);
    void ForgetKept(int browser_id);
    static CallKey ParseKey(const std::string& key);
    void CancelQuery(int64_t query_id, QueryInfo& info, bool notify_renderer);
    void DeliverSuccess(int browser_id, int64_t query_id, const std::string& response);
    void DeliverFailure(int browser_id, int64_t query_id, int error_code,
                        const std::string& error_message);
    void SendAnswer(const tav::browser::BrowserPtr& browser, int64_t frame_id, bool is_main,
                    int context_id, int request_id, bool success, const std::string& response,
                    int error_code);
    static tav::browser::FramePtr GetFrame(const tav::browser::BrowserPtr& browser,
                                           int64_t frame_id, bool is_main);

    JsQueryRouterConfig config_;
    std::string query_message_name_;
    std::string cancel_message_name_;
    std::set<Handler*> handlers_;
    int64_t query_id_generator_ = 0;
    std::map<int, std::map<int64_t, QueryInfo>> queries_;  // browser id -> query id -> query
    std::map<int, BrowserAnswers> kept_;                   // by browser id
    // The kept answers in the order they came, for the bound on their size (an entry whose
    // answer has gone, or was kept anew under a later serial, is skipped).
    std::deque<KeptPlace> kept_order_;
    uint64_t kept_serial_ = 0;
    std::size_t kept_bytes_ = 0;
    std::size_t kept_count_ = 0;
};
