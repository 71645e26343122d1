/*
 * Gives page script two functions that send queries to the browser process and withdraw them, and
 * runs the page's callbacks when answers come back. A call enters through the native handler,
 * which checks its arguments; SendQuery then records the callbacks under browser, context and
 * request id before sending the message. An answer travels the other way: it is parsed on arrival,
 * delivered in a later task, and matched by the same three ids. An answer whose request has been
 * withdrawn meanwhile finds no entry and is dropped. Contexts get an id only when their script
 * first needs one, so a context that never used the functions has nothing to clean up on release.
 */
#include "tavurin/bridge/js_query_router_renderer_side.h"

#include <vector>

#include "platform/browser/thread.h"
#include "platform/browser/thread_check.h"
#include "platform/browser/values.h"

using tav::browser::BrowserPtr;
using tav::browser::FramePtr;
using tav::browser::ProcessId;
using tav::browser::ProcessMessage;
using tav::browser::ProcessMessagePtr;
using tav::browser::ScriptContext;
using tav::browser::ScriptContextPtr;
using tav::browser::ScriptValue;
using tav::browser::ScriptValueList;
using tav::browser::ScriptValuePtr;

namespace {

// Next id of a 32-bit counter that wraps and never answers 0.
int NextId(int& counter) {
    // The step is taken on unsigned values because signed overflow is undefined. After 2147483647
    // comes -2147483648, so ids can be negative; after -1 the sum is 0, which is replaced by 1.
    // Zero has to stay free: it means "no id yet" for contexts and "all requests of the context"
    // in a cancel.
    unsigned next = static_cast<unsigned>(counter) + 1u;
    if (next == 0u) next = 1u;
    counter = static_cast<int>(next);
    return counter;
}

// The native side of tavQuery and tavQueryCancel in one script context.
class JsQueryV8Handler : public tav::browser::NativeHandler {
  public:
    // Holds the router strongly, so the router lives at least as long as a handler that script can
    // still call.
    JsQueryV8Handler(std::shared_ptr<JsQueryRouterRendererSide> router, JsQueryRouterConfig config)
        : router_(std::move(router)), config_(std::move(config)) {}

    // The result tells whether the name was one of the two functions, not whether the call
    // succeeded: a call with bad arguments still returns true and reports its error through
    // exception.
    bool Execute(const std::string& name, const ScriptValuePtr&, const ScriptValueList& args,
                 ScriptValuePtr& retval, std::string& exception) override {
        if (name == config_.queryFunctionName) {
            Query(args, retval, exception);
            return true;
        }
        if (name == config_.cancelFunctionName) {
            Cancel(args, retval, exception);
            return true;
        }
        return false;
    }

  private:
    // Checks the whole argument object before SendQuery is reached, so a rejected call leaves no
    // pending request and sends no message. On success script receives the request id, which it
    // can later pass to the cancel function.
    void Query(const ScriptValueList& args, ScriptValuePtr& retval, std::string& exception) {
        // Arrays and functions are objects in script too, so IsObject alone would let them
        // through.
        if (args.size() != 1 || !args[0] || !args[0]->IsObject() || args[0]->IsArray() ||
            args[0]->IsFunction()) {
            exception = "Invalid arguments; expecting a single object";
            return;
        }
        const ScriptValuePtr& arg = args[0];
        ScriptValuePtr request = arg->GetValue("request");
        if (!request || !request->IsString()) {
            exception =
                "Invalid arguments; object member 'request' is required and must have type string";
            return;
        }
        // Both callbacks are optional. A query without them is still sent and tracked, and its
        // answer is then consumed without calling anything.
        ScriptValuePtr success = Member(arg, "onSuccess");
        if (success && !success->IsFunction()) {
            exception = "Invalid arguments; object member 'onSuccess' must have type function";
            return;
        }
        ScriptValuePtr failure = Member(arg, "onFailure");
        if (failure && !failure->IsFunction()) {
            exception = "Invalid arguments; object member 'onFailure' must have type function";
            return;
        }
        ScriptValuePtr persistent = Member(arg, "persistent");
        if (persistent && !persistent->IsBool()) {
            exception = "Invalid arguments; object member 'persistent' must have type boolean";
            return;
        }
        ScriptValuePtr parameters = Member(arg, "parameters");
        if (parameters && !parameters->IsString()) {
            exception = "Invalid arguments; object member 'parameters' must have type string";
            return;
        }
        ScriptContextPtr context = ScriptContext::GetCurrent();
        // Without a current context there is nothing to tie the request to; the call ends with
        // neither a return value nor an exception set.
        if (!context) return;
        int context_id = GetContextId(context);
        int request_id = router_->SendQuery(
            context->GetBrowser(), context->GetFrame(), context_id, request->GetString(),
            persistent && persistent->GetBool(),
            parameters ? parameters->GetString() : std::string(), success, failure);
        retval = ScriptValue::CreateInt(request_id);
    }

