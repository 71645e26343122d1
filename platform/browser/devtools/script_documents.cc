#include "platform/browser/devtools/script_documents.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

#include "platform/browser/devtools/cdp_json.h"
#include "platform/browser/devtools/page_shim.h"
#include "platform/browser/page_call.h"
#include "platform/browser/thread_check.h"

namespace tav::browser::devtools {

namespace {

ScriptValuePtr ResolvePath(const ScriptValuePtr& global, const std::string& path,
                           ScriptValuePtr* receiver) {
    ScriptValuePtr target = global;
    *receiver = global;
    std::size_t start = 0;
    while (target) {
        std::size_t dot = path.find('.', start);
        *receiver = target;
        target = target->GetValue(
            path.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return target;
}

// Whether a text among the call's arguments (a string or a member's name, at any depth) holds
// U+0000. Walked without recursion: the text's nesting is bounded by its reading only.
bool HoldsZero(const rapidjson::Value& value) {
    std::vector<const rapidjson::Value*> left{&value};
    while (!left.empty()) {
        const rapidjson::Value* v = left.back();
        left.pop_back();
        if (v->IsString()) {
            if (std::memchr(v->GetString(), 0, v->GetStringLength())) return true;
        } else if (v->IsArray()) {
            for (const auto& item : v->GetArray()) left.push_back(&item);
        } else if (v->IsObject()) {
            for (const auto& member : v->GetObject()) {
                if (std::memchr(member.name.GetString(), 0, member.name.GetStringLength()))
                    return true;
                left.push_back(&member.value);
            }
        }
    }
    return false;
}

}  // namespace

ScriptDocuments::BrowserState& ScriptDocuments::State(const BrowserPtr& browser) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    BrowserState& state = browsers_[browser->GetIdentifier()];
    if (!state.browser) state.browser = browser;
    return state;
}

std::vector<BrowserPtr> ScriptDocuments::Browsers() const {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    std::vector<BrowserPtr> list;
    for (const auto& [id, state] : browsers_) list.push_back(state.browser);
    return list;
}

bool ScriptDocuments::HasContext(int browser_id, int64_t frame_id) const {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    auto b = browsers_.find(browser_id);
    if (b == browsers_.end()) return false;
    auto d = b->second.documents.find(frame_id);
    return d != b->second.documents.end() && d->second.context != nullptr;
}

void ScriptDocuments::OnContextCreated(const BrowserPtr& browser, const FramePtr& frame,
                                       int64_t execution_context, int64_t epoch) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    if (!browser || !frame || !browser->IsValid()) return;
    BrowserState& state = State(browser);
    auto it = state.documents.find(frame->GetIdentifier());
    if (it != state.documents.end() && it->second.context && it->second.execution_context == 0) {
        // The page script's first call made the context already: the renderer announces a
        // context only after the script that runs first in the new document.
        it->second.execution_context = execution_context;
        it->second.epoch = std::max(it->second.epoch, epoch);
        FlushDeliveries(browser->GetIdentifier());
        return;
    }
    ReleaseDocument(browser, frame);
    Document& document = state.documents[frame->GetIdentifier()];
    document.frame = frame;
    document.execution_context = execution_context;
    document.epoch = epoch;
    auto context = host_->MakeContext(browser, frame);
    // The handler may have released the document meanwhile; a context made for it then ends.
    auto again = state.documents.find(frame->GetIdentifier());
    if (again == state.documents.end() || again->second.execution_context != execution_context) {
        if (context) host_->DropContext(browser, frame, context);
        return;
    }
    again->second.context = std::move(context);
}

void ScriptDocuments::OnContextDestroyed(const BrowserPtr& browser, int64_t execution_context) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    auto b = browsers_.find(browser->GetIdentifier());
    if (b == browsers_.end() || execution_context == 0) return;
    std::vector<FramePtr> gone;
    for (const auto& [id, document] : b->second.documents)
        if (document.execution_context == execution_context) gone.push_back(document.frame);
    for (const auto& frame : gone) ReleaseDocument(browser, frame);
}

