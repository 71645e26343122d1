/*
 * Plays the browser and renderer sides in one process by running queued tasks on whichever real
 * thread pumps them. While a task runs, a thread-local mark names its logical thread, and the
 * thread checks compare against that mark. Navigation passes from the UI queue to the renderer
 * queue, and process messages are recorded and then posted to their target's queue. Posted work
 * has no effect until RunPending or RunUntilIdle is called, while page calls, fetches and
 * synchronous messages finish before they return.
 */
#include "platform/browser/fake/fake_platform.h"

#include <utility>

#include "platform/browser/page_call.h"
#include "platform/browser/thread_check.h"

namespace tav::browser {

namespace {

// The logical thread the calling code runs on (-1: none).
thread_local int g_current_thread = -1;

// Restores the previous mark instead of clearing it, so marks nest: a page call marked as renderer
// can send a synchronous message, be UI during the answer, and be renderer again afterwards.
class ScopedThreadMark {
  public:
    explicit ScopedThreadMark(ThreadId thread) : saved_(g_current_thread) {
        g_current_thread = static_cast<int>(thread);
    }
    ~ScopedThreadMark() { g_current_thread = saved_; }

  private:
    int saved_;
};

// A non-empty exception text wins over the body, which is then not called. A null return stands
// for a throw here, so a body that returns null has its result replaced by an undefined value.
class PageFunctionBody : public ScriptFunctionBody {
  public:
    PageFunctionBody(std::function<ScriptValuePtr(const ScriptValueList&)> body,
                     std::string exception)
        : body_(std::move(body)), exception_(std::move(exception)) {}
    ScriptValuePtr Call(const ScriptValuePtr&, const ScriptValueList& args,
                        std::string& exception) override {
        if (!exception_.empty()) {
            exception = exception_;
            return nullptr;
        }
        ScriptValuePtr result = body_ ? body_(args) : nullptr;
        return result ? result : ScriptValue::CreateUndefined();
    }

