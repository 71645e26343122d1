/*
 * Gathers speech and pronunciations for training by running espeak-ng, festival and gnuspeech
 * (under node) as child processes. RunProgram starts each of them; scripts and lists go in through
 * files in a work folder, phones come back on standard output, and sound comes back as wave files
 * that ReadSpeechFile turns into 16 kHz samples. PhoneModelName and GnuspeechModelNames map phone
 * symbols to the names of the models. Failure shows as false or as an empty result. File names in
 * the work folder are fixed, so callers running at the same time need a folder each.
 */
#include "tools/engine_trainer/corpus.h"

#include <fcntl.h>
#include <samplerate.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>

extern char** environ;

namespace tav::trainer {

namespace {

// The environment of the programs run here, which only write files. Those that link PulseAudio's
// client library (espeak-ng) still look for a sound server as they start; where the environment
// names no session's runtime folder (a build machine's, CI's), that library makes one of its own
// in the temporary folder and links it from ~/.config/pulse, and nothing ever removes it. So they
// are told of a server that cannot be there: they connect to nothing and make nothing.
std::vector<std::string> ProgramEnvironment() {
    // An inherited PULSE_SERVER is left out, so the list holds one entry of that name and there is
    // no doubt which one a program reads.
    std::vector<std::string> e;
    for (char** v = environ; *v; ++v)
        if (std::strncmp(*v, "PULSE_SERVER=", 13) != 0) e.emplace_back(*v);
    e.emplace_back("PULSE_SERVER=unix:/dev/null");
    return e;
}

}  // namespace

// Runs args[0], looked up on PATH, and appends its standard output to `out` without clearing it,
// so a failed run can leave text there. True needs a normal exit with status 0; death by a signal
// or any other status gives false. `args` must hold at least the program's name.
bool RunProgram(const std::vector<std::string>& args, std::string* out) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The pipe's write end becomes the child's standard output. The read end is closed in the
    // child, since only the parent reads.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // These pointers refer to the strings of `args`, as those of envp do to the strings of
    // `environment`, so both lists must outlive the spawn call.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    const std::vector<std::string> environment = ProgramEnvironment();
    std::vector<char*> envp;
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    // The spawn is done with the actions. The parent must also close its own write end before it
    // reads: while that stays open, read never reports the end of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return false;
    }
    char buf[4096];
    ssize_t n;
    // The output is read to its end even when `out` is null, and only then is the child waited
    // for; a child blocked on a full pipe would never exit.
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
        if (out) out->append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool HaveEspeak() { return RunProgram({"espeak-ng", "--version"}, nullptr); }

namespace {
// The lines of a program's output, without their line ends.
std::vector<std::string> OutputLines(const std::string& out) {
    std::vector<std::string> lines;
    // An empty line gives an empty string, and a last line without a line end still counts. A line
    // end at the very end of the output adds nothing.
    for (size_t b = 0; b < out.size();) {
        size_t e = out.find('\n', b);
        if (e == std::string::npos) e = out.size();
        lines.push_back(out.substr(b, e - b));
        b = e + 1;
    }
    return lines;
}

// Splits at spaces and line ends, skips underscores in front of a phone and strips the stress and
// boundary marks. A digit survives only as the first character of a phone, where it is part of the
// symbol: "'3:" becomes "3:" and "I2" becomes "I". Tokens made of marks alone vanish.
std::vector<std::string> ParsePhones(const std::string& out) {
    std::vector<std::string> phones;
    size_t i = 0;
    while (i < out.size()) {
        while (i < out.size() && (out[i] == ' ' || out[i] == '\n' || out[i] == '_')) ++i;
        size_t b = i;
        while (i < out.size() && out[i] != ' ' && out[i] != '\n') ++i;
        std::string p = out.substr(b, i - b);
        std::string clean;
        for (char c : p)
            if (c != '\'' && c != ',' && c != '#' && c != '=' &&
                !(c >= '0' && c <= '9' && !clean.empty()))
                clean.push_back(c);
        if (!clean.empty()) phones.push_back(clean);
    }
    return phones;
}
}  // namespace

std::vector<std::string> Transcribe(const std::string& word) {
    std::string out;
    // The --sep option puts a space between phones for ParsePhones to split at, -x prints the
    // phone symbols and -q keeps espeak-ng from speaking. A failed run gives an empty list.
    if (!RunProgram({"espeak-ng", "-q", "-x", "--sep= ", "-v", "en-us", word}, &out)) return {};
    return ParsePhones(out);
}

