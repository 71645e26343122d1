#pragma once
// Zip packages for tests of the download and import code, written without any zip library:
// stored entries, optional traditional (ZipCrypto) encryption, folder and symbolic-link
// entries, archive comments, zip64 records, data descriptors, and archives cut short on purpose.
//
//   tavtest::PackageBuilder zip;
//   zip.Add("list.xml", tavtest::SampleListXml("Hello"));
//   zip.Add("audio/a.mp3", mp3Bytes);
//   std::string bytes = zip.Build();            // or zip.Build("secret") for a protected one
//   tavtest::WriteBytes(path, bytes);
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tavtest {

class PackageBuilder {
  public:
    // A file entry; the name is written as given (folders with "/", or hostile names).
    PackageBuilder& Add(const std::string& name, const std::string& content);
    // A folder entry ("name/").
    PackageBuilder& AddFolder(const std::string& name);
    // A symbolic-link entry pointing at `target`.
    PackageBuilder& AddSymlink(const std::string& name, const std::string& target);
    // A deflated file entry of `size` zero bytes (below 4 GiB): a few hundred bytes in the
    // archive for every megabyte it inflates to. Never encrypted.
    PackageBuilder& AddZeros(const std::string& name, uint64_t size);
    // The archive; with a password every file entry is encrypted with it.
    std::string Build(const std::string& password = "") const;
    // Forms of a valid archive that readers must take as well.
    struct Shape {
        std::string password;          // as for Build(password)
        std::string comment;           // the archive comment (at most 65,535 bytes)
        bool zip64 = false;            // zip64 extra fields, end record and locator
        bool dataDescriptors = false;  // CRC and sizes after each entry's data (flag bit 3)
        std::string prefix;            // bytes before the first entry (a self-extractor's)
    };
    std::string Build(const Shape& shape) const;
    // The archive cut to its first `keep` bytes.
    std::string BuildTruncated(std::size_t keep) const;

    // The usual files of a unit package: list.xml, data.json, question.xml, data.xml and the
    // given audio files (name, bytes) at the top level or under `folder` when not empty.
    static PackageBuilder UnitPackage(const std::string& sentence,
                                      const std::vector<std::pair<std::string, std::string>>& audio,
                                      const std::string& folder = "");

  private:
    struct Entry {
        std::string name;
        std::string content;
        unsigned mode;  // unix mode bits of the entry
        // Deflated entries: `content` holds the deflated bytes of `plainSize` bytes.
        bool deflated = false;
        uint32_t crc = 0;
        uint32_t plainSize = 0;
    };
    std::vector<Entry> entries_;
};

// Texts of a small unit package.
std::string SampleListXml(const std::string& sentence);
std::string SampleDataJson(const std::string& sentence);

bool WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);

// A spoken WAV of `text` made with espeak-ng (16-bit mono). False when espeak-ng is missing
// or fails.
bool SpeakToWav(const std::string& text, const std::string& wavPath);

}  // namespace tavtest