  private:
    std::function<ScriptValuePtr(const ScriptValueList&)> body_;
    std::string exception_;
};

}  // namespace

ScriptValuePtr MakePageFunction(std::function<ScriptValuePtr(const ScriptValueList&)> body) {
    return ScriptValue::CreateFunction("", std::make_shared<PageFunctionBody>(std::move(body), ""));
}

// The text must not be empty: with "" the function does not throw but returns undefined, as it has
// no body either.
ScriptValuePtr MakeThrowingPageFunction(std::string exception) {
    return ScriptValue::CreateFunction(
        "", std::make_shared<PageFunctionBody>(nullptr, std::move(exception)));
}

// ---- FakeFrame ----

FakeFrame::FakeFrame(FakePlatform* platform, std::weak_ptr<FakeBrowser> browser, int64_t id,
                     bool is_main)
    : platform_(platform), browser_(std::move(browser)), id_(id), is_main_(is_main) {}

std::string FakeFrame::GetURLImpl() const {
    std::lock_guard<std::mutex> lock(url_mutex_);
    return url_;
}

void FakeFrame::SetName(const std::string& name) {
    std::lock_guard<std::mutex> lock(url_mutex_);
    name_ = name;
}

std::string FakeFrame::GetNameImpl() const {
    std::lock_guard<std::mutex> lock(url_mutex_);
    return name_;
}

// The browser owns its frames, so a frame refers back weakly to avoid a cycle; this gives nullptr
// once the browser is gone.
BrowserPtr FakeFrame::GetBrowserImpl() const { return browser_.lock(); }

// Runs at once under the renderer mark, without the queue. A missing document or function is
// reported through the exception text, just as a throw by the function itself is.
ScriptResult FakeFrame::Call(const std::string& path, ScriptValueList args) {
    ScriptResult result;
    ScopedThreadMark mark(ThreadId::kRenderer);
    if (!context_ || !context_->IsValid()) {
        result.exception = "Error: no document";
        return result;
    }
    ScriptValuePtr receiver;
    ScriptValuePtr target = context_->GetGlobal();
    std::size_t start = 0;
    // Each step keeps the object just left as the receiver, so a method gets its owner as `this`.
    // For "app.sendMessage" the first pass reads "app" from the global (dot at 3, next start 4);
    // the second finds no dot, so the receiver is app and the target its sendMessage. A null
    // target on the way ends the walk and becomes the TypeError below.
    while (target) {
        std::size_t dot = path.find('.', start);
        receiver = target;
        target = target->GetValue(
            path.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    if (!target || !target->IsFunction()) {
        result.exception = "TypeError: " + path + " is not a function";
        return result;
    }
    result.value = target->ExecuteFunctionWithContext(context_, receiver, args, &result.exception);
    return result;
}

// The tasks hold the frame by shared pointer, so it lives until they have run. OnBeforeBrowse
// returning true cancels the navigation; without a client it goes ahead.
void FakeFrame::Navigate(const std::string& url) {
    auto self = shared_from_this();
    platform_->PostTask(ThreadId::kUI, [self, url] {
        auto browser = self->browser_.lock();
        // Checked when the task runs, not when it is posted, because the browser may close or the
        // frame be detached in between.
        if (!browser || !self->valid_) return;
        if (auto client = browser->client()) {
            if (client->OnBeforeBrowse(browser, self, url)) return;
        }
        self->platform_->PostTask(ThreadId::kRenderer, [self, url] { self->Commit(url); });
    });
}

// Replaces the document. If OnBeforeNavigation returns true, the old context and URL stay as they
// are. New browsers and sub-frames post this directly, so their first load does not pass through
// OnBeforeBrowse.
void FakeFrame::Commit(const std::string& url) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    auto browser = browser_.lock();
    if (!browser || !valid_) return;
    if (auto handler = platform_->GetRenderProcessHandler()) {
        if (handler->OnBeforeNavigation(browser, shared_from_this(), url, false)) return;
    }
    if (context_) {
        // The member is cleared before the release, so code called from DropContext finds no
        // current context on the frame, while GetURL still gives the old URL.
        auto old = std::move(context_);
        context_ = nullptr;
        platform_->DropContext(browser, shared_from_this(), old);
    }
    {
        std::lock_guard<std::mutex> lock(url_mutex_);
        url_ = url;
    }
    // Comes after the URL change, so whatever runs while the context is made already reads the new
    // URL.
    context_ = platform_->MakeContext(browser, shared_from_this());
}

// Releases the context while the frame still counts as valid and marks it invalid last. A Commit
// still queued behind this then returns early.
void FakeFrame::Detach() {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    if (context_) {
        auto old = std::move(context_);
        context_ = nullptr;
        platform_->DropContext(browser_.lock(), shared_from_this(), old);
    }
    valid_ = false;
}

// `editable` counts only together with a node: FocusNode(false, true) reports false for both.
void FakeFrame::FocusNode(bool has_node, bool editable) {
    auto self = shared_from_this();
    platform_->PostTask(ThreadId::kRenderer, [self, has_node, editable] {
        auto browser = self->browser_.lock();
        auto handler = self->platform_->GetRenderProcessHandler();
        if (browser && handler)
            handler->OnFocusedNodeChanged(browser, self, has_node, editable && has_node);
    });
}

// The result is shared with the task, so it stays valid even if the task is still queued when this
// returns. Pumping runs the whole IO queue, including tasks posted earlier by others.
LoadedResource FakeFrame::Fetch(const std::string& url, const HeaderMap& headers) {
    auto result = std::make_shared<LoadedResource>();
    auto self = shared_from_this();
    ResourceRequest request;
    request.url = url;
    request.headers = headers;
    platform_->PostTask(ThreadId::kIO, [self, request, result] {
        *result = self->platform_->Load(self->browser_.lock(), self, request);
    });
    platform_->RunPending(ThreadId::kIO);
    return *result;
}

// False means that there is no synchronous road, because the renderer shares the browser process.
// True means that the message was taken, even if the browser is gone; in that case `reply` is not
// written, so the caller should set it beforehand.
bool FakeFrame::SendSyncProcessMessageImpl(ProcessMessagePtr message, ProcessMessagePtr* reply) {
    if (!platform_->renderer_in_own_process_) return false;
    auto browser = browser_.lock();
    if (!browser) return true;
    platform_->Record(ProcessId::kBrowser, browser->GetIdentifier(), id_, *message);
    auto client = browser->client();
    FramePtr frame;
    // A detached frame still sends, but the client gets nullptr in its place.
    if (valid_) frame = shared_from_this();
    // The browser's client answers on the UI thread while the renderer waits.
    ProcessMessagePtr answer;
    {
        ScopedThreadMark mark(ThreadId::kUI);
        answer = client ? client->OnSyncProcessMessageReceived(browser, frame, message) : nullptr;
    }
    if (reply) *reply = answer;
    return true;
}

// False is returned only for a message over the renderer limit. With the browser gone the message
// is dropped and the answer is still true; in neither case is it recorded.
bool FakeFrame::SendProcessMessageImpl(ProcessId target, ProcessMessagePtr message) {
    auto browser = browser_.lock();
    if (!browser) return true;
    if (target == ProcessId::kRenderer && platform_->renderer_message_limit_ > 0) {
        const ListValue& args = message->GetArgumentList();
        // Counts the name and the top-level string arguments; other types add nothing. With a
        // limit of 10, "ping" and a 6-character string make exactly 10 and pass, while 7
        // characters make 11 and are refused.
        std::size_t size = message->GetName().size();
        for (std::size_t i = 0; i < args.GetSize(); ++i)
            if (args.GetType(i) == ValueType::kString) size += args.GetString(i).size();
        if (size > platform_->renderer_message_limit_) return false;
    }
    platform_->Record(target, browser->GetIdentifier(), id_, *message);
    // Held weakly so that a queued message does not keep a removed frame alive. The valid_ check
    // in the tasks covers a frame that was detached but is still held elsewhere.
    std::weak_ptr<FakeFrame> weak_self = weak_from_this();
    if (target == ProcessId::kBrowser) {
        // The key and settled state are captured now, while the sender's page call is current; the
        // task later opens a scope with them around the client's callback.
        platform_->PostTask(
            ThreadId::kUI, [browser, weak_self, message, key = PageCallScope::Current(),
                            settled = PageCallScope::CurrentSettled()] {
                auto client = browser->client();
                if (!client) return;
                // The sending frame may be gone by now; the receiver then gets none.
                FramePtr frame;
                if (auto self = weak_self.lock(); self && self->valid_) frame = self;
                PageCallScope call(key, settled);
                client->OnProcessMessageReceived(browser, frame, ProcessId::kRenderer, message);
            });
    } else {
        // Copied out because the task may run after this frame is destroyed and still needs the
        // platform.
        FakePlatform* platform = platform_;
        platform_->PostTask(ThreadId::kRenderer, [platform, browser, weak_self, message] {
            auto handler = platform->GetRenderProcessHandler();
            FramePtr frame;
            if (auto self = weak_self.lock(); self && self->valid_) frame = self;
            if (!handler ||
                !handler->OnProcessMessageReceived(browser, frame, ProcessId::kBrowser, message))
                ++platform->unhandled_renderer_messages_;
        });
    }
    return true;
}

// ---- FakeBrowser ----

FakeBrowser::FakeBrowser(FakePlatform* platform, int id, std::shared_ptr<BrowserClient> client,
                         bool with_host)
    : platform_(platform), id_(id), client_(std::move(client)) {
    if (with_host) host_ = std::make_unique<FakeHostWindow>();
}

// Gives nullptr once the browser is closed, which is how UI tasks still in the queue stop reaching
// the client.
std::shared_ptr<BrowserClient> FakeBrowser::client() const { return valid_ ? client_ : nullptr; }

FakeFramePtr FakeBrowser::frame(int64_t id) const {
    auto it = frames_.find(id);
    return it == frames_.end() ? nullptr : it->second;
}

// The map is sorted by id and ids only grow, so the main frame, created first, leads the list.
std::vector<int64_t> FakeBrowser::GetFrameIdentifiersImpl() const {
    std::vector<int64_t> ids;
    for (const auto& [id, f] : frames_) ids.push_back(id);
    return ids;
}

// The frame can be found by id at once, but has no context or URL until the renderer queue is
// pumped.
FakeFramePtr FakeBrowser::CreateSubFrame(const std::string& url) {
    auto frame =
        std::make_shared<FakeFrame>(platform_, weak_from_this(), platform_->NextFrameId(), false);
    frames_[frame->id_] = frame;
    platform_->PostTask(ThreadId::kRenderer, [frame, url] { frame->Commit(url); });
    return frame;
}

// An unknown id and the main frame are ignored. The frame leaves the map now but stays valid until
// the posted Detach runs; the task's pointer keeps it alive until then.
void FakeBrowser::RemoveFrame(int64_t id) {
    auto it = frames_.find(id);
    if (it == frames_.end() || it->second->IsMain()) return;
    auto frame = it->second;
    frames_.erase(it);
    platform_->PostTask(ThreadId::kRenderer, [frame] { frame->Detach(); });
}

// ---- FakePlatform ----

FakePlatform::FakePlatform() = default;

FakePlatform::~FakePlatform() {
    // Drop queued work first: it holds references into browsers and handlers.
    for (auto& queue : queues_) queue.clear();
    for (auto& delayed : delayed_) delayed.clear();
    // A test may still hold a browser or frame after this, so each one is emptied and marked
    // invalid, not merely let go. Contexts are invalidated directly, without the release callbacks
    // of a normal close.
    for (auto& browser : browsers_) {
        for (auto& [id, frame] : browser->frames_) {
            if (frame->context_) frame->context_->Invalidate();
            frame->context_ = nullptr;
            frame->valid_ = false;
        }
        browser->frames_.clear();
        browser->main_frame_ = nullptr;
        browser->client_ = nullptr;
        browser->valid_ = false;
    }
    browsers_.clear();
    SetRenderProcessHandler(nullptr);
    // Drops, without running it, anything that was posted during the teardown above.
    for (auto& queue : queues_) queue.clear();
    for (auto& delayed : delayed_) delayed.clear();
}

bool FakePlatform::PostTaskImpl(ThreadId thread, Task task) {
    std::lock_guard<std::mutex> lock(mutex_);
    queues_[static_cast<int>(thread)].push_back(std::move(task));
    return true;
}

// The map sorts by due time, and tasks due at the same moment keep the order in which they were
// posted.
bool FakePlatform::PostDelayedTaskImpl(ThreadId thread, Task task,
                                       std::chrono::milliseconds delay) {
    const auto due = std::chrono::steady_clock::now() + delay;
    std::lock_guard<std::mutex> lock(mutex_);
    delayed_[static_cast<int>(thread)].emplace(due, std::move(task));
    return true;
}

bool FakePlatform::CurrentlyOnImpl(ThreadId thread) const {
    return g_current_thread == static_cast<int>(thread);
}

// Tasks that a running task posts to the same thread also run in this call, up to the limit. A
// delayed task that falls due during the run waits for the next one, as the due tasks are
// collected once at the start.
std::size_t FakePlatform::RunPending(ThreadId thread) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto& delayed = delayed_[static_cast<int>(thread)];
        const auto due = delayed.upper_bound(std::chrono::steady_clock::now());
        for (auto it = delayed.begin(); it != due; ++it)
            queues_[static_cast<int>(thread)].push_back(std::move(it->second));
        delayed.erase(delayed.begin(), due);
    }
    std::size_t count = 0;
    while (count < kMaxTasksPerRun) {
        Task task;
        {
            // The lock covers just the removal from the queue. It must be free while the task
            // runs, since tasks post more work and the mutex is not recursive.
            std::lock_guard<std::mutex> lock(mutex_);
            auto& queue = queues_[static_cast<int>(thread)];
            if (queue.empty()) break;
            task = std::move(queue.front());
            queue.pop_front();
        }
        ScopedThreadMark mark(thread);
        task();
        ++count;
    }
    return count;
}

