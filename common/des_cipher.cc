#include "common/des_cipher.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/settings/program_settings.h"

namespace {

// The deployment's shared key string; TAV_DES_KEY replaces it where another was chosen.
constexpr char kDefaultDesKey[] = "TavurinKey";

// Tables of FIPS 46-3; entries are 1-based bit numbers counted from the most significant bit.
constexpr uint8_t kInitialPerm[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                                      62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                                      57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                                      61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

constexpr uint8_t kFinalPerm[64] = {40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
                                    38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
                                    36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
                                    34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};

constexpr uint8_t kExpansion[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
                                    12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
                                    22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};

constexpr uint8_t kPBox[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                               2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

constexpr uint8_t kPermutedChoice1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                          10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                                          63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                          14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

constexpr uint8_t kPermutedChoice2[48] = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

constexpr uint8_t kSBox[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4, 9,  7,  2, 13, 12, 0,  5,  10, 3,  13, 4,  7, 15, 2,
     8,  14, 12, 0,  1,  10, 6,  9, 11, 5,  0, 14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,
     9,  3,  2,  15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0,  8,  13, 3, 12, 9,  7, 5,  10, 6,  1,  13, 0,  11, 7,  4, 9,
     1, 10, 14, 3,  5,  12, 2,  15, 8, 6,  1,  4, 11, 13, 12, 3,  7,  14, 10, 15, 6, 8,
     0, 5,  9,  2,  6,  11, 13, 8,  1, 4,  10, 7, 9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2, 8,  4, 6, 15, 11, 1,  10, 9,  3, 14, 5,  0,  12, 7,  1,  15, 13, 8, 10, 3,
     7,  4, 12, 5, 6, 11, 0,  14, 9,  2,  7, 11, 4,  1,  9,  12, 14, 2,  0,  6, 10, 13,
     15, 3, 5,  8, 2, 1,  14, 7,  4,  10, 8, 13, 15, 12, 9,  0,  3,  5,  6,  11}};

// Picks bits of `in` (an `inBits`-bit value) in the order of `table`.
uint64_t Permute(uint64_t in, const uint8_t* table, int outBits, int inBits) {
    uint64_t out = 0;
    for (int i = 0; i < outBits; ++i) {
        out = (out << 1) | ((in >> (inBits - table[i])) & 1u);
    }
    return out;
}

// The 16 round keys of 48 bits each. Built per call: no state is shared between calls.
struct KeySchedule {
    uint64_t round[16];

    explicit KeySchedule(std::string_view key) {
        uint64_t k = 0;
        for (size_t i = 0; i < 8; ++i) {
            uint8_t byte = i < key.size() ? static_cast<uint8_t>(key[i]) : 0;
            k = (k << 8) | byte;
        }
        uint64_t cd = Permute(k, kPermutedChoice1, 56, 64);
        uint32_t c = static_cast<uint32_t>(cd >> 28) & 0x0FFFFFFF;
        uint32_t d = static_cast<uint32_t>(cd) & 0x0FFFFFFF;
        for (int r = 0; r < 16; ++r) {
            for (int s = 0; s < kShifts[r]; ++s) {
                c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;
                d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
            }
            round[r] = Permute((static_cast<uint64_t>(c) << 28) | d, kPermutedChoice2, 48, 56);
        }
    }
};

uint32_t Feistel(uint32_t r, uint64_t roundKey) {
    uint64_t x = Permute(r, kExpansion, 48, 32) ^ roundKey;
    uint32_t s = 0;
    for (int box = 0; box < 8; ++box) {
        unsigned six = static_cast<unsigned>(x >> (42 - 6 * box)) & 0x3F;
        unsigned row = ((six & 0x20) >> 4) | (six & 1);
        unsigned col = (six >> 1) & 0x0F;
        s = (s << 4) | kSBox[box][row * 16 + col];
    }
    return static_cast<uint32_t>(Permute(s, kPBox, 32, 32));
}

void CryptBlock(const KeySchedule& ks, bool decrypt, const uint8_t in[8], uint8_t out[8]) {
    uint64_t block = 0;
    for (int i = 0; i < 8; ++i) block = (block << 8) | in[i];
    block = Permute(block, kInitialPerm, 64, 64);
    uint32_t l = static_cast<uint32_t>(block >> 32);
    uint32_t r = static_cast<uint32_t>(block);
    for (int round = 0; round < 16; ++round) {
        uint32_t next = l ^ Feistel(r, ks.round[decrypt ? 15 - round : round]);
        l = r;
        r = next;
    }
    block = Permute((static_cast<uint64_t>(r) << 32) | l, kFinalPerm, 64, 64);
    for (int i = 7; i >= 0; --i) {
        out[i] = static_cast<uint8_t>(block);
        block >>= 8;
    }
}

size_t CryptEcb(std::string_view key, bool decrypt, const uint8_t* in, uint8_t* out,
                size_t length) {
    KeySchedule ks(key);
    size_t offset = 0;
    for (; offset < length; offset += 8) CryptBlock(ks, decrypt, in + offset, out + offset);
    return offset;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;  // anything else counts as 0, without an error
}

}  // namespace

const char* DesCipher::DefaultKey() { return kDefaultDesKey; }

bool DesCipher::KeyIsConfigured() { return !tav::Settings().des_key.empty(); }

std::string DesCipher::Key() {
    if (const std::string& configured = tav::Settings().des_key; !configured.empty())
        return configured;
    return kDefaultDesKey;
}

void DesCipher::EncryptBlock(std::string_view key, const uint8_t in[8], uint8_t out[8]) {
    CryptBlock(KeySchedule(key), false, in, out);
}

void DesCipher::DecryptBlock(std::string_view key, const uint8_t in[8], uint8_t out[8]) {
    CryptBlock(KeySchedule(key), true, in, out);
}

size_t DesCipher::EncryptEcb(std::string_view key, const uint8_t* in, uint8_t* out, size_t length) {
    return CryptEcb(key, false, in, out, length);
}

size_t DesCipher::DecryptEcb(std::string_view key, const uint8_t* in, uint8_t* out, size_t length) {
    return CryptEcb(key, true, in, out, length);
}

std::string DesCipher::EncryptToHex(const std::string& text) { return EncryptToHex(text, Key()); }

std::string DesCipher::EncryptToHex(const std::string& text, std::string_view key) {
    // The bytes up to the first zero byte are taken; the length stays the text's length, so
    // anything behind an embedded zero is encrypted as zero bytes. Buffers grow with the text.
    size_t length = text.size();
    size_t padded = (length + 7) / 8 * 8;
    std::vector<uint8_t> in(padded, 0), out(padded, 0);
    size_t copy = std::strlen(text.c_str());
    if (copy > 0) std::memcpy(in.data(), text.data(), copy);
    size_t produced = EncryptEcb(key, in.data(), out.data(), length);

    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(produced * 2);
    for (size_t i = 0; i < produced; ++i) {
        hex.push_back(kDigits[out[i] >> 4]);
        hex.push_back(kDigits[out[i] & 0x0F]);
    }
    return hex;
}

std::string DesCipher::DecryptFromHex(const std::string& hex) { return DecryptFromHex(hex, Key()); }

std::string DesCipher::DecryptFromHex(const std::string& hex, std::string_view key) {
    if (hex.size() >= kMaxHexLength) return std::string();
    size_t n = hex.size() / 2;
    size_t padded = (n + 7) / 8 * 8;
    std::vector<uint8_t> bytes(padded + 8, 0), out(padded + 8, 0);
    if (!HexToBytes(hex.data(), hex.data() + hex.size(), bytes.data())) return std::string();
    if (n == 0) return std::string();
    DecryptEcb(key, bytes.data(), out.data(), n);
    size_t end = 0;
    while (end < padded && out[end] != 0) ++end;
    return std::string(reinterpret_cast<const char*>(out.data()), end);
}

bool DesCipher::HexToBytes(const char* begin, const char* end, uint8_t* out) {
    size_t count = static_cast<size_t>(end - begin);
    if (count % 2 != 0) return false;
    for (size_t i = 0; i < count; i += 2) {
        *out++ = static_cast<uint8_t>((HexValue(begin[i]) << 4) | HexValue(begin[i + 1]));
    }
    return true;
}
