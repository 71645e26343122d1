#pragma once
// The in-process test double of the browser framework. Both "processes" live in the test:
// every logical thread is a task queue that the test pumps by hand, messages between the
// browser and the renderer are posted to the receiving thread, and the test plays the page
// through FakeFrame (calling script functions, navigating, fetching URLs).
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/browser/fake/fake_cookie_store.h"
#include "platform/browser/fake/fake_host_window.h"
#include "platform/browser/fake/fake_offscreen_host.h"
#include "platform/browser/platform.h"

namespace tav::browser {

class FakePlatform;
class FakeBrowser;

// The result of a script call made by the page.
struct ScriptResult {
    ScriptValuePtr value;   // nullptr when the call threw
    std::string exception;  // the thrown text
    bool threw() const { return !exception.empty(); }
};

// A function of the page: the lambda gets the arguments; its result (nullptr: undefined)
// is the return value.
ScriptValuePtr MakePageFunction(std::function<ScriptValuePtr(const ScriptValueList&)> body);
// A function of the page that throws the text.
ScriptValuePtr MakeThrowingPageFunction(std::string exception);

class FakeFrame : public Frame, public std::enable_shared_from_this<FakeFrame> {
  public:
    FakeFrame(FakePlatform* platform, std::weak_ptr<FakeBrowser> browser, int64_t id, bool is_main);

    // The page's side (renderer thread, run at once).
    // Calls a global function by its dotted path ("tavQuery", "app.sendMessage").
    ScriptResult Call(const std::string& path, ScriptValueList args = {});
    // The current document's context; nullptr before the first commit or after removal.
    ScriptContextPtr context() const { return context_; }

    // Posted work; pump the threads to see it happen.
    // Asks the browser (OnBeforeBrowse) and then commits a new document: the old context is
    // released and a new one created.
    void Navigate(const std::string& url);
    // Focus moves to a node (or to none).
    void FocusNode(bool has_node, bool editable);
    // The frame's name, as its element would give it.
    void SetName(const std::string& name);

    // Runs the request on the IO thread (pumped here) and returns the whole answer.
    LoadedResource Fetch(const std::string& url, const HeaderMap& headers = {});

  private:
    friend class FakeBrowser;
    friend class FakePlatform;
    int64_t GetIdentifierImpl() const override { return id_; }
    bool IsMainImpl() const override { return is_main_; }
    std::string GetURLImpl() const override;
    std::string GetNameImpl() const override;
    BrowserPtr GetBrowserImpl() const override;
    bool IsValidImpl() const override { return valid_; }
    bool SendProcessMessageImpl(ProcessId target, ProcessMessagePtr message) override;
    bool SendSyncProcessMessageImpl(ProcessMessagePtr message, ProcessMessagePtr* reply) override;

    // Renderer thread.
    void Commit(const std::string& url);
    void Detach();

    FakePlatform* platform_;
    std::weak_ptr<FakeBrowser> browser_;
    int64_t id_;
    bool is_main_;
    bool valid_ = true;
    mutable std::mutex url_mutex_;
    std::string url_;
    std::string name_;
    ScriptContextPtr context_;
};
using FakeFramePtr = std::shared_ptr<FakeFrame>;

class FakeBrowser : public Browser, public std::enable_shared_from_this<FakeBrowser> {
  public:
    FakeBrowser(FakePlatform* platform, int id, std::shared_ptr<BrowserClient> client,
                bool with_host);

    FakeFramePtr main_frame() const { return main_frame_; }
    FakeFramePtr frame(int64_t id) const;
    // A new sub-frame that loads the URL (posted commit).
    FakeFramePtr CreateSubFrame(const std::string& url);
    // Removes a sub-frame: its context is released (posted), it is no longer found by id.
    void RemoveFrame(int64_t id);
    FakeHostWindow* host() const { return host_.get(); }
    // The input side, as an off-screen browser has it.
    FakeOffscreenHost& offscreen() { return offscreen_; }
    std::shared_ptr<BrowserClient> client() const;

  private:
    friend class FakePlatform;
    friend class FakeFrame;
    int GetIdentifierImpl() const override { return id_; }
    FramePtr GetMainFrameImpl() const override { return main_frame_; }
    FramePtr GetFrameImpl(int64_t identifier) const override { return frame(identifier); }
    std::vector<int64_t> GetFrameIdentifiersImpl() const override;
    HostWindow* GetHostImpl() const override { return valid_ ? host_.get() : nullptr; }
    bool IsValidImpl() const override { return valid_; }
    BrowserHost* GetOffscreenHostImpl() const override {
        return valid_ ? const_cast<FakeOffscreenHost*>(&offscreen_) : nullptr;
    }

