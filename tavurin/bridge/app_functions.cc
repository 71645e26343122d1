// The implemented functions of `app`: messaging, and the login-state, client and window
// functions that read the renderer's own service object.
#include "tavurin/bridge/app_functions.h"

#include <apr_base64.h>

#include <vector>

#include "common/string_util.h"
#include "platform/browser/script_value_convert.h"
#include "platform/browser/values.h"
#include "tavurin/bridge/app_function_kit.h"
#include "tavurin/bridge/app_window_delegate.h"
#include "tavurin/bridge/session_end.h"
#include "tavurin/bridge/tav_message_router.h"
#include "tavurin/runner/tav_runner.h"

using tav::browser::ProcessId;
using tav::browser::ProcessMessage;
using tav::browser::ProcessMessagePtr;
using tav::browser::ScriptContext;
using tav::browser::ScriptContextPtr;
using tav::browser::ScriptValue;
using tav::browser::ScriptValueList;
using tav::browser::ScriptValuePtr;

namespace tav::bridge {

std::string AppCall::Ansi(std::size_t i) const {
    return StringUtil::Utf8ToAnsi(args[i]->GetString());
}
void AppCall::ReturnBool(bool value) const { retval = ScriptValue::CreateBool(value); }
void AppCall::ReturnInt(int32_t value) const { retval = ScriptValue::CreateInt(value); }
void AppCall::ReturnUtf8(const std::string& utf8) const {
    retval = ScriptValue::CreateString(utf8);
}
void AppCall::ReturnAnsi(const std::string& ansi) const {
    retval = ScriptValue::CreateString(StringUtil::AnsiToUtf8(ansi));
}

bool ArgumentHasKind(const ScriptValuePtr& value, char kind) {
    if (!value) return false;
    switch (kind) {
        case 'i':
            return value->IsInt();
        case 'n':
            return value->IsNumber();
        case 'b':
            return value->IsBool();
        case 's':
        case 'a':
            return value->IsString();
        case 'f':
            return value->IsFunction();
        case 'F':
            return value->IsNull() || value->IsFunction();
        case '.':
            return true;
        default:
            return false;
    }
}

bool AppArgumentsFit(const AppFunction& fn, const ScriptValueList& args) {
    bool ok =
        fn.count == AppFunction::kAnyCount || args.size() == static_cast<std::size_t>(fn.count);
    for (std::size_t i = 0; ok && fn.kinds[i] != '\0' && i < args.size(); ++i)
        ok = ArgumentHasKind(args[i], fn.kinds[i]);
    return ok;
}

std::string Base64Encode(const std::string& bytes) {
    std::vector<char> buffer(
        static_cast<std::size_t>(apr_base64_encode_len(static_cast<int>(bytes.size()))) + 1, '\0');
    apr_base64_encode_binary(buffer.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                             static_cast<int>(bytes.size()));
    return std::string(buffer.data());
}

std::string Base64Decode(const std::string& text) {
    // The decoder reads up to the terminating zero, so the text is cut at an embedded one.
    const std::string input(text.c_str());
    std::vector<char> buffer(static_cast<std::size_t>(apr_base64_decode_len(input.c_str())) + 1,
                             '\0');
    apr_base64_decode(buffer.data(), input.c_str());
    return std::string(buffer.data());
}

tav::browser::BrowserPtr CurrentBrowser(ScriptContextPtr* context_out) {
    ScriptContextPtr context = ScriptContext::GetCurrent();
    if (context_out) *context_out = context;
    return context ? context->GetBrowser() : nullptr;
}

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

AppFunctionMap BuildTable() {
    AppFunctionMap table{
        {"sendMessage", {AppFunction::kAnyCount, "", SendMessage}},
        {"setMessageCallback", {2, "sf", SetMessageCallback}},
        {"removeMessageCallback", {1, "s", RemoveMessageCallback}},
        {"isNetOnLine",
         BrowserService(0, "",
                        [](const AppCall& c, TavRunner& r) { c.ReturnBool(r.IsNetOnLine()); })},
        {"hasNewVersion",
         BrowserService(0, "",
                        [](const AppCall& c, TavRunner& r) { c.ReturnBool(r.HasNewVersion()); })},
        // The browser forgets the login (and tells the companion), then this process.
        {"userLogout", InBrowser(RunnerFunction(0, "",
                                                [](const AppCall& c, TavRunner& r) {
                                                    EndUserSession(r);
                                                    c.ReturnBool(true);
                                                }),
                                 ClearUserSession)},
        {"getClientVersion",
         RunnerFunction(
             0, "", [](const AppCall& c, TavRunner& r) { c.ReturnAnsi(r.GetClientVersion()); })},
        {"getCurUserId",
         RunnerFunction(0, "",
                        [](const AppCall& c, TavRunner& r) { c.ReturnInt(r.GetCurUserId()); })},
        {"getCurUserGradeName",
         RunnerFunction(
             0, "", [](const AppCall& c, TavRunner& r) { c.ReturnAnsi(r.GetCurUserGradeName()); })},
        {"getCurUserOrderType",
         RunnerFunction(
             0, "", [](const AppCall& c, TavRunner& r) { c.ReturnInt(r.GetCurUserOrderType()); })},
        {"getCurUserMsg",
         RunnerFunction(0, "",
                        [](const AppCall& c, TavRunner& r) { c.ReturnAnsi(r.GetCurUserMsg()); })},
        {"setWndMin",
         {0, "",
          [](const AppCall& c) {
              SendWindowCommand(AppWindowDelegate::kMinimizeMessage);
              c.ReturnBool(true);
              return true;
          }}},
        {"setWndDestroy",
         {0, "",
          [](const AppCall& c) {
              SendWindowCommand(AppWindowDelegate::kCloseMessage);
              c.ReturnInt(1);
              return true;
          }}},
        // Declared without parameters, so its wrapper passes none: accepted with or without
        // the (unused) integer. Nobody counts user messages.
        {"getUserMsgNum",
         {AppFunction::kAnyCount, "i",
          [](const AppCall& c) {
              if (c.args.size() > 1) return false;
              c.ReturnInt(0);
              return true;
          }}},
        // Only the page's own codes with a JSON object, as for the query of the same purpose:
        // a page cannot forge the client's login, logout or evaluation-log messages. A refused
        // message answers false.
        {"sendExamMessage", RunnerFunction(2, "is",
                                           [](const AppCall& c, TavRunner& r) {
                                               const std::string text = c.Utf8(1);
                                               const bool accepted =
                                                   IsPageExamMessage(c.Int(0), text);
                                               if (accepted) r.SendExamMessage(c.Int(0), text);
                                               c.ReturnBool(accepted);
                                           })},
        {"getUserModuleMaskByMId", RunnerFunction(1, "s",
                                                  [](const AppCall& c, TavRunner& r) {
                                                      c.ReturnInt(
                                                          r.GetUserModuleMaskByMId(c.Utf8(0)));
                                                  })},
        {"isRealTimeEvalMode", RunnerFunction(AppFunction::kAnyCount, "",
                                              [](const AppCall& c, TavRunner& r) {
                                                  c.ReturnBool(r.IsRealTimeEvalMode());
                                              })},
        {"createUuid",
         {AppFunction::kAnyCount, "",
          [](const AppCall& c) {
              c.ReturnUtf8(TavRunner::CreateUuid());
              return true;
          }}},
        {"getArgToken",
         RunnerFunction(0, "",
                        [](const AppCall& c, TavRunner& r) { c.ReturnAnsi(r.GetArgToken()); })},
        {"getZoqToken",
         RunnerFunction(0, "",
                        [](const AppCall& c, TavRunner& r) { c.ReturnAnsi(r.GetZoqToken()); })},
        {"getSessionKey", RunnerFunction(0, "",
                                         [](const AppCall& c, TavRunner& r) {
                                             c.ReturnAnsi(std::to_string(r.GetSessionKey()));
                                         })},
        {"getTavAccessToken",
         RunnerFunction(
             0, "", [](const AppCall& c, TavRunner& r) { c.ReturnAnsi(r.GetTavAccessToken()); })},
        {"Base64encode",
         {1, "a",
          [](const AppCall& c) {
              c.ReturnAnsi(Base64Encode(c.Ansi(0)));
              return true;
          }}},
        {"Base64decode",
         {1, "a",
          [](const AppCall& c) {
              c.ReturnAnsi(Base64Decode(c.Ansi(0)));
              return true;
          }}},
    };
    AddUserFunctions(table);
    AddStudyFunctions(table);
    AddMediaFunctions(table);
    AddLibraryFunctions(table);
    return table;
}

}  // namespace

const std::map<std::string, AppFunction>& AppFunctionTable() {
    static const AppFunctionMap table = BuildTable();
    return table;
}

}  // namespace tav::bridge
