// DevtoolsPlatform's browsers: made, driven and closed; the protocol events of their targets;
// the process messages between the browser and its pages. Start-up and shutdown are in
// devtools_platform.cc.
#include <rapidjson/document.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "common/log_helper.h"
#include "platform/browser/devtools/app_windows.h"
#include "platform/browser/devtools/browser_profile.h"
#include "platform/browser/devtools/cdp_json.h"
#include "platform/browser/devtools/devtools_certificates.h"
#include "platform/browser/devtools/devtools_cookie_store.h"
#include "platform/browser/devtools/devtools_offscreen.h"
#include "platform/browser/devtools/devtools_platform.h"
#include "platform/browser/devtools/left_document_frame.h"
#include "platform/browser/devtools/page_scripts.h"
#include "platform/browser/devtools/page_shim.h"
#include "platform/browser/devtools/server_cors.h"
#include "platform/browser/devtools/tavapp_addresses.h"
#include "platform/browser/page_call.h"
#include "platform/browser/startup_phases.h"
#include "platform/browser/thread.h"
#include "platform/browser/thread_check.h"
#include "platform/process/child_process.h"
#include "platform/process/desktop_schemes.h"

namespace tav::browser::devtools {

namespace {

// What the backend answers itself: every request of the front end's host, and every document
// load (so the client can allow or cancel each navigation); and the requests to the configured
// servers, whose replies the front end's documents may read.
// How long a window of the page waits, paused, for the popup rule at most.
constexpr std::chrono::milliseconds kHoldLimit{250};
// How often the pointer is looked at during a drag in a hosted window, and how long a drag may
// take at most.
constexpr std::chrono::milliseconds kDragLook{16};
constexpr std::chrono::seconds kDragLimit{120};

std::string FetchPatterns(const std::vector<std::string>& server_origins) {
    const std::string servers = ServerFetchPatterns(server_origins);
    return R"([{"urlPattern":"http://webapps/*","requestStage":"Request"},)"
           R"({"urlPattern":"*","resourceType":"Document","requestStage":"Request"})" +
           (servers.empty() ? "" : "," + servers) + "]";
}

// The start-up marks of the first page: its navigation, then its load (the empty document
// the browser starts with also fires one).
std::atomic<bool> first_navigation_marked{false}, first_load_marked{false};
void MarkFirstNavigation() {
    if (StartupPhasesOn() && !first_navigation_marked.exchange(true))
        MarkStartupPhase("first-navigation");
}
void MarkFirstLoad() {
    if (StartupPhasesOn() && first_navigation_marked.load() && !first_load_marked.exchange(true))
        MarkStartupPhase("first-page-loaded");
}

}  // namespace

// ---- browsers ----

void DevtoolsPlatform::CreateBrowser(std::shared_ptr<BrowserClient> client,
                                     const std::string& url) {
    const std::string mapped = MapSchemeUrl(url);
    DevtoolsBrowserPtr browser;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (initial_) browser = std::exchange(initial_, nullptr);
    }
    auto claim = [this, client, mapped](const DevtoolsBrowserPtr& b, bool first) {
        b->set_client(client);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            b->first_url = mapped;
        }
        b->web_documents.Allow(mapped);
        PostTask(ThreadId::kUI, [b] {
            if (auto c = b->client()) c->OnAfterCreated(b);
        });
        if (client && client->GetRenderHandler()) {
            // Rendered off-screen: frames and input go through the protocol, once the client
            // knows its browser (it answers the view's questions from then on).
            auto offscreen =
                std::make_shared<DevtoolsOffscreen>(connection_.get(), b, b->session_id());
            b->SetOffscreen(offscreen);
            PostTask(ThreadId::kUI, [offscreen] { offscreen->Start(); });
        }
        PostTask(ThreadId::kRenderer, [this, b] { AnnounceBrowser(b); });
        // A further window of the program's shows as it is (the first is hosted).
        if (!first) ShowPageWindow(b);
        {
            // The page must have its script and interception before the first document.
            std::lock_guard<std::mutex> lock(mutex_);
            if (!b->ready) {
                b->pending_url = mapped;
                return;
            }
        }
        MarkFirstNavigation();
        connection_->Send("Page.navigate", JsonObject().Add("url", mapped).Text(), b->session_id());
    };
    if (browser) {
        claim(browser, true);
        return;
    }
    // A further window: its page attaches (and waits) before createTarget answers or after.
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++creating_;
    }
    connection_->Send("Target.createTarget",
                      JsonObject().Add("url", "about:blank").Add("newWindow", true).Text(), "",
                      [this, claim](const CdpMessage& reply) {
                          {
                              std::lock_guard<std::mutex> lock(mutex_);
                              --creating_;
                          }
                          if (!reply.ok()) return;
                          const std::string target = GetString(*reply.value, "targetId");
                          DevtoolsBrowserPtr found;
                          {
                              std::lock_guard<std::mutex> lock(mutex_);
                              for (auto& [session, b] : browsers_)
                                  if (b->target_id() == target) found = b;
                          }
                          if (found) claim(found, false);
                      });
}

void DevtoolsPlatform::LoadURL(const BrowserPtr& browser, const std::string& url) {
    auto b = std::dynamic_pointer_cast<DevtoolsBrowser>(browser);
    if (!b || !b->IsValid() || !connection_) return;
    b->web_documents.Allow(MapSchemeUrl(url));
    connection_->Send("Page.navigate", JsonObject().Add("url", MapSchemeUrl(url)).Text(),
                      b->session_id());
}