void ScriptDocuments::ReleaseDocument(const BrowserPtr& browser, const FramePtr& frame) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    auto b = browsers_.find(browser->GetIdentifier());
    if (b == browsers_.end() || !frame) return;
    auto d = b->second.documents.find(frame->GetIdentifier());
    if (d == b->second.documents.end()) return;
    ScriptContextPtr context = std::move(d->second.context);
    b->second.documents.erase(d);
    if (context) host_->DropContext(browser, frame, context);
}

void ScriptDocuments::ReleaseAll(const BrowserPtr& browser) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    auto b = browsers_.find(browser->GetIdentifier());
    if (b == browsers_.end()) return;
    std::vector<FramePtr> frames;
    for (const auto& [id, document] : b->second.documents) frames.push_back(document.frame);
    for (const auto& frame : frames) ReleaseDocument(browser, frame);
}

void ScriptDocuments::DropAll(const BrowserPtr& browser) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    auto b = browsers_.find(browser->GetIdentifier());
    if (b == browsers_.end()) return;
    auto documents = std::move(b->second.documents);
    b->second.documents.clear();
    b->second.waiting.clear();
    for (auto& [id, document] : documents)
        if (document.context) document.context->Invalidate();
}

void ScriptDocuments::ForgetBrowser(const BrowserPtr& browser) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    ReleaseAll(browser);
    browsers_.erase(browser->GetIdentifier());
}

void ScriptDocuments::OnNativeCall(const BrowserPtr& browser, const FramePtr& frame,
                                   const std::string& body, const Respond& respond) {
    rapidjson::Document call;
    ParseJson(call, body);
    OnNativeCall(browser, frame, call, respond);
}

void ScriptDocuments::OnNativeCall(const BrowserPtr& browser, const FramePtr& frame,
                                   const rapidjson::Document& call, const Respond& respond,
                                   bool road) {
    if (call.HasParseError() || !call.IsObject()) {
        respond(400, "{}");
        return;
    }
    const std::string nonce = GetString(call, "nonce");
    if (!browser || !frame || !browser->IsValid() || !frame->IsValid() || nonce.empty()) {
        respond(410, "{}");
        return;
    }
    BrowserState& state = State(browser);
    const int64_t frame_id = frame->GetIdentifier();
    auto it = state.documents.find(frame_id);
    if (road && (it == state.documents.end() || !it->second.context || it->second.nonce != nonce)) {
        respond(410, "{}");
        return;
    }
    if (it != state.documents.end() && it->second.context && !it->second.nonce.empty() &&
        it->second.nonce != nonce) {
        // A new document whose old context has not been announced gone yet.
        ReleaseDocument(browser, frame);
    }
    it = state.documents.find(frame_id);
    if (it == state.documents.end() || !it->second.context) {
        Document& document = state.documents[frame_id];
        document.frame = frame;
        document.execution_context = 0;
        document.nonce = nonce;
        ScriptContextPtr context = host_->MakeContext(browser, frame);
        it = state.documents.find(frame_id);
        if (it == state.documents.end() || !context) {
            if (context) host_->DropContext(browser, frame, context);
            respond(410, "{}");
            return;
        }
        it->second.context = std::move(context);
    }
    if (it->second.nonce.empty()) it->second.nonce = nonce;
    ++state.sync_calls;
    // The calls that did not wait and that the page made before this one run first.
    auto outbox = call.FindMember("outbox");
    if (outbox != call.MemberEnd() && outbox->value.IsArray()) {
        for (const auto& earlier : outbox->value.GetArray()) {
            RunAsync(state, frame_id, earlier);
            it = state.documents.find(frame_id);
            if (it == state.documents.end() || !it->second.context) break;
        }
    }
    if (it == state.documents.end() || !it->second.context) {
        respond(410, "{}");
        if (--state.sync_calls == 0) FlushDeliveries(browser->GetIdentifier());
        return;
    }
    const std::string result = AnswerNativeCall(state, it->second, browser, call);
    respond(200, result);
    if (--state.sync_calls == 0) FlushDeliveries(browser->GetIdentifier());
}

