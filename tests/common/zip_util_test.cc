/*
 * Unpacks archives made on the spot into a temporary folder and checks the return code, the files
 * on disk and, in some tests, the fault text. MakeZip goes through minizip's writer, with
 * RawDeflate and ZipEncryptor preparing encrypted entries; PackageBuilder makes archives whose
 * shape or bytes the test controls. The destination lies two folders below the temporary root, so
 * an entry that climbs out by a level or two still lands where the tests can see it. Several tests
 * empty the destination between rounds, so that files of an earlier round cannot satisfy a later
 * check.
 */
#include "common/zip_util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/transfer_limits.h"
#include "tests/support/package_builder.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct Entry {
    // The constructor is not explicit, so tests can write entries as brace lists and leave out the
    // trailing options.
    Entry(std::string n, std::string d = "", std::string pw = "", bool link = false,
          bool utf8 = false, bool store = false)
        : name(std::move(n)),
          data(std::move(d)),
          password(std::move(pw)),
          symlink(link),
          utf8Name(utf8),
          stored(store) {}
    std::string name;
    std::string data;      // ignored for folder entries (names ending in "/")
    std::string password;  // encrypts the entry when not empty
    bool symlink;          // stored as a Unix symbolic link to `data`
    bool utf8Name;         // sets the UTF-8 name flag
    bool stored;           // kept uncompressed
};

// The traditional PKWARE cipher, encrypting side. Debian's minizip writer reads the CRC table
// with the wrong element width when given a password, so encrypted entries are encrypted
// here and handed to the writer raw.
class ZipEncryptor {
  public:
    // Feeding the password through Update turns the fixed start keys into keys that depend on it.
    // The keys move on with each byte, so one object serves one entry, from its header to its last
    // byte.
    explicit ZipEncryptor(const std::string& password) {
        for (unsigned char c : password) Update(c);
    }
    void Encrypt(std::string& data) {
        for (char& ch : data) {
            // Derives one key stream byte from the low 16 bits of keys_[2]. If they are 0x7890,
            // temp is 0x7892, the product 0x7892 * 0x7893 is 952740822, and bits 8 to 15 of it
            // give 0xAB. The product of two 16-bit values fits into 32 bits, so nothing is lost.
            unsigned temp = (keys_[2] | 2) & 0xFFFF;
            unsigned char plain = static_cast<unsigned char>(ch);
            ch = static_cast<char>(plain ^ ((temp * (temp ^ 1)) >> 8));
            // The keys advance on the plain byte, not on the encrypted one, so it is saved before
            // `ch` is overwritten. The decrypting side recovers the same byte and stays in step.
            Update(plain);
        }
    }

  private:
    static uint32_t Crc(uint32_t crc, unsigned char c) {
        // One table step of the CRC, without the inversion before and after that zlib's crc32()
        // applies. Calling crc32() here instead would give different keys.
        return get_crc_table()[(crc ^ c) & 0xFF] ^ (crc >> 8);
    }
    void Update(unsigned char c) {
        // The order of the three steps matters: keys_[1] takes the low byte of the new keys_[0],
        // and keys_[2] the high byte of the new keys_[1]. The sums are meant to wrap at 32 bits.
        keys_[0] = Crc(keys_[0], c);
        keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
        keys_[2] = Crc(keys_[2], static_cast<unsigned char>(keys_[1] >> 24));
    }
    uint32_t keys_[3] = {0x12345678u, 0x23456789u, 0x34567890u};
};

