/*
 * Describes the running system in one line of text and holds two lookup tables, one for edition
 * names and one for language ids. The description is pieced together from uname, /etc/os-release,
 * sysinfo and the locale variables. Only a failing uname makes it fail; each other source has a
 * fallback, so the line keeps its shape. The language table supplies the last part of the line,
 * while the edition table is not used for it.
 */
#include "examprotect/os_description.h"

#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

#include "common/settings/program_settings.h"

namespace examprotect {

// Gaps in the table, such as 57, 58 and 65, give "Unknown". That differs from 0, which is listed
// as "An unknown product", and from listed numbers such as 66, which give "Not supported".
std::string GetEditionName(unsigned productType) {
    // Built on the first call and kept for the life of the program.
    static const std::map<unsigned, const char*> kEditions = {
        {0, "An unknown product"},
        {1, "Ultimate"},
        {2, "Home Basic"},
        {3, "Home Premium"},
        {4, "Enterprise"},
        {5, "Home Basic N"},
        {6, "Business"},
        {7, "Server Standard"},
        {8, "Server Datacenter (full installation)"},
        {9, "Windows Small Business Server"},
        {10, "Server Enterprise (full installation)"},
        {11, "Starter"},
        {12, "Server Datacenter (core installation)"},
        {13, "Server Standard (core installation)"},
        {14, "Server Enterprise (core installation)"},
        {15, "Server Enterprise for Itanium-based Systems"},
        {16, "Business N"},
        {17, "Web Server (full installation)"},
        {18, "HPC Edition"},
        {19, "Windows Storage Server 2008 R2 Essentials"},
        {20, "Storage Server Express"},
        {21, "Storage Server Standard"},
        {22, "Storage Server Workgroup"},
        {23, "Storage Server Enterprise"},
        {24, "Windows Server 2008 for Windows Essential Server Solutions"},
        {25, "Small Business Server Premium"},
        {26, "Home Premium N"},
        {27, "Enterprise N"},
        {28, "Ultimate N"},
        {29, "Web Server (core installation)"},
        {30, "Windows Essential Business Server Management Server"},
        {31, "Windows Essential Business Server Security Server"},
        {32, "Windows Essential Business Server Messaging Server"},
        {33, "Server Foundation"},
        {34, "Windows Home Server 2011"},
        {35, "Windows Server 2008 without Hyper-V for Windows Essential Server Solutions"},
        {36, "Server Standard without Hyper-V"},
        {37, "Server Datacenter without Hyper-V (full installation)"},
        {38, "Server Enterprise without Hyper-V (full installation)"},
        {39, "Server Datacenter without Hyper-V (core installation)"},
        {40, "Server Standard without Hyper-V (core installation)"},
        {41, "Server Enterprise without Hyper-V (core installation)"},
        {42, "Microsoft Hyper-V Server"},
        {43, "Storage Server Express (core installation)"},
        {44, "Storage Server Standard (core installation)"},
        {45, "Storage Server Workgroup (core installation)"},
        {46, "Storage Server Enterprise (core installation)"},
        {47, "Starter N"},
        {48, "Pro"},
        {49, "Pro N"},
        {50, "Windows Small Business Server 2011 Essentials"},
        {51, "Server For SB Solutions"},
        {52, "Server Solutions Premium"},
        {53, "Server Solutions Premium (core installation)"},
        {54, "Server For SB Solutions EM"},
        {55, "Server For SB Solutions EM"},
        {56, "Windows MultiPoint Server"},
        {59, "Windows Essential Server Solution Management"},
        {60, "Windows Essential Server Solution Additional"},
        {61, "Windows Essential Server Solution Management SVC"},
        {62, "Windows Essential Server Solution Additional SVC"},
        {63, "Small Business Server Premium (core installation)"},
        {64, "Server Hyper Core V"},
        {66, "Not supported"},
        {67, "Not supported"},
        {68, "Not supported"},
        {69, "Not supported"},
        {70, "Enterprise E"},
        {71, "Not supported"},
        {72, "Enterprise Evaluation"},
        {76, "Windows MultiPoint Server Standard (full installation)"},
        {77, "Windows MultiPoint Server Premium (full installation)"},
        {79, "Server Standard (evaluation installation)"},
        {80, "Server Datacenter (evaluation installation)"},
        {84, "Enterprise N Evaluation"},
        {95, "Storage Server Workgroup (evaluation installation)"},
        {96, "Storage Server Standard (evaluation installation)"},
        {98, "Home N"},
        {99, "Home China"},
        {100, "Home Single Language"},
        {101, "Home"},
        {103, "Professional with Media Center"},
        {104, " Mobile"},
        {121, "Education"},
        {122, "Education N"},
        {123, "IoT Core"},
        {125, "Enterprise 2015 LTSB"},
        {126, "Enterprise 2015 LTSB N"},
        {129, "Enterprise 2015 LTSB Evaluation"},
        {130, "Enterprise 2015 LTSB N Evaluation"},
        {131, "IoT Core Commercial"},
        {133, "Mobile Enterprise"},
        {178, "S"},
        {179, "S N"},
    };
    auto it = kEditions.find(productType);
    return it == kEditions.end() ? "Unknown" : it->second;
}

// The encoding and modifier are cut off before the lookup: in "zh_CN.UTF-8" the dot is at index 5,
// so "zh_CN" is looked up and gives 2052, and "de_DE@euro" gives 1031. Without either mark the
// whole name is used. The match is exact, including case, so "zh_cn", "C" and an empty name give
// 0.
int LanguageIdOfLocale(const std::string& locale) {
    static const std::map<std::string, int> kIds = {
        {"zh_CN", 2052}, {"zh_TW", 1028}, {"zh_HK", 3076}, {"en_US", 1033}, {"en_GB", 2057},
        {"ja_JP", 1041}, {"ko_KR", 1042}, {"de_DE", 1031}, {"fr_FR", 1036},
    };
    auto it = kIds.find(locale.substr(0, locale.find_first_of(".@")));
    return it == kIds.end() ? 0 : it->second;
}

// With the name "Debian GNU/Linux 12 (bookworm) " on x86_64 the text begins "Linux Debian
// GNU/Linux 12 (bookworm) , 64-bit (build ". The space before the comma is the one that ends the
// version name.
bool GetOsDescription(std::string& versionName, std::string& description) {
    struct utsname names {};
    // Asked before anything is written, which is what leaves both outputs untouched on failure.
    if (::uname(&names) != 0) return false;
    // Stays in place when the release file cannot be opened or has no PRETTY_NAME line; the
    // description then starts "Linux Linux ".
    std::string pretty = "Linux";
    std::ifstream release("/etc/os-release");
    for (std::string line; std::getline(release, line);) {
        if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
        // 12 is the length of "PRETTY_NAME=". The loop goes on after a match, so the last such
        // line counts.
        pretty = line.substr(12);
        // The size test keeps size() - 2 from wrapping below zero for a lone quote. Only the
        // opening quote is checked; the last character is dropped with it.
        if (pretty.size() >= 2 && (pretty.front() == '"' || pretty.front() == '\''))
            pretty = pretty.substr(1, pretty.size() - 2);
    }
    versionName = pretty + " ";
    std::string text = "Linux " + versionName;
    const std::string machine = names.machine;
    // Names of the form i?86, such as i386 and i686, count as 32-bit. Any other machine name, such
    // as armv7l, adds no word width at all.
    if (machine == "x86_64" || machine == "aarch64")
        text += ", 64-bit";
    else if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86")
        text += ", 32-bit";
    text += std::string(" (build ") + names.release + ")";
    // sysinfo counts memory in units of mem_unit bytes: 4194304 units of 4096 bytes are
    // 17179869184 bytes, written as 16777216. The cast comes before the multiplication so that the
    // product does not overflow where unsigned long has 32 bits. If the call fails, the text says
    // RAM 0.
    struct sysinfo info {};
    long long ramKiB = 0;
    if (::sysinfo(&info) == 0)
        ramKiB = static_cast<long long>(info.totalram) * info.mem_unit / 1024;
    text += ", RAM " + std::to_string(ramKiB);
    // LC_ALL overrides LANG, and an empty value counts as unset. With neither set, the id is 0.
    const char* lang = tav::SystemVariable("LC_ALL");
    if (!lang || !*lang) lang = tav::SystemVariable("LANG");
    text += ", LANG " + std::to_string(LanguageIdOfLocale(lang ? lang : ""));
    description = text;
    return true;
}

}  // namespace examprotect
