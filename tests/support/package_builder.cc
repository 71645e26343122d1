#include "tests/support/package_builder.h"

#include <spawn.h>
#include <sys/wait.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>

extern char** environ;

namespace tavtest {

namespace {

void Put16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>((v >> 8) & 0xff);
}
void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}

// Traditional PKWARE encryption.
class ZipCrypto {
  public:
    explicit ZipCrypto(const std::string& password) {
        for (char c : password) Update(static_cast<uint8_t>(c));
    }
    uint8_t Encrypt(uint8_t plain) {
        const uint32_t temp = (keys_[2] | 2) & 0xffffu;
        const uint8_t cipher = plain ^ static_cast<uint8_t>((temp * (temp ^ 1u)) >> 8);
        Update(plain);
        return cipher;
    }

  private:
    static uint32_t Crc(uint32_t crc, uint8_t b) {
        return static_cast<uint32_t>(get_crc_table()[(crc ^ b) & 0xff]) ^ (crc >> 8);
    }
    void Update(uint8_t c) {
        keys_[0] = Crc(keys_[0], c);
        keys_[1] = (keys_[1] + (keys_[0] & 0xff)) * 134775813u + 1;
        keys_[2] = Crc(keys_[2], static_cast<uint8_t>(keys_[1] >> 24));
    }
    uint32_t keys_[3] = {0x12345678u, 0x23456789u, 0x34567890u};
};

constexpr unsigned kFileMode = 0100644;
constexpr unsigned kFolderMode = 040755;
constexpr unsigned kLinkMode = 0120777;

}  // namespace

PackageBuilder& PackageBuilder::Add(const std::string& name, const std::string& content) {
    entries_.push_back({name, content, kFileMode});
    return *this;
}

PackageBuilder& PackageBuilder::AddFolder(const std::string& name) {
    entries_.push_back({name.back() == '/' ? name : name + "/", "", kFolderMode});
    return *this;
}

PackageBuilder& PackageBuilder::AddSymlink(const std::string& name, const std::string& target) {
    entries_.push_back({name, target, kLinkMode});
    return *this;
}

PackageBuilder& PackageBuilder::AddZeros(const std::string& name, uint64_t size) {
    Entry entry{name, "", kFileMode};
    entry.deflated = true;
    entry.plainSize = static_cast<uint32_t>(size);
    z_stream zs{};
    deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    const std::string zeros(1 << 20, '\0');
    std::string out(1 << 16, '\0');
    uLong crc = crc32(0L, Z_NULL, 0);
    for (uint64_t left = size;;) {
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(left, zeros.size()));
        left -= piece;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(piece));
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        zs.avail_in = static_cast<uInt>(piece);
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        int rc;
        do {
            zs.next_out = reinterpret_cast<Bytef*>(out.data());
            zs.avail_out = static_cast<uInt>(out.size());
            rc = deflate(&zs, flush);
            entry.content.append(out.data(), out.size() - zs.avail_out);
        } while (zs.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
        if (left == 0) break;
    }
    deflateEnd(&zs);
    entry.crc = static_cast<uint32_t>(crc);
    entries_.push_back(std::move(entry));
    return *this;
}

std::string PackageBuilder::Build(const std::string& password) const {
    Shape shape;
    shape.password = password;
    return Build(shape);
}