std::string ScriptDocuments::AnswerNativeCall(BrowserState& state, Document& document,
                                              const BrowserPtr& browser,
                                              const rapidjson::Value& call) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    ScriptContextPtr context = document.context;
    ScriptValuePtr global = context->GetGlobal();
    const std::string op = GetString(call, "op");
    if (op == "hello") {
        std::string list = "[";
        for (const std::string& path : NativeFunctionPaths(global)) {
            if (list.size() > 1) list += ",";
            list += JsonQuote(path);
        }
        list += "]";
        JsonObject answer;
        answer.Raw("functions", list);
        const std::string callbacks =
            host_->CallbacksJson(document.frame ? document.frame->GetURL() : std::string());
        if (!callbacks.empty()) answer.Raw("callbacks", callbacks);
        const std::string road = host_->CallRoadJson(browser, document.frame, document.nonce);
        if (!road.empty()) answer.Raw("road", road);
        return answer.Text();
    }
    if (op != "call") return JsonObject().Add("exception", "unknown native operation").Text();

    std::string exception;
    auto args = call.FindMember("args");
    ScriptValuePtr result = Invoke(state, document, GetString(call, "path"),
                                   args != call.MemberEnd() ? &args->value : nullptr, &exception);
    if (!result)
        return JsonObject().Add("exception", exception.empty() ? "Error" : exception).Text();
    return JsonObject().Raw("value", ValueToPageJson(result)).Text();
}

ScriptValuePtr ScriptDocuments::Invoke(BrowserState& state, Document& document,
                                       const std::string& path, const rapidjson::Value* call_args,
                                       std::string* exception) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    ScriptContextPtr context = document.context;
    ScriptValuePtr receiver;
    ScriptValuePtr function = ResolvePath(context->GetGlobal(), path, &receiver);
    if (!function || !function->IsFunction()) {
        *exception = "TypeError: " + path + " is not a function";
        return nullptr;
    }

    // Native code takes its texts up to their first zero (the conversions into the code page
    // end there), so a text holding U+0000 would be stored, sent or shown cut short as if it
    // were whole: the call fails instead, as a call native code refuses.
    if (call_args && HoldsZero(*call_args)) {
        *exception = "TypeError: a text of the call to " + path + " holds the character U+0000";
        return nullptr;
    }

    std::weak_ptr<ScriptDocuments*> self = self_;
    const int browser_id = state.browser->GetIdentifier();
    const int64_t frame_id = document.frame->GetIdentifier();
    const std::string nonce = document.nonce;
    auto make_function = [self, browser_id, frame_id, nonce](int64_t id) {
        auto deliver = [self, browser_id, frame_id, nonce](int64_t function_id,
                                                           const std::string& args) {
            if (auto alive = self.lock())
                (*alive)->DeliverToPage(browser_id, frame_id, nonce, function_id, args);
        };
        return ScriptValue::CreateFunction("", std::make_shared<PageFunctionBody>(id, deliver));
    };
    // A result the page refers to is used once (a query is cancelled once).
    auto resolve_result = [&document](int64_t seq) -> ScriptValuePtr {
        auto it = document.kept.find(seq);
        if (it == document.kept.end()) return nullptr;
        ScriptValuePtr value = it->second;
        document.kept.erase(it);
        return value;
    };
    ScriptValueList args;
    if (call_args && call_args->IsArray()) {
        for (const auto& arg : call_args->GetArray())
            args.push_back(ValueFromPage(arg, make_function, 1, resolve_result));
    }
    ScriptValuePtr result;
    try {
        result = function->ExecuteFunctionWithContext(context, receiver, args, exception);
    } catch (const std::exception& e) {
        // A native function that throws fails its call, as a script exception does: the call
        // is answered, and the renderer side goes on.
        *exception = std::string("Error: ") + e.what();
        result = nullptr;
    }
    if (!result && exception->empty()) *exception = "Error";
    return result;
}

