/*
 * Hands out the script that replaces select popups, stored in page_scripts.
 */
#include "platform/browser/devtools/select_lists.h"

#include "platform/browser/devtools/page_scripts.h"

namespace tav::browser::devtools {

std::string_view SelectListScriptSource() { return page_scripts::kSelectLists; }

}  // namespace tav::browser::devtools