std::string PackageBuilder::Build(const Shape& shape) const {
    const std::string& password = shape.password;
    const bool z64 = shape.zip64;
    const bool descriptors = shape.dataDescriptors;
    auto put64 = [](std::string& out, uint64_t v) {
        Put32(out, static_cast<uint32_t>(v));
        Put32(out, static_cast<uint32_t>(v >> 32));
    };
    std::string out = shape.prefix, central;
    uint32_t count = 0;
    for (const Entry& e : entries_) {
        const uint32_t crc =
            e.deflated
                ? e.crc
                : static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(e.content.data()),
                                              static_cast<uInt>(e.content.size())));
        const uint32_t plainSize =
            e.deflated ? e.plainSize : static_cast<uint32_t>(e.content.size());
        const uint16_t method = e.deflated ? 8 : 0;
        const bool encrypt = !password.empty() && e.mode == kFileMode && !e.deflated;
        const uint16_t time = 0x6000, date = 0x5a21;
        std::string data = e.content;
        if (encrypt) {
            ZipCrypto crypto(password);
            std::string header(12, '\0');
            for (int i = 0; i < 11; ++i) header[i] = static_cast<char>(0x5a + i * 7);
            // With a data descriptor the check byte is the time's high byte, else the CRC's.
            header[11] = static_cast<char>(descriptors ? (time >> 8) : (crc >> 24));
            std::string sealed;
            for (char c : header + e.content)
                sealed += static_cast<char>(crypto.Encrypt(static_cast<uint8_t>(c)));
            data = sealed;
        }
        const uint64_t offset = out.size();
        const uint16_t flags = (encrypt ? 1 : 0) | (descriptors ? 8 : 0);
        const uint16_t version = z64 ? 45 : 20;
        Put32(out, 0x04034b50);
        Put16(out, version);
        Put16(out, flags);
        Put16(out, method);
        Put16(out, time);
        Put16(out, date);
        // With a data descriptor the CRC and sizes follow the data; zip64 puts the sizes in
        // its extra field.
        Put32(out, descriptors ? 0 : crc);
        Put32(out, z64 ? 0xffffffffu : descriptors ? 0 : static_cast<uint32_t>(data.size()));
        Put32(out, z64 ? 0xffffffffu : descriptors ? 0 : plainSize);
        Put16(out, static_cast<uint32_t>(e.name.size()));
        Put16(out, z64 ? 20 : 0);
        out += e.name;
        if (z64) {
            Put16(out, 1);
            Put16(out, 16);
            put64(out, descriptors ? 0 : plainSize);
            put64(out, descriptors ? 0 : data.size());
        }
        out += data;
        if (descriptors) {
            Put32(out, 0x08074b50);
            Put32(out, crc);
            if (z64) {
                put64(out, data.size());
                put64(out, plainSize);
            } else {
                Put32(out, static_cast<uint32_t>(data.size()));
                Put32(out, plainSize);
            }
        }

        Put32(central, 0x02014b50);
        Put16(central, (3u << 8) | version);  // made on unix: the external attributes hold the mode
        Put16(central, version);
        Put16(central, flags);
        Put16(central, method);
        Put16(central, time);
        Put16(central, date);
        Put32(central, crc);
        Put32(central, z64 ? 0xffffffffu : static_cast<uint32_t>(data.size()));
        Put32(central, z64 ? 0xffffffffu : plainSize);
        Put16(central, static_cast<uint32_t>(e.name.size()));
        Put16(central, z64 ? 28 : 0);
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put32(central, (e.mode << 16) | (e.mode == kFolderMode ? 0x10u : 0u));
        Put32(central, z64 ? 0xffffffffu : static_cast<uint32_t>(offset));
        central += e.name;
        if (z64) {
            Put16(central, 1);
            Put16(central, 24);
            put64(central, plainSize);
            put64(central, data.size());
            put64(central, offset);
        }
        ++count;
    }
    const uint64_t centralOffset = out.size();
    out += central;
    if (z64) {
        const uint64_t record = out.size();
        Put32(out, 0x06064b50);
        put64(out, 44);
        Put16(out, 45);
        Put16(out, 45);
        Put32(out, 0);
        Put32(out, 0);
        put64(out, count);
        put64(out, count);
        put64(out, central.size());
        put64(out, centralOffset);
        Put32(out, 0x07064b50);
        Put32(out, 0);
        put64(out, record);
        Put32(out, 1);
    }
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, z64 ? 0xffff : count);
    Put16(out, z64 ? 0xffff : count);
    Put32(out, z64 ? 0xffffffffu : static_cast<uint32_t>(central.size()));
    Put32(out, z64 ? 0xffffffffu : static_cast<uint32_t>(centralOffset));
    Put16(out, static_cast<uint32_t>(shape.comment.size()));
    out += shape.comment;
    return out;
}

std::string PackageBuilder::BuildTruncated(std::size_t keep) const {
    std::string all = Build();
    return all.substr(0, keep);
}

PackageBuilder PackageBuilder::UnitPackage(
    const std::string& sentence, const std::vector<std::pair<std::string, std::string>>& audio,
    const std::string& folder) {
    const std::string prefix = folder.empty() ? "" : folder + "/";
    PackageBuilder zip;
    zip.Add(prefix + "list.xml", SampleListXml(sentence));
    zip.Add(prefix + "data.json", SampleDataJson(sentence));
    zip.Add(prefix + "question.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?><question><text>" +
                                         sentence + "</text></question>");
    zip.Add(prefix + "data.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?><data><sentence>" +
                                     sentence + "</sentence></data>");
    for (const auto& [name, bytes] : audio) zip.Add(prefix + name, bytes);
    return zip;
}

std::string SampleListXml(const std::string& sentence) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<list>\n  <item id=\"1\" "
           "type=\"sentence\">\n"
           "    <text>" +
           sentence + "</text>\n    <mp3>s1</mp3>\n  </item>\n</list>\n";
}

std::string SampleDataJson(const std::string& sentence) {
    return "{\"title\":\"Unit 1\",\"items\":[{\"id\":1,\"text\":\"" + sentence +
           "\",\"audio\":\"s1.wav\"}]}";
}

bool WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool SpeakToWav(const std::string& text, const std::string& wavPath) {
    std::vector<std::string> argv = {"espeak-ng", "-v", "en", "-w", wavPath, text};
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "espeak-ng", nullptr, nullptr, raw.data(), environ) != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace tavtest
