#pragma once
// Building blocks of the `app` function table shared by its area files. Renderer thread.
#include <type_traits>

#include "platform/browser/script_value.h"
#include "tavurin/bridge/app_functions.h"
#include "tavurin/runner/tav_runner.h"

namespace tav::bridge {

// The browser of the calling document's context, or nullptr; the context itself on request.
tav::browser::BrowserPtr CurrentBrowser(tav::browser::ScriptContextPtr* context_out = nullptr);

// A function that only calls the service object: `Fn` (a lambda without captures) gets the
// checked call and the call's object.
template <typename Fn>
AppFunction RunnerFunction(Fn) {
    static_assert(std::is_empty_v<Fn>, "no captures");
    return AppFunction{[](const AppCall& call) {
        Fn{}(call, call.runner);
        return true;
    }};
}

// RunnerFunction as a function of the browser process: its work needs what only that process
// holds (see AppProcess).
template <typename Fn>
AppFunction BrowserService(Fn fn) {
    return InBrowser(RunnerFunction(fn));
}

}  // namespace tav::bridge
