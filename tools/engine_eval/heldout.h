#pragma once
// The held-out speech of the engine's quality tools: sentences no training uses, their speakers
// (espeak-ng voices and speeds that training never uses, and festival's HTS voice, a synthesizer
// family that no training or tuning uses) and the recording conditions (as spoken, white noise,
// a reverberant room).
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace tav::heldout {

constexpr int kSentences = 60;
constexpr double kSnrDb = 20.0;
// The room: reverberation time and the ratio of direct to reverberant energy.
constexpr double kRt60 = 0.5, kDirectToReverberantDb = 3.0;

std::string Upper(std::string s);
std::string Join(const std::vector<std::string>& words);

// The trained dictionary (dict.txt beside a model): word and model indices per line, in file
// order; none when the file cannot be read.
using Pronunciations = std::vector<std::pair<std::string, std::vector<int32_t>>>;
std::optional<Pronunciations> ReadTrainedDictionary(const std::string& path);

// Sentences of 4 to 7 words over the vocabulary, from a seed no training set uses; each holds at
// least one content word.
std::vector<std::vector<std::string>> HeldOutSentences(unsigned seed, int count);

// A recording as a microphone gives it: half a second of faint background on each side.
std::vector<int16_t> Recording(const std::vector<int16_t>& speech, std::mt19937& rng);

// The ways pupils make recordings: padded as Recording makes it; speech from its first sample
// with background after it (the pupil spoke before recording started); background before and the
// recording stopped at the last sample of speech; the first 60 ms of speech cut off (a clipped
// first phone); a second of background before the speech (a late start); the padded recording
// at a low level (peak at -30 dBFS); speech alone, from its first sample to its last (the
// pupil spoke before the recording started and stopped it while still speaking); and two forms
// of exact digital silence (sample value 0), as a muted, noise-gated or noise-suppressed
// microphone gives it: the padded recording between a second of zeros on each side, and the
// padded recording through a noise gate, which gives zeros before, between and after the words.
enum PupilForm {
    kPadded,
    kNoLeadIn,
    kNoTail,
    kClippedFirstPhone,
    kLateStart,
    kLowLevel,
    kSpeechOnly,
    kSilenceAround,
    kSilenceBetween,
    kForms
};
extern const char* const kPupilFormNames[kForms];

// The first and the last sample past the speech that is above a twentieth of its peak.
std::pair<size_t, size_t> SpeechSpan(const std::vector<int16_t>& speech);

// The recording of the speech in the given form, before any noise or room (which LowLevel and
// the digital silence of the last two forms, FinishPupilRecording, apply after them).
std::vector<int16_t> PupilRecording(const std::vector<int16_t>& speech, PupilForm form,
                                    std::mt19937& rng);

// What a form does to a recording after its noise or room: its level, or its digital silence.
std::vector<int16_t> FinishPupilRecording(std::vector<int16_t> recording, PupilForm form);

// The recording between `samples` exact zeros on each side.
std::vector<int16_t> InDigitalSilence(const std::vector<int16_t>& recording, size_t samples);

// The recording through a noise gate: every 10 ms whose 30 ms around it stay below the gate's
// threshold becomes exact zeros. The threshold lies 40 dB below the loudest 30 ms and at least
// 12 dB above the quietest 30 ms, so the gate shuts on background and on noise alike.
std::vector<int16_t> NoiseGated(const std::vector<int16_t>& recording);

// The recording scaled so that its peak lies at -30 dBFS.
std::vector<int16_t> LowLevel(const std::vector<int16_t>& recording);

// White noise over the whole recording at the given SNR, measured against the speech's power.
std::vector<int16_t> WithNoise(const std::vector<int16_t>& recording,
                               const std::vector<int16_t>& speech, double snrDb, std::mt19937& rng);

// Babble over the whole recording at the given SNR, measured against the speech's power: the
// sum of kBabbleTalkers of the talkers' recordings, chosen at random, each from a random point
// on and repeated.
constexpr int kBabbleTalkers = 6;
std::vector<int16_t> WithBabble(const std::vector<int16_t>& recording,
                                const std::vector<int16_t>& speech,
                                const std::vector<std::vector<int16_t>>& talkers, double snrDb,
                                std::mt19937& rng);

// The talkers of the babble: sentences of their own (no held-out sentence), read by the
// espeak-ng set's held-out voices and by flite's voices, none of them a voice that training or
// tuning uses. Empty on failure.
std::vector<std::vector<int16_t>> BabbleTalkers(const std::string& work);

// The recording in a room: convolved with an impulse response of sparse random reflections (a
// velvet-noise tail decaying by 60 dB in kRt60), scaled back to the power it had. This is another
// model of a room than the reverberation the training uses (sox's reverb, a network of comb and
// all-pass filters).
std::vector<int16_t> WithReverb(const std::vector<int16_t>& recording, std::mt19937& rng);

// A held-out speaker: an espeak-ng voice at a speed, festival's HTS voice or one of flite's voices
// at a speaking rate (stretch above 1 slower), its speech resampled by `warp` (another vocal-tract
// length).
struct Speaker {
    std::string label;
    bool festival = false;
    std::string voice;
    int speed = 0;
    double stretch = 1.0, warp = 1.0;
    bool flite = false;
};

struct HeldOutSet {
    std::string name;
    std::vector<Speaker> speakers;  // sentence i is spoken by speaker i % size
};

// The espeak-ng set, the festival HTS set, then the flite set: flite's statistical voices
// (clustergen: rms, awb, slt), a measure from outside that no training, tuning or test uses.
std::vector<HeldOutSet> HeldOutSets();

// The sets that training variants are chosen by, so that the festival HTS voice stays unheard
// by every choice: the espeak-ng set, then festival's diphone voice kal, which a model trained
// for tuning leaves out (espeak-ng and ked only); kal as spoken, slower and with a shorter vocal
// tract, as the voices of women and children have.
std::vector<HeldOutSet> TuningSets();

// The sets a tool run asks for: the tuning sets when the arguments hold "--tune-set" (which is
// then taken out of them), else the held-out sets.
std::vector<HeldOutSet> SetsOfArguments(std::vector<std::string>* args);

// Recordings of people reading, found on the machine: ALSA's speaker-test phrases ("Front Left",
// "Rear Center", ...; alsa-utils, /usr/share/sounds/alsa), a woman's voice recorded at 48 kHz.
// They are kept for measuring and testing only: no training, tuning or choice uses them.
struct RecordedPhrase {
    std::string file;
    std::vector<std::string> words;  // upper case
};
// The phrases whose files exist, in a fixed order; empty when alsa-utils is not installed.
std::vector<RecordedPhrase> RecordedPeople();
// The words that stand in each slot of those phrases (first word, second word).
const std::vector<std::vector<std::string>>& RecordedSlots();

// flite can be run.
bool HaveFlite();
// Speech of a text spoken by one of flite's voices at 16 kHz mono (stretch above 1 slower); empty
// on failure. Only the quality tools speak with flite: it stays out of training and tuning.
std::vector<int16_t> SynthesizeFlite(const std::string& text, const std::string& voice,
                                     double stretch, const std::string& workDir);

// espeak-ng, festival, every festival voice and flite, as far as the sets speak with them, are
// installed.
bool HaveVoices(const std::vector<HeldOutSet>& sets);

// The speech of every text, text k spoken by speakers[speakerOf[k]]; festival speaks all texts of
// one speaker in one run. Empty on failure.
std::vector<std::vector<int16_t>> Speak(const HeldOutSet& set,
                                        const std::vector<std::string>& texts,
                                        const std::vector<size_t>& speakerOf,
                                        const std::string& work);

}  // namespace tav::heldout
