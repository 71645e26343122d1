// The renderer side of the devtools backend: script contexts follow the protocol's execution
// contexts of each frame's main world, native calls of the page script run against them, and
// native code reaches page functions through deliveries.
#include "platform/browser/devtools/cdp_json.h"
#include "platform/browser/devtools/devtools_platform.h"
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

void DevtoolsPlatform::OnContextCreated(const DevtoolsBrowserPtr& browser, const std::string& frame_id,
                                        int64_t execution_context) {
    if (!browser->IsValid()) return;
    DevtoolsFramePtr frame = browser->GetOrAddFrame(frame_id, frame_id == browser->target_id());
    if (!frame) return;
    auto& document = frame->document;
    if (document.context && document.execution_context == 0) {
        // The page script's first call made the context already: the renderer announces a
        // context only after the script that runs first in the new document.
        document.execution_context = execution_context;
        FlushDeliveries(browser);
        return;
    }
    ReleaseDocument(browser, frame);
    document.execution_context = execution_context;
    document.context = CreateScriptContext(browser, frame);
}

void DevtoolsPlatform::OnContextDestroyed(const DevtoolsBrowserPtr& browser, int64_t execution_context) {
    for (const auto& frame : browser->Frames())
        if (frame->document.execution_context == execution_context) ReleaseDocument(browser, frame);
}

void DevtoolsPlatform::ReleaseDocument(const DevtoolsBrowserPtr& browser, const DevtoolsFramePtr& frame) {
    auto context = std::move(frame->document.context);
    frame->document = {};
    if (context) ReleaseScriptContext(browser, frame, context);
}

void DevtoolsPlatform::OnNativeCall(const DevtoolsBrowserPtr& browser, const DevtoolsFramePtr& frame,
                                    const std::string& request_id, const std::string& body) {
    auto answer = [this, &browser, &request_id](int status, const std::string& json) {
        std::string headers = R"([{"name":"Content-Type","value":"application/json; charset=utf-8"},)"
                              R"({"name":"Cache-Control","value":"no-store"}])";
        connection_->Send("Fetch.fulfillRequest",
                          JsonObject()
                              .Add("requestId", request_id)
                              .Add("responseCode", status)
                              .Raw("responseHeaders", headers)
                              .Add("body", Base64Encode(json))
                              .Text(),
                          browser->session_id());
    };
    rapidjson::Document call;
    try {
        call.Parse(body.data(), body.size());
    } catch (const std::exception&) {
        call.SetNull();
    }
    if (call.HasParseError() || !call.IsObject()) {
        answer(400, "{}");
        return;
    }
    const std::string nonce = GetString(call, "nonce");
    auto& document = frame->document;
    if (!browser->IsValid() || !frame->IsValid() || nonce.empty()) {
        answer(410, "{}");
        return;
    }
    if (document.context && !document.nonce.empty() && document.nonce != nonce) {
        // A new document whose old context has not been announced gone yet.
        ReleaseDocument(browser, frame);
    }
    if (!document.context) {
        document.context = CreateScriptContext(browser, frame);
        document.execution_context = 0;
    }
    if (document.nonce.empty()) document.nonce = nonce;
    ++browser->sync_calls;
    const std::string result = AnswerNativeCall(browser, frame, call);
    answer(200, result);
    if (--browser->sync_calls == 0) FlushDeliveries(browser);
}

std::string DevtoolsPlatform::AnswerNativeCall(const DevtoolsBrowserPtr& browser, const DevtoolsFramePtr& frame,
                                               const rapidjson::Value& call) {
    ScriptContextPtr context = frame->document.context;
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

    std::weak_ptr<DevtoolsBrowser> weak_browser = browser;
    std::weak_ptr<DevtoolsFrame> weak_frame = frame;
    const std::string nonce = frame->document.nonce;
    auto make_function = [this, weak_browser, weak_frame, nonce](int64_t id) {
        auto deliver = [this, weak_browser, weak_frame, nonce](int64_t function_id, const std::string& args) {
            auto b = weak_browser.lock();
            auto f = weak_frame.lock();
            if (b && f) DeliverToPage(b, f, nonce, function_id, args);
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

void DevtoolsPlatform::DeliverToPage(const DevtoolsBrowserPtr& browser, const DevtoolsFramePtr& frame,
                                     const std::string& nonce, int64_t function_id, const std::string& args_json) {
    if (!connection_ || frame->document.nonce != nonce || !frame->document.context) return;  // document gone
    const int64_t execution_context = frame->document.execution_context;
    if (browser->sync_calls > 0 || execution_context == 0) {
        // The page is blocked in a call, or its context id is not announced yet: later.
        browser->waiting_deliveries.push_back([this, browser, frame, nonce, function_id, args_json] {
            DeliverToPage(browser, frame, nonce, function_id, args_json);
        });
        return;
    }
    const std::string arguments = "[{\"value\":" + std::to_string(function_id) + "},{\"value\":" + args_json + "}]";
    connection_->Send("Runtime.callFunctionOn",
                      JsonObject()
                          .Add("functionDeclaration", PageDeliverFunction())
                          .Add("executionContextId", execution_context)
                          .Raw("arguments", arguments)
                          .Text(),
                      browser->session_id());
}

void DevtoolsPlatform::FlushDeliveries(const DevtoolsBrowserPtr& browser) {
    auto waiting = std::move(browser->waiting_deliveries);
    browser->waiting_deliveries.clear();
    for (auto& send : waiting) send();
}

}  // namespace tav::browser::devtools
