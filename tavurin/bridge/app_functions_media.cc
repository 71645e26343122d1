// The functions of `app` that hand work to queues, the browser process or the recorder: the
// upload queue, unit package downloads, single uploads, recording and the microphone settings.
// Long work answers at once with a callback id; its reports reach the page's callback later.
#include "common/string_util.h"
#include "platform/browser/browser.h"
#include "tavurin/audio/tav_recording.h"
#include "tavurin/bridge/app_function_kit.h"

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
AppFunction RecorderFunction(int count, const char* kinds, Fn) {
    static_assert(std::is_empty_v<Fn>, "no captures");
    return AppFunction{count, kinds, [](const AppCall& call) {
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

void AddUploadFunctions(AppFunctionMap& table) {
    table.insert({
        {"getNextUploadResultWav", BrowserService(1, "s",
                                                  [](const AppCall& c, TavRunner& r) {
                                                      c.ReturnAnsi(
                                                          r.GetNextUploadResultWav(c.Ansi(0)));
                                                  })},
        {"getNextUploadResultWavJson", BrowserService(2, "is",
                                                      [](const AppCall& c, TavRunner& r) {
                                                          c.ReturnAnsi(r.GetNextUploadResultWavJson(
                                                              c.Int(0), c.Ansi(1)));
                                                      })},
        {"uploadWavFile",
         {3, "isf",
          [](const AppCall& c) {
              ScriptContextPtr context;
              int32_t browserId = 0;
              if (!CallerOf(context, browserId)) return false;
              c.ReturnUtf8(
                  c.runner.UploadWavFile(c.Int(0), c.Utf8(1), browserId, context, c.args[2]));
              return true;
          }}},
    });
}

void AddPackageFunctions(AppFunctionMap& table) {
    table.insert({
        {"isUnitZipFileReady", BrowserService(2, "ii",
                                              [](const AppCall& c, TavRunner& r) {
                                                  c.ReturnBool(
                                                      r.IsUnitZipFileReady(c.Int(0), c.Int(1)));
                                              })},
        // Paths go to the store in the code page, its form of every file name.
        {"isDubbingFileReady", RunnerFunction(1, "s",
                                              [](const AppCall& c, TavRunner& r) {
                                                  c.ReturnBool(r.IsDubbingFileReady(c.Ansi(0)));
                                              })},
        // The browser's registry is the one the imports fill and the start-up check corrects;
        // clearing it clears this process's too, which follows the page's own downloads.
        {"clearUnitZipFileMap", InBrowser(RunnerFunction(0, "",
                                                         [](const AppCall& c, TavRunner& r) {
                                                             r.ClearUnitZipFileMap();
                                                             c.ReturnBool(true);
                                                         }),
                                          [](TavRunner& r) { r.ClearUnitZipFileMap(); })},
        {"downloadUnitZipFile",
         {4, "iiaF", [](const AppCall& c) { return DownloadUnitZip(c, std::string(), 3); }}},
        {"downloadUnitZipFileEx",
         {5, "iiaaF", [](const AppCall& c) { return DownloadUnitZip(c, c.Ansi(3), 4); }}},
        // The download callbacks of the calling document go.
        {"RemoveAllUzfDownloadCallback",
         {0, "",
          [](const AppCall& c) {
              ScriptContextPtr context;
              CurrentBrowser(&context);
              if (!context) return false;
              c.ReturnBool(c.runner.RemoveAllUzfDownloadCallback(context));
              return true;
          }}},
        {"RemoveUzfDownloadCallback",
         {3, "iis",
          [](const AppCall& c) {
              ScriptContextPtr context;
              int32_t browserId = 0;
              if (!CallerOf(context, browserId)) return false;
              c.ReturnBool(
                  c.runner.RemoveUzfDownloadCallback(c.Int(0), c.Int(1), c.Utf8(2), browserId));
              return true;
          }}},
    });
}

void AddRecordingFunctions(AppFunctionMap& table) {
    table.insert({
        {"startRecording",
         {2, "nf",
          [](const AppCall& c) {
              ScriptContextPtr context;
              int32_t browserId = 0;
              if (!CallerOf(context, browserId)) return false;
              c.ReturnAnsi(c.runner.StartRecording(c.Number(0), browserId, context, c.args[1]));
              return true;
          }}},
        {"stopRecording",
         {1, "s",
          [](const AppCall& c) {
              ScriptContextPtr context;
              int32_t browserId = 0;
              if (!CallerOf(context, browserId)) return false;
              c.ReturnBool(c.runner.StopRecording(StringUtil::Utf8ToAnsi(c.Utf8(0)), browserId));
              return true;
          }}},
        {"isNeedSettingMicrophone", RecorderFunction(0, "",
                                                     [](const AppCall& c, TavRecording* rec) {
                                                         c.ReturnBool(
                                                             rec && rec->IsNeedSettingMicrophone());
                                                     })},
        {"setMicrophoneVolume", RecorderFunction(1, "i",
                                                 [](const AppCall& c, TavRecording* rec) {
                                                     c.ReturnBool(
                                                         rec && rec->SetMicrophoneVolume(c.Int(0)));
                                                 })},
        {"changeMicrophone", RecorderFunction(3, "bia",
                                              [](const AppCall& c, TavRecording* rec) {
                                                  c.ReturnBool(rec &&
                                                               rec->ChangeMicrophone(
                                                                   c.Bool(0), c.Int(1), c.Ansi(2)));
                                              })},
        // The recorder writes the list as UTF-8 JSON already.
        {"loadMicrophoneInfo", RecorderFunction(0, "",
                                                [](const AppCall& c, TavRecording* rec) {
                                                    c.ReturnUtf8(rec ? rec->LoadMicrophoneInfo()
                                                                     : std::string());
                                                })},
        {"setMicrophoneProcess",
         RecorderFunction(4, "bbbb",
                          [](const AppCall& c, TavRecording* rec) {
                              c.ReturnBool(rec && rec->SetMicrophoneProcess(c.Bool(0), c.Bool(1),
                                                                            c.Bool(2), c.Bool(3)));
                          })},
        {"saveMicrophoneInfo", RecorderFunction(0, "",
                                                [](const AppCall& c, TavRecording* rec) {
                                                    c.ReturnBool(rec && rec->SaveMicrophoneInfo());
                                                })},
        // Any number of arguments; always [low, high] in 0.1 ms, 0 and 0 when unknown.
        {"getInputLatency", RecorderFunction(AppFunction::kAnyCount, "",
                                             [](const AppCall& c, TavRecording* rec) {
                                                 int low = 0;
                                                 int high = 0;
                                                 if (rec && !rec->GetInputLatency(&low, &high))
                                                     low = high = 0;
                                                 auto result = ScriptValue::CreateArray(2);
                                                 result->SetValue(0, ScriptValue::CreateInt(low));
                                                 result->SetValue(1, ScriptValue::CreateInt(high));
                                                 c.retval = result;
                                             })},
    });
}

}  // namespace

void AddMediaFunctions(AppFunctionMap& table) {
    AddUploadFunctions(table);
    AddPackageFunctions(table);
    AddRecordingFunctions(table);
}

}  // namespace tav::bridge