// One run for the whole list saves a process per word. Its lines are taken as the words' phones,
// in order, only when there are as many of them as words. Otherwise, as when a word gives no
// phones, each word gets a run of its own, so the result still has one entry per word, empty for a
// word that failed.
std::vector<std::vector<std::string>> TranscribeAll(const std::vector<std::string>& words) {
    // One word per clause: espeak-ng then writes each word's phones on a line of its own.
    std::string text;
    for (const auto& w : words) text += w + ".\n";
    std::string out;
    std::vector<std::vector<std::string>> result;
    if (RunProgram({"espeak-ng", "-q", "-x", "--sep= ", "-v", "en-us", text}, &out)) {
        for (const std::string& line : OutputLines(out)) {
            auto phones = ParsePhones(line);
            if (!phones.empty()) result.push_back(std::move(phones));
        }
    }
    if (result.size() == words.size()) return result;
    result.clear();
    for (const auto& w : words) result.push_back(Transcribe(w));
    return result;
}

// Reads a mono sound file of any rate as 16-bit samples at 16 kHz. A file that cannot be opened,
// more than one channel, no frames or a failed rate change gives an empty result.
std::vector<int16_t> ReadSpeechFile(const std::string& path) {
    SF_INFO info{};
    std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> f(sf_open(path.c_str(), SFM_READ, &info),
                                                  &sf_close);
    if (!f || info.channels != 1 || info.frames < 1) return {};
    std::vector<float> in(static_cast<size_t>(info.frames));
    sf_readf_float(f.get(), in.data(), info.frames);
    const double ratio = 16000.0 / info.samplerate;
    // The 16 extra samples leave room for rounding. A second at 22050 Hz has the ratio 0.7256 and
    // gives about 16000 samples; output_frames_gen then tells how many were really written.
    std::vector<float> out(static_cast<size_t>(in.size() * ratio) + 16);
    SRC_DATA d{};
    d.data_in = in.data();
    d.input_frames = static_cast<long>(in.size());
    d.data_out = out.data();
    d.output_frames = static_cast<long>(out.size());
    d.src_ratio = ratio;
    if (src_simple(&d, SRC_SINC_FASTEST, 1) != 0) return {};
    std::vector<int16_t> pcm(static_cast<size_t>(d.output_frames_gen));
    // Resampling can overshoot the input's range, so values are clamped to 1 before scaling. The
    // largest sample is then 32000, inside the 16-bit range.
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<int16_t>(std::max(-1.0f, std::min(1.0f, out[i])) * 32000.0f);
    return pcm;
}

// Each call overwrites synth.wav in workDir and leaves it there. An empty espeakData keeps
// espeak-ng on its installed data; the folder given to CopyEspeakData brings in the variants added
// there. The speed is in words per minute.
std::vector<int16_t> Synthesize(const std::string& text, const std::string& voice, int speed,
                                const std::string& workDir, const std::string& espeakData) {
    const std::string wav = workDir + "/synth.wav";
    std::vector<std::string> args = {"espeak-ng"};
    if (!espeakData.empty()) args.push_back("--path=" + espeakData);
    args.insert(args.end(), {"-v", voice, "-s", std::to_string(speed), "-w", wav, text});
    if (!RunProgram(args, nullptr)) return {};
    return ReadSpeechFile(wav);
}

// Takes all that follows the marker in the version text, then cuts the line end and other trailing
// space, so the folder has to be the last thing printed. Empty when the program fails or the
// marker is not found.
std::string EspeakDataFolder() {
    // "eSpeak NG text-to-speech: 1.51  Data at: /usr/lib/x86_64-linux-gnu/espeak-ng-data"
    std::string out;
    if (!RunProgram({"espeak-ng", "--version"}, &out)) return {};
    const std::string marker = "Data at: ";
    const size_t at = out.find(marker);
    if (at == std::string::npos) return {};
    std::string folder = out.substr(at + marker.size());
    while (!folder.empty() && std::isspace(static_cast<unsigned char>(folder.back())))
        folder.pop_back();
    return folder;
}

// Makes a private copy of espeak-ng's data under `folder`, so that variants can be added without
// touching the installed voices. It has to run before AddEspeakVariant, which does not create the
// folders it writes into.
bool CopyEspeakData(const std::string& folder) {
    namespace fs = std::filesystem;
    const std::string from = EspeakDataFolder();
    if (from.empty()) return false;
    std::error_code ec;
    const fs::path to = fs::path(folder) / "espeak-ng-data";
    // An older copy has to go first: a recursive copy without an overwrite option fails on a file
    // that already exists. It also clears out variants added earlier.
    fs::remove_all(to, ec);
    fs::create_directories(folder, ec);
    fs::copy(from, to, fs::copy_options::recursive, ec);
    if (ec) return false;
    // Makes sure the folder of variants is there even when the installed data has none.
    fs::create_directories(to / "voices" / "!v", ec);
    return !ec;
}

