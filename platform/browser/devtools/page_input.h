#pragma once
// The user's input as the page script reports it: key events the keyboard filter must see,
// right clicks that ask for a context menu and modified clicks on links that ask for a new tab
// or window. A report carries only these fields; whatever
// else a page might put into it is not read, so a report can do no more than the key press
// or click it stands for.
#include <chrono>
#include <string>

#include "platform/browser/browser.h"

namespace tav::browser::devtools {

// The reserved address of input reports, beside the native calls.
inline constexpr char kInputReportPath[] = "/__tav_native__/input";

struct PageInput {
    enum class Kind { kNone, kKey, kMenu, kTab } kind = Kind::kNone;
    KeyEventInfo key;
    ContextMenuInfo menu;
    // kTab: the link's address and how the click asked for it (4 a new tab in front, 5 behind,
    // 7 a new window).
    std::string url;
    int disposition = 0;
};

// A report body: {"op":"key","type":"down"|"up"|"char"|"rawdown","key":0…255,"ctrl":b,
// "shift":b,"alt":b,"editable":b}, {"op":"menu","flags":0…63,"x":n,"y":n} or
// {"op":"tab","url":"http(s)://…","disposition":4|5|7}. kNone for
// anything else, a field of the wrong kind or a value out of its range.
PageInput ParsePageInput(const std::string& body);

// The answers the page script acts on: {"consume":b} for keys, {"show":b} for menus,
// {"open":b} for links (true: the program takes the link into a window of its own, which the
// page then opens).
std::string KeyAnswerJson(bool consume);
std::string MenuAnswerJson(bool show);
std::string TabAnswerJson(bool open);

// The address a new window's first document is matched by: without its fragment (requests
// carry none).
std::string WithoutFragment(const std::string& url);

// A link the program took into a window of its own: the window the page opens for it next is
// the program's (no popup decision), when its first document asks for that address in time.
struct NewTabGrant {
    std::string url;  // without fragment
    std::chrono::steady_clock::time_point until;
    // Takes the grant when the address is its own and the grant still holds.
    bool Take(const std::string& request_url, std::chrono::steady_clock::time_point now);
};

}  // namespace tav::browser::devtools
