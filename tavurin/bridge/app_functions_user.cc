// The members of `app` from `sendMessage` to `sendExamMessage` in the extension's source order:
// messaging, the login state, the user and client, the main window and the counters. Apart
// from messaging and the window functions, each reads or asks the service object.
#include "platform/browser/script_value_convert.h"
#include "platform/browser/values.h"
#include "tavurin/bridge/app_function_kit.h"
#include "tavurin/bridge/app_window_delegate.h"
#include "tavurin/bridge/session_end.h"
#include "tavurin/bridge/tav_message_router.h"

using tav::browser::ProcessId;
using tav::browser::ProcessMessage;
using tav::browser::ProcessMessagePtr;
using tav::browser::ScriptCallbackRole;
using tav::browser::ScriptContextPtr;
using tav::browser::ScriptValuePtr;

namespace tav::bridge {

namespace {

// Sends from the calling document's frame, so the browser process sees where it came from.
void SendToBrowser(const ScriptContextPtr& context, const ProcessMessagePtr& message) {
    tav::browser::FramePtr frame = context->GetFrame();
    if (!frame && context->GetBrowser()) frame = context->GetBrowser()->GetMainFrame();
    if (frame) frame->SendProcessMessage(ProcessId::kBrowser, message);
}

// Messages whose first argument is a large recording payload: the renderer writes it to a
// hand-over file and the message carries only the file's id.
constexpr const char* kHandOverMessages[] = {"JsExt.SaveAudio", "JsExt.StSaveAudio"};

bool IsSaveAudioName(const std::string& name) {
    for (const char* handOver : kHandOverMessages)
        if (MessageNameMatches(name, handOver)) return true;
    return false;
}

bool SendMessage(const AppCall& call) {
    if (call.args.empty() || call.args.size() > 2 || !call.args[0] || !call.args[0]->IsString())
        return false;
    ScriptContextPtr context;
    if (!CurrentBrowser(&context)) return false;
    const std::string name = call.Utf8(0);
    if (name.empty()) return false;
    auto message = ProcessMessage::Create(name);
    const ScriptValuePtr array = call.args.size() == 2 ? call.args[1] : nullptr;
    if (array && array->IsArray()) {
        if (IsSaveAudioName(name)) {
            // The recording payload is large: it travels as a hand-over file, the message
            // carries only the file's id.
            const ScriptValuePtr payload = array->GetValue(0);
            const std::string text =
                payload && payload->IsString() ? payload->GetString() : std::string();
            message->GetArgumentList().SetString(0, call.runner.SaveTempDataFile(text));
        } else {
            tav::browser::CopyV8ArrayToList(array, message->GetArgumentList());
        }
    }
    SendToBrowser(context, message);
    return true;
}

bool SetMessageCallback(const AppCall& call) {
    ScriptContextPtr context;
    tav::browser::BrowserPtr browser = CurrentBrowser(&context);
    if (!browser || !call.registry) return false;
    call.ReturnUtf8(call.registry->SetMessageCallback(call.Utf8(0), browser->GetIdentifier(),
                                                      context, call.args[1]));
    return true;
}

bool RemoveMessageCallback(const AppCall& call) {
    tav::browser::BrowserPtr browser = CurrentBrowser();
    if (!browser || !call.registry) return false;
    call.ReturnBool(call.registry->RemoveMessageCallback(call.Utf8(0), browser->GetIdentifier()));
    return true;
}

// The main window lives with the browser process: the request travels there as a message.
bool SendWindowCommand(const char* name) {
    ScriptContextPtr context;
    if (CurrentBrowser(&context)) SendToBrowser(context, ProcessMessage::Create(name));
    return true;
}

}  // namespace

AppFunctionList AppUserFunctions() {
    return {
        {"sendMessage", "name:. arguments:.",
         WithCallback(ScriptCallbackRole::kSendMessage, "name", AnyCount({SendMessage}))},
        {"setMessageCallback", "name:s callback:f",
         WithCallback(ScriptCallbackRole::kSetMessageCallback, "callback", {SetMessageCallback})},
        {"removeMessageCallback", "name:s",
         WithCallback(ScriptCallbackRole::kRemoveMessageCallback, "name", {RemoveMessageCallback})},
        {"isNetOnLine", "",
         BrowserService([](const AppCall& c, TavRunner& r) { c.ReturnBool(r.IsNetOnLine()); })},
        {"hasNewVersion", "",
         BrowserService([](const AppCall& c, TavRunner& r) { c.ReturnBool(r.HasNewVersion()); })},
        // The browser forgets the login (and tells the companion), then this process.
        {"userLogout", "",
         InBrowser(RunnerFunction([](const AppCall& c, TavRunner& r) {
                       EndUserSession(r);
                       c.ReturnBool(true);
                   }),
                   ClearUserSession)},
        {"getClientVersion", "", RunnerFunction([](const AppCall& c, TavRunner& r) {
             c.ReturnAnsi(r.GetClientVersion());
         })},
        {"getLoginInfo", "",
         BrowserService([](const AppCall& c, TavRunner& r) { c.ReturnAnsi(r.GetLoginInfo()); })},
        {"getCurUserId", "",
         RunnerFunction([](const AppCall& c, TavRunner& r) { c.ReturnInt(r.GetCurUserId()); })},
        {"getCurUserGradeName", "", RunnerFunction([](const AppCall& c, TavRunner& r) {
             c.ReturnAnsi(r.GetCurUserGradeName());
         })},
        {"getCurUserInfo", "",
         BrowserService([](const AppCall& c, TavRunner& r) { c.ReturnAnsi(r.GetCurUserInfo()); })},
        {"getCurUserOrderType", "", RunnerFunction([](const AppCall& c, TavRunner& r) {
             c.ReturnInt(r.GetCurUserOrderType());
         })},
        {"getCurUserMsg", "",
         RunnerFunction([](const AppCall& c, TavRunner& r) { c.ReturnAnsi(r.GetCurUserMsg()); })},
        {"getNewVersionInfo", "", BrowserService([](const AppCall& c, TavRunner& r) {
             c.ReturnAnsi(r.GetNewVersionInfo());
         })},
        {"checkUpdateWithoutUi", "", BrowserService([](const AppCall& c, TavRunner& r) {
             r.CheckUpdateWithoutUi();
             c.ReturnBool(true);
         })},
        {"setWndMin", "", {[](const AppCall& c) {
             SendWindowCommand(AppWindowDelegate::kMinimizeMessage);
             c.ReturnBool(true);
             return true;
         }}},
        {"setWndDestroy", "", {[](const AppCall& c) {
             SendWindowCommand(AppWindowDelegate::kCloseMessage);
             c.ReturnInt(1);
             return true;
         }}},
        {"getTaskListNum", "",
         BrowserService([](const AppCall& c, TavRunner& r) { c.ReturnInt(r.GetTaskListNum()); })},
        {"getTaskHistoryListNum", "", BrowserService([](const AppCall& c, TavRunner& r) {
             c.ReturnInt(r.GetTaskHistoryListNum());
         })},
        // Declared without parameters, so its wrapper passes none: accepted with or without
        // the (unused) integer. Nobody counts user messages.
        {"getUserMsgNum", "", AnyCount({[](const AppCall& c) {
             if (c.args.size() > 1 || (c.args.size() == 1 && !ArgumentHasKind(c.args[0], 'i')))
                 return false;
             c.ReturnInt(0);
             return true;
         }})},
        // Only the page's own codes with a JSON object, as for the query of the same purpose:
        // a page cannot forge the client's login, logout or evaluation-log messages. A refused
        // message answers false.
        {"sendExamMessage", "msgId:i examMsg:s", RunnerFunction([](const AppCall& c, TavRunner& r) {
             const std::string text = c.Utf8(1);
             const bool accepted = IsPageExamMessage(c.Int(0), text);
             if (accepted) r.SendExamMessage(c.Int(0), text);
             c.ReturnBool(accepted);
         })},
    };
}

}  // namespace tav::bridge
