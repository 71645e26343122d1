/*
 * Hands out the script that rewrites tavapp addresses, stored in page_scripts.
 */
#include "platform/browser/devtools/tavapp_addresses.h"

#include "platform/browser/devtools/page_scripts.h"

namespace tav::browser::devtools {

std::string_view TavappAddressScriptSource() { return page_scripts::kTavappAddresses; }

}  // namespace tav::browser::devtools
