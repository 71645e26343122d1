#pragma once
// The real backend of the browser framework: Debian's Chromium driven over the DevTools
// protocol. The UI thread is whoever runs the message loop; IO, FILE and the renderer are
// worker threads. Requests to http://webapps/ are paused by the protocol's Fetch domain and
// answered natively (providers, scheme factories); the page script makes the registered
// extensions and the renderer handler's functions callable from front-end documents. The
// renderer side runs in a renderer child process when the options name its program (the
// handler and extensions set here are then not used: the child has its own), else on the
// renderer thread of this process.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/browser/devtools/cdp_connection.h"
#include "platform/browser/devtools/chromium_process.h"
#include "platform/browser/devtools/devtools_browser.h"
#include "platform/browser/devtools/devtools_load_errors.h"
#include "platform/browser/devtools/page_shim.h"
#include "platform/browser/devtools/renderer_child_state.h"
#include "platform/browser/devtools/renderer_host.h"
#include "platform/browser/devtools/script_documents.h"
#include "platform/browser/devtools/task_queue.h"
#include "platform/browser/javascript_dialogs.h"
#include "platform/browser/platform.h"
#include "platform/browser/weak_anchor.h"

namespace tav::browser::devtools {

class DevtoolsCookieStore;

class DevtoolsPlatform : public Platform, private ScriptDocuments::Host {
  public:
    explicit DevtoolsPlatform(ChromiumOptions options);
    ~DevtoolsPlatform() override;

    // What a renderer child hears first, at its start and at every restart (its
    // OnRenderThreadCreated extra information): called on the renderer thread, so it must
    // only read state that is safe to read there. Set before Start.
    void SetRendererStartInfo(std::function<ListValue()> provider) {
        renderer_start_info_ = std::move(provider);
    }

    // Whether Chromium's own windows and pages (developer tools, tabbed windows, its chrome:
    // pages, page source, local files) may stay open: the program's debug mode. Without the
    // function, never. Asked on the protocol's reader thread. Set before Start.
    void SetBrowserWindowsAllowed(std::function<bool()> allowed) {
        browser_windows_allowed_ = std::move(allowed);
    }

    // Where the program tells which of Chromium's windows may show: `shown` hears each page the
    // program shows in a window of the browser's own (a popup the popup rule keeps, a further
    // window the program opens) with the window's bounds as the browser reports them, `gone`
    // each page that went (both on the protocol's reader thread). A window of a page it does
    // not tell (one the rule closes or hands to the desktop) is not the program's to show. Set
    // before Start.
    void SetPageWindowsShown(
        std::function<void(const std::string& target, const Rect& bounds)> shown,
        std::function<void(const std::string& target)> gone) {
        page_window_shown_ = std::move(shown);
        page_window_gone_ = std::move(gone);
    }

    // The program's dialogs for the pages' alert, confirm, prompt and leave questions. Without
    // them (no display), each is answered at once as nobody saw it: an alert goes on, a
    // confirm or prompt is cancelled, a page with a beforeunload handler is left. Set before
    // Start.
    void SetJavaScriptDialogs(std::shared_ptr<JavaScriptDialogs> dialogs) {
        javascript_dialogs_ = std::move(dialogs);
    }