std::string RawDeflate(const std::string& data) {
    z_stream zs{};
    // Negative window bits make zlib leave out its own header and trailer, because a zip entry
    // holds the bare deflate stream.
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, DEF_MEM_LEVEL,
                 Z_DEFAULT_STRATEGY);
    // The buffer is sized by deflateBound for the whole input, so one deflate call with Z_FINISH
    // completes the stream and no loop is needed.
    std::string out(deflateBound(&zs, static_cast<uLong>(data.size())) + 16, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// Writes a real archive with minizip's writer.
void MakeZip(const fs::path& path, const std::vector<Entry>& entries) {
    zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zf, nullptr);
    for (const Entry& e : entries) {
        zip_fileinfo info{};
        uLong versionMadeBy = 0;
        if (e.symlink) {
            // The high byte names the system the attributes belong to, 3 for Unix, and the low
            // byte 20 means version 2.0 of the format, together 0x0314. It tells a reader to take
            // the upper half of the external attributes as a Unix mode.
            versionMadeBy = (3u << 8) | 20u;  // Unix
            // The Unix mode goes into the upper 16 bits: S_IFLNK | 0777 is 0xA1FF, so the field
            // becomes 0xA1FF0000. The entry's data is then the link's target.
            info.external_fa = static_cast<uLong>(S_IFLNK | 0777) << 16;
        }
        // The CRC covers the plain, uncompressed data. It is needed before any byte is written,
        // because the encryption header carries part of it; for unencrypted entries the writer
        // works out its own.
        const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(e.data.data()),
                                static_cast<uInt>(e.data.size()));
        const bool encrypted = !e.password.empty();
        const int method = e.stored ? 0 : Z_DEFLATED;
        // Bit 11 marks the name as UTF-8 and bit 0 marks the entry as encrypted, so an encrypted
        // entry with a UTF-8 name has 0x801. Bit 0 is set by hand because the writer is given no
        // password.
        uLong flags = (e.utf8Name ? (1u << 11) : 0u) | (encrypted ? 1u : 0u);
        int rc = zipOpenNewFileInZip4_64(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                         method, Z_DEFAULT_COMPRESSION, encrypted ? 1 : 0,
                                         -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                         versionMadeBy, flags, 0);
        ASSERT_EQ(rc, ZIP_OK) << e.name;
        if (encrypted) {
            // 10 filler bytes, then the two high bytes of the CRC as the password check.
            std::string body = "0123456789";
            // The lower of the two bytes goes first: a CRC of 0x12345678 adds 0x34 and then 0x12.
            // With the filler this makes the 12-byte header that precedes the data of an encrypted
            // entry.
            body.push_back(static_cast<char>((crc >> 16) & 0xFF));
            body.push_back(static_cast<char>((crc >> 24) & 0xFF));
            body += e.stored ? e.data : RawDeflate(e.data);
            // Header and data are encrypted in one run, since the keys left by the header are the
            // ones the data starts with. Compression has to come before this step, as encrypted
            // bytes hardly shrink.
            ZipEncryptor(e.password).Encrypt(body);
            ASSERT_EQ(zipWriteInFileInZip(zf, body.data(), static_cast<unsigned>(body.size())),
                      ZIP_OK);
            // In raw mode the writer has seen only encrypted bytes, so the uncompressed size and
            // the CRC of the plain data must be handed to it.
            ASSERT_EQ(zipCloseFileInZipRaw64(zf, e.data.size(), crc), ZIP_OK);
            continue;
        }
        if (!e.data.empty()) {
            ASSERT_EQ(zipWriteInFileInZip(zf, e.data.data(), static_cast<unsigned>(e.data.size())),
                      ZIP_OK);
        }
        ASSERT_EQ(zipCloseFileInZip(zf), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zf, nullptr), ZIP_OK);
}

class ZipUtilTest : public ::testing::Test {
  protected:
    void SetUp() override { fs::create_directories(dest()); }
    fs::path dest() const { return tmp_.path() / "box" / "dest"; }
    std::string Dest() const { return dest().string(); }
    // The ASSERT macros in MakeZip return from that function only. A failure there marks the test
    // as failed, but this method still returns the path.
    std::string Zip(const std::vector<Entry>& entries, const std::string& name = "p.zip") {
        fs::path p = tmp_.path() / name;
        MakeZip(p, entries);
        return p.string();
    }
    // Every path below the temporary folder, relative to it.
    std::vector<std::string> Tree() const {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(tmp_.path())) {
            out.push_back(fs::relative(e.path(), tmp_.path()).string());
        }
        // Directory iteration has no fixed order, so the list is sorted to let two snapshots be
        // compared.
        std::sort(out.begin(), out.end());
        return out;
    }
    tavtest::TempDir tmp_;
    // Set for the length of each test: names without the UTF-8 flag are expected to be read as
    // CP936.
    tavtest::ScopedEnv codePage_{"TAV_CODEPAGE", "CP936"};
};