bool AddEspeakVariant(const std::string& folder, const std::string& name, const std::string& text) {
    const std::string path = folder + "/espeak-ng-data/voices/!v/" + name;
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    const bool written = std::fputs(text.c_str(), f) >= 0;
    // fclose stands first in the test so that the file is closed even after a failed write, and
    // because buffered text may only fail to reach the disk at that point.
    return std::fclose(f) == 0 && written;
}

// Builds the text of a random voice variant, in the form AddEspeakVariant stores. Each random
// number is drawn in a statement of its own, so the order is fixed and a generator in the same
// state gives the same voice. Adding, dropping or moving a draw changes that voice and the ones
// drawn after it.
std::string RandomEspeakVariant(std::mt19937& rng, const VariantRanges& ranges) {
    auto uniform = [&rng](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng);
    };
    // Formant lines hold whole percentages: a factor of 1.07 is written as 107.
    auto percent = [](double factor) { return static_cast<int>(std::lround(factor * 100)); };
    // Drawing the logarithm evenly makes equal pitch ratios equally likely: half the voices start
    // below about 118 Hz, the geometric mean of 70 and 200, where an even draw in Hz would put the
    // middle at 135.
    const double base = std::exp(uniform(std::log(70.0), std::log(200.0)));
    const double top = base * uniform(1.2, 1.9);
    std::string text = "language variant\n";
    text += base < 140 ? "gender male\n" : "gender female\n";
    text += "pitch " + std::to_string(std::lround(base)) + " " + std::to_string(std::lround(top)) +
            "\n";
    // Formants 1-5 each on their own; 6-8 (weak additions above them) follow formant 5.
    double fifth = 1;
    for (int k = 1; k <= 5; ++k) {
        const double freq = uniform(ranges.formantLow, ranges.formantHigh);
        const double height = uniform(0.75, 1.25);
        const double width = uniform(0.8, 1.4);
        if (k == 5) fifth = freq;
        text += "formant " + std::to_string(k) + " " + std::to_string(percent(freq)) + " " +
                std::to_string(percent(height)) + " " + std::to_string(percent(width)) + "\n";
    }
    for (int k = 6; k <= 8; ++k)
        text +=
            "formant " + std::to_string(k) + " " + std::to_string(percent(fifth)) + " 100 100\n";
    // The tilt of the voiced spectrum: bass, middle and treble levels (espeak-ng's default is 170,
    // 135, 110).
    const int bass = static_cast<int>(uniform(140, 220));
    const int middle = static_cast<int>(uniform(100, 170));
    const int treble = static_cast<int>(uniform(70, 150));
    text += "tone 600 " + std::to_string(bass) + " 1200 " + std::to_string(middle) + " 2000 " +
            std::to_string(treble) + "\n";
    // The cast cuts off the fraction, so flutter runs from 0 to 5, roughness from 0 to 4 and each
    // breath value from 0 to 3.
    text += "flutter " + std::to_string(static_cast<int>(uniform(0, 6))) + "\n";
    text += "roughness " + std::to_string(static_cast<int>(uniform(0, 5))) + "\n";
    // About one voice in three gets breath, with eight values, as many as there are formant lines
    // above.
    if (uniform(0, 1) < 1.0 / 3) {
        text += "breath";
        for (int k = 0; k < 8; ++k) text += " " + std::to_string(static_cast<int>(uniform(0, 4)));
        text += "\n";
    }
    return text;
}

namespace {
// Scheme that selects a festival voice at a speaking rate.
std::string FestivalVoiceSetup(const std::string& voice, double stretch, double f0Mean) {
    char buf[512];
    // Speed is the inverse of duration, so a stretch of 1.25 gives slt the factor 0.800. The pitch
    // mean has no effect on this voice.
    if (voice == "slt")
        // The HTS engine takes its own speed factor; the duration stretch leaves it unchanged.
        std::snprintf(
            buf, sizeof buf,
            "(voice_cmu_us_slt_arctic_hts)\n"
            "(set! hts_engine_params (append hts_engine_params (list (list \"-r\" %.3f))))\n",
            1.0 / stretch);
    else if (f0Mean > 0)
        // The pitch model of the diphone voices: the spread of the pitch grows with its mean, as
        // between a man's voice (105 Hz, 14-15 Hz spread) and a woman's.
        std::snprintf(buf, sizeof buf,
                      "(voice_%s_diphone)\n(Parameter.set 'Duration_Stretch %.3f)\n"
                      "(set! int_lr_params '((target_f0_mean %.1f) (target_f0_std %.1f) "
                      "(model_f0_mean 170) (model_f0_std 34)))\n",
                      voice.c_str(), stretch, f0Mean, f0Mean * 0.14);
    else
        std::snprintf(buf, sizeof buf,
                      "(voice_%s_diphone)\n(Parameter.set 'Duration_Stretch %.3f)\n", voice.c_str(),
                      stretch);
    return buf;
}
}  // namespace

