#pragma once
// Select lists of pages rendered off-screen. Chromium opens a select element's list as a popup
// widget of its own, which the screencast of the page never shows: the list would be invisible
// and a click on one of its options would reach nothing. The script below, evaluated in every
// document of an off-screen browser, opens a list of its own instead, drawn in the page from
// the element's options: the mouse and the keys (arrows, Enter, space, Escape) choose in it,
// and a choice fires the input and change events that the browser's list fires.
#include <string_view>

namespace tav::browser::devtools {

std::string_view SelectListScriptSource();

}  // namespace tav::browser::devtools