void DevtoolsPlatform::LoadURLInFrame(const FramePtr& frame, const std::string& url) {
    auto f = std::dynamic_pointer_cast<DevtoolsFrame>(frame);
    auto b = f ? std::dynamic_pointer_cast<DevtoolsBrowser>(f->GetBrowser()) : nullptr;
    if (!b || !b->IsValid() || !f->IsValid() || !connection_) return;
    b->web_documents.Allow(MapSchemeUrl(url));
    // A frame of another site is a target of its own, navigated in its own session.
    if (const std::string session = SubTargetSession(f->cdp_id()); !session.empty()) {
        connection_->Send("Page.navigate", JsonObject().Add("url", MapSchemeUrl(url)).Text(),
                          session);
        return;
    }
    connection_->Send("Page.navigate",
                      JsonObject().Add("url", MapSchemeUrl(url)).Add("frameId", f->cdp_id()).Text(),
                      b->session_id());
}

void DevtoolsPlatform::ExecuteScript(const BrowserPtr& browser, const std::string& script) {
    auto b = std::dynamic_pointer_cast<DevtoolsBrowser>(browser);
    if (!b || !b->IsValid() || !connection_ || !b->GetMainFrame()) return;
    // Without a context id the page's main frame runs it, in the document's own world.
    // As the user's own action: what it opens is not taken for an unasked popup.
    connection_->Send("Runtime.evaluate",
                      JsonObject().Add("expression", script).Add("userGesture", true).Text(),
                      b->session_id());
}

void DevtoolsPlatform::CloseBrowser(const BrowserPtr& browser, bool force) {
    auto b = std::dynamic_pointer_cast<DevtoolsBrowser>(browser);
    if (!b || !connection_) return;
    if (force) {
        connection_->Send("Target.closeTarget",
                          JsonObject().Add("targetId", b->target_id()).Text());
    } else {
        connection_->Send("Page.close", "", b->session_id());
    }
}

void DevtoolsPlatform::ShowDevTools(const BrowserPtr& browser) {
    auto b = std::dynamic_pointer_cast<DevtoolsBrowser>(browser);
    if (!b || !b->IsValid() || !connection_) return;
    connection_->Send("Target.openDevTools", JsonObject().Add("targetId", b->target_id()).Text());
}

void DevtoolsPlatform::GoBack(const BrowserPtr& browser) {
    auto b = std::dynamic_pointer_cast<DevtoolsBrowser>(browser);
    if (!b || !b->IsValid() || !connection_) return;
    // The history entry before the current one, whatever document shows now.
    std::weak_ptr<DevtoolsBrowser> weak = b;
    connection_->Send(
        "Page.getNavigationHistory", "", b->session_id(), [this, weak](const CdpMessage& reply) {
            auto browser = weak.lock();
            if (!reply.ok() || !browser) return;
            const int64_t current = GetInt(*reply.value, "currentIndex", -1);
            auto entries = reply.value->FindMember("entries");
            if (current <= 0 || entries == reply.value->MemberEnd() || !entries->value.IsArray() ||
                static_cast<rapidjson::SizeType>(current) > entries->value.Size())
                return;
            const int64_t entry =
                GetInt(entries->value[static_cast<rapidjson::SizeType>(current - 1)], "id", -1);
            if (entry < 0) return;
            connection_->Send("Page.navigateToHistoryEntry",
                              JsonObject().Add("entryId", entry).Text(), browser->session_id());
        });
}

std::string DevtoolsPlatform::EvaluateInMainFrame(const BrowserPtr& browser,
                                                  const std::string& expression,
                                                  std::chrono::milliseconds timeout,
                                                  bool user_gesture) {
    auto b = std::dynamic_pointer_cast<DevtoolsBrowser>(browser);
    if (!b || !b->IsValid() || !connection_ || connection_->OnReaderThread()) return "";
    CdpMessage reply = connection_->SendAndWait("Runtime.evaluate",
                                                JsonObject()
                                                    .Add("expression", expression)
                                                    .Add("returnByValue", true)
                                                    .Add("userGesture", user_gesture)
                                                    .Text(),
                                                b->session_id(), timeout);
    if (!reply.ok()) return "";
    const rapidjson::Value* result = GetObject(*reply.value, "result");
    if (!result) return "";
    auto value = result->FindMember("value");
    if (value == result->MemberEnd()) return "";
    return JsonText(value->value);
}

bool DevtoolsPlatform::IsDraggableAt(const BrowserPtr& browser, int x, int y,
                                     std::chrono::milliseconds timeout) {
    const std::string expression =
        ScriptCall(page_scripts::kDraggableAt, {std::to_string(x), std::to_string(y)});
    return EvaluateInMainFrame(browser, expression, timeout) == "true";
}

std::string DevtoolsPlatform::CaptureScreenshot(const BrowserPtr& browser,
                                                std::chrono::milliseconds timeout) {
    auto b = std::dynamic_pointer_cast<DevtoolsBrowser>(browser);
    if (!b || !connection_) return "";
    CdpMessage reply =
        connection_->SendAndWait("Page.captureScreenshot", JsonObject().Add("format", "png").Text(),
                                 b->session_id(), timeout);
    return reply.ok() ? Base64Decode(GetString(*reply.value, "data")) : "";
}

// ---- events (reader thread) ----

