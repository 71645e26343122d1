// TavRunner: unit-package downloads as the renderer sees them. The page's request goes to the
// browser process as "JsExt.UzfDownload"; the browser's replies of the same name carry the
// unit, then a progress text or a final "TAV_OK"/"TAV_ERROR", and reach the page's callbacks.
#include <cstdlib>

#include "common/log_helper.h"
#include "common/string_util.h"
#include "database/name_constants.h"
#include "platform/browser/browser.h"
#include "platform/browser/script_value.h"
#include "tavurin/runner/tav_runner.h"

using tav::browser::ListValue;
using tav::browser::ProcessId;
using tav::browser::ProcessMessage;
using tav::browser::ProcessMessagePtr;
using tav::browser::ScriptContextPtr;
using tav::browser::ScriptValuePtr;
using tav::browser::ValueType;

namespace {

constexpr const char* kUzfDownloadMessage = tavnames::kMsgUzfDownload;
constexpr char kStatusOk[] = "TAV_OK";
constexpr char kStatusError[] = "TAV_ERROR";

}  // namespace

std::string TavRunner::DownloadUnitZipFile(int32_t unitType, int32_t unitId,
                                           const std::string& remotePath,
                                           const std::string& parasExt, int32_t browserId,
                                           const ScriptContextPtr& context,
                                           const ScriptValuePtr& function, int32_t& progress) {
    {
        std::lock_guard<std::mutex> guard(unitZipLock_);
        unitZipFiles_map_.emplace(
            std::make_pair(unitType, unitId),
            UnitZipFileInfo{unitType, unitId, UnitZipFolder(unitType, unitId), false, 0});
    }

    // The page's texts travel as values of the message; the browser side decides what they
    // may name. Message texts are UTF-8, the page's arrive in the code page.
    auto message = ProcessMessage::Create(kUzfDownloadMessage);
    ListValue& args = message->GetArgumentList();
    args.SetInt(0, unitType);
    args.SetInt(1, unitId);
    args.SetString(2, StringUtil::AnsiToUtf8(remotePath));
    if (!parasExt.empty()) args.SetString(3, StringUtil::AnsiToUtf8(parasExt));
    tav::browser::FramePtr frame;
    if (context) {
        if (tav::browser::BrowserPtr browser = context->GetBrowser())
            frame = browser->GetMainFrame();
        if (!frame) frame = context->GetFrame();
    }
    if (frame) {
        frame->SendProcessMessage(ProcessId::kBrowser, message);
    } else {
        TAV_LOG("package download %d/%d: no browser to ask", unitType, unitId);
    }

    progress = 0;
    std::lock_guard<std::mutex> guard(uzfCallbacksLock_);
    ++uzfDownloadRequests_[{unitType, unitId}];
    if (!function || !function->IsFunction()) return "";
    const std::string callbackId = "uzf_dl#" + CreateUuid();
    uzfDownloadCallbacks_map_[{unitType, unitId}].emplace(std::make_pair(callbackId, browserId),
                                                          JsCallback{context, function});
    return callbackId;
}

bool TavRunner::RemoveUzfDownloadCallback(int32_t unitType, int32_t unitId,
                                          const std::string& callbackId, int32_t browserId) {
    std::lock_guard<std::mutex> guard(uzfCallbacksLock_);
    auto unit = uzfDownloadCallbacks_map_.find({unitType, unitId});
    if (unit == uzfDownloadCallbacks_map_.end()) return false;
    return unit->second.erase({callbackId, browserId}) > 0;
}

bool TavRunner::RemoveAllUzfDownloadCallback(const ScriptContextPtr& context) {
    std::lock_guard<std::mutex> guard(uzfCallbacksLock_);
    for (auto& [unit, callbacks] : uzfDownloadCallbacks_map_) {
        for (auto it = callbacks.begin(); it != callbacks.end();) {
            const ScriptContextPtr& own = it->second.context;
            it = own && own->IsSame(context) ? callbacks.erase(it) : std::next(it);
        }
    }
    return true;
}

size_t TavRunner::UzfDownloadCallbackCount(int32_t unitType, int32_t unitId) const {
    std::lock_guard<std::mutex> guard(uzfCallbacksLock_);
    auto unit = uzfDownloadCallbacks_map_.find({unitType, unitId});
    return unit == uzfDownloadCallbacks_map_.end() ? 0 : unit->second.size();
}

int32_t TavRunner::GetUnitZipFileProgress(int32_t unitType, int32_t unitId) const {
    std::lock_guard<std::mutex> guard(unitZipLock_);
    auto it = unitZipFiles_map_.find({unitType, unitId});
    return it == unitZipFiles_map_.end() ? -1 : it->second.progress;
}

void TavRunner::OnUzfDownloadMessage(const ProcessMessagePtr& message) {
    if (!message || message->GetName() != kUzfDownloadMessage) return;
    const ListValue& args = message->GetArgumentList();
    if (!args.HasTypes({ValueType::kInt, ValueType::kInt, ValueType::kString})) return;
    const std::pair<int32_t, int32_t> unit{args.GetInt(0), args.GetInt(1)};
    const std::string status = args.GetString(2);
    const bool finished = status == kStatusOk || status == kStatusError;

    // A callback may remove registrations (its own too) while it runs: walk a copy.
    UzfCallbackMap callbacks;
    uint64_t requestsBefore = 0;
    {
        std::lock_guard<std::mutex> guard(uzfCallbacksLock_);
        auto it = uzfDownloadCallbacks_map_.find(unit);
        if (it != uzfDownloadCallbacks_map_.end()) callbacks = it->second;
        requestsBefore = uzfDownloadRequests_[unit];
    }
    for (const auto& entry : callbacks) CallPage(entry.second, message);

    // A callback that asked for the unit again (a page retrying at once) started a new
    // download: its entry must stay, as a fresh one, for that download's reports.
    bool requestedAgain = false;
    {
        std::lock_guard<std::mutex> guard(uzfCallbacksLock_);
        requestedAgain = uzfDownloadRequests_[unit] != requestsBefore;
    }

    // The registry changes only after the callbacks: a callback that asks whether its unit
    // is ready on "TAV_OK" still hears false.
    {
        std::lock_guard<std::mutex> guard(unitZipLock_);
        auto entry = unitZipFiles_map_.find(unit);
        if (entry != unitZipFiles_map_.end()) {
            if (status == kStatusError && requestedAgain) {
                entry->second.ready = false;
                entry->second.progress = 0;
            } else if (status == kStatusError) {
                unitZipFiles_map_.erase(entry);
            } else if (status == kStatusOk) {
                // A dubbing file (negative id) is looked for on disk, not in the registry.
                if (unit.second < 0) {
                    unitZipFiles_map_.erase(entry);
                } else {
                    entry->second.ready = true;
                }
            } else {
                entry->second.progress = std::atoi(status.c_str());
            }
        }
    }
    if (finished) {
        // Only the registrations that heard the final status end here: one that a callback
        // made meanwhile (a page retrying at once) waits for its own download's reports.
        std::lock_guard<std::mutex> guard(uzfCallbacksLock_);
        auto it = uzfDownloadCallbacks_map_.find(unit);
        if (it != uzfDownloadCallbacks_map_.end()) {
            for (const auto& entry : callbacks) it->second.erase(entry.first);
            if (it->second.empty()) uzfDownloadCallbacks_map_.erase(it);
        }
    }
}
