/*
 * Runs the renderer child: it keeps proxies of the browser process's browsers and frames and feeds
 * what that process sends to the render process handler and the page documents. Frames from the
 * channel, and calls from pages over the local call server, become tasks of the renderer queue,
 * where OnMessage or OnRoadCall handles them one at a time. That is why browsers_, the call secret
 * and the started flag carry no lock, while the proxies guard their own state. RunRendererChild
 * checks the inherited descriptors, then Run starts the channel, works until a quit or the
 * channel's end, and releases everything on the same thread.
 */
#include "platform/browser/devtools/renderer_child_platform.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/hmac.h>
#include <rapidjson/document.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/browser/devtools/cdp_json.h"
#include "platform/browser/page_call.h"
#include "platform/browser/startup_phases.h"
#include "platform/browser/thread_check.h"

namespace tav::browser::devtools {

namespace {

// A message that waits for the browser process must be answered before the browser process
// gives up on the page's own call (a minute), so that the page gets this side's answer.
constexpr std::chrono::milliseconds kSyncMessageLimit{50000};

}  // namespace

// ---- proxies of the browser process's browsers and frames ----

class ChildFrame : public Frame {
  public:
    // The browser owns its frames through its map, so the frame points back weakly; a shared
    // pointer here would form a cycle and neither would ever be freed.
    ChildFrame(RendererChildPlatform* platform, std::weak_ptr<ChildBrowser> browser, int browser_id,
               int64_t id, bool is_main)
        : platform_(platform),
          browser_(std::move(browser)),
          browser_id_(browser_id),
          id_(id),
          is_main_(is_main) {}

    // ChildBrowser::Update calls this with the browser's own mutex held, so the lock order is
    // browser, then frame. Code that holds this frame's mutex must not call into the browser.
    void SetURL(const std::string& url) {
        std::lock_guard<std::mutex> lock(mutex_);
        url_ = url;
    }
    // One way: nothing sets the flag back. If the same id is described again after its removal,
    // Update makes a new proxy, and holders of this one keep seeing it as invalid.
    void Invalidate() { valid_ = false; }

  private:
    int64_t GetIdentifierImpl() const override { return id_; }
    bool IsMainImpl() const override { return is_main_; }
    std::string GetURLImpl() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return url_;
    }
    BrowserPtr GetBrowserImpl() const override;
    bool IsValidImpl() const override { return valid_; }
    bool SendProcessMessageImpl(ProcessId target, ProcessMessagePtr message) override;
    // True says nothing about an answer. On a timeout, a lost connection or a null message *reply
    // is null, so the caller has to look at that.
    bool SendSyncProcessMessageImpl(ProcessMessagePtr message, ProcessMessagePtr* reply) override {
        platform_->CallBrowserProcess(browser_id_, id_, message, reply);
        return true;
    }

    // Not owned: the platform has to outlive every proxy that may still send through it.
    RendererChildPlatform* platform_;
    std::weak_ptr<ChildBrowser> browser_;
    int browser_id_;
    int64_t id_;
    bool is_main_;
    // Atomic, so that IsValid can be asked without the mutex, also while Update or Invalidate runs
    // on another thread.
    std::atomic<bool> valid_{true};
    mutable std::mutex mutex_;
    std::string url_;
};

class ChildBrowser : public Browser, public std::enable_shared_from_this<ChildBrowser> {
  public:
    // Must be created through a shared pointer: Update hands weak_from_this() to new frames, and
    // without an owner that would be empty and GetBrowser would give null.
    ChildBrowser(RendererChildPlatform* platform, int id) : platform_(platform), id_(id) {}

