#include "platform/ipc/data_protection.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "common/settings/program_settings.h"
#include "platform/ipc/unique_fd.h"

namespace tav {

namespace {

constexpr unsigned char kVersion = 1;
constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr char kKeyFileName[] = "data_protection.key";
// Binds the ciphertext to this use and version, and to the caller's entropy.
constexpr char kAadLabel[] = "tavclientedu-data-protection-1";

// The key bytes, wiped when they go.
struct Key {
    unsigned char bytes[kKeySize];
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::string KeyFolder() {
    const std::string folder = UserConfigDir();
    return folder.empty() ? "/.config/tavclientedu" : folder;  // no home at all: as before
}

bool ReadAll(int fd, unsigned char* out, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, out + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const unsigned char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads the key file; refuses a file that is not ours or has the wrong size.
bool ReadKey(const std::string& path, Key* key) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        st.st_size != static_cast<off_t>(kKeySize))
        return false;
    // Someone loosened the mode: make it private again rather than keep a readable key.
    if (st.st_mode & 077) ::fchmod(fd.get(), 0600);
    return ReadAll(fd.get(), key->bytes, kKeySize);
}

// Makes a new key file. Two processes may race: the file is written under a private name and
// linked into place, so the first complete key wins and the loser reads it.
bool CreateKey(const std::string& folder, const std::string& path, Key* key) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno == ENOENT) {
        // The parents get the usual mode, the key's own folder stays private.
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(folder).parent_path(), ignored);
        ::mkdir(folder.c_str(), 0700);
    }
    if (RAND_bytes(key->bytes, static_cast<int>(kKeySize)) != 1) return false;
    std::string temp = folder + "/.key-XXXXXX";
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd.valid()) return false;
    bool ok = ::fchmod(fd.get(), 0600) == 0 && WriteAll(fd.get(), key->bytes, kKeySize) &&
              ::fsync(fd.get()) == 0;
    fd.reset();
    if (ok && ::link(temp.c_str(), path.c_str()) != 0) ok = false;
    ::unlink(temp.c_str());
    // Whether we or a racing process made it, the file in place is the key.
    return ReadKey(path, key);
}

std::string ToHex(const std::vector<unsigned char>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool FromHex(std::string_view hex, std::vector<unsigned char>* out) {
    if (hex.size() % 2 != 0) return false;
    out->resize(hex.size() / 2);
    for (size_t i = 0; i < out->size(); ++i) {
        const int hi = HexValue(hex[2 * i]);
        const int lo = HexValue(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        (*out)[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    return true;
}

std::string Aad(std::string_view entropy) {
    std::string aad(kAadLabel);
    aad += '\0';
    aad.append(entropy);
    return aad;
}

}  // namespace

std::string DataProtectionKeyPath() { return KeyFolder() + "/" + kKeyFileName; }

std::optional<std::string> ProtectData(std::string_view plain, std::string_view entropy) {
    if (plain.size() > static_cast<size_t>(INT_MAX) - 64 ||
        entropy.size() > static_cast<size_t>(INT_MAX) / 2)
        return std::nullopt;
    const std::string folder = KeyFolder();
    const std::string path = folder + "/" + kKeyFileName;
    Key key;
    if (!ReadKey(path, &key) && !CreateKey(folder, path, &key)) return std::nullopt;

    std::vector<unsigned char> out(1 + kNonceSize + plain.size() + kTagSize);
    out[0] = kVersion;
    unsigned char* nonce = out.data() + 1;
    unsigned char* cipher = nonce + kNonceSize;
    if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1) return std::nullopt;

    CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    const std::string aad = Aad(entropy);
    int len = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize),
                            nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes, nonce) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &len,
                          reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) != 1)
        return std::nullopt;
    int written = 0;
    if (!plain.empty()) {
        if (EVP_EncryptUpdate(ctx.get(), cipher, &len,
                              reinterpret_cast<const unsigned char*>(plain.data()),
                              static_cast<int>(plain.size())) != 1)
            return std::nullopt;
        written = len;
    }
    if (EVP_EncryptFinal_ex(ctx.get(), cipher + written, &len) != 1) return std::nullopt;
    written += len;
    if (static_cast<size_t>(written) != plain.size() ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                            cipher + written) != 1)
        return std::nullopt;
    return ToHex(out);
}

std::optional<std::string> UnprotectData(std::string_view protected_hex, std::string_view entropy) {
    std::vector<unsigned char> in;
    if (!FromHex(protected_hex, &in) || in.size() < 1 + kNonceSize + kTagSize ||
        in[0] != kVersion || in.size() > static_cast<size_t>(INT_MAX) ||
        entropy.size() > static_cast<size_t>(INT_MAX) / 2)
        return std::nullopt;
    Key key;
    if (!ReadKey(DataProtectionKeyPath(), &key)) return std::nullopt;

    const unsigned char* nonce = in.data() + 1;
    const unsigned char* cipher = nonce + kNonceSize;
    const size_t cipher_size = in.size() - 1 - kNonceSize - kTagSize;
    unsigned char tag[kTagSize];
    std::copy(cipher + cipher_size, cipher + cipher_size + kTagSize, tag);

    CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    const std::string aad = Aad(entropy);
    std::string plain(cipher_size, '\0');
    int len = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize),
                            nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes, nonce) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &len,
                          reinterpret_cast<const unsigned char*>(aad.data()),
                          static_cast<int>(aad.size())) != 1)
        return std::nullopt;
    int written = 0;
    if (cipher_size > 0) {
        if (EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len,
                              cipher, static_cast<int>(cipher_size)) != 1)
            return std::nullopt;
        written = len;
    }
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag) != 1)
        return std::nullopt;
    unsigned char final_block[16];
    // Fails when the tag does not match: changed text, other key or other entropy.
    if (EVP_DecryptFinal_ex(ctx.get(), final_block, &len) != 1) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::nullopt;
    }
    if (static_cast<size_t>(written) != cipher_size) return std::nullopt;
    return plain;
}

}  // namespace tav
