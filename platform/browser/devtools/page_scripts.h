#pragma once
// The scripts the backend puts into pages. Each is a file of scripts/, embedded at build time
// (tav_embed_scripts in CMakeLists.txt) and checked with node --check by the tests.
#include <string>
#include <string_view>
#include <vector>

namespace tav::browser::devtools {

namespace page_scripts {
extern const std::string_view kPageShim;          // scripts/page_shim.js (page_shim.h)
extern const std::string_view kAppWindows;        // scripts/app_windows.js (app_windows.h)
extern const std::string_view kWindowRules;       // scripts/window_rules.js (app_windows.h)
extern const std::string_view kNoPeerConnection;  // scripts/no_peer_connection.js
extern const std::string_view kSelectLists;       // scripts/select_lists.js (select_lists.h)
extern const std::string_view kTavappAddresses;   // scripts/tavapp_addresses.js
extern const std::string_view kDraggableAt;       // scripts/draggable_at.js
extern const std::string_view kTwoFramesDrawn;    // scripts/two_frames_drawn.js
}  // namespace page_scripts

// A script that calls the function expression `function_source` with the given arguments,
// each a JSON text (a JsonQuote'd string, a number): values reach the script as data, never
// as code of its own.
std::string ScriptCall(std::string_view function_source,
                       const std::vector<std::string>& json_arguments);

}  // namespace tav::browser::devtools
