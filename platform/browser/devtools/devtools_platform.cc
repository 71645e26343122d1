#include "platform/browser/devtools/devtools_platform.h"

#include <rapidjson/document.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/browser/devtools/app_windows.h"
#include "platform/browser/devtools/browser_profile.h"
#include "platform/browser/devtools/cdp_json.h"
#include "platform/browser/devtools/devtools_certificates.h"
#include "platform/browser/devtools/devtools_cookie_store.h"
#include "platform/browser/devtools/devtools_offscreen.h"
#include "platform/browser/devtools/page_policy.h"
#include "platform/browser/devtools/page_shim.h"
#include "platform/browser/devtools/server_cors.h"
#include "platform/browser/devtools/tavapp_addresses.h"
#include "platform/browser/page_call.h"
#include "platform/browser/startup_phases.h"
#include "platform/process/child_process.h"

namespace tav::browser::devtools {

namespace {

// A starting browser is waited for as long as it runs and works: on a slow, busy machine its
// first start can take minutes. It is given up when it has ended, or when its processes have
// used no processor time for this long (hung, or stopped).
constexpr std::chrono::seconds kStartHangLimit{120};
// How often the starting browser is looked at.
constexpr std::chrono::milliseconds kStartLook{500};

}  // namespace

DevtoolsPlatform::DevtoolsPlatform(ChromiumOptions options)
    : options_(std::move(options)),
      binding_name_(NewBindingName()),
      deliver_mark_(NewDeliverMark()),
      shim_source_(PageShimSource(binding_name_, deliver_mark_)),
      tell_binding_(NewBindingName()),
      window_rules_source_(WindowRulesScriptSource(tell_binding_)),
      io_(std::make_unique<TaskThread>(ThreadId::kIO)),
      templates_(std::make_unique<TaskThread>(ThreadId::kIO, kTemplateThreads)),
      file_(std::make_unique<TaskThread>(ThreadId::kFile)),
      network_(std::make_unique<TaskThread>(ThreadId::kNetwork, kNetworkThreads)),
      renderer_(std::make_unique<TaskThread>(ThreadId::kRenderer)) {
    if (!options_.renderer_program.empty()) {
        renderer_host_ = std::make_unique<RendererHost>(
            options_.renderer_program,
            [this](const ChannelDocument& message) { OnChildMessage(message); },
            [this] { OnChildGone(); });
        if (!options_.renderer_settings.empty())
            renderer_host_->HandSettings(options_.renderer_settings);
    }
}

DevtoolsPlatform::~DevtoolsPlatform() {
    dialogs_anchor_.Reset();  // a dialog's late answer finds the backend gone from here on
    Shutdown(std::chrono::milliseconds(2000));
}

std::string DevtoolsPlatform::MapSchemeUrl(const std::string& url) {
    static const std::string scheme = "tavapp://webapps/";
    if (url.compare(0, scheme.size(), scheme) == 0)
        return "http://webapps/" + url.substr(scheme.size());
    return url;
}

void DevtoolsPlatform::AbortStart() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (start_answered_) return;
    start_aborted_ = true;
    // The browser's socket closes with it, so a command waiting for its answer fails now.
    if (starting_) chromium_.Interrupt();
    cv_.notify_all();
}

bool DevtoolsPlatform::Start(std::string* error) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (start_aborted_) {
            if (error) *error = "the start was broken off";
            return false;
        }
        starting_ = true;
    }
    const bool started = StartBrowser(error);
    std::lock_guard<std::mutex> lock(mutex_);
    starting_ = false;
    start_answered_ = true;
    if (started && start_aborted_ && error) *error = "the start was broken off";
    return started && !start_aborted_;
}

bool DevtoolsPlatform::StartAborted() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return start_aborted_;
}