void DevtoolsPlatform::OnMainFramePainted(const DevtoolsBrowserPtr& browser,
                                          const std::string& session) {
    const auto tell = [browser] {
        tav::browser::PostTask(ThreadId::kUI, [browser] {
            if (auto c = browser->client()) c->OnFirstPaint(browser);
        });
    };
    // The renderer has painted; the browser puts that frame into the window a little later, and
    // a loaded machine's compositor takes a while: the program is told once the page has drawn
    // twice more, by when the window holds the page and not the browser's empty background. Any
    // answer tells (the window's own wait is the bound of a page that never draws again).
    if (!connection_->Send("Runtime.evaluate",
                           JsonObject()
                               .Add("expression", page_scripts::kTwoFramesDrawn)
                               .Add("awaitPromise", true)
                               .Add("returnByValue", true)
                               .Text(),
                           session, [tell](const CdpMessage&) { tell(); }))
        tell();
}

void DevtoolsPlatform::OnEvent(const CdpMessage& event) {
    const std::string& method = event.method;
    const rapidjson::Value& params = *event.value;
    if (method == "Target.attachedToTarget") {
        OnAttached(event);
        return;
    }
    if (method == "Target.targetCreated" || method == "Target.targetInfoChanged") {
        OnTargetInfo(params);
        return;
    }
    if (method == "Target.detachedFromTarget") {
        OnSubTargetDetached(GetString(params, "sessionId"));
        OnDetached(GetString(params, "sessionId"));
        return;
    }
    if (method == "Fetch.authRequired") {
        // No sign-in dialog of the browser's: the request goes on without credentials, as if
        // the user had cancelled.
        connection_->Send("Fetch.continueWithAuth",
                          JsonObject()
                              .Add("requestId", GetString(params, "requestId"))
                              .Raw("authChallengeResponse", R"({"response":"CancelAuth"})")
                              .Text(),
                          event.session_id);
        return;
    }
    if (method == "Fetch.requestPaused" && IsSubTarget(event.session_id)) {
        OnSubTargetRequest(event.session_id, params);
        return;
    }
    // A frame of another site asks for an address the browser does not load: its page decides,
    // as for its own frames.
    if (method == "Page.frameRequestedNavigation" && IsSubTarget(event.session_id)) {
        if (DevtoolsBrowserPtr owner = SubTargetOwner(event.session_id))
            OnRequestedNavigation(owner, GetString(params, "url"));
        return;
    }
    if (IsSubTarget(event.session_id)) {
        DevtoolsBrowserPtr owner = SubTargetOwner(event.session_id);
        if (!owner) return;
        // A window a frame of another site opens is its page's; so is what the frame's window
        // rules tell.
        if (method == "Page.windowOpen") {
            OnWindowOpen(owner->target_id(), GetString(params, "url"));
        } else if (method == "Runtime.bindingCalled" &&
                   GetString(params, "name") == tell_binding_) {
            OnWindowRulesTold(owner, GetString(params, "payload"));
        } else if (method == "Page.frameNavigated") {
            if (const rapidjson::Value* frame = GetObject(params, "frame")) {
                // The page knows the frame (its own frame tree names it), not its address,
                // which only the frame's own target tells.
                if (auto f = owner->FindFrame(GetString(*frame, "id")))
                    f->SetURL(GetString(*frame, "url"));
                OnFrameErrorPage(owner, *frame);
            }
        } else if (method == "Inspector.targetCrashed") {
            OnSubFrameCrashed(owner, event.session_id);
        }
        return;
    }
    DevtoolsBrowserPtr browser = FindBySession(event.session_id);
    if (!browser) return;
    if (method == "Page.screencastFrame" || method == "Input.dragIntercepted") {
        if (auto offscreen = browser->offscreen()) {
            offscreen->OnEvent(event);
        } else if (method == "Input.dragIntercepted") {
            if (const rapidjson::Value* data = GetObject(params, "data"))
                FollowWindowedDrag(std::make_shared<WindowedDrag>(WindowedDrag{
                    browser, JsonText(*data), std::chrono::steady_clock::now() + kDragLimit}));
        }
        return;
    }
    if (method == "Page.loadEventFired") MarkFirstLoad();
    if (method == "Page.loadEventFired")
        if (auto offscreen = browser->offscreen()) offscreen->OnEvent(event);
    if (method == "Fetch.requestPaused") {
        OnRequestPaused(browser, event);
    } else if (method == "Page.frameNavigated") {
        if (const rapidjson::Value* frame = GetObject(params, "frame")) {
            OnFrameNavigated(browser, *frame);
            OnFrameErrorPage(browser, *frame);
        }
    } else if (method == "Page.windowOpen") {
        OnWindowOpen(browser->target_id(), GetString(params, "url"));
    } else if (method == "Page.lifecycleEvent") {
        if (GetString(params, "name") == "firstPaint" &&
            GetString(params, "frameId") == browser->target_id())
            OnMainFramePainted(browser, event.session_id);
    } else if (method == "Page.frameStoppedLoading") {
        if (auto frame = browser->FindFrame(GetString(params, "frameId"))) {
            PostTask(ThreadId::kUI, [browser, frame] {
                if (auto c = browser->client()) c->OnLoadEnd(browser, frame);
            });
        }
    } else if (method == "Page.frameRequestedNavigation") {
        OnRequestedNavigation(browser, GetString(params, "url"));
    } else if (method == "Page.javascriptDialogOpening") {
        OnJavaScriptDialog(browser, params);
    } else if (method == "Page.javascriptDialogClosed") {
        OnJavaScriptDialogClosed(browser);
    } else if (method == "Security.certificateError") {
        OnCertificateError(browser, params);
    } else if (method == "Page.frameAttached") {
        browser->GetOrAddFrame(GetString(params, "frameId"), false);
    } else if (method == "Page.frameDetached") {
        if (GetString(params, "reason") == "swap") return;  // moves to another process, stays
        browser->document_requests.erase(GetString(params, "frameId"));
        if (auto frame = browser->RemoveFrame(GetString(params, "frameId"))) {
            PostTask(ThreadId::kRenderer,
                     [this, browser, frame] { ReleaseDocument(browser, frame); });
        }
    } else if (method == "Runtime.executionContextCreated") {
        const rapidjson::Value* context = GetObject(params, "context");
        const rapidjson::Value* aux = context ? GetObject(*context, "auxData") : nullptr;
        if (!aux || !GetBool(*aux, "isDefault")) return;  // only the page's own world
        std::string frame_id = GetString(*aux, "frameId");
        int64_t id = GetInt(*context, "id");
        if (GetString(*context, "origin") == kWebAppsOrigin)
            browser->AddWebAppsContext(id, frame_id);
        PostTask(ThreadId::kRenderer,
                 [this, browser, frame_id, id] { OnContextCreated(browser, frame_id, id); });
    } else if (method == "Runtime.executionContextDestroyed") {
        int64_t id = GetInt(params, "executionContextId");
        browser->RemoveContext(id);
        PostTask(ThreadId::kRenderer, [this, browser, id] { OnContextDestroyed(browser, id); });
    } else if (method == "Runtime.bindingCalled") {
        OnBindingCalled(browser, params);
    } else if (method == "Runtime.executionContextsCleared") {
        // The main frame has a new document: the frames of the old one went with it. The
        // protocol tells no detach for them (nor for frames of other sites, which it reports in
        // their own sessions), so they are dropped here; else every page a session loads would
        // leave its frames behind, and each later load would release their documents again.
        browser->ClearContexts();
        std::vector<DevtoolsFramePtr> frames = browser->Frames();
        for (const auto& frame : frames) {
            if (frame->IsMain()) continue;
            browser->document_requests.erase(frame->cdp_id());
            browser->RemoveFrame(frame->cdp_id());
        }
        PostTask(ThreadId::kRenderer, [this, browser, frames] {
            for (const auto& frame : frames) ReleaseDocument(browser, frame);
        });
    } else if (method == "Runtime.consoleAPICalled") {
        OnConsoleApiCalled(browser, params);
    } else if (method == "Inspector.targetCrashed") {
        browser->ClearContexts();
        // A crashed renderer announces no releases; its contexts just end.
        PostTask(ThreadId::kRenderer, [this, browser] { DropDocuments(browser); });
        PostTask(ThreadId::kUI, [browser] {
            if (auto c = browser->client()) c->OnRenderProcessTerminated(browser, true);
        });
    }
}

