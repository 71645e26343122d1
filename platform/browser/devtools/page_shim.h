#pragma once
// The script put into every new document, and the conversion of values between the page and
// native code. The script defines the native functions only in front-end documents
// (http://webapps/). A function whose result the page needs at once is a synchronous request
// to a reserved address that the backend answers itself. The functions that answer through
// callbacks (tavQuery, tavQueryCancel, app.sendMessage) do not wait: they go through a
// protocol binding (a page function whose calls the backend hears as events, each naming the
// document's main world), and the script keeps what the page needs meanwhile (query handles,
// whether a query is still pending). Values travel as JSON; undefined and functions travel as
// tagged objects ({"\u0001":"u"}, {"\u0001":"f","id":N}) so that a page function can be
// called back later; {"\u0001":"r","seq":N} stands for the result of the page's earlier call N
// that did not wait (a query's id, which the page knows by its handle N). Whatever the page's own
// script does to the built-ins of its world later (its prototypes, JSON, XMLHttpRequest, the
// window's functions), the script works with them as they were before any of it ran.
#include <rapidjson/document.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/browser/render_process.h"
#include "platform/browser/script_value.h"

namespace tav::browser::devtools {

// The reserved address of native calls; no file of the front end can have this path.
inline constexpr char kNativeCallPath[] = "/__tav_native__/call";
inline constexpr char kNativeCallUrl[] = "http://webapps/__tav_native__/call";
// The reserved address of the calls of a document that is being left (keepalive requests).
inline constexpr char kLeavingCallPath[] = "/__tav_native__/leave";
// The only origin whose documents may make native calls.
inline constexpr char kWebAppsOrigin[] = "http://webapps";

// The page script with the name of the run's binding; the script takes the binding away from
// the page's global object before any script of the page runs. The function that hands
// callbacks their arguments stays in the script's closure: the script names it to the backend
// once, in a console call whose first argument is `deliver_mark`, and page script cannot reach it.
std::string PageShimSource(const std::string& binding_name, const std::string& deliver_mark);
// A binding name nobody can guess (from the system's random source).
std::string NewBindingName();
// Another such name, the mark of the console call that names the delivering function; it tells
// nothing of the binding's.
std::string NewDeliverMark();
// The function the backend runs on the page's delivering function (the remote object the
// marked console call named) to hand a callback its arguments.
inline constexpr char kPageDeliverCall[] = "function (id, args) { this(id, args); }";
// Delivered as function number 0 with the code, the text, the page's browser id and whether a
// new renderer side is started: the renderer side that knew the page's pending queries, message
// callbacks and the callbacks of its downloads, uploads and recordings has ended; a query that
// answers once is sent again to the new one (with the key of its first sending), the others
// fail once, with this code and text (in the form its kind of answer takes).
inline constexpr int kRendererLostCode = -1;
inline constexpr char kRendererLostMessage[] = "渲染进程已重启，请重试";
// The same when no renderer takes its place (it ended too often): the program closes.
inline constexpr char kRendererEndedMessage[] = "渲染进程已结束，程序将关闭";
// Delivered as function number -1 with the number of a call that waits for no answer: the call
// could not be made (too large for the road to the renderer, or it failed there), and the page
// fails whatever waits for its answer (a query, a message callback), once.
inline constexpr int64_t kCallRefusedFunction = -1;

// The document's mark ("nonce") and the call's number ("seq") of a call of the page script that
// waits for no answer, read from its text (the JSON the page script posted) without keeping the
// rest of it, which may be tens of megabytes. False when the text has neither at its top level.
bool ReadAsyncCallMark(const std::string& body, std::string* nonce, int64_t* seq);

// A page function as native code sees it. Calling it queues a delivery to the page; the call
// itself answers undefined, as an asynchronous callback does.
class PageFunctionBody : public ScriptFunctionBody {
  public:
    using Deliver = std::function<void(int64_t id, const std::string& args_json)>;
    PageFunctionBody(int64_t id, Deliver deliver) : id_(id), deliver_(std::move(deliver)) {}
    ScriptValuePtr Call(const ScriptValuePtr& receiver, const ScriptValueList& args,
                        std::string& exception) override;
    int64_t id() const { return id_; }

  private:
    int64_t id_;
    Deliver deliver_;
};

// Nesting deeper than this is cut off (as null) both ways.
inline constexpr int kMaxValueDepth = 64;

// A value from the page; tagged functions become page functions made by make_function, tagged
// results of earlier calls the value that resolve_result answers (undefined without it).
ScriptValuePtr ValueFromPage(const rapidjson::Value& value,
                             const std::function<ScriptValuePtr(int64_t id)>& make_function,
                             int depth = 0,
                             const std::function<ScriptValuePtr(int64_t seq)>& resolve_result = {});
// A value for the page as JSON text. Page functions go back by their id; native functions
// cannot reach the page and go as undefined.
std::string ValueToPageJson(const ScriptValuePtr& value);
std::string ValueListToPageJson(const ScriptValueList& values);

// What the page script keeps for the callbacks of the extension functions that a document at
// `url` gets, as JSON: {"app.startRecording": {"role": "recording", "at": 1}, ...}, by the
// function's path, its role (ScriptCallbackRole: "sendMessage", "setMessageCallback",
// "removeMessageCallback", "download", "upload", "recording", "removeDownloadCallback",
// "removeAllDownloadCallbacks") and the index of the argument the role is about (-1: none).
// Functions without a role are left out; "" when none has one.
std::string PageCallbacksJson(const std::vector<ScriptExtension>& extensions,
                              const std::string& url);

// The dotted paths of the functions on the global object and on its objects one level down
// ("tavQuery", "app.getVersion"), which the page script defines as native calls.
std::vector<std::string> NativeFunctionPaths(const ScriptValuePtr& global);

}  // namespace tav::browser::devtools
