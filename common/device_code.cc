/*
 * Derives a machine code from two hardware texts, the processor signature and a disk serial
 * number. GetMachineId fetches each text from its replacement source if one is set, else from the
 * machine, and scrambles both with EncodePart. The disk text comes by way of DiskIdentity::Read,
 * which picks a disk by its place in the sorted name list, packs its texts into an ATA-style
 * buffer and unpacks them again. The sources and the system root are globals behind one mutex,
 * copied out under the lock and used after its release.
 */
#include "common/device_code.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "common/string_util.h"

namespace {

// Mixing tables. Their values are part of every identifier already issued: never change them.
constexpr char kPadText[21] = "T7V9Q2K4M8X3R6P1Z5W0";
constexpr char kFirstKey[21] = "K3F9A1D7Q5M2X8B4R6T0";
constexpr char kSecondKey[21] = "QWHZLKMNBVCXRTYPJGFD";
// Both halves hold each of 0 to 9 once, so EncodePart reads positions 0 to 9 of its mixed text,
// each twice.
constexpr int kIndexTable[20] = {3, 7, 1, 9, 0, 4, 8, 2, 6, 5, 1, 3, 9, 7, 0, 2, 8, 4, 6, 5};
constexpr char kReplacementLetters[21] = "CHAKEBLGDJIFACHKBELG";

std::mutex g_mutex;
DeviceCode::Source g_cpuSource;
DeviceCode::Source g_diskSource;
std::string g_systemRoot = "/";

std::string SystemRoot() {
    std::lock_guard<std::mutex> guard(g_mutex);
    return g_systemRoot;
}

// Returns the raw bytes, cut at `limit`. A file that cannot be opened gives the same empty text as
// an empty file.
std::string ReadSmallFile(const std::string& path, size_t limit = 4096) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::string();
    std::string text(limit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(limit));
    text.resize(static_cast<size_t>(in.gcount()));
    return text;
}

std::string Trimmed(std::string text) {
    // Texts from sysfs may end with a newline or zero padding.
    text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
    return StringUtil::Trim(text);
}

bool IsAsciiAlnum(signed char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Physical disks in name order: block devices with a device behind them, CD/DVD drives
// left out (Windows does not count them as physical drives either).
std::vector<std::string> PhysicalDisks(const std::string& root) {
    std::vector<std::string> disks;
    std::string blockDir = root + "sys/block";
    DIR* dir = opendir(blockDir.c_str());
    if (!dir) return disks;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == ".." || name.rfind("sr", 0) == 0) continue;
        std::string device = blockDir + "/" + name + "/device";
        if (access(device.c_str(), F_OK) != 0) continue;  // loop, zram, dm, md: virtual
        disks.push_back(name);
    }
    closedir(dir);
    // readdir promises no order; sorting makes drive numbers repeatable. Names compare by bytes:
    // "sda", "sdaa", "sdb".
    std::sort(disks.begin(), disks.end());
    return disks;
}

// The serial number from the SCSI unit serial number page (0x80): 4-byte header, then text.
std::string SerialFromVpdPage(const std::string& page) {
    if (page.size() < 4 || static_cast<unsigned char>(page[1]) != 0x80) return std::string();
    // Big-endian length from bytes 2 and 3: 0x00 0x14 gives 20. A page shorter than it claims
    // yields only the bytes present; size() - 4 cannot wrap because of the check above.
    size_t length =
        (static_cast<unsigned char>(page[2]) << 8) | static_cast<unsigned char>(page[3]);
    return page.substr(4, std::min(length, page.size() - 4));
}

// `devNumbers` is the text of the disk's dev file: "8:0" leads to run/udev/data/b8:0.
std::string SerialFromUdev(const std::string& root, const std::string& devNumbers) {
    if (devNumbers.empty()) return std::string();
    std::istringstream data(ReadSmallFile(root + "run/udev/data/b" + devNumbers, 65536));
    std::string line;
    while (std::getline(data, line)) {
        const char kKey[] = "E:ID_SERIAL_SHORT=";
        if (line.rfind(kKey, 0) == 0) return line.substr(sizeof(kKey) - 1);
    }
    return std::string();
}

// The first source with a non-empty text wins. Changing the order can pick another spelling of the
// serial on the same machine, and with it another machine code.
std::string DiskSerial(const std::string& root, const std::string& device) {
    std::string base = root + "sys/block/" + device;
    for (const char* file : {"/device/serial", "/serial"}) {
        std::string serial = Trimmed(ReadSmallFile(base + file));
        if (!serial.empty()) return serial;
    }
    std::string serial = Trimmed(SerialFromUdev(root, Trimmed(ReadSmallFile(base + "/dev"))));
    if (!serial.empty()) return serial;
    // The page is parsed before trimming: its binary header can hold zero bytes, at which Trimmed
    // would cut it.
    return Trimmed(SerialFromVpdPage(ReadSmallFile(base + "/device/vpd_pg80")));
}

// Writes `text` into an ATA text field: blank padded, two characters per word with the
// first in the high byte (so swapped in memory, as a drive delivers it).
void PutAtaString(uint8_t* field, size_t length, const std::string& text) {
    for (size_t i = 0; i < length; ++i)
        field[i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
    for (size_t i = 0; i + 1 < length; i += 2) std::swap(field[i], field[i + 1]);
}

}  // namespace

// ---- DeviceCode ----

void DeviceCode::SetSources(Source cpuPart, Source diskPart) {
    std::lock_guard<std::mutex> guard(g_mutex);
    g_cpuSource = std::move(cpuPart);
    g_diskSource = std::move(diskPart);
}

