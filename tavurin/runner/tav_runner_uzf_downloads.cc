// TavRunner: unit-package downloads as the renderer sees them. The page's request goes to the
// browser process as "JsExt.UzfDownload"; the browser's replies of the same name carry the
// unit, then a progress text or a final "TAV_OK"/"TAV_ERROR", and reach the page's callbacks.
#include <optional>

#include "common/log_helper.h"
#include "common/string_util.h"
#include "platform/browser/browser.h"
#include "platform/browser/script_value.h"
#include "platform/browser/thread_check.h"
#include "tavurin/runner/job_reports.h"
#include "tavurin/runner/renderer_callbacks.h"
#include "tavurin/runner/tav_runner.h"
#include "tavurin/runner/unit_package_registry.h"

using tav::browser::ListValue;
using tav::browser::ProcessId;
using tav::browser::ProcessMessage;
using tav::browser::ProcessMessagePtr;
using tav::browser::ScriptContextPtr;
using tav::browser::ScriptValuePtr;
using tav::browser::ValueType;

namespace {

constexpr const char* kUzfDownloadMessage = tavnames::kMsgUzfDownload;

}  // namespace

std::string TavRunner::DownloadUnitZipFile(int32_t unitType, int32_t unitId,
                                           const std::string& remotePath,
                                           const std::string& parasExt, int32_t browserId,
                                           const ScriptContextPtr& context,
                                           const ScriptValuePtr& function, int32_t& progress) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    packages_->Add(unitType, unitId, {UnitZipFolder(unitType, unitId), false, 0});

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
    if (!function || !function->IsFunction()) {
        callbacks_->AddDownloadRequest({unitType, unitId}, std::nullopt, {});
        return "";
    }
    const std::string callbackId = "uzf_dl#" + CreateUuid();
    callbacks_->AddDownloadRequest({unitType, unitId},
                                   RendererCallbacks::CallbackKey{callbackId, browserId},
                                   {context, function});
    return callbackId;
}

bool TavRunner::RemoveUzfDownloadCallback(int32_t unitType, int32_t unitId,
                                          const std::string& callbackId, int32_t browserId) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    return callbacks_->RemoveDownloadCallback({unitType, unitId}, {callbackId, browserId});
}

bool TavRunner::RemoveAllUzfDownloadCallback(const ScriptContextPtr& context) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    callbacks_->RemoveDownloadCallbacks(context);
    return true;
}

size_t TavRunner::UzfDownloadCallbackCount(int32_t unitType, int32_t unitId) const {
    return callbacks_->DownloadCallbackCount({unitType, unitId});
}

int32_t TavRunner::GetUnitZipFileProgress(int32_t unitType, int32_t unitId) const {
    return packages_->Progress(unitType, unitId);
}

void TavRunner::OnUzfDownloadMessage(const ProcessMessagePtr& message) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    if (!message || message->GetName() != kUzfDownloadMessage) return;
    const ListValue& args = message->GetArgumentList();
    if (!args.HasTypes({ValueType::kInt, ValueType::kInt, ValueType::kString})) return;
    const std::pair<int32_t, int32_t> unit{args.GetInt(0), args.GetInt(1)};
    const std::string status = args.GetString(2);
    const bool finished = tavnames::IsFinalStatus(status);

    // A callback may remove registrations (its own too) while it runs: walk a copy.
    uint64_t requestsBefore = 0;
    const RendererCallbacks::CallbackMap callbacks =
        callbacks_->DownloadCallbacks(unit, &requestsBefore);
    for (const auto& entry : callbacks) RendererCallbacks::CallPage(entry.second, message);

    // A callback that asked for the unit again (a page retrying at once) started a new
    // download: its entry must stay, as a fresh one, for that download's reports.
    const bool requestedAgain = callbacks_->DownloadRequests(unit) != requestsBefore;

    // The registry changes only after the callbacks: a callback that asks whether its unit
    // is ready on "TAV_OK" still hears false.
    packages_->ApplyDownloadStatus(unit.first, unit.second, status, requestedAgain);
    // Only the registrations that heard the final status end here: one that a callback made
    // meanwhile (a page retrying at once) waits for its own download's reports.
    if (finished) callbacks_->EndDownloadCallbacks(unit, callbacks);
}