    // Script gets true only if the request was still pending in its own context. An id that was
    // already answered, already cancelled or issued to another context gives false, not an
    // exception.
    void Cancel(const ScriptValueList& args, ScriptValuePtr& retval, std::string& exception) {
        if (args.size() != 1 || !args[0] || !args[0]->IsInt()) {
            exception = "Invalid arguments; expecting a single integer";
            return;
        }
        bool result = false;
        int request_id = args[0]->GetInt();
        // Zero must not reach SendCancel, where it withdraws all requests of the context. Script
        // that passes 0 just gets false.
        if (request_id != 0) {
            if (ScriptContextPtr context = ScriptContext::GetCurrent()) {
                int context_id = GetContextId(context);
                result = router_->SendCancel(context->GetBrowser(), context->GetFrame(), context_id,
                                             request_id);
            }
        }
        retval = ScriptValue::CreateBool(result);
    }

    // A member that is present; an undefined member counts as absent, as in script.
    static ScriptValuePtr Member(const ScriptValuePtr& object, const char* name) {
        // Only undefined is treated as absent. A member set to null is returned as a value and
        // then fails the caller's type check, so onSuccess: null raises an exception while leaving
        // onSuccess out does not.
        ScriptValuePtr v = object->GetValue(name);
        return (v && !v->IsUndefined()) ? v : nullptr;
    }

    // The id is created on first use and remembered, because CreateIDForContext hands out a new id
    // at each call. Queries and cancels of one context must carry the same id or a cancel would
    // not find its request.
    int GetContextId(const ScriptContextPtr& context) {
        if (context_id_ == 0) context_id_ = router_->CreateIDForContext(context);
        return context_id_;
    }

    std::shared_ptr<JsQueryRouterRendererSide> router_;
    JsQueryRouterConfig config_;
    int context_id_ = 0;
};

// Without a frame the message goes through the browser's main frame; if that is missing as well,
// it is dropped silently and the caller isn't told.
void SendToBrowser(const BrowserPtr& browser, const FramePtr& frame,
                   const ProcessMessagePtr& message) {
    FramePtr target = frame ? frame : (browser ? browser->GetMainFrame() : nullptr);
    if (target) target->SendProcessMessage(ProcessId::kBrowser, message);
}

}  // namespace

std::shared_ptr<JsQueryRouterRendererSide> JsQueryRouterRendererSide::Create(
    const JsQueryRouterConfig& config) {
    // An empty function name is refused here only; the constructor itself doesn't check. Going
    // through Create also gives the shared ownership that shared_from_this in OnContextCreated
    // relies on.
    if (!config.IsValid()) return nullptr;
    return std::make_shared<JsQueryRouterRendererSide>(config);
}

JsQueryRouterRendererSide::JsQueryRouterRendererSide(const JsQueryRouterConfig& config)
    : config_(config),
      query_message_name_(config.QueryMessageName()),
      cancel_message_name_(config.CancelMessageName()) {}

JsQueryRouterRendererSide::~JsQueryRouterRendererSide() = default;

void JsQueryRouterRendererSide::OnContextCreated(const BrowserPtr&, const FramePtr&,
                                                 const ScriptContextPtr& context) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    if (!context || !context->GetGlobal()) return;
    // One handler serves both functions, so they share its remembered context id.
    auto handler = std::make_shared<JsQueryV8Handler>(shared_from_this(), config_);
    ScriptValuePtr global = context->GetGlobal();
    global->SetValue(config_.queryFunctionName,
                     ScriptValue::CreateFunction(config_.queryFunctionName, handler),
                     /*read_only=*/true);
    global->SetValue(config_.cancelFunctionName,
                     ScriptValue::CreateFunction(config_.cancelFunctionName, handler),
                     /*read_only=*/true);
}

