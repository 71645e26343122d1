#pragma once
// RendererCallbacks: the page functions that wait in the renderer for reports of work done
// elsewhere: package downloads (per unit), single uploads (per upload id and file) and
// microphone recordings. Each registration is a page function with the context it was made in,
// under (callback id, browser id).
//
// Threads: the download registry has its own lock (the browser's reports and the page's
// requests may meet); the upload and recording registries belong to the renderer thread and
// have none (their calls check it in debug builds). No page function is ever called under the
// lock.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tav::browser {
class ProcessMessage;
class ScriptContext;
class ScriptValue;
using ProcessMessagePtr = std::shared_ptr<ProcessMessage>;
using ScriptContextPtr = std::shared_ptr<ScriptContext>;
using ScriptValuePtr = std::shared_ptr<ScriptValue>;
}  // namespace tav::browser

// A page's function and the context it was registered in.
struct PageCallback {
    tav::browser::ScriptContextPtr context;
    tav::browser::ScriptValuePtr function;
};

class RendererCallbacks {
  public:
    using Unit = std::pair<int32_t, int32_t>;             // (unit type, unit id)
    using CallbackKey = std::pair<std::string, int32_t>;  // (callback id, browser id)
    using CallbackMap = std::map<CallbackKey, PageCallback>;

    // Calls the page's function in its own context with (message name, [message arguments]);
    // a callback whose context is gone is skipped. Renderer thread.
    static void CallPage(const PageCallback& callback,
                         const tav::browser::ProcessMessagePtr& message);

    // --- Package downloads (any thread) ---
    // Counts one more request sent for the unit and, when `callback` is given, registers it.
    void AddDownloadRequest(const Unit& unit, const std::optional<CallbackKey>& key,
                            PageCallback callback);
    // A copy of the unit's registrations, and the number of requests sent for it so far.
    CallbackMap DownloadCallbacks(const Unit& unit, uint64_t* requests) const;
    uint64_t DownloadRequests(const Unit& unit) const;
    // Ends the registrations of `heard` (those that heard a final status); others made since
    // stay.
    void EndDownloadCallbacks(const Unit& unit, const CallbackMap& heard);
    // Removes one registration; true when it existed.
    bool RemoveDownloadCallback(const Unit& unit, const CallbackKey& key);
    // Removes every registration made in `context`.
    void RemoveDownloadCallbacks(const tav::browser::ScriptContextPtr& context);
    size_t DownloadCallbackCount(const Unit& unit) const;

    // --- Single uploads (renderer thread) ---
    void AddUploadCallback(int32_t uploadId, const std::string& wavFile, const CallbackKey& key,
                           PageCallback callback);
    // A copy of the upload's registrations; empty, and false, when the upload is not known.
    bool UploadCallbacks(int32_t uploadId, const std::string& wavFile,
                         std::vector<PageCallback>* callbacks) const;
    void ForgetUpload(int32_t uploadId, const std::string& wavFile);
    // Drops the registrations of `context`; the upload keys stay until the final answer.
    void RemoveUploadCallbacks(const tav::browser::ScriptContextPtr& context);
    size_t UploadKeyCount() const;

    // --- Recordings (renderer thread) ---
    void AddRecordingCallback(const CallbackKey& key, PageCallback callback);
    std::optional<PageCallback> RecordingCallback(const CallbackKey& key) const;
    void ForgetRecording(const CallbackKey& key);
    void RemoveRecordingCallbacks(const tav::browser::ScriptContextPtr& context);
    size_t RecordingCallbackCount() const;

  private:
    mutable std::mutex downloadLock_;
    std::map<Unit, CallbackMap> downloads_;
    // Requests sent per unit: a final status tells whether a callback asked for the unit
    // again while it ran.
    std::map<Unit, uint64_t> downloadRequests_;

    std::map<std::pair<int32_t, std::string>, CallbackMap> uploads_;
    CallbackMap recordings_;
};
