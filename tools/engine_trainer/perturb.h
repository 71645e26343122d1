#pragma once
// Changes to synthetic speech that stand in for other speakers and other rooms: resampling (the
// formants and the pitch of a longer or shorter vocal tract), tempo, reverberation, and noise or
// babble at a chosen signal-to-noise ratio.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace tav::trainer {

struct Perturbation {
    double warp = 1.0;     // frequency scale: above 1 a shorter vocal tract (formants and pitch up)
    double tempo = 1.0;    // speaking rate, pitch and formants kept
    int reverberance = 0;  // sox reverb 1-100; 0 for a dry recording
    int roomScale = 100;   // sox reverb room scale 0-100
    // A room of the statistical kind in place of sox's reverb: the direct sound, then a tail of
    // noise that decays by 60 dB in `rt60` seconds (0: none), `directToReverberantDb` below it.
    double rt60 = 0;
    double directToReverberantDb = 0;
    unsigned roomSeed = 0;  // the noise of the tail
};

// The impulse response of such a room at 16 kHz, its energy 1: the direct sound after no delay,
// the tail after 2 to 8 ms of quiet, its high frequencies dying away faster than its lows.
std::vector<double> RoomResponse(double rt60, double directToReverberantDb, unsigned seed);

// Speech at 16 kHz changed by sox as `p` asks; the speech unchanged when nothing is asked and
// empty when sox fails.
std::vector<int16_t> Perturb(const std::vector<int16_t>& speech, const Perturbation& p,
                             const std::string& workDir);

// Mean power of the samples.
double Power(const std::vector<int16_t>& samples);

enum class NoiseKind { kWhite, kRumble, kBabble };

// The recording with noise added at `snrDb` below `speechPower`: white, low-frequency rumble, or
// babble (the sum of the `talkers` recordings, each starting at a random point and repeated).
std::vector<int16_t> AddNoise(const std::vector<int16_t>& recording, double speechPower,
                              double snrDb, NoiseKind kind,
                              const std::vector<const std::vector<int16_t>*>& talkers,
                              std::mt19937& rng);

}  // namespace tav::trainer
