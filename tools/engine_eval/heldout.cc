/*
 * Builds the test material for measuring a speech engine: random sentences from the vocabulary,
 * the synthetic speakers that read them, and damaged versions of the resulting 16 kHz audio. A set
 * of speakers goes to Speak, which returns one clip per text; a clip then passes through
 * PupilRecording, optionally through noise, babble or reverberation, and last through
 * FinishPupilRecording, because level and exact zeros must be applied after anything that adds
 * sound. Functions that draw at random take the caller's generator by reference and advance it, so
 * a repeatable result needs the same seed and the same order of calls. Synthesis leaves its
 * intermediate files in the caller's work directory, and synthesis failures come back as empty
 * vectors.
 */
#include "tools/engine_eval/heldout.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/engine_trainer/corpus.h"
#include "tools/engine_trainer/perturb.h"

namespace tav::heldout {

using namespace tav::trainer;

std::string Upper(std::string s) {
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, which a signed char holding a non-ASCII byte would give.
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string Join(const std::vector<std::string>& words) {
    std::string s;
    for (const auto& w : words) s += (s.empty() ? "" : " ") + w;
    return s;
}

// Splits each line at spaces: the first token is the word, the rest are its indices, so "hello 12
// 7 30" becomes {"hello", {12, 7, 30}}. Blank lines are skipped, a word without indices is kept
// with an empty list, and a word that appears twice gives two entries. A token that is not a
// number is read as 0 by atoi.
std::optional<Pronunciations> ReadTrainedDictionary(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return std::nullopt;
    Pronunciations out;
    char line[4096];
    while (std::fgets(line, sizeof line, f)) {
        std::pair<std::string, std::vector<int32_t>> p;
        char* save = nullptr;
        for (char* tok = strtok_r(line, " \n", &save); tok; tok = strtok_r(nullptr, " \n", &save)) {
            if (p.first.empty())
                p.first = tok;
            else
                p.second.push_back(std::atoi(tok));
        }
        if (!p.first.empty()) out.push_back(std::move(p));
    }
    std::fclose(f);
    return out;
}

// Draws sentences one after another from a single generator, so for the same seed and vocabulary a
// smaller count gives the first sentences of a larger one. Any change to the vocabulary's size or
// order changes the sentences.
std::vector<std::vector<std::string>> HeldOutSentences(unsigned seed, int count) {
    const auto& vocab = Vocabulary();
    std::mt19937 rng(seed);
    std::uniform_int_distribution<size_t> pick(0, vocab.size() - 1);
    std::uniform_int_distribution<int> len(4, 7);
    std::vector<std::vector<std::string>> out;
    while (static_cast<int>(out.size()) < count) {
        std::vector<std::string> s;
        const int n = len(rng);
        // Redraws until the sentence holds n different words. The vocabulary therefore needs at
        // least 7 distinct words, the longest length drawn, or this loop would not end.
        while (static_cast<int>(s.size()) < n) {
            const std::string& w = vocab[pick(rng)];
            if (std::find(s.begin(), s.end(), w) == s.end()) s.push_back(w);
        }
        // A sentence without a content word is dropped and drawn anew, length included, so the
        // loop may run more than count times.
        if (std::any_of(s.begin(), s.end(), IsContentWord)) out.push_back(s);
    }
    return out;
}

namespace {
// Speech between faint background of the given lengths (samples).
std::vector<int16_t> InBackground(std::vector<int16_t>::const_iterator from,
                                  std::vector<int16_t>::const_iterator to, int before, int after,
                                  std::mt19937& rng) {
    // Gaussian noise with a standard deviation of 40 sample steps. The samples before the speech
    // are drawn ahead of those after it, and a length of 0 draws nothing.
    std::normal_distribution<double> faint(0, 40);
    std::vector<int16_t> out;
    for (int i = 0; i < before; ++i) out.push_back(static_cast<int16_t>(faint(rng)));
    out.insert(out.end(), from, to);
    for (int i = 0; i < after; ++i) out.push_back(static_cast<int16_t>(faint(rng)));
    return out;
}
}  // namespace

std::vector<int16_t> Recording(const std::vector<int16_t>& speech, std::mt19937& rng) {
    return InBackground(speech.begin(), speech.end(), 8000, 8000, rng);
}

// Indexed by PupilForm, so the order here must follow the enum. A form added there without a name
// here would leave a null pointer at the end of the array.
const char* const kPupilFormNames[kForms] = {"padded (0.5 s of background each side)",
                                             "no lead-in (speech from the first sample)",
                                             "no tail (stopped at the last sample of speech)",
                                             "first phone clipped (60 ms)",
                                             "late start (1 s of background before)",
                                             "low level (peak -30 dBFS)",
                                             "speech only (first sample to last)",
                                             "digital silence around (1 s of zeros each side)",
                                             "digital silence between words (noise gate)"};

// Returns a half-open range, start included and end excluded. With a peak of 10000 a sample of 501
// counts as loud (501 * 20 = 10020) and one of 500 does not. The speech needs at least one nonzero
// sample for the pair to describe a range.
std::pair<size_t, size_t> SpeechSpan(const std::vector<int16_t>& speech) {
    int peak = 0;
    // Widening to int first lets the magnitude of -32768 be represented, which int16_t cannot
    // hold.
    for (int16_t v : speech) peak = std::max(peak, std::abs(static_cast<int>(v)));
    auto loud = [&](int16_t v) { return std::abs(static_cast<int>(v)) * 20 > peak; };
    const auto first = std::find_if(speech.begin(), speech.end(), loud);
    const auto last = std::find_if(speech.rbegin(), speech.rend(), loud);
    // The reverse search stops at the last loud sample, and its distance from rend is that
    // sample's index plus one: if index 7 of 10 is the last loud one, the search stops 2 steps in
    // and 10 - 2 gives 8.
    return {static_cast<size_t>(first - speech.begin()), static_cast<size_t>(speech.rend() - last)};
}

std::vector<int16_t> PupilRecording(const std::vector<int16_t>& speech, PupilForm form,
                                    std::mt19937& rng) {
    // The span trims only the side that a form cuts off: without a lead-in the quiet end of the
    // clip stays, and without a tail its quiet start stays.
    const auto [first, end] = SpeechSpan(speech);
    const auto from = speech.begin() + static_cast<long>(first);
    const auto to = speech.begin() + static_cast<long>(end);
    switch (form) {
        case kNoLeadIn:
            return InBackground(from, speech.end(), 0, 8000, rng);
        case kNoTail:
            return InBackground(speech.begin(), to, 8000, 0, rng);
        case kClippedFirstPhone:
            // 960 samples are 60 ms at 16 kHz. The minimum keeps the cut from going past the end
            // of the loud span when that is shorter.
            return InBackground(from + std::min<long>(960, to - from), speech.end(), 0, 8000, rng);
        case kLateStart:
            return InBackground(speech.begin(), speech.end(), 16000, 8000, rng);
        case kSpeechOnly:
            return InBackground(from, to, 0, 0, rng);
        default:
            // Also reached by the low-level and digital-silence forms, which start as the padded
            // recording and get their own character in FinishPupilRecording.
            return Recording(speech, rng);
    }
}

std::vector<int16_t> FinishPupilRecording(std::vector<int16_t> recording, PupilForm form) {
    switch (form) {
        case kLowLevel:
            return LowLevel(recording);
        case kSilenceAround:
            return InDigitalSilence(recording, 16000);
        case kSilenceBetween:
            return NoiseGated(recording);
        default:
            return recording;
    }
}

std::vector<int16_t> InDigitalSilence(const std::vector<int16_t>& recording, size_t samples) {
    std::vector<int16_t> out(samples, 0);
    out.insert(out.end(), recording.begin(), recording.end());
    out.insert(out.end(), samples, 0);
    return out;
}

std::vector<int16_t> NoiseGated(const std::vector<int16_t>& recording) {
    constexpr size_t kBlock = 160;
    const size_t blocks = recording.size() / kBlock;
    // Fewer than three 10 ms blocks cannot fill one 30 ms window, so so short a recording is
    // returned unchanged.
    if (blocks < 3) return recording;
    std::vector<double> energy(blocks, 0.0);
    for (size_t b = 0; b < blocks; ++b)
        for (size_t i = b * kBlock; i < (b + 1) * kBlock; ++i)
            energy[b] += static_cast<double>(recording[i]) * recording[i];
    // The level of the 30 ms around each block (the edges' two blocks alone).
    std::vector<double> level(blocks);
    for (size_t b = 0; b < blocks; ++b) {
        // The window is the block and its neighbours, cut at the ends: block 0 covers blocks 0 and
        // 1, block 5 covers 4 to 6. The mean below divides by the blocks really summed, so the
        // shorter end windows stay comparable.
        const size_t from = b ? b - 1 : 0, to = std::min(blocks, b + 2);
        double e = 0;
        for (size_t k = from; k < to; ++k) e += energy[k];
        level[b] = std::sqrt(e / static_cast<double>((to - from) * kBlock));
    }
    const double loudest = *std::max_element(level.begin(), level.end());
    const double quietest = *std::min_element(level.begin(), level.end());
    // These are amplitudes, so a factor of 100 is 40 dB and a factor of 4 is about 12 dB. With a
    // loudest level of 3000 and a quietest of 40, the threshold is max(30, 160) = 160. A recording
    // of nearly even level falls wholly below four times its quietest window and becomes all
    // zeros.
    const double threshold = std::max(loudest / 100, quietest * 4);
    std::vector<int16_t> out = recording;
    for (size_t b = 0; b < blocks; ++b)
        if (level[b] < threshold)
            std::fill(out.begin() + static_cast<long>(b * kBlock),
                      out.begin() + static_cast<long>((b + 1) * kBlock), int16_t{0});
    // The samples after the last whole block belong to the last block's verdict.
    if (level[blocks - 1] < threshold)
        std::fill(out.begin() + static_cast<long>(blocks * kBlock), out.end(), int16_t{0});
    return out;
}

std::vector<int16_t> LowLevel(const std::vector<int16_t>& recording) {
    int peak = 0;
    for (int16_t v : recording) peak = std::max(peak, std::abs(static_cast<int>(v)));
    // Full scale is taken as 32768, so the target peak is about 1036. A peak of 10362 gives a gain
    // of about 0.1, while a recording quieter than the target is raised. An all-zero recording
    // keeps a gain of 1 to avoid dividing by zero.
    const double gain = peak ? 32768.0 * std::pow(10.0, -30.0 / 20) / peak : 1.0;
    std::vector<int16_t> out(recording.size());
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<int16_t>(std::lround(recording[i] * gain));
    return out;
}

std::vector<int16_t> WithNoise(const std::vector<int16_t>& recording,
                               const std::vector<int16_t>& speech, double snrDb,
                               std::mt19937& rng) {
    double power = 0;
    for (int16_t s : speech) power += static_cast<double>(s) * s;
    // The mean is taken over the speech alone, so the padding of the recording does not lower the
    // noise level. The maximum with 1 avoids dividing by zero for empty speech.
    power /= std::max<size_t>(speech.size(), 1);
    // The standard deviation is the square root of the noise power. At 20 dB that power is a
    // hundredth of the speech's, so speech with an RMS of 2000 gets noise with a deviation of 200.
    std::normal_distribution<double> noise(0, std::sqrt(power / std::pow(10.0, snrDb / 10)));
    std::vector<int16_t> out(recording.size());
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<int16_t>(std::clamp(recording[i] + noise(rng), -32768.0, 32767.0));
    return out;
}

std::vector<int16_t> WithBabble(const std::vector<int16_t>& recording,
                                const std::vector<int16_t>& speech,
                                const std::vector<std::vector<int16_t>>& talkers, double snrDb,
                                std::mt19937& rng) {
    std::vector<const std::vector<int16_t>*> chosen;
    // Talkers are drawn with replacement, so one clip can be chosen more than once. Only pointers
    // are kept, and the clips must stay in place until AddNoise returns.
    for (int k = 0; k < kBabbleTalkers && !talkers.empty(); ++k)
        chosen.push_back(&talkers[rng() % talkers.size()]);
    return AddNoise(recording, Power(speech), snrDb, NoiseKind::kBabble, chosen, rng);
}

std::vector<std::vector<int16_t>> BabbleTalkers(const std::string& work) {
    const auto all = HeldOutSets();
    HeldOutSet talkers{"babble", {}};
    // Indices 0 and 2 rely on the order in which HeldOutSets returns its sets: espeak-ng first,
    // flite third. Without flite the babble is made from the espeak-ng voices alone.
    for (size_t k = 0; k < 4 && k < all[0].speakers.size(); ++k)
        talkers.speakers.push_back(all[0].speakers[k]);
    if (HaveFlite())
        for (const Speaker& sp : all[2].speakers) talkers.speakers.push_back(sp);
    std::vector<std::string> texts;
    std::vector<size_t> speakerOf;
    for (const auto& s : HeldOutSentences(4242, 2 * static_cast<int>(talkers.speakers.size()))) {
        // Must come before the text is added, as the number of texts so far is the index of this
        // one. Two sentences per speaker are dealt out in turn: with 8 speakers, texts 1 and 9
        // both go to speaker 1.
        speakerOf.push_back(texts.size() % talkers.speakers.size());
        texts.push_back(Join(s));
    }
    return Speak(talkers, texts, speakerOf, work);
}

std::vector<int16_t> WithReverb(const std::vector<int16_t>& recording, std::mt19937& rng) {
    constexpr int kRate = 16000, kDensity = 1500;
    const int length = static_cast<int>(kRt60 * kRate);
    // Each tap is a delay in samples and a gain. Tap 0 is the direct sound with gain 1, and the
    // scaling below leaves it alone.
    std::vector<std::pair<int, double>> taps = {{0, 1.0}};
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    double tail = 0;
    // Reflections start 2.5 ms after the direct sound. Each step is 1 to 22 samples, about 11 on
    // average, which gives roughly kDensity reflections per second.
    for (int at = 40; at < length; at += 1 + static_cast<int>(unit(rng) * 2 * kRate / kDensity)) {
        // The sign is random and the size falls by a factor of 1000 over the length: halfway, at
        // 4000 of 8000 samples, it is about 0.032.
        const double a = (unit(rng) < 0.5 ? -1 : 1) * std::pow(10.0, -3.0 * at / length);
        taps.push_back({at, a});
        tail += a * a;
    }
    // The direct sound has energy 1, so the summed energy of the reflections is brought to 1 /
    // 10^0.3, about 0.5, for a ratio of 3 dB.
    const double scale = std::sqrt(1.0 / std::pow(10.0, kDirectToReverberantDb / 10) / tail);
    for (size_t k = 1; k < taps.size(); ++k) taps[k].second *= scale;
    std::vector<double> wet(recording.size(), 0.0);
    for (const auto& [at, a] : taps)
        for (size_t i = static_cast<size_t>(at); i < wet.size(); ++i)
            wet[i] += a * recording[i - at];
    double before = 0, after = 0;
    for (size_t i = 0; i < wet.size(); ++i) {
        before += static_cast<double>(recording[i]) * recording[i];
        after += wet[i] * wet[i];
    }
    // Restores the energy that the added reflections changed. Silent or empty input has no energy
    // to compare and keeps a gain of 1.
    const double g = after > 0 ? std::sqrt(before / after) : 1.0;
    std::vector<int16_t> out(wet.size());
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<int16_t>(std::clamp(wet[i] * g, -32768.0, 32767.0));
    return out;
}

std::vector<HeldOutSet> HeldOutSets() {
    HeldOutSet espeak{"espeak-ng held-out voices", {}};
    // The same voice and speed for sentence i as before the second set was added.
    const auto& voices = HeldOutVoices();
    for (size_t i = 0; i < voices.size() * HeldOutSpeeds().size(); ++i) {
        // Voices change fastest and the speed moves on after each full round of voices: with 3
        // voices, speaker 4 is voice 1 at the second speed.
        const int speed = HeldOutSpeeds()[(i / voices.size()) % HeldOutSpeeds().size()];
        espeak.speakers.push_back({voices[i % voices.size()] + " " + std::to_string(speed), false,
                                   voices[i % voices.size()], speed, 1.0, 1.0});
    }
    HeldOutSet hts{"festival HTS voice (held-out family)",
                   {{"slt", true, "slt", 0, 1.0, 1.0},
                    {"slt slow", true, "slt", 0, 1.2, 1.0},
                    {"slt warped 0.92", true, "slt", 0, 1.0, 0.92},
                    {"slt warped 1.08 slow", true, "slt", 0, 1.1, 1.08}}};
    HeldOutSet flite{"flite voices (outside measure)",
                     {{"flite rms", false, "rms", 0, 1.0, 1.0, true},
                      {"flite awb", false, "awb", 0, 1.0, 1.0, true},
                      {"flite slt slow", false, "slt", 0, 1.2, 1.0, true},
                      {"flite rms warped 0.92 slow", false, "rms", 0, 1.1, 0.92, true}}};
    return {espeak, hts, flite};
}

std::vector<HeldOutSet> TuningSets() {
    HeldOutSet kal{"festival diphone voice kal (tuning)",
                   {{"kal", true, "kal", 0, 1.0, 1.0},
                    {"kal slow", true, "kal", 0, 1.2, 1.0},
                    {"kal warped 1.12", true, "kal", 0, 1.0, 1.12},
                    {"kal warped 1.2 slow", true, "kal", 0, 1.1, 1.2}}};
    return {HeldOutSets().front(), kal};
}

// Removes only the first "--tune-set" from the caller's list, so the arguments after it move up by
// one position.
std::vector<HeldOutSet> SetsOfArguments(std::vector<std::string>* args) {
    const auto it = std::find(args->begin(), args->end(), "--tune-set");
    if (it == args->end()) return HeldOutSets();
    args->erase(it);
    return TuningSets();
}

// The words must match, in upper case, those that RecordedPeople builds its file names from. The
// static table lets callers keep the reference.
const std::vector<std::vector<std::string>>& RecordedSlots() {
    static const std::vector<std::vector<std::string>> slots = {{"FRONT", "REAR", "SIDE"},
                                                                {"CENTER", "LEFT", "RIGHT"}};
    return slots;
}

std::vector<RecordedPhrase> RecordedPeople() {
    std::vector<RecordedPhrase> phrases;
    // Tries all nine pairs in a fixed order, with file names such as Front_Center.wav, and leaves
    // out each one that cannot be read.
    for (const std::string first : {"Front", "Rear", "Side"})
        for (const std::string second : {"Center", "Left", "Right"}) {
            const std::string file = "/usr/share/sounds/alsa/" + first + "_" + second + ".wav";
            if (::access(file.c_str(), R_OK) == 0)
                phrases.push_back({file, {Upper(first), Upper(second)}});
        }
    return phrases;
}

bool HaveFlite() { return RunProgram({"flite", "-lv"}, nullptr); }

std::vector<int16_t> SynthesizeFlite(const std::string& text, const std::string& voice,
                                     double stretch, const std::string& workDir) {
    // The file name is fixed, so each call overwrites the clip of the one before. Calls that run
    // at the same time need separate work directories.
    const std::string wav = workDir + "/flite.wav";
    char duration[64];
    std::snprintf(duration, sizeof duration, "duration_stretch=%.3f", stretch);
    if (!RunProgram({"flite", "-voice", voice, "--setf", duration, "-t", text, "-o", wav}, nullptr))
        return {};
    return ReadSpeechFile(wav);
}

// espeak-ng and festival are required whatever the sets hold, while flite and single festival
// voices are checked only when a speaker uses them.
bool HaveVoices(const std::vector<HeldOutSet>& sets) {
    if (!HaveEspeak() || !HaveFestival()) return false;
    for (const auto& set : sets)
        for (const auto& sp : set.speakers) {
            if (sp.festival && !HaveFestivalVoice(sp.voice)) return false;
            if (sp.flite && !HaveFlite()) return false;
        }
    return true;
}

// Groups the texts by speaker, synthesizes each group and puts the clips back in text order. With
// speakerOf {0, 1, 0, 1}, speaker 1 gets texts 1 and 3, and its second clip goes to place 3.
// speakerOf needs an entry for each text, and each entry must be a valid index into the set's
// speakers, or that text's clip stays empty.
std::vector<std::vector<int16_t>> Speak(const HeldOutSet& set,
                                        const std::vector<std::string>& texts,
                                        const std::vector<size_t>& speakerOf,
                                        const std::string& work) {
    std::vector<std::vector<int16_t>> speech(texts.size());
    for (size_t p = 0; p < set.speakers.size(); ++p) {
        const Speaker& sp = set.speakers[p];
        std::vector<size_t> slots;
        std::vector<std::string> own;
        for (size_t k = 0; k < texts.size(); ++k)
            if (speakerOf[k] == p) {
                slots.push_back(k);
                own.push_back(texts[k]);
            }
        if (own.empty()) continue;
        std::vector<std::vector<int16_t>> spoken;
        if (sp.festival) {
            spoken = SynthesizeFestival(own, sp.voice, sp.stretch, work);
        } else if (sp.flite) {
            for (const auto& t : own)
                spoken.push_back(SynthesizeFlite(t, sp.voice, sp.stretch, work));
        } else {
            for (const auto& t : own) spoken.push_back(Synthesize(t, sp.voice, sp.speed, work));
        }
        // Clips are matched to texts by position alone, so a differing count would assign speech
        // to the wrong sentence. The whole call fails instead.
        if (spoken.size() != own.size()) return {};
        for (size_t k = 0; k < slots.size(); ++k) {
            Perturbation warp;
            warp.warp = sp.warp;
            speech[slots[k]] = Perturb(spoken[k], warp, work);
            // Less than 0.2 s at 16 kHz counts as a failed synthesis. This also catches the empty
            // clip that SynthesizeFlite returns on failure, and one bad clip discards the results
            // of the whole set.
            if (speech[slots[k]].size() < 3200) {
                std::fprintf(stderr, "%s gave no speech for '%s'\n", sp.label.c_str(),
                             own[k].c_str());
                return {};
            }
        }
    }
    return speech;
}

}  // namespace tav::heldout
