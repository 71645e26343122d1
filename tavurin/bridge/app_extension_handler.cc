/*
 * Turns a script call on `app` into a native one: the name is looked up, the arguments are
 * checked, and the call is offered to the browser process before it is run here. An unknown name,
 * unfit arguments and a failed run all end in the same exception.
 */
#include "platform/browser/thread_check.h"
#include "tavurin/bridge/app_browser_calls.h"
#include "tavurin/bridge/app_extension.h"
#include "tavurin/bridge/app_functions.h"

AppExtensionHandler::AppExtensionHandler(std::weak_ptr<MessageCallbackRegistry> registry,
                                         TavRunner& runner)
    : registry_(std::move(registry)), runner_(runner) {}

bool AppExtensionHandler::Execute(const std::string& name,
                                  const tav::browser::ScriptValuePtr& /*receiver*/,
                                  const tav::browser::ScriptValueList& args,
                                  tav::browser::ScriptValuePtr& retval, std::string& exception) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    const auto& table = tav::bridge::AppFunctionTable();
    auto it = table.find(name);
    bool handled = false;
    if (it != table.end() && tav::bridge::AppArgumentsFit(it->second, args)) {
        // Work of the browser process goes there when this renderer has a process of its own.
        if (!tav::bridge::CallAppFunctionInBrowser(name, args, retval, &handled, runner_)) {
            // lock() gives null once the registry is gone, so bodies must test call.registry.
            const tav::bridge::AppCall call{args, retval, registry_.lock(), runner_};
            handled = it->second.run(call);
        }
    }
    // Clears retval too, since a body may set it before failing.
    if (!handled) {
        retval = nullptr;
        exception = kInvalidArguments;
    }
    return true;
}
