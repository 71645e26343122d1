#include "tests/support/page_package.h"

#include <filesystem>
#include <fstream>

namespace tavtest {

PagePackage::PagePackage(std::string appDir, int unitType, int unitId)
    : folder_(std::move(appDir) + "unit_zip_dl/" + std::to_string(unitType) + "/" +
              std::to_string(unitId) + "/"),
      unitType_(unitType),
      unitId_(unitId) {}

std::string PagePackage::relativePrefix() const {
    return "../unit_zip_dl/" + std::to_string(unitType_) + "/" + std::to_string(unitId_) + "/";
}

void PagePackage::Create() const { std::filesystem::create_directories(folder_); }

std::string PagePackage::Write(const std::string& relative, const std::string& bytes) const {
    const std::filesystem::path path = std::filesystem::path(folder_) / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path.string();
}

void PagePackage::Remove() const {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
}

std::string SilentMp3(int seconds) {
    // 128 kbit/s at 44.1 kHz without padding: 417-byte frames of 1152 samples each; a frame
    // of zero side information decodes as silence.
    constexpr size_t kFrameBytes = 417;
    // One frame more than the duration needs: readers that count from the second frame or
    // from the byte size still reach the whole seconds.
    const size_t frames = (static_cast<size_t>(seconds) * 44100 + 1151) / 1152 + 1;
    std::string out;
    out.reserve(frames * kFrameBytes);
    for (size_t i = 0; i < frames; ++i) {
        std::string frame(kFrameBytes, '\0');
        frame[0] = static_cast<char>(0xFF);
        frame[1] = static_cast<char>(0xFB);
        frame[2] = static_cast<char>(0x90);
        frame[3] = static_cast<char>(0x00);
        out += frame;
    }
    return out;
}

}  // namespace tavtest