    // The frame as the browser process describes it ({"id","main","url","valid"}), made when new.
    std::shared_ptr<ChildFrame> Update(const rapidjson::Value& description) {
        const int64_t id = GetInt(description, "id");
        std::lock_guard<std::mutex> lock(mutex_);
        // Checked under the same lock in which Invalidate clears the map, so no frame can slip in
        // after the clearing. An id of 0 stands for no frame.
        if (!valid_ || id == 0) return nullptr;
        // Inserts an empty entry for a new id, which the next lines fill. It is a reference into
        // the map, so it dangles once the entry is erased.
        auto& frame = frames_[id];
        if (!frame) {
            frame = std::make_shared<ChildFrame>(platform_, weak_from_this(), id_, id,
                                                 GetBool(description, "main"));
            // Whether a frame is the main one is settled when its proxy is made; "main" in later
            // descriptions of the same id is not read.
            if (frame->IsMain()) main_frame_ = frame;
        }
        frame->SetURL(GetString(description, "url"));
        // A copy of the pointer, because the erase below destroys the map entry that `frame`
        // refers to. It also keeps a removed frame alive for the caller that still has to release
        // its document.
        auto result = frame;
        if (!GetBool(description, "valid", true)) {
            // Removed from its page: the proxy goes too, once its document is released.
            result->Invalidate();
            if (main_frame_ == result) main_frame_ = nullptr;
            frames_.erase(id);
        }
        return result;
    }
    // Each frame is marked before the map lets go of it, since others may still hold pointers to
    // the frames and ask them whether they are valid.
    void Invalidate() {
        std::lock_guard<std::mutex> lock(mutex_);
        valid_ = false;
        for (auto& [id, frame] : frames_) frame->Invalidate();
        frames_.clear();
        main_frame_ = nullptr;
    }

  private:
    int GetIdentifierImpl() const override { return id_; }
    FramePtr GetMainFrameImpl() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return main_frame_;
    }
    FramePtr GetFrameImpl(int64_t identifier) const override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = frames_.find(identifier);
        return it == frames_.end() ? nullptr : it->second;
    }
    std::vector<int64_t> GetFrameIdentifiersImpl() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<int64_t> ids;
        for (const auto& [id, frame] : frames_) ids.push_back(id);
        return ids;
    }
    HostWindow* GetHostImpl() const override { return nullptr; }
    bool IsValidImpl() const override { return valid_; }

    RendererChildPlatform* platform_;
    int id_;
    std::atomic<bool> valid_{true};
    // Guards frames_ and main_frame_, which change on the renderer thread but may be read from
    // others. valid_ is also set under it, so that Update and Invalidate cannot interleave.
    mutable std::mutex mutex_;
    std::map<int64_t, std::shared_ptr<ChildFrame>> frames_;
    std::shared_ptr<ChildFrame> main_frame_;
};

// Defined down here because the conversion needs the complete ChildBrowser. Null once the browser
// has been released.
BrowserPtr ChildFrame::GetBrowserImpl() const { return browser_.lock(); }

// A target other than the browser process means this process itself: the message is queued for the
// local handler and does not touch the channel.
bool ChildFrame::SendProcessMessageImpl(ProcessId target, ProcessMessagePtr message) {
    if (target == ProcessId::kBrowser) {
        // (A message too large for the channel refuses the page call that sent it.)
        platform_->SendToBrowserProcess(browser_id_, id_, message);
        return true;
    }
    auto browser = browser_.lock();
    // Looks itself up by id to get an owning pointer to pass on. When the id is no longer in the
    // browser's map, the message is dropped, though the result is still true.
    auto self = browser ? browser->GetFrame(id_) : nullptr;
    if (browser && self) platform_->SendToRenderer(browser, self, message);
    return true;
}

// ---- the platform ----

RendererChildPlatform::RendererChildPlatform(UniqueFd socket, UniqueFd call_listener)
    : io_(std::make_unique<TaskThread>(ThreadId::kIO)),
      file_(std::make_unique<TaskThread>(ThreadId::kFile)) {
    // Only kept for now: the listener is put to use when a "road" message brings the secret.
    call_listener_ = std::move(call_listener);
    // Connected but not yet reading; Run starts it once the handler is set. The callbacks capture
    // `this`, so the channel must be stopped before the members they use go away.
    channel_ = std::make_unique<RendererChannel>(
        std::move(socket),
        [this](const ChannelDocument& message) {
            // The task holds the shared document, since `body` points into it and the task may run
            // after the reader has moved on to later frames.
            Task task = [this, message] {
                const bool call = GetString(*message, "t") == "call";
                const rapidjson::Value* body = call ? GetObject(*message, "body") : message.get();
                // For {"t":"call","id":7,"body":{"t":"native"}} the inner object is handled with
                // id 7; for {"t":"quit"} the frame itself is handled with id 0. Call ids start at
                // 1, so 0 is free to mean that nobody waits.
                if (body) OnMessage(*body, call ? GetInt(*message, "id") : 0);
            };
            // When the renderer thread has nothing else to do, the frame is handled here in its
            // stead, in the same order, one thread switch fewer (a call to the browser process
            // made meanwhile reads its reply on this thread).
            if (!renderer_.TryRunHere(task)) renderer_.Post(std::move(task));
        },
        [this] { renderer_.Post([this] { renderer_.Quit(); }); });
}

