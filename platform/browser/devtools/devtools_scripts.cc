// The renderer side of the devtools backend as the browser process sees it: each event of a
// page's documents (main world created or destroyed, frame gone, native call of the page
// script, process message) goes, in the order the protocol told it, either to the documents
// kept on this process's renderer thread or over the channel to the renderer child.
#include <rapidjson/document.h>

#include <cstdio>

#include "common/log_helper.h"
#include "platform/browser/devtools/cdp_json.h"
#include "platform/browser/devtools/devtools_platform.h"
#include "platform/browser/devtools/left_document_frame.h"
#include "platform/browser/devtools/page_shim.h"
#include "platform/browser/page_call.h"
#include "platform/browser/thread_check.h"

namespace tav::browser::devtools {

namespace {

// A renderer child that has hung must not hold the page for ever; the page's call then fails.
constexpr std::chrono::milliseconds kNativeCallLimit{60000};

std::string FrameJson(const DevtoolsFramePtr& frame) {
    return JsonObject()
        .Add("id", frame->GetIdentifier())
        .Add("main", frame->IsMain())
        .Add("url", frame->GetURL())
        .Add("valid", frame->IsValid())
        .Text();
}

}  // namespace

void DevtoolsPlatform::AnnounceBrowser(const DevtoolsBrowserPtr& browser) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    if (renderer_host_) {
        child_state_.BrowserAnnounced(browser);
        renderer_host_->Send(
            JsonObject().Add("t", "browser").Add("browser", browser->GetIdentifier()).Text());
        return;
    }
    if (auto handler = GetRenderProcessHandler()) handler->OnBrowserCreated(browser);
}

void DevtoolsPlatform::OnContextCreated(const DevtoolsBrowserPtr& browser,
                                        const std::string& frame_id, int64_t execution_context) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    if (!browser->IsValid()) return;
    DevtoolsFramePtr frame = browser->GetOrAddFrame(frame_id, frame_id == browser->target_id());
    if (!frame) return;
    if (renderer_host_) {
        child_state_.ContextCreated(browser, frame, execution_context);
        renderer_host_->Send(JsonObject()
                                 .Add("t", "context")
                                 .Add("browser", browser->GetIdentifier())
                                 .Raw("frame", FrameJson(frame))
                                 .Add("ec", execution_context)
                                 .Text());
        return;
    }
    documents_.OnContextCreated(browser, frame, execution_context);
}

void DevtoolsPlatform::OnContextDestroyed(const DevtoolsBrowserPtr& browser,
                                          int64_t execution_context) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    if (renderer_host_) {
        child_state_.ContextDestroyed(browser, execution_context);
        renderer_host_->Send(JsonObject()
                                 .Add("t", "context_gone")
                                 .Add("browser", browser->GetIdentifier())
                                 .Add("ec", execution_context)
                                 .Text());
        return;
    }
    documents_.OnContextDestroyed(browser, execution_context);
}

void DevtoolsPlatform::ReleaseDocument(const DevtoolsBrowserPtr& browser,
                                       const DevtoolsFramePtr& frame) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    if (renderer_host_) {
        child_state_.DocumentReleased(browser, frame);
        renderer_host_->Send(JsonObject()
                                 .Add("t", "release")
                                 .Add("browser", browser->GetIdentifier())
                                 .Raw("frame", FrameJson(frame))
                                 .Text());
        return;
    }
    documents_.ReleaseDocument(browser, frame);
}

void DevtoolsPlatform::DropDocuments(const DevtoolsBrowserPtr& browser) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    if (renderer_host_) {
        child_state_.DocumentsDropped(browser);
        renderer_host_->Send(
            JsonObject().Add("t", "crashed").Add("browser", browser->GetIdentifier()).Text());
        return;
    }
    documents_.DropAll(browser);
}

