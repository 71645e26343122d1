#pragma once
// What a renderer process hears from the framework, and the script extensions it installs.
// Renderer thread.
#include <memory>
#include <string>
#include <vector>

#include "platform/browser/browser.h"
#include "platform/browser/script_value.h"

namespace tav::browser {

class RenderProcessHandler {
  public:
    virtual ~RenderProcessHandler() = default;
    virtual void OnRenderThreadCreated(const ListValue& extra_info) { (void)extra_info; }
    // The script engine is ready; extensions are registered here, before any page runs.
    virtual void OnWebKitInitialized() {}
    virtual void OnBrowserCreated(const BrowserPtr& browser) { (void)browser; }
    virtual void OnBrowserDestroyed(const BrowserPtr& browser) { (void)browser; }
    // True cancels the navigation.
    virtual bool OnBeforeNavigation(const BrowserPtr& browser, const FramePtr& frame,
                                    const std::string& url, bool is_redirect) {
        (void)browser, (void)frame, (void)url, (void)is_redirect;
        return false;
    }
    virtual void OnContextCreated(const BrowserPtr& browser, const FramePtr& frame,
                                  const ScriptContextPtr& context) {
        (void)browser, (void)frame, (void)context;
    }
    virtual void OnContextReleased(const BrowserPtr& browser, const FramePtr& frame,
                                   const ScriptContextPtr& context) {
        (void)browser, (void)frame, (void)context;
    }
    virtual void OnUncaughtException(const BrowserPtr& browser, const FramePtr& frame,
                                     const ScriptContextPtr& context, const std::string& message) {
        (void)browser, (void)frame, (void)context, (void)message;
    }
    // node_editable is false when no node has the focus.
    virtual void OnFocusedNodeChanged(const BrowserPtr& browser, const FramePtr& frame,
                                      bool has_node, bool node_editable) {
        (void)browser, (void)frame, (void)has_node, (void)node_editable;
    }
    // A message from the browser process, with the frame it was sent to (nullptr when gone).
    virtual bool OnProcessMessageReceived(const BrowserPtr& browser, const FramePtr& frame,
                                          ProcessId source, const ProcessMessagePtr& message) {
        (void)browser, (void)frame, (void)source, (void)message;
        return false;
    }
};

// What a function does with the page's callbacks, for a backend whose page script must keep
// what the page needs while native code, out of the page's reach, holds the callbacks (and
// must fail them itself when the renderer side that held them ends). Each role is about one
// argument, the function's `callback_param`.
enum class ScriptCallbackRole {
    kNone,
    // Sends a message named by the argument and waits for no result; the message callback
    // registered under that name hears its answer.
    kSendMessage,
    kSetMessageCallback,     // registers the argument (a function); answers its callback id
    kRemoveMessageCallback,  // removes the message callback whose id the argument is
    // Start lasting work whose reports reach the argument (a function) until the final one:
    // a package download, a recording upload, a recording.
    kDownload,
    kUpload,
    kRecording,
    kRemoveDownloadCallback,      // the download whose handle the argument is reports no more
    kRemoveAllDownloadCallbacks,  // no download of the document reports any more (no argument)
};

// A global script object whose functions run natively. Each function passes exactly its
// declared parameters to the handler (missing ones as undefined, extra ones dropped), as a
// script wrapper "function(a, b) { return native(a, b); }" does.
struct ScriptFunctionDecl {
    std::string name;
    std::vector<std::string> params;
    ScriptCallbackRole callback = ScriptCallbackRole::kNone;
    int callback_param = -1;  // index into params of the argument the role is about
};

struct ScriptExtension {
    std::string name;         // for logs, e.g. "v8/app"
    std::string object_name;  // the global object, e.g. "app"; created when missing
    std::vector<ScriptFunctionDecl> functions;
    std::shared_ptr<NativeHandler> handler;
    // The extension goes only into contexts whose frame URL begins with one of these
    // (case-sensitive); an empty list means every context.
    std::vector<std::string> allowed_url_prefixes;
};

// True when url begins with one of the prefixes (an empty list allows everything).
bool UrlHasAllowedPrefix(const std::string& url, const std::vector<std::string>& prefixes);

}  // namespace tav::browser
