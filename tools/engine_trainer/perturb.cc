/*
 * Makes altered copies of 16 kHz mono speech. Perturb passes the samples to sox through files in
 * the work folder, building one command line from the requested effects; a statistical room goes
 * along as a text file of the coefficients RoomResponse computes. AddNoise works in memory and
 * scales its noise against a speech power the caller supplies, which Power can measure before
 * silence is padded on. The work files have fixed names, so concurrent calls of Perturb need
 * separate folders.
 */
#include "tools/engine_trainer/perturb.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "tools/engine_trainer/corpus.h"

namespace tav::trainer {
namespace {

// False when the file cannot be opened or takes fewer samples than given; the unique_ptr closes it
// on either path.
bool WriteSpeechFile(const std::string& path, const std::vector<int16_t>& pcm) {
    SF_INFO info{};
    info.samplerate = 16000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> f(sf_open(path.c_str(), SFM_WRITE, &info),
                                                  &sf_close);
    return f && sf_write_short(f.get(), pcm.data(), static_cast<sf_count_t>(pcm.size())) ==
                    static_cast<sf_count_t>(pcm.size());
}

std::string Fixed(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4f", v);
    return buf;
}

}  // namespace

std::vector<double> RoomResponse(double rt60, double directToReverberantDb, unsigned seed) {
    constexpr double kRate = 16000;
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, 1);
    // The gap is at least 32 samples (2 ms at 16 per ms), so the tail never overwrites the direct
    // sound at h[0].
    const size_t start =
        static_cast<size_t>(std::uniform_real_distribution<double>(2, 8)(rng) * kRate / 1000);
    const size_t length = start + static_cast<size_t>(rt60 * kRate);
    std::vector<double> h(length, 0.0);
    h[0] = 1.0;
    double tail = 0, low = 0;
    for (size_t t = start; t < length; ++t) {
        const double age = static_cast<double>(t - start) / static_cast<double>(length - start);
        // A one-pole low-pass that closes as the tail ages: walls and air take the highs first.
        low += (0.9 - 0.6 * age) * (noise(rng) - low);
        // An amplitude factor of 10^-3 is -60 dB, reached as age nears 1; halfway through the tail
        // it is -30 dB.
        h[t] = low * std::pow(10.0, -3.0 * age);
        tail += h[t] * h[t];
    }
    // The direct sound has energy 1, so the tail needs 10^(-dB/10): 0.1 at 10 dB. The root turns
    // that energy ratio into an amplitude factor. An rt60 of 0 leaves no tail, and the guard
    // avoids dividing by zero.
    const double scale =
        tail > 0 ? std::sqrt(std::pow(10.0, -directToReverberantDb / 10) / tail) : 0.0;
    double energy = 1.0;
    for (size_t t = start; t < length; ++t) {
        h[t] *= scale;
        energy += h[t] * h[t];
    }
    for (double& v : h) v /= std::sqrt(energy);
    return h;
}

std::vector<int16_t> Perturb(const std::vector<int16_t>& speech, const Perturbation& p,
                             const std::string& workDir) {
    if (p.warp == 1.0 && p.tempo == 1.0 && p.reverberance == 0 && p.rt60 <= 0) return speech;
    const std::string in = workDir + "/perturb_in.wav", out = workDir + "/perturb_out.wav",
                      fir = workDir + "/perturb_room.txt";
    if (!WriteSpeechFile(in, speech)) return {};
    // -D: no dither, so that the same input always gives the same output.
    std::vector<std::string> args = {"sox", "-D", in, out};
    // speed shifts pitch and formants by shortening the sound: at 1.1, one second lasts about 0.91
    // s. rate restores 16 kHz, the rate the room response is made for.
    if (p.warp != 1.0) args.insert(args.end(), {"speed", Fixed(p.warp), "rate", "16000"});
    if (p.tempo != 1.0) args.insert(args.end(), {"tempo", "-s", Fixed(p.tempo)});
    if (p.reverberance > 0)
        args.insert(args.end(),
                    {"reverb", std::to_string(p.reverberance), "50", std::to_string(p.roomScale)});
    if (p.rt60 > 0) {
        FILE* f = std::fopen(fir.c_str(), "w");
        if (!f) return {};
        // sox's fir takes its filter as one of linear phase and moves the output earlier by half
        // the filter's length; as many zeros before the response keep the echoes after the sound.
        const auto h = RoomResponse(p.rt60, p.directToReverberantDb, p.roomSeed);
        // N - 1 zeros put h[0] at the exact centre of 2N - 1 coefficients: for N = 3 the file
        // holds 0 0 h0 h1 h2.
        for (size_t k = 1; k < h.size(); ++k) std::fputs("0\n", f);
        for (double v : h) std::fprintf(f, "%.9g\n", v);
        // Closing flushes the coefficients, which sox must find complete when it runs below.
        std::fclose(f);
        // The room's echoes can add up above full scale: sox lowers the whole just enough.
        args.insert(args.begin() + 1, "-G");
        args.insert(args.end(), {"fir", fir});
    }
    std::vector<int16_t> result;
    if (RunProgram(args, nullptr)) result = ReadSpeechFile(out);
    std::remove(in.c_str());
    std::remove(out.c_str());
    std::remove(fir.c_str());
    return result;
}

// Empty input gives 0, as the divisor is at least 1.
double Power(const std::vector<int16_t>& samples) {
    double power = 0;
    for (int16_t s : samples) power += static_cast<double>(s) * s;
    return power / static_cast<double>(std::max<size_t>(samples.size(), 1));
}

std::vector<int16_t> AddNoise(const std::vector<int16_t>& recording, double speechPower,
                              double snrDb, NoiseKind kind,
                              const std::vector<const std::vector<int16_t>*>& talkers,
                              std::mt19937& rng) {
    std::vector<double> noise(recording.size(), 0.0);
    std::normal_distribution<double> white(0, 1);
    if (kind == NoiseKind::kWhite) {
        for (auto& v : noise) v = white(rng);
    } else if (kind == NoiseKind::kRumble) {
        // White noise through two one-pole low-pass filters: most of its power below 300 Hz, like
        // traffic or a fan.
        double a = 0, b = 0;
        for (auto& v : noise) {
            a += 0.1 * (white(rng) - a);
            b += 0.1 * (a - b);
            v = b;
        }
    } else {
        for (const auto* talker : talkers) {
            if (!talker || talker->empty()) continue;
            // The check above also keeps size() - 1 from wrapping on an empty talker.
            size_t at = std::uniform_int_distribution<size_t>(0, talker->size() - 1)(rng);
            for (auto& v : noise) {
                v += (*talker)[at];
                if (++at == talker->size()) at = 0;
            }
        }
    }
    double noisePower = 0;
    for (double v : noise) noisePower += v * v;
    noisePower /= static_cast<double>(std::max<size_t>(noise.size(), 1));
    // With speech power 1e6 and 20 dB the noise should have power 1e4; if it measures 1e6, the
    // gain is 0.1. Silent noise, such as babble without talkers, gets gain 0 and leaves the
    // recording unchanged.
    const double gain =
        noisePower > 0 ? std::sqrt(speechPower / std::pow(10.0, snrDb / 10) / noisePower) : 0.0;
    std::vector<int16_t> out(recording.size());
    // Loud sums saturate (32000 + 1500 becomes 32767), since converting an out-of-range double to
    // int16_t is undefined.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] =
            static_cast<int16_t>(std::clamp(recording[i] + gain * noise[i], -32768.0, 32767.0));
    return out;
}

}  // namespace tav::trainer