void DevtoolsPlatform::OnAttached(const CdpMessage& event) {
    const rapidjson::Value& params = *event.value;
    const rapidjson::Value* info = GetObject(params, "targetInfo");
    const std::string session = GetString(params, "sessionId");
    if (!info || session.empty()) return;
    if (GetString(*info, "type") != "page" || !event.session_id.empty()) {
        // Frames of other sites, workers and the like (and whatever a page starts besides):
        // they run, but reach nothing of the front end's.
        OnSubTargetAttached(event.session_id, session, GetString(*info, "type"),
                            GetString(*info, "targetId"));
        return;
    }
    const std::string target = GetString(*info, "targetId");
    const std::string opener_id = GetString(*info, "openerId");
    // One of Chromium's own pages (a new tab page, settings, developer tools, page source)
    // goes before it runs, outside debug mode.
    const std::string url = GetString(*info, "url");
    const bool browser_page = IsBrowserPageUrl(url);
    if (browser_page && CloseBrowserPage(target, url)) return;
    DevtoolsBrowserPtr browser;
    DevtoolsBrowserPtr opener;
    std::optional<PendingWindow> window;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const bool first = next_browser_id_ == 1;
        browser =
            std::make_shared<DevtoolsBrowser>(this, next_browser_id_++, target, session, true);
        browsers_[session] = browser;
        if (!opener_id.empty()) {
            for (auto& [s, b] : browsers_)
                if (b->target_id() == opener_id) opener = b;
            window = TakePendingWindowLocked(opener_id);
        }
        // A page that is neither the browser's first nor one the program asked for, and whose
        // opener is not told (a link opened in a new tab, a window opened without its opener):
        // a window of the page all the same, which the popup rule decides on. None of them is
        // left to run unasked.
        if (!opener && !first && creating_ == 0 && !browser_page) opener = FallbackOpenerLocked();
    }
    // A window the page opened for a known address is decided on now, before anything runs in
    // it: it stays paused until then (and so does an opener that runs in the same renderer),
    // and one the rule does not keep is closed unseen by the program. (An empty one that a form
    // is sent into waits for the form, its first document.)
    const bool hold = opener && window && !window->form;
    if (hold) browser->held = true;
    browser->GetOrAddFrame(target, true);
    const std::string& s = session;
    connection_->Send("Page.enable", "", s);
    // The main frame's first paint tells the program when its window may show the page.
    connection_->Send("Page.setLifecycleEventsEnabled", JsonObject().Add("enabled", true).Text(),
                      s);
    connection_->Send("Runtime.enable", "", s);
    connection_->Send("Inspector.enable", "", s);
    // The binding is there in every document before any script runs; the page script takes it.
    connection_->Send("Runtime.addBinding", JsonObject().Add("name", binding_name_).Text(), s);
    connection_->Send("Runtime.addBinding",
                      JsonObject()
                          .Add("name", tell_binding_)
                          .Add("executionContextName", kWindowRulesWorld)
                          .Text(),
                      s);
    connection_->Send("Page.addScriptToEvaluateOnNewDocument",
                      JsonObject().Add("source", shim_source_).Text(), s);
    connection_->Send("Page.addScriptToEvaluateOnNewDocument",
                      JsonObject().Add("source", AppWindowsScriptSource()).Text(), s);
    connection_->Send(
        "Page.addScriptToEvaluateOnNewDocument",
        JsonObject().Add("source", window_rules_source_).Add("worldName", kWindowRulesWorld).Text(),
        s);
    connection_->Send("Page.addScriptToEvaluateOnNewDocument",
                      JsonObject().Add("source", TavappAddressScriptSource()).Text(), s);
    connection_->Send("Page.addScriptToEvaluateOnNewDocument",
                      JsonObject().Add("source", NoPeerConnectionScriptSource()).Text(), s);
    // A server's question for a user name and password comes here instead of the browser's
    // sign-in dialog, and is refused (Fetch.authRequired).
    connection_->Send("Fetch.enable",
                      JsonObject()
                          .Raw("patterns", FetchPatterns(options_.server_origins))
                          .Add("handleAuthRequests", true)
                          .Text(),
                      s);
    // Its frames of other sites and its workers are attached before they run (see
    // OnSubTargetAttached).
    connection_->Send("Target.setAutoAttach", AutoAttachParams(), s);
    // A file chooser the page starts shows nothing: it is cancelled as the user would.
    connection_->Send("Page.setInterceptFileChooserDialog",
                      JsonObject().Add("enabled", true).Add("cancel", true).Text(), s);
    // A drag the page starts stays the program's: Chromium would offer what is dragged to
    // every program of the desktop (see FollowWindowedDrag; an off-screen page's drags go
    // through its view).
    connection_->Send("Input.setInterceptDrags", JsonObject().Add("enabled", true).Text(), s);
    // Certificate errors come here instead of Chromium's warning page; each is cancelled.
    connection_->Send("Security.enable", "", s);
    connection_->Send("Security.setOverrideCertificateErrors",
                      JsonObject().Add("override", true).Text(), s);
    if (!hold) ResumeTarget(browser);

    if (opener) {
        browser->opener = opener;
        if (hold) {
            PostTask(ThreadId::kUI, [this, browser, opener, url = window->url] {
                DecideWindowAtCreation(browser, opener, url);
            });
            // An opener in the same renderer waits with its window: should the UI thread be
            // busy for long (or wait for that very page), the window runs undecided meanwhile
            // and goes when the decision comes.
            std::weak_ptr<DevtoolsBrowser> weak = browser;
            PostDelayedTask(
                ThreadId::kIO,
                [this, weak] {
                    if (auto b = weak.lock(); b && b->held) ResumeTarget(b);
                },
                kHoldLimit);
            return;
        }
        // A popup belongs to its opener's client, which decides on its first document.
        browser->popup_undecided = true;
        AdoptPopup(browser, opener);
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (next_browser_id_ == 2 && !initial_) {
        MarkStartupPhase("first-page-attached");
        initial_ = browser;
        cv_.notify_all();
    }
}

