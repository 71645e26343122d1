/*
 * Builds the inputs that the evaluation tests need: GBK text, a small model file, padded models,
 * dictionaries and spoken samples. The model is made in two steps, first the real phone models and
 * then padding up to the fixed count of the engine. Speech comes from an external program whose
 * WAV file is read back, resampled to 16 kHz and turned into 16-bit samples. The helpers that can
 * fail report it by false or by an empty vector.
 */
#include "evalcot_fixtures.h"

#include <fcntl.h>
#include <iconv.h>
#include <samplerate.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>

#include "evalcot/acoustic_model.h"
#include "tools/engine_model/evalcot_model_files.h"
#include "tools/engine_model/model_writer.h"

extern char** environ;

namespace evaltest {
namespace {

// Starts the program found through PATH and waits for it. False covers a program that cannot be
// started, one killed by a signal and one with a non-zero exit code. Its output goes to /dev/null,
// so it does not mix with the test report.
bool Run(const std::vector<std::string>& args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    // The pointers borrow the strings in args, which therefore have to live until the spawn; the
    // list must end with a null pointer.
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
    // iconv lowers outLeft by the bytes it writes. For "发音", 6 bytes in UTF-8, the buffer has 16
    // bytes, 12 are left over and the string shrinks to 4.
    out.resize(out.size() - outLeft);
    return out;
}

// Model i owns the states 3i to 3i + 2, with "sil" and "sp" in front, so the first phone in the
// list starts at state 6. The phones must leave enough states and models within the engine's fixed
// counts.
bool WriteSmallModel(const std::string& path, const std::vector<std::string>& phones) {
    using namespace tav::tools;
    using tav::evalcot::kStateCount;
    using tav::evalcot::kTransitionCount;
    ModelFileDesc desc;
    desc.named = true;
    desc.transitions.assign(kTransitionCount, LeftToRight(0.6f));
    // Each state is one Gaussian with its own mean, so the phones are told apart.
    for (int32_t s = 0; s < kStateCount; ++s) {
        ModelStateDesc st;
        st.weights = {1.0f};
        std::array<float, 39> mean{}, var{};
        // With five phones the seven models start at states with the means 0, 3, 6, 2, 5, 1 and 4,
        // so no two are alike. An eighth model would repeat the means of the first.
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
    // Starts at 2 to leave out "sil" and "sp", which keeps phoneModels in step with phones: entry
    // k belongs to phones[k].
    for (size_t i = 2; i < all.size(); ++i) {
        const int32_t s = static_cast<int32_t>(3 * i);
        phoneModels.push_back({s, s + 1, s + 2, 0});
    }
    const int32_t count = tav::evalcot::kModelCount;
    // The count sits in the first four bytes of the file and must equal the total that the padding
    // below fills up to.
    std::memcpy(bytes.data(), &count, 4);
    tav::tools::AppendPaddingModels(phones, phoneModels, static_cast<int32_t>(all.size()),
                                    tav::evalcot::kModelCount, &bytes);
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

bool PadTrainedModel(const std::string& trained, const std::string& out) {
    return tav::tools::PadTrainedModel(trained, out, tav::evalcot::kModelCount,
                                       tav::evalcot::kStateCount, tav::evalcot::kTransitionCount);
}

bool WriteDictionaryFromTrained(const std::string& trainedDir, const std::string& out) {
    return tav::tools::WriteDictionaryFromTrained(trainedDir, out);
}

std::string NotationOfPhone(const std::string& phone) { return tav::tools::NotationOfPhone(phone); }

// False also if the program is not installed, so a test can ask this before it relies on Speak.
bool HaveEspeak() { return Run({"espeak-ng", "--version"}); }

// Returns an empty vector if any step fails or the file is not mono. Every call overwrites
// speech.wav in workDir, so calls running at the same time need separate folders.
std::vector<int16_t> Speak(const std::string& text, const std::string& workDir) {
    const std::string wav = workDir + "/speech.wav";
    if (!Run({"espeak-ng", "-v", "en-us", "-s", "150", "-w", wav, text})) return {};
    SF_INFO info{};
    std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> f(sf_open(wav.c_str(), SFM_READ, &info), &sf_close);
    if (!f || info.channels != 1 || info.frames <= 0) return {};
    std::vector<float> in(static_cast<size_t>(info.frames));
    sf_readf_float(f.get(), in.data(), info.frames);
    const double ratio = 16000.0 / info.samplerate;
    // Sixteen spare frames absorb rounding: one second at 32000 Hz has the ratio 0.5 and gets
    // 16016 slots. The number really produced is output_frames_gen, which sets the size of pcm.
    std::vector<float> out(static_cast<size_t>(static_cast<double>(in.size()) * ratio) + 16);
    SRC_DATA d{};
    d.data_in = in.data();
    d.input_frames = static_cast<long>(in.size());
    d.data_out = out.data();
    d.output_frames = static_cast<long>(out.size());
    d.src_ratio = ratio;
    if (src_simple(&d, SRC_SINC_FASTEST, 1) != 0) return {};
    std::vector<int16_t> pcm(static_cast<size_t>(d.output_frames_gen));
    // The resampler can overshoot 1.0, and converting a float beyond the int16_t range is
    // undefined, so values are clamped first. Full scale then becomes 32000, just under the limit
    // of 32767.
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<int16_t>(std::clamp(out[i], -1.0f, 1.0f) * 32000.0f);
    return pcm;
}

}  // namespace evaltest
