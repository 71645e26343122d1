#pragma once
// What pages may ask of the browser beyond showing themselves: nothing, unless the program
// itself asks for it. Chromium can put choosers, prompts, bubbles, bars, overlays and windows of
// its own in front of the pupil for a page (device choosers, security-key and sign-in dialogs,
// payment sheets, protocol-handler bubbles, picture-in-picture windows, the eyedropper, the
// pointer-lock bar, the install dialog of web apps, ...). Each is refused by the engine before
// anything shows, in layers that hold on their own:
// - the APIs are not there at all (Blink's and Chromium's features switched off);
// - every document the program answers or lets through carries a policy that leaves each such
//   feature off for it and every frame in it, sandboxes it without pointer lock, downloads,
//   presentation and storage-access prompts, and loads no web-app manifest (so nothing can be
//   installed);
// - every permission a page can ask for is refused for every origin before it is asked (the
//   program's own grants follow: the position and the loopback call road for the front end);
// - the profile's default settings block the same.
#include <string>
#include <vector>

namespace tav::browser::devtools {

// The switches of the list above (none that Chromium shows a warning bar for).
std::vector<std::string> PagePolicySwitches();
// Chromium's and Blink's features that stay off, joined with commas (for --disable-features).
std::string PagePolicyDisabledFeatures();

// The permission descriptors (JSON objects of Browser.setPermission) refused for every origin.
const std::vector<std::string>& RefusedPermissionDescriptors();

// The response headers every document gets (name, value); `front_end` for the front end's own
// documents, which keep the position for themselves.
std::vector<std::pair<std::string, std::string>> DocumentPolicyHeaders(bool front_end);

}  // namespace tav::browser::devtools
