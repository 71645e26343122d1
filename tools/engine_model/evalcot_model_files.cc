/*
 * Reads a trained binary model file whole into memory and makes a larger model file or a text
 * dictionary from it. PadTrainedModel walks header, transition matrices, states and model records
 * in file order and writes them back in that order, filling each section with repeats.
 * WriteDictionaryFromTrained goes straight to the records at the end to turn model indices into
 * phone names, then into codes through NotationOfPhone. Both paths rename phones with
 * InventoryName.
 */
#include "tools/engine_model/evalcot_model_files.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace tav::tools {
namespace {

int32_t ReadInt(const std::string& b, size_t at) {
    int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
void PutInt(std::string* b, int32_t v) { b->append(reinterpret_cast<const char*>(&v), 4); }
std::string Quoted(const std::string& n) { return "\"" + n + "\""; }

}  // namespace

// Trained phone names that the library's inventory spells differently.
std::string InventoryName(const std::string& trained) {
    static const std::map<std::string, std::string> kRename = {
        {"h", "hh"}, {"o", "oh"}, {"axl", "ia"}};
    auto it = kRename.find(trained);
    return it == kRename.end() ? trained : it->second;
}

std::string NamedModelRecord(const std::string& name, const std::array<int32_t, 3>& states,
                             int32_t transition) {
    // The record is 20 name bytes plus four integers, 36 bytes in all, the step used where records
    // are read below. Names of up to 18 characters keep their closing quote, which the readers
    // search for.
    std::string r(20, '\0');
    const std::string q = Quoted(name);
    std::memcpy(r.data(), q.data(), std::min<size_t>(q.size(), 20));
    for (int32_t s : states) PutInt(&r, s);
    PutInt(&r, transition);
    return r;
}

void AppendPaddingModels(const std::vector<std::string>& phones,
                         const std::vector<std::array<int32_t, 4>>& phoneModels, int32_t have,
                         int32_t target, std::string* out) {
    const size_t p = phones.size();
    const size_t triphones = p * p * p;
    // Reads i as digits in base p, the centre phone changing fastest so that copies spread evenly
    // over the phones. With phones a and b, i = 5 gives centre b, left a and right b, so a-b+b.
    // From i = 8 the triphones are used up and names such as q8-a+a follow.
    for (size_t i = 0; have < target; ++i, ++have) {
        const size_t c = i % p;
        const auto& m = phoneModels[c];
        const std::string left =
            i < triphones ? phones[(i / p) % p] : "q" + std::to_string(i % 100000);
        const std::string right = i < triphones ? phones[(i / (p * p)) % p] : phones[c];
        *out += NamedModelRecord(left + "-" + phones[c] + "+" + right, {m[0], m[1], m[2]}, m[3]);
    }
}

bool PadTrainedModel(const std::string& trained, const std::string& out, int32_t models,
                     int32_t states, int32_t transitionCount) {
    std::ifstream in(trained, std::ios::binary);
    if (!in) return false;
    std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A named little-endian file ends in the high byte of a small transition index, which is 0,
    // while an unnamed one ends in -1. Only the named kind has the name fields read below.
    if (b.size() < 12 || b.back() != 0) return false;
    const int32_t h = ReadInt(b, 0), n = ReadInt(b, 4), x = ReadInt(b, 8);
    if (h <= 2 || h > models || n <= 0 || n > states || x <= 0 || x > transitionCount) return false;
    size_t at = 12;
    // Each matrix takes 120 bytes: five integers and 25 floats. In a short file substr returns
    // less, so at lands on the end and the first state test fails.
    const std::string transitions = b.substr(at, static_cast<size_t>(x) * 120);
    at += transitions.size();
    const size_t statesBegin = at;
    size_t firstStateEnd = 0;
    for (int32_t s = 0; s < n; ++s) {
        if (at + 24 > b.size()) return false;
        // A state is 24 bytes, the last four holding its component count, plus 320 per component:
        // weight, constant and 39 pairs of mean and variance. One component makes 344 bytes.
        at += 24 + static_cast<size_t>(ReadInt(b, at + 20)) * (8 + 39 * 8);
        if (s == 0) firstStateEnd = at;
    }
    if (at + static_cast<size_t>(h) * 36 != b.size()) return false;

    std::string o;
    PutInt(&o, models);
    PutInt(&o, states);
    PutInt(&o, transitionCount);
    o += transitions;
    // Fillers go after the trained entries, so the indices stored in the trained records stay
    // valid. They repeat the first matrix here and the first state below.
    for (int32_t i = x; i < transitionCount; ++i) o += transitions.substr(0, 120);
    o += b.substr(statesBegin, at - statesBegin);
    for (int32_t i = n; i < states; ++i) o += b.substr(statesBegin, firstStateEnd - statesBegin);
    std::vector<std::string> phones;
    std::vector<std::array<int32_t, 4>> phoneModels;
    for (int32_t m = 0; m < h; ++m, at += 36) {
        const std::string name =
            InventoryName(std::string(b.c_str() + at + 1));  // after the opening quote
        const std::string bare = name.substr(0, name.find('"'));
        const std::array<int32_t, 4> ids = {ReadInt(b, at + 20), ReadInt(b, at + 24),
                                            ReadInt(b, at + 28), ReadInt(b, at + 32)};
        o += NamedModelRecord(InventoryName(bare), {ids[0], ids[1], ids[2]}, ids[3]);
        // The padding copies base phones only; context-dependent models keep their own names.
        if (bare != "sil" && bare != "sp" && bare.find_first_of("-+") == std::string::npos) {
            phones.push_back(InventoryName(bare));
            phoneModels.push_back(ids);
        }
    }
    AppendPaddingModels(phones, phoneModels, h, models, &o);
    std::ofstream f(out, std::ios::binary);
    f.write(o.data(), static_cast<std::streamsize>(o.size()));
    return static_cast<bool>(f);
}

std::string NotationOfPhone(const std::string& phone) {
    static const std::map<std::string, std::string> kCodes = {
        {"aa", "B:"}, {"ao", "R:"}, {"aw", "au"}, {"ay", "ai"}, {"ch", "tF"}, {"ea", "ZE"},
        {"er", "E:"}, {"ey", "ei"}, {"ow", "Eu"}, {"ia", "iE"}, {"iy", "i:"}, {"jh", "dV"},
        {"oy", "Ci"}, {"ua", "uE"}, {"uw", "u:"}, {"ae", "A"},  {"ah", "Q"},  {"ax", "E"},
        {"dh", "T"},  {"uh", "J"},  {"zh", "V"},  {"ng", "N"},  {"oh", "C"},  {"sh", "F"},
        {"th", "W"},  {"eh", "e"},  {"hh", "h"},  {"ih", "i"},  {"y", "j"},   {"b", "b"},
        {"d", "d"},   {"f", "f"},   {"g", "g"},   {"k", "k"},   {"l", "l"},   {"m", "m"},
        {"n", "n"},   {"p", "p"},   {"r", "r"},   {"s", "s"},   {"t", "t"},   {"v", "v"},
        {"w", "w"},   {"z", "z"},
    };
    auto it = kCodes.find(phone);
    return it == kCodes.end() ? std::string() : it->second;
}

bool WriteDictionaryFromTrained(const std::string& trainedDir, const std::string& out) {
    // Model names by index, from the trained model.
    std::ifstream m(trainedDir + "/vryhmms.dll", std::ios::binary);
    std::string b((std::istreambuf_iterator<char>(m)), std::istreambuf_iterator<char>());
    if (b.size() < 12) return false;
    const int32_t h = ReadInt(b, 0);
    if (h <= 0 || static_cast<size_t>(h) * 36 > b.size()) return false;
    std::vector<std::string> names;
    // Records are the last part of a named file, so their start follows from the size alone: two
    // records in 1000 bytes begin at 928 and 964.
    for (size_t at = b.size() - static_cast<size_t>(h) * 36; at < b.size(); at += 36) {
        std::string n(b.c_str() + at + 1);
        n = n.substr(0, n.find('"'));
        // A context-dependent model ("l-c+r") says its centre phone.
        const size_t dash = n.find('-');
        if (dash != std::string::npos) n = n.substr(dash + 1);
        n = n.substr(0, n.find('+'));
        names.push_back(InventoryName(n));
    }
    std::ifstream dict(trainedDir + "/dict.txt");
    std::ofstream o(out);
    std::string line;
    int words = 0;
    while (std::getline(dict, line)) {
        std::istringstream ls(line);
        std::string word, token;
        int index;
        ls >> word;
        bool ok = true;
        while (ls >> index) {
            // An index out of range yields an empty code, just as a phone missing from the table
            // does, and either one drops the whole word.
            const std::string code =
                index >= 0 && index < h ? NotationOfPhone(names[index]) : std::string();
            ok = ok && !code.empty();
            // A separator keeps neighbouring codes from reading as one two-character code.
            token += (token.empty() ? "" : ".") + code;
        }
        if (!ok || token.empty()) continue;
        // Only the word is lowercased, because case matters in the codes: f is the code of f, but
        // F that of sh.
        for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        o << word << ' ' << token << '\n';
        ++words;
    }
    return words > 0 && static_cast<bool>(o);
}

}  // namespace tav::tools
