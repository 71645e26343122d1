/*
 * Computes MD5 over a message that may arrive in pieces of any length. Update collects bytes in
 * buffer_ and runs Transform on each full 64-byte block, so state_ covers the full blocks and
 * buffer_ holds the rest, while count_ tells how much of it is used. Digest calls Finalize only
 * when bytes were fed since the last read, and finalized_ marks digest_ as current until the next
 * Update or Reset. The hexadecimal forms are built on Digest.
 */
#include "common/md5_digest.h"

#include <cstring>

namespace {

// n must lie between 1 and 31, since a shift by 32 is undefined for a 32-bit value; the amounts in
// kShift run from 4 to 23.
inline uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// Per-step shift amounts and sine-derived constants of RFC 1321.
constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Shifts make the result independent of the machine's byte order: the word 0x67452301 is written
// as 01 23 45 67. The output needs room for 4 * words bytes.
void EncodeLittleEndian(uint8_t* out, const uint32_t* in, size_t words) {
    for (size_t i = 0; i < words; ++i) {
        out[4 * i] = static_cast<uint8_t>(in[i]);
        out[4 * i + 1] = static_cast<uint8_t>(in[i] >> 8);
        out[4 * i + 2] = static_cast<uint8_t>(in[i] >> 16);
        out[4 * i + 3] = static_cast<uint8_t>(in[i] >> 24);
    }
}

}  // namespace

void Md5Digest::Reset() {
    state_[0] = 0x67452301;
    state_[1] = 0xefcdab89;
    state_[2] = 0x98badcfe;
    state_[3] = 0x10325476;
    count_[0] = count_[1] = 0;
    std::memset(buffer_, 0, sizeof(buffer_));
    finalized_ = false;
}

// Works on the state passed in rather than on state_, so that Finalize can run it on a copy.
void Md5Digest::Transform(uint32_t state[4], const uint8_t block[64]) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        // Each byte is widened before the shift: as a promoted int, a byte of 0x80 or more shifted
        // by 24 would reach the sign bit.
        x[i] = static_cast<uint32_t>(block[4 * i]) |
               (static_cast<uint32_t>(block[4 * i + 1]) << 8) |
               (static_cast<uint32_t>(block[4 * i + 2]) << 16) |
               (static_cast<uint32_t>(block[4 * i + 3]) << 24);
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = F(b, c, d);
            g = i;
        } else if (i < 32) {
            f = G(b, c, d);
            // Each round of 16 steps reads every message word once, in its own order: here i = 16,
            // 17, 18 give the words 1, 6, 11.
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = H(b, c, d);
            g = (3 * i + 5) % 16;
        } else {
            f = I(b, c, d);
            g = (7 * i) % 16;
        }
        // The additions must wrap modulo 2^32, which unsigned arithmetic guarantees.
        uint32_t next = b + RotateLeft(a + f + kSine[i] + x[g], kShift[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void Md5Digest::Update(const void* data, size_t length) {
    const uint8_t* input = static_cast<const uint8_t*>(data);
    // Bits to bytes, then modulo 64: after 70 bytes the count is 560 and 6 bytes wait in buffer_.
    // The low word alone is enough, because 2^32 bits are a whole number of blocks.
    size_t index = (count_[0] >> 3) & 0x3F;
    // The bit count is kept modulo 2^64 in two words, as RFC 1321 does.
    uint64_t bits = (static_cast<uint64_t>(count_[1]) << 32) | count_[0];
    bits += static_cast<uint64_t>(length) << 3;
    count_[0] = static_cast<uint32_t>(bits);
    count_[1] = static_cast<uint32_t>(bits >> 32);
    finalized_ = false;

    size_t partLen = 64 - index;
    size_t i = 0;
    // With 6 bytes waiting and 130 new ones, 58 complete the buffered block, one block is hashed
    // straight from the input (i becomes 122) and the last 8 go to the start of buffer_.
    if (length >= partLen) {
        std::memcpy(&buffer_[index], input, partLen);
        Transform(state_, buffer_);
        for (i = partLen; i + 63 < length; i += 64) Transform(state_, &input[i]);
        index = 0;
    }
    // The test also keeps memcpy from being called for an empty update, where data may be null.
    if (length > i) std::memcpy(&buffer_[index], &input[i], length - i);
}

void Md5Digest::Finalize() {
    // Pad a copy so that the running message can go on after the digest is read.
    uint32_t state[4] = {state_[0], state_[1], state_[2], state_[3]};
    uint8_t block[64];
    std::memcpy(block, buffer_, sizeof(block));
    // At most 63 bytes wait here, as Update hashes a block once it is full, so the 0x80 byte fits
    // without a check.
    size_t index = (count_[0] >> 3) & 0x3F;
    block[index++] = 0x80;
    // The last 8 bytes of the final block are for the length. A tail of 55 bytes just fits; one of
    // 56 makes index 57, so this block is filled with zeros and hashed, and the length goes into
    // another.
    if (index > 56) {
        std::memset(&block[index], 0, 64 - index);
        Transform(state, block);
        index = 0;
    }
    std::memset(&block[index], 0, 56 - index);
    EncodeLittleEndian(&block[56], count_, 2);
    Transform(state, block);
    EncodeLittleEndian(digest_.data(), state, 4);
}

const std::array<uint8_t, 16>& Md5Digest::Digest() {
    if (!finalized_) {
        Finalize();
        finalized_ = true;
    }
    return digest_;
}

std::string Md5Digest::HexDigest() {
    const auto& d = Digest();
    return ToHex(d.data(), d.size());
}

std::string Md5Digest::ToHex(const void* data, size_t length) {
    static const char kDigits[] = "0123456789abcdef";
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    std::string out;
    out.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 0x0F]);
    }
    return out;
}

std::string Md5Digest::Of(const std::string& text) {
    Md5Digest md5;
    md5.Update(text);
    return md5.HexDigest();
}