TEST_F(ZipUtilTest, KeepsFoldersAndCreatesMissingOnes) {
    // Only "a/" has a folder entry of its own; "a/b" and "x/y" must be created because of the
    // files in them.
    const std::string zip = Zip({{"a/", ""},
                                 {"a/b/c.txt", "ccc"},
                                 {"d.txt", "ddd"},
                                 {"x/y/z.bin", std::string(20000, 'z')}});
    EXPECT_EQ(ZipUtil::UnzipToFolder(zip, Dest()), 0);
    EXPECT_TRUE(fs::is_directory(dest() / "a/b"));
    EXPECT_EQ(tmp_.read("box/dest/a/b/c.txt"), "ccc");
    EXPECT_EQ(tmp_.read("box/dest/d.txt"), "ddd");
    EXPECT_EQ(tmp_.read("box/dest/x/y/z.bin"), std::string(20000, 'z'));  // several chunks
}

TEST_F(ZipUtilTest, FlatPutsEveryFileDirectlyInTheDestination) {
    const std::string zip =
        Zip({{"a/", ""}, {"a/b/c.txt", "first"}, {"d.txt", "ddd"}, {"e\\c.txt", "second"}});
    // The folder part is cut at either separator, so "a/b/c.txt" and "e\c.txt" both become "c.txt"
    // and the later one wins.
    EXPECT_EQ(ZipUtil::UnzipFlatToFolder(zip, Dest()), 0);
    EXPECT_EQ(tmp_.read("box/dest/c.txt"), "second");  // same names overwrite in archive order
    EXPECT_EQ(tmp_.read("box/dest/d.txt"), "ddd");
    EXPECT_FALSE(fs::exists(dest() / "a"));
    EXPECT_FALSE(fs::exists(dest() / "e"));
}

TEST_F(ZipUtilTest, BackslashNamesAndCodePageNames) {
    // The second name has no UTF-8 flag, so its bytes D6 D0 CE C4 are converted and come out as E4
    // B8 AD E6 96 87. The third carries the flag and must pass through unchanged.
    const std::string zip = Zip({{"win\\sub\\f.txt", "w"},
                                 {"\xD6\xD0\xCE\xC4.txt", "gbk"},
                                 {"\xE4\xB8\xAD-utf8.txt", "utf8", "", false, true}});
    EXPECT_EQ(ZipUtil::UnzipToFolder(zip, Dest()), 0);
    EXPECT_EQ(tmp_.read("box/dest/win/sub/f.txt"), "w");
    EXPECT_EQ(tmp_.read("box/dest/\xE4\xB8\xAD\xE6\x96\x87.txt"), "gbk");
    EXPECT_EQ(tmp_.read("box/dest/\xE4\xB8\xAD-utf8.txt"), "utf8");
}

TEST_F(ZipUtilTest, PasswordProtectedEntries) {
    const std::string zip =
        Zip({{"plain.txt", "open"},
             {"dir/secret.txt", std::string(30000, 'h') + "hidden words", "s3cret"}});
    EXPECT_EQ(ZipUtil::UnzipToFolderWithPassword(zip, Dest(), "s3cret"), 0);
    EXPECT_EQ(tmp_.read("box/dest/dir/secret.txt"), std::string(30000, 'h') + "hidden words");
    EXPECT_EQ(tmp_.read("box/dest/plain.txt"), "open");

    // The destination is emptied first, since the secret.txt of the successful run would otherwise
    // still be there when its absence is checked.
    fs::remove_all(dest());
    fs::create_directories(dest());
    // Entries are unpacked in archive order: plain.txt needs no password and is already written
    // when the second entry fails.
    EXPECT_EQ(ZipUtil::UnzipToFolderWithPassword(zip, Dest(), "wrong"), -1);
    EXPECT_EQ(tmp_.read("box/dest/plain.txt"), "open");   // entries before stay
    EXPECT_FALSE(fs::exists(dest() / "dir/secret.txt"));  // no garbage left behind

    // Stored entries, and an archive opened without the password.
    const std::string stored =
        Zip({{"s.txt", "stored secret", "pw", false, false, true}}, "stored.zip");
    // Stored data has no deflate stream that could break, so a wrong password has to show in the
    // password check or the CRC.
    EXPECT_EQ(ZipUtil::UnzipToFolderWithPassword(stored, Dest(), "nope"), -1);
    EXPECT_EQ(ZipUtil::UnzipToFolder(stored, Dest()), -1);
    EXPECT_FALSE(fs::exists(dest() / "s.txt"));
    EXPECT_EQ(ZipUtil::UnzipToFolderWithPassword(stored, Dest(), "pw"), 0);
    EXPECT_EQ(tmp_.read("box/dest/s.txt"), "stored secret");
}

