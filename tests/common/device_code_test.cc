/*
 * Pins down the machine identifier, which is two 23-character codes joined by a dash, one made
 * from a processor text and one from a disk text. The first tests cover the encoding of a single
 * text, the next ones the joined identifier with injected inputs and with those of the real
 * machine, and the last ones how the disk text is found in a fake system tree. The injected
 * sources and the system root are set through static calls and outlive a test, so whoever sets
 * them has to put them back.
 */
#include "common/device_code.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "tests/support/regex_match.h"
#include "tests/support/temp_dir.h"

namespace {

// Four groups of five and three dashes make the 23 characters that callers check or cut out.
bool IsCode(const std::string& code) {
    return tavtest::RegexMatch(code, "[0-9A-Z]{5}-[0-9A-Z]{5}-[0-9A-Z]{5}-[0-9A-Z]{5}");
}

TEST(DeviceCodeTest, EncodePartHasTheCodeFormat) {
    // Bytes from 0x80 up are negative where char is signed, so they would go wrong in an encoder
    // that used a plain char as a table index.
    const std::string inputs[] = {
        "", "BFEBFBFF000906EA", "WD-WCC4N1234567", "\x80\x81\xFE\xFF\xD6\xD0\xCE\xC4 high bytes",
        std::string("\x01\x02\x1F!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~", 33)};
    for (const std::string& in : inputs) {
        const std::string code = DeviceCode::EncodePart(in);
        EXPECT_EQ(code.size(), 23u);
        EXPECT_TRUE(IsCode(code)) << code;
        EXPECT_EQ(code[5], '-');
        EXPECT_EQ(code[11], '-');
        EXPECT_EQ(code[17], '-');
    }
}

TEST(DeviceCodeTest, EncodePartTrimsPadsAndCutsTheIdentity) {
    // Empty and blank texts both become the pad text.
    EXPECT_EQ(DeviceCode::EncodePart(""), DeviceCode::EncodePart("   \t "));
    // Only the first 20 characters after trimming count.
    EXPECT_EQ(DeviceCode::EncodePart("ABCDEFGHIJKLMNOPQRST-one"),
              DeviceCode::EncodePart("  ABCDEFGHIJKLMNOPQRST-two"));
    // Right-justified and left-justified serial numbers give one code.
    EXPECT_EQ(DeviceCode::EncodePart("      S3Z9NB0K123456"),
              DeviceCode::EncodePart("S3Z9NB0K123456      "));
    // The two texts differ in the tenth character, the last position that still counts.
    EXPECT_NE(DeviceCode::EncodePart("S3Z9NB0K12"), DeviceCode::EncodePart("S3Z9NB0K13"));
    // The index table draws on the first ten mixed positions only, so later characters
    // do not change the code.
    EXPECT_EQ(DeviceCode::EncodePart("S3Z9NB0K123456"), DeviceCode::EncodePart("S3Z9NB0K129999"));
}

TEST(DeviceCodeTest, MixingTablesNeverChange) {
    // Identifiers already issued depend on these exact results.
    EXPECT_EQ(DeviceCode::EncodePart("000906EA"), "CICAV-GRNLD-SJMPV-KCGOS");
    // Expected codes are literals on purpose: computing them with EncodePart would let a changed
    // table pass.
    EXPECT_EQ(DeviceCode::EncodePart("966633840911042"), "CGCOI-GHNOA-SEMOI-KYGNV");
    EXPECT_EQ(DeviceCode::EncodePart(""), "CGCNI-JRILS-SJMOV-TCAOW");
}

TEST(DeviceCodeTest, MachineIdFromInjectedInputsIsStable) {
    // The first source feeds the front half of the identifier and the second the back half; the
    // blanks around the serial number must not affect the code.
    DeviceCode::SetSources([] { return std::string("000906EA"); },
                           [] { return std::string("  SERIAL-1234  "); });
    const std::string id = DeviceCode::GetMachineId();
    // 23 + 1 + 23 characters.
    EXPECT_EQ(id.size(), 47u);
    EXPECT_EQ(id, DeviceCode::EncodePart("000906EA") + "-" + DeviceCode::EncodePart("SERIAL-1234"));
    EXPECT_EQ(DeviceCode::GetMachineId(), id);
    // Takes the injected sources out again; otherwise the next test would not see the real
    // machine.
    DeviceCode::SetSources(nullptr, nullptr);
}

TEST(DeviceCodeTest, MachineIdOfThisMachineIsWellFormedAndStable) {
    const std::string cpu = DeviceCode::GetCpuPart();
    EXPECT_EQ(cpu.size(), 8u);
    EXPECT_EQ(cpu.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    const std::string id = DeviceCode::GetMachineId();
    // Must stop here on a short text, since substr(24) would throw and id[23] would lie outside
    // it.
    ASSERT_EQ(id.size(), 47u);
    EXPECT_TRUE(IsCode(id.substr(0, 23)));
    EXPECT_EQ(id[23], '-');
    EXPECT_TRUE(IsCode(id.substr(24)));
    EXPECT_EQ(DeviceCode::GetMachineId(), id);
}

TEST(DiskIdentityTest, FixAtaStringSwapsWordsAndClearsTrailingBlanks) {
    uint8_t field[12];
    // ATA strings hold the two characters of each 16-bit word swapped: "eS" stands for "Se" and "
    // X" for "X ". All 12 bytes are in use, so there is no terminator; the string comparison below
    // works only because trailing blanks become zeros.
    std::memcpy(field, "eSirla X    ", 12);  // "SerialX" blank padded, as a drive stores it
    DiskIdentity::FixAtaString(field, 12);
    EXPECT_STREQ(reinterpret_cast<char*>(field), "SerialX");
    EXPECT_EQ(field[6], 'X');
    for (int i = 7; i < 12; ++i) EXPECT_EQ(field[i], 0) << i;
}

// A fake /sys and /run/udev below a temporary folder.
class DiskSourcesTest : public ::testing::Test {
  protected:
    void SetUp() override { DiskIdentity::SetSystemRoot(root_.dir()); }
    // Runs before root_ is destroyed, so the fake root is given up while its folder object still
    // exists.
    void TearDown() override { DiskIdentity::SetSystemRoot(""); }
    // The "device" entry is what makes a block device count as physical; loop0 below is made
    // without it.
    void Disk(const std::string& name) {
        std::filesystem::create_directories(root_.path() / "sys/block" / name / "device");
    }
    void File(const std::string& rel, const std::string& text) { root_.write(rel, text); }
    tavtest::TempDir root_;
};

TEST_F(DiskSourcesTest, FirstPhysicalDiskWithASerialWins) {
    std::filesystem::create_directories(root_.path() / "sys/block/loop0");  // virtual: no device
    File("sys/block/loop0/serial", "LOOPSERIAL\n");
    Disk("sr0");
    File("sys/block/sr0/device/serial", "CDROM\n");
    Disk("sda");  // no serial anywhere
    Disk("sdb");
    File("sys/block/sdb/device/serial", "   WD-RIGHTJUST\n");
    File("sys/block/sdb/device/model", "WDC WD10EZEX\n");
    File("sys/block/sdb/device/rev", "01.01A01\n");

    // Numbers count physical disks only. Neither loop0 nor the optical drive sr0 takes one, so sda
    // is 0 even though it has no serial number.
    EXPECT_EQ(DiskIdentity::OpenDrive(0), "sda");
    EXPECT_EQ(DiskIdentity::OpenDrive(1), "sdb");
    EXPECT_EQ(DiskIdentity::OpenDrive(2), "");
    uint8_t buffer[DiskIdentity::kSize];
    // Read fails without a serial number, and GetDiskPart then goes on to the next disk.
    EXPECT_FALSE(DiskIdentity::Read(0, buffer));
    ASSERT_TRUE(DiskIdentity::Read(1, buffer));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer + 20)), "WD-RIGHTJUST");
    // The offsets are those of ATA identify data: serial number at 20, revision at 46, model at
    // 54. The revision fills its 8 bytes right up to the model, so it has to be read by length,
    // not up to a zero.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer + 46), 8), "01.01A01");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer + 54)), "WDC WD10EZEX");
    EXPECT_EQ(DeviceCode::GetDiskPart(), "WD-RIGHTJUST");
}

