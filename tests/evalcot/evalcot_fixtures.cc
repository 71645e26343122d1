#include "evalcot_fixtures.h"

#include <fcntl.h>
#include <iconv.h>
#include <samplerate.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "evalcot/acoustic_model.h"
#include "tools/engine_model/model_writer.h"

extern char** environ;

namespace evaltest {
namespace {

int32_t ReadInt(const std::string& b, size_t at) {
    int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
void PutInt(std::string* b, int32_t v) { b->append(reinterpret_cast<const char*>(&v), 4); }

// Trained phone names that the library's inventory spells differently.
std::string InventoryName(const std::string& trained) {
    static const std::map<std::string, std::string> kRename = {{"h", "hh"}, {"o", "oh"}, {"axl", "ia"}};
    auto it = kRename.find(trained);
    return it == kRename.end() ? trained : it->second;
}

std::string Quoted(const std::string& n) { return "\"" + n + "\""; }

std::string ModelRecord(const std::string& name, const std::array<int32_t, 3>& states, int32_t transition) {
    std::string r(20, '\0');
    const std::string q = Quoted(name);
    std::memcpy(r.data(), q.data(), std::min<size_t>(q.size(), 20));
    for (int32_t s : states) PutInt(&r, s);
    PutInt(&r, transition);
    return r;
}

// Triphone-named copies of the phone models, so the table reaches the full count; when the
// phones give too few triphones, copies with made-up left contexts fill the rest.
void PadModels(const std::vector<std::string>& phones, const std::vector<std::array<int32_t, 4>>& phoneModels,
               int32_t have, std::string* out) {
    const size_t p = phones.size();
    const size_t triphones = p * p * p;
    for (size_t i = 0; have < tav::evalcot::kModelCount; ++i, ++have) {
        const size_t c = i % p;
        const auto& m = phoneModels[c];
        const std::string left = i < triphones ? phones[(i / p) % p] : "q" + std::to_string(i % 100000);
        const std::string right = i < triphones ? phones[(i / (p * p)) % p] : phones[c];
        *out += ModelRecord(left + "-" + phones[c] + "+" + right, {m[0], m[1], m[2]}, m[3]);
    }
}

bool Run(const std::vector<std::string>& args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::string Gbk(const std::string& utf8) {
    iconv_t cd = iconv_open("GBK", "UTF-8");
    std::string out(utf8.size() * 2 + 4, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* o = out.data();
    size_t outLeft = out.size();
    iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

bool WriteSmallModel(const std::string& path, const std::vector<std::string>& phones) {
    using namespace tav::tools;
    using tav::evalcot::kStateCount;
    using tav::evalcot::kTransitionCount;
    ModelFileSpec desc;
    desc.named = true;
    desc.transitions.assign(kTransitionCount, LeftToRight(0.6f));
    // Each state is one Gaussian with its own mean, so the phones are told apart.
    for (int32_t s = 0; s < kStateCount; ++s) {
        ModelStateSpec st;
        st.weights = {1.0f};
        std::array<float, 39> mean{}, var{};
        mean.fill(static_cast<float>(s % 7));
        var.fill(1.0f);
        st.means = {mean};
        st.variances = {var};
        desc.states.push_back(std::move(st));
    }
    std::vector<std::string> all = {"sil", "sp"};
    all.insert(all.end(), phones.begin(), phones.end());
    for (size_t i = 0; i < all.size(); ++i) {
        const int32_t s = static_cast<int32_t>(3 * i);
        desc.models.push_back({all[i], {s, s + 1, s + 2}, 0});
    }
    std::string bytes = WriteModelFile(desc);
    // WriteModelFile wrote only the phone models: rewrite the model count and append the padding.
    std::vector<std::array<int32_t, 4>> phoneModels;
    for (size_t i = 2; i < all.size(); ++i) {
        const int32_t s = static_cast<int32_t>(3 * i);
        phoneModels.push_back({s, s + 1, s + 2, 0});
    }
    const int32_t count = tav::evalcot::kModelCount;
    std::memcpy(bytes.data(), &count, 4);
    PadModels(phones, phoneModels, static_cast<int32_t>(all.size()), &bytes);
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

bool PadTrainedModel(const std::string& trained, const std::string& out) {
    std::ifstream in(trained, std::ios::binary);
    if (!in) return false;
    std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 12 || b.back() != 0) return false;
    const int32_t h = ReadInt(b, 0), n = ReadInt(b, 4), x = ReadInt(b, 8);
    if (h <= 2 || h > tav::evalcot::kModelCount || n <= 0 || n > tav::evalcot::kStateCount || x <= 0 ||
        x > tav::evalcot::kTransitionCount)
        return false;
    size_t at = 12;
    const std::string transitions = b.substr(at, static_cast<size_t>(x) * 120);
    at += transitions.size();
    const size_t statesBegin = at;
    size_t firstStateEnd = 0;
    for (int32_t s = 0; s < n; ++s) {
        if (at + 24 > b.size()) return false;
        at += 24 + static_cast<size_t>(ReadInt(b, at + 20)) * (8 + 39 * 8);
        if (s == 0) firstStateEnd = at;
    }
    if (at + static_cast<size_t>(h) * 36 != b.size()) return false;

    std::string o;
    PutInt(&o, tav::evalcot::kModelCount);
    PutInt(&o, tav::evalcot::kStateCount);
    PutInt(&o, tav::evalcot::kTransitionCount);
    o += transitions;
    for (int32_t i = x; i < tav::evalcot::kTransitionCount; ++i) o += transitions.substr(0, 120);
    o += b.substr(statesBegin, at - statesBegin);
    for (int32_t i = n; i < tav::evalcot::kStateCount; ++i) o += b.substr(statesBegin, firstStateEnd - statesBegin);
    std::vector<std::string> phones;
    std::vector<std::array<int32_t, 4>> phoneModels;
    for (int32_t m = 0; m < h; ++m, at += 36) {
        const std::string name = InventoryName(std::string(b.c_str() + at + 1));  // after the opening quote
        const std::string bare = name.substr(0, name.find('"'));
        const std::array<int32_t, 4> ids = {ReadInt(b, at + 20), ReadInt(b, at + 24), ReadInt(b, at + 28),
                                            ReadInt(b, at + 32)};
        o += ModelRecord(InventoryName(bare), {ids[0], ids[1], ids[2]}, ids[3]);
        if (bare != "sil" && bare != "sp") {
            phones.push_back(InventoryName(bare));
            phoneModels.push_back(ids);
        }
    }
    PadModels(phones, phoneModels, h, &o);
    std::ofstream f(out, std::ios::binary);
    f.write(o.data(), static_cast<std::streamsize>(o.size()));
    return static_cast<bool>(f);
}

std::string NotationOfPhone(const std::string& phone) {
    static const std::map<std::string, std::string> kCodes = {
        {"aa", "B:"}, {"ao", "R:"}, {"aw", "au"}, {"ay", "ai"}, {"ch", "tF"}, {"ea", "ZE"}, {"er", "E:"},
        {"ey", "ei"}, {"ow", "Eu"}, {"ia", "iE"}, {"iy", "i:"}, {"jh", "dV"}, {"oy", "Ci"}, {"ua", "uE"},
        {"uw", "u:"}, {"ae", "A"},  {"ah", "Q"},  {"ax", "E"},  {"dh", "T"},  {"uh", "J"},  {"zh", "V"},
        {"ng", "N"},  {"oh", "C"},  {"sh", "F"},  {"th", "W"},  {"eh", "e"},  {"hh", "h"},  {"ih", "i"},
        {"y", "j"},   {"b", "b"},   {"d", "d"},   {"f", "f"},   {"g", "g"},   {"k", "k"},   {"l", "l"},
        {"m", "m"},   {"n", "n"},   {"p", "p"},   {"r", "r"},   {"s", "s"},   {"t", "t"},   {"v", "v"},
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
    for (size_t at = b.size() - static_cast<size_t>(h) * 36; at < b.size(); at += 36) {
        std::string n(b.c_str() + at + 1);
        names.push_back(InventoryName(n.substr(0, n.find('"'))));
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
            const std::string code = index >= 0 && index < h ? NotationOfPhone(names[index]) : std::string();
            ok = ok && !code.empty();
            // A separator keeps neighbouring codes from reading as one two-character code.
            token += (token.empty() ? "" : ".") + code;
        }
        if (!ok || token.empty()) continue;
        for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        o << word << ' ' << token << '\n';
        ++words;
    }
    return words > 0 && static_cast<bool>(o);
}

bool HaveEspeak() { return Run({"espeak-ng", "--version"}); }

std::vector<int16_t> Speak(const std::string& text, const std::string& workDir) {
    const std::string wav = workDir + "/speech.wav";
    if (!Run({"espeak-ng", "-v", "en-us", "-s", "150", "-w", wav, text})) return {};
    SF_INFO info{};
    std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> f(sf_open(wav.c_str(), SFM_READ, &info), &sf_close);
    if (!f || info.channels != 1 || info.frames <= 0) return {};
    std::vector<float> in(static_cast<size_t>(info.frames));
    sf_readf_float(f.get(), in.data(), info.frames);
    const double ratio = 16000.0 / info.samplerate;
    std::vector<float> out(static_cast<size_t>(static_cast<double>(in.size()) * ratio) + 16);
    SRC_DATA d{};
    d.data_in = in.data();
    d.input_frames = static_cast<long>(in.size());
    d.data_out = out.data();
    d.output_frames = static_cast<long>(out.size());
    d.src_ratio = ratio;
    if (src_simple(&d, SRC_SINC_FASTEST, 1) != 0) return {};
    std::vector<int16_t> pcm(static_cast<size_t>(d.output_frames_gen));
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<int16_t>(std::clamp(out[i], -1.0f, 1.0f) * 32000.0f);
    return pcm;
}

}  // namespace evaltest