bool DevtoolsPlatform::StartBrowser(std::string* error) {
    std::string profile_error;
    if (!WriteProfilePreferences(options_.user_data_dir, options_.lang, &profile_error))
        std::fprintf(stderr, "devtools backend: %s: the browser may offer to save passwords\n",
                     profile_error.c_str());
    // The origins that get the position are secure documents to the browser, which offers it
    // to those alone.
    std::vector<std::string> secure = options_.secure_origins;
    secure.insert(secure.end(), options_.geolocation_origins.begin(),
                  options_.geolocation_origins.end());
    if (!WriteSecureOrigins(options_.user_data_dir, secure, &profile_error))
        std::fprintf(stderr, "devtools backend: %s: the front end gets no position\n",
                     profile_error.c_str());
    UniqueFd socket;
    MarkStartupPhase("profile-prepared");
    // The browser reaches the call road's port of this machine and no other: it is known
    // before the browser starts.
    if (renderer_host_) options_.call_road_port = renderer_host_->OpenCallRoad();
    reachable_ = ReachableAddresses(options_);
    start_began_ = std::chrono::steady_clock::now();
    if (!chromium_.Start(options_, &socket, error)) return false;
    MarkStartupPhase("chromium-spawned");
    if (StartAborted()) {
        // Broken off while the browser was being started: AbortStart may not have seen it.
        chromium_.Kill();
        if (error) *error = "the start was broken off";
        return false;
    }
    if (renderer_host_) {
        // The browser first, its start takes longest; the child gets ready meanwhile. Without it
        // the pages still show, but their native calls fail.
        std::string child_error;
        if (renderer_host_->Start(&child_error)) {
            MarkStartupPhase("renderer-child-spawned");
            renderer_->Post([this] { SendRendererStart(); });
        } else {
            std::fprintf(stderr, "devtools backend: %s\n", child_error.c_str());
        }
    } else {
        renderer_->Post([this] {
            if (auto handler = GetRenderProcessHandler()) {
                handler->OnRenderThreadCreated(ListValue());
                handler->OnWebKitInitialized();
            }
        });
    }

    connection_ = std::make_unique<CdpConnection>(
        std::move(socket), [this](const CdpMessage& event) { OnEvent(event); },
        [this] { OnConnectionClosed(); });
    cookies_ = std::make_unique<DevtoolsCookieStore>(connection_.get());
    connection_->Start();

    // Every page, the first one included, is attached and set up before it runs any script.
    connection_->Send("Target.setAutoAttach", AutoAttachParams(), "",
                      [this](const CdpMessage& reply) {
                          std::lock_guard<std::mutex> lock(mutex_);
                          attach_answer_ = reply.error;
                          cv_.notify_all();
                      });
    std::string why;
    std::unique_lock<std::mutex> lock(mutex_);
    const bool answered = WaitForStartingBrowser(
        lock, [this] { return attach_answer_.has_value(); }, &why);
    const std::string attach_error = answered ? *attach_answer_ : "";
    lock.unlock();
    MarkStartupPhase("devtools-answered");
    if (!answered || !attach_error.empty()) {
        // An answer that failed because the connection closed: the browser has ended.
        if (answered && browser_gone()) why = BrowserEndedReason();
        if (error)
            *error = StartAborted()                ? "the start was broken off"
                     : answered && !browser_gone() ? "the browser did not answer: " + attach_error
                                                   : why;
        chromium_.Kill();
        return false;
    }
    // Every target is reported as it appears and as its address changes, also those that are
    // not attached (Chromium's own pages): see OnTargetInfo.
    connection_->Send("Target.setDiscoverTargets", JsonObject().Add("discover", true).Text());
    RefuseBrowserSurfaces();
    GrantGeolocation();
    GrantCallRoad();
    // The grant of the call road is answered before the first page may be used.
    lock.lock();
    if (!WaitForStartingBrowser(
            lock,
            [this] {
                return (initial_ != nullptr && call_road_answers_left_ == 0) || browser_gone();
            },
            &why) ||
        !initial_) {
        const bool aborted = start_aborted_;
        lock.unlock();
        if (why.empty()) why = browser_gone() ? BrowserEndedReason() : "the browser opened no page";
        if (error) *error = aborted ? "the start was broken off" : why;
        Shutdown(std::chrono::milliseconds(0));
        return false;
    }
    return true;
}

void DevtoolsPlatform::RefuseBrowserSurfaces() {
    // No page saves files through the browser: a download is refused before anything is
    // written (the profile also keeps the browser from downloading at all).
    connection_->Send("Browser.setDownloadBehavior", JsonObject().Add("behavior", "deny").Text());
    // Whatever a page may ask the user for is refused for every origin before it is asked, so
    // no bubble or picker shows: every permission the browser knows, not a list of the ones
    // thought of. The call road's and the position's own grants to the front end follow and
    // take precedence.
    for (const std::string& descriptor : RefusedPermissionDescriptors()) {
        connection_->Send(
            "Browser.setPermission",
            JsonObject().Raw("permission", descriptor).Add("setting", "denied").Text());
    }
}

