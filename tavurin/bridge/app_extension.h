#pragma once
// The script extension "v8/app": the global object `app` of the front end's documents with its
// functions, each executed natively by AppExtensionHandler. The extension goes only into
// documents of http://webapps/ and tavapp://webapps/. Renderer thread.
#include <memory>
#include <string>
#include <vector>

#include "platform/browser/render_process.h"
#include "platform/browser/script_value.h"
#include "tavurin/bridge/message_callback_registry.h"

class TavRunner;

class AppExtensionHandler : public tav::browser::NativeHandler {
  public:
    // The one exception text of every misuse (unknown name, wrong count or kind, a call that
    // could not be carried out).
    static constexpr char kInvalidArguments[] = "Invalid method arguments";

    // The registry is held weakly: the framework keeps this handler as long as it lives, which
    // may be longer than the delegate that owns the registry. The functions act on `runner`,
    // the renderer application's, which outlives the handler.
    AppExtensionHandler(std::weak_ptr<MessageCallbackRegistry> registry, TavRunner& runner);

    // Always answers true; a misuse sets the exception text instead of a result.
    bool Execute(const std::string& name, const tav::browser::ScriptValuePtr& receiver,
                 const tav::browser::ScriptValueList& args, tav::browser::ScriptValuePtr& retval,
                 std::string& exception) override;

  private:
    std::weak_ptr<MessageCallbackRegistry> registry_;
    TavRunner& runner_;
};

// The members of `app` in source order, each with the parameter names of its script wrapper
// (the wrapper passes exactly these to the native function) and what the page keeps for its
// callbacks: made from the table of `app` functions (app_functions.cc).
const std::vector<tav::browser::ScriptFunctionDecl>& AppExtensionFunctions();

// The extension as the framework registers it, over the given handler.
tav::browser::ScriptExtension MakeAppExtension(std::shared_ptr<AppExtensionHandler> handler);