// Asks for both voices as well as the program: ked, which TranscribeFestival selects for its
// lookups, and slt.
bool HaveFestival() {
    std::string out;
    return RunProgram({"festival", "--version"}, &out) && HaveFestivalVoice("ked") &&
           HaveFestivalVoice("slt");
}

// Looks up all words in one festival run. Entries are paired with words by their order alone, so
// too few of them give an empty result instead of a shifted list. Unlike TranscribeAll, there is
// no second try word by word.
std::vector<std::vector<std::string>> TranscribeFestival(const std::vector<std::string>& words,
                                                         const std::string& workDir) {
    // One line per word: ("word" pos (((p h o n) stress) ...)); the phones are the texts of the
    // innermost lists.
    const std::string script = workDir + "/lexicon.scm";
    {
        FILE* f = std::fopen(script.c_str(), "w");
        if (!f) return {};
        // Selecting a voice also selects the lexicon that lex.lookup answers from, so this line
        // has to come before the lookups.
        std::fputs("(voice_ked_diphone)\n", f);
        for (const auto& w : words) {
            // Only letters go through, in lower case, which also keeps quotes and backslashes out
            // of the Scheme string: "Don't" is looked up as "dont".
            std::string lower;
            for (char c : w)
                if (std::isalpha(static_cast<unsigned char>(c)))
                    lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
            std::fprintf(f, "(print (lex.lookup \"%s\" nil))\n", lower.c_str());
        }
        std::fclose(f);
    }
    std::string out;
    const bool ok = RunProgram({"festival", "--batch", script}, &out);
    std::remove(script.c_str());
    std::vector<std::vector<std::string>> result;
    if (!ok) return result;
    for (const std::string& line : OutputLines(out)) {
        if (result.size() >= words.size()) break;
        // An entry is printed as a list, so a line that does not open with a bracket is some other
        // output and is passed over.
        if (line.empty() || line[0] != '(') continue;
        // The syllables follow the part of speech: from the first "(((".
        std::vector<std::string> phones;
        // For ("father" n (((f aa) 1) ((dh er) 0))) the first round cuts out "(f aa" and drops its
        // bracket, and the second cuts out "dh er", giving f, aa, dh, er. The stress numbers stand
        // after the closing bracket and so fall outside both cuts.
        size_t at = line.find("(((");
        while (at != std::string::npos && at < line.size()) {
            const size_t open = line.find("((", at);
            if (open == std::string::npos) break;
            const size_t close = line.find(')', open);
            if (close == std::string::npos) break;
            std::string syllable = line.substr(open + 2, close - open - 2);
            while (!syllable.empty() && syllable[0] == '(') syllable.erase(0, 1);
            size_t p = 0;
            while (p < syllable.size()) {
                while (p < syllable.size() && syllable[p] == ' ') ++p;
                size_t q = p;
                while (q < syllable.size() && syllable[q] != ' ') ++q;
                if (q > p) phones.push_back(syllable.substr(p, q - p));
                p = q;
            }
            at = close + 1;
        }
        // A word without phones still gets its empty entry, which keeps the words after it in
        // step.
        result.push_back(phones);
    }
    if (result.size() != words.size()) result.clear();
    return result;
}

// Only checks for a readable folder at the system's festival path; the voice itself is not loaded.
bool HaveFestivalVoice(const std::string& name) {
    if (name == "slt")
        return ::access("/usr/share/festival/voices/us/cmu_us_slt_arctic_hts", R_OK) == 0;
    return ::access(("/usr/share/festival/voices/english/" + name + "_diphone").c_str(), R_OK) == 0;
}