std::string DevtoolsPlatform::BrowserEndedReason() {
    // Its connection closes as it ends; the end itself is seen a moment later.
    return chromium_.WaitForEnd(std::chrono::seconds(5))
               ? "the browser ended before it answered" + chromium_.HowItEnded()
               : "the browser closed its connection before it answered";
}

bool DevtoolsPlatform::WaitForStartingBrowser(std::unique_lock<std::mutex>& lock,
                                              const std::function<bool()>& ready,
                                              std::string* why) {
    using Clock = std::chrono::steady_clock;
    long long work = -1;
    Clock::time_point worked = Clock::now();
    for (;;) {
        if (cv_.wait_for(lock, kStartLook,
                         [&] { return ready() || start_aborted_ || browser_gone(); }) &&
            ready())
            return true;
        if (start_aborted_) {
            *why = "the start was broken off";
            return false;
        }
        if (browser_gone() || chromium_.Ended()) {
            lock.unlock();
            *why = BrowserEndedReason();
            lock.lock();
            return false;
        }
        const Clock::time_point now = Clock::now();
        lock.unlock();
        const long long done = chromium_.GroupCpuTicks();
        if (done != work) {
            work = done;
            worked = now;
        }
        const auto waited = std::chrono::duration_cast<std::chrono::seconds>(now - start_began_);
        if (!slow_start_told_ && now - start_began_ >= options_.slow_start_notice) {
            slow_start_told_ = true;
            if (options_.on_slow_start)
                options_.on_slow_start(waited);
            else
                std::fprintf(stderr,
                             "devtools backend: the browser is slow to start (%llds); still "
                             "waiting for it\n",
                             static_cast<long long>(waited.count()));
        }
        lock.lock();
        if (now - worked >= kStartHangLimit) {
            *why = "the browser did not answer and did no work for " +
                   std::to_string(kStartHangLimit.count()) + " s";
            return false;
        }
    }
}

void DevtoolsPlatform::GrantGeolocation() {
    // Refused everywhere first, so no page of another site can even ask the user; then granted
    // to the named origins, whose setting takes precedence over the general one.
    connection_->Send("Browser.setPermission", JsonObject()
                                                   .Raw("permission", R"({"name":"geolocation"})")
                                                   .Add("setting", "denied")
                                                   .Text());
    for (const std::string& origin : options_.geolocation_origins) {
        connection_->Send("Browser.setPermission",
                          JsonObject()
                              .Raw("permission", R"({"name":"geolocation"})")
                              .Add("setting", "granted")
                              .Add("origin", origin)
                              .Text());
    }
}

void DevtoolsPlatform::GrantCallRoad() {
    // The call road lies on the loopback address. The browser is started with its local
    // network checks off (the front end, a plain http document, could not be granted them
    // without a switch the browser shows a warning bar for); the road checks each call itself.
    // Where a browser still asks, the front end's own origin gets the permission, no other:
    // its name differs between browser versions, and the three are asked at once (their
    // answers come while the browser opens its page). The road is named once all answered.
    if (!renderer_host_ || renderer_host_->call_secret().empty()) return;
    const char* const names[] = {"loopback-network", "local-network-access", "local-network"};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        call_road_answers_left_ = std::size(names);
    }
    for (const char* name : names) {
        connection_->Send("Browser.setPermission",
                          JsonObject()
                              .Raw("permission", std::string(R"({"name":")") + name + "\"}")
                              .Add("setting", "granted")
                              .Add("origin", kWebAppsOrigin)
                              .Text(),
                          "", [this](const CdpMessage&) {
                              std::lock_guard<std::mutex> lock(mutex_);
                              if (--call_road_answers_left_ > 0) return;
                              cv_.notify_all();
                              call_road_granted_ = true;
                              PostTask(ThreadId::kRenderer, [this] { SendCallRoad(); });
                          });
    }
}

void DevtoolsPlatform::Shutdown(std::chrono::milliseconds limit) { ShutdownImpl(limit, nullptr); }

ClosingBrowser DevtoolsPlatform::ShutdownLeavingBrowserToEnd(std::chrono::milliseconds limit) {
    ClosingBrowser closing;
    ShutdownImpl(limit, &closing);
    return closing;
}

