#include "tests/support/golden.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

namespace tavtest {

namespace {

std::optional<std::string> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The first line where two texts part, for a readable failure.
std::string FirstDifference(const std::string& expected, const std::string& actual) {
    size_t line = 1;
    size_t start = 0;
    size_t i = 0;
    while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) {
        if (expected[i] == '\n') {
            ++line;
            start = i + 1;
        }
        ++i;
    }
    auto lineAt = [start](const std::string& text) {
        const size_t end = text.find('\n', start);
        return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    };
    return "line " + std::to_string(line) + "\n  golden: " + lineAt(expected) +
           "\n  actual: " + lineAt(actual);
}

}  // namespace

std::string GoldenPath(const std::string& name) { return std::string(TAV_GOLDEN_DIR) + "/" + name; }

void ExpectGolden(const std::string& name, const std::string& actual) {
    const std::string path = GoldenPath(name);
    const char* update = std::getenv("TAV_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << actual;
    }
    const std::optional<std::string> expected = ReadAll(path);
    if (!expected) {
        ADD_FAILURE() << "no golden file " << path << " (TAV_UPDATE_GOLDEN=1 writes it)";
        return;
    }
    if (*expected != actual) {
        ADD_FAILURE() << "output differs from " << path << " at "
                      << FirstDifference(*expected, actual);
    }
}

}  // namespace tavtest
