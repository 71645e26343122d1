// The members of `app` from `getNextUploadResultWav` to `stopRecording` in the extension's source
// order: they hand work to queues, the browser process or the recorder: the upload queue, unit
// package downloads, single uploads, the microphone settings and recording. Long work answers
// at once with a callback id; its reports reach the page's callback later.
#include <utility>

#include "common/string_util.h"
#include "platform/browser/browser.h"
#include "tavurin/audio/tav_recording.h"
#include "tavurin/bridge/app_function_kit.h"

using tav::browser::ScriptCallbackRole;
using tav::browser::ScriptContextPtr;
using tav::browser::ScriptValue;
using tavurin::TavRecording;

namespace tav::bridge {

namespace {

// The calling document's context and its browser's id; false without a browser.
bool CallerOf(ScriptContextPtr& context, int32_t& browserId) {
    tav::browser::BrowserPtr browser = CurrentBrowser(&context);
    if (!browser) return false;
    browserId = browser->GetIdentifier();
    return true;
}

// A function that only calls the process's recorder (null when this process has none).
template <typename Fn>
AppFunction RecorderFunction(Fn) {
    static_assert(std::is_empty_v<Fn>, "no captures");
    return AppFunction{[](const AppCall& call) {
        Fn{}(call, TavRecording::Get());
        return true;
    }};
}

// [callback id, handle] of a package download; the callback may be null.
bool DownloadUnitZip(const AppCall& c, const std::string& parasExt, std::size_t callbackIndex) {
    ScriptContextPtr context;
    int32_t browserId = 0;
    if (!CallerOf(context, browserId)) return false;
    int32_t handle = 0;
    const std::string id = c.runner.DownloadUnitZipFile(
        c.Int(0), c.Int(1), c.Ansi(2), parasExt, browserId, context, c.args[callbackIndex], handle);
    auto result = ScriptValue::CreateArray(2);
    result->SetValue(0, ScriptValue::CreateString(StringUtil::AnsiToUtf8(id)));
    result->SetValue(1, ScriptValue::CreateInt(handle));
    c.retval = result;
    return true;
}

// The upload queue and the state of unit packages and dubbing files.
AppFunctionList UploadQueueFunctions() {
    return {
        {"getNextUploadResultWav", "preFinishedResultWav:s",
         BrowserService([](const AppCall& c, TavRunner& r) {
             c.ReturnAnsi(r.GetNextUploadResultWav(c.Ansi(0)));
         })},
        {"getNextUploadResultWavJson", "uploadId:i preFinishedResultWav:s",
         BrowserService([](const AppCall& c, TavRunner& r) {
             c.ReturnAnsi(r.GetNextUploadResultWavJson(c.Int(0), c.Ansi(1)));
         })},
        {"loadUnitTypeContentMap", "", BrowserService([](const AppCall& c, TavRunner& r) {
             c.ReturnBool(r.LoadUnitTypeContentMap());
         })},
        {"isUnitZipFileReady", "unitType:i unitId:i",
         BrowserService([](const AppCall& c, TavRunner& r) {
             c.ReturnBool(r.IsUnitZipFileReady(c.Int(0), c.Int(1)));
         })},
        // Paths go to the store in the code page, its form of every file name.
        {"isDubbingFileReady", "mp3File:s", RunnerFunction([](const AppCall& c, TavRunner& r) {
             c.ReturnBool(r.IsDubbingFileReady(c.Ansi(0)));
         })},
    };
}

// Single uploads, and unit package downloads with their callbacks.
AppFunctionList TransferFunctions() {
    return {
        {"uploadWavFile", "uploadId:i wavFile:s callback:f",
         WithCallback(ScriptCallbackRole::kUpload, "callback", {[](const AppCall& c) {
                          ScriptContextPtr context;
                          int32_t browserId = 0;
                          if (!CallerOf(context, browserId)) return false;
                          c.ReturnUtf8(c.runner.UploadWavFile(c.Int(0), c.Utf8(1), browserId,
                                                              context, c.args[2]));
                          return true;
                      }})},
        // The browser's registry is the one the imports fill and the start-up check corrects;
        // clearing it clears this process's too, which follows the page's own downloads.
        {"clearUnitZipFileMap", "",
         InBrowser(RunnerFunction([](const AppCall& c, TavRunner& r) {
                       r.ClearUnitZipFileMap();
                       c.ReturnBool(true);
                   }),
                   [](TavRunner& r) { r.ClearUnitZipFileMap(); })},
        {"downloadUnitZipFile", "unitType:i unitId:i remotePath:a callback:F",
         WithCallback(ScriptCallbackRole::kDownload, "callback",
                      {[](const AppCall& c) { return DownloadUnitZip(c, std::string(), 3); }})},
        {"downloadUnitZipFileEx", "unitType:i unitId:i remotePath:a paras_ext:a callback:F",
         WithCallback(ScriptCallbackRole::kDownload, "callback",
                      {[](const AppCall& c) { return DownloadUnitZip(c, c.Ansi(3), 4); }})},
        // The download callbacks of the calling document go.
        {"RemoveAllUzfDownloadCallback", "",
         WithCallback(ScriptCallbackRole::kRemoveAllDownloadCallbacks, "", {[](const AppCall& c) {
                          ScriptContextPtr context;
                          CurrentBrowser(&context);
                          if (!context) return false;
                          c.ReturnBool(c.runner.RemoveAllUzfDownloadCallback(context));
                          return true;
                      }})},
        {"RemoveUzfDownloadCallback", "unitType:i unitId:i dl_handle:s",
         WithCallback(
             ScriptCallbackRole::kRemoveDownloadCallback, "dl_handle", {[](const AppCall& c) {
                 ScriptContextPtr context;
                 int32_t browserId = 0;
                 if (!CallerOf(context, browserId)) return false;
                 c.ReturnBool(
                     c.runner.RemoveUzfDownloadCallback(c.Int(0), c.Int(1), c.Utf8(2), browserId));
                 return true;
             }})},
    };
}

// The microphone: its settings, its list and its latency.
AppFunctionList MicrophoneFunctions() {
    return {
        {"isNeedSettingMicrophone", "", RecorderFunction([](const AppCall& c, TavRecording* rec) {
             c.ReturnBool(rec && rec->IsNeedSettingMicrophone());
         })},
        {"setMicrophoneVolume", "micVolume:i",
         RecorderFunction([](const AppCall& c, TavRecording* rec) {
             c.ReturnBool(rec && rec->SetMicrophoneVolume(c.Int(0)));
         })},
        {"changeMicrophone", "isDefaultDevice:b deviceIndex:i deviceName:a",
         RecorderFunction([](const AppCall& c, TavRecording* rec) {
             c.ReturnBool(rec && rec->ChangeMicrophone(c.Bool(0), c.Int(1), c.Ansi(2)));
         })},
        // The recorder writes the list as UTF-8 JSON already.
        {"loadMicrophoneInfo", "", RecorderFunction([](const AppCall& c, TavRecording* rec) {
             c.ReturnUtf8(rec ? rec->LoadMicrophoneInfo() : std::string());
         })},
        {"setMicrophoneProcess", "useMme:b processAgc:b processEcho:b processNs:b",
         RecorderFunction([](const AppCall& c, TavRecording* rec) {
             c.ReturnBool(rec &&
                          rec->SetMicrophoneProcess(c.Bool(0), c.Bool(1), c.Bool(2), c.Bool(3)));
         })},
        {"saveMicrophoneInfo", "", RecorderFunction([](const AppCall& c, TavRecording* rec) {
             c.ReturnBool(rec && rec->SaveMicrophoneInfo());
         })},
        // Any number of arguments; always [low, high] in 0.1 ms, 0 and 0 when unknown.
        {"getInputLatency", "", AnyCount(RecorderFunction([](const AppCall& c, TavRecording* rec) {
             int low = 0;
             int high = 0;
             if (rec && !rec->GetInputLatency(&low, &high)) low = high = 0;
             auto result = ScriptValue::CreateArray(2);
             result->SetValue(0, ScriptValue::CreateInt(low));
             result->SetValue(1, ScriptValue::CreateInt(high));
             c.retval = result;
         }))},
    };
}

// Recording.
AppFunctionList RecordingFunctions() {
    return {
        {"startRecording", "recordSecond:n callback:f",
         WithCallback(ScriptCallbackRole::kRecording, "callback", {[](const AppCall& c) {
                          ScriptContextPtr context;
                          int32_t browserId = 0;
                          if (!CallerOf(context, browserId)) return false;
                          c.ReturnAnsi(
                              c.runner.StartRecording(c.Number(0), browserId, context, c.args[1]));
                          return true;
                      }})},
        {"stopRecording", "recordSecond:s", {[](const AppCall& c) {
             ScriptContextPtr context;
             int32_t browserId = 0;
             if (!CallerOf(context, browserId)) return false;
             c.ReturnBool(c.runner.StopRecording(StringUtil::Utf8ToAnsi(c.Utf8(0)), browserId));
             return true;
         }}},
    };
}

}  // namespace

AppFunctionList AppMediaFunctions() {
    AppFunctionList list;
    for (AppFunctionList (*part)() :
         {UploadQueueFunctions, TransferFunctions, MicrophoneFunctions, RecordingFunctions})
        for (AppFunctionEntry& entry : part()) list.push_back(std::move(entry));
    return list;
}

}  // namespace tav::bridge
