#pragma once
// The running browser-framework backend of this process. Exactly one exists at a time; the
// free functions PostTask and CurrentlyOn reach it. Backends (fake, devtools) derive from it
// and implement the *Impl hooks; the registries, the extension installation with its origin
// filter and the resource lookup live here once.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/browser/browser.h"
#include "platform/browser/cookies.h"
#include "platform/browser/render_process.h"
#include "platform/browser/resource.h"
#include "platform/browser/script_value.h"
#include "platform/browser/thread.h"

namespace tav::browser {

class Platform {
  public:
    // The running backend, or nullptr.
    static Platform* Get();

    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;
    virtual ~Platform();

    // Any thread.
    bool PostTask(ThreadId thread, Task task);
    bool PostDelayedTask(ThreadId thread, Task task, std::chrono::milliseconds delay);
    bool CurrentlyOn(ThreadId thread) const { return CurrentlyOnImpl(thread); }
    // True on the thread that started the backend (see thread_check.h). Any thread.
    bool OnStartingThread() const { return std::this_thread::get_id() == starting_thread_; }

    // Renderer side. The handler receives every render-process callback.
    void SetRenderProcessHandler(std::shared_ptr<RenderProcessHandler> handler);
    std::shared_ptr<RenderProcessHandler> GetRenderProcessHandler() const;
    // Installed into every context created afterwards whose frame passes the extension's URL
    // prefixes. False for an extension without object name or handler, or a name already taken.
    bool RegisterExtension(ScriptExtension extension);

    // Browser side. Any thread; factories are looked up by scheme and domain (lower case).
    bool RegisterSchemeHandlerFactory(const std::string& scheme, const std::string& domain,
                                      std::shared_ptr<SchemeHandlerFactory> factory);
    void ClearSchemeHandlerFactories();
    // The resource manager of the request context: IO thread only.
    ResourceManager& GetResourceManager() { return resource_manager_; }
    CookieStore* GetCookieStore() { return GetCookieStoreImpl(); }

  protected:
    Platform();

    virtual bool PostTaskImpl(ThreadId thread, Task task) = 0;
    virtual bool PostDelayedTaskImpl(ThreadId thread, Task task,
                                     std::chrono::milliseconds delay) = 0;
    virtual bool CurrentlyOnImpl(ThreadId thread) const = 0;
    virtual CookieStore* GetCookieStoreImpl() = 0;

    // For backends, renderer thread: makes the context of a new document, installs the
    // extensions its URL allows and tells the handler.
    ScriptContextPtr CreateScriptContext(const BrowserPtr& browser, const FramePtr& frame);
    // The extensions registered so far. Any thread.
    std::vector<ScriptExtension> Extensions() const;
    // Tells the handler, then invalidates the context.
    void ReleaseScriptContext(const BrowserPtr& browser, const FramePtr& frame,
                              const ScriptContextPtr& context);
    // For backends, IO thread: the URL filter, then the providers, then the scheme factory.
    LoadedResource LoadResource(const BrowserPtr& browser, const FramePtr& frame,
                                ResourceRequest request);

  private:
    const std::thread::id starting_thread_ = std::this_thread::get_id();
    mutable std::mutex mutex_;
    std::shared_ptr<RenderProcessHandler> render_handler_;
    std::vector<ScriptExtension> extensions_;
    std::map<std::pair<std::string, std::string>, std::shared_ptr<SchemeHandlerFactory>> factories_;
    ResourceManager resource_manager_;
};

}  // namespace tav::browser
