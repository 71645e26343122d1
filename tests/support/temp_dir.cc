#include "tests/support/temp_dir.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>
#include <thread>

#include "common/settings/program_settings.h"

namespace tavtest {

namespace fs = std::filesystem;

namespace {

// "tavtest-<tag>-" under the test guard (tests/support/test_guard), which removes whatever folder
// of that name its test left (a killed test's, a dead forked child's); "tavtest-" without it.
std::string NamePrefix() {
    const char* tag = std::getenv("TAVTEST_TAG");
    if (!tag || !*tag || std::string(tag).find_first_of("/.") != std::string::npos)
        return "tavtest-";
    return std::string("tavtest-") + tag + "-";
}

// Removes the folder with everything in it. A process that still writes into it (a browser that
// closes after its program, the profile cleaner the program hands it to) makes a removal fail
// with the folder half removed; it is tried again for a while. Read-only folders below are made
// writable first.
void RemoveTree(const fs::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        std::error_code removal, look;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, look);
        fs::remove_all(path, removal);
        if (!removal || !fs::exists(fs::symlink_status(path, look))) return;
        for (fs::recursive_directory_iterator it(path, look), end; !look && it != end;
             it.increment(look)) {
            std::error_code e;
            if (it->is_directory(e) && !it->is_symlink(e))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, e);
        }
        if (std::chrono::steady_clock::now() > deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

}  // namespace

TempDir::TempDir() {
    std::random_device rd;
    std::mt19937_64 gen(rd());
    const std::string prefix = NamePrefix();
    for (int attempt = 0; attempt < 100; ++attempt) {
        char random[17];
        std::snprintf(random, sizeof random, "%08x", static_cast<unsigned>(gen()));
        auto candidate = fs::temp_directory_path() / (prefix + random);
        std::error_code ec;
        if (fs::create_directory(candidate, ec)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() { RemoveTree(path_); }

fs::path TempDir::write(const std::string& relative, const std::string& bytes) const {
    fs::path p = path_ / relative;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
}

std::string TempDir::read(const std::string& relative) const {
    std::ifstream in(path_ / relative, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    ::setenv(name, value.c_str(), 1);
    // The program reads its settings once; a test that changes them reads them again.
    tav::ReloadSettings();
}

void ScopedEnv::restore() {
    if (restored_) return;
    restored_ = true;
    if (had_)
        ::setenv(name_.c_str(), old_.c_str(), 1);
    else
        ::unsetenv(name_.c_str());
    tav::ReloadSettings();
}

ScopedTimeZone::ScopedTimeZone(const std::string& tz) : env_("TZ", tz) { ::tzset(); }

ScopedTimeZone::~ScopedTimeZone() {
    env_.restore();
    ::tzset();
}

}  // namespace tavtest