    // Starts the browser (the worker threads run from construction), and waits (bounded) until its
    // first page can be used. Tells the renderer handler that the renderer thread and script engine
    // are ready.
    bool Start(std::string* error);
    // Ends a Start still waiting for the browser: the browser being started is killed and
    // Start answers false at once (a later Start too). Does nothing once Start has answered.
    // Any thread (the program's signal watcher).
    void AbortStart();
    // Closes the browser in order (its own close first, then a kill once `limit` has passed
    // since the call), releases every context and stops the threads; the renderer child gets
    // as long again to end by itself before it is killed. Any thread but the workers.
    void Shutdown(std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
    // The same, but a browser that answered its close is not waited for: it is handed back
    // still ending (EndClosingBrowser waits for it and kills it once the rest of `limit` has
    // passed), so its exit overlaps what the caller does next. Invalid when the browser had
    // already ended or was killed here.
    ClosingBrowser ShutdownLeavingBrowserToEnd(std::chrono::milliseconds limit);

    // The UI thread's loop: runs on the calling thread until QuitMessageLoop. The deadline
    // form answers false when the time ran out first.
    void RunMessageLoop();
    bool RunMessageLoopUntil(std::chrono::steady_clock::time_point deadline);
    void QuitMessageLoop() { ui_.Quit(); }

    // Any thread. A new browser window showing the URL ("tavapp://webapps/" is served as
    // "http://webapps/"); the first call takes the browser's initial window. The client hears
    // OnAfterCreated on the UI thread.
    void CreateBrowser(std::shared_ptr<BrowserClient> client, const std::string& url);
    void LoadURL(const BrowserPtr& browser, const std::string& url);
    // Navigates one frame of a browser (a sub-frame keeps its page around it).
    void LoadURLInFrame(const FramePtr& frame, const std::string& url);
    // Runs script in the main frame's document of the browser; its result is not waited for.
    void ExecuteScript(const BrowserPtr& browser, const std::string& script);
    // Closes the window: with force no page handler can stop it.
    void CloseBrowser(const BrowserPtr& browser, bool force);
    std::vector<DevtoolsBrowserPtr> GetBrowsers() const;
    // A PNG of the page as shown; "" when it cannot be taken in time. Not on the reader thread.
    std::string CaptureScreenshot(const BrowserPtr& browser, std::chrono::milliseconds timeout);
    // Goes back one entry in the browser's history.
    void GoBack(const BrowserPtr& browser);
    // Opens Chromium's developer tools for the browser's page in a window of their own (the
    // program's keyboard filter asks for them; Chromium's own keys for them never reach it).
    void ShowDevTools(const BrowserPtr& browser);
    // Runs the expression in the main frame's document and answers its value as JSON text ("" when
    // there is none in time). user_gesture: run as the user's own action. Any thread but the
    // protocol reader.
    std::string EvaluateInMainFrame(const BrowserPtr& browser, const std::string& expression,
                                    std::chrono::milliseconds timeout, bool user_gesture = false);
    // Whether the point (the page's coordinates) lies on a draggable part of the page (CSS
    // app-region drag, not cancelled by no-drag nearer to the point).
    bool IsDraggableAt(const BrowserPtr& browser, int x, int y, std::chrono::milliseconds timeout);
    // The browser's process id (its windows carry it); -1 when it is not running.
    pid_t browser_pid() const { return chromium_.running() ? chromium_.pid() : -1; }
    // The browser process has gone (closed by the user or crashed).
    bool browser_gone() const { return connection_ == nullptr || connection_->closed(); }
    // The browser process ended while pages were open and no shut-down had been asked for
    // (killed or crashed). Set before the pages' close notices go out.
    bool browser_crashed() const { return browser_crashed_.load(); }
    // Whether the renderer child ended and is not started again (the program then ends).
    bool renderer_given_up() const { return renderer_given_up_.load(); }
    // Called on the UI thread, with the reason, once the renderer child has ended and is not
    // started again (it ended too often, or could not be started): the program tells the user
    // and ends. Set before Start.
    void SetRendererGivenUp(std::function<void(const std::string& why)> handler) {
        renderer_given_up_handler_ = std::move(handler);
    }

    static std::string MapSchemeUrl(const std::string& url);

    // For the backend's own objects.
    CdpConnection* connection() { return connection_.get(); }
    // A process message of a frame: from the renderer side to the browser's client (UI
    // thread), or from the browser process to the renderer side.
    void SendToBrowserProcess(const DevtoolsBrowserPtr& browser, const DevtoolsFramePtr& frame,
                              ProcessMessagePtr message);
    // False, and nothing sent, when the message is larger than the renderer child's channel
    // carries.
    bool SendToRenderer(const DevtoolsBrowserPtr& browser, const DevtoolsFramePtr& frame,
                        ProcessMessagePtr message);
    // The renderer child's process id; -1 when the renderer side runs in this process or the
    // child has been ended.
    pid_t renderer_pid() const { return renderer_host_ ? renderer_host_->pid() : -1; }

  private:
    // Shutdown; a browser that answered its close goes to `*handed` when given, still ending.
    void ShutdownImpl(std::chrono::milliseconds limit, ClosingBrowser* handed);
    bool PostTaskImpl(ThreadId thread, Task task) override;
    bool PostDelayedTaskImpl(ThreadId thread, Task task, std::chrono::milliseconds delay) override;
    bool CurrentlyOnImpl(ThreadId thread) const override;
    CookieStore* GetCookieStoreImpl() override;

    // Reader thread.
    void OnEvent(const CdpMessage& event);
    void OnConnectionClosed();
    // Start's work, and whether AbortStart has broken it off.
    bool StartBrowser(std::string* error);
    bool StartAborted() const;
    // Waits (holding `lock` on mutex_) until `ready` while the browser starts: as long as it
    // runs and works, however slowly, saying once that it is slow. False with *why when the
    // start was broken off, the browser ended, or it did no work for kStartHangLimit.
    bool WaitForStartingBrowser(std::unique_lock<std::mutex>& lock,
                                const std::function<bool()>& ready, std::string* why);
    // Why a starting browser is gone: how it ended (waited for a moment), or that it closed its
    // connection.
    std::string BrowserEndedReason();
    void OnAttached(const CdpMessage& event);
    void OnDetached(const std::string& session_id);
    // A drag the page of a hosted window started (intercepted): its page, its data (the
    // protocol's JSON) and where the pointer was last told to it.
    struct WindowedDrag {
        DevtoolsBrowserPtr browser;
        std::string data;
        std::chrono::steady_clock::time_point until;
        bool entered = false;
        int x = -1, y = -1;
    };
    // First on the reader thread (the drag's interception), then again and again on the IO
    // thread until the drag ends. It needs no thread of its own: the protocol sends from any, the
    // drag's record is only touched by its own runs, one after the other, and the bounds are
    // asked only of a host that tells the pointer (the program's window: X queries, any thread;
    // a window of the browser's, whose bounds the reader thread could not wait for, tells none).
    void FollowWindowedDrag(const std::shared_ptr<WindowedDrag>& drag);
    // Lets a page target that waits for the debugger run (and load the URL waiting for it).
    void ResumeTarget(const DevtoolsBrowserPtr& browser);
    // A window of the page becomes one of its opener's client, which hears of it.
    void AdoptPopup(const DevtoolsBrowserPtr& browser, const DevtoolsBrowserPtr& opener);
    // The program shows the page in a window of the browser's: told with the window's bounds.
    void ShowPageWindow(const DevtoolsBrowserPtr& browser);
    // UI thread: the popup rule on a window the page opened for the URL, while the window
    // still waits: kept, it runs; otherwise it is closed before anything ran in it.
    void DecideWindowAtCreation(const DevtoolsBrowserPtr& browser, const DevtoolsBrowserPtr& opener,
                                const std::string& url);
    // A window a page asked for (Page.windowOpen, before the window's target appears): the
    // address it is opened for, and whether the page's window rules open it empty for a form.
    struct PendingWindow {
        std::string url;
        bool form = false;
        std::chrono::steady_clock::time_point at;
    };
    // Reader thread: the page whose target id is given asks for a window for the URL.
    void OnWindowOpen(const std::string& opener_target, const std::string& url);
    // The last window the page asked for, taken; nullopt when there is none (or it is old).
    // Under mutex_.
    std::optional<PendingWindow> TakePendingWindowLocked(const std::string& opener_target);
    // What the window rules of one of the browser's documents tell (app_windows.h).
    void OnWindowRulesTold(const DevtoolsBrowserPtr& browser, const std::string& payload);
    // Page.frameNavigated of a frame of the browser (in its session or the frame's own): a
    // frame that shows the browser's error page shows the program's.
    void OnFrameErrorPage(const DevtoolsBrowserPtr& browser, const rapidjson::Value& frame);
    // The main frame's first paint: its window may show once the frame is on the screen.
    void OnMainFramePainted(const DevtoolsBrowserPtr& browser, const std::string& session);
    void OnFrameNavigated(const DevtoolsBrowserPtr& browser, const rapidjson::Value& frame);
    // The main frame shows `url`: the empty document the page started with leaves its history
    // once another has come, and is never shown again (reader thread).
    void LeaveStartDocument(const DevtoolsBrowserPtr& browser, const std::string& url);
    // Cancels the load and tells the client, with the server's certificate.
    void OnCertificateError(const DevtoolsBrowserPtr& browser, const rapidjson::Value& params);
    // A navigation a frame asked for: an address the browser does not load goes to the client.
    void OnRequestedNavigation(const DevtoolsBrowserPtr& browser, const std::string& url);
    void OnRequestPaused(const DevtoolsBrowserPtr& browser, const CdpMessage& event);
    DevtoolsBrowserPtr FindBySession(const std::string& session_id) const;
    // Frames of other sites and workers (targets that are not pages): each request they make
    // to the front end's host fails, their document loads pass the URL filter.
    static std::string AutoAttachParams();
    void OnSubTargetAttached(const std::string& parent_session, const std::string& session,
                             const std::string& type, const std::string& target_id);
    // The session of the frame of another site whose target id is given; "" for none.
    std::string SubTargetSession(const std::string& target_id) const;
    void OnSubTargetDetached(const std::string& session);
    // The renderer of the frame of another site in `session` ended: the frame's client hears
    // of a failed load of the frame (kFrameCrashedCode), and the log of the crash.
    void OnSubFrameCrashed(const DevtoolsBrowserPtr& owner, const std::string& session);
    bool IsSubTarget(const std::string& session) const;
    // The page a frame or worker of its own target belongs to; null when none (any more).
    DevtoolsBrowserPtr SubTargetOwner(const std::string& session) const;
    void OnSubTargetRequest(const std::string& session, const rapidjson::Value& params);
    // Windows the page did not open as the program's popups (see devtools_windows.cc).
    bool BrowserWindowsAllowed() const {
        return browser_windows_allowed_ && browser_windows_allowed_();
    }
    // Closes the page target at once unless Chromium's own pages are allowed; whether it did.
    bool CloseBrowserPage(const std::string& target_id, const std::string& url);
    // Target.targetCreated and Target.targetInfoChanged: a page that shows one of Chromium's
    // own pages is closed, unless it is one of the program's windows, which goes back instead.
    void OnTargetInfo(const rapidjson::Value& params);
    void LeaveBrowserPage(const DevtoolsBrowserPtr& browser, const std::string& url);
    // The window that a page nobody here knows the opener of counts as opened by: the program's
    // first window that has a client. nullptr when there is none. Under mutex_.
    DevtoolsBrowserPtr FallbackOpenerLocked() const;
    // Page.javascriptDialogOpening and Page.javascriptDialogClosed of a page (reader thread).
    void OnJavaScriptDialog(const DevtoolsBrowserPtr& browser, const rapidjson::Value& params);
    void OnJavaScriptDialogClosed(const DevtoolsBrowserPtr& browser);
    // Every dialog still open goes unanswered (shut-down).
    void DismissJavaScriptDialogs();
    // Downloads and the permissions a page may ask the user for, refused everywhere.
    void RefuseBrowserSurfaces();
    // Geolocation for the options' origins only.
    void GrantGeolocation();

    // IO thread: answers a request from the providers and scheme factories; paused in the
    // browser's session, or in `session` (a frame of the browser's that is a target of its own).
    void ServeRequest(const DevtoolsBrowserPtr& browser, const DevtoolsFramePtr& frame,
                      const std::string& request_id, ResourceRequest request, bool document,
                      const std::string& session = std::string());
    // UI thread: asks the client about a document load, then lets it go on.
    // Serves an http://webapps/ request on the thread for its kind (templates_ or IO).
    void PostServe(const DevtoolsBrowserPtr& browser, const DevtoolsFramePtr& frame,
                   const std::string& request_id, const ResourceRequest& request, bool document);
    void DecideNavigation(const DevtoolsBrowserPtr& browser, const DevtoolsFramePtr& frame,
                          const std::string& request_id, ResourceRequest request);
    void FailRequest(const std::string& session_id, const std::string& request_id,
                     const char* reason);
    // A document's answer, paused at the response stage in `session` (the browser's or one of
    // its frames of other sites): a failed load is failed and told, a redirect to an address
    // that is not the web's refused, and a document in a frame of another origin than its page
    // may not navigate the page. Reader thread.
    void OnDocumentResponse(const DevtoolsBrowserPtr& browser, const std::string& session,
                            const rapidjson::Value& params);
    // The client hears of a failed load of the frame (nothing for an unknown frame).
    void TellLoadError(const DevtoolsBrowserPtr& browser, const DevtoolsFramePtr& frame,
                       const NetError& error, const std::string& url);
    // UI thread: a key or right click the page reported goes to the client, which decides
    // whether the page may have it.
    void OnInputReport(const DevtoolsBrowserPtr& browser, const DevtoolsFramePtr& frame,
                       const std::string& request_id, const std::string& body);
    void OnConsoleApiCalled(const DevtoolsBrowserPtr& browser, const rapidjson::Value& params);
    // A call of the page script through the binding: only from a front-end document's main world.
    void OnBindingCalled(const DevtoolsBrowserPtr& browser, const rapidjson::Value& params);
    // A task of the renderer thread that only forwards to the renderer child (never waits):
    // with a child, run at once on the calling thread when the renderer thread waits idle with
    // nothing queued, so that it keeps its place among the renderer thread's tasks with one
    // thread switch fewer; else queued.
    bool RunOnRenderer(Task task);
    // A task of the UI thread that the renderer child's channel brings (its process messages):
    // when the UI thread waits idle with nothing queued, run at once on the channel's reading
    // thread in its stead, the reading of the channel handed on meanwhile (the task may take
    // long, or wait for the child); else queued.
    bool RunOnUiFromChild(Task task);

    // Renderer thread: the renderer side's events, handled here or forwarded to the child.
    void AnnounceBrowser(const DevtoolsBrowserPtr& browser);
    void OnContextCreated(const DevtoolsBrowserPtr& browser, const std::string& frame_id,
                          int64_t execution_context);
    void OnContextDestroyed(const DevtoolsBrowserPtr& browser, int64_t execution_context);
    void ReleaseDocument(const DevtoolsBrowserPtr& browser, const DevtoolsFramePtr& frame);
    void DropDocuments(const DevtoolsBrowserPtr& browser);
    void OnNativeCall(const DevtoolsBrowserPtr& browser, const DevtoolsFramePtr& frame,
                      const std::string& request_id, const std::string& body);
    // Protocol reader: a synchronous call of the page sent to the renderer child at once,
    // without a thread switch, when the renderer thread waits idle; false (nothing done)
    // otherwise, and the call is posted to the renderer thread (OnNativeCall).
    bool SendNativeCallNow(const DevtoolsBrowserPtr& browser, const DevtoolsFramePtr& frame,
                           const std::string& request_id, const std::string& body);
    // The answer of a synchronous call to the paused request; any thread.
    ScriptDocuments::Respond NativeCallAnswer(const DevtoolsBrowserPtr& browser,
                                              const std::string& request_id);
    // The call to the child, sent without waiting; its reply answers the page on the channel's
    // reader. Then, on the renderer thread, the wait for it (a failure answered here).
    RendererHost::CallInFlight StartNativeCall(const DevtoolsBrowserPtr& browser,
                                               const DevtoolsFramePtr& frame,
                                               const std::string& body,
                                               const ScriptDocuments::Respond& answer);
    void FinishNativeCall(const RendererHost::CallInFlight& call,
                          const ScriptDocuments::Respond& answer);
    void OnAsyncCall(const DevtoolsBrowserPtr& browser, const DevtoolsFramePtr& frame,
                     int64_t execution_context, const std::string& body);
    // The calls a document of the frame made while it was being left (the page script's batch,
    // ScriptDocuments::OnLeavingCalls); `referer` names the document. What the page could not
    // send is logged here.
    void OnLeavingCalls(const DevtoolsBrowserPtr& browser, const DevtoolsFramePtr& frame,
                        const std::string& body, const std::string& referer);
    void CloseBrowserState(const DevtoolsBrowserPtr& browser);
    // `args` is the message's argument list as JSON, for the renderer child ("" without one).
    // `generation`: the renderer child the sender knew of (told_generation_ when it sent); a
    // message meant for a child that has ended since goes nowhere.
    void ProcessMessageToRenderer(const DevtoolsBrowserPtr& browser, const DevtoolsFramePtr& frame,
                                  const ProcessMessagePtr& message, const std::string& args,
                                  uint64_t generation);

    // The documents' needs (renderer side in this process).
    ScriptContextPtr MakeContext(const BrowserPtr& browser, const FramePtr& frame) override;
    void DropContext(const BrowserPtr& browser, const FramePtr& frame,
                     const ScriptContextPtr& context) override;
    void CallPage(const BrowserPtr& browser, int64_t execution_context, int64_t function_id,
                  const std::string& args_json) override;
    std::string CallbacksJson(const std::string& url) override {
        return PageCallbacksJson(Extensions(), url);
    }

    // The renderer child: its frames (channel reader thread) and its end.
    void OnChildMessage(const ChannelDocument& message);
    // A frame of the child that waits for its answer ({"t":"call","id":N,"body":{...}}).
    void OnChildCall(const rapidjson::Value& call);
    void OnChildGone();
    DevtoolsBrowserPtr FindById(int id) const;
    // Renderer thread: the start frame of a new child, and the restart of a dead one with the
    // browsers and live contexts it must know; then the clients hear that the renderer ended.
    void SendRendererStart();
    // Tells the child the secret of the synchronous call road; it serves the road from then on.
    void SendCallRoad();
    // Lets the front end's origin reach the call road; tells the child its secret when it may.
    void GrantCallRoad();
    std::atomic<bool> call_road_granted_{false};
    void RestartRendererChild();
    // Renderer thread: every open document hears that the renderer side which knew its pending
    // queries and message answers has ended; the page fails each of them once (and sends its
    // queries again when `restarting`).
    void TellPagesRendererLost(const std::vector<DevtoolsBrowserPtr>& browsers, bool restarting);
    // Renderer thread: the browsers' clients hear that the renderer ended
    // (OnRenderProcessTerminated on the UI thread), and from then on nothing sent before reaches a
    // renderer child.
    void TellClientsRendererEnded(const std::vector<DevtoolsBrowserPtr>& browsers);
    // Whether the shut-down has begun (any thread).
    bool ShuttingDown() const;

    ChromiumOptions options_;
    // The addresses the browser may reach (set before it starts, read-only afterwards).
    std::vector<ReachableAddress> reachable_;
    // The page script's binding, named anew for each run.
    const std::string binding_name_;
    const std::string deliver_mark_;  // of the console call that names the delivering function
    const std::string shim_source_;
    // The binding of the window rules' world (named anew for each run), and their script.
    const std::string tell_binding_;
    const std::string window_rules_source_;
    ChromiumProcess chromium_;
    std::unique_ptr<CdpConnection> connection_;
    std::unique_ptr<DevtoolsCookieStore> cookies_;
    TaskQueue ui_{ThreadId::kUI};
    std::unique_ptr<TaskThread> io_;
    // The ".tpl" pages of http://webapps/, rendered beside the IO thread (and counting as it) by
    // a few workers: a page whose rendering waits for a server holds up no file of the front
    // end and no other page.
    static constexpr int kTemplateThreads = 4;
    std::unique_ptr<TaskThread> templates_;
    std::unique_ptr<TaskThread> file_;
    static constexpr int kNetworkThreads = 4;
    std::unique_ptr<TaskThread> network_;
    // The renderer thread; with a renderer child it only forwards, in order, to the child.
    std::unique_ptr<TaskThread> renderer_;
    std::unique_ptr<RendererHost> renderer_host_;
    std::function<ListValue()> renderer_start_info_;
    RendererChildState child_state_;                              // renderer thread
    std::deque<std::chrono::steady_clock::time_point> restarts_;  // renderer thread
    // Which renderer child runs (one more at each restart, set on the renderer thread), and of
    // which one the UI thread has heard: what is sent to the renderer side before the UI thread
    // hears that the child ended was meant for that child (the answer to one of its queries
    // names the query by the child's own numbers, which its successor gives its own queries).
    std::atomic<uint64_t> renderer_generation_{0};
    std::atomic<uint64_t> told_generation_{0};
    ScriptDocuments documents_{this};

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::map<std::string, DevtoolsBrowserPtr> browsers_;  // by session id
    struct SubTarget {
        std::string type;
        std::string target_id;
        std::weak_ptr<DevtoolsBrowser> owner;  // the page it belongs to, when it belongs to one
    };
    // The windows pages asked for, by the target id of the page (guarded by mutex_), and the
    // pages whose window rules are about to open an empty window for a form.
    std::map<std::string, PendingWindow> pending_windows_;
    std::map<std::string, std::chrono::steady_clock::time_point> form_windows_;
    std::map<std::string, SubTarget> sub_targets_;  // by session id
    // The browser's first page, until a CreateBrowser takes it.
    DevtoolsBrowserPtr initial_;
    // Answers still to come to the grant of the call road (guarded by mutex_).
    std::size_t call_road_answers_left_ = 0;
    // CreateBrowser calls waiting for their new page, by target id.
    struct PendingCreate {
        std::shared_ptr<BrowserClient> client;
        std::string url;
    };
    std::map<std::string, PendingCreate> pending_creates_;
    // Target.createTarget calls not answered yet: a page without opener that appears meanwhile
    // is the program's own (guarded by mutex_).
    int creating_ = 0;
    std::function<bool()> browser_windows_allowed_;
    std::function<void(const std::string&, const Rect&)> page_window_shown_;
    std::function<void(const std::string&)> page_window_gone_;
    std::shared_ptr<JavaScriptDialogs> javascript_dialogs_;
    // The dialog each page (by session id) waits on, by its number (guarded by mutex_); through
    // the anchor a late answer (on the dialog's own thread) sees that the backend has gone.
    std::map<std::string, uint64_t> open_dialogs_;
    uint64_t next_dialog_ = 0;
    WeakAnchor<DevtoolsPlatform> dialogs_anchor_{this};
    int next_browser_id_ = 1;
    std::atomic<int64_t> next_frame_id_{1};
    std::atomic<int64_t> next_page_function_{1};
    bool shut_down_ = false;
    bool starting_ = false;                     // Start waits for the browser
    bool start_answered_ = false;               // Start has returned
    bool start_aborted_ = false;                // AbortStart was called before Start answered
    std::optional<std::string> attach_answer_;  // the first command's error ("" for none)
    std::chrono::steady_clock::time_point start_began_;
    bool slow_start_told_ = false;
    std::atomic<bool> browser_crashed_{false};
    std::atomic<bool> renderer_given_up_{false};
    std::function<void(const std::string& why)> renderer_given_up_handler_;
};

}  // namespace tav::browser::devtools
