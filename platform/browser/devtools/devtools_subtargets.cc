// Frames of other sites (which run in processes of their own) and workers: targets of their own
// that are not pages. They are attached before they run, and their requests for the front
// end's host are paused like a page's (see OnSubTargetRequest): none of them may reach the
// network, where a proxy or a name lookup could answer it with a page that then runs as the
// front end.
#include <cstdio>

#include "common/log_helper.h"
#include "common/settings/program_settings.h"
#include "platform/browser/devtools/app_windows.h"
#include "platform/browser/devtools/cdp_json.h"
#include "platform/browser/devtools/devtools_platform.h"

namespace tav::browser::devtools {

std::string DevtoolsPlatform::AutoAttachParams() {
    return JsonObject()
        .Add("autoAttach", true)
        .Add("waitForDebuggerOnStart", true)
        .Add("flatten", true)
        .Text();
}

void DevtoolsPlatform::OnSubTargetAttached(const std::string& parent_session,
                                           const std::string& session, const std::string& type,
                                           const std::string& target_id) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        SubTarget& target = sub_targets_[session];
        target.type = type;
        target.target_id = target_id;
        // The page it belongs to: the one that attached it, or that one's own page.
        if (auto page = browsers_.find(parent_session); page != browsers_.end()) {
            target.owner = page->second;
        } else if (auto parent = sub_targets_.find(parent_session); parent != sub_targets_.end()) {
            target.owner = parent->second.owner;
        }
    }
    if (type == "service_worker") {
        // A service worker would answer its pages' requests itself, their documents included,
        // past what the program does to every document it is answered (the sandbox of a frame
        // of another origin, the error pages): none runs, the front end's (secure documents to
        // the browser, for the position) nor any other; the pages go on without.
        std::fprintf(stderr, "devtools backend: a service worker was not started\n");
        connection_->Send("Target.closeTarget", JsonObject().Add("targetId", target_id).Text());
        return;
    }
    // Frames are asked about their document loads too; workers load none.
    const std::string patterns =
        type == "iframe"
            ? R"([{"urlPattern":"http://webapps/*","requestStage":"Request"},)"
              R"({"urlPattern":"*","resourceType":"Document","requestStage":"Request"}])"
            : R"([{"urlPattern":"http://webapps/*","requestStage":"Request"}])";
    connection_->Send("Fetch.enable",
                      JsonObject().Raw("patterns", patterns).Add("handleAuthRequests", true).Text(),
                      session);
    if (type == "iframe") {
        // A frame of another site takes its clicks, forms, windows, navigations and zoom keys by
        // the same rules as the page around it, has no WebRTC, and its file chooser is
        // cancelled, as the page's own is. Its scripts for new documents apply only with its
        // Page domain on; its window rules tell the program through a binding, whose calls
        // come with its Runtime domain on.
        connection_->Send("Page.enable", "", session);
        connection_->Send("Runtime.enable", "", session);
        // The end of its renderer (OnSubFrameCrashed).
        connection_->Send("Inspector.enable", "", session);
        connection_->Send("Runtime.addBinding",
                          JsonObject()
                              .Add("name", tell_binding_)
                              .Add("executionContextName", kWindowRulesWorld)
                              .Text(),
                          session);
        connection_->Send(
            "Page.addScriptToEvaluateOnNewDocument",
            JsonObject().Add("source", AppWindowsScriptSource()).Add("runImmediately", true).Text(),
            session);
        connection_->Send("Page.addScriptToEvaluateOnNewDocument",
                          JsonObject()
                              .Add("source", window_rules_source_)
                              .Add("worldName", kWindowRulesWorld)
                              .Add("runImmediately", true)
                              .Text(),
                          session);
        connection_->Send("Page.addScriptToEvaluateOnNewDocument",
                          JsonObject()
                              .Add("source", NoPeerConnectionScriptSource())
                              .Add("runImmediately", true)
                              .Text(),
                          session);
        connection_->Send("Page.setInterceptFileChooserDialog",
                          JsonObject().Add("enabled", true).Add("cancel", true).Text(), session);
    }
    // The frames and workers it starts in turn are attached the same way, before they run.
    connection_->Send("Target.setAutoAttach", AutoAttachParams(), session);
    connection_->Send("Runtime.runIfWaitingForDebugger", "", session);
}

std::string DevtoolsPlatform::SubTargetSession(const std::string& target_id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [session, target] : sub_targets_)
        if (target.target_id == target_id && target.type == "iframe") return session;
    return "";
}

bool DevtoolsPlatform::IsSubTarget(const std::string& session) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sub_targets_.count(session) > 0;
}

DevtoolsBrowserPtr DevtoolsPlatform::SubTargetOwner(const std::string& session) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sub_targets_.find(session);
    return it == sub_targets_.end() ? nullptr : it->second.owner.lock();
}

void DevtoolsPlatform::OnSubFrameCrashed(const DevtoolsBrowserPtr& owner,
                                         const std::string& session) {
    // The renderer of a frame of another site ended (it crashed, was killed, or ran out of
    // memory): in place of the browser's grey face of a crashed frame the frame shows the
    // program's error page, as for a load that failed; the page around it stays.
    std::string target_id;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = sub_targets_.find(session);
        if (it == sub_targets_.end() || it->second.type != "iframe") return;
        target_id = it->second.target_id;
    }
    DevtoolsFramePtr frame = owner->FindFrame(target_id);
    const std::string url = frame ? frame->GetURL() : std::string();
    std::fprintf(stderr,
                 "devtools backend: the renderer of a frame of the page (%s) ended (crashed or "
                 "killed); the frame shows the error page\n",
                 tav::AddressForLog(url).c_str());
    TAV_LOG(
        "the renderer of a frame of the page (%s) ended (crashed or killed); the frame shows "
        "the error page",
        tav::AddressForLog(url).c_str());
    if (!frame || frame->IsMain() || url.empty()) return;
    TellLoadError(owner, frame, NetError{kFrameCrashedCode, kFrameCrashedName}, url);
}

void DevtoolsPlatform::OnSubTargetDetached(const std::string& session) {
    std::lock_guard<std::mutex> lock(mutex_);
    sub_targets_.erase(session);
}

}  // namespace tav::browser::devtools
