// What the native bridge reads from the front end: tavQuery parameters (JSON), the "Range"
// header of a served file, the URL path of a requested file (also read as a query of
// name=value pairs). Input: the range header's
// line, the URL path's line, then the parameter text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <regex>
#include <string>

#include "common/string_util.h"
#include "tavurin/bridge/byte_range.h"
#include "tavurin/bridge/query_params.h"
#include "tavurin/bridge/web_app_files.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using tav::bridge::ByteRange;

// Feeds one input to the bridge's readers and aborts through Check when a result breaks its rule.
// The entry point splits the input into three parts; the second serves both as a requested path
// and as name=value text. Setup lays out a small program folder once per process, with served
// files, two files that must stay private and a link leading out of the web folder. CheckFile
// resolves paths against that folder, while the other checks need only their text.
struct Setup {
    tavfuzz::TempFolder folder;
    std::string root, canonicalRoot;
    Setup() {
        root = folder.path() + "/";
        // Links in the temporary path itself are resolved here, because CheckFile compares fully
        // resolved paths with this prefix. The closing slash keeps a sibling folder whose name
        // merely starts the same from matching.
        canonicalRoot = std::filesystem::canonical(folder.path()).string() + "/";
        for (const char* dir : {"web", "web/sub", "unit_zip_dl", "unit_zip_dl/7"}) {
            std::filesystem::create_directory(root + dir);
        }
        tavfuzz::WriteFile(root + "web/index.html", "<html></html>");
        tavfuzz::WriteFile(root + "web/sub/a b.js", "x");
        tavfuzz::WriteFile(root + "unit_zip_dl/7/a.mp3", "ID3");
        tavfuzz::WriteFile(root + "user.db", "secret");
        tavfuzz::WriteFile(root + "web/tavclient.exe.log", "log");
        // The link sits under web/ but leads to user.db, so a resolver that looked only at the
        // path's text would serve it. CheckFile follows the link and sees the real target.
        std::filesystem::create_symlink(root + "user.db", root + "web/link.db");
    }
};

void CheckRange(const std::string& header, int64_t size) {
    const ByteRange r = tav::bridge::ParseByteRange(header, size);
    if (r.kind == ByteRange::Kind::kSatisfiable) {
        // Both ends are inclusive, so with a size of 100 the last byte may be at most 99. For an
        // empty file no range can pass this test, so none may be called satisfiable.
        tavfuzz::Check(r.first >= 0 && r.first <= r.last && r.last < size,
                       "range outside the file: " + header);
        tavfuzz::Check(r.length() > 0 && r.length() <= size, "range length: " + header);
    } else {
        tavfuzz::Check(r.length() == 0, "length of an unsatisfiable range");
    }
}

void CheckParams(const std::string& text) {
    auto params = tav::bridge::QueryParams::Parse(text);
    if (!params) return;
    for (const char* name : {"", "id", "unitId", "score", "text", "list", "obj", "flag", "a"}) {
        int32_t i = 0;
        int64_t l = 0;
        double d = 0;
        bool b = false;
        std::string s;
        if (params->GetInt(name, i)) {
            // The two getters must agree: whatever fits an int32 must also be readable as int64,
            // with the same value.
            tavfuzz::Check(params->GetInt64(name, l) && l == i, "an int that is no int64");
        }
        if (params->GetNumber(name, d)) (void)tav::bridge::CutToOneDecimal(d);
        (void)params->GetText(name, s);
        (void)params->GetBool(name, b);
        if (params->GetArrayJson(name, s)) {
            // The array is wrapped as the value of a member before it is parsed again, for example
            // [1,2] becomes {"a":[1,2]}. The object case below is parsed as it stands.
            tavfuzz::Check(tav::bridge::QueryParams::Parse("{\"a\":" + s + "}").has_value(),
                           "an array written back that does not parse: " + s);
        }
        if (params->GetObjectJson(name, s)) {
            tavfuzz::Check(tav::bridge::QueryParams::Parse(s).has_value(),
                           "an object written back that does not parse: " + s);
        }
        (void)params->Has(name);
    }
}

void CheckFile(const Setup& setup, const std::string& urlPath) {
    (void)tav::bridge::StripQueryAndFragment(urlPath);
    (void)tav::bridge::PercentDecode(urlPath);
    auto file = tav::bridge::ResolveWebAppFile(setup.root, urlPath);
    if (!file) return;
    std::error_code ec;
    const std::string real = std::filesystem::canonical(file->os_path, ec).string();
    // With an error code, canonical reports failure by an empty path instead of throwing, so this
    // check must come before the prefix tests on the path.
    tavfuzz::Check(!ec, "a resolved file that does not exist: " + urlPath);
    tavfuzz::Check(real.rfind(setup.canonicalRoot, 0) == 0,
                   "a file outside the program folder: " + urlPath);
    const std::string rel = real.substr(setup.canonicalRoot.size());
    tavfuzz::Check(rel.rfind("web/", 0) == 0 || rel.rfind("unit_zip_dl/", 0) == 0,
                   "a file outside the served folders: " + urlPath + " -> " + rel);
    // The log lies inside web/, so the folder test above lets it through and it needs a test by
    // name.
    tavfuzz::Check(rel != "web/tavclient.exe.log" && rel != "user.db",
                   "a private file served: " + urlPath);
}

// The name=value pairs of a link's query or the start argument: the scan finds what the
// pattern search it stands for finds (on short texts, where the regex engine is safe to run).
void CheckNamedPairs(const std::string& text) {
    if (text.size() > 512) {
        (void)FindNamedPairs(text);
        return;
    }
    static const std::regex pattern("([\\w+%]+)=([^&]*)");
    std::vector<std::pair<std::string, std::string>> expected;
    // Group 1 is the name and group 2 runs to the next ampersand, so "a=1&b=x=y" gives (a, 1) and
    // (b, x=y). Order and repeated names count in the comparison below.
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it)
        expected.emplace_back((*it)[1], (*it)[2]);
    tavfuzz::Check(FindNamedPairs(text) == expected, "named pairs unlike the pattern's: " + text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // Without a newline SplitAt returns an empty second part, so a one-line input still runs every
    // check, with an empty path and empty parameters.
    auto [rangeLine, rest] = tavfuzz::SplitAt(input, "\n");
    auto [pathLine, params] = tavfuzz::SplitAt(rest, "\n");
    const std::string header(rangeLine);
    // The same header is tried against an empty file, a single byte, a small file, a size beyond
    // 32 bits and the largest int64, where careless arithmetic on the ends would overflow.
    for (int64_t fileSize : {int64_t{0}, int64_t{1}, int64_t{100}, int64_t{1} << 40, INT64_MAX}) {
        CheckRange(header, fileSize);
    }
    CheckFile(setup, std::string(pathLine));
    CheckNamedPairs(std::string(pathLine));
    CheckParams(std::string(params));
    return 0;
}