void DevtoolsPlatform::CloseBrowserState(const DevtoolsBrowserPtr& browser) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    if (renderer_host_) {
        child_state_.BrowserGone(browser);
        renderer_host_->Send(
            JsonObject().Add("t", "browser_gone").Add("browser", browser->GetIdentifier()).Text());
    } else {
        documents_.ForgetBrowser(browser);
        if (auto handler = GetRenderProcessHandler()) handler->OnBrowserDestroyed(browser);
    }
    browser->Invalidate();
}

ScriptDocuments::Respond DevtoolsPlatform::NativeCallAnswer(const DevtoolsBrowserPtr& browser,
                                                            const std::string& request_id) {
    // The page waits in its call until this answer, or until no answer can come any more
    // (counted from when the protocol reported the call, see OnRequestPaused).
    struct Waiting {
        DevtoolsBrowserPtr browser;
        std::atomic<bool> waits{true};
        void Done() {
            if (waits.exchange(false)) --browser->native_calls_waiting;
        }
        ~Waiting() { Done(); }
    };
    auto waiting = std::make_shared<Waiting>();
    waiting->browser = browser;
    return [this, waiting, session = browser->session_id(), request_id](int status,
                                                                        const std::string& json) {
        waiting->Done();
        if (!connection_) return;
        std::string headers =
            R"([{"name":"Content-Type","value":"application/json; charset=utf-8"},)"
            R"({"name":"Cache-Control","value":"no-store"}])";
        connection_->Send("Fetch.fulfillRequest",
                          JsonObject()
                              .Add("requestId", request_id)
                              .Add("responseCode", status)
                              .Raw("responseHeaders", headers)
                              .Add("body", Base64Encode(json))
                              .Text(),
                          session);
    };
}

RendererHost::CallInFlight DevtoolsPlatform::StartNativeCall(
    const DevtoolsBrowserPtr& browser, const DevtoolsFramePtr& frame, const std::string& body,
    const ScriptDocuments::Respond& answer) {
    const std::string call = JsonObject()
                                 .Add("t", "native")
                                 .Add("browser", browser->GetIdentifier())
                                 .Raw("frame", FrameJson(frame))
                                 .Add("body", body)
                                 .Text();
    // The frame of the call is larger than the channel carries (the call with the calls that
    // rode along with it, mostly): the page is told so, and makes it again without them.
    if (call.size() > kMaxChannelFrame) {
        RendererHost::CallInFlight refused;
        refused.error = "the call is too large";
        refused.too_large = true;
        return refused;
    }
    // The answer goes to the page from the channel's reader the moment it comes.
    return renderer_host_->StartCall(call, [answer](const ChannelReply& r) {
        answer(static_cast<int>(GetInt(*r.body, "status", 500)), GetString(*r.body, "json", "{}"));
    });
}

void DevtoolsPlatform::FinishNativeCall(const RendererHost::CallInFlight& call,
                                        const ScriptDocuments::Respond& answer) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    if (call.too_large) {
        answer(413, JsonObject().Add("exception", call.error).Text());
        return;
    }
    // The page waits in its synchronous request; so does this thread, so that the child's
    // deliveries that follow its answer reach the page after it.
    ChannelReply reply = RendererHost::FinishCall(call, kNativeCallLimit);
    if (!reply.ok())
        answer(503, JsonObject().Add("exception", "renderer unavailable: " + reply.error).Text());
}

void DevtoolsPlatform::OnNativeCall(const DevtoolsBrowserPtr& browser,
                                    const DevtoolsFramePtr& frame, const std::string& request_id,
                                    const std::string& body) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    const ScriptDocuments::Respond answer = NativeCallAnswer(browser, request_id);
    if (!renderer_host_) {
        documents_.OnNativeCall(browser, frame, body, answer);
        return;
    }
    FinishNativeCall(StartNativeCall(browser, frame, body, answer), answer);
}

