/*
 * Scores recorded speech against the sentences of a form file, behind a C interface over one
 * engine state shared by the whole process. Init loads the models, LoadForms fills the sentence
 * list, and Evaluate turns samples into features, decodes them through a freshly built network and
 * stores word results that the getters then read. Calls that touch the shared state are serialised
 * by one mutex, held either for a single call or, between Lock and Unlock, for a whole sequence.
 */
#include "engine/local_eval_engine.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/file_util.h"
#include "engine/feature_extraction.h"
#include "engine/form_file.h"
#include "engine/hmm_set.h"
#include "engine/pronunciation_scorer.h"
#include "engine/recognition_network.h"
#include "engine/speech_trim.h"
#include "engine/viterbi_decoder.h"

namespace {

using namespace tav::engine;

// Recordings with fewer samples score 0 before any processing: 1599 are refused, 1600 go on.
constexpr int32_t kMinEvalSamples = 1600;

struct EngineState {
    std::unique_ptr<HmmSet> hmmSet;
    std::unique_ptr<Decoder> decoder;
    std::unique_ptr<RecognitionNetwork> network;
    std::vector<FormSentence> sentences;
    std::vector<PronunciationEntry> pronunciations;
    // Chooses how AddSentenceNetwork builds a sentence: from its words and the pronunciations when
    // true, from its stored model sequence when false.
    bool dictionaryForms = false;
    std::vector<int32_t> loopModels;
    float phoneThreshold = 0.6f;
    float wordThreshold = 0.6f;
    // This and the figures below describe the latest evaluation only; EvaluateLocked resets them
    // before its first check.
    std::vector<WordResult> wordResults;
    float goodWordRatio = 0;
    double meanPhoneScore = 0;
    double passedPhoneRatio = 0;
    double meanWordScore = 0;
};

EngineState& State() {
    static EngineState state;
    return state;
}

// The engine's lock, and the thread that holds it through LocalEvalEngine_Lock (none: a
// default id). The lock is not recursive.
std::mutex& EngineMutex() {
    static std::mutex mutex;
    return mutex;
}
std::atomic<std::thread::id>& SequenceHolder() {
    // Atomic because HeldHere reads it without the mutex, while another thread may be storing its
    // own id.
    static std::atomic<std::thread::id> holder{};
    return holder;
}
bool HeldHere() { return SequenceHolder().load() == std::this_thread::get_id(); }

// Each call's lock: taken for the call, unless the calling thread holds the engine for a whole
// sequence (LocalEvalEngine_Lock); the call then runs on that hold.
class Guard {
  public:
    // Only a hold made by LocalEvalEngine_Lock is recognised. A Guard nested in another Guard
    // would lock the mutex twice, so helpers such as WordAt and EvaluateLocked take none and rely
    // on their caller's.
    explicit Guard(std::mutex& mutex) : mutex_(mutex), taken_(!HeldHere()) {
        if (taken_) mutex_.lock();
    }
    ~Guard() {
        if (taken_) mutex_.unlock();
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

  private:
    std::mutex& mutex_;
    // Remembered so that the destructor releases only what this Guard took, leaving a sequence's
    // hold in place.
    bool taken_;
};

// Appends to the output, so callers pass an empty vector. An empty file succeeds with no bytes.
bool ReadFile(const char* path, std::vector<unsigned char>* out) {
    if (!path) return false;
    // Paths are in the system code page; the file system wants UTF-8.
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(tav::OsPath(path).c_str(), "rb"),
                                            &std::fclose);
    if (!f) return false;
    unsigned char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) out->insert(out->end(), buf, buf + n);
    return true;
}

// Model numbers are used as plain indexes later (HmmSet::Transition does not check them), so they
// are checked here. With 40 models, 0 to 39 pass while -1 and 40 fail; an empty list passes.
bool ModelsValid(const std::vector<int32_t>& models, int32_t modelCount) {
    for (int32_t m : models)
        if (m < 0 || m >= modelCount) return false;
    return true;
}

// Adds one sentence's network; false when it adds nothing or names a model the set lacks.
bool AddSentenceNetwork(EngineState& s, const FormSentence& sentence) {
    const int32_t modelCount = s.hmmSet->modelCount();
    const size_t before = s.network->startNodes().size();
    if (s.dictionaryForms) {
        // The whole pronunciation list is checked, so one bad entry fails every dictionary
        // sentence, even one that does not use it.
        for (const auto& p : s.pronunciations)
            if (!ModelsValid(p.models, modelCount)) return false;
        s.network->AddWordNetwork(sentence.words, sentence.wordCount, s.pronunciations,
                                  s.hmmSet->silenceModel(), s.hmmSet->shortPauseModel());
    } else {
        if (!ModelsValid(sentence.modelSequence, modelCount)) return false;
        s.network->AddModelChain(sentence.modelSequence, s.hmmSet->shortPauseModel());
    }
    return s.network->startNodes().size() > before;
}