void DevtoolsPlatform::FollowWindowedDrag(const std::shared_ptr<WindowedDrag>& drag) {
    // A drag in a window the program hosts goes on inside the page, following the pointer
    // over the window, and ends where the button is let go: dropped there when that is over
    // the page, cancelled otherwise. Nothing of it is offered outside. A window whose pointer
    // the program cannot follow (one of Chromium's own) ends its drags at once.
    DevtoolsBrowserPtr browser = drag->browser;
    HostWindow* host = browser->IsValid() ? browser->GetHost() : nullptr;
    int x = 0, y = 0;
    bool down = false;
    const bool known = host && host->GetPointer(&x, &y, &down);
    const Rect bounds = known ? host->GetBounds() : Rect{};
    const bool inside = known && x >= 0 && y >= 0 && x < bounds.width && y < bounds.height;
    auto dispatch = [&](const char* type, int at_x, int at_y) {
        connection_->Send("Input.dispatchDragEvent",
                          JsonObject()
                              .Add("type", type)
                              .Add("x", at_x)
                              .Add("y", at_y)
                              .Raw("data", drag->data)
                              .Text(),
                          browser->session_id());
    };
    if (!known || !down || std::chrono::steady_clock::now() > drag->until) {
        if (known && !down && inside && drag->entered) {
            dispatch("drop", x, y);
        } else {
            dispatch("dragCancel", std::max(0, drag->x), std::max(0, drag->y));
        }
        return;
    }
    if (inside && (!drag->entered || x != drag->x || y != drag->y)) {
        dispatch(drag->entered ? "dragOver" : "dragEnter", x, y);
        drag->entered = true;
        drag->x = x;
        drag->y = y;
    }
    PostDelayedTask(
        ThreadId::kIO, [this, drag] { FollowWindowedDrag(drag); }, kDragLook);
}

void DevtoolsPlatform::ResumeTarget(const DevtoolsBrowserPtr& browser) {
    std::weak_ptr<DevtoolsBrowser> weak = browser;
    connection_->Send("Runtime.runIfWaitingForDebugger", "", browser->session_id(),
                      [this, weak](const CdpMessage&) {
                          auto b = weak.lock();
                          if (!b) return;
                          std::string url;
                          {
                              std::lock_guard<std::mutex> lock(mutex_);
                              b->ready = true;
                              url = std::exchange(b->pending_url, "");
                          }
                          if (!url.empty()) MarkFirstNavigation();
                          if (!url.empty())
                              connection_->Send("Page.navigate",
                                                JsonObject().Add("url", url).Text(),
                                                b->session_id());
                      });
}

