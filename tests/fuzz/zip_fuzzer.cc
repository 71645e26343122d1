// Zip extraction: a fuzzed archive unpacked (with folders, flat, and with a password) into a
// folder two levels below a private root. Nothing may appear outside the destination: after
// each extraction the root holds the archive, the destination and what lies below it, and
// the destination holds no symbolic link.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/zip_util.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

struct Setup {
    tavfuzz::TempFolder root;
    std::string folder, archive, destination;
    Setup() {
        folder = root.path() + "/a/b";
        std::filesystem::create_directories(folder);
        archive = folder + "/in.zip";
        destination = folder + "/out";
        std::filesystem::create_directory(destination);
        // Relative names written by mistake would land in the working folder: make it the
        // destination's sibling inside the root, where the check sees them.
        std::filesystem::create_directory(folder + "/cwd");
        tavfuzz::Check(::chdir((folder + "/cwd").c_str()) == 0, "chdir");
    }
};

void CheckConfined(const Setup& setup, const char* how) {
    for (const std::string& entry : tavfuzz::ListTree(setup.root.path())) {
        const bool expected = entry == "a" || entry == "a/b" || entry == "a/b/in.zip" ||
                              entry == "a/b/cwd" || entry == "a/b/out" ||
                              entry.rfind("a/b/out/", 0) == 0;
        tavfuzz::Check(expected, std::string(how) + " wrote outside the destination: " + entry);
        if (entry.rfind("a/b/out/", 0) == 0) {
            struct stat st;
            const std::string path = setup.root.path() + "/" + entry;
            tavfuzz::Check(::lstat(path.c_str(), &st) == 0, "lstat " + entry);
            tavfuzz::Check(
                S_ISREG(st.st_mode) || S_ISDIR(st.st_mode),
                std::string(how) + " made something other than a file or folder: " + entry);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    tavfuzz::WriteFile(setup.archive, std::string_view(reinterpret_cast<const char*>(data), size));

    (void)ZipUtil::UnzipToFolder(setup.archive, setup.destination);
    CheckConfined(setup, "UnzipToFolder");
    tavfuzz::EmptyFolder(setup.destination);

    (void)ZipUtil::UnzipFlatToFolder(setup.archive, setup.destination);
    CheckConfined(setup, "UnzipFlatToFolder");
    tavfuzz::EmptyFolder(setup.destination);

    (void)ZipUtil::UnzipToFolderWithPassword(setup.archive, setup.destination, "secret");
    CheckConfined(setup, "UnzipToFolderWithPassword");
    tavfuzz::EmptyFolder(setup.destination);
    return 0;
}
