#pragma once
// The user's input as the page script reports it: key events the keyboard filter must see
// and right clicks that ask for a context menu. A report carries only these fields; whatever
// else a page might put into it is not read, so a report can do no more than the key press
// or click it stands for.
#include <string>

#include "platform/browser/browser.h"

namespace tav::browser::devtools {

// The reserved address of input reports, beside the native calls.
inline constexpr char kInputReportPath[] = "/__tav_native__/input";

struct PageInput {
    enum class Kind { kNone, kKey, kMenu } kind = Kind::kNone;
    KeyEventInfo key;
    ContextMenuInfo menu;
};

// A report body: {"op":"key","type":"down"|"up"|"char"|"rawdown","key":0…255,"ctrl":b,
// "shift":b,"alt":b,"editable":b} or {"op":"menu","flags":0…63,"x":n,"y":n}. kNone for
// anything else, a field of the wrong kind or a value out of its range.
PageInput ParsePageInput(const std::string& body);

// The answers the page script acts on: {"consume":b} for keys, {"show":b} for menus.
std::string KeyAnswerJson(bool consume);
std::string MenuAnswerJson(bool show);

}  // namespace tav::browser::devtools