void DevtoolsPlatform::AdoptPopup(const DevtoolsBrowserPtr& browser,
                                  const DevtoolsBrowserPtr& opener) {
    browser->set_client(opener->client());
    PostTask(ThreadId::kUI, [browser] {
        if (auto c = browser->client()) c->OnAfterCreated(browser);
    });
    PostTask(ThreadId::kRenderer, [this, browser] { AnnounceBrowser(browser); });
}

void DevtoolsPlatform::DecideWindowAtCreation(const DevtoolsBrowserPtr& browser,
                                              const DevtoolsBrowserPtr& opener,
                                              const std::string& url) {
    TAV_DCHECK_CURRENTLY_ON(kUI);
    auto client = opener->client();
    // A link the client took for a window of its own (a new tab) needs no popup decision.
    const bool own_window = opener->new_tab.Take(url, std::chrono::steady_clock::now());
    if (!own_window && (!client || client->OnBeforePopup(opener, url))) {
        // A window the opener made in its own renderer holds the opener while it waits: closed
        // first, it is let go then, and the opener goes on with a closed window.
        connection_->Send("Target.closeTarget",
                          JsonObject().Add("targetId", browser->target_id()).Text());
        connection_->Send("Runtime.runIfWaitingForDebugger", "", browser->session_id());
        return;
    }
    browser->held = false;
    AdoptPopup(browser, opener);
    ShowPageWindow(browser);
    ResumeTarget(browser);
}

void DevtoolsPlatform::ShowPageWindow(const DevtoolsBrowserPtr& browser) {
    if (!page_window_shown_ || !connection_) return;
    const std::string target = browser->target_id();
    connection_->Send("Browser.getWindowForTarget", JsonObject().Add("targetId", target).Text(), "",
                      [this, target](const CdpMessage& reply) {
                          const rapidjson::Value* b =
                              reply.ok() ? GetObject(*reply.value, "bounds") : nullptr;
                          if (!b) return;
                          page_window_shown_(target, Rect{static_cast<int>(GetInt(*b, "left")),
                                                          static_cast<int>(GetInt(*b, "top")),
                                                          static_cast<int>(GetInt(*b, "width")),
                                                          static_cast<int>(GetInt(*b, "height"))});
                      });
}

std::optional<DevtoolsPlatform::PendingWindow> DevtoolsPlatform::TakePendingWindowLocked(
    const std::string& opener_target) {
    auto it = pending_windows_.find(opener_target);
    if (it == pending_windows_.end()) return std::nullopt;
    PendingWindow window = it->second;
    pending_windows_.erase(it);
    // The window is made in the same step of the browser as its announcement; an old one was
    // refused (a popup without the user's click) and made no window.
    if (std::chrono::steady_clock::now() - window.at > std::chrono::seconds(10))
        return std::nullopt;
    return window;
}

void DevtoolsPlatform::OnWindowOpen(const std::string& opener_target, const std::string& url) {
    if (opener_target.empty()) return;
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    PendingWindow window{url, false, now};
    if (auto form = form_windows_.find(opener_target); form != form_windows_.end()) {
        window.form = now - form->second < std::chrono::seconds(5);
        form_windows_.erase(form);
    }
    pending_windows_[opener_target] = window;
}

void DevtoolsPlatform::OnWindowRulesTold(const DevtoolsBrowserPtr& browser,
                                         const std::string& payload) {
    rapidjson::Document told;
    if (told.Parse(payload.c_str()).HasParseError() || !told.IsObject()) return;
    if (const std::string url = GetString(told, "navigate"); !url.empty()) {
        OnRequestedNavigation(browser, url);
    } else if (GetBool(told, "formWindow")) {
        std::lock_guard<std::mutex> lock(mutex_);
        form_windows_[browser->target_id()] = std::chrono::steady_clock::now();
    }
}

void DevtoolsPlatform::OnDetached(const std::string& session_id) {
    DevtoolsBrowserPtr browser;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = browsers_.find(session_id);
        if (it == browsers_.end()) return;
        browser = it->second;
        browsers_.erase(it);
        if (initial_ == browser) initial_ = nullptr;
    }
    if (page_window_gone_) page_window_gone_(browser->target_id());
    // A dialog it still showed goes with it.
    OnJavaScriptDialogClosed(browser);
    // A window closed before it was kept was never announced to anyone.
    if (browser->held) return;
    // The renderer side is cleaned up even when no UI loop runs any more (shut-down), so the
    // client is taken now for the notice.
    auto client = browser->client();
    PostTask(ThreadId::kUI, [browser, client] {
        if (client) client->OnBeforeClose(browser);
    });
    PostTask(ThreadId::kRenderer, [this, browser] { CloseBrowserState(browser); });
}

void DevtoolsPlatform::OnConnectionClosed() {
    std::vector<std::string> sessions;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& [session, browser] : browsers_) sessions.push_back(session);
        // Closed in order, the browser lets every page go before it ends; gone with pages
        // still open and unasked, it was killed or crashed.
        if (!shut_down_ && !sessions.empty()) browser_crashed_ = true;
        cv_.notify_all();
    }
    for (const auto& session : sessions) OnDetached(session);
}