// Speaks all texts in one festival run, so the voice is set up once. Entry i belongs to texts[i]
// and is empty when its sound file could not be read; a failed run gives no entries at all.
std::vector<std::vector<int16_t>> SynthesizeFestival(const std::vector<std::string>& texts,
                                                     const std::string& voice, double stretch,
                                                     const std::string& workDir, double f0Mean) {
    const std::string script = workDir + "/synth.scm";
    {
        FILE* f = std::fopen(script.c_str(), "w");
        if (!f) return {};
        std::fputs(FestivalVoiceSetup(voice, stretch, f0Mean).c_str(), f);
        for (size_t i = 0; i < texts.size(); ++i) {
            std::string quoted;
            // A quote would end the Scheme string early and a backslash would change the meaning
            // of the character after it, so both are dropped from the text.
            for (char c : texts[i])
                if (c != '"' && c != '\\') quoted.push_back(c);
            std::fprintf(f,
                         "(utt.save.wave (utt.synth (Utterance Text \"%s\")) "
                         "\"%s/festival_%zu.wav\" 'riff)\n",
                         quoted.c_str(), workDir.c_str(), i);
        }
        std::fclose(f);
    }
    std::vector<std::vector<int16_t>> speech;
    if (!RunProgram({"festival", "--batch", script}, nullptr)) return {};
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string wav = workDir + "/festival_" + std::to_string(i) + ".wav";
        speech.push_back(ReadSpeechFile(wav));
        // Removing each file once it is read keeps a later call from picking up old sound under
        // the same name.
        std::remove(wav.c_str());
    }
    std::remove(script.c_str());
    return speech;
}

#ifndef TAV_GNUSPEECH_DIR
// This default is relative to the working directory; a build can define another path in its place.
#define TAV_GNUSPEECH_DIR "tools/engine_trainer/gnuspeech"
#endif

// Needs a node that runs, the script and the installed npm package; the last two are only checked
// to be readable.
bool HaveGnuspeech() {
    const std::string dir = TAV_GNUSPEECH_DIR;
    return RunProgram({"node", "--version"}, nullptr) &&
           ::access((dir + "/speak.mjs").c_str(), R_OK) == 0 &&
           ::access((dir + "/node_modules/@echogarden/gnuspeech-wasm/package.json").c_str(),
                    R_OK) == 0;
}

// Speaks all texts in one node process. The script is handed the voice, the tempo, the work folder
// and the list file, prints a line of phones for each text and leaves a numbered sound file for
// it. A failed run or a missing line of phones empties the whole result, while an unreadable sound
// file only leaves that entry's pcm empty.
std::vector<GnuspeechSpeech> SynthesizeGnuspeech(const std::vector<std::string>& texts,
                                                 const std::string& voice, double tempo,
                                                 const std::string& workDir) {
    const std::string list = workDir + "/gnuspeech.txt";
    {
        FILE* f = std::fopen(list.c_str(), "w");
        if (!f) return {};
        for (const auto& text : texts) {
            std::string line;
            // The list holds one text per line, so a line break inside a text would split it in
            // two and put the numbering of later texts out; it becomes a space.
            for (char c : text) line.push_back(c == '\n' || c == '\r' ? ' ' : c);
            std::fprintf(f, "%s\n", line.c_str());
        }
        std::fclose(f);
    }
    char tempoText[32];
    std::snprintf(tempoText, sizeof tempoText, "%.3f", tempo);
    std::string out;
    const bool ok = RunProgram(
        {"node", std::string(TAV_GNUSPEECH_DIR) + "/speak.mjs", voice, tempoText, workDir, list},
        &out);
    std::remove(list.c_str());
    std::vector<GnuspeechSpeech> speech(texts.size());
    // One line per text: "k<TAB>phones".
    size_t read = 0;
    for (const std::string& line : OutputLines(out)) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const size_t k = std::strtoul(line.c_str(), nullptr, 10);
        // An index past the end would write outside `speech`. Such a line is not counted as read
        // either.
        if (k >= texts.size()) continue;
        speech[k].phones = line.substr(tab + 1);
        ++read;
    }
    // The sound files are read and removed before success is tested, so a failed run leaves none
    // of them behind.
    for (size_t k = 0; k < texts.size(); ++k) {
        const std::string wav = workDir + "/gnuspeech_" + std::to_string(k) + ".wav";
        speech[k].pcm = ReadSpeechFile(wav);
        std::remove(wav.c_str());
    }
    if (!ok || read != texts.size()) return {};
    return speech;
}

