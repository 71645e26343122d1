/*
 * Carries a call of an `app` function from a renderer to the browser process and runs it there.
 * The renderer half packs the name and arguments into a message sent synchronously; the browser
 * half tests the sending frame, finds the function in its own table, repeats the argument checks
 * and runs the body. Both halves share the lookup and the list conversions, so they must agree on
 * what sits at each index. A refusal in the browser comes back as false at index 0, which the
 * renderer half reports through *handled.
 */
#include "tavurin/bridge/app_browser_calls.h"

#include "platform/browser/script_value_convert.h"
#include "platform/browser/thread_check.h"
#include "tavurin/bridge/app_functions.h"
#include "tavurin/bridge/web_app_origin.h"
#include "tavurin/runner/tav_runner.h"

using tav::browser::ListValue;
using tav::browser::ProcessMessage;
using tav::browser::ProcessMessagePtr;
using tav::browser::ScriptContext;
using tav::browser::ScriptValue;
using tav::browser::ScriptValueList;
using tav::browser::ScriptValuePtr;
using tav::browser::ValueType;

namespace tav::bridge {

namespace {

// The table entry of a function of the browser process (AppFunction::process), or null.
const AppFunction* FindBrowserSide(const std::string& name) {
    const AppFunctionMap& table = AppFunctionTable();
    auto it = table.find(name);
    if (it == table.end() || it->second.process != AppProcess::kBrowser) return nullptr;
    return &it->second;
}

// Script values <-> one list, each value an entry (see CopyV8ArrayToList for the kinds kept).
ListValue ToList(const ScriptValueList& values) {
    ScriptValuePtr array = ScriptValue::CreateArray(static_cast<int>(values.size()));
    // A null entry becomes undefined, so each index of the array is set and later arguments keep
    // their positions.
    for (std::size_t i = 0; i < values.size(); ++i)
        array->SetValue(static_cast<int>(i),
                        values[i] ? values[i] : ScriptValue::CreateUndefined());
    ListValue list;
    tav::browser::CopyV8ArrayToList(array, list);
    // Fixes the length to the number of values whatever the copy kept, because the receiver's
    // count test relies on it.
    list.SetSize(values.size());
    return list;
}

ScriptValueList FromList(const ListValue& list) {
    ScriptValuePtr array = tav::browser::ListToV8Array(list);
    ScriptValueList values;
    for (int i = 0; i < array->GetArrayLength(); ++i) values.push_back(array->GetValue(i));
    return values;
}

// A refused call and a handled one without a result both carry an empty list; only index 0 tells
// them apart.
ProcessMessagePtr Answer(bool handled, const ScriptValuePtr& retval) {
    auto answer = ProcessMessage::Create(kAppCallMessage);
    answer->GetArgumentList().SetBool(0, handled);
    answer->GetArgumentList().SetList(1, handled && retval ? ToList({retval}) : ListValue());
    return answer;
}

}  // namespace

bool CallAppFunctionInBrowser(const std::string& name, const ScriptValueList& args,
                              ScriptValuePtr& retval, bool* handled, TavRunner& runner) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    *handled = false;
    const AppFunction* entry = FindBrowserSide(name);
    auto context = ScriptContext::GetCurrent();
    // False tells the caller to run the function itself, so it is returned only while nothing has
    // been carried out elsewhere.
    if (!entry || !context) return false;
    tav::browser::FramePtr frame = context->GetFrame();
    if (!frame && context->GetBrowser()) frame = context->GetBrowser()->GetMainFrame();
    if (!frame) return false;

    auto message = ProcessMessage::Create(kAppCallMessage);
    message->GetArgumentList().SetString(0, name);
    message->GetArgumentList().SetList(1, ToList(args));
    ProcessMessagePtr answer;
    if (!frame->SendSyncProcessMessage(message, &answer)) return false;

    const ListValue* list = answer ? &answer->GetArgumentList() : nullptr;
    // The message has gone out, so a missing or malformed answer still returns true, with *handled
    // false; returning false would make the caller run the function a second time here.
    if (!list || answer->GetName() != kAppCallMessage ||
        !list->HasTypes({ValueType::kBool, ValueType::kList}) || !list->GetBool(0))
        return true;
    const ScriptValueList result = FromList(list->GetList(1));
    retval = result.empty() ? nullptr : result.front();
    *handled = true;
    // Runs only after a handled call, so a refused one leaves this renderer's service object as it
    // was.
    if (entry->afterBrowser) entry->afterBrowser(runner);
    return true;
}

ProcessMessagePtr RunAppCallFromRenderer(const tav::browser::BrowserPtr& browser,
                                         const tav::browser::FramePtr& frame,
                                         const ProcessMessagePtr& message, TavRunner& runner) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    if (!message || message->GetName() != kAppCallMessage) return nullptr;
    (void)browser;
    // The sender as this process knows it: the page's own documents only, as for every message.
    if (!frame || !frame->IsValid() || !IsWebAppUrl(frame->GetURL())) return Answer(false, nullptr);
    const ListValue& list = message->GetArgumentList();
    if (!list.HasTypes({ValueType::kString, ValueType::kList})) return Answer(false, nullptr);
    const AppFunction* entry = FindBrowserSide(list.GetString(0));
    if (!entry) return Answer(false, nullptr);

    const ScriptValueList args = FromList(list.GetList(1));
    // The bodies read args[i] without testing it, so the rebuilt values must pass the checks here
    // too.
    if (!AppArgumentsFit(*entry, args)) return Answer(false, nullptr);
    ScriptValuePtr retval;
    // The registry is null in this process, so a function marked kBrowser cannot count on
    // call.registry.
    const AppCall call{args, retval, nullptr, runner};
    const bool handled = entry->run(call);
    return Answer(handled, retval);
}

}  // namespace tav::bridge
