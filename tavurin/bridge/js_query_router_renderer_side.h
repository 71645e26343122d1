#pragma once
// The renderer side of the script query router: the script functions tavQuery and
// tavQueryCancel, the pending requests of each script context, and the delivery of answers
// to the page's callbacks. Renderer thread only; nothing is locked.
//
// Wire format (process messages):
//   query  "tavQueryMsg", renderer -> browser: frame id low, frame id high (int, int),
//          is main frame (bool), context id (int), request id (int), request (string),
//          persistent (bool), parameters (string)
//   cancel "tavQueryCancelMsg", renderer -> browser: context id, request id (0: all of the context)
//   answer "tavQueryMsg", browser -> renderer: context id, request id, true, response text
//          or context id, request id, false, error code (int), error message
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/browser/browser.h"
#include "platform/browser/script_value.h"
#include "tavurin/bridge/js_query_router_config.h"

class JsQueryRouterRendererSide : public std::enable_shared_from_this<JsQueryRouterRendererSide> {
  public:
    // nullptr when either function name is empty.
    static std::shared_ptr<JsQueryRouterRendererSide> Create(const JsQueryRouterConfig& config);
    explicit JsQueryRouterRendererSide(const JsQueryRouterConfig& config);
    ~JsQueryRouterRendererSide();

    // Installs the two functions (read-only) on the context's global object.
    void OnContextCreated(const tav::browser::BrowserPtr& browser,
                          const tav::browser::FramePtr& frame,
                          const tav::browser::ScriptContextPtr& context);
    // Forgets the context and withdraws its pending requests (one cancel message).
    void OnContextReleased(const tav::browser::BrowserPtr& browser,
                           const tav::browser::FramePtr& frame,
                           const tav::browser::ScriptContextPtr& context);
    // Takes answers ("tavQueryMsg" from the browser process); false for any other message.
    // The delivery to the page is posted to the renderer thread, never run from here.
    bool OnProcessMessageReceived(const tav::browser::BrowserPtr& browser,
                                  const tav::browser::FramePtr& frame,
                                  tav::browser::ProcessId source,
                                  const tav::browser::ProcessMessagePtr& message);

    // Pending requests of the context (when given), else of the browser (when given), else all.
    int GetPendingCount(const tav::browser::BrowserPtr& browser,
                        const tav::browser::ScriptContextPtr& context) const;

    // Used by the script functions.
    int SendQuery(const tav::browser::BrowserPtr& browser, const tav::browser::FramePtr& frame,
                  int context_id, const std::string& request, bool persistent,
                  const std::string& parameters, tav::browser::ScriptValuePtr success,
                  tav::browser::ScriptValuePtr failure);
    bool SendCancel(const tav::browser::BrowserPtr& browser, const tav::browser::FramePtr& frame,
                    int context_id, int request_id);
    int GetIDForContext(const tav::browser::ScriptContextPtr& context, bool remove);
    int CreateIDForContext(const tav::browser::ScriptContextPtr& context);
    const JsQueryRouterConfig& config() const { return config_; }

  private:
    struct RequestInfo {
        bool persistent = false;
        tav::browser::ScriptValuePtr successCallback;
        tav::browser::ScriptValuePtr failureCallback;
    };
    using RequestKey = std::pair<int, int>;  // context id, request id
    using BrowserRequests = std::map<RequestKey, RequestInfo>;

    void DeliverSuccess(int browser_id, int context_id, int request_id,
                        const std::string& response);
    void DeliverFailure(int browser_id, int context_id, int request_id, int error_code,
                        const std::string& message);
    // Looks the request up and removes it unless it stays (persistent success). Answers false
    // when it is not pending.
    bool TakeRequest(int browser_id, int context_id, int request_id, bool keep_if_persistent,
                     RequestInfo& info);
    tav::browser::ScriptContextPtr GetContextByID(int context_id) const;

    JsQueryRouterConfig config_;
    std::string query_message_name_;
    std::string cancel_message_name_;
    int context_id_generator_ = 0;
    int request_id_generator_ = 0;
    std::map<int, tav::browser::ScriptContextPtr> contexts_;
    std::map<int, BrowserRequests> requests_;  // by browser identifier
};