// Splits a line of gnuspeech phones into words, each a list of postures. "/w" opens a word, the
// tokens after it add to it, and "_" or "." parts the postures: "/w /_h_ah_u_s" gives one word of
// h, ah, u, s. Words left without postures are dropped, so there can be fewer words than "/w"
// marks.
std::vector<std::vector<std::string>> GnuspeechWords(const std::string& phones) {
    std::vector<std::vector<std::string>> words;
    bool inWord = false;
    for (size_t b = 0; b < phones.size();) {
        while (b < phones.size() && phones[b] == ' ') ++b;
        size_t e = phones.find(' ', b);
        if (e == std::string::npos) e = phones.size();
        std::string token = phones.substr(b, e - b);
        b = e;
        if (token.empty()) continue;
        if (token == "/w") {
            words.emplace_back();
            inWord = true;
            continue;
        }
        // "/_" opens a foot and "/*" marks the tonic foot; the word follows them directly.
        while (token.size() >= 2 && token[0] == '/' && (token[1] == '_' || token[1] == '*'))
            token.erase(0, 2);
        if (token.empty()) continue;
        if (token[0] == '/' || token[0] == '#') {
            // Tone groups, their kinds, the last foot, pauses: no word goes on past a tone group.
            if (token != "/l") inWord = false;
            continue;
        }
        // Passes over postures that belong to no word. Before the first "/w" there is no
        // words.back() to add them to.
        if (!inWord) continue;
        for (size_t p = 0; p < token.size();) {
            size_t q = token.find_first_of("_.", p);
            if (q == std::string::npos) q = token.size();
            std::string posture;
            for (size_t i = p; i < q; ++i)
                if (token[i] != '\'') posture.push_back(token[i]);
            // Two separators in a row, or a stress mark alone, leave nothing to store.
            if (!posture.empty()) words.back().push_back(posture);
            p = q + 1;
        }
    }
    words.erase(std::remove_if(words.begin(), words.end(),
                               [](const std::vector<std::string>& w) { return w.empty(); }),
                words.end());
    return words;
}

// Maps postures to model names from left to right. Pairs are tried first, since the first half of
// a diphthong is also a vowel by itself: b, ah, i gives b, ay. One unknown posture empties the
// whole result, so a pronunciation never comes back with a phone missing.
std::vector<std::string> GnuspeechModelNames(const std::vector<std::string>& postures) {
    static const std::map<std::string, std::string> kVowels = {
        {"a", "ah"}, {"aa", "ae"}, {"ah", "aa"}, {"ar", "aa"}, {"aw", "ao"},
        {"e", "eh"}, {"ee", "iy"}, {"er", "er"}, {"i", "ih"},  {"o", "o"},
        {"u", "uh"}, {"uu", "uw"}, {"uh", "ax"},
    };
    // Diphthongs: gnuspeech glides between two vowel postures.
    static const std::map<std::pair<std::string, std::string>, std::string> kGlides = {
        {{"e", "i"}, "ey"},   {{"ah", "i"}, "ay"},  {{"ah", "u"}, "aw"},  {{"ah", "uu"}, "aw"},
        {{"o", "i"}, "oy"},   {{"aw", "i"}, "oy"},  {{"uh", "uu"}, "ow"}, {{"o", "uu"}, "ow"},
        {{"uu", "uu"}, "uw"}, {{"ee", "ee"}, "iy"},
    };
    static const std::map<std::string, std::string> kConsonants = {
        {"b", "b"},   {"d", "d"},   {"g", "g"},  {"p", "p"},   {"t", "t"},   {"k", "k"},
        {"f", "f"},   {"v", "v"},   {"s", "s"},  {"z", "z"},   {"h", "h"},   {"hh", "h"},
        {"hv", "h"},  {"m", "m"},   {"n", "n"},  {"ng", "ng"}, {"l", "l"},   {"ll", "l"},
        {"r", "r"},   {"w", "w"},   {"y", "y"},  {"th", "th"}, {"dh", "dh"}, {"sh", "sh"},
        {"zh", "zh"}, {"ch", "ch"}, {"j", "jh"},
    };
    std::vector<std::string> names;
    for (size_t i = 0; i < postures.size(); ++i) {
        const std::string& p = postures[i];
        if (i + 1 < postures.size()) {
            const auto glide = kGlides.find({p, postures[i + 1]});
            if (glide != kGlides.end()) {
                names.push_back(glide->second);
                // The pair has used up the next posture too, so the loop must not see it again.
                ++i;
                continue;
            }
        }
        const auto vowel = kVowels.find(p);
        if (vowel != kVowels.end()) {
            // er and the schwa before an r that no vowel follows: the r-coloured vowel er.
            const bool rNext = i + 1 < postures.size() && postures[i + 1] == "r";
            const bool vowelAfterR = i + 2 < postures.size() && kVowels.count(postures[i + 2]);
            // uh, r gives er, but uh, r, ee gives ax, r, iy, because there the r leads into the
            // vowel after it.
            if ((p == "er" || p == "uh") && rNext && !vowelAfterR) {
                names.push_back("er");
                ++i;
                continue;
            }
            names.push_back(vowel->second);
            continue;
        }
        const auto consonant = kConsonants.find(p);
        if (consonant == kConsonants.end()) return {};
        names.push_back(consonant->second);
    }
    return names;
}