// Pumps the threads in turn until a whole pass runs nothing, because work on one thread may post
// to one already passed. Delayed tasks that are not yet due do not count as work, so this does not
// wait for them.
std::size_t FakePlatform::RunUntilIdle() {
    std::size_t total = 0;
    for (;;) {
        std::size_t ran = 0;
        for (int t = 0; t < kThreadCount && total + ran < kMaxTasksPerRun; ++t)
            ran += RunPending(static_cast<ThreadId>(t));
        total += ran;
        if (ran == 0 || total >= kMaxTasksPerRun) break;
    }
    return total;
}

// Leaves out delayed tasks, even due ones, until RunPending moves them into the queue.
std::size_t FakePlatform::PendingCount(ThreadId thread) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return queues_[static_cast<int>(thread)].size();
}

// Skips the queue: tasks already waiting for that thread stay there.
void FakePlatform::RunOn(ThreadId thread, const std::function<void()>& fn) {
    ScopedThreadMark mark(thread);
    fn();
}

// The handler is looked up when the task runs, so it may be set after this call but before the
// pump.
void FakePlatform::InitializeRenderer() {
    PostTask(ThreadId::kRenderer, [this] {
        if (auto handler = GetRenderProcessHandler()) {
            handler->OnRenderThreadCreated(ListValue());
            handler->OnWebKitInitialized();
        }
    });
}

