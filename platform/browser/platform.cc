/*
 * Keeps the one running backend in an atomic pointer and does the work that backends share:
 * posting tasks through to their hooks, keeping the registries, setting up script contexts and
 * finding resources. The render handler, the extensions and the scheme factories share one mutex.
 * Code that uses them copies what it needs under that lock and makes its calls after releasing it,
 * so a callback may register something without a deadlock. The resource manager stands outside the
 * mutex and relies on the IO thread instead. The free functions answer false while no backend
 * runs.
 */
#include "platform/browser/platform.h"

#include <atomic>
#include <cctype>
#include <stdexcept>

#include "platform/browser/thread_check.h"

namespace tav::browser {

namespace {

std::atomic<Platform*> g_platform{nullptr};

// The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes
// above 127 become where char is signed.
std::string ToLower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The wrapper of one extension function: passes exactly the declared parameters.
class ExtensionFunctionBody : public ScriptFunctionBody {
  public:
    ExtensionFunctionBody(std::string name, std::size_t param_count,
                          std::shared_ptr<NativeHandler> handler)
        : name_(std::move(name)), param_count_(param_count), handler_(std::move(handler)) {}

    ScriptValuePtr Call(const ScriptValuePtr& receiver, const ScriptValueList& args,
                        std::string& exception) override {
        // With two declared parameters, f(1) reaches the handler as (1, undefined) and f(1, 2, 3)
        // as (1, 2), so the handler may index every declared parameter without checking the count.
        ScriptValueList passed(args.begin(), args.begin() + std::min(args.size(), param_count_));
        while (passed.size() < param_count_) passed.push_back(ScriptValue::CreateUndefined());
        ScriptValuePtr retval;
        exception.clear();
        handler_->Execute(name_, receiver, passed, retval, exception);
        // An exception text wins over a return value the handler may also have set; the null
        // result goes with the exception. Without an exception the result is never null: a handler
        // that sets nothing yields undefined.
        if (!exception.empty()) return nullptr;
        return retval ? retval : ScriptValue::CreateUndefined();
    }