void DevtoolsPlatform::ShutdownImpl(std::chrono::milliseconds limit, ClosingBrowser* handed) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (shut_down_) return;
        shut_down_ = true;
    }
    // No dialog of the program's is left over the window of a page that goes.
    DismissJavaScriptDialogs();
    // The browser's own close and its exit share one limit: under load its orderly exit can
    // take seconds, and its profile is deleted after it anyway, so it is killed then.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto left = [deadline] {
        return std::max(std::chrono::milliseconds(0),
                        std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now()));
    };
    if (connection_ && !connection_->closed() && chromium_.running() && limit.count() > 0) {
        const CdpMessage reply = connection_->SendAndWait("Browser.close", "", "", limit);
        MarkStartupPhase("browser-close-answered");
        // Closing in order: left to end while the caller goes on, when it wants to.
        if (handed && reply.ok() && left().count() > 0) {
            *handed = chromium_.Release();
            handed->deadline = deadline;
        }
        if (chromium_.running() && !chromium_.WaitForExit(left())) chromium_.Kill();
    }
    chromium_.Kill();
    MarkStartupPhase(handed && handed->valid() ? "chromium-left-to-end" : "chromium-ended");
    if (connection_) connection_->Stop();

    std::vector<DevtoolsBrowserPtr> browsers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& [session, browser] : browsers_) browsers.push_back(browser);
        browsers_.clear();
        initial_ = nullptr;
    }
    // Contexts are released on the renderer thread, which then ends; a call still waiting
    // for the child is not worth waiting for any more.
    if (renderer_host_) renderer_host_->CancelCalls();
    if (renderer_) {
        for (const auto& browser : browsers)
            renderer_->Post([this, browser] { CloseBrowserState(browser); });
        renderer_->Post([this] { SetRenderProcessHandler(nullptr); });
    }
    if (renderer_) renderer_->FinishAndStop();
    renderer_.reset();
    // The child has heard every release; it ends its side and exits.
    if (renderer_host_) renderer_host_->Shutdown(limit);
    MarkStartupPhase("renderer-child-ended");
    for (const auto& browser : browsers) browser->Invalidate();
    templates_.reset();
    io_.reset();
    file_.reset();
    network_.reset();
    ui_.Close();
}

void DevtoolsPlatform::RunMessageLoop() { ui_.Run(); }

bool DevtoolsPlatform::RunMessageLoopUntil(std::chrono::steady_clock::time_point deadline) {
    return ui_.Run(deadline);
}

bool DevtoolsPlatform::PostTaskImpl(ThreadId thread, Task task) {
    switch (thread) {
        case ThreadId::kUI:
            return ui_.Post(std::move(task));
        case ThreadId::kIO:
            return io_ && io_->Post(std::move(task));
        case ThreadId::kFile:
            return file_ && file_->Post(std::move(task));
        case ThreadId::kRenderer:
            return renderer_ && renderer_->Post(std::move(task));
        case ThreadId::kNetwork:
            return network_ && network_->Post(std::move(task));
    }
    return false;
}

bool DevtoolsPlatform::PostDelayedTaskImpl(ThreadId thread, Task task,
                                           std::chrono::milliseconds delay) {
    switch (thread) {
        case ThreadId::kUI:
            return ui_.PostDelayedTask(std::move(task), delay);
        case ThreadId::kIO:
            return io_ && io_->PostDelayedTask(std::move(task), delay);
        case ThreadId::kFile:
            return file_ && file_->PostDelayedTask(std::move(task), delay);
        case ThreadId::kRenderer:
            return renderer_ && renderer_->PostDelayedTask(std::move(task), delay);
        case ThreadId::kNetwork:
            return network_ && network_->PostDelayedTask(std::move(task), delay);
    }
    return false;
}

bool DevtoolsPlatform::CurrentlyOnImpl(ThreadId thread) const {
    return TaskQueue::Current() == static_cast<int>(thread);
}

CookieStore* DevtoolsPlatform::GetCookieStoreImpl() { return cookies_.get(); }

DevtoolsBrowserPtr DevtoolsPlatform::FindBySession(const std::string& session_id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = browsers_.find(session_id);
    return it == browsers_.end() ? nullptr : it->second;
}

std::vector<DevtoolsBrowserPtr> DevtoolsPlatform::GetBrowsers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<DevtoolsBrowserPtr> list;
    for (const auto& [session, browser] : browsers_)
        if (browser->client() || browser->IsValid()) list.push_back(browser);
    return list;
}

}  // namespace tav::browser::devtools
