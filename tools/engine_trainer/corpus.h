#pragma once
// Synthetic speech corpus: words, their phones and sentences spoken by espeak-ng voices.
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace tav::trainer {

// True when the espeak-ng program can be run.
bool HaveEspeak();
// True when festival can be run with the voices the training and the held-out family use.
bool HaveFestival();
// Phones of each word (upper or lower case) as festival's diphone voices say them, in festival's
// phone names; an empty list for a word festival's lexicon does not give.
std::vector<std::vector<std::string>> TranscribeFestival(const std::vector<std::string>& words,
                                                         const std::string& workDir);
// festival's voice `name` is installed: a diphone voice (ked, kal) or the HTS voice slt.
bool HaveFestivalVoice(const std::string& name);
// Runs a program with an argument vector (no shell); its standard output is kept in `out` if given.
bool RunProgram(const std::vector<std::string>& args, std::string* out);
// A sound file at 16 kHz mono (resampled if need be); empty on failure.
std::vector<int16_t> ReadSpeechFile(const std::string& path);
// Phone symbols of a word as espeak-ng transcribes it (stress marks removed); empty on failure.
std::vector<std::string> Transcribe(const std::string& word);
// Phone symbols of many words with one run of espeak-ng; falls back to one run per word.
std::vector<std::vector<std::string>> TranscribeAll(const std::vector<std::string>& words);
// Speech of a text at 16 kHz mono; empty on failure. `espeakData`, when given, is the folder that
// holds the espeak-ng-data folder espeak-ng reads (a private copy with voice variants of our own).
std::vector<int16_t> Synthesize(const std::string& text, const std::string& voice, int speed,
                                const std::string& workDir, const std::string& espeakData = "");

// espeak-ng's own data folder (its espeak-ng-data), as espeak-ng reports it; empty if unknown.
std::string EspeakDataFolder();
// Copies espeak-ng's data folder into `folder`/espeak-ng-data, so that voice variants can be added
// to the copy; false on failure. `folder` is then the `espeakData` of Synthesize.
bool CopyEspeakData(const std::string& folder);
// Writes a voice variant file (the text of RandomEspeakVariant, or any variant text) named `name`
// into such a copy: the voice "en-us+<name>" then speaks with it.
bool AddEspeakVariant(const std::string& folder, const std::string& name, const std::string& text);

// The ranges a random espeak-ng voice variant draws from: the frequency of each of the formants
// 1-5 is scaled on its own by a factor from `formantLow` to `formantHigh`, its height by 75-125 %
// and its width by 80-140 %; the pitch base is 70-200 Hz with a range 1.2-1.9 times the base; the
// spectral tilt (`tone`), flutter and roughness vary, and a third of the variants breathe.
struct VariantRanges {
    double formantLow = 0.88;
    double formantHigh = 1.14;
};
// The text of a voice variant file drawn from `rng` within `ranges`.
std::string RandomEspeakVariant(std::mt19937& rng, const VariantRanges& ranges);

// Speech of many texts spoken by one festival voice in one run of festival, at 16 kHz mono; an
// empty vector on failure. `voice` is "ked" (diphone concatenation, used in training) or "slt"
// (HTS statistical synthesis, kept out of training as the held-out family); `stretch` above 1
// speaks more slowly. `f0Mean` above 0 moves the mean pitch of a diphone voice to that many Hz
// (its formants stay): the male diphone voices then speak at the pitch of other speakers.
std::vector<std::vector<int16_t>> SynthesizeFestival(const std::vector<std::string>& texts,
                                                     const std::string& voice, double stretch,
                                                     const std::string& workDir, double f0Mean = 0);

// True when node can run the gnuspeech speaker (tools/engine_trainer/gnuspeech/speak.mjs) with its
// package installed there (npm ci).
bool HaveGnuspeech();
// A recording of gnuspeech and the phone string it spoke (its own notation: words parted by "/w",
// postures joined by "_", syllables by ".").
struct GnuspeechSpeech {
    std::vector<int16_t> pcm;  // 16 kHz mono
    std::string phones;
};
// Speech of many texts spoken by one gnuspeech voice (articulatory synthesis: "male", "female",
// "large_child" or "small_child") in one run of node; `tempo` above 1 speaks faster. An empty
// vector on failure; the same speech every run.
std::vector<GnuspeechSpeech> SynthesizeGnuspeech(const std::vector<std::string>& texts,
                                                 const std::string& voice, double tempo,
                                                 const std::string& workDir);
// The words of a gnuspeech phone string in order, each as its postures ("/_g_er_r_l" gives g, er,
// r, l); the markers of tone groups, feet, stress and syllables are dropped.
std::vector<std::vector<std::string>> GnuspeechWords(const std::string& phones);
// Model names (those of PhoneModelName) of one word's gnuspeech postures: its diphthongs as one
// vowel (e_i as ey, uh_uu as ow), er or the schwa with an r that no vowel follows as er, a
// dark l as l. Empty when a posture has no model name.
std::vector<std::string> GnuspeechModelNames(const std::vector<std::string>& postures);

// Model name of an espeak phone symbol: letters a, e, i, o, u occur only in vowel names.
std::string PhoneModelName(const std::string& symbol);

// Weak forms of common function words, in model names of PhoneModelName (lower-case words): the
// unstressed forms of running speech as English pronouncing dictionaries give them ("of" as ax v,
// "and" as ax n or n, "he" as iy). A word's dictionary form is its transcription, read on its own
// and so strong; these are read beside it as further pronunciations.
const std::map<std::string, std::vector<std::vector<std::string>>>& WeakForms();

const std::vector<std::string>& Vocabulary();
// Words of the vocabulary that carry meaning (not articles, pronouns, prepositions or auxiliaries).
bool IsContentWord(const std::string& word);

// Voices and speeds (words per minute) of the training speech, and those kept apart for held-out
// speech: no held-out voice or speed is ever used in training.
const std::vector<std::string>& TrainingVoices();
const std::vector<int>& TrainingSpeeds();
const std::vector<std::string>& HeldOutVoices();
const std::vector<int>& HeldOutSpeeds();

}  // namespace tav::trainer
