#pragma once
// A one-line description of the operating system that the evaluation-log uploader sends
// with every debug-data request: system name, edition, word width, build, memory and user
// language. On Linux the name and edition come from /etc/os-release and uname.
#include <string>

namespace examprotect {

// The edition name of a product type number of the original platform's table; "Unknown"
// for numbers the table lacks.
std::string GetEditionName(unsigned productType);

// Fills the version name (such as "Debian GNU/Linux 12 (bookworm) ") and the description
// ("Linux " + name, ", 64-bit", " (build <kernel release>)", ", RAM <KiB>", ", LANG <id>").
// False when the system cannot be asked (the outputs are then unchanged).
bool GetOsDescription(std::string& versionName, std::string& description);

// The language id of a locale name ("zh_CN.UTF-8" -> 2052, "en_US" -> 1033); 0 when unknown.
int LanguageIdOfLocale(const std::string& locale);

}  // namespace examprotect