bool DevtoolsPlatform::SendNativeCallNow(const DevtoolsBrowserPtr& browser,
                                         const DevtoolsFramePtr& frame,
                                         const std::string& request_id, const std::string& body) {
    // Only to a renderer child, and only while the renderer thread waits idle with nothing
    // queued: then nothing it forwards can be due before this call.
    if (!renderer_host_ || !renderer_ || !renderer_->IdleNow()) return false;
    const ScriptDocuments::Respond answer = NativeCallAnswer(browser, request_id);
    auto call =
        std::make_shared<RendererHost::CallInFlight>(StartNativeCall(browser, frame, body, answer));
    // The renderer thread waits for the answer in its turn, as if it had sent the call itself:
    // its later tasks follow the answer. It is not there any more only at the shut-down, when
    // the child's answer (if any comes) still reaches the page.
    renderer_->Post([this, call, answer] { FinishNativeCall(*call, answer); });
    return true;
}

void DevtoolsPlatform::OnAsyncCall(const DevtoolsBrowserPtr& browser, const DevtoolsFramePtr& frame,
                                   int64_t execution_context, const std::string& body) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    if (!renderer_host_) {
        documents_.OnAsyncCall(browser, frame, execution_context, body);
        return;
    }
    // Nothing waits for it: the child runs it in turn with the other frames of this thread.
    if (renderer_host_->Send(JsonObject()
                                 .Add("t", "async")
                                 .Add("browser", browser->GetIdentifier())
                                 .Raw("frame", FrameJson(frame))
                                 .Add("ec", execution_context)
                                 .Add("body", body)
                                 .Text()))
        return;
    // Too large for the channel: in its place the child gets the call's number, in the same
    // turn, and tells the page that the call was refused, unless the same call came another way
    // and has run. (A child that has gone takes its calls with it, and the page hears that when
    // the next child starts; when none is started any more, the call is refused here.)
    std::string nonce;
    int64_t seq = 0;
    if (!ReadAsyncCallMark(body, &nonce, &seq)) return;
    if (renderer_given_up_) {
        CallPage(browser, execution_context, kCallRefusedFunction, "[" + std::to_string(seq) + "]");
        return;
    }
    if (renderer_host_->gone()) return;
    std::fprintf(stderr, "devtools backend: a call of the page (%zu bytes) is too large to make\n",
                 body.size());
    renderer_host_->Send(JsonObject()
                             .Add("t", "refused")
                             .Add("browser", browser->GetIdentifier())
                             .Raw("frame", FrameJson(frame))
                             .Add("ec", execution_context)
                             .Add("nonce", nonce)
                             .Add("seq", seq)
                             .Text());
}

void DevtoolsPlatform::OnLeavingCalls(const DevtoolsBrowserPtr& browser,
                                      const DevtoolsFramePtr& frame, const std::string& body,
                                      const std::string& referer) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    rapidjson::Document batch;
    ParseJson(batch, body);
    if (batch.HasParseError() || !batch.IsObject()) return;
    const std::string page = referer.empty() ? std::string(kWebAppsOrigin) : referer;
    // The calls the page script could not send (more than such requests carry, or synchronous
    // ones, which Chromium does not make from a page that is going): not carried out, and said
    // so.
    if (const int64_t lost = GetInt(batch, "lostCount"); lost > 0) {
        std::string names;
        auto list = batch.FindMember("lost");
        if (list != batch.MemberEnd() && list->value.IsArray()) {
            for (const auto& name : list->value.GetArray()) {
                if (!name.IsString()) continue;
                if (!names.empty()) names += ", ";
                names += std::string(name.GetString(), name.GetStringLength());
            }
        }
        std::fprintf(stderr,
                     "devtools backend: %lld call(s) of the page %s made while it was left could "
                     "not be carried out: %s\n",
                     static_cast<long long>(lost), page.c_str(), names.c_str());
        TAV_LOG("%lld call(s) of the page %s made while it was left could not be carried out: %s",
                static_cast<long long>(lost), page.c_str(), names.c_str());
    }
    auto calls = batch.FindMember("calls");
    if (calls == batch.MemberEnd() || !calls->value.IsArray() || calls->value.Empty()) return;
    // What the calls send is judged by the document that made them, which its frame has left
    // (its address as the browser gave it; the origin is the front end's, see OnRequestPaused).
    const std::string document = referer.rfind(std::string(kWebAppsOrigin) + "/", 0) == 0
                                     ? referer
                                     : std::string(kWebAppsOrigin) + "/";
    if (!renderer_host_) {
        documents_.OnLeavingCalls(browser, frame, batch, document);
        return;
    }
    if (renderer_host_->Send(JsonObject()
                                 .Add("t", "leave")
                                 .Add("browser", browser->GetIdentifier())
                                 .Raw("frame", FrameJson(frame))
                                 .Add("body", body)
                                 .Add("doc", document)
                                 .Text()))
        return;
    std::fprintf(stderr,
                 "devtools backend: %u call(s) of the page %s made while it was left are lost: "
                 "the renderer process has ended\n",
                 calls->value.Size(), page.c_str());
    TAV_LOG(
        "%u call(s) of the page %s made while it was left are lost: the renderer process has "
        "ended",
        calls->value.Size(), page.c_str());
}