  private:
    std::string name_;
    std::size_t param_count_;
    std::shared_ptr<NativeHandler> handler_;
};

}  // namespace

const char* ThreadName(ThreadId thread) {
    switch (thread) {
        case ThreadId::kUI:
            return "UI";
        case ThreadId::kIO:
            return "IO";
        case ThreadId::kFile:
            return "FILE";
        case ThreadId::kRenderer:
            return "RENDERER";
        case ThreadId::kNetwork:
            return "NETWORK";
    }
    return "?";
}

bool PostTask(ThreadId thread, Task task) {
    Platform* platform = Platform::Get();
    return platform && platform->PostTask(thread, std::move(task));
}

bool PostDelayedTask(ThreadId thread, Task task, std::chrono::milliseconds delay) {
    Platform* platform = Platform::Get();
    return platform && platform->PostDelayedTask(thread, std::move(task), delay);
}

bool CurrentlyOn(ThreadId thread) {
    Platform* platform = Platform::Get();
    return platform && platform->CurrentlyOn(thread);
}

bool UrlHasAllowedPrefix(const std::string& url, const std::vector<std::string>& prefixes) {
    if (prefixes.empty()) return true;
    for (const std::string& prefix : prefixes) {
        // A URL shorter than the prefix simply compares unequal. An empty prefix in the list
        // matches every URL, as an empty list does.
        if (url.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
}

Platform* Platform::Get() { return g_platform.load(); }

Platform::Platform() {
    Platform* expected = nullptr;
    // Of two backends made at the same time, just one can replace the null pointer. The other
    // throws, and as its constructor did not finish, ~Platform does not run for it and the running
    // backend stays registered.
    if (!g_platform.compare_exchange_strong(expected, this))
        throw std::logic_error("a browser-framework backend is already running");
}

Platform::~Platform() {
    Platform* expected = this;
    g_platform.compare_exchange_strong(expected, nullptr);
}

bool Platform::PostTask(ThreadId thread, Task task) {
    // An empty task is refused here, so the backends' hooks need not test for one.
    if (!task) return false;
    return PostTaskImpl(thread, std::move(task));
}

bool Platform::PostDelayedTask(ThreadId thread, Task task, std::chrono::milliseconds delay) {
    if (!task) return false;
    return PostDelayedTaskImpl(thread, std::move(task), delay);
}

void Platform::SetRenderProcessHandler(std::shared_ptr<RenderProcessHandler> handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    render_handler_ = std::move(handler);
}

std::shared_ptr<RenderProcessHandler> Platform::GetRenderProcessHandler() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return render_handler_;
}

bool Platform::RegisterExtension(ScriptExtension extension) {
    if (extension.object_name.empty() || !extension.handler) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the extension name must be unique. Several extensions may name the same global object;
    // CreateScriptContext then adds their functions to one object.
    for (const ScriptExtension& e : extensions_) {
        if (e.name == extension.name) return false;
    }
    extensions_.push_back(std::move(extension));
    return true;
}

bool Platform::RegisterSchemeHandlerFactory(const std::string& scheme, const std::string& domain,
                                            std::shared_ptr<SchemeHandlerFactory> factory) {
    if (scheme.empty()) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    // Lower case because LoadResource looks up with the scheme and host from ParseUrl, which are
    // lowered too. An empty domain makes the entry the fallback for the whole scheme.
    auto key = std::make_pair(ToLower(scheme), ToLower(domain));
    // A null factory removes the entry; the answer is true even when there was none.
    if (factory) {
        factories_[key] = std::move(factory);
    } else {
        factories_.erase(key);
    }
    return true;
}

void Platform::ClearSchemeHandlerFactories() {
    std::lock_guard<std::mutex> lock(mutex_);
    factories_.clear();
}

std::vector<ScriptExtension> Platform::Extensions() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return extensions_;
}

ScriptContextPtr Platform::CreateScriptContext(const BrowserPtr& browser, const FramePtr& frame) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    auto context = std::make_shared<ScriptContext>(browser, frame);
    // Without a frame the URL is empty, so an extension with non-empty prefixes is left out and
    // one with no prefix list still goes in.
    const std::string url = frame ? frame->GetURL() : std::string();
    std::vector<ScriptExtension> extensions;
    std::shared_ptr<RenderProcessHandler> handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        extensions = extensions_;
        handler = render_handler_;
    }
    ScriptValuePtr global = context->GetGlobal();
    for (const ScriptExtension& ext : extensions) {
        if (!UrlHasAllowedPrefix(url, ext.allowed_url_prefixes)) continue;
        ScriptValuePtr object = global->GetValue(ext.object_name);
        // An object already there under that name is kept and extended; a missing one or a value
        // that is no object is replaced.
        if (!object || !object->IsObject()) {
            object = ScriptValue::CreateObject();
            global->SetValue(ext.object_name, object);
        }
        for (const ScriptFunctionDecl& decl : ext.functions) {
            auto body =
                std::make_shared<ExtensionFunctionBody>(decl.name, decl.params.size(), ext.handler);
            object->SetValue(decl.name, ScriptValue::CreateFunction(decl.name, std::move(body)));
        }
    }
    // The handler is told last, so the extension functions are already installed when it sees the
    // context.
    if (handler) handler->OnContextCreated(browser, frame, context);
    return context;
}

void Platform::ReleaseScriptContext(const BrowserPtr& browser, const FramePtr& frame,
                                    const ScriptContextPtr& context) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    if (!context || !context->IsValid()) return;
    // The handler must hear of the release before Invalidate, while the context can still be used.
    if (auto handler = GetRenderProcessHandler())
        handler->OnContextReleased(browser, frame, context);
    context->Invalidate();
}

LoadedResource Platform::LoadResource(const BrowserPtr& browser, const FramePtr& frame,
                                      ResourceRequest request) {
    TAV_DCHECK_CURRENTLY_ON(kIO);
    // The filter runs first, so the providers, the factory and the handler all work with the
    // rewritten URL.
    request.url = resource_manager_.FilterUrl(request.url);
    if (ResourceHandlerPtr handler = resource_manager_.FindHandler(request)) {
        return RunResourceHandler(handler, request);
    }
    UrlParts parts;
    if (!ParseUrl(request.url, parts)) return {};
    std::shared_ptr<SchemeHandlerFactory> factory;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = factories_.find({parts.scheme, parts.host});
        if (it == factories_.end()) it = factories_.find({parts.scheme, std::string()});
        if (it != factories_.end()) factory = it->second;
    }
    if (!factory) return {};
    // A factory may return no handler: RunResourceHandler then gives a result that is not handled.
    return RunResourceHandler(factory->Create(browser, frame, parts.scheme, request), request);
}

}  // namespace tav::browser
