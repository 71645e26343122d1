#pragma once
// A small PNG reader for the screenshot tests: 8-bit RGB or RGBA images without interlacing,
// as Chromium writes its screenshots.
#include <cstdint>
#include <string>
#include <vector>

namespace e2etest {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB per pixel, row by row (alpha dropped)
};

// False when the bytes are no PNG of that kind or are damaged (bad CRC, short data).
bool DecodePng(const std::string& bytes, Image* image);

}  // namespace e2etest
