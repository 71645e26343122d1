/*
 * Turns version facts into a readable system name, by a fixed table for Windows and by text
 * parsing for Linux. WindowsVersionName is a pure lookup on the numbers it is given. On the Linux
 * side CurrentSystemVersion gathers the os-release text and the uname fields, LinuxSystemVersion
 * assembles the name from them, and OsReleaseValue picks out single values. The functions share no
 * state, so the table and the parsing can be exercised with made-up input on any platform.
 */
#include "tavurin/runner/os_name.h"

#include <sys/utsname.h>

#include <sstream>

#include "common/file_util.h"
#include "common/string_util.h"

namespace tavrunner {

// A major and minor number alone can be ambiguous, so further fields decide: platformId separates
// NT 4.0 from 95, both 4.0, and productType separates workstation from server from version 6 on. A
// pair that matches no row breaks out of the switch to the unknown name.
std::string WindowsVersionName(const WindowsVersion& v) {
    const bool workstation = v.productType == 1;
    switch (v.major) {
        case 4:
            if (v.minor == 0 && v.platformId == 2) return "Microsoft Windows NT 4.0";
            if (v.minor == 0 && v.platformId == 1) return "Microsoft Windows 95";
            if (v.minor == 10) return "Microsoft Windows 98";
            if (v.minor == 90) return "Microsoft Windows Me";
            break;
        case 5:
            if (v.minor == 0) return "Microsoft Windows 2000";
            if (v.minor == 1) return "Microsoft Windows XP";
            if (v.minor == 2) {
                // Must come before the server names, since the x64 edition of XP shares version
                // 5.2 with Server 2003.
                if (workstation && v.processorArchitecture == 9)
                    return "Microsoft Windows XP Professional x64 Edition";
                return v.serverR2Metric == 0 ? "Microsoft Windows Server 2003"
                                             : "Microsoft Windows Server 2003 R2";
            }
            break;
        case 6:
            if (v.minor == 0)
                return workstation ? "Microsoft Windows Vista" : "Microsoft Windows Server 2008";
            if (v.minor == 1)
                return workstation ? "Microsoft Windows 7" : "Microsoft Windows Server 2008 R2";
            if (v.minor == 2)
                return workstation ? "Microsoft Windows 8" : "Microsoft Windows Server 2012";
            if (v.minor == 3)
                return workstation ? "Microsoft Windows 8.1" : "Microsoft Windows Server 2012 R2";
            break;
        case 10:
            if (v.minor == 0)
                return workstation ? "Microsoft Windows 10"
                                   : "Microsoft Windows Server 2016 Technical Preview";
            break;
        default:
            break;
    }
    return kUnknownOperatingSystem;
}

std::string OsReleaseValue(const std::string& osRelease, const std::string& key) {
    std::istringstream lines(osRelease);
    std::string line;
    while (std::getline(lines, line)) {
        // The match covers the key and its "=" from the start of the line, so NAME finds neither
        // PRETTY_NAME=... nor NAME_X=.... The first matching line decides.
        if (line.compare(0, key.size() + 1, key + "=") != 0) continue;
        std::string value = line.substr(key.size() + 1);
        // Only a matching pair of quotes is taken off: "A B" with its quotes is 5 characters and
        // yields the 3 inside. A lone quote character stays as it is.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        std::string unescaped;
        for (size_t i = 0; i < value.size(); ++i) {
            // Drops a backslash and keeps the character after it, so \$ becomes $. A backslash at
            // the very end has nothing to escape and is kept.
            if (value[i] == '\\' && i + 1 < value.size()) ++i;
            unescaped += value[i];
        }
        return unescaped;
    }
    return "";
}

std::string LinuxSystemVersion(const std::string& osRelease, const std::string& kernelName,
                               const std::string& kernelRelease, const std::string& machine) {
    std::string name = OsReleaseValue(osRelease, "PRETTY_NAME");
    if (name.empty()) {
        name = OsReleaseValue(osRelease, "NAME");
        const std::string version = OsReleaseValue(osRelease, "VERSION");
        if (!name.empty() && !version.empty()) name += " " + version;
    }
    if (name.empty()) name = kernelName;
    std::string text = name;
    // A space goes in only between parts that are not empty, so a missing release or machine
    // leaves no double or leading blank.
    for (const std::string* part : {&kernelRelease, &machine}) {
        if (part->empty()) continue;
        if (!text.empty()) text += " ";
        text += *part;
    }
    return text.empty() ? kUnknownOperatingSystem : text;
}

std::string CurrentSystemVersion() {
    std::string osRelease;
    if (!FileUtil::ReadFileToString("/etc/os-release", osRelease))
        FileUtil::ReadFileToString("/usr/lib/os-release", osRelease);
    struct utsname uts {};
    if (uname(&uts) != 0) return LinuxSystemVersion(osRelease, "", "", "");
    return StringUtil::Utf8ToAnsi(
        LinuxSystemVersion(osRelease, uts.sysname, uts.release, uts.machine));
}

}  // namespace tavrunner