void ScriptDocuments::RunAsync(BrowserState& state, int64_t frame_id, const rapidjson::Value& call,
                               const std::string& document) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    auto d = state.documents.find(frame_id);
    if (!call.IsObject() || d == state.documents.end() || !d->second.context) return;
    const std::string nonce = d->second.nonce;
    if (GetString(call, "nonce") != nonce) return;
    // Made before the page heard that the renderer side it was sent to ended: that one's, not
    // this one's (the page fails it or sends it again itself).
    if (GetInt(call, "epoch") < d->second.epoch) return;
    const int64_t seq = GetInt(call, "seq");
    if (seq <= d->second.async_seq) return;  // run already
    d->second.async_seq = seq;
    const std::string path = GetString(call, "path");
    auto args = call.FindMember("args");
    std::string exception;
    ScriptValuePtr result;
    bool undelivered = false;
    {
        // What the call sends to the browser process names the call (the page script sends
        // the same key again when it repeats a call after a renderer restart).
        PageCallScope scope(GetString(call, "key"), GetInt(call, "settled"), document);
        result = Invoke(state, d->second, path, args != call.MemberEnd() ? &args->value : nullptr,
                        &exception);
        undelivered = scope.undelivered();
    }
    // The page has gone on: what went wrong is told here, and to whatever waits for the call's
    // answer, which will not come.
    if (!result) std::fprintf(stderr, "page script: %s: %s\n", path.c_str(), exception.c_str());
    if (undelivered)
        std::fprintf(stderr, "page script: %s: its message could not be sent\n", path.c_str());
    if (!result || undelivered)
        DeliverToPage(state.browser->GetIdentifier(), frame_id, nonce, kCallRefusedFunction,
                      "[" + std::to_string(seq) + "]");
    // The call may have ended the document.
    d = state.documents.find(frame_id);
    if (d == state.documents.end() || d->second.nonce != nonce) return;
    if (result && GetBool(call, "keep")) d->second.kept[seq] = result;
    auto done = call.FindMember("done");
    if (done != call.MemberEnd() && done->value.IsArray()) {
        for (const auto& finished : done->value.GetArray())
            if (finished.IsInt64()) d->second.kept.erase(finished.GetInt64());
    }
}

void ScriptDocuments::OnLeavingCalls(const BrowserPtr& browser, const FramePtr& frame,
                                     const rapidjson::Value& batch, const std::string& document) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    if (!browser || !frame || !browser->IsValid() || !frame->IsValid() || !batch.IsObject()) return;
    const std::string nonce = GetString(batch, "nonce");
    auto calls = batch.FindMember("calls");
    if (nonce.empty() || calls == batch.MemberEnd() || !calls->value.IsArray()) return;
    BrowserState& state = State(browser);
    const int64_t frame_id = frame->GetIdentifier();
    // The document is still here (its frame's next document has not come yet): the calls run
    // in it, in their turn with those that came on their own.
    auto d = state.documents.find(frame_id);
    if (d != state.documents.end() && d->second.context && d->second.nonce == nonce) {
        for (const auto& call : calls->value.GetArray()) RunAsync(state, frame_id, call, document);
        return;
    }
    // Gone: in a context of the frame of their own, which goes when they have run.
    Document leaving;
    leaving.frame = frame;
    leaving.nonce = nonce;
    leaving.context = host_->MakeContext(browser, frame);
    if (!leaving.context) return;
    int64_t last = 0;
    for (const auto& call : calls->value.GetArray()) {
        // Each call once, in the page's order.
        if (!call.IsObject() || GetString(call, "nonce") != nonce || GetInt(call, "seq") <= last)
            continue;
        last = GetInt(call, "seq");
        const std::string path = GetString(call, "path");
        auto args = call.FindMember("args");
        std::string exception;
        ScriptValuePtr result;
        {
            PageCallScope scope(GetString(call, "key"), GetInt(call, "settled"), document);
            result = Invoke(state, leaving, path, args != call.MemberEnd() ? &args->value : nullptr,
                            &exception);
        }
        if (!result)
            std::fprintf(stderr, "page script: %s (the page was left): %s\n", path.c_str(),
                         exception.c_str());
    }
    host_->DropContext(browser, frame, leaving.context);
}

