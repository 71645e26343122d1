#include "tests/support/damaged_file.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <system_error>

namespace tavtest {

namespace {
constexpr std::uintmax_t kPage = 4096;
}

const char* DamageName(Damage damage) {
    switch (damage) {
        case Damage::kGarbage:
            return "garbage";
        case Damage::kHalfCut:
            return "half cut off";
        case Damage::kPagesOverwritten:
            return "pages overwritten";
    }
    return "?";
}

std::vector<Damage> AllDamages() {
    return {Damage::kGarbage, Damage::kHalfCut, Damage::kPagesOverwritten};
}

bool DamageFile(const std::filesystem::path& path, Damage damage) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) return false;
    if (damage == Damage::kGarbage) {
        // Text that no database begins with, the size of the file it replaces (at least a page).
        std::string bytes;
        const std::uintmax_t length = size < kPage ? kPage : size;
        uint32_t x = 2463534242u;
        while (bytes.size() < length) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;  // xorshift: the same bytes each run
            bytes.push_back(static_cast<char>('a' + x % 26));
        }
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
        return static_cast<bool>(out.flush());
    }
    if (size < 2 * kPage) return false;
    if (damage == Damage::kHalfCut) {
        std::filesystem::resize_file(path, size / kPage / 2 * kPage, ec);
        return !ec;
    }
    // The pages at a third and at two thirds of the file (never the first, which names the
    // file a database), filled with one byte.
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    const std::string filler(kPage, '\xa5');
    const std::uintmax_t pages = size / kPage;
    for (std::uintmax_t page : {std::max<std::uintmax_t>(1, pages / 3), 2 * pages / 3}) {
        file.seekp(static_cast<std::streamoff>(page * kPage));
        file.write(filler.data(), static_cast<std::streamsize>(filler.size()));
    }
    return static_cast<bool>(file.flush());
}

}  // namespace tavtest
