#pragma once
// The renderer child: the backend of a process started with --type=renderer. Its main thread
// is the renderer thread and runs the frames the browser process sends over the channel:
// browsers and frames appear as proxies whose process messages go back over the channel,
// script contexts follow the page documents, and page functions that native code calls
// become deliveries that the browser process runs in the page. IO and FILE are worker
// threads; there is no UI thread here.
#include <map>
#include <memory>
#include <string>

#include "platform/browser/command_line.h"
#include "platform/browser/devtools/call_server.h"
#include "platform/browser/devtools/page_shim.h"
#include "platform/browser/devtools/renderer_channel.h"
#include "platform/browser/devtools/script_documents.h"
#include "platform/browser/devtools/task_queue.h"
#include "platform/browser/platform.h"

namespace tav::browser::devtools {

class ChildBrowser;
class ChildFrame;

class RendererChildPlatform : public Platform, private ScriptDocuments::Host {
  public:
    // socket: this process's end of the channel; call_listener: the listener of the
    // synchronous call road (served once the browser process tells its secret), or none.
    explicit RendererChildPlatform(UniqueFd socket, UniqueFd call_listener = UniqueFd());
    ~RendererChildPlatform() override;

    // Runs the renderer thread on the calling thread with the handler until the browser
    // process says quit or goes away; then every context is released and the handler let go.
    // Answers the exit code of the process.
    int Run(std::shared_ptr<RenderProcessHandler> handler);

    // Renderer thread: a process message of a proxy frame.
    void SendToBrowserProcess(int browser_id, int64_t frame_id, const ProcessMessagePtr& message);
    // Renderer thread: the same, waiting (bounded) for the browser process's answer; *reply
    // stays null when none came.
    void CallBrowserProcess(int browser_id, int64_t frame_id, const ProcessMessagePtr& message,
                            ProcessMessagePtr* reply);
    void SendToRenderer(const BrowserPtr& browser, const FramePtr& frame,
                        const ProcessMessagePtr& message);

  private:
    bool PostTaskImpl(ThreadId thread, Task task) override;
    bool PostDelayedTaskImpl(ThreadId thread, Task task, std::chrono::milliseconds delay) override;
    bool CurrentlyOnImpl(ThreadId thread) const override;
    CookieStore* GetCookieStoreImpl() override { return nullptr; }

    ScriptContextPtr MakeContext(const BrowserPtr& browser, const FramePtr& frame) override;
    void DropContext(const BrowserPtr& browser, const FramePtr& frame,
                     const ScriptContextPtr& context) override;
    void CallPage(const BrowserPtr& browser, int64_t execution_context, int64_t function_id,
                  const std::string& args_json) override;
    std::string CallbacksJson(const std::string& url) override {
        return PageCallbacksJson(Extensions(), url);
    }
    std::string CallRoadJson(const BrowserPtr& browser, const FramePtr& frame,
                             const std::string& nonce) override;

    // The mark of a document on the call road: it ties the calls to the browser, frame and
    // document that asked for the road.
    std::string DocumentMark(int browser_id, int64_t frame_id, const std::string& nonce) const;
    void StartCallRoad(const std::string& secret);
    // Renderer thread: a call that came over the road.
    void OnRoadCall(const std::string& body, const CallServer::Respond& respond);

    // Renderer thread.
    void OnMessage(const rapidjson::Value& message, int64_t call_id);
    // OnRenderThreadCreated with the start information, then OnWebKitInitialized; once.
    void StartHandler(const ListValue& info);
    std::shared_ptr<ChildBrowser> FindBrowser(const rapidjson::Value& message);
    std::shared_ptr<ChildFrame> FrameOf(const std::shared_ptr<ChildBrowser>& browser,
                                        const rapidjson::Value& message);
    void DestroyBrowser(const std::shared_ptr<ChildBrowser>& browser);

    TaskQueue renderer_{ThreadId::kRenderer};
    std::unique_ptr<TaskThread> io_;
    std::unique_ptr<TaskThread> file_;
    std::unique_ptr<RendererChannel> channel_;
    ScriptDocuments documents_{this};
    std::map<int, std::shared_ptr<ChildBrowser>> browsers_;
    bool started_ = false;
    UniqueFd call_listener_;
    std::string call_secret_;  // "" until the road is served
    CallServer call_server_;
};

// The entry of a --type=renderer start: the channel descriptor from --channel-fd, then Run.
// Answers 2 when the command line names no usable channel.
int RunRendererChild(const CommandLine& command_line,
                     std::shared_ptr<RenderProcessHandler> handler);

}  // namespace tav::browser::devtools