// The sources of work stop first: both the call server and the channel hand tasks to renderer_,
// which therefore closes last. After a normal Run the two Stop calls are repeats.
RendererChildPlatform::~RendererChildPlatform() {
    call_server_.Stop();
    channel_->Stop();
    io_.reset();
    file_.reset();
    renderer_.Close();
}

// Turns the calling thread into the renderer thread and returns when the child is to end. The
// handler is set before the channel starts, so the first frame already finds it.
int RendererChildPlatform::Run(std::shared_ptr<RenderProcessHandler> handler) {
    SetRenderProcessHandler(handler);
    // The handler starts with the browser process's first frame ("start", with the start
    // information), before anything else reaches it.
    channel_->Start();
    renderer_.Run();

    // The end: every document is released on this thread, then the handler goes.
    call_server_.Stop();
    // Done before the releases, so that no new frame arrives during them, and whatever the handler
    // still sends fails at once instead of waiting for a peer that may be gone.
    channel_->Stop();
    bool ended = false;
    // Posted rather than called directly, so that the releases run as a renderer task behind those
    // already queued. Capturing the local flag by reference works because Run does not go on
    // before the task has set it.
    renderer_.Post([this, &ended] {
        // A copy, because DestroyBrowser erases from browsers_ and would invalidate the loop's
        // iterator. The copy also keeps each browser alive through its own teardown.
        auto browsers = browsers_;
        for (auto& [id, browser] : browsers) DestroyBrowser(browser);
        SetRenderProcessHandler(nullptr);
        ended = true;
        renderer_.Quit();
    });
    // A quit the channel's end queued meanwhile must not skip the releases.
    while (!ended) renderer_.Run();
    return 0;
}

bool RendererChildPlatform::PostTaskImpl(ThreadId thread, Task task) {
    switch (thread) {
        case ThreadId::kRenderer:
            return renderer_.Post(std::move(task));
        case ThreadId::kIO:
            // io_ and file_ become null when the destructor resets them; a task posted after that
            // is refused with false.
            return io_ && io_->Post(std::move(task));
        case ThreadId::kFile:
            return file_ && file_->Post(std::move(task));
        case ThreadId::kUI:
        case ThreadId::kNetwork:
            // The child makes no server transfers of its own.
            return false;
    }
    return false;
}

bool RendererChildPlatform::PostDelayedTaskImpl(ThreadId thread, Task task,
                                                std::chrono::milliseconds delay) {
    switch (thread) {
        case ThreadId::kRenderer:
            return renderer_.PostDelayedTask(std::move(task), delay);
        case ThreadId::kIO:
            return io_ && io_->PostDelayedTask(std::move(task), delay);
        case ThreadId::kFile:
            return file_ && file_->PostDelayedTask(std::move(task), delay);
        case ThreadId::kUI:
        case ThreadId::kNetwork:
            // The child makes no server transfers of its own.
            return false;
    }
    return false;
}

bool RendererChildPlatform::CurrentlyOnImpl(ThreadId thread) const {
    return TaskQueue::Current() == static_cast<int>(thread);
}

ScriptContextPtr RendererChildPlatform::MakeContext(const BrowserPtr& browser,
                                                    const FramePtr& frame) {
    return CreateScriptContext(browser, frame);
}

void RendererChildPlatform::DropContext(const BrowserPtr& browser, const FramePtr& frame,
                                        const ScriptContextPtr& context) {
    ReleaseScriptContext(browser, frame, context);
}

// One way: the page function's result does not come back through here. The arguments travel as a
// JSON string inside the frame, not as a nested array.
void RendererChildPlatform::CallPage(const BrowserPtr& browser, int64_t execution_context,
                                     int64_t function_id, const std::string& args_json) {
    channel_->Send(JsonObject()
                       .Add("t", "deliver")
                       .Add("browser", browser->GetIdentifier())
                       .Add("ec", execution_context)
                       .Add("fn", function_id)
                       .Add("args", args_json)
                       .Text());
}

