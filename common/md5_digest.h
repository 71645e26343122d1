#pragma once
// MD5 message digest (RFC 1321) of byte strings, as lower-case hexadecimal.
// An object belongs to one thread at a time.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class Md5Digest {
  public:
    Md5Digest() { Reset(); }

    // Starts a new message.
    void Reset();
    // Feeds more bytes of the message.
    void Update(const void* data, size_t length);
    void Update(const std::string& text) { Update(text.data(), text.size()); }

    // The digest of every byte fed so far. Reading it does not end the message:
    // later Update calls continue it and the next read covers all bytes.
    const std::array<uint8_t, 16>& Digest();
    // The digest as 32 lower-case hexadecimal characters.
    std::string HexDigest();

    // Two lower-case hexadecimal characters per byte, high half first.
    static std::string ToHex(const void* data, size_t length);
    // Convenience: the hexadecimal digest of one text.
    static std::string Of(const std::string& text);

  private:
    void Finalize();
    static void Transform(uint32_t state[4], const uint8_t block[64]);

    uint32_t state_[4];
    uint32_t count_[2];  // bit count modulo 2^64, low word first
    uint8_t buffer_[64];
    std::array<uint8_t, 16> digest_{};
    bool finalized_ = false;
};
