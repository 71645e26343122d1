#include "platform/browser/devtools/script_documents.h"

#include "platform/browser/devtools/cdp_json.h"
#include "platform/browser/devtools/page_shim.h"

namespace tav::browser::devtools {

namespace {

ScriptValuePtr ResolvePath(const ScriptValuePtr& global, const std::string& path, ScriptValuePtr* receiver) {
    ScriptValuePtr target = global;
    *receiver = global;
    std::size_t start = 0;
    while (target) {
        std::size_t dot = path.find('.', start);
        *receiver = target;
        target = target->GetValue(path.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return target;
}

}  // namespace

ScriptDocuments::BrowserState& ScriptDocuments::State(const BrowserPtr& browser) {
    BrowserState& state = browsers_[browser->GetIdentifier()];
    if (!state.browser) state.browser = browser;
    return state;
}

std::vector<BrowserPtr> ScriptDocuments::Browsers() const {
    std::vector<BrowserPtr> list;
    for (const auto& [id, state] : browsers_) list.push_back(state.browser);
    return list;
}

bool ScriptDocuments::HasContext(int browser_id, int64_t frame_id) const {
    auto b = browsers_.find(browser_id);
    if (b == browsers_.end()) return false;
    auto d = b->second.documents.find(frame_id);
    return d != b->second.documents.end() && d->second.context != nullptr;
}

void ScriptDocuments::OnContextCreated(const BrowserPtr& browser, const FramePtr& frame, int64_t execution_context) {
    if (!browser || !frame || !browser->IsValid()) return;
    BrowserState& state = State(browser);
    auto it = state.documents.find(frame->GetIdentifier());
    if (it != state.documents.end() && it->second.context && it->second.execution_context == 0) {
        // The page script's first call made the context already: the renderer announces a
        // context only after the script that runs first in the new document.
        it->second.execution_context = execution_context;
        FlushDeliveries(browser->GetIdentifier());
        return;
    }
    ReleaseDocument(browser, frame);
    Document& document = state.documents[frame->GetIdentifier()];
    document.frame = frame;
    document.execution_context = execution_context;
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
    auto b = browsers_.find(browser->GetIdentifier());
    if (b == browsers_.end() || execution_context == 0) return;
    std::vector<FramePtr> gone;
    for (const auto& [id, document] : b->second.documents)
        if (document.execution_context == execution_context) gone.push_back(document.frame);
    for (const auto& frame : gone) ReleaseDocument(browser, frame);
}

void ScriptDocuments::ReleaseDocument(const BrowserPtr& browser, const FramePtr& frame) {
    auto b = browsers_.find(browser->GetIdentifier());
    if (b == browsers_.end() || !frame) return;
    auto d = b->second.documents.find(frame->GetIdentifier());
    if (d == b->second.documents.end()) return;
    ScriptContextPtr context = std::move(d->second.context);
    b->second.documents.erase(d);
    if (context) host_->DropContext(browser, frame, context);
}

void ScriptDocuments::ReleaseAll(const BrowserPtr& browser) {
    auto b = browsers_.find(browser->GetIdentifier());
    if (b == browsers_.end()) return;
    std::vector<FramePtr> frames;
    for (const auto& [id, document] : b->second.documents) frames.push_back(document.frame);
    for (const auto& frame : frames) ReleaseDocument(browser, frame);
}

void ScriptDocuments::DropAll(const BrowserPtr& browser) {
    auto b = browsers_.find(browser->GetIdentifier());
    if (b == browsers_.end()) return;
    auto documents = std::move(b->second.documents);
    b->second.documents.clear();
    b->second.waiting.clear();
    for (auto& [id, document] : documents)
        if (document.context) document.context->Invalidate();
}

void ScriptDocuments::ForgetBrowser(const BrowserPtr& browser) {
    ReleaseAll(browser);
    browsers_.erase(browser->GetIdentifier());
}

void ScriptDocuments::OnNativeCall(const BrowserPtr& browser, const FramePtr& frame, const std::string& body,
                                   const Respond& respond) {
    rapidjson::Document call;
    call.Parse(body.data(), body.size());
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
    if (it != state.documents.end() && it->second.context && !it->second.nonce.empty() && it->second.nonce != nonce) {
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
    const std::string result = AnswerNativeCall(state, it->second, call);
    respond(200, result);
    if (--state.sync_calls == 0) FlushDeliveries(browser->GetIdentifier());
}

std::string ScriptDocuments::AnswerNativeCall(BrowserState& state, Document& document, const rapidjson::Value& call) {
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
        return JsonObject().Raw("functions", list).Text();
    }
    if (op != "call") return JsonObject().Add("exception", "unknown native operation").Text();

    const std::string path = GetString(call, "path");
    ScriptValuePtr receiver;
    ScriptValuePtr function = ResolvePath(global, path, &receiver);
    if (!function || !function->IsFunction())
        return JsonObject().Add("exception", "TypeError: " + path + " is not a function").Text();

    std::weak_ptr<ScriptDocuments*> self = self_;
    const int browser_id = state.browser->GetIdentifier();
    const int64_t frame_id = document.frame->GetIdentifier();
    const std::string nonce = document.nonce;
    auto make_function = [self, browser_id, frame_id, nonce](int64_t id) {
        auto deliver = [self, browser_id, frame_id, nonce](int64_t function_id, const std::string& args) {
            if (auto alive = self.lock()) (*alive)->DeliverToPage(browser_id, frame_id, nonce, function_id, args);
        };
        return ScriptValue::CreateFunction("", std::make_shared<PageFunctionBody>(id, deliver));
    };
    ScriptValueList args;
    auto it = call.FindMember("args");
    if (it != call.MemberEnd() && it->value.IsArray()) {
        for (const auto& arg : it->value.GetArray()) args.push_back(ValueFromPage(arg, make_function, 1));
    }
    std::string exception;
    ScriptValuePtr result = function->ExecuteFunctionWithContext(context, receiver, args, &exception);
    if (!result) return JsonObject().Add("exception", exception.empty() ? "Error" : exception).Text();
    return JsonObject().Raw("value", ValueToPageJson(result)).Text();
}

void ScriptDocuments::DeliverToPage(int browser_id, int64_t frame_id, const std::string& nonce, int64_t function_id,
                                    const std::string& args_json) {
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
    auto b = browsers_.find(browser_id);
    if (b == browsers_.end()) return;
    auto waiting = std::move(b->second.waiting);
    b->second.waiting.clear();
    for (auto& send : waiting) send();
}

}  // namespace tav::browser::devtools
