#include "evalcot/phonetic_notation.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "engine/hmm_set.h"

namespace tav::evalcot {
namespace {

struct TwoCharCode {
    const char* code;
    const char* phone;
};
constexpr TwoCharCode kTwoCharCodes[] = {
    {"B:", "aa"}, {"R:", "ao"}, {"aJ", "aw"}, {"au", "aw"}, {"ai", "ay"}, {"tF", "ch"},
    {"ZE", "ea"}, {"E:", "er"}, {"ei", "ey"}, {"Eu", "ow"}, {"EJ", "ow"}, {"iE", "ia"},
    {"i:", "iy"}, {"dV", "jh"}, {"Ci", "oy"}, {"uE", "ua"}, {"u:", "uw"},
};

const char* SingleCharPhone(char c) {
    switch (c) {
        case 'A':
            return "ae";
        case 'Q':
            return "ah";
        case 'E':
            return "ax";
        case 'T':
            return "dh";
        case 'J':
            return "uh";
        case 'V':
            return "zh";
        case 'g':
            return "g";
        case 'w':
            return "w";
        case 'N':
            return "ng";
        case 'C':
            return "oh";
        case 'F':
            return "sh";
        case 'W':
            return "th";
        case 'u':
            return "uh";
        case 'd':
            return "d";
        case 'k':
            return "k";
        case 'z':
            return "z";
        case 'e':
            return "eh";
        case 'h':
            return "hh";
        case 'i':
            return "ih";
        case 'j':
            return "y";
        case 'b':
            return "b";
        case 'f':
            return "f";
        case 'l':
            return "l";
        case 'n':
            return "n";
        case 'p':
            return "p";
        case 'r':
            return "r";
        case 's':
            return "s";
        case 't':
            return "t";
        case 'v':
            return "v";
        case 'm':
            return "m";
        default:
            return nullptr;
    }
}

// Sorted by byte order: FindPhoneClass bisects it.
constexpr PhoneClass kInventory[] = {
    {"aa", true, 17, 30}, {"ae", true, 16, 30},  {"ah", true, 17, 30},   {"ao", true, 12, 34},
    {"aw", true, 15, 30}, {"ax", true, 10, 31},  {"ay", true, 11, 30},   {"b", false, 3, 3},
    {"ch", false, 9, 9},  {"d", false, 2, 2},    {"dh", false, 8, 8},    {"ea", true, 10, 32},
    {"eh", true, 16, 32}, {"er", true, 10, 31},  {"ey", true, 13, 32},   {"f", false, 7, 7},
    {"g", false, 4, 4},   {"hh", false, 36, 36}, {"ia", true, 10, 33},   {"ih", true, 11, 33},
    {"iy", true, 11, 33}, {"jh", false, 9, 9},   {"k", false, 4, 4},     {"l", false, 18, 18},
    {"m", false, 5, 5},   {"n", false, 5, 5},    {"ng", false, 5, 5},    {"oh", true, 12, 34},
    {"ow", true, 15, 31}, {"oy", true, 13, 34},  {"p", false, 3, 3},     {"r", false, 18, 18},
    {"s", false, 6, 6},   {"sh", false, 9, 9},   {"sil", false, 36, 36}, {"t", false, 2, 2},
    {"th", false, 8, 8},  {"ua", true, 10, 35},  {"uh", true, 14, 35},   {"uw", true, 14, 35},
    {"v", false, 7, 7},   {"w", false, 7, 7},    {"y", false, 11, 33},   {"z", false, 6, 6},
    {"zh", false, 9, 9},
};
constexpr int32_t kInventorySize = static_cast<int32_t>(sizeof kInventory / sizeof kInventory[0]);

struct ModelName {
    std::string_view left, centre, right;
};

// Splits "\"l-c+r\"" (quotes included) into its parts; contexts are empty when absent.
ModelName SplitQuoted(std::string_view q) {
    if (q.size() >= 1 && q.front() == '"') q.remove_prefix(1);
    if (!q.empty() && q.back() == '"') q.remove_suffix(1);
    ModelName n;
    const size_t dash = q.find('-');
    if (dash != std::string_view::npos) {
        n.left = q.substr(0, dash);
        q.remove_prefix(dash + 1);
    }
    const size_t plus = q.find('+');
    if (plus != std::string_view::npos) {
        n.right = q.substr(plus + 1);
        q = q.substr(0, plus);
    }
    n.centre = q;
    return n;
}

// A context phone outside the inventory counts as differing in class and vowel flag.
int32_t ContextDistance(std::string_view want, std::string_view have, bool left) {
    if (want == have) return 0;
    if (want.empty() || have.empty()) return 1;
    const int32_t a = FindPhoneClass(std::string(want));
    const int32_t b = FindPhoneClass(std::string(have));
    if (a < 0 || b < 0) return 31;
    int32_t d = 11;
    const PhoneClass& pa = kInventory[a];
    const PhoneClass& pb = kInventory[b];
    if (left) {
        if (pa.leftClass != pb.leftClass) d = 21;
    } else if (pa.rightClass != pb.rightClass) {
        d += 10;
    }
    if (pa.vowel != pb.vowel) d += 10;
    return d;
}

}  // namespace

std::vector<std::string> ConvertPhoneticNotation(const std::string& token) {
    std::vector<std::string> phones;
    const size_t n = token.size();
    size_t i = 0;
    while (i < n) {
        if (i + 1 < n) {
            const TwoCharCode* hit = nullptr;
            for (const auto& c : kTwoCharCodes) {
                if (token[i] != c.code[0] || token[i + 1] != c.code[1]) continue;
                // "iE" before "u" is read as "i" then "Eu".
                if (std::strcmp(c.code, "iE") == 0 && i + 2 < n && token[i + 2] == 'u') continue;
                hit = &c;
                break;
            }
            if (hit) {
                phones.emplace_back(hit->phone);
                i += 2;
                continue;
            }
        }
        if (const char* p = SingleCharPhone(token[i])) phones.emplace_back(p);
        ++i;
    }
    return phones;
}

int32_t FindPhoneClass(const std::string& phone) {
    int32_t lo = 0, hi = kInventorySize - 1;
    while (lo <= hi) {
        const int32_t mid = (lo + hi) / 2;
        const int c = std::strcmp(phone.c_str(), kInventory[mid].name);
        if (c == 0) return mid;
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return -1;
}

const PhoneClass& PhoneClassAt(int32_t index) { return kInventory[index]; }
int32_t PhoneInventorySize() { return kInventorySize; }

std::string NormalizeTemplateText(const std::string& text) {
    std::string s = text;
    for (char p : {',', '.', ':', '?', '!', '"', '-'}) std::replace(s.begin(), s.end(), p, ' ');
    auto replacePair = [&s](unsigned char a, unsigned char b, const char* with) {
        std::string out;
        out.reserve(s.size());
        for (size_t i = 0; i < s.size(); ++i) {
            if (i + 1 < s.size() && static_cast<unsigned char>(s[i]) == a &&
                static_cast<unsigned char>(s[i + 1]) == b) {
                out += with;
                ++i;
            } else {
                out += s[i];
            }
        }
        s.swap(out);
    };
    replacePair(0xA1, 0xAE, "'");  // left single quotation mark
    replacePair(0xA3, 0xAC, " ");  // full-width comma
    replacePair(0xA1, 0xA3, " ");  // ideographic full stop
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

TriphoneIndex::TriphoneIndex(const engine::HmmSet& set) {
    usable_ = set.named() && !set.empty();
    if (!usable_) return;
    const auto& models = set.models();
    for (int32_t i = 0; i < static_cast<int32_t>(models.size()); ++i) {
        exact_.emplace(models[i].name, i);  // keeps the first of equal names
        const ModelName m = SplitQuoted(models[i].name);
        byCentre_[std::string(m.centre)].push_back({i, std::string(m.left), std::string(m.right)});
    }
}

int32_t TriphoneIndex::Find(const std::string& name) const {
    if (!usable_) return -1;
    const std::string quoted = "\"" + name + "\"";
    if (auto it = exact_.find(quoted); it != exact_.end()) return it->second;
    const ModelName want = SplitQuoted(quoted);
    auto group = byCentre_.find(std::string(want.centre));
    // Every model is 10000 away: the first one wins.
    if (group == byCentre_.end()) return 0;
    int32_t best = -1;
    int32_t bestDistance = 0;
    for (const Entry& e : group->second) {
        const int32_t d =
            ContextDistance(want.left, e.left, true) + ContextDistance(want.right, e.right, false);
        if (best == -1 || d < bestDistance) {
            best = e.index;
            bestDistance = d;
        }
    }
    return best;
}

int32_t FindModelForTriphone(const engine::HmmSet* set, const std::string& name) {
    return set ? TriphoneIndex(*set).Find(name) : -1;
}

}  // namespace tav::evalcot