TEST_F(ZipUtilTest, EmptyMissingAndDamagedArchives) {
    // An archive without entries is a success with nothing to do, while a missing file and a file
    // that is no archive are failures.
    EXPECT_EQ(ZipUtil::UnzipToFolder(Zip({}, "empty.zip"), Dest()), 0);
    EXPECT_EQ(ZipUtil::UnzipToFolder((tmp_.path() / "missing.zip").string(), Dest()), -1);
    tmp_.write("junk.zip", "this is not a zip archive");
    EXPECT_EQ(ZipUtil::UnzipToFolder((tmp_.path() / "junk.zip").string(), Dest()), -1);
    EXPECT_TRUE(fs::is_empty(dest()));
}

TEST_F(ZipUtilTest, EntriesLeavingTheDestinationFailAndWriteNothingOutside) {
    // The names climb out with either separator, start at a root or a drive letter, or do not end
    // in a file name at all. "a/../../evil.txt" goes down one folder and up two, so it would end
    // beside the destination.
    const std::vector<std::string> names = {
        "../evil.txt",
        "..\\evil.txt",
        "a/../../evil.txt",
        "a\\..\\..\\evil.txt",
        "\\evil.txt",
        "C:evil.txt",
        "c:\\evil.txt",
        "a/b/..",
        "../",
        "",
        (tmp_.path() / "absolute-evil.txt").string(),
    };
    // Taken before any archive exists. Each archive is removed after its run, so a difference at
    // the end can only be something an entry left behind.
    const auto before = Tree();
    int n = 0;
    for (const std::string& name : names) {
        for (int variant = 0; variant < 3; ++variant) {
            const std::string zip = Zip({{name, "bad"}}, "t" + std::to_string(n++) + ".zip");
            // The flat variant must refuse these names as well, even though "../evil.txt" cut down
            // to its last part would land inside the destination.
            int rc = variant == 0   ? ZipUtil::UnzipToFolder(zip, Dest())
                     : variant == 1 ? ZipUtil::UnzipToFolderWithPassword(zip, Dest(), "pw")
                                    : ZipUtil::UnzipFlatToFolder(zip, Dest());
            EXPECT_EQ(rc, -1) << "'" << name << "' variant " << variant;
            fs::remove(zip);
        }
        EXPECT_FALSE(ZipUtil::IsSafeEntryName(name)) << name;
    }
    EXPECT_EQ(Tree(), before);
    // Two dots count only as a whole path component, so "..b" and "c..txt" are ordinary names, and
    // "./" stays where it is.
    EXPECT_TRUE(ZipUtil::IsSafeEntryName("a/..b/c..txt"));
    EXPECT_TRUE(ZipUtil::IsSafeEntryName("./a.txt"));
}