void DevtoolsPlatform::ProcessMessageToRenderer(const DevtoolsBrowserPtr& browser,
                                                const DevtoolsFramePtr& frame,
                                                const ProcessMessagePtr& message,
                                                const std::string& args, uint64_t generation) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    if (renderer_host_) {
        // Meant for a child that has ended: its successor would take it for its own (an
        // answer names the query by the numbers the child gave it, and every child counts from
        // one). What the new child must know it hears at its start.
        if (generation != renderer_generation_.load()) return;
        renderer_host_->Send(JsonObject()
                                 .Add("t", "message")
                                 .Add("browser", browser->GetIdentifier())
                                 .Raw("frame", FrameJson(frame))
                                 .Add("name", message->GetName())
                                 .Raw("args", args.empty() ? "[]" : args)
                                 .Text());
        return;
    }
    auto handler = GetRenderProcessHandler();
    FramePtr f = frame->IsValid() ? frame : nullptr;
    if (handler) handler->OnProcessMessageReceived(browser, f, ProcessId::kBrowser, message);
}

// ---- the documents in this process ----

ScriptContextPtr DevtoolsPlatform::MakeContext(const BrowserPtr& browser, const FramePtr& frame) {
    return CreateScriptContext(browser, frame);
}

void DevtoolsPlatform::DropContext(const BrowserPtr& browser, const FramePtr& frame,
                                   const ScriptContextPtr& context) {
    ReleaseScriptContext(browser, frame, context);
}

void DevtoolsPlatform::CallPage(const BrowserPtr& browser, int64_t execution_context,
                                int64_t function_id, const std::string& args_json) {
    auto b = std::dynamic_pointer_cast<DevtoolsBrowser>(browser);
    if (!connection_ || !b || !b->IsValid()) return;
    // Through the function the document's page script named, which no page script can reach.
    const std::string deliverer = b->Deliverer(execution_context);
    if (deliverer.empty()) return;
    const std::string arguments =
        "[{\"value\":" + std::to_string(function_id) + "},{\"value\":" + args_json + "}]";
    connection_->Send("Runtime.callFunctionOn",
                      JsonObject()
                          .Add("functionDeclaration", kPageDeliverCall)
                          .Add("objectId", deliverer)
                          .Raw("arguments", arguments)
                          .Text(),
                      b->session_id());
}

// ---- the renderer child ----

DevtoolsBrowserPtr DevtoolsPlatform::FindById(int id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [session, browser] : browsers_)
        if (browser->GetIdentifier() == id) return browser;
    return nullptr;
}

