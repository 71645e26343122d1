#pragma once
// Small helpers shared by the binding units: argument shapes of a request and the reply,
// a process message named exactly as the request, sent back to the renderer that asked.
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/browser/browser.h"
#include "platform/browser/values.h"

namespace tavbinding {

// Kinds of one argument position: a value type, or a number (integer or double).
enum class Arg { kString, kInt, kDouble, kNumber, kBool };

// True when the list has exactly as many values as `shape` and each has its kind.
bool HasShape(const tav::browser::ListValue& args, std::initializer_list<Arg> shape);
bool HasShape(const tav::browser::ListValue& args, const std::vector<Arg>& shape);

// A number position as a double, whether it came as an integer or a double.
double NumberAt(const tav::browser::ListValue& args, std::size_t index);

// A string argument (UTF-8 in the message) in the system code page, as file names and
// texts are held inside the program.
std::string AnsiStringAt(const tav::browser::ListValue& args, std::size_t index);

// A reply of one string value (given in the system code page).
tav::browser::ProcessMessagePtr StringReply(const std::string& name, const std::string& ansiText);

// Sends the reply to the renderer of the asking frame, or of the browser's main frame when
// that frame is gone (or was not known). Nothing is sent for a browser that has closed. A
// reply too large to reach the renderer becomes the failure of a message that cannot be
// delivered: [false, "消息无法送达"], for a recording handed over [""] (nothing saved).
// Any thread.
void SendReply(const tav::browser::BrowserPtr& browser, const tav::browser::FramePtr& frame,
               const tav::browser::ProcessMessagePtr& reply);

}  // namespace tavbinding
