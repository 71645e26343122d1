#include "renderer/renderer_app.h"

#include <cstdlib>

#include "common/app_paths.h"
#include "common/settings/program_settings.h"
#include "platform/browser/thread_check.h"
#include "renderer/client_renderer.h"
#include "tavurin/bindings/binding_coteval.h"
#include "tavurin/bindings/binding_uzfdownload.h"
#include "tavurin/bindings/binding_wavupload.h"
#include "tavurin/bindings/recording_bindings.h"
#include "tavurin/bridge/context_callbacks.h"
#include "tavurin/bridge/renderer_start_info.h"
#include "tavurin/bridge/tav_renderer_delegate.h"

using tav::browser::BrowserPtr;
using tav::browser::FramePtr;
using tav::browser::ScriptContextPtr;

RendererApp::Settings RendererApp::DefaultSettings() {
    Settings settings;
    settings.appDir = tav::ProgramDir();
    settings.serverBaseUrl = tav::Settings().server_base_url;
    settings.webBaseUrl = tav::Settings().web_base_url;
    return settings;
}

RendererApp::RendererApp(Settings settings) {
    CreateRenderDelegates(delegates_, settings, runner_);
    runner_.SetAppDir(settings.appDir);
    runner_.SetServerBaseUrl(settings.serverBaseUrl);
    runner_.SetWebBaseUrl(settings.webBaseUrl);
    runner_.SetClientVersionText(runner_.GetClientVersion());
    binding_coteval::InstallWorkFolderService(runner_, false);
    if (settings.configureRunner) settings.configureRunner(runner_);
    // The renderer's own recorder (with setting.db): the page lists and chooses the microphone
    // and records through it; InitRenderer loads the saved choice and the device list.
    runner_.InstallAudioServices();
    runner_.InitRenderer("");
    // A released page loses its recording, upload and download callbacks (the client renderer calls
    // these on every context release). They reach this application's runner, as the script
    // functions do, for as long as the application lives.
    auto& removers = tav::bridge::RendererContextCallbackRemovers();
    removers.recording = [this](const ScriptContextPtr& context) {
        runner_.RemoveRecordingCallbacks(context);
    };
    removers.wavUpload = [this](const ScriptContextPtr& context) {
        runner_.RemoveWavUploadCallbacks(context);
    };
    removers.uzfDownload = [this](const ScriptContextPtr& context) {
        runner_.RemoveAllUzfDownloadCallback(context);
    };
}

RendererApp::~RendererApp() {
    // The clean-up hooks reach this application's runner: they go with it.
    tav::bridge::RendererContextCallbackRemovers() = {};
    runner_.ShutdownRenderer();
}

void RendererApp::CreateRenderDelegates(DelegateSet& delegates, const Settings& settings,
                                        TavRunner& runner) {
    ClientRenderer::CreateRenderDelegates(delegates);
    const auto pageCallbacks = TavRendererDelegate::CreateRenderDelegates(delegates, runner);
    // Package download reports of the browser process, for the page's download callbacks.
    binding_uzfdownload::CreateRenderDelegates(delegates, runner);
    // Recording reports and upload answers of the browser process, for the page's callbacks.
    RegisterRecordingRenderDelegates(delegates, binding_recording_post::RunnerRecordingSink(runner),
                                     pageCallbacks);
    binding_wavupload::CreateRenderDelegates(delegates, runner);
    if (settings.bindingDelegates) settings.bindingDelegates(delegates);
    // A registration that made nothing must not leave a null entry to call.
    delegates.erase(nullptr);
}

void RendererApp::OnRenderThreadCreated(const tav::browser::ListValue& extra_info) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    // The browser process's argument token and login, also for a renderer started again.
    tav::bridge::ApplyRendererStartInfo(extra_info, runner_);
    for (const auto& d : delegates_) d->OnRenderThreadCreated(this, extra_info);
}

void RendererApp::OnWebKitInitialized() {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    for (const auto& d : delegates_) d->OnWebKitInitialized(this);
}

void RendererApp::OnBrowserCreated(const BrowserPtr& browser) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    for (const auto& d : delegates_) d->OnBrowserCreated(this, browser);
}

void RendererApp::OnBrowserDestroyed(const BrowserPtr& browser) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    for (const auto& d : delegates_) d->OnBrowserDestroyed(this, browser);
}

bool RendererApp::OnBeforeNavigation(const BrowserPtr& browser, const FramePtr& frame,
                                     const std::string& url, bool is_redirect) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    for (const auto& d : delegates_) {
        if (d->OnBeforeNavigation(this, browser, frame, url, is_redirect)) return true;
    }
    return false;
}

void RendererApp::OnContextCreated(const BrowserPtr& browser, const FramePtr& frame,
                                   const ScriptContextPtr& context) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    for (const auto& d : delegates_) d->OnContextCreated(this, browser, frame, context);
}

void RendererApp::OnContextReleased(const BrowserPtr& browser, const FramePtr& frame,
                                    const ScriptContextPtr& context) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    for (const auto& d : delegates_) d->OnContextReleased(this, browser, frame, context);
}

void RendererApp::OnUncaughtException(const BrowserPtr& browser, const FramePtr& frame,
                                      const ScriptContextPtr& context, const std::string& message) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    for (const auto& d : delegates_) d->OnUncaughtException(this, browser, frame, context, message);
}

void RendererApp::OnFocusedNodeChanged(const BrowserPtr& browser, const FramePtr& frame,
                                       bool has_node, bool node_editable) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    for (const auto& d : delegates_)
        d->OnFocusedNodeChanged(this, browser, frame, has_node, node_editable);
}

bool RendererApp::OnProcessMessageReceived(const BrowserPtr& browser, const FramePtr& frame,
                                           tav::browser::ProcessId source,
                                           const tav::browser::ProcessMessagePtr& message) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    if (source != tav::browser::ProcessId::kBrowser || !message) return false;
    for (const auto& d : delegates_) {
        if (d->OnProcessMessageReceived(this, browser, frame, source, message)) return true;
    }
    return false;
}
