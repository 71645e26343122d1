#pragma once
// Names of the operating system for the login's systemVersion parameter.
#include <cstdint>
#include <string>

namespace tavrunner {

constexpr char kUnknownOperatingSystem[] = "unknownOperatingSystem.";

// What the Windows version query reports, for the name table of the Windows client.
struct WindowsVersion {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t platformId = 0;             // 1 Windows 9x, 2 NT
    uint8_t productType = 0;             // 1 workstation
    uint16_t processorArchitecture = 0;  // 9 x64
    int serverR2Metric = 0;              // the SM_SERVERR2 system metric
};

// The Windows client's name of a version, kUnknownOperatingSystem for one it does not list.
std::string WindowsVersionName(const WindowsVersion& version);

// The name on Linux: PRETTY_NAME of an os-release text (else NAME and VERSION, else the kernel
// name), followed by the kernel release and the machine; kUnknownOperatingSystem when all are
// empty.
std::string LinuxSystemVersion(const std::string& osRelease, const std::string& kernelName,
                               const std::string& kernelRelease, const std::string& machine);

// The name of the system this runs on (LinuxSystemVersion of /etc/os-release, else
// /usr/lib/os-release, and uname), in the system code page.
std::string CurrentSystemVersion();

// One value of an os-release text, unquoted; "" when absent.
std::string OsReleaseValue(const std::string& osRelease, const std::string& key);

}  // namespace tavrunner