TEST_F(ZipUtilTest, SymlinkEntriesAndPlantedLinksAreRefused) {
    EXPECT_EQ(ZipUtil::UnzipToFolder(Zip({{"link", "/etc", "", true}}, "l.zip"), Dest()), -1);
    // symlink_status looks at the link itself. A plain exists() would follow it and say nothing
    // about a link whose target is missing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dest() / "link")));

    // A link already in the destination must not carry files outside it.
    fs::create_directory_symlink(tmp_.path() / "box", dest() / "up");
    // The entry name is harmless in itself; only the link "up", which leads to "box", would carry
    // the file out. The check of names alone cannot catch this.
    const std::string zip = Zip({{"up/escaped.txt", "bad"}}, "u.zip");
    EXPECT_EQ(ZipUtil::UnzipToFolder(zip, Dest()), -1);
    EXPECT_FALSE(fs::exists(tmp_.path() / "box/escaped.txt"));
    // The link's target does not exist, so opening the file through the link would create
    // target.txt outside the destination.
    fs::create_symlink(tmp_.path() / "target.txt", dest() / "f.txt");
    EXPECT_EQ(ZipUtil::UnzipToFolder(Zip({{"f.txt", "bad"}}, "f.zip"), Dest()), -1);
    EXPECT_FALSE(fs::exists(tmp_.path() / "target.txt"));
    EXPECT_TRUE(fs::is_symlink(dest() / "f.txt"));  // what could not be opened is not removed
}

TEST_F(ZipUtilTest, CreateEntryFolders) {
    // The last component is taken as the file's name, so only "p" and "p/q" are created.
    EXPECT_EQ(ZipUtil::CreateEntryFolders("p/q/r.txt", Dest()), 0);
    EXPECT_TRUE(fs::is_directory(dest() / "p/q"));
    EXPECT_FALSE(fs::exists(dest() / "p/q/r.txt"));
    // A name that leads outside still returns 0, but no folder is made for it. The return code
    // therefore does not tell a caller that the name was passed over.
    EXPECT_EQ(ZipUtil::CreateEntryFolders("../out/x", Dest()), 0);
    EXPECT_FALSE(fs::exists(dest().parent_path() / "out"));
}

}  // namespace