void JsQueryRouterRendererSide::OnContextReleased(const BrowserPtr& browser, const FramePtr& frame,
                                                  const ScriptContextPtr& context) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    // The context is forgotten first, so an answer already on its way can no longer reach its
    // callbacks. An id of 0 means script never caused one to be created, hence there can be no
    // requests to withdraw.
    int context_id = GetIDForContext(context, /*remove=*/true);
    if (context_id != 0) SendCancel(browser, frame, context_id, 0);
}

bool JsQueryRouterRendererSide::OnProcessMessageReceived(const BrowserPtr& browser, const FramePtr&,
                                                         ProcessId source,
                                                         const ProcessMessagePtr& message) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    // Queries and answers share one message name, so the source process is part of what identifies
    // an answer.
    if (!browser || !message || source != ProcessId::kBrowser ||
        message->GetName() != query_message_name_)
        return false;
    const auto& args = message->GetArgumentList();
    int browser_id = browser->GetIdentifier();
    int context_id = args.GetInt(0);
    int request_id = args.GetInt(1);
    bool success = args.GetBool(2);
    // The tasks hold only a weak reference and their own copies of the values: a waiting answer
    // doesn't keep the router alive, and is dropped if the router is gone when the task runs.
    std::weak_ptr<JsQueryRouterRendererSide> weak = weak_from_this();
    if (success) {
        std::string response = args.GetString(3);
        tav::browser::PostTask(tav::browser::ThreadId::kRenderer, [weak, browser_id, context_id,
                                                                   request_id, response] {
            if (auto self = weak.lock())
                self->DeliverSuccess(browser_id, context_id, request_id, response);
        });
    } else {
        int code = args.GetInt(3);
        std::string text = args.GetString(4);
        tav::browser::PostTask(tav::browser::ThreadId::kRenderer, [weak, browser_id, context_id,
                                                                   request_id, code, text] {
            if (auto self = weak.lock())
                self->DeliverFailure(browser_id, context_id, request_id, code, text);
        });
    }
    // True means the message was an answer, even if its request turns out to be no longer pending
    // when the task runs.
    return true;
}

int JsQueryRouterRendererSide::GetPendingCount(const BrowserPtr& browser,
                                               const ScriptContextPtr& context) const {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    int context_id = 0;
    if (context) {
        for (const auto& [id, c] : contexts_) {
            if (c->IsSame(context)) context_id = id;
        }
        // A context without an id has never sent a query. Returning here matters because a
        // context_id of 0 below means "don't filter by context".
        if (context_id == 0) return 0;
    }
    int count = 0;
    for (const auto& [browser_id, requests] : requests_) {
        // The two filters combine: with both a browser and a context given, only requests matching
        // both are counted.
        if (browser && browser->GetIdentifier() != browser_id) continue;
        for (const auto& [key, info] : requests) {
            if (context_id == 0 || key.first == context_id) ++count;
        }
    }
    return count;
}

int JsQueryRouterRendererSide::SendQuery(const BrowserPtr& browser, const FramePtr& frame,
                                         int context_id, const std::string& request,
                                         bool persistent, const std::string& parameters,
                                         ScriptValuePtr success, ScriptValuePtr failure) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    // The request counter is shared by all contexts and browsers of this router, so ids seen by
    // one page may have gaps.
    int request_id = NextId(request_id_generator_);
    // Recorded before the message is sent, so that an answer always has an entry to match.
    requests_[browser->GetIdentifier()][{context_id, request_id}] =
        RequestInfo{persistent, std::move(success), std::move(failure)};

    auto message = ProcessMessage::Create(query_message_name_);
    auto& args = message->GetArgumentList();
    int64_t frame_id = frame ? frame->GetIdentifier() : 0;
    // The 64-bit frame id travels as two 32-bit halves, since the message is filled with 32-bit
    // ints here. For example 4294967298 (0x100000002) becomes low 2 and high 1. The unsigned casts
    // keep the bit pattern, so a half may show up as a negative int and must be joined again as
    // unsigned. A missing frame is sent as id 0 and not main.
    args.SetInt(0, static_cast<int32_t>(
                       static_cast<uint32_t>(static_cast<uint64_t>(frame_id) & 0xffffffffu)));
    args.SetInt(1,
                static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(frame_id) >> 32)));
    args.SetBool(2, frame ? frame->IsMain() : false);
    args.SetInt(3, context_id);
    args.SetInt(4, request_id);
    args.SetString(5, request);
    args.SetBool(6, persistent);
    args.SetString(7, parameters);
    SendToBrowser(browser, frame, message);
    return request_id;
}

