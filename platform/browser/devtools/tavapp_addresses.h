#pragma once
// Chromium knows no "tavapp" scheme, so a tavapp://webapps/ address handed to a page (media of
// a package, a mixed dubbing clip, a template's video) would fail in <audio>, <video>, fetch
// and XMLHttpRequest. The front end's files are served under http://webapps/ (byte ranges
// included) with the same paths, so this script, put into every front-end document before its
// own scripts run, turns such addresses into their http://webapps/ form wherever the page
// hands one to the browser: element attributes and properties (parsed markup, innerHTML and
// script alike), new Audio(), fetch and XMLHttpRequest.
#include <string_view>

namespace tav::browser::devtools {

std::string_view TavappAddressScriptSource();

}  // namespace tav::browser::devtools
