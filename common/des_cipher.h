#pragma once
// DES (FIPS 46-3) in ECB mode, and the program's DES-hex texts: a narrow text encrypted
// with the configured DES key string and written as upper-case hexadecimal.
//
// The key string is a setting (environment TAV_DES_KEY); its first 8 bytes form the key.
// The client, the companion and the servers share it, so it must not change once data
// has been stored with it. It is never written to a log.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class DesCipher {
  public:
    // The configured key string: $TAV_DES_KEY when set and not empty, else the default.
    static std::string Key();
    // Whether $TAV_DES_KEY names the deployment's key (else the placeholder default is used,
    // which the start-up reports).
    static bool KeyIsConfigured();
    static const char* DefaultKey();

    // One block operation with the key made of the first 8 bytes of `key` (zero bytes
    // stand in for missing ones). The most significant bit of in[0] is DES bit 1.
    static void EncryptBlock(std::string_view key, const uint8_t in[8], uint8_t out[8]);
    static void DecryptBlock(std::string_view key, const uint8_t in[8], uint8_t out[8]);

    // Processes the blocks at offsets 0, 8, 16, ... below `length`; the last one is processed
    // whole, so both buffers must hold `length` rounded up to a multiple of 8 bytes (the
    // input zero-filled behind the data). Returns the number of bytes produced.
    static size_t EncryptEcb(std::string_view key, const uint8_t* in, uint8_t* out, size_t length);
    static size_t DecryptEcb(std::string_view key, const uint8_t* in, uint8_t* out, size_t length);

    // Upper-case hexadecimal cipher text of `text` (up to its first zero byte, zero-filled
    // to whole blocks). An empty text gives an empty result. Any length is accepted.
    static std::string EncryptToHex(const std::string& text);
    static std::string EncryptToHex(const std::string& text, std::string_view key);

    // The text back from its hexadecimal cipher text, up to the first zero byte. Empty for an
    // odd number of characters or for 40000 characters or more. Characters that are not
    // hexadecimal digits count as 0.
    static std::string DecryptFromHex(const std::string& hex);
    static std::string DecryptFromHex(const std::string& hex, std::string_view key);

    // Pairs of characters to bytes, high half first; false (nothing written) when the number
    // of characters is odd. `out` must hold (end - begin) / 2 bytes.
    static bool HexToBytes(const char* begin, const char* end, uint8_t* out);

    // Longest hexadecimal text DecryptFromHex accepts, plus one.
    static constexpr size_t kMaxHexLength = 40000;
};