// The browser and its main frame exist on return, but the frame has no context yet. The UI and
// renderer tasks sit in separate queues, so their relative order depends on which thread is pumped
// first.
FakeBrowserPtr FakePlatform::CreateBrowser(std::shared_ptr<BrowserClient> client,
                                           const std::string& url, bool with_host) {
    auto browser =
        std::make_shared<FakeBrowser>(this, next_browser_id_++, std::move(client), with_host);
    browser->main_frame_ = std::make_shared<FakeFrame>(this, browser, NextFrameId(), true);
    browser->frames_[browser->main_frame_->id_] = browser->main_frame_;
    browsers_.push_back(browser);
    PostTask(ThreadId::kUI, [browser] {
        if (auto c = browser->client()) c->OnAfterCreated(browser);
    });
    PostTask(ThreadId::kRenderer, [this, browser, url] {
        // Comes before Commit, so the handler knows the browser before its first document appears.
        if (auto handler = GetRenderProcessHandler()) handler->OnBrowserCreated(browser);
        if (browser->main_frame_) browser->main_frame_->Commit(url);
    });
    return browser;
}

// The renderer part is posted from the UI task, so OnBeforeClose always precedes the release of
// the contexts. The browser turns invalid last: OnBrowserDestroyed still sees it as valid, though
// its frames no longer are.
void FakePlatform::CloseBrowser(const FakeBrowserPtr& browser) {
    PostTask(ThreadId::kUI, [this, browser] {
        if (auto c = browser->client()) c->OnBeforeClose(browser);
        PostTask(ThreadId::kRenderer, [this, browser] {
            for (auto& [id, frame] : browser->frames_) frame->Detach();
            if (auto handler = GetRenderProcessHandler()) handler->OnBrowserDestroyed(browser);
            browser->valid_ = false;
        });
    });
}

// The contexts go at once and only the notice to the client is posted. The frames stay valid, so
// Call reports "no document" until a later navigation commits a new one.
void FakePlatform::TerminateRenderProcess(const FakeBrowserPtr& browser) {
    for (auto& [id, frame] : browser->frames_) {
        if (frame->context_) frame->context_->Invalidate();
        frame->context_ = nullptr;
    }
    PostTask(ThreadId::kUI, [browser] {
        if (auto c = browser->client()) c->OnRenderProcessTerminated(browser, false);
    });
}

// Called at the time of sending, so the list keeps the order of sending, whatever order the
// threads are pumped in.
void FakePlatform::Record(ProcessId target, int browser_id, int64_t frame_id,
                          const ProcessMessage& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    sent_.push_back(
        SentMessage{target, browser_id, frame_id, message.GetName(), message.GetArgumentList()});
}

// Clears the record as it returns it, so a test can look at one step at a time.
std::vector<FakePlatform::SentMessage> FakePlatform::TakeSentMessages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(sent_, {});
}

}  // namespace tav::browser