// The same three inputs give the same mark as long as the secret stays, so marks are recomputed
// for checking and need no table. Browser 3, frame 12 and nonce "ab" are signed as "3:12:ab"; the
// numbers hold no colon, so different inputs cannot yield the same text. An empty result means
// failure, and callers must treat it as no mark.
std::string RendererChildPlatform::DocumentMark(int browser_id, int64_t frame_id,
                                                const std::string& nonce) const {
    const std::string text =
        std::to_string(browser_id) + ":" + std::to_string(frame_id) + ":" + nonce;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), call_secret_.data(), static_cast<int>(call_secret_.size()),
              reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest, &length))
        return "";
    static const char digits[] = "0123456789abcdef";
    std::string mark;
    // Keeps the first 16 of the digest's 32 bytes, two hex digits each, so a mark has 32
    // characters; a byte 0xa7 becomes "a7".
    for (unsigned int i = 0; i < length && i < 16; ++i) {
        mark += digits[digest[i] >> 4];
        mark += digits[digest[i] & 15];
    }
    return mark;
}

std::string RendererChildPlatform::CallRoadJson(const BrowserPtr& browser, const FramePtr& frame,
                                                const std::string& nonce) {
    // The secret is set only after the server has started, so a non-empty one also means that
    // port() below belongs to a running server. An empty result tells the caller there is no road.
    if (call_secret_.empty() || !browser || !frame || nonce.empty()) return "";
    const std::string mark = DocumentMark(browser->GetIdentifier(), frame->GetIdentifier(), nonce);
    if (mark.empty()) return "";
    return JsonObject()
        .Add("url", "http://127.0.0.1:" + std::to_string(call_server_.port()) + kCallRoadPath)
        .Add("secret", call_secret_)
        .Add("b", browser->GetIdentifier())
        .Add("f", frame->GetIdentifier())
        .Add("mark", mark)
        .Text();
}

// Does nothing without a listener, when the road is already open, or for a secret under 32
// characters. After a failed start the secret stays empty, so a later "road" message may try
// again.
void RendererChildPlatform::StartCallRoad(const std::string& secret) {
    if (!call_listener_.valid() || !call_secret_.empty() || secret.size() < 32) return;
    CallServer::Settings settings;
    settings.secret = secret;
    settings.uid = ::getuid();
    std::string error;
    const bool started = call_server_.Start(
        call_listener_.get(), settings,
        [this](std::string body, CallServer::Respond respond) {
            // Shared, so that the body lives until a queued task runs and copies of the task do
            // not copy the text.
            auto call = std::make_shared<std::string>(std::move(body));
            Task task = [this, call, respond] { OnRoadCall(*call, respond); };
            // The page waits: when the renderer thread has nothing else to do, the call runs
            // here in its stead, one thread switch fewer.
            if (renderer_.TryRunHere(task)) return;
            // A refused post means the task will not run, so the waiting page is answered here.
            if (!renderer_.Post(std::move(task))) respond(503, "{}");
        },
        &error);
    if (!started) {
        std::fprintf(stderr, "renderer: synchronous calls go through the browser process (%s)\n",
                     error.c_str());
        return;
    }
    // Set last, as the sign that the road is open. A call that arrives before this line cannot be
    // checked against an empty secret: it needs the renderer thread, which is still busy here.
    call_secret_ = secret;
}

// Answers 400 for a body that is no JSON object, 403 for a wrong mark and 410 for a document that
// is gone. Past these checks, the answer is up to documents_.
void RendererChildPlatform::OnRoadCall(const std::string& body,
                                       const CallServer::Respond& respond) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    rapidjson::Document call;
    ParseJson(call, body);
    if (call.HasParseError() || !call.IsObject()) {
        respond(400, "{}");
        return;
    }
    // The call is the document's that was given this mark at its first call, and that
    // document is still there: its frame known and valid, and its nonce the one marked.
    const int browser_id = static_cast<int>(GetInt(call, "b"));
    const int64_t frame_id = GetInt(call, "f");
    // The mark is computed anew from the ids and the nonce in the call itself, so one given to
    // frame 12 does not pass for frame 13. The lengths are compared before the bytes, because
    // CRYPTO_memcmp reads the same count from both sides.
    const std::string expected = DocumentMark(browser_id, frame_id, GetString(call, "nonce"));
    const std::string mark = GetString(call, "mark");
    // Compared without leaving the position of the first difference in the time it takes.
    if (expected.empty() || mark.size() != expected.size() ||
        CRYPTO_memcmp(mark.data(), expected.data(), expected.size()) != 0) {
        respond(403, "{}");
        return;
    }
    auto it = browsers_.find(browser_id);
    std::shared_ptr<ChildBrowser> browser = it == browsers_.end() ? nullptr : it->second;
    FramePtr frame = browser ? browser->GetFrame(frame_id) : nullptr;
    if (!browser || !browser->IsValid() || !frame || !frame->IsValid()) {
        respond(410, "{}");
        return;
    }
    StartHandler(ListValue());
    // `call` is a local document, so references into it must not be kept after this returns.
    documents_.OnNativeCall(browser, frame, call, respond, /*road=*/true);
}