namespace {

// Archives that inflate beyond what a package holds: the unpacking fails instead of filling
// the disk, and the file it was writing is gone. A small archive may still inflate to the
// floor of the bound, whatever its ratio.
TEST_F(ZipUtilTest, ArchivesInflatingBeyondAPackageFail) {
    constexpr uint64_t kMiB = 1ull << 20;
    auto many = [] {
        tavtest::PackageBuilder zip;
        // The loop includes the limit itself, so the archive holds exactly one file more than
        // kUnpackMaxFiles.
        for (uint64_t i = 0; i <= tav::kUnpackMaxFiles; ++i) zip.Add(std::to_string(i), "");
        return zip;
    };
    struct Case {
        const char* what;
        tavtest::PackageBuilder zip;
        int result;
    } const cases[] = {
        {"one file of zeros beyond the floor",
         tavtest::PackageBuilder().Add("list.xml", "<list/>").AddZeros("big.bin", 80 * kMiB), -1},
        {"several files that are too much together",
         tavtest::PackageBuilder()
             .AddZeros("a.bin", 25 * kMiB)
             .AddZeros("b.bin", 25 * kMiB)
             .AddZeros("c.bin", 25 * kMiB),
         -1},
        {"more files than a package holds", many(), -1},
        {"a small archive within the floor",
         tavtest::PackageBuilder().AddZeros("fits.bin", 10 * kMiB), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string zip = (tmp_.path() / "bomb.zip").string();
        ASSERT_TRUE(tavtest::WriteBytes(zip, c.zip.Build()));
        // Makes sure that the floor is the bound in force: an archive large enough for the
        // multiple to exceed it would be allowed more, and the cases would test something else.
        ASSERT_LT(fs::file_size(zip) * tav::kUnpackSizeMultiple, tav::kUnpackFloorBytes);
        for (int variant = 0; variant < 2; ++variant) {
            const int rc = variant == 0 ? ZipUtil::UnzipToFolder(zip, Dest())
                                        : ZipUtil::UnzipFlatToFolder(zip, Dest());
            EXPECT_EQ(rc, c.result) << "variant " << variant;
            uint64_t written = 0, files = 0;
            // Counts what is really on disk. After a failure, files finished earlier may remain,
            // but their sum must stay within the floor and their number within the limit.
            for (const auto& e : fs::recursive_directory_iterator(dest())) {
                if (!e.is_regular_file()) continue;
                written += e.file_size();
                ++files;
            }
            EXPECT_LE(written, tav::kUnpackFloorBytes);
            EXPECT_LE(files, tav::kUnpackMaxFiles);
            if (c.result == 0) {
                EXPECT_EQ(written, 10 * kMiB);
            }
            // Files left by one variant would be added to the next one's count.
            fs::remove_all(dest());
            fs::create_directories(dest());
        }
    }
}

// Every valid archive unpacks, whatever the length of its comment (the end record's search
// must reach back over the longest one), with zip64 records, data descriptors, an encrypted
// entry written with a descriptor, and bytes before the first entry.
TEST_F(ZipUtilTest, EveryValidArchiveUnpacks) {
    tavtest::PackageBuilder zip;
    zip.Add("a.txt", "alpha").Add("dir/b.txt", std::string(3000, 'b')).AddZeros("z.bin", 70000);
    const std::string zip64Texts[] = {"plain", "zip64"};
    for (bool zip64 : {false, true}) {
        for (bool descriptors : {false, true}) {
            // 65535 is the longest comment its 16-bit length field can state. The end record takes
            // 22 bytes, so 65513 and 65514 make 65535 and 65536 with it; the 20 bytes of a zip64
            // locator do the same for 65493 and 65494.
            for (size_t comment : {0, 1000, 65493, 65494, 65513, 65514, 65534, 65535}) {
                SCOPED_TRACE(zip64Texts[zip64] + (descriptors ? " with descriptors" : "") +
                             ", comment " + std::to_string(comment));
                tavtest::PackageBuilder::Shape shape;
                shape.zip64 = zip64;
                shape.dataDescriptors = descriptors;
                // A comment that looks like an end record itself does not mislead the search.
                shape.comment = std::string(comment, 'c');
                // The replacement keeps the comment's length, and the guard keeps offset 10 inside
                // the string. The length field of the false record reads "cc", 0x6363 or 25443,
                // which fits none of the tested comments.
                if (comment > 40) shape.comment.replace(10, 4, "PK\x05\x06");
                const std::string path = (tmp_.path() / "shaped.zip").string();
                ASSERT_TRUE(tavtest::WriteBytes(path, zip.Build(shape)));
                std::string fault;
                // Starts at -1, so the 3 checked below must come from the unpacking.
                int files = -1;
                ASSERT_EQ(ZipUtil::UnzipToFolder(path, Dest(), &fault, &files), 0) << fault;
                EXPECT_EQ(files, 3);
                EXPECT_EQ(tmp_.read("box/dest/a.txt"), "alpha");
                EXPECT_EQ(tmp_.read("box/dest/dir/b.txt"), std::string(3000, 'b'));
                EXPECT_EQ(fs::file_size(dest() / "z.bin"), 70000u);
                fs::remove_all(dest());
                fs::create_directories(dest());
                ASSERT_EQ(ZipUtil::UnzipFlatToFolder(path, Dest(), &fault, &files), 0) << fault;
                EXPECT_EQ(tmp_.read("box/dest/b.txt"), std::string(3000, 'b'));
                fs::remove_all(dest());
                fs::create_directories(dest());
            }
        }
    }
    tavtest::PackageBuilder secret;
    secret.Add("s.txt", "secret");
    for (bool zip64 : {false, true}) {
        tavtest::PackageBuilder::Shape shape;
        shape.password = "pw";
        shape.dataDescriptors = true;
        shape.zip64 = zip64;
        shape.comment = std::string(65535, 'c');
        const std::string path = (tmp_.path() / "secret.zip").string();
        ASSERT_TRUE(tavtest::WriteBytes(path, secret.Build(shape)));
        std::string fault;
        // The wrong password goes first, before s.txt can exist. The fault must name the password,
        // not damaged data, even when a descriptor follows the data.
        EXPECT_EQ(ZipUtil::UnzipToFolderWithPassword(path, Dest(), "nope", &fault), -1);
        EXPECT_NE(fault.find("password is wrong"), std::string::npos) << fault;
        EXPECT_EQ(ZipUtil::UnzipToFolderWithPassword(path, Dest(), "pw", &fault), 0) << fault;
        EXPECT_EQ(tmp_.read("box/dest/s.txt"), "secret");
    }
    tavtest::PackageBuilder::Shape prefixed;
    // The file no longer starts with an entry's signature, so the archive has to be recognised
    // from its end.
    prefixed.prefix = std::string(5000, 'x');
    prefixed.comment = "after";
    const std::string path = (tmp_.path() / "prefixed.zip").string();
    ASSERT_TRUE(tavtest::WriteBytes(path, zip.Build(prefixed)));
    EXPECT_EQ(ZipUtil::UnzipToFolder(path, Dest()), 0);
    EXPECT_EQ(tmp_.read("box/dest/a.txt"), "alpha");
}

// An archive without entries is valid and unpacks to nothing, whatever its comment; the
// caller learns that no file was written. What is no archive, or a damaged one, fails with
// its reason in words.
TEST_F(ZipUtilTest, EmptyArchivesAndFaultsInWords) {
    for (size_t comment : {0, 7, 65535}) {
        tavtest::PackageBuilder::Shape shape;
        shape.comment = std::string(comment, 'c');
        const std::string path = (tmp_.path() / "empty.zip").string();
        ASSERT_TRUE(tavtest::WriteBytes(path, tavtest::PackageBuilder().Build(shape)));
        int files = -1;
        EXPECT_EQ(ZipUtil::UnzipToFolder(path, Dest(), nullptr, &files), 0) << comment;
        EXPECT_EQ(files, 0);
    }
    int files = -1;
    // Folder entries unpack successfully but do not count as files.
    EXPECT_EQ(ZipUtil::UnzipToFolder(Zip({Entry("only/"), Entry("folders/")}, "dirs.zip"), Dest(),
                                     nullptr, &files),
              0);
    EXPECT_EQ(files, 0);

    const tavtest::PackageBuilder good = tavtest::PackageBuilder().Add("a.txt", "alpha");
    std::string corrupt = good.Build();
    // The local header takes 30 bytes and the name "a.txt" 5, so the data starts at offset 35 and
    // this is its third byte. An XOR with a nonzero value is certain to change it.
    corrupt[30 + 5 + 2] ^= 0x55;  // a byte of a.txt's data: the CRC no longer matches
    std::string lying = good.Build();
    // Without a comment the end record is the last 22 bytes, and its total number of entries
    // starts at offset 10. The archive holds one entry.
    lying[lying.size() - 22 + 10] = 9;  // the end record counts nine entries
    const struct {
        const char* what;
        std::string bytes;
        const char* fault;
    } cases[] = {
        {"not an archive", "<html>maintenance</html>", "not a zip archive"},
        {"cut short", good.BuildTruncated(good.Build().size() - 10), "damaged zip archive"},
        {"damaged data", corrupt, "entry \"a.txt\" is damaged"},
        {"a central directory that lies", lying, "damaged zip archive"},
        {"a link", tavtest::PackageBuilder().AddSymlink("l", "/etc").Build(), "symbolic link"},
        {"a way out", tavtest::PackageBuilder().Add("../x", "x").Build(), "outside the folder"},
        // A name goes into a log line: its line break does not.
        {"a name with a line break", tavtest::PackageBuilder().Add("../x\ny", "x").Build(),
         "entry \"../x?y\" would be written outside the folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = (tmp_.path() / "bad.zip").string();
        ASSERT_TRUE(tavtest::WriteBytes(path, c.bytes));
        std::string fault;
        EXPECT_EQ(ZipUtil::UnzipToFolder(path, Dest(), &fault), -1);
        // Only a part of the message is compared, so the wording around it may change.
        EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
    }
    std::string fault;
    EXPECT_EQ(ZipUtil::UnzipToFolder((tmp_.path() / "missing.zip").string(), Dest(), &fault), -1);
    // This is the system's own text for a missing file, so opening failures are told apart from
    // "not a zip archive".
    EXPECT_NE(fault.find("No such file"), std::string::npos) << fault;
}

}  // namespace
