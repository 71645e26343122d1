#pragma once
// The `app` functions whose work belongs to the browser process, as each function's table entry
// declares (AppFunction::process, app_functions.h): they read or write the local databases,
// the pupil's session, the package registry or need the local engine, which only the browser
// process holds. A renderer that runs in a process of its own carries each such call to the
// browser process as the message "Process.AppCall" and waits for the answer, so the call acts
// on the browser's service object with the result it would have there; a renderer that shares
// the browser process runs them itself.
//
// The message: [0] the function's name, [1] a list of its (checked) arguments. The answer, a
// message of the same name: [0] whether the browser carried the call out, [1] a list holding
// the result (empty when the function sets none).
#include <string>

#include "platform/browser/browser.h"
#include "platform/browser/script_value.h"

class TavRunner;

namespace tav::bridge {

inline constexpr char kAppCallMessage[] = "Process.AppCall";

// Renderer thread: carries a call of `name`, whose arguments have passed their checks, from
// the calling document's frame to the browser process. False when this renderer shares the
// browser process (or there is no calling document): the caller runs the function itself.
// Otherwise true, with *handled whether the browser carried the call out and retval its result;
// what the function still has to do in this process (forgetting the session after a log-out)
// is done here after the browser's answer.
// The after-work acts on `runner`, this renderer's service object.
bool CallAppFunctionInBrowser(const std::string& name, const tav::browser::ScriptValueList& args,
                              tav::browser::ScriptValuePtr& retval, bool* handled,
                              TavRunner& runner);

// Browser process, UI thread: runs a "Process.AppCall" of a renderer's frame on this process's
// service object and answers it. Only a frame that still exists and shows a front-end document
// (as this process knows it) may call, and only the functions whose table entry gives their
// work to the browser process (AppFunction::process); other calls are answered as not carried
// out. nullptr when the message is not an app call.
// The call acts on `runner`, this process's service object.
tav::browser::ProcessMessagePtr RunAppCallFromRenderer(
    const tav::browser::BrowserPtr& browser, const tav::browser::FramePtr& frame,
    const tav::browser::ProcessMessagePtr& message, TavRunner& runner);

}  // namespace tav::bridge