// Gives the model name of one phone symbol as ParsePhones leaves it. The symbol has to match as a
// whole, so "tS" is ch and not t and s. Several symbols can share a name, as "i" and "i:" both
// give iy.
std::string PhoneModelName(const std::string& s) {
    static const std::map<std::string, std::string> kNames = {
        {"@", "ax"},   {"3:", "er"}, {"3", "er"},  {"@L", "axl"}, {"a", "ae"},  {"aI", "ay"},
        {"aU", "aw"},  {"A:", "aa"}, {"A", "aa"},  {"e", "e"},    {"E", "eh"},  {"eI", "ey"},
        {"I", "ih"},   {"i", "iy"},  {"i:", "iy"}, {"O:", "ao"},  {"O", "ao"},  {"oU", "ow"},
        {"OI", "oy"},  {"U", "uh"},  {"u:", "uw"}, {"V", "ah"},   {"0", "o"},   {"aI@", "ay"},
        {"A@", "aa"},  {"e@", "eh"}, {"I@", "ih"}, {"O@", "ao"},  {"U@", "uh"}, {"@r", "er"},
        {"3:r", "er"}, {"i@", "iy"}, {"aa", "aa"}, {"D", "dh"},   {"T", "th"},  {"S", "sh"},
        {"Z", "zh"},   {"N", "ng"},  {"tS", "ch"}, {"dZ", "jh"},  {"j", "y"},   {"r", "r"},
        {"l", "l"},    {"w", "w"},   {"h", "h"},   {"n", "n"},    {"m", "m"},   {"p", "p"},
        {"b", "b"},    {"t", "t"},   {"d", "d"},   {"k", "k"},    {"g", "g"},   {"f", "f"},
        {"v", "v"},    {"s", "s"},   {"z", "z"},   {"*", "dx"},   {"R", "r"},   {"n-", "n"},
        {"l-", "l"},   {"?", "q"},
    };
    auto it = kNames.find(s);
    if (it != kNames.end()) return it->second;
    // Unknown symbols: a vowel-like one gets a name with a vowel letter, others none.
    const bool vowelish = s.find_first_of("aeiouAEIOUV@03") != std::string::npos;
    std::string name = vowelish ? "ux" : "zx";
    // Adds each character's code modulo 100: "x" (120) gives zx20, and "a:" (97, 58) gives ux9758.
    // The same symbol therefore gets the same name each time, cut to 12 characters if it is long.
    for (char c : s) name += std::to_string(static_cast<unsigned char>(c) % 100);
    return name.substr(0, 12);
}

// Reduced pronunciations of common words, written in the names PhoneModelName gives. Each word has
// a list of alternatives, as "and" has four, down to a bare n. Keys are in lower case. The map is
// built on first use and lives until the program ends, so callers may keep the reference.
const std::map<std::string, std::vector<std::vector<std::string>>>& WeakForms() {
    static const std::map<std::string, std::vector<std::vector<std::string>>> forms = {
        {"a", {{"ax"}}},
        {"an", {{"ax", "n"}, {"n"}}},
        {"and", {{"ax", "n", "d"}, {"ax", "n"}, {"n", "d"}, {"n"}}},
        {"are", {{"er"}, {"ax"}}},
        {"as", {{"ax", "z"}}},
        {"at", {{"ax", "t"}}},
        {"been", {{"b", "ih", "n"}}},
        {"but", {{"b", "ax", "t"}}},
        {"can", {{"k", "ax", "n"}, {"k", "n"}}},
        {"could", {{"k", "ax", "d"}}},
        {"do", {{"d", "ax"}}},
        {"does", {{"d", "ax", "z"}}},
        {"for", {{"f", "er"}, {"f", "ax"}}},
        {"from", {{"f", "r", "ax", "m"}}},
        {"had", {{"h", "ax", "d"}, {"ax", "d"}}},
        {"has", {{"h", "ax", "z"}, {"ax", "z"}}},
        {"have", {{"h", "ax", "v"}, {"ax", "v"}}},
        {"he", {{"iy"}, {"h", "ih"}}},
        {"her", {{"er"}, {"h", "ax"}}},
        {"him", {{"ih", "m"}}},
        {"his", {{"ih", "z"}}},
        {"must", {{"m", "ax", "s", "t"}, {"m", "ax", "s"}}},
        {"of", {{"ax", "v"}, {"ax"}}},
        {"our", {{"aa", "r"}, {"aa"}}},
        {"shall", {{"sh", "axl"}}},
        {"she", {{"sh", "ih"}}},
        {"should", {{"sh", "ax", "d"}}},
        {"some", {{"s", "ax", "m"}}},
        {"than", {{"dh", "ax", "n"}}},
        {"that", {{"dh", "ax", "t"}}},
        {"the", {{"dh", "ax"}, {"dh", "iy"}, {"dh", "ih"}}},
        {"them", {{"dh", "ax", "m"}, {"ax", "m"}}},
        {"there", {{"dh", "er"}}},
        {"to", {{"t", "ax"}, {"t", "uh"}}},
        {"us", {{"ax", "s"}}},
        {"was", {{"w", "ax", "z"}}},
        {"we", {{"w", "ih"}}},
        {"were", {{"w", "er"}}},
        {"would", {{"w", "ax", "d"}, {"ax", "d"}}},
        {"you", {{"y", "ax"}, {"y", "uh"}}},
        {"your", {{"y", "er"}, {"y", "ax"}}},
    };
    return forms;
}

