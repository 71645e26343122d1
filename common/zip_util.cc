#include "common/zip_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "common/file_util.h"
#include "common/string_util.h"
#include "common/transfer_limits.h"

namespace fs = std::filesystem;

namespace {

enum class Layout { KeepFolders, Flat };

constexpr unsigned kUtf8NameFlag = 1u << 11;  // general purpose flag: name is UTF-8
constexpr unsigned kHostUnix = 3;             // "version made by" high byte
constexpr size_t kChunk = 8192;

// The end record of an archive's central directory: where it begins and what it counts.
struct EndRecord {
    uint64_t offset = 0;
    uint64_t entries = 0;  // 0xFFFF: the count is in the zip64 record
};

uint32_t Le16(const unsigned char* p) { return p[0] | (p[1] << 8); }

// Finds the end record as the one whose comment reaches exactly to the end of the file,
// looking back over the longest comment a record can announce (65,535 bytes). minizip's own
// search looks only 65,535 bytes back from the end in all, which misses the record of an
// archive whose comment is longer than 65,513 bytes, and with it the zip64 locator before it.
std::optional<EndRecord> FindEndRecord(const std::string& osPath) {
    constexpr uint64_t kRecord = 22, kLongestComment = 0xFFFF;
    const int fd = ::open(osPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st;
    std::vector<unsigned char> tail;
    uint64_t start = 0;
    if (::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) >= kRecord) {
        const uint64_t size = static_cast<uint64_t>(st.st_size);
        const uint64_t span = std::min<uint64_t>(size, kRecord + kLongestComment);
        start = size - span;
        tail.resize(span);
        size_t got = 0;
        while (got < span) {
            const ssize_t n =
                ::pread(fd, tail.data() + got, span - got, static_cast<off_t>(start + got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        if (got != span) tail.clear();
    }
    ::close(fd);
    if (tail.size() < kRecord) return std::nullopt;
    for (size_t at = tail.size() - kRecord + 1; at-- > 0;) {
        const unsigned char* r = tail.data() + at;
        if (r[0] == 'P' && r[1] == 'K' && r[2] == 5 && r[3] == 6 &&
            at + kRecord + Le16(r + 20) == tail.size())
            return EndRecord{start + at, Le16(r + 10)};
    }
    return std::nullopt;
}

// Reads `size` bytes at `at`; false unless all of them were read.
bool ReadAt(int fd, uint64_t at, void* into, size_t size) {
    auto* out = static_cast<unsigned char*>(into);
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, out + got, size - got, static_cast<off_t>(at + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

uint32_t Le32(const unsigned char* p) { return Le16(p) | (Le16(p + 2) << 16); }
uint64_t Le64(const unsigned char* p) {
    return Le32(p) | (static_cast<uint64_t>(Le32(p + 4)) << 32);
}

// Four bytes of the file shown to minizip in place of what is there.
struct Patch {
    uint64_t at;
    uint32_t value;
};

// The corrections a zip64 archive needs before this minizip can read it: it never takes an
// entry's sizes or offset from the zip64 extra field (on a 64-bit system it compares the
// 32-bit field with an all-ones 64-bit value), so an entry whose central or local header holds
// 0xFFFFFFFF there is refused. Each such field is shown with its value from the extra field
// (values of 4 GiB and above stay as they are: beyond what a package holds). The central
// directory is read as minizip places it, from the end record at `endAt`.
std::vector<Patch> Zip64Patches(int fd, uint64_t endAt) {
    std::vector<Patch> patches;
    unsigned char locator[20], record[56];
    if (endAt < 20 || !ReadAt(fd, endAt - 20, locator, sizeof locator) ||
        Le32(locator) != 0x07064b50u)
        return patches;  // no zip64 end record: nothing is 0xFFFFFFFF by right
    const uint64_t recordAt = Le64(locator + 8);
    if (!ReadAt(fd, recordAt, record, sizeof record) || Le32(record) != 0x06064b50u) return patches;
    const uint64_t entries = Le64(record + 32), cdSize = Le64(record + 40),
                   cdOffset = Le64(record + 48);
    if (cdSize > recordAt || cdOffset > recordAt - cdSize) return patches;
    const uint64_t before = recordAt - (cdOffset + cdSize);
    std::vector<unsigned char> cd(cdSize);
    if (!ReadAt(fd, cdOffset + before, cd.data(), cd.size())) return patches;
    size_t at = 0;
    for (uint64_t i = 0; i < entries && at + 46 <= cd.size(); ++i) {
        const unsigned char* h = cd.data() + at;
        if (Le32(h) != 0x02014b50u) break;
        const size_t nameLength = Le16(h + 28), extraLength = Le16(h + 30),
                     commentLength = Le16(h + 32);
        if (at + 46 + nameLength + extraLength > cd.size()) break;
        // The zip64 extra field holds, in this order, each of the three that is 0xFFFFFFFF.
        uint64_t sizes[3] = {Le32(h + 24), Le32(h + 20), Le32(h + 42)};  // plain, packed, offset
        const int fields[3] = {24, 20, 42};
        const unsigned char* extra = h + 46 + nameLength;
        for (size_t e = 0; e + 4 <= extraLength; e += 4 + Le16(extra + e + 2)) {
            if (Le16(extra + e) != 0x0001) continue;
            size_t next = e + 4;
            const size_t stop = std::min<size_t>(extraLength, e + 4 + Le16(extra + e + 2));
            for (int k = 0; k < 3; ++k) {
                if (sizes[k] != 0xffffffffu || next + 8 > stop) continue;
                sizes[k] = Le64(extra + next);
                next += 8;
                if (sizes[k] < 0xffffffffu)
                    patches.push_back(
                        {cdOffset + before + at + fields[k], static_cast<uint32_t>(sizes[k])});
            }
            break;
        }
        // The entry's local header carries its sizes the same way.
        unsigned char local[30];
        if (sizes[2] < 0xffffffffu && ReadAt(fd, sizes[2] + before, local, sizeof local) &&
            Le32(local) == 0x04034b50u) {
            if (Le32(local + 18) == 0xffffffffu && sizes[1] < 0xffffffffu)
                patches.push_back({sizes[2] + before + 18, static_cast<uint32_t>(sizes[1])});
            if (Le32(local + 22) == 0xffffffffu && sizes[0] < 0xffffffffu)
                patches.push_back({sizes[2] + before + 22, static_cast<uint32_t>(sizes[0])});
        }
        at += 46 + nameLength + extraLength + commentLength;
    }
    std::sort(patches.begin(), patches.end(),
              [](const Patch& a, const Patch& b) { return a.at < b.at; });
    return patches;
}

// The archive file as minizip reads it: it ends, for minizip, right after the end record (its
// search for the record, and for the zip64 locator just before it, then finds them at once,
// whatever the comment's length), and the zip64 corrections above are shown in its bytes.
struct ArchiveFile {
    FILE* file;
    ZPOS64_T end;
    std::vector<Patch> patches;
};

// What minizip is given to open the file with.
struct ArchiveView {
    ZPOS64_T end;
    std::vector<Patch> patches;
};

voidpf ZCALLBACK ArchiveOpen(voidpf opaque, const void* name, int) {
    FILE* file = std::fopen(static_cast<const char*>(name), "rb");
    if (!file) return nullptr;
    const auto* view = static_cast<const ArchiveView*>(opaque);
    return new ArchiveFile{file, view->end, view->patches};
}
uLong ZCALLBACK ArchiveRead(voidpf, voidpf stream, void* buffer, uLong size) {
    auto* f = static_cast<ArchiveFile*>(stream);
    const off_t at = ::ftello(f->file);
    const size_t got = std::fread(buffer, 1, size, f->file);
    if (at < 0) return static_cast<uLong>(got);
    const uint64_t from = static_cast<uint64_t>(at);
    auto* bytes = static_cast<unsigned char*>(buffer);
    // The patches are sorted and never overlap: the first that may reach into the bytes read
    // is the first that ends after `from`.
    auto it = std::lower_bound(f->patches.begin(), f->patches.end(), from,
                               [](const Patch& p, uint64_t pos) { return p.at + 4 <= pos; });
    for (; it != f->patches.end() && it->at < from + got; ++it) {
        for (int k = 0; k < 4; ++k) {
            const uint64_t pos = it->at + k;
            if (pos >= from && pos < from + got)
                bytes[pos - from] = static_cast<unsigned char>((it->value >> (8 * k)) & 0xff);
        }
    }
    return static_cast<uLong>(got);
}
uLong ZCALLBACK ArchiveWrite(voidpf, voidpf, const void*, uLong) { return 0; }
ZPOS64_T ZCALLBACK ArchiveTell(voidpf, voidpf stream) {
    const off_t at = ::ftello(static_cast<ArchiveFile*>(stream)->file);
    return at < 0 ? ~ZPOS64_T{0} : static_cast<ZPOS64_T>(at);
}
long ZCALLBACK ArchiveSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* f = static_cast<ArchiveFile*>(stream);
    off_t to = static_cast<off_t>(offset);
    if (origin == ZLIB_FILEFUNC_SEEK_CUR) {
        to += ::ftello(f->file);
    } else if (origin == ZLIB_FILEFUNC_SEEK_END) {
        to += static_cast<off_t>(f->end);
    } else if (origin != ZLIB_FILEFUNC_SEEK_SET) {
        return -1;
    }
    return ::fseeko(f->file, to, SEEK_SET) == 0 ? 0 : -1;
}
int ZCALLBACK ArchiveClose(voidpf, voidpf stream) {
    auto* f = static_cast<ArchiveFile*>(stream);
    const int rc = std::fclose(f->file);
    delete f;
    return rc;
}
int ZCALLBACK ArchiveError(voidpf, voidpf stream) {
    return std::ferror(static_cast<ArchiveFile*>(stream)->file);
}

class Archive {
  public:
    // `end`: where the file ends for minizip (the end record's end, or the file's size).
    Archive(const std::string& osPath, uint64_t end) {
        view_.end = end;
        const int fd = ::open(osPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            view_.patches = Zip64Patches(fd, end >= 22 ? end - 22 : 0);
            ::close(fd);
        }
        zlib_filefunc64_def io{&ArchiveOpen, &ArchiveRead,  &ArchiveWrite, &ArchiveTell,
                               &ArchiveSeek, &ArchiveClose, &ArchiveError, &view_};
        file_ = unzOpen2_64(osPath.c_str(), &io);
    }
    ~Archive() {
        if (file_) unzClose(file_);
    }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;
    unzFile get() const { return file_; }

  private:
    ArchiveView view_;
    unzFile file_ = nullptr;
};

// Closes the current entry on every way out; Close() reports the CRC check of a complete read.
class OpenEntry {
  public:
    explicit OpenEntry(unzFile file) : file_(file) {}
    ~OpenEntry() {
        if (file_) unzCloseCurrentFile(file_);
    }
    OpenEntry(const OpenEntry&) = delete;
    OpenEntry& operator=(const OpenEntry&) = delete;
    int Close() {
        int rc = unzCloseCurrentFile(file_);
        file_ = nullptr;
        return rc;
    }

  private:
    unzFile file_;
};

bool IsDriveLetter(const std::string& name) {
    return name.size() >= 2 && name[1] == ':' &&
           ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

// `name` uses "/" only.
bool IsSafeOsName(const std::string& name) {
    if (name.empty() || name[0] == '/' || IsDriveLetter(name)) return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    return true;
}

// The entry name as the operating system wants it: UTF-8 (names from Windows tools are in
// the system code page unless flagged) with "/" separators. The conversion comes first,
// since a GBK trail byte may equal "\".
std::string OsEntryName(const std::string& raw, unsigned long flag) {
    std::string name = (flag & kUtf8NameFlag) ? raw : StringUtil::AnsiToUtf8(raw);
    for (char& c : name) {
        if (c == '\\') c = '/';
    }
    return name;
}

void CreateFoldersOs(const std::string& name, const std::string& osDestination) {
    for (size_t i = name.find('/'); i != std::string::npos; i = name.find('/', i + 1)) {
        std::string folder = osDestination + "/" + name.substr(0, i + 1);
        struct stat st;
        if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        ::mkdir(folder.c_str(), 0777);
    }
}

// True when `path`'s folder, with every link resolved, lies inside `root` (already resolved).
// Guards against links planted in the destination before or during extraction.
bool StaysInside(const fs::path& path, const fs::path& root) {
    std::error_code ec;
    fs::path parent = fs::canonical(path.parent_path(), ec);
    if (ec) return false;
    fs::path rel = parent.lexically_relative(root);
    return !rel.empty() && *rel.begin() != "..";
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// What an unpacking may still write in all.
struct Room {
    uint64_t bytes;
    bool exceeded = false;
};

// The file an entry is written to; removed again unless Commit() is called. Every write
// takes its bytes from `room`; a write beyond it fails.
class TargetFile {
  public:
    TargetFile(std::string path, Room& room) : path_(std::move(path)), room_(room) {
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
        opened_ = fd_ >= 0;
        if (!opened_) error_ = errno;
    }
    ~TargetFile() {
        if (fd_ >= 0) ::close(fd_);
        // Only a file this object opened is removed, never one it could not open.
        if (opened_ && !committed_) ::unlink(path_.c_str());
    }
    TargetFile(const TargetFile&) = delete;
    TargetFile& operator=(const TargetFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    bool Write(const char* data, size_t size) {
        if (size > room_.bytes) {
            room_.exceeded = true;
            return false;
        }
        room_.bytes -= size;
        if (WriteAll(fd_, data, size)) return true;
        error_ = errno;
        return false;
    }
    bool Commit() {
        int rc = ::close(fd_);
        if (rc != 0) error_ = errno;
        fd_ = -1;
        committed_ = rc == 0;
        return committed_;
    }
    // The system's error of a failed open, write or close; 0 when none failed.
    int Error() const { return error_; }

  private:
    std::string path_;
    Room& room_;
    int fd_ = -1;
    int error_ = 0;
    bool opened_ = false;
    bool committed_ = false;
};

// Copies an entry that minizip decodes itself. A damaged entry or a wrong password (a data
// error or a CRC mismatch at the close) fails, and the partial file is removed.
bool CopyEntry(unzFile file, OpenEntry& entry, TargetFile& target) {
    std::vector<char> buffer(kChunk);
    for (;;) {
        int n = unzReadCurrentFile(file, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (n < 0) return false;
        if (n == 0) break;
        if (!target.Write(buffer.data(), static_cast<size_t>(n))) return false;
    }
    return entry.Close() == UNZ_OK && target.Commit();
}

// The traditional PKWARE stream cipher of encrypted zip entries. Debian's minizip is built
// without decryption, so encrypted entries are read raw and decrypted here.
class ZipCrypto {
  public:
    explicit ZipCrypto(const std::string& password) : table_(get_crc_table()) {
        for (unsigned char c : password) UpdateKeys(c);
    }
    void Decrypt(unsigned char* data, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            unsigned temp = (keys_[2] | 2) & 0xFFFF;
            data[i] = static_cast<unsigned char>(data[i] ^ ((temp * (temp ^ 1)) >> 8));
            UpdateKeys(data[i]);
        }
    }

  private:
    uint32_t Crc(uint32_t crc, unsigned char c) const {
        return static_cast<uint32_t>(table_[(crc ^ c) & 0xFF]) ^ (crc >> 8);
    }
    void UpdateKeys(unsigned char c) {
        keys_[0] = Crc(keys_[0], c);
        keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
        keys_[2] = Crc(keys_[2], static_cast<unsigned char>(keys_[1] >> 24));
    }

    const z_crc_t* table_;
    uint32_t keys_[3] = {0x12345678u, 0x23456789u, 0x34567890u};
};

bool ReadRaw(unzFile file, std::vector<unsigned char>& buffer, size_t& got) {
    int n = unzReadCurrentFile(file, buffer.data(), static_cast<unsigned>(buffer.size()));
    if (n < 0) return false;
    got = static_cast<size_t>(n);
    return true;
}

// Copies an encrypted entry opened raw: checks the password against the check byte of the
// 12-byte encryption header, decrypts, inflates (stored or deflated entries) and verifies
// the CRC and the size.
bool CopyEncryptedEntry(unzFile file, OpenEntry& entry, const unz_file_info64& info, int method,
                        const std::string& password, TargetFile& target) {
    if (method != 0 && method != Z_DEFLATED) return false;
    ZipCrypto crypto(password);
    std::vector<unsigned char> header(12);
    size_t got = 0;
    if (!ReadRaw(file, header, got) || got != header.size()) return false;
    crypto.Decrypt(header.data(), header.size());
    // Entries written with a data descriptor check against the time, others against the CRC.
    unsigned expected = (info.flag & 8) ? ((info.dosDate >> 8) & 0xFF) : ((info.crc >> 24) & 0xFF);
    if (header[11] != expected) return false;

    z_stream zs{};
    bool inflating = method == Z_DEFLATED;
    if (inflating && inflateInit2(&zs, -MAX_WBITS) != Z_OK) return false;
    struct InflateEnd {
        z_stream* zs;
        bool active;
        ~InflateEnd() {
            if (active) inflateEnd(zs);
        }
    } cleanup{&zs, inflating};

    std::vector<unsigned char> in(kChunk), out(kChunk);
    uLong crc = crc32(0L, Z_NULL, 0);
    ZPOS64_T written = 0;
    bool streamEnd = !inflating;
    for (;;) {
        if (!ReadRaw(file, in, got)) return false;
        if (got == 0) break;
        crypto.Decrypt(in.data(), got);
        if (!inflating) {
            if (!target.Write(reinterpret_cast<char*>(in.data()), got)) return false;
            crc = crc32(crc, in.data(), static_cast<uInt>(got));
            written += got;
            continue;
        }
        zs.next_in = in.data();
        zs.avail_in = static_cast<uInt>(got);
        while (zs.avail_in > 0 && !streamEnd) {
            zs.next_out = out.data();
            zs.avail_out = static_cast<uInt>(out.size());
            int rc = inflate(&zs, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END) return false;
            size_t produced = out.size() - zs.avail_out;
            if (!target.Write(reinterpret_cast<char*>(out.data()), produced)) return false;
            crc = crc32(crc, out.data(), static_cast<uInt>(produced));
            written += produced;
            if (rc == Z_STREAM_END) streamEnd = true;
        }
    }
    if (!streamEnd || crc != info.crc || written != info.uncompressed_size) return false;
    entry.Close();
    return target.Commit();
}

// What went wrong, for the caller's log.
int Fail(std::string* fault, std::string text) {
    if (fault) *fault = std::move(text);
    return -1;
}

std::string SystemError(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// An entry's name as a fault shows it: quoted, control characters as "?", at most 200 bytes
// (a name comes from the archive and goes into a log line).
std::string Shown(const std::string& name) {
    std::string shown = name.substr(0, 200);
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return "\"" + shown + (name.size() > 200 ? "...\"" : "\"");
}

int Extract(const std::string& archivePath, const std::string& destination, Layout layout,
            const std::string* password, std::string* fault, int* files) {
    if (files) *files = 0;
    std::string osArchive = tav::OsPath(archivePath);
    struct stat archiveStat;
    if (::stat(osArchive.c_str(), &archiveStat) != 0)
        return Fail(fault, "cannot read the archive: " + SystemError(errno));
    const std::optional<EndRecord> end = FindEndRecord(osArchive);
    // An archive without entries is valid and unpacks to nothing; minizip refuses one whose
    // end record is all of it.
    if (end && end->entries == 0) return 0;
    Archive archive(osArchive, end ? end->offset + 22 : static_cast<uint64_t>(archiveStat.st_size));
    unzFile file = archive.get();
    if (!file)
        return Fail(fault, end ? "damaged zip archive: its central directory cannot be read"
                               : "not a zip archive: it has no end of central directory");
    unz_global_info64 global;
    if (unzGetGlobalInfo64(file, &global) != UNZ_OK)
        return Fail(fault, "damaged zip archive: its central directory cannot be read");
    // An archive that would inflate beyond what a package holds fails before it fills the disk.
    const tav::UnpackLimits limits =
        tav::UnpackLimitsFor(static_cast<uint64_t>(archiveStat.st_size));
    if (global.number_entry > limits.maxFiles) {
        return Fail(fault, StringUtil::Format("unpacking refused: %llu entries, more than %llu",
                                              static_cast<unsigned long long>(global.number_entry),
                                              static_cast<unsigned long long>(limits.maxFiles)));
    }
    Room room{limits.maxBytes};

    std::string osDestination = tav::OsPath(destination);
    while (!osDestination.empty() && osDestination.back() == '/') osDestination.pop_back();
    std::error_code ec;
    fs::path root = fs::canonical(osDestination.empty() ? "/" : osDestination, ec);
    if (ec) return Fail(fault, "the destination " + osDestination + " is missing: " + ec.message());

    for (ZPOS64_T i = 0; i < global.number_entry; ++i) {
        if (i > 0 && unzGoToNextFile(file) != UNZ_OK)
            return Fail(fault, "damaged zip archive: entry " + std::to_string(i + 1) +
                                   " of its central directory cannot be read");
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(file, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            return Fail(fault, "damaged zip archive: entry " + std::to_string(i + 1) +
                                   " of its central directory cannot be read");
        // Names of any length are read whole: a cut name could point somewhere else.
        std::vector<char> rawName(info.size_filename + 1, '\0');
        if (unzGetCurrentFileInfo64(file, &info, rawName.data(), static_cast<uLong>(rawName.size()),
                                    nullptr, 0, nullptr, 0) != UNZ_OK) {
            return Fail(fault, "damaged zip archive: entry " + std::to_string(i + 1) +
                                   " of its central directory cannot be read");
        }
        std::string name = OsEntryName(std::string(rawName.data(), info.size_filename), info.flag);
        if (!IsSafeOsName(name))
            return Fail(fault, "entry " + Shown(name) + " would be written outside the folder");
        if ((info.version >> 8) == kHostUnix && ((info.external_fa >> 16) & S_IFMT) == S_IFLNK)
            return Fail(fault, "entry " + Shown(name) + " is a symbolic link");

        if (name.back() == '/') {
            if (layout == Layout::KeepFolders) CreateFoldersOs(name, osDestination);
            continue;
        }

        // Encrypted entries are read raw and decrypted here; every other entry is decoded
        // by minizip (a password is only ever used by encrypted entries).
        const bool decrypt = password && (info.flag & 1);
        int method = 0;
        int level = 0;
        int rc = decrypt ? unzOpenCurrentFile2(file, &method, &level, 1) : unzOpenCurrentFile(file);
        if (rc != UNZ_OK)
            return Fail(fault, "entry " + Shown(name) + " cannot be read (" +
                                   ((info.flag & 1) ? "encrypted without its password"
                                                    : "damaged, or a method the reader lacks") +
                                   ")");
        OpenEntry entry(file);

        std::string relative = name;
        if (layout == Layout::Flat) {
            relative = name.substr(name.rfind('/') + 1);
            if (relative == "." || relative == "..")
                return Fail(fault, "entry " + Shown(name) + " has no file name");
        } else {
            CreateFoldersOs(name, osDestination);
        }
        std::string targetPath = osDestination + "/" + relative;
        if (!StaysInside(targetPath, root))
            return Fail(fault, "entry " + Shown(name) + " would be written outside the folder");
        TargetFile target(targetPath, room);
        if (!target.IsOpen())
            return Fail(fault,
                        "cannot write " + Shown(targetPath) + ": " + SystemError(target.Error()));
        bool copied = decrypt ? CopyEncryptedEntry(file, entry, info, method, *password, target)
                              : CopyEntry(file, entry, target);
        if (!copied) {
            if (room.exceeded)
                return Fail(
                    fault, StringUtil::Format("unpacking stopped: the files grow beyond %llu bytes",
                                              static_cast<unsigned long long>(limits.maxBytes)));
            if (target.Error() != 0)
                return Fail(fault, "cannot write " + Shown(targetPath) + ": " +
                                       SystemError(target.Error()));
            return Fail(fault, "entry " + Shown(name) + " is damaged" +
                                   (decrypt ? " or the password is wrong" : ""));
        }
        if (files) ++*files;
    }
    return 0;
}

}  // namespace

int ZipUtil::UnzipToFolder(const std::string& archive, const std::string& destination,
                           std::string* fault, int* files) {
    return Extract(archive, destination, Layout::KeepFolders, nullptr, fault, files);
}

int ZipUtil::UnzipToFolderWithPassword(const std::string& archive, const std::string& destination,
                                       const std::string& password, std::string* fault,
                                       int* files) {
    return Extract(archive, destination, Layout::KeepFolders, &password, fault, files);
}

int ZipUtil::UnzipFlatToFolder(const std::string& archive, const std::string& destination,
                               std::string* fault, int* files) {
    return Extract(archive, destination, Layout::Flat, nullptr, fault, files);
}

int ZipUtil::CreateEntryFolders(const std::string& entryName, const std::string& destination) {
    std::string name = tav::OsPath(entryName);
    if (!IsSafeOsName(name)) return 0;  // never creates anything outside the destination
    CreateFoldersOs(name, tav::OsPath(destination));
    return 0;
}

bool ZipUtil::IsSafeEntryName(const std::string& entryName) {
    return IsSafeOsName(tav::OsPath(entryName));
}