void DevtoolsPlatform::OnCertificateError(const DevtoolsBrowserPtr& browser,
                                          const rapidjson::Value& params) {
    // The request never reaches the server: the handshake is all it got.
    connection_->Send(
        "Security.handleCertificateError",
        JsonObject().Add("eventId", GetInt(params, "eventId")).Add("action", "cancel").Text(),
        browser->session_id());
    const std::string url = GetString(params, "requestURL");
    const CertError error = CertErrorForType(GetString(params, "errorType"));
    // Only a document load is told (the framework asks about navigations); a sub-resource is
    // just cancelled. A sub-frame's document fails in its frame with the error.
    DevtoolsFramePtr frame;
    for (const auto& [frame_id, requested] : browser->document_requests) {
        if (requested != url) continue;
        DevtoolsFramePtr f = browser->FindFrame(frame_id);
        if (f && (!frame || f->IsMain())) frame = f;
    }
    if (!frame) return;
    if (!frame->IsMain()) {
        PostTask(ThreadId::kUI, [browser, frame, error, url] {
            if (auto c = browser->client())
                c->OnLoadError(browser, frame, error.code, error.name, url);
        });
        return;
    }
    // The protocol tells no certificate of a cancelled load: it is read from the server.
    PostTask(ThreadId::kFile, [this, browser, error, url] {
        CertificateInfo info =
            CertificateInfoFromChain(FetchServerCertificates(url, std::chrono::milliseconds(5000)));
        info.cert_status = error.cert_status;
        PostTask(ThreadId::kUI, [browser, error, url, info] {
            if (auto c = browser->client()) c->OnCertificateError(browser, error.code, url, info);
        });
    });
}

namespace {

// The schemes the browser loads itself; every other one belongs to an application of the
// desktop.
bool LoadedByTheBrowser(const std::string& url) {
    const std::size_t colon = url.find(':');
    if (colon == std::string::npos) return true;
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* own : {"http", "https", "data", "blob", "about", "javascript", "file",
                            "filesystem", "ws", "wss", "chrome", "devtools", "tavapp"})
        if (scheme == own) return true;
    return false;
}

// The desktop's opener gets one plain address (no spaces, no control characters, no option),
// at most one a second, shared with the program's other roads to the desktop, and only when a
// program of the desktop that is no web browser is associated with the address's scheme: with
// none, the opener would hand the address to the web browser, which would open over the
// program's window (as the operating system the program was made for opens such an address
// only with the program registered for its scheme). The desktop is asked at most once a second
// too (its lookup runs a program of its own). What is not opened is logged.
void OpenOnTheDesktop(const std::string& url) {
    if (url.empty() || url.size() > 2048 || url[0] == '-') return;
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f) return;
    std::string scheme = url.substr(0, url.find(':'));
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto refuse = [&scheme](const std::string& why) {
        std::fprintf(stderr, "devtools backend: a %s: address is not handed to the desktop: %s\n",
                     scheme.c_str(), why.c_str());
        TAV_LOG("a %s: address is not handed to the desktop: %s", scheme.c_str(), why.c_str());
    };
    static tav::RateGate asking(std::chrono::seconds(1));
    if (!asking.Pass()) {
        refuse("one a second at most");
        return;
    }
    const tav::SchemeHandler handler = tav::FindSchemeHandler(scheme);
    if (handler.entry.empty()) {
        refuse(handler.refusal);
        return;
    }
    tav::ProcessOptions options;
    options.argv = {"xdg-open", url};
    options.searchPath = true;
    int error = 0;
    if (tav::SpawnDesktopOpener(options, &error) < 0)
        refuse(error == EAGAIN ? "one a second at most" : "the desktop's opener did not start");
}

}  // namespace

void DevtoolsPlatform::OnRequestedNavigation(const DevtoolsBrowserPtr& browser,
                                             const std::string& url) {
    if (LoadedByTheBrowser(url)) return;
    PostTask(ThreadId::kUI, [this, browser, url] {
        // The desktop is asked which program takes the address on the file thread: its lookup
        // runs a program of its own.
        if (auto c = browser->client(); c && c->OnProtocolExecution(browser, url))
            PostTask(ThreadId::kFile, [url] { OpenOnTheDesktop(url); });
    });
}

void DevtoolsPlatform::OnFrameNavigated(const DevtoolsBrowserPtr& browser,
                                        const rapidjson::Value& frame) {
    const std::string id = GetString(frame, "id");
    const bool is_main = GetString(frame, "parentId").empty();
    const std::string url = GetString(frame, "url");
    if (auto f = browser->GetOrAddFrame(id, is_main)) {
        f->SetURL(url);
        f->SetName(GetString(frame, "name"));
    }
    if (is_main) LeaveStartDocument(browser, url);
}

void DevtoolsPlatform::LeaveStartDocument(const DevtoolsBrowserPtr& browser,
                                          const std::string& url) {
    // The page's first document of the program's takes the history entry of the empty one it
    // started with: going back from it leads nowhere. Should the empty one still show again
    // (a step back that was on its way before the history was cut), the program's first
    // address is loaded again in its place.
    const bool start = url.empty() || url == kAppStartUrl || url == "about:blank";
    bool first_shown = false;
    std::string again;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (browser->first_url.empty()) return;
        if (!start) {
            first_shown = !browser->left_start;
            browser->left_start = true;
        } else if (browser->left_start) {
            again = browser->first_url;
            browser->left_start = false;
        }
    }
    if (first_shown) connection_->Send("Page.resetNavigationHistory", "", browser->session_id());
    if (again.empty()) return;
    std::fprintf(stderr,
                 "devtools backend: the page went back to its empty start document; "
                 "its first page is loaded again\n");
    browser->web_documents.Allow(again);
    connection_->Send("Page.navigate", JsonObject().Add("url", again).Text(),
                      browser->session_id());
}

// ---- process messages ----