TEST_F(DiskSourcesTest, SerialSourcesInOrderOfPreference) {
    Disk("nvme0n1");
    File("sys/block/nvme0n1/device/serial", "NVME123\n");
    EXPECT_EQ(DeviceCode::GetDiskPart(), "NVME123");

    // The old disk has to go first, or it could still supply the serial number.
    std::filesystem::remove_all(root_.path() / "sys/block/nvme0n1");
    Disk("vda");
    // The device number names the udev record: "252:0" leads to run/udev/data/b252:0.
    File("sys/block/vda/dev", "252:0\n");
    File("run/udev/data/b252:0",
         "S:disk/by-id/virtio-UDEV77\nE:ID_SERIAL=virtio-UDEV77\nE:ID_SERIAL_SHORT=UDEV77\n");
    EXPECT_EQ(DeviceCode::GetDiskPart(), "UDEV77");
    // The udev record is still there, so this shows that the disk's own serial file goes before
    // it.
    File("sys/block/vda/serial", "VIRTIO9");
    EXPECT_EQ(DeviceCode::GetDiskPart(), "VIRTIO9");

    std::filesystem::remove_all(root_.path() / "sys/block/vda");
    Disk("sdc");
    // A four-byte header comes first: page 0x80 and length 8, then eight characters whose leading
    // blanks are trimmed. The explicit size of 12 is needed because the data starts with a zero
    // byte.
    File("sys/block/sdc/device/vpd_pg80", std::string("\x00\x80\x00\x08  VPD123", 12));
    EXPECT_EQ(DeviceCode::GetDiskPart(), "VPD123");
}

TEST_F(DiskSourcesTest, WithoutDisksTheProductUuidOrNothing) {
    EXPECT_EQ(DeviceCode::GetDiskPart(), "");
    File("sys/class/dmi/id/product_uuid", "4c4c4544-0042-3510-8052-b4c04f4e3232\n");
    EXPECT_EQ(DeviceCode::GetDiskPart(), "4c4c4544-0042-3510-8052-b4c04f4e3232");
}

}  // namespace
