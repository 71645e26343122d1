/*
 * Keeps page functions registered until their work reports back, and calls them with the report. A
 * report is delivered in steps: the caller takes a copy of the matching registrations, passes each
 * to CallPage, and ends them after a final status. Working on copies lets a page function register
 * or remove callbacks while it runs without disturbing the caller's loop. Three removal methods,
 * one per registry, drop what a given context had registered.
 */
#include "tavurin/runner/renderer_callbacks.h"

#include "common/log_helper.h"
#include "platform/browser/script_value.h"
#include "platform/browser/script_value_convert.h"
#include "platform/browser/thread_check.h"
#include "platform/browser/values.h"

using tav::browser::ProcessMessagePtr;
using tav::browser::ScriptContextPtr;

void RendererCallbacks::CallPage(const PageCallback& callback, const ProcessMessagePtr& message) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    // Covers a registration without a context or function as well as a context that is no longer
    // valid, so callers need not filter their copies.
    if (!callback.context || !callback.function || !callback.context->IsValid()) return;
    const tav::browser::ScriptValueList args{
        tav::browser::ScriptValue::CreateString(message->GetName()),
        tav::browser::ListToV8Array(message->GetArgumentList())};
    // An exception thrown by the page ends in the log, so one failing callback does not keep a
    // caller from going on to the next.
    std::string exception;
    if (!callback.function->ExecuteFunctionWithContext(callback.context, nullptr, args, &exception))
        TAV_LOG("%s callback threw: %s", message->GetName().c_str(), exception.c_str());
}

// --- Package downloads ---------------------------------------------------------------------

void RendererCallbacks::AddDownloadRequest(const Unit& unit, const std::optional<CallbackKey>& key,
                                           PageCallback callback) {
    std::lock_guard<std::mutex> guard(downloadLock_);
    // Counted even without a key, since a request that nobody listens to is still a request sent
    // for the unit.
    ++downloadRequests_[unit];
    // emplace keeps an existing entry: a second registration under the same key leaves the first
    // function in place, unlike uploads and recordings, where the later one replaces it.
    if (key) downloads_[unit].emplace(*key, std::move(callback));
}

RendererCallbacks::CallbackMap RendererCallbacks::DownloadCallbacks(const Unit& unit,
                                                                    uint64_t* requests) const {
    std::lock_guard<std::mutex> guard(downloadLock_);
    // Count and registrations are read under one lock and so belong to the same moment. If this
    // gives 2 and DownloadRequests later gives 3, the unit was requested again in between. A null
    // `requests` skips the count.
    if (requests) {
        auto count = downloadRequests_.find(unit);
        *requests = count == downloadRequests_.end() ? 0 : count->second;
    }
    auto it = downloads_.find(unit);
    return it == downloads_.end() ? CallbackMap() : it->second;
}

uint64_t RendererCallbacks::DownloadRequests(const Unit& unit) const {
    std::lock_guard<std::mutex> guard(downloadLock_);
    auto count = downloadRequests_.find(unit);
    return count == downloadRequests_.end() ? 0 : count->second;
}

void RendererCallbacks::EndDownloadCallbacks(const Unit& unit, const CallbackMap& heard) {
    std::lock_guard<std::mutex> guard(downloadLock_);
    auto it = downloads_.find(unit);
    if (it == downloads_.end()) return;
    // Entries are matched by key alone; the functions in `heard` are not compared.
    for (const auto& entry : heard) it->second.erase(entry.first);
    // Drops the unit's empty map, while its request count stays so that later comparisons still
    // hold.
    if (it->second.empty()) downloads_.erase(it);
}

bool RendererCallbacks::RemoveDownloadCallback(const Unit& unit, const CallbackKey& key) {
    std::lock_guard<std::mutex> guard(downloadLock_);
    auto it = downloads_.find(unit);
    if (it == downloads_.end()) return false;
    // May leave an empty map for the unit; lookups and counts then give the same result as for a
    // unit without one.
    return it->second.erase(key) > 0;
}

void RendererCallbacks::RemoveDownloadCallbacks(const ScriptContextPtr& context) {
    std::lock_guard<std::mutex> guard(downloadLock_);
    for (auto& [unit, callbacks] : downloads_) {
        for (auto it = callbacks.begin(); it != callbacks.end();) {
            const ScriptContextPtr& own = it->second.context;
            // erase returns the next valid iterator, and advancing an erased one would be
            // undefined. `own` refers into the entry, so it must not be read after the erase.
            // Entries without a context are kept.
            it = own && own->IsSame(context) ? callbacks.erase(it) : std::next(it);
        }
    }
}

size_t RendererCallbacks::DownloadCallbackCount(const Unit& unit) const {
    std::lock_guard<std::mutex> guard(downloadLock_);
    auto it = downloads_.find(unit);
    return it == downloads_.end() ? 0 : it->second.size();
}

// --- Single uploads ------------------------------------------------------------------------

void RendererCallbacks::AddUploadCallback(int32_t uploadId, const std::string& wavFile,
                                          const CallbackKey& key, PageCallback callback) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    // Creates the upload's key on first use and replaces an earlier function registered under the
    // same callback key.
    uploads_[{uploadId, wavFile}][key] = std::move(callback);
}

bool RendererCallbacks::UploadCallbacks(int32_t uploadId, const std::string& wavFile,
                                        std::vector<PageCallback>* callbacks) const {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    // Emptied before the lookup, so a reused vector holds nothing from an earlier call when the
    // upload is unknown.
    callbacks->clear();
    auto it = uploads_.find({uploadId, wavFile});
    if (it == uploads_.end()) return false;
    // The list can be empty and the result still true: the upload is known, but the contexts that
    // waited for it have been removed.
    for (const auto& entry : it->second) callbacks->push_back(entry.second);
    return true;
}

void RendererCallbacks::ForgetUpload(int32_t uploadId, const std::string& wavFile) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    uploads_.erase({uploadId, wavFile});
}

void RendererCallbacks::RemoveUploadCallbacks(const ScriptContextPtr& context) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    for (auto& upload : uploads_) {
        // Only the inner entries go. Erasing an emptied upload as well would make UploadCallbacks
        // answer false, as if the upload had never been registered.
        std::erase_if(upload.second, [&](const auto& entry) {
            return entry.second.context.get() == context.get();
        });
    }
}

size_t RendererCallbacks::UploadKeyCount() const {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    return uploads_.size();
}

// --- Recordings ----------------------------------------------------------------------------

void RendererCallbacks::AddRecordingCallback(const CallbackKey& key, PageCallback callback) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    recordings_[key] = std::move(callback);
}

std::optional<PageCallback> RendererCallbacks::RecordingCallback(const CallbackKey& key) const {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    auto it = recordings_.find(key);
    if (it == recordings_.end()) return std::nullopt;
    // Returns a copy and leaves the registration in place, so one function can hear many reports
    // until ForgetRecording ends it; the copy stays usable after that.
    return it->second;
}

void RendererCallbacks::ForgetRecording(const CallbackKey& key) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    recordings_.erase(key);
}

void RendererCallbacks::RemoveRecordingCallbacks(const ScriptContextPtr& context) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    // Recordings have no outer key as uploads do, so nothing of the context's registrations
    // remains here.
    std::erase_if(recordings_,
                  [&](const auto& entry) { return entry.second.context.get() == context.get(); });
}

size_t RendererCallbacks::RecordingCallbackCount() const {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    return recordings_.size();
}