// The pointer leads into the stored results, which the next evaluation replaces, so it may be used
// only while the caller's Guard lives.
const WordResult* WordAt(int32_t index) {
    const auto& words = State().wordResults;
    if (index < 0 || static_cast<size_t>(index) >= words.size()) return nullptr;
    return &words[index];
}

// An index from 0 scores that sentence alone. A negative index puts all sentences in competition
// and scores sentence 0, provided it wins. Every failure returns 0.
float EvaluateLocked(const int16_t* samples, int32_t count, int32_t index) {
    EngineState& s = State();
    s.wordResults.clear();
    s.goodWordRatio = 0;
    s.meanPhoneScore = s.passedPhoneRatio = s.meanWordScore = 0;
    // Both pointers are tested because a failed Init leaves a model set without a decoder.
    if (!s.hmmSet || !s.decoder || !samples || count < kMinEvalSamples || s.sentences.empty() ||
        index >= static_cast<int32_t>(s.sentences.size()))
        return 0;

    // Level-normalise a private copy so that the caller's samples stay as recorded.
    WaveRecord wave;
    wave.samples.assign(samples, samples + count);
    NormaliseLevel(wave.samples.data(), count);
    PadSpeechEdges(&wave.samples);
    // Counted after padding, which may have changed the length.
    wave.sampleCount = static_cast<int32_t>(wave.samples.size());
    FeatureMatrix features = ComputeFeatures(wave, true);
    if (features.empty()) return 0;  // too short for one frame, or too long for the matrix

    s.network = std::make_unique<RecognitionNetwork>();
    s.network->AddPhoneLoop(s.loopModels, s.hmmSet->shortPauseModel());
    // The loop's start nodes come first, so this is the entry of the first sentence added. If the
    // loop made one, firstEntry is 1; with index 3 only sentence 3 is added, and it still sits at
    // entry 1.
    const int32_t firstEntry = static_cast<int32_t>(s.network->startNodes().size());
    const size_t scored = index >= 0 ? static_cast<size_t>(index) : 0;
    if (index >= 0) {
        if (!AddSentenceNetwork(s, s.sentences[scored])) return 0;
    } else {
        // Every sentence must own its entry so that entry k is sentence k.
        for (const FormSentence& sentence : s.sentences)
            if (!AddSentenceNetwork(s, sentence)) return 0;
    }

    Decoder& d = *s.decoder;
    d.SetNetwork(s.network.get());
    d.SetHmmSet(s.hmmSet.get());
    if (!d.Prepare(features.rows) || !d.Decode(features, features.rows)) {
        d.Reset();
        return 0;
    }
    features = FeatureMatrix();

    // A lone sentence has no rivals, so the winner matters only for a negative index.
    if (index < 0 && d.BestEnd(firstEntry) != firstEntry) {
        d.Reset();
        return 0;
    }
    // Must precede Reset, since the path is read from the decoder's finished pass.
    auto alignment =
        d.Traceback(s.network->startNodes()[firstEntry], s.network->endNodes()[firstEntry]);
    d.Reset();
    if (!alignment) return 0;

    const SentenceScore score =
        ScoreAlignment(*alignment, s.sentences[scored].wordCount, ScoringModelsOf(*s.hmmSet),
                       s.phoneThreshold, s.wordThreshold);
    s.wordResults = score.words;
    s.goodWordRatio = static_cast<float>(score.goodWordRatio);
    s.meanPhoneScore = score.meanPhoneScore;
    s.passedPhoneRatio = score.passedPhoneRatio;
    s.meanWordScore = score.meanWordScore;
    return static_cast<float>(score.figure * 100.0);
}

}  // namespace

