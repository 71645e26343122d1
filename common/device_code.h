#pragma once
// The machine identifier sent to the servers as `machineId`: a code of the processor
// signature, "-", and a code of the first physical disk's serial number; 47 characters.
// Nothing is stored: it is computed anew at every call from what the machine reports.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class DeviceCode {
  public:
    // EncodePart(GetCpuPart()) + "-" + EncodePart(GetDiskPart()).
    static std::string GetMachineId();
    // The processor signature (CPUID leaf 1, EAX) as 8 upper-case hexadecimal digits.
    static std::string GetCpuPart();
    // The trimmed serial number of the first of disks 0 to 3 that reports one; when none does,
    // the firmware's product UUID where readable; else empty.
    static std::string GetDiskPart();
    // The 23-character code of an identity text: four groups of five digits and upper-case
    // letters joined by "-".
    static std::string EncodePart(const std::string& identity);

    // Replaces the raw inputs (the results of GetCpuPart and GetDiskPart) with the given
    // functions; an empty function restores the machine's own. For tests.
    using Source = std::function<std::string()>;
    static void SetSources(Source cpuPart, Source diskPart);
};

// The identify data of a physical disk, laid out like an ATA IDENTIFY DEVICE answer
// (serial number at bytes 20-39, firmware revision at 46-53, model number at 54-93),
// filled from what Linux exposes to ordinary users (sysfs and the udev database).
class DiskIdentity {
  public:
    static constexpr size_t kSize = 512;

    // True when disk `drive` (0 = first physical disk in name order) reports a serial
    // number; `buffer` then holds the identify data with its text fields fixed.
    static bool Read(int drive, uint8_t buffer[kSize]);
    // The kernel name ("sda", "nvme0n1", "vda") of disk `drive`, or empty.
    static std::string OpenDrive(int drive);
    // Fills `buffer` with the identify data of the named disk, text fields in ATA order
    // (two characters per word, first in the high byte). False when it has no serial.
    static bool Identify(const std::string& device, uint8_t buffer[kSize]);
    // Swaps the bytes of every word of an ATA text field, then turns trailing blanks into
    // zero bytes.
    static void FixAtaString(uint8_t* field, size_t length);

    // The folder under which "sys/..." and "run/udev/..." are read; "/" unless a test sets
    // another ("" restores "/").
    static void SetSystemRoot(const std::string& root);
};
