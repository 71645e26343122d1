/*
 * Turns the bytes of a PNG into one 0xRRGGBB value per pixel. DecodePng walks the chunks, checks
 * their CRCs, takes size and channel count from IHDR and gathers the IDAT bodies until IEND.
 * Inflate then unpacks them, and the rows are unfiltered top to bottom, since a row may build on
 * the one above it. The image is not written before the data has inflated to the exact size
 * expected.
 */
#include "tests/e2e/png_decode.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

namespace e2etest {

namespace {

// Each byte is widened before its shift, so a top byte of 0x80 or more does not reach the sign bit
// of an int.
uint32_t Be32(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// uncompress takes the room in `length` and leaves the count written there: a longer stream fails
// in zlib, a shorter one on the comparison.
bool Inflate(const std::string& in, std::size_t expected, std::string* out) {
    out->assign(expected, '\0');
    uLongf length = static_cast<uLongf>(expected);
    int rc = uncompress(reinterpret_cast<Bytef*>(out->data()), &length,
                        reinterpret_cast<const Bytef*>(in.data()), static_cast<uLong>(in.size()));
    return rc == Z_OK && length == expected;
}

// Picks the neighbour nearest to a + b - c, ties going to a, then b. With a=10, b=20, c=12, p is
// 18 and the distances are 8, 2 and 6, so b.
int Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

}  // namespace

bool DecodePng(const std::string& bytes, Image* image) {
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (bytes.size() < 8 || std::memcmp(bytes.data(), kSignature, 8) != 0) return false;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t pos = 8;
    int width = 0, height = 0, channels = 0;
    std::string compressed;
    bool ended = false;
    while (pos + 12 <= bytes.size() && !ended) {
        const uint32_t length = Be32(data + pos);
        if (pos + 12 + length > bytes.size()) return false;
        const std::string type(bytes, pos + 4, 4);
        const unsigned char* body = data + pos + 8;
        // The CRC covers the four type bytes and the body, but not the length field.
        const uint32_t crc =
            static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), data + pos + 4, length + 4));
        if (crc != Be32(body + length)) return false;
        if (type == "IHDR") {
            if (length != 13) return false;
            width = static_cast<int>(Be32(body));
            height = static_cast<int>(Be32(body + 4));
            const int depth = body[8], color = body[9], interlace = body[12];
            if (depth != 8 || interlace != 0 || (color != 2 && color != 6)) return false;
            channels = color == 2 ? 3 : 4;
        } else if (type == "IDAT") {
            // The IDAT bodies are pieces of one zlib stream, so they are joined before inflating.
            compressed.append(reinterpret_cast<const char*>(body), length);
        } else if (type == "IEND") {
            ended = true;
        }
        pos += 12 + length;
    }
    if (!ended || width <= 0 || height <= 0 || channels == 0) return false;
    const std::size_t stride = static_cast<std::size_t>(width) * channels;
    std::string raw;
    // A filter byte leads each row: 2 by 3 RGB pixels need (6 + 1) * 3 = 21 bytes.
    if (!Inflate(compressed, (stride + 1) * static_cast<std::size_t>(height), &raw)) return false;

    std::vector<unsigned char> previous(stride, 0), row(stride);
    image->width = width;
    image->height = height;
    image->pixels.assign(static_cast<std::size_t>(width) * height, 0);
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const unsigned char*>(raw.data()) + y * (stride + 1);
        const int filter = line[0];
        for (std::size_t i = 0; i < stride; ++i) {
            const int x = line[1 + i];
            const int a = i >= static_cast<std::size_t>(channels) ? row[i - channels] : 0;
            const int b = previous[i];
            const int c = i >= static_cast<std::size_t>(channels) ? previous[i - channels] : 0;
            int value = 0;
            switch (filter) {
                case 0:
                    value = x;
                    break;
                case 1:
                    value = x + a;
                    break;
                case 2:
                    value = x + b;
                    break;
                case 3:
                    // The sum is taken in int and does not wrap: 200 and 100 average 150.
                    value = x + (a + b) / 2;
                    break;
                case 4:
                    value = x + Paeth(a, b, c);
                    break;
                default:
                    return false;
            }
            row[i] = static_cast<unsigned char>(value & 0xff);
        }
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = &row[static_cast<std::size_t>(x) * channels];
            image->pixels[static_cast<std::size_t>(y) * width + x] =
                (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
        }
        // The new `row` holds stale bytes, but each is overwritten before it is read as `a`.
        previous.swap(row);
    }
    return true;
}

}  // namespace e2etest
