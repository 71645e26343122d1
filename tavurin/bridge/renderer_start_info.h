#pragma once
// What the browser process hands a renderer process when it starts (also a renderer started
// again after its predecessor died), so that the renderer's service object knows what the
// browser's knows without a new login: the argument token and the last login information.
// The list: [0] the argument token (UTF-8), [1] the text of the last "Process.LoginInfo"
// message ("" when nobody is logged in).
#include <string>

#include "platform/browser/values.h"

class TavRunner;

namespace tav::bridge {

// Browser process: the login information just sent to the renderer, or "" after a logout.
// Any thread.
void RememberRendererLoginInfo(const std::string& json);
std::string RememberedRendererLoginInfo();

tav::browser::ListValue MakeRendererStartInfo(const TavRunner& runner);
// Renderer process: takes over the token and the login; entries of other types are ignored.
void ApplyRendererStartInfo(const tav::browser::ListValue& info, TavRunner& runner);

}  // namespace tav::bridge