// Removes the entries here first, then tells the browser side. With {1,5}, {1,6} and {2,7}
// pending, cancelling context 1 with request id 0 removes the first two and sends a single message
// (1, 0); {2,7} stays.
bool JsQueryRouterRendererSide::SendCancel(const BrowserPtr& browser, const FramePtr& frame,
                                           int context_id, int request_id) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    if (!browser) return false;
    auto it = requests_.find(browser->GetIdentifier());
    if (it == requests_.end()) return false;
    int removed = 0;
    if (request_id != 0) {
        removed = static_cast<int>(it->second.erase({context_id, request_id}));
    } else {
        removed = static_cast<int>(std::erase_if(
            it->second, [&](const auto& entry) { return entry.first.first == context_id; }));
    }
    // A browser has an entry in requests_ only while something is pending for it; TakeRequest
    // keeps the same rule. The iterator must not be used after this.
    if (it->second.empty()) requests_.erase(it);
    // Nothing was pending, so no cancel message is sent. This covers a repeated cancel and the
    // release of a context whose queries have all ended.
    if (removed == 0) return false;
    auto message = ProcessMessage::Create(cancel_message_name_);
    message->GetArgumentList().SetInt(0, context_id);
    message->GetArgumentList().SetInt(1, request_id);
    SendToBrowser(browser, frame, message);
    return true;
}

int JsQueryRouterRendererSide::GetIDForContext(const ScriptContextPtr& context, bool remove) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    for (auto it = contexts_.begin(); it != contexts_.end(); ++it) {
        // Contexts are matched with IsSame, not by comparing pointers. The loop returns straight
        // after a removal, so the erased iterator is never advanced.
        if (it->second->IsSame(context)) {
            int id = it->first;
            if (remove) contexts_.erase(it);
            return id;
        }
    }
    return 0;
}

// Doesn't look for an existing id: calling it twice for one context would register it twice. The
// caller has to keep the result.
int JsQueryRouterRendererSide::CreateIDForContext(const ScriptContextPtr& context) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    int id = NextId(context_id_generator_);
    contexts_[id] = context;
    return id;
}

ScriptContextPtr JsQueryRouterRendererSide::GetContextByID(int context_id) const {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    auto it = contexts_.find(context_id);
    return it == contexts_.end() ? nullptr : it->second;
}

bool JsQueryRouterRendererSide::TakeRequest(int browser_id, int context_id, int request_id,
                                            bool keep_if_persistent, RequestInfo& info) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    auto it = requests_.find(browser_id);
    if (it == requests_.end()) return false;
    auto req = it->second.find({context_id, request_id});
    if (req == it->second.end()) return false;
    // Copied out before the entry may go, because the callback can run script that sends or
    // cancels queries and so changes requests_. The caller works on its own copy and holds no
    // iterator into the map.
    info = req->second;
    // Only a success of a persistent query leaves the entry in place, ready for the next answer. A
    // failure passes keep_if_persistent as false and ends persistent queries too.
    if (!(keep_if_persistent && info.persistent)) {
        it->second.erase(req);
        if (it->second.empty()) requests_.erase(it);
    }
    return true;
}

void JsQueryRouterRendererSide::DeliverSuccess(int browser_id, int context_id, int request_id,
                                               const std::string& response) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    RequestInfo info;
    // The request is taken before the context is looked at, so a query that answers once is used
    // up even when its context has gone or it has no onSuccess.
    if (!TakeRequest(browser_id, context_id, request_id, /*keep_if_persistent=*/true, info)) return;
    ScriptContextPtr context = GetContextByID(context_id);
    if (context && context->IsValid() && info.successCallback) {
        info.successCallback->ExecuteFunctionWithContext(context, nullptr,
                                                         {ScriptValue::CreateString(response)});
    }
}

void JsQueryRouterRendererSide::DeliverFailure(int browser_id, int context_id, int request_id,
                                               int error_code, const std::string& message) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    RequestInfo info;
    if (!TakeRequest(browser_id, context_id, request_id, /*keep_if_persistent=*/false, info))
        return;
    // The callback needs its context registered and still valid. Otherwise the failure is dropped,
    // with the request already removed.
    ScriptContextPtr context = GetContextByID(context_id);
    if (context && context->IsValid() && info.failureCallback) {
        info.failureCallback->ExecuteFunctionWithContext(
            context, nullptr,
            {ScriptValue::CreateInt(error_code), ScriptValue::CreateString(message)});
    }
}
