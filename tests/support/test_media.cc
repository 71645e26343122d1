#include "tests/support/test_media.h"

#include <cmath>
#include <cstdint>

namespace tavtest {

std::string ToneWav(double seconds, int rate) {
    const uint32_t samples = static_cast<uint32_t>(seconds * rate);
    std::string out;
    auto put32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    auto put16 = [&out](uint16_t v) {
        out += static_cast<char>(v & 0xff);
        out += static_cast<char>(v >> 8);
    };
    out += "RIFF";
    put32(36 + samples * 2);
    out += "WAVEfmt ";
    put32(16);
    put16(1);
    put16(1);
    put32(static_cast<uint32_t>(rate));
    put32(static_cast<uint32_t>(rate * 2));
    put16(2);
    put16(16);
    out += "data";
    put32(samples * 2);
    for (uint32_t i = 0; i < samples; ++i) {
        put16(static_cast<uint16_t>(
            static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * i / rate))));
    }
    return out;
}

std::string Base64(const std::string& bytes, bool padded) {
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (unsigned char c : bytes) {
        value = (value << 8) | c;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += table[(value >> bits) & 63];
        }
    }
    if (bits > 0) out += table[(value << (6 - bits)) & 63];
    while (padded && out.size() % 4) out += '=';
    return out;
}

}  // namespace tavtest