// Does not wait for the browser process. A null message is ignored, and a failed send is noted on
// the running page call instead of being returned.
void RendererChildPlatform::SendToBrowserProcess(int browser_id, int64_t frame_id,
                                                 const ProcessMessagePtr& message) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    if (!message) return;
    JsonObject frame;
    frame.Add("t", "message")
        .Add("browser", browser_id)
        .Add("frame", frame_id)
        .Add("name", message->GetName())
        .Raw("args", ListValueToJson(message->GetArgumentList()));
    // The page call this thread runs, if it has a key (the browser process tells it again).
    if (const std::string& key = PageCallScope::Current(); !key.empty())
        frame.Add("key", key).Add("settled", PageCallScope::CurrentSettled());
    // Independent of the key: either field is left out when it is empty, so a message may carry
    // one, both or neither.
    if (const std::string& document = PageCallScope::CurrentDocument(); !document.empty())
        frame.Add("doc", document);
    // Too large for the channel: the page call that sent it is refused, so that whatever waits
    // for the message's answer hears the failure.
    if (!channel_->Send(frame.Text())) PageCallScope::MarkUndelivered();
}

// Blocks the renderer thread until the reply or the limit of 50 seconds. Other frames that arrive
// meanwhile are queued, since this thread is busy, and are handled only after the current task.
void RendererChildPlatform::CallBrowserProcess(int browser_id, int64_t frame_id,
                                               const ProcessMessagePtr& message,
                                               ProcessMessagePtr* reply) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    // Cleared first, so that each early return below leaves null, the one sign of failure the
    // caller gets.
    if (reply) *reply = nullptr;
    if (!message) return;
    ChannelReply answer =
        channel_->Call(JsonObject()
                           .Add("t", "message")
                           .Add("browser", browser_id)
                           .Add("frame", frame_id)
                           .Add("name", message->GetName())
                           .Raw("args", ListValueToJson(message->GetArgumentList()))
                           .Text(),
                       kSyncMessageLimit);
    if (!answer.ok() || !reply) return;
    auto name = answer.body->FindMember("name");
    auto args = answer.body->FindMember("args");
    // A reply without a string name, such as "{}", counts as none. Missing arguments do not: they
    // give a message with an empty list.
    if (name == answer.body->MemberEnd() || !name->value.IsString()) return;
    *reply = ProcessMessage::Create(name->value.GetString());
    if (args != answer.body->MemberEnd() && args->value.IsArray())
        (*reply)->GetArgumentList() = ListValueFromJson(args->value);
}

// Posted even when the sender is on the renderer thread, so the handler is not entered from within
// its own send.
void RendererChildPlatform::SendToRenderer(const BrowserPtr& browser, const FramePtr& frame,
                                           const ProcessMessagePtr& message) {
    // Weak, because the frame may be removed before the task runs. The handler then still gets the
    // message, with a null frame.
    std::weak_ptr<Frame> weak_frame = frame;
    PostTask(ThreadId::kRenderer, [this, browser, weak_frame, message] {
        auto handler = GetRenderProcessHandler();
        FramePtr f;
        if (auto locked = weak_frame.lock(); locked && locked->IsValid()) f = locked;
        if (handler) handler->OnProcessMessageReceived(browser, f, ProcessId::kRenderer, message);
    });
}

std::shared_ptr<ChildBrowser> RendererChildPlatform::FindBrowser(const rapidjson::Value& message) {
    auto it = browsers_.find(static_cast<int>(GetInt(message, "browser")));
    return it == browsers_.end() ? nullptr : it->second;
}