void DevtoolsPlatform::OnChildMessage(const ChannelDocument& message) {
    const std::string type = GetString(*message, "t");
    const int browser_id = static_cast<int>(GetInt(*message, "browser"));
    if (type == "deliver") {
        const int64_t execution_context = GetInt(*message, "ec");
        const int64_t function_id = GetInt(*message, "fn");
        std::string args = GetString(*message, "args", "[]");
        // The arguments are handed to the page as JSON; anything else is not sent on.
        rapidjson::Document check;
        ParseJson(check, args);
        if (check.HasParseError() || !check.IsArray()) return;
        RunOnRenderer([this, browser_id, execution_context, function_id, args] {
            if (auto browser = FindById(browser_id))
                CallPage(browser, execution_context, function_id, args);
        });
    } else if (type == "call") {
        OnChildCall(*message);
    } else if (type == "message") {
        auto process_message = ProcessMessage::Create(GetString(*message, "name"));
        auto args = message->FindMember("args");
        if (args != message->MemberEnd())
            process_message->GetArgumentList() = ListValueFromJson(args->value);
        const std::string key = GetString(*message, "key");
        const int64_t settled = GetInt(*message, "settled");
        const std::string document = GetString(*message, "doc");
        const int64_t frame_id = GetInt(*message, "frame");
        RunOnUiFromChild([this, browser_id, frame_id, process_message, key, settled, document] {
            auto browser = FindById(browser_id);
            auto client = browser ? browser->client() : nullptr;
            if (!client) return;
            // The sending frame may be gone by now; the receiver then gets none.
            FramePtr frame = browser->FindFrameById(frame_id);
            if (frame && !frame->IsValid()) frame = nullptr;
            // A call of a document the frame has left (made while it was being left).
            if (document.rfind(std::string(kWebAppsOrigin) + "/", 0) == 0)
                frame = LeftDocumentFrame::For(frame, document);
            PageCallScope call(key, settled, document);
            client->OnProcessMessageReceived(browser, frame, ProcessId::kRenderer, process_message);
        });
    }
}

void DevtoolsPlatform::OnChildCall(const rapidjson::Value& call) {
    // Called on the channel's reader, so the child that sent it is the current one.
    const pid_t child = renderer_host_->pid();
    const int64_t call_id = GetInt(call, "id");
    const rapidjson::Value* body = GetObject(call, "body");
    if (!body || GetString(*body, "t") != "message") {
        // A call this side does not know still gets its answer, so nobody waits for nothing.
        renderer_host_->ReplyTo(child, call_id, "{}");
        return;
    }
    // A message that waits for its answer: the browser's client answers it on the UI thread
    // from what this process knows of the sending frame, as it does every message.
    const int browser_id = static_cast<int>(GetInt(*body, "browser"));
    const int64_t frame_id = GetInt(*body, "frame");
    auto process_message = ProcessMessage::Create(GetString(*body, "name"));
    auto args = body->FindMember("args");
    if (args != body->MemberEnd())
        process_message->GetArgumentList() = ListValueFromJson(args->value);
    const bool posted =
        RunOnUiFromChild([this, child, call_id, browser_id, frame_id, process_message] {
            ProcessMessagePtr answer;
            auto browser = FindById(browser_id);
            auto client = browser ? browser->client() : nullptr;
            if (client) {
                FramePtr frame = browser->FindFrameById(frame_id);
                if (frame && !frame->IsValid()) frame = nullptr;
                answer = client->OnSyncProcessMessageReceived(browser, frame, process_message);
            }
            renderer_host_->ReplyTo(
                child, call_id,
                answer ? JsonObject()
                             .Add("name", answer->GetName())
                             .Raw("args", ListValueToJson(answer->GetArgumentList()))
                             .Text()
                       : "{}");
        });
    if (!posted) renderer_host_->ReplyTo(child, call_id, "{}");
}

void DevtoolsPlatform::OnChildGone() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (shut_down_) return;
    }
    // In order behind what the renderer thread still forwards: the new child hears the pages
    // as they are once that is done.
    PostTask(ThreadId::kRenderer, [this] { RestartRendererChild(); });
}

}  // namespace tav::browser::devtools
