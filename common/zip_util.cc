#include "common/zip_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>
#include <zlib.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "common/file_util.h"
#include "common/log_helper.h"
#include "common/string_util.h"
#include "common/transfer_limits.h"

namespace fs = std::filesystem;

namespace {

enum class Layout { KeepFolders, Flat };

constexpr unsigned kUtf8NameFlag = 1u << 11;  // general purpose flag: name is UTF-8
constexpr unsigned kHostUnix = 3;             // "version made by" high byte
constexpr size_t kChunk = 8192;

class Archive {
  public:
    explicit Archive(const std::string& osPath) : file_(unzOpen64(osPath.c_str())) {}
    ~Archive() {
        if (file_) unzClose(file_);
    }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;
    unzFile get() const { return file_; }

  private:
    unzFile file_;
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
        return WriteAll(fd_, data, size);
    }
    bool Commit() {
        int rc = ::close(fd_);
        fd_ = -1;
        committed_ = rc == 0;
        return committed_;
    }

  private:
    std::string path_;
    Room& room_;
    int fd_ = -1;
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

// True for an archive without entries: only the end-of-central-directory record (and its
// comment). minizip refuses to open these, yet they are valid and extract to nothing.
bool IsEmptyArchive(const std::string& osPath) {
    int fd = ::open(osPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    unsigned char record[22];
    ssize_t got = ::read(fd, record, sizeof(record));
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!ok || got != static_cast<ssize_t>(sizeof(record))) return false;
    auto word = [&](int at) { return record[at] | (record[at + 1] << 8); };
    return record[0] == 'P' && record[1] == 'K' && record[2] == 5 && record[3] == 6 &&
           word(8) == 0 && word(10) == 0 && st.st_size == 22 + word(20);
}

int Extract(const std::string& archivePath, const std::string& destination, Layout layout,
            const std::string* password) {
    std::string osArchive = tav::OsPath(archivePath);
    Archive archive(osArchive);
    unzFile file = archive.get();
    if (!file) return IsEmptyArchive(osArchive) ? 0 : -1;
    unz_global_info64 global;
    if (unzGetGlobalInfo64(file, &global) != UNZ_OK) return -1;
    // An archive that would inflate beyond what a package holds fails before it fills the disk.
    struct stat archiveStat;
    if (::stat(osArchive.c_str(), &archiveStat) != 0) return -1;
    const tav::UnpackLimits limits =
        tav::UnpackLimitsFor(static_cast<uint64_t>(archiveStat.st_size));
    if (global.number_entry > limits.maxFiles) {
        TAV_LOG("unpacking refused: %llu entries, more than %llu",
                static_cast<unsigned long long>(global.number_entry),
                static_cast<unsigned long long>(limits.maxFiles));
        return -1;
    }
    Room room{limits.maxBytes};

    std::string osDestination = tav::OsPath(destination);
    while (!osDestination.empty() && osDestination.back() == '/') osDestination.pop_back();
    std::error_code ec;
    fs::path root = fs::canonical(osDestination.empty() ? "/" : osDestination, ec);
    if (ec) return -1;

    for (ZPOS64_T i = 0; i < global.number_entry; ++i) {
        if (i > 0 && unzGoToNextFile(file) != UNZ_OK) return -1;
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(file, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            return -1;
        // Names of any length are read whole: a cut name could point somewhere else.
        std::vector<char> rawName(info.size_filename + 1, '\0');
        if (unzGetCurrentFileInfo64(file, &info, rawName.data(), static_cast<uLong>(rawName.size()),
                                    nullptr, 0, nullptr, 0) != UNZ_OK) {
            return -1;
        }
        std::string name = OsEntryName(std::string(rawName.data(), info.size_filename), info.flag);
        if (!IsSafeOsName(name)) return -1;
        if ((info.version >> 8) == kHostUnix && ((info.external_fa >> 16) & S_IFMT) == S_IFLNK)
            return -1;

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
        if (rc != UNZ_OK) return -1;
        OpenEntry entry(file);

        std::string relative = name;
        if (layout == Layout::Flat) {
            relative = name.substr(name.rfind('/') + 1);
            if (relative == "." || relative == "..") return -1;
        } else {
            CreateFoldersOs(name, osDestination);
        }
        std::string targetPath = osDestination + "/" + relative;
        if (!StaysInside(targetPath, root)) return -1;
        TargetFile target(targetPath, room);
        if (!target.IsOpen()) return -1;
        bool copied = decrypt ? CopyEncryptedEntry(file, entry, info, method, *password, target)
                              : CopyEntry(file, entry, target);
        if (!copied) {
            if (room.exceeded)
                TAV_LOG("unpacking stopped: the files grow beyond %llu bytes",
                        static_cast<unsigned long long>(limits.maxBytes));
            return -1;
        }
    }
    return 0;
}

}  // namespace

int ZipUtil::UnzipToFolder(const std::string& archive, const std::string& destination) {
    return Extract(archive, destination, Layout::KeepFolders, nullptr);
}

int ZipUtil::UnzipToFolderWithPassword(const std::string& archive, const std::string& destination,
                                       const std::string& password) {
    return Extract(archive, destination, Layout::KeepFolders, &password);
}

int ZipUtil::UnzipFlatToFolder(const std::string& archive, const std::string& destination) {
    return Extract(archive, destination, Layout::Flat, nullptr);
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