// More than a lookup: it creates, updates or removes the proxy as the message describes. A frame
// described as no longer valid is still returned, marked invalid, so callers that need a live one
// must check. Null when the browser is unknown or invalid, or the description is missing or has no
// id.
std::shared_ptr<ChildFrame> RendererChildPlatform::FrameOf(
    const std::shared_ptr<ChildBrowser>& browser, const rapidjson::Value& message) {
    const rapidjson::Value* description = GetObject(message, "frame");
    return browser && description ? browser->Update(*description) : nullptr;
}

// The order matters: documents are released and the handler is told while the browser and its
// frames are still valid, and only then are the proxies invalidated and dropped. The caller must
// hold its own pointer, since the erase gives up the map's.
void RendererChildPlatform::DestroyBrowser(const std::shared_ptr<ChildBrowser>& browser) {
    documents_.ForgetBrowser(browser);
    if (auto handler = GetRenderProcessHandler()) handler->OnBrowserDestroyed(browser);
    browser->Invalidate();
    browsers_.erase(browser->GetIdentifier());
}

void RendererChildPlatform::StartHandler(const ListValue& info) {
    if (started_) return;
    // Set before the handler runs, so that a nested call cannot start it twice. The first
    // information wins; a later "start" changes nothing.
    started_ = true;
    if (auto h = GetRenderProcessHandler()) {
        h->OnRenderThreadCreated(info);
        h->OnWebKitInitialized();
    }
    MarkStartupPhase("renderer-child-ready");
}

// Messages are sorted in stages: the start, then calls that need an answer, then messages for the
// whole process, then those for one browser. A new kind of call belongs before the test for
// unknown calls, which answers whatever reaches it.
void RendererChildPlatform::OnMessage(const rapidjson::Value& message, int64_t call_id) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    const std::string type = GetString(message, "t");
    if (type == "start") {
        auto info = message.FindMember("info");
        StartHandler(info != message.MemberEnd() ? ListValueFromJson(info->value) : ListValue());
        return;
    }
    // A browser process that sends no start information still gets a started handler.
    StartHandler(ListValue());
    if (type == "native") {
        auto browser = FindBrowser(message);
        auto frame = FrameOf(browser, message);
        bool answered = false;
        // Refers to the local `answered`, so it must not be called after this function returns.
        // Unlike a call over the road, a native call that is not answered by then gets 500.
        auto respond = [this, call_id, &answered](int status, const std::string& json) {
            answered = true;
            channel_->Reply(call_id, JsonObject().Add("status", status).Add("json", json).Text());
        };
        if (!browser || !frame) {
            respond(410, "{}");
            return;
        }
        documents_.OnNativeCall(browser, frame, GetString(message, "body"), respond);
        if (!answered) respond(500, "{}");
        return;
    }
    if (call_id != 0) {
        // A call this side does not know still gets its answer, so nobody waits for nothing.
        channel_->Reply(call_id, "{}");
        return;
    }
    if (type == "quit") {
        // Only ends the first loop in Run; the releases happen there, not here.
        renderer_.Quit();
        return;
    }
    if (type == "road") {
        StartCallRoad(GetString(message, "secret"));
        return;
    }
    if (type == "browser") {
        const int id = static_cast<int>(GetInt(message, "browser"));
        // A repeated announcement keeps the existing browser with its frames, and the handler is
        // not told again.
        if (browsers_.count(id)) return;
        auto browser = std::make_shared<ChildBrowser>(this, id);
        // Entered in the map before the handler hears of it, so that the browser can already be
        // found by its id during OnBrowserCreated.
        browsers_[id] = browser;
        if (auto handler = GetRenderProcessHandler()) handler->OnBrowserCreated(browser);
        return;
    }
    auto browser = FindBrowser(message);
    // Dropped silently: these messages carry no call id, so nobody waits, and a late one for a
    // browser already gone is harmless to skip.
    if (!browser) return;
    if (type == "browser_gone") {
        DestroyBrowser(browser);
    } else if (type == "context") {
        if (auto frame = FrameOf(browser, message))
            documents_.OnContextCreated(browser, frame, GetInt(message, "ec"),
                                        GetInt(message, "epoch"));
    } else if (type == "context_gone") {
        documents_.OnContextDestroyed(browser, GetInt(message, "ec"));
    } else if (type == "async") {
        if (auto frame = FrameOf(browser, message))
            documents_.OnAsyncCall(browser, frame, GetInt(message, "ec"),
                                   GetString(message, "body"));
    } else if (type == "leave") {
        if (auto frame = FrameOf(browser, message)) {
            rapidjson::Document batch;
            // The batch arrives as JSON text inside the JSON message and so needs a second parse.
            // Text that does not parse to an object is dropped whole.
            ParseJson(batch, GetString(message, "body"));
            if (!batch.HasParseError() && batch.IsObject())
                documents_.OnLeavingCalls(browser, frame, batch, GetString(message, "doc"));
        }
    } else if (type == "refused") {
        if (auto frame = FrameOf(browser, message))
            documents_.OnAsyncRefused(browser, frame, GetInt(message, "ec"),
                                      GetString(message, "nonce"), GetInt(message, "seq"));
    } else if (type == "release") {
        // When the description says the frame is gone, FrameOf has already taken it out of the
        // map, and this local pointer keeps it alive until its document is released.
        if (auto frame = FrameOf(browser, message)) documents_.ReleaseDocument(browser, frame);
    } else if (type == "release_all") {
        documents_.ReleaseAll(browser);
    } else if (type == "crashed") {
        documents_.DropAll(browser);
    } else if (type == "message") {
        // Unlike the branches above, a missing or invalid frame does not drop the message; the
        // handler receives it with a null frame.
        auto frame = FrameOf(browser, message);
        auto process_message = ProcessMessage::Create(GetString(message, "name"));
        auto args = message.FindMember("args");
        if (args != message.MemberEnd())
            process_message->GetArgumentList() = ListValueFromJson(args->value);
        FramePtr target = frame && frame->IsValid() ? frame : nullptr;
        if (auto handler = GetRenderProcessHandler())
            handler->OnProcessMessageReceived(browser, target, ProcessId::kBrowser,
                                              process_message);
    }
}