ScriptDocuments::Document* ScriptDocuments::AsyncDocument(const BrowserPtr& browser,
                                                          const FramePtr& frame,
                                                          int64_t execution_context,
                                                          const std::string& nonce) {
    if (!browser || !frame || !browser->IsValid() || !frame->IsValid() || execution_context == 0)
        return nullptr;
    auto b = browsers_.find(browser->GetIdentifier());
    if (b == browsers_.end()) return nullptr;
    auto d = b->second.documents.find(frame->GetIdentifier());
    if (d == b->second.documents.end() || !d->second.context) return nullptr;
    Document& document = d->second;
    if (document.execution_context != 0 && document.execution_context != execution_context)
        return nullptr;
    // A renderer started again hears of the document from the browser process, without the
    // mark its page script made at its first call; a call that comes through the document's
    // own main world (the execution context checked above) brings it.
    if (document.nonce.empty() && document.execution_context == execution_context)
        document.nonce = nonce;
    if (document.nonce.empty() || nonce != document.nonce) return nullptr;
    return &document;
}

void ScriptDocuments::OnAsyncCall(const BrowserPtr& browser, const FramePtr& frame,
                                  int64_t execution_context, const std::string& body) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    if (!browser || !frame || !browser->IsValid() || !frame->IsValid() || execution_context == 0)
        return;
    rapidjson::Document call;
    ParseJson(call, body);
    if (call.HasParseError() || !call.IsObject()) return;
    Document* document = AsyncDocument(browser, frame, execution_context, GetString(call, "nonce"));
    if (!document) {
        // Its document has gone (or is not the frame's): nobody can hear an answer, and the
        // call is not carried out.
        std::fprintf(stderr,
                     "page script: %s: its document has gone, the call is not carried out\n",
                     GetString(call, "path").c_str());
        return;
    }
    const bool newly_known = document->execution_context == 0;
    document->execution_context = execution_context;
    BrowserState& state = browsers_[browser->GetIdentifier()];
    RunAsync(state, frame->GetIdentifier(), call);
    if (newly_known && state.sync_calls == 0) FlushDeliveries(browser->GetIdentifier());
}

void ScriptDocuments::OnAsyncRefused(const BrowserPtr& browser, const FramePtr& frame,
                                     int64_t execution_context, const std::string& nonce,
                                     int64_t seq) {
    Document* document = AsyncDocument(browser, frame, execution_context, nonce);
    if (!document || seq <= document->async_seq) return;  // it came another way, and ran
    const bool newly_known = document->execution_context == 0;
    document->execution_context = execution_context;
    // Refused in its turn: the copy that travels with a synchronous call no longer runs.
    document->async_seq = seq;
    const int browser_id = browser->GetIdentifier();
    DeliverToPage(browser_id, frame->GetIdentifier(), nonce, kCallRefusedFunction,
                  "[" + std::to_string(seq) + "]");
    if (newly_known && browsers_[browser_id].sync_calls == 0) FlushDeliveries(browser_id);
}

void ScriptDocuments::DeliverToPage(int browser_id, int64_t frame_id, const std::string& nonce,
                                    int64_t function_id, const std::string& args_json) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    auto b = browsers_.find(browser_id);
    if (b == browsers_.end()) return;
    BrowserState& state = b->second;
    auto d = state.documents.find(frame_id);
    // The document is gone: its functions are not there any more.
    if (d == state.documents.end() || d->second.nonce != nonce || !d->second.context) return;
    const int64_t execution_context = d->second.execution_context;
    if (state.sync_calls > 0 || execution_context == 0) {
        state.waiting.push_back([this, browser_id, frame_id, nonce, function_id, args_json] {
            DeliverToPage(browser_id, frame_id, nonce, function_id, args_json);
        });
        return;
    }
    host_->CallPage(state.browser, execution_context, function_id, args_json);
}

void ScriptDocuments::FlushDeliveries(int browser_id) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    auto b = browsers_.find(browser_id);
    if (b == browsers_.end()) return;
    auto waiting = std::move(b->second.waiting);
    b->second.waiting.clear();
    for (auto& send : waiting) send();
}

}  // namespace tav::browser::devtools