void DevtoolsPlatform::SendToBrowserProcess(const DevtoolsBrowserPtr& browser,
                                            const DevtoolsFramePtr& frame,
                                            ProcessMessagePtr message) {
    std::weak_ptr<DevtoolsFrame> weak_frame = frame;
    PostTask(ThreadId::kUI, [browser, weak_frame, message, key = PageCallScope::Current(),
                             settled = PageCallScope::CurrentSettled(),
                             document = PageCallScope::CurrentDocument()] {
        auto client = browser->client();
        if (!client) return;
        // The sending frame may be gone by now; the receiver then gets none.
        FramePtr f;
        if (auto locked = weak_frame.lock(); locked && locked->IsValid()) f = locked;
        // A call of a document the frame has left (made while it was being left).
        f = LeftDocumentFrame::For(f, document);
        PageCallScope call(key, settled, document);
        client->OnProcessMessageReceived(browser, f, ProcessId::kRenderer, message);
    });
}

bool DevtoolsPlatform::SendToRenderer(const DevtoolsBrowserPtr& browser,
                                      const DevtoolsFramePtr& frame, ProcessMessagePtr message) {
    if (!frame || !message) return true;
    // For the renderer child the message is written out here, so that its sender learns at
    // once whether the channel carries it (the frame's own fields come on top).
    std::string args;
    if (renderer_host_) {
        args = ListValueToJson(message->GetArgumentList());
        if (args.size() + message->GetName().size() + frame->GetURL().size() + 1024 >
            kMaxChannelFrame) {
            std::fprintf(stderr,
                         "devtools backend: a message to the page (%zu bytes) is too large to "
                         "deliver\n",
                         args.size());
            return false;
        }
    }
    RunOnRenderer([this, browser, frame, message, args = std::move(args),
                   generation = told_generation_.load()] {
        ProcessMessageToRenderer(browser, frame, message, args, generation);
    });
    return true;
}

bool DevtoolsPlatform::RunOnRenderer(Task task) {
    // Only with a renderer child: then the renderer thread's part is to forward to it. In this
    // process the task would run the renderer side's handlers, which may wait for the browser.
    if (renderer_host_ && renderer_ && renderer_->TryRunHere(task)) return true;
    return PostTask(ThreadId::kRenderer, std::move(task));
}

bool DevtoolsPlatform::RunOnUiFromChild(Task task) {
    // The UI thread is taken before the reading is handed on: the frames that follow, read by
    // the other thread from then on, find it busy and queue their tasks behind this one.
    if (renderer_host_ && ui_.TryRunHere(task, [this] { return renderer_host_->HandOffReading(); }))
        return true;
    return ui_.Post(std::move(task));
}

void DevtoolsPlatform::OnBindingCalled(const DevtoolsBrowserPtr& browser,
                                       const rapidjson::Value& params) {
    if (GetString(params, "name") == tell_binding_) {
        OnWindowRulesTold(browser, GetString(params, "payload"));
        return;
    }
    if (GetString(params, "name") != binding_name_) return;
    // The protocol names the world the call was made in; the page cannot choose it. Only the
    // main world of a document of the front end's origin gets through, whatever the page says.
    const int64_t execution_context = GetInt(params, "executionContextId");
    const std::string frame_id = browser->WebAppsContextFrame(execution_context);
    DevtoolsFramePtr frame = frame_id.empty() ? nullptr : browser->FindFrame(frame_id);
    if (!frame) {
        std::fprintf(stderr,
                     "devtools backend: refused a native call from a document that is not the "
                     "front end's\n");
        return;
    }
    std::string body = GetString(params, "payload");
    RunOnRenderer([this, browser, frame, execution_context, body] {
        OnAsyncCall(browser, frame, execution_context, body);
    });
}

void DevtoolsPlatform::OnConsoleApiCalled(const DevtoolsBrowserPtr& browser,
                                          const rapidjson::Value& params) {
    // The page script names its delivering function once, in a console call marked with the
    // run's mark: kept for the document (the first one only), and not shown as a message.
    auto args = params.FindMember("args");
    if (args != params.MemberEnd() && args->value.IsArray() && args->value.Size() == 2 &&
        GetString(args->value[0], "value") == deliver_mark_) {
        if (!browser->SetDeliverer(GetInt(params, "executionContextId"),
                                   GetString(args->value[1], "objectId")))
            std::fprintf(stderr, "devtools backend: refused a second delivering function\n");
        return;
    }
    // The message as the console shows it: the arguments' values (or descriptions of objects)
    // joined by blanks; source and line of the calling script.
    std::string message;
    if (args != params.MemberEnd() && args->value.IsArray()) {
        for (const auto& arg : args->value.GetArray()) {
            if (!arg.IsObject()) continue;
            std::string text;
            auto value = arg.FindMember("value");
            if (value != arg.MemberEnd() && value->value.IsString()) {
                text = value->value.GetString();
            } else if (value != arg.MemberEnd() &&
                       (value->value.IsNumber() || value->value.IsBool())) {
                text = JsonText(value->value);
            } else {
                text = GetString(arg, "description", GetString(arg, "type"));
            }
            if (!message.empty()) message += ' ';
            message += text;
        }
    }
    std::string source;
    int line = 0;
    if (const rapidjson::Value* stack = GetObject(params, "stackTrace")) {
        auto frames = stack->FindMember("callFrames");
        if (frames != stack->MemberEnd() && frames->value.IsArray() && !frames->value.Empty()) {
            source = GetString(frames->value[0], "url");
            line = static_cast<int>(GetInt(frames->value[0], "lineNumber")) + 1;
        }
    }
    PostTask(ThreadId::kUI, [browser, message, source, line] {
        if (auto client = browser->client())
            client->OnConsoleMessage(browser, message, source, line);
    });
}

}  // namespace tav::browser::devtools