// Returns 2 when there is no usable channel, otherwise what Run returns. The signal set-up comes
// before the platform is built, because new threads inherit the signal mask of the thread that
// starts them.
int RunRendererChild(const CommandLine& command_line,
                     std::shared_ptr<RenderProcessHandler> handler) {
    const std::string value = command_line.GetSwitchValue("channel-fd");
    char* end = nullptr;
    // The whole value must be a number: "7x" fails as *end is 'x', and an empty value needs its
    // own test because its end is '\0' too. Numbers 0 to 2 are the standard streams, and the upper
    // bound of 1048576 keeps the casts to int exact. F_GETFD fails when the descriptor is not
    // open.
    const long fd = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || fd < 3 || fd > 1 << 20 ||
        ::fcntl(static_cast<int>(fd), F_GETFD) < 0) {
        std::fprintf(stderr, "renderer: no channel to the browser process\n");
        return 2;
    }
    // Nothing started from here inherits the channel.
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    // An interrupt from the terminal or a stop of the session reaches the whole process
    // group; the browser process ends this one after its own shut-down (or the channel's end
    // does, when the browser process is gone).
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGTERM, SIG_IGN);
    // Started with both blocked (an interrupt that came meanwhile is dropped by the ignoring).
    sigset_t termination;
    sigemptyset(&termination);
    sigaddset(&termination, SIGINT);
    sigaddset(&termination, SIGTERM);
    ::pthread_sigmask(SIG_UNBLOCK, &termination, nullptr);
    // The call road's listener, when the browser process gave one.
    UniqueFd call_listener;
    const std::string call_value = command_line.GetSwitchValue("call-fd");
    char* call_end = nullptr;
    // Checked like the channel, but a bad value only means there is no road. It must also differ
    // from fd, or two owners would close the same descriptor.
    const long call_fd = std::strtol(call_value.c_str(), &call_end, 10);
    if (!call_value.empty() && *call_end == '\0' && call_fd >= 3 && call_fd != fd &&
        call_fd <= 1 << 20 && ::fcntl(static_cast<int>(call_fd), F_GETFD) >= 0) {
        ::fcntl(static_cast<int>(call_fd), F_SETFD, FD_CLOEXEC);
        call_listener.reset(static_cast<int>(call_fd));
    }
    // Takes ownership of both descriptors, which must not be used or closed by number from here
    // on.
    RendererChildPlatform platform{UniqueFd(static_cast<int>(fd)), std::move(call_listener)};
    return platform.Run(std::move(handler));
}

}  // namespace tav::browser::devtools