extern "C" {

int32_t LocalEvalEngine_Init(const char* modelPath, const char* cacheFolder) {
    Guard lock(EngineMutex());
    EngineState& s = State();
    // Also met after a failed load, whose empty set stays until Release.
    if (s.hmmSet) return 2;
    s.hmmSet = std::make_unique<HmmSet>();
    if (!modelPath || s.hmmSet->Load(tav::OsPath(modelPath)) != ModelLoadResult::kOk) return 1;
    s.decoder = std::make_unique<Decoder>();
    s.decoder->SetCacheFolder(cacheFolder && *cacheFolder ? tav::OsPath(cacheFolder)
                                                          : std::string());
    s.dictionaryForms = false;
    s.loopModels = BuildLoopModels(*s.hmmSet);
    s.wordResults.clear();
    // Init restores the default thresholds, so SetThresholds has to follow it.
    s.phoneThreshold = 0.6f;
    s.wordThreshold = 0.6f;
    return 0;
}

void LocalEvalEngine_Release(void) {
    Guard lock(EngineMutex());
    EngineState& s = State();
    s.network.reset();
    s.decoder.reset();
    s.hmmSet.reset();
    s.wordResults.clear();
    s.pronunciations.clear();
    s.sentences.clear();
    s.loopModels.clear();
}

int32_t LocalEvalEngine_SetMemoryLimit(int32_t megabytes) {
    Guard lock(EngineMutex());
    EngineState& s = State();
    if (!s.decoder) return 0;
    // Zero or a negative value leaves the limit unchanged but is still returned as given.
    if (megabytes > 0) s.decoder->SetMemoryLimit(megabytes);
    return megabytes;
}

int32_t LocalEvalEngine_LoadForms(const char* formPath) {
    Guard lock(EngineMutex());
    EngineState& s = State();
    // The old forms go first, so a file that cannot be opened leaves no sentences loaded.
    s.pronunciations.clear();
    s.sentences.clear();
    std::vector<unsigned char> bytes;
    if (!ReadFile(formPath, &bytes)) return LocalEvalEngine_kCannotOpen;
    s.dictionaryForms = false;
    // Forms can be loaded without models, as the item text renderer needs only the sentence texts;
    // -1 then stands for both special models.
    const bool haveSet = s.hmmSet && !s.hmmSet->empty();
    ParsedForms forms = ParseForms(std::move(bytes), haveSet ? s.hmmSet->silenceModel() : -1,
                                   haveSet ? s.hmmSet->shortPauseModel() : -1);
    s.sentences = std::move(forms.sentences);
    s.pronunciations = std::move(forms.pronunciations);
    if (forms.malformed) return 0;
    if (forms.tagged) s.dictionaryForms = true;
    return static_cast<int32_t>(s.sentences.size());
}

void LocalEvalEngine_ClearForms(void) {
    Guard lock(EngineMutex());
    State().sentences.clear();
}

// Returns a pointer into the stored sentence, valid until the forms are loaded again, cleared or
// released. Callers hold the engine with LocalEvalEngine_Lock until they have copied the text.
const char* LocalEvalEngine_GetSentenceText(int32_t index) {
    Guard lock(EngineMutex());
    const auto& sentences = State().sentences;
    if (index < 0 || static_cast<size_t>(index) >= sentences.size()) return "";
    return sentences[index].text.c_str();
}

int32_t LocalEvalEngine_GetSentenceWordCount(int32_t index) {
    Guard lock(EngineMutex());
    const auto& sentences = State().sentences;
    if (index < 0 || static_cast<size_t>(index) >= sentences.size()) return 0;
    return sentences[index].wordCount;
}

// The word threshold also acts at once on GetWordMark, so marks of words already scored can change
// without a new evaluation.
void LocalEvalEngine_SetThresholds(float phoneThreshold, float wordThreshold) {
    Guard lock(EngineMutex());
    State().phoneThreshold = phoneThreshold;
    State().wordThreshold = wordThreshold;
}

// Works on the caller's buffer without the shared state, so it takes no Guard and does not wait
// for a running evaluation.
int32_t LocalEvalEngine_TrimToSpeech(int16_t* samples, int32_t count) {
    return TrimSpeech(samples, count);
}

// Another thread may evaluate between this call and the getters; hold LocalEvalEngine_Lock across
// them to read matching results.
float LocalEvalEngine_Evaluate(const int16_t* samples, int32_t count, int32_t sentenceIndex,
                               int32_t /*unused*/) {
    Guard lock(EngineMutex());
    return EvaluateLocked(samples, count, sentenceIndex);
}

float LocalEvalEngine_GetGoodWordRatio(void) {
    Guard lock(EngineMutex());
    return State().goodWordRatio;
}

// An index outside the results gives 0, the same as a word that scored 0.
float LocalEvalEngine_GetWordScore(int32_t index) {
    Guard lock(EngineMutex());
    const WordResult* w = WordAt(index);
    return w ? static_cast<float>(w->score) : 0.0f;
}

int32_t LocalEvalEngine_GetWordMark(int32_t index) {
    Guard lock(EngineMutex());
    const WordResult* w = WordAt(index);
    return w ? WordMark(*w, State().wordThreshold) : 0;
}

int32_t LocalEvalEngine_GetWordPhoneCount(int32_t index) {
    Guard lock(EngineMutex());
    const WordResult* w = WordAt(index);
    return w ? w->phoneCount : 0;
}

int32_t LocalEvalEngine_GetWordPassedPhoneCount(int32_t index) {
    Guard lock(EngineMutex());
    const WordResult* w = WordAt(index);
    return w ? PassedPhoneCount(*w) : 0;
}

void LocalEvalEngine_Lock(void) {
    if (HeldHere()) {
        // A second sequence inside the first would wait for ever.
        std::fputs("LocalEvalEngine_Lock: this thread holds the engine already\n", stderr);
        std::abort();
    }
    EngineMutex().lock();
    // Stored only once the mutex is held; a waiting thread would otherwise overwrite the real
    // holder's id.
    SequenceHolder().store(std::this_thread::get_id());
}

// Must run on the thread that called LocalEvalEngine_Lock.
void LocalEvalEngine_Unlock(void) {
    // Cleared before unlocking. Done afterwards, it could erase the id of the next holder, whose
    // Guards would then lock a mutex it already holds.
    SequenceHolder().store(std::thread::id());
    EngineMutex().unlock();
}

}  // extern "C"