    FakePlatform* platform_;
    int id_;
    FakeOffscreenHost offscreen_;
    std::shared_ptr<BrowserClient> client_;
    std::unique_ptr<FakeHostWindow> host_;
    FakeFramePtr main_frame_;
    std::map<int64_t, FakeFramePtr> frames_;
    bool valid_ = true;
};
using FakeBrowserPtr = std::shared_ptr<FakeBrowser>;

class FakePlatform : public Platform {
  public:
    FakePlatform();
    ~FakePlatform() override;

    // Threads. A delayed task joins its thread's queue at the first run after it is due (the
    // real clock). Each run is bounded so that a task that keeps re-posting itself cannot hang a
    // test: the limit is kMaxTasksPerRun tasks.
    static constexpr std::size_t kMaxTasksPerRun = 100000;
    std::size_t RunPending(ThreadId thread);
    std::size_t RunUntilIdle();
    std::size_t PendingCount(ThreadId thread) const;
    // Runs the function now as if on that thread.
    void RunOn(ThreadId thread, const std::function<void()>& fn);

    // Renderer start-up: OnRenderThreadCreated and OnWebKitInitialized (posted).
    void InitializeRenderer();

    // A browser showing the URL: OnAfterCreated on UI, OnBrowserCreated and the main frame's
    // first document on the renderer (posted).
    FakeBrowserPtr CreateBrowser(std::shared_ptr<BrowserClient> client, const std::string& url,
                                 bool with_host = true);
    // OnBeforeClose on UI; contexts released and OnBrowserDestroyed on the renderer (posted).
    void CloseBrowser(const FakeBrowserPtr& browser);
    // The renderer dies: OnRenderProcessTerminated on UI (posted); its contexts are gone without
    // release callbacks, as a crashed process sends none.
    void TerminateRenderProcess(const FakeBrowserPtr& browser);

    // Every process message sent either way, in order.
    struct SentMessage {
        ProcessId target;
        int browser_id;
        int64_t frame_id;
        std::string name;
        ListValue args;
    };
    const std::vector<SentMessage>& sent_messages() const { return sent_; }
    std::vector<SentMessage> TakeSentMessages();
    // Messages to the renderer that no handler took.
    int unhandled_renderer_messages() const { return unhandled_renderer_messages_; }
    // Plays a renderer in a process of its own: a frame's message that waits for its answer
    // goes to the browser's client at once (the renderer waits meanwhile). Off: the renderer
    // shares the browser process and has no such road.
    void SetRendererInOwnProcess(bool own) { renderer_in_own_process_ = own; }
    // Plays the bound of the road to a renderer in a process of its own: a message to the
    // renderer whose name and string arguments are longer than `bytes` together is refused
    // (SendProcessMessage answers false, nothing is sent). 0: no bound (the default).
    void SetRendererMessageLimit(std::size_t bytes) { renderer_message_limit_ = bytes; }

    FakeCookieStore& cookies() { return cookies_; }

  private:
    friend class FakeFrame;
    friend class FakeBrowser;
    bool PostTaskImpl(ThreadId thread, Task task) override;
    bool PostDelayedTaskImpl(ThreadId thread, Task task, std::chrono::milliseconds delay) override;
    bool CurrentlyOnImpl(ThreadId thread) const override;
    CookieStore* GetCookieStoreImpl() override { return &cookies_; }

    void Record(ProcessId target, int browser_id, int64_t frame_id, const ProcessMessage& message);
    ScriptContextPtr MakeContext(const BrowserPtr& b, const FramePtr& f) {
        return CreateScriptContext(b, f);
    }
    void DropContext(const BrowserPtr& b, const FramePtr& f, const ScriptContextPtr& c) {
        ReleaseScriptContext(b, f, c);
    }
    LoadedResource Load(const BrowserPtr& b, const FramePtr& f, ResourceRequest r) {
        return LoadResource(b, f, std::move(r));
    }
    int64_t NextFrameId() { return next_frame_id_++; }

    mutable std::mutex mutex_;
    std::deque<Task> queues_[kThreadCount];
    // Delayed tasks by due time; a run of the thread queues those that are due.
    std::multimap<std::chrono::steady_clock::time_point, Task> delayed_[kThreadCount];
    std::vector<FakeBrowserPtr> browsers_;
    std::vector<SentMessage> sent_;
    int unhandled_renderer_messages_ = 0;
    bool renderer_in_own_process_ = false;
    std::size_t renderer_message_limit_ = 0;
    int next_browser_id_ = 1;
    int64_t next_frame_id_ = 1;
    FakeCookieStore cookies_;
};

}  // namespace tav::browser
