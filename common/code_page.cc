#include "common/code_page.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

#include "common/string_util.h"

namespace tav::codepage {

namespace {

// "WCHAR_T" is glibc's name for the host's wchar_t encoding (UCS-4 in host order).
constexpr const char* kWide = "WCHAR_T";

// iconv descriptors are costly to open and not safe to share between threads, so each
// thread keeps the ones it has used. A failed open is remembered as (iconv_t)-1.
class DescriptorCache {
  public:
    ~DescriptorCache() {
        for (auto& [key, cd] : cds_) {
            if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
        }
    }

    iconv_t Get(const std::string& to, const std::string& from) {
        auto key = std::make_pair(to, from);
        auto it = cds_.find(key);
        if (it == cds_.end()) {
            it = cds_.emplace(std::move(key), iconv_open(to.c_str(), from.c_str())).first;
        } else if (it->second != reinterpret_cast<iconv_t>(-1)) {
            iconv(it->second, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
        }
        return it->second;
    }

  private:
    std::map<std::pair<std::string, std::string>, iconv_t> cds_;
};

iconv_t Descriptor(const std::string& to, const std::string& from) {
    thread_local DescriptorCache cache;
    return cache.Get(to, from);
}

bool Valid(iconv_t cd) { return cd != reinterpret_cast<iconv_t>(-1); }

std::string Normalised(const std::string& name) {
    std::string out;
    for (char c : name) {
        if (c == '-' || c == '_') continue;
        out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return out;
}

// Runs `cd` over the whole input into `out`, growing it as needed. A sequence iconv
// refuses (malformed, cut off, or not representable) becomes `replacement` and `skip`
// input bytes are stepped over.
void Convert(iconv_t cd, const char* data, size_t len, size_t skip, const std::string& replacement,
             size_t sizeHint, std::string& out) {
    out.resize(std::max<size_t>(sizeHint, 16));
    char* in = const_cast<char*>(data);
    size_t inLeft = len;
    size_t used = 0;
    bool closing = false;
    for (;;) {
        char* outPtr = out.data() + used;
        size_t outLeft = out.size() - used;
        // Once all input is taken, one more call writes the closing shift of stateful pages.
        size_t rc = closing ? iconv(cd, nullptr, nullptr, &outPtr, &outLeft)
                            : iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        int err = errno;
        used = outPtr - out.data();
        if (rc != static_cast<size_t>(-1)) {
            if (closing) break;
            closing = true;
            continue;
        }
        if (err == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        if (closing) break;
        if (out.size() - used < replacement.size()) out.resize(out.size() * 2 + replacement.size());
        std::memcpy(out.data() + used, replacement.data(), replacement.size());
        used += replacement.size();
        size_t step = std::min(skip, inLeft);
        in += step;
        inLeft -= step;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(used);
}

}  // namespace

bool IsUtf8Name(const std::string& name) {
    std::string n = Normalised(name);
    return n == "UTF8" || n == "CP65001" || n == "65001";
}

bool IsKnown(const std::string& name) {
    return !name.empty() && Valid(Descriptor(kWide, name)) && Valid(Descriptor(name, kWide));
}

std::string NameForNumber(unsigned codePage) {
    switch (codePage) {
        case StringUtil::kCodePageAcp:
            return StringUtil::CodePage();
        case StringUtil::kCodePageUtf8:
            return kUtf8;
        case StringUtil::kCodePageGbk:
            return "CP936";
        default:
            break;
    }
    std::string name = "CP" + std::to_string(codePage);
    return IsKnown(name) ? name : StringUtil::CodePage();
}

std::wstring Decode(const char* data, size_t len, const std::string& from, wchar_t invalid) {
    if (len == 0) return {};
    iconv_t cd = Descriptor(kWide, from);
    if (!Valid(cd)) return {};
    std::string bytes;
    std::string replacement(reinterpret_cast<const char*>(&invalid), sizeof(wchar_t));
    Convert(cd, data, len, 1, replacement, (len + 1) * sizeof(wchar_t), bytes);
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()),
                        bytes.size() / sizeof(wchar_t));
}

std::string Encode(const wchar_t* data, size_t len, const std::string& to,
                   const std::string& unmappable) {
    if (len == 0) return {};
    iconv_t cd = Descriptor(to, kWide);
    if (!Valid(cd)) return {};
    std::string out;
    Convert(cd, reinterpret_cast<const char*>(data), len * sizeof(wchar_t), sizeof(wchar_t),
            unmappable, len * 2 + 16, out);
    return out;
}

const std::array<bool, 256>& LeadBytes() {
    // The table of the code page in use, rebuilt when the setting changes.
    thread_local std::string tableFor;
    thread_local std::array<bool, 256> lead{};
    std::string name = StringUtil::CodePage();
    if (name == tableFor) return lead;
    lead.fill(false);
    iconv_t cd = IsUtf8Name(name) ? reinterpret_cast<iconv_t>(-1) : Descriptor(kWide, name);
    for (int i = 0x80; Valid(cd) && i < 0x100; ++i) {
        // A byte that iconv reports as an incomplete sequence needs a second byte.
        char byte = static_cast<char>(i);
        char* in = &byte;
        size_t inLeft = 1;
        wchar_t w[4];
        char* outPtr = reinterpret_cast<char*>(w);
        size_t outLeft = sizeof(w);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        lead[i] = iconv(cd, &in, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) &&
                  errno == EINVAL;
    }
    tableFor = name;
    return lead;
}

}  // namespace tav::codepage