std::string DeviceCode::GetMachineId() {
    Source cpu, disk;
    {
        // Copied out because the calls below run unlocked: GetDiskPart takes the same
        // non-recursive mutex through SystemRoot and would deadlock if it were still held.
        std::lock_guard<std::mutex> guard(g_mutex);
        cpu = g_cpuSource;
        disk = g_diskSource;
    }
    std::string cpuPart = cpu ? cpu() : GetCpuPart();
    std::string diskPart = disk ? disk() : GetDiskPart();
    return EncodePart(cpuPart) + "-" + EncodePart(diskPart);
}

std::string DeviceCode::GetCpuPart() {
    unsigned int eax = 0;
#if defined(__x86_64__) || defined(__i386__)
    unsigned int ebx = 0, ecx = 0, edx = 0;
    // An unsupported leaf leaves 0 and so the text "00000000"; a signature of 0x906EA gives
    // "000906EA".
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) eax = 0;
#else
    // Without CPUID the main identification register of the first core stands in.
    std::string midr = Trimmed(
        ReadSmallFile(SystemRoot() + "sys/devices/system/cpu/cpu0/regs/identification/midr_el1"));
    eax = static_cast<unsigned int>(std::strtoull(midr.c_str(), nullptr, 16));
#endif
    char text[16];
    std::snprintf(text, sizeof(text), "%08X", eax);
    return text;
}

std::string DeviceCode::GetDiskPart() {
    uint8_t buffer[DiskIdentity::kSize];
    for (int drive = 0; drive < 4; ++drive) {
        if (!DiskIdentity::Read(drive, buffer)) continue;
        // The serial number field runs to the first zero byte.
        const char* serial = reinterpret_cast<const char*>(buffer + 20);
        // A 20-character serial fills its field without a zero byte; the scan then stops at byte
        // 40, which Identify left zero.
        std::string text(serial, strnlen(serial, DiskIdentity::kSize - 20));
        return StringUtil::Trim(text);
    }
    // Without any disk serial (virtual machines, containers), the firmware's product UUID.
    return Trimmed(ReadSmallFile(SystemRoot() + "sys/class/dmi/id/product_uuid"));
}

std::string DeviceCode::EncodePart(const std::string& identity) {
    std::string x = identity;
    StringUtil::Trim(x);
    // Padding goes behind the text: 8 characters are followed by the first 12 of kPadText, an
    // empty text becomes kPadText itself, and a text over 20 is cut.
    if (x.size() < 20) x += kPadText;
    x.resize(20);

    signed char mixed[20];
    for (int i = 0; i < 20; ++i) mixed[i] = static_cast<signed char>(x[i] ^ kFirstKey[i]);

    std::string code;
    code.reserve(23);
    for (int p = 0; p < 20; ++p) {
        auto c = static_cast<signed char>(mixed[kIndexTable[p]] ^ kFirstKey[p] ^ kSecondKey[p]);
        // The substitute depends on the position, not on the identity. The offset runs from 0 to
        // 14 and restarts at p = 15; with this table each sum stays an upper-case letter, the
        // highest being 'H' + 14 = 'V' at p = 14.
        if (!IsAsciiAlnum(c)) c = static_cast<signed char>(kReplacementLetters[p] + p % 15);
        code.push_back(static_cast<char>(c));
        if (p == 4 || p == 9 || p == 14) code.push_back('-');
    }
    return StringUtil::ToUpper(code);
}

// ---- DiskIdentity ----

void DiskIdentity::SetSystemRoot(const std::string& root) {
    std::lock_guard<std::mutex> guard(g_mutex);
    g_systemRoot = root.empty() ? "/" : root;
    if (g_systemRoot.back() != '/') g_systemRoot.push_back('/');
}

std::string DiskIdentity::OpenDrive(int drive) {
    std::vector<std::string> disks = PhysicalDisks(SystemRoot());
    if (drive < 0 || static_cast<size_t>(drive) >= disks.size()) return std::string();
    return disks[static_cast<size_t>(drive)];
}

bool DiskIdentity::Identify(const std::string& device, uint8_t buffer[kSize]) {
    std::string root = SystemRoot();
    std::string serial = DiskSerial(root, device);
    if (serial.empty()) return false;
    std::string base = root + "sys/block/" + device + "/device/";
    std::string firmware = Trimmed(ReadSmallFile(base + "firmware_rev"));
    if (firmware.empty()) firmware = Trimmed(ReadSmallFile(base + "rev"));
    std::string model = Trimmed(ReadSmallFile(base + "model"));

    // Reached only once a serial is known, so a failed call leaves the buffer untouched. Texts
    // longer than their field are cut: a serial keeps 20 characters.
    std::memset(buffer, 0, kSize);
    PutAtaString(buffer + 20, 20, serial);
    PutAtaString(buffer + 46, 8, firmware);
    PutAtaString(buffer + 54, 40, model);
    return true;
}

bool DiskIdentity::Read(int drive, uint8_t buffer[kSize]) {
    std::string device = OpenDrive(drive);
    if (device.empty() || !Identify(device, buffer)) return false;
    FixAtaString(buffer + 20, 20);
    FixAtaString(buffer + 46, 8);
    FixAtaString(buffer + 54, 40);
    return true;
}

void DiskIdentity::FixAtaString(uint8_t* field, size_t length) {
    for (size_t i = 0; i + 1 < length; i += 2) std::swap(field[i], field[i + 1]);
    // Blanks are stripped after the swap, as only then do they stand at the end: stored "BA C"
    // becomes "ABC ", then "ABC" and a zero byte.
    for (size_t i = length; i > 0 && field[i - 1] == ' '; --i) field[i - 1] = 0;
}
