/*
 * Connects page functions with messages from the browser process, on the renderer thread. At
 * script engine start-up it registers an extension handler that knows the delegate as its callback
 * registry. A page function stored there gets a unique id, and a later message that bears this id
 * as its name is passed to it. Three fixed message names are handled first and act on the runner
 * instead. Entries leave the map by explicit removal or when their script context is released.
 */
#include "tavurin/bridge/tav_renderer_delegate.h"

#include "common/log_helper.h"
#include "common/string_util.h"
#include "platform/browser/platform.h"
#include "platform/browser/script_value_convert.h"
#include "platform/browser/thread_check.h"
#include "tavurin/bridge/app_extension.h"
#include "tavurin/bridge/context_callbacks.h"
#include "tavurin/bridge/session_end.h"
#include "tavurin/runner/tav_runner.h"

using tav::browser::ScriptContextPtr;
using tav::browser::ScriptValue;
using tav::browser::ScriptValuePtr;

std::shared_ptr<TavRendererDelegate> TavRendererDelegate::CreateRenderDelegates(
    RendererDelegateSet& delegates, TavRunner& runner) {
    auto delegate = std::make_shared<TavRendererDelegate>(runner);
    delegates.insert(delegate);
    return delegate;
}

// shared_from_this() works only while a shared_ptr owns the delegate, as CreateRenderDelegates
// arranges; otherwise it throws. The handler gets just a weak reference, so the registered
// extension does not keep the delegate alive.
void TavRendererDelegate::OnWebKitInitialized(RendererApp*) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    auto handler = std::make_shared<AppExtensionHandler>(
        std::weak_ptr<MessageCallbackRegistry>(
            std::static_pointer_cast<MessageCallbackRegistry>(shared_from_this())),
        runner_);
    auto* platform = tav::browser::Platform::Get();
    if (!platform || !platform->RegisterExtension(MakeAppExtension(std::move(handler))))
        TAV_LOG("the script extension v8/app could not be registered");
}

void TavRendererDelegate::OnContextReleased(RendererApp*, const tav::browser::BrowserPtr&,
                                            const tav::browser::FramePtr&,
                                            const ScriptContextPtr& context) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    // Each entry holds references to its context and function, so those of the released context
    // are dropped here; entries of other contexts in the same browser stay.
    std::erase_if(callbacks_,
                  [&](const auto& entry) { return entry.second.context->IsSame(context); });
    tav::bridge::RemoveAllUzfDownloadCallback(context);
}

bool TavRendererDelegate::OnProcessMessageReceived(RendererApp*,
                                                   const tav::browser::BrowserPtr& browser,
                                                   const tav::browser::FramePtr&,
                                                   tav::browser::ProcessId,
                                                   const tav::browser::ProcessMessagePtr& message) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    if (!message) return false;
    const std::string& name = message->GetName();
    // A fixed message counts as handled even when its arguments are malformed, so it is never
    // looked up as a callback id.
    if (name == kLoginInfoMessage) {
        const auto& args = message->GetArgumentList();
        if (args.GetSize() == 1 && args.GetType(0) == tav::browser::ValueType::kString)
            ApplyLoginInfo(runner_, args.GetString(0));
        return true;
    }
    if (name == kArgTokenMessage) {
        const auto& args = message->GetArgumentList();
        if (args.GetSize() == 1 && args.GetType(0) == tav::browser::ValueType::kString)
            runner_.SetArgToken(StringUtil::Utf8ToAnsi(args.GetString(0)));
        return true;
    }
    if (name == kSessionEndedMessage) {
        tav::bridge::ClearUserSession(runner_);
        return true;
    }
    if (!browser) return false;
    bool handled = false;
    // The message name serves as the callback id. The return value is ignored: only a page
    // function that answered true makes the message handled.
    CallMessageCallback(name, browser->GetIdentifier(), message, &handled);
    return handled;
}

// Keeps two results apart: the return value says whether the function was called, *answer whether
// it returned the boolean true. *answer is cleared first, so each early exit leaves it false.
bool TavRendererDelegate::CallMessageCallback(const std::string& callback_id, int32_t browser_id,
                                              const tav::browser::ProcessMessagePtr& message,
                                              bool* answer) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    if (answer) *answer = false;
    if (!message) return false;
    auto it = callbacks_.find({callback_id, browser_id});
    if (it == callbacks_.end()) return false;
    const std::string& name = message->GetName();
    // Local references: the callback may remove itself while it runs.
    const ScriptContextPtr context = it->second.context;
    const ScriptValuePtr function = it->second.function;
    if (!context->IsValid()) return false;
    const tav::browser::ScriptValueList args{
        ScriptValue::CreateString(name), tav::browser::ListToV8Array(message->GetArgumentList())};
    ScriptValuePtr result = function->ExecuteFunctionWithContext(context, nullptr, args);
    // A null result or one that is not a boolean counts as false, so a function that returns the
    // number 1 does not answer true.
    if (answer) *answer = result && result->IsBool() && result->GetBool();
    return true;
}

std::string TavRendererDelegate::SetMessageCallback(const std::string& name, int32_t browser_id,
                                                    const ScriptContextPtr& context,
                                                    const ScriptValuePtr& function) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    // The UUID lets one name have several callbacks at once: two calls with "open" store two
    // separate entries.
    std::string id = name + "#" + TavRunner::CreateUuid();
    callbacks_[{id, browser_id}] = Entry{context, function};
    return id;
}

bool TavRendererDelegate::RemoveMessageCallback(const std::string& callback_id,
                                                int32_t browser_id) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    return callbacks_.erase({callback_id, browser_id}) != 0;
}
