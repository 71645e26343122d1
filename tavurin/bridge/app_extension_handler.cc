#include "tavurin/bridge/app_extension.h"
#include "tavurin/bridge/app_functions.h"

AppExtensionHandler::AppExtensionHandler(std::weak_ptr<MessageCallbackRegistry> registry)
    : registry_(std::move(registry)) {}

bool AppExtensionHandler::Execute(const std::string& name,
                                  const tav::browser::ScriptValuePtr& /*receiver*/,
                                  const tav::browser::ScriptValueList& args,
                                  tav::browser::ScriptValuePtr& retval, std::string& exception) {
    const auto& table = tav::bridge::AppFunctionTable();
    auto it = table.find(name);
    bool handled = false;
    if (it != table.end()) {
        const tav::bridge::AppFunction& fn = it->second;
        bool ok = fn.count == tav::bridge::AppFunction::kAnyCount ||
                  args.size() == static_cast<std::size_t>(fn.count);
        for (std::size_t i = 0; ok && fn.kinds[i] != '\0' && i < args.size(); ++i)
            ok = tav::bridge::ArgumentHasKind(args[i], fn.kinds[i]);
        if (ok) {
            const tav::bridge::AppCall call{args, retval, registry_.lock()};
            handled = fn.run(call);
        }
    }
    if (!handled) {
        retval = nullptr;
        exception = kInvalidArguments;
    }
    return true;
}