// The list includes the function words that IsContentWord knows. A new function word added here
// has to be added there too, or it will count as a content word.
const std::vector<std::string>& Vocabulary() {
    static const std::vector<std::string> words = {
        "the",    "a",       "boy",      "girl",      "dog",     "cat",    "bird",    "fish",
        "book",   "pen",     "desk",     "chair",     "apple",   "orange", "water",   "milk",
        "bread",  "cake",    "school",   "teacher",   "student", "friend", "mother",  "father",
        "sister", "brother", "house",    "garden",    "park",    "river",  "tree",    "flower",
        "sun",    "moon",    "star",     "rain",      "snow",    "wind",   "morning", "evening",
        "night",  "today",   "tomorrow", "yesterday", "red",     "blue",   "green",   "yellow",
        "big",    "small",   "happy",    "sad",       "good",    "bad",    "fast",    "slow",
        "hot",    "cold",    "new",      "old",       "is",      "are",    "was",     "has",
        "have",   "likes",   "reads",    "writes",    "runs",    "plays",  "sings",   "eats",
        "drinks", "sees",    "makes",    "takes",     "goes",    "comes",  "in",      "on",
        "under",  "with",    "and",      "very",      "my",      "your",   "his",     "her",
        "our",    "we",      "they",     "she",       "he",      "it",     "this",    "that",
        "one",    "two",     "three",
    };
    return words;
}

// Tells whether a word is outside the fixed list of function words, ignoring case: "The" gives
// false and "desk" true. Words the list does not name count as content, among them words that are
// not in Vocabulary.
bool IsContentWord(const std::string& word) {
    static const std::vector<std::string> function = {
        "the",   "a",    "is",  "are",  "was", "has",  "have", "in",  "on",
        "under", "with", "and", "very", "my",  "your", "his",  "her", "our",
        "we",    "they", "she", "he",   "it",  "this", "that"};
    std::string lower = word;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return std::find(function.begin(), function.end(), lower) == function.end();
}

// Names for espeak-ng's -v option, where the part after the plus is a variant. This list and
// HeldOutVoices share no voice and must stay that way, or held-out speech would come from voices
// used in training.
const std::vector<std::string>& TrainingVoices() {
    static const std::vector<std::string> voices = {
        "en-us+m1",     "en-us+m2",   "en-us+m3",   "en-us+m4",     "en-us+m5",    "en-us+m8",
        "en-us+f1",     "en-us+f2",   "en-us+f3",   "en-us+f5",     "en-us+klatt", "en-us+klatt2",
        "en-us+klatt4", "en-us+adam", "en-us+Andy", "en-us+annie",  "en-us+david", "en-us+john",
        "en-us+linda",  "en-us+max",  "en-us+paul", "en-us+robert", "en-us+steph", "en-us+Mike",
    };
    return voices;
}

// Words per minute, as the speed argument of Synthesize takes them.
const std::vector<int>& TrainingSpeeds() {
    static const std::vector<int> speeds = {125, 140, 160, 190, 210};
    return speeds;
}

const std::vector<std::string>& HeldOutVoices() {
    static const std::vector<std::string> voices = {
        "en-us+m6", "en-us+f4", "en-us+m7", "en-us+klatt3", "en-us+edward", "en-us+belinda"};
    return voices;
}

// Neither speed is a training speed, yet both lie inside the training range of 125 to 210, so
// held-out speech has new rates without going beyond the slowest or fastest ones.
const std::vector<int>& HeldOutSpeeds() {
    static const std::vector<int> speeds = {150, 175};
    return speeds;
}

}  // namespace tav::trainer
