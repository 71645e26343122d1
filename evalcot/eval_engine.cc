/*
 * Scores a 16-bit recording against template sentences and returns the result as GBK text. The
 * model is started first, then the dictionary loaded, then templates added, because adding a
 * template turns the dictionary's notations into indices of the loaded model. Each scoring call
 * sets thresholds and a template selection, then runs the evaluation: trim, pad, extract features,
 * build a network, decode, trace back, judge. The evaluation leaves its results in members, from
 * which the scoring calls read the ratios they map to score bands.
 */
#include "evalcot/eval_engine.h"

#include <cctype>
#include <cstdio>
#include <memory>

#include "engine/feature_extraction.h"
#include "engine/speech_trim.h"
#include "evalcot/acoustic_model.h"
#include "evalcot/phonetic_notation.h"

namespace tav::evalcot {
namespace {

constexpr int32_t kTrimAbove = 16000;  // recordings longer than one second lose their pauses
constexpr size_t kMaxToken = 99;

// Result texts in GBK: "语音语调得分: %.1f 信息得分: %.1f 总分: %.1f", "发音: %.1f 信息: %.1f 总分:
// %.1f" and "信息点得分: %.1f 综合得分: %.1f 总分: %.1f".
constexpr char kPartAFormat[] =
    "\xd3\xef\xd2\xf4\xd3\xef\xb5\xf7\xb5\xc3\xb7\xd6: %.1f \xd0\xc5\xcf\xa2\xb5\xc3\xb7\xd6: %.1f "
    "\xd7\xdc\xb7\xd6: %.1f";
constexpr char kPartBFormat[] =
    "\xb7\xa2\xd2\xf4: %.1f \xd0\xc5\xcf\xa2: %.1f \xd7\xdc\xb7\xd6: %.1f";
constexpr char kPartCFormat[] =
    "\xd0\xc5\xcf\xa2\xb5\xe3\xb5\xc3\xb7\xd6: %.1f \xd7\xdb\xba\xcf\xb5\xc3\xb7\xd6: %.1f "
    "\xd7\xdc\xb7\xd6: %.1f";

// The total is formed from the unrounded scores, so it can differ from the sum of the printed
// ones: 10.04 and 10.04 print as 10.0 and 10.0 with a total of 20.1.
std::string FormatScores(const char* format, float a, float b) {
    char text[128];
    std::snprintf(text, sizeof text, format, static_cast<double>(a), static_cast<double>(b),
                  static_cast<double>(a + b));
    return text;
}

// Whitespace-separated tokens as the C library's "%99s" reads them: longer ones are split.
std::vector<std::string> ReadTokens(FILE* f) {
    std::vector<std::string> tokens;
    std::string current;
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        // fgetc gives a byte as a non-negative int, so isspace can take it as it is; a plain char,
        // as in SplitWords, needs the cast.
        if (std::isspace(c)) {
            if (!current.empty()) tokens.push_back(std::move(current));
            current.clear();
            continue;
        }
        current.push_back(static_cast<char>(c));
        // A run of 120 characters gives a token of 99 and one of 21. Since that shifts the word
        // and notation pairs LoadDictionary forms, this limit is part of the file format.
        if (current.size() == kMaxToken) {
            tokens.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is emptied before it collects
            // the next token.
            current.clear();
        }
    }
    if (!current.empty()) tokens.push_back(std::move(current));
    return tokens;
}

std::vector<std::string> SplitWords(const std::string& text) {
    std::vector<std::string> words;
    std::string w;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!w.empty()) words.push_back(std::move(w));
            w.clear();
        } else {
            w.push_back(c);
        }
    }
    if (!w.empty()) words.push_back(std::move(w));
    return words;
}

}  // namespace

EvalEngine& Engine() {
    static EvalEngine engine;
    return engine;
}

int32_t EvalEngine::Start(const std::string& modelPath, const std::string& dataFolder) {
    // A running engine keeps its model whatever path is passed; Release has to come first to
    // change it.
    if (model_) return kAlreadyStarted;
    auto model = std::make_unique<engine::HmmSet>();
    if (!LoadAcousticModel(model.get(), modelPath)) return kModelUnreadable;
    // The model is taken over only once it has loaded, so a failed start leaves the members as
    // they were.
    model_ = std::move(model);
    decoder_ = std::make_unique<engine::Decoder>();
    decoder_->SetCacheFolder(dataFolder);
    templatesAdded_ = false;
    selection_.clear();
    // The loop models and the triphone index are derived from this model and must be rebuilt
    // whenever it changes.
    loopModels_ = engine::BuildLoopModels(*model_);
    triphones_ = TriphoneIndex(*model_);
    templates_.clear();
    wordResults_.clear();
    phoneThreshold_ = 0.6f;
    wordThreshold_ = 0.5f;
    bestTemplate_ = -1;
    energyFloor_ = 100.0f;
    passedPhoneRatio_ = passedWordRatio_ = 0;
    return kStarted;
}

void EvalEngine::Release() {
    network_.reset();
    decoder_.reset();  // removes any lattice spill files
    model_.reset();
    loopModels_.clear();
    triphones_ = TriphoneIndex();
    dictionary_.clear();
    notations_.clear();
    templates_.clear();
    templatesAdded_ = false;
    wordResults_.clear();
    selection_.clear();
}

// The limit lives in the decoder, so it has no effect before Start and has to be set again after
// Release and a new Start. It applies from the next evaluation on, when the lattice is sized.
void EvalEngine::SetMemoryLimit(int32_t megabytes) {
    if (decoder_) decoder_->SetMemoryLimit(megabytes);
}

int32_t EvalEngine::LoadDictionary(const std::string& path) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "r"), &std::fclose);
    if (!f) return 0;
    // The old dictionary goes only after the new file has opened; a failed open keeps it.
    dictionary_.clear();
    notations_.clear();
    const std::vector<std::string> tokens = ReadTokens(f.get());
    // Tokens pair up as word and notation; a last token without a partner is dropped. Entry and
    // notation share one index, and an entry's models stay empty until a template uses its word.
    for (size_t i = 0; i + 1 < tokens.size(); i += 2) {
        dictionary_.push_back(engine::PronunciationEntry{tokens[i], {}});
        notations_.push_back(tokens[i + 1]);
    }
    return static_cast<int32_t>(dictionary_.size());
}

// Returns an empty string on success, else the word the dictionary lacks, or the word and the
// triphone name the model lacks. A refused template is not stored; models already filled in for
// its earlier words remain, since they depend on the dictionary and model alone.
std::string EvalEngine::AddTemplate(const std::string& text) {
    TemplateRecord record;
    record.text = text;
    record.words = SplitWords(NormalizeTemplateText(text));
    record.wordCount = static_cast<int32_t>(record.words.size());
    for (const std::string& word : record.words) {
        bool found = false;
        // The search goes on after a match, so that every entry of a word listed with several
        // pronunciations gets its models.
        for (size_t e = 0; e < dictionary_.size(); ++e) {
            engine::PronunciationEntry& entry = dictionary_[e];
            if (entry.word != word) continue;
            found = true;
            if (!entry.models.empty()) continue;
            const std::vector<std::string> phones = ConvertPhoneticNotation(notations_[e]);
            std::vector<int32_t> models;
            for (size_t k = 0; k < phones.size(); ++k) {
                // Contexts stay inside the word.
                std::string name;
                // The phones k, ae, t give the names k+ae, k-ae+t and ae-t; a single phone keeps
                // its bare name.
                if (k > 0) name = phones[k - 1] + "-";
                name += phones[k];
                if (k + 1 < phones.size()) name += "+" + phones[k + 1];
                const int32_t model = triphones_.Find(name);
                if (model < 0) return word + " " + name;
                models.push_back(model);
            }
            entry.models = std::move(models);
        }
        if (!found) return word;
    }
    templates_.push_back(std::move(record));
    templatesAdded_ = true;
    return std::string();
}

float EvalEngine::Evaluate(int16_t* samples, int32_t count) {
    wordResults_.clear();
    passedPhoneRatio_ = passedWordRatio_ = 0;
    bestTemplate_ = -1;  // describes this evaluation only
    if (!model_ || !decoder_ || !samples) return 0;
    if (count > kTrimAbove) count = TrimPauses(samples, count, energyFloor_);
    // Checked after the trim, which can shorten a long recording below the minimum.
    if (count < kMinScoredSamples) return 0;

    engine::WaveRecord wave;
    wave.samples.assign(samples, samples + count);
    engine::PadSpeechEdges(&wave.samples);
    // Counted after the padding, which may add 60 ms (960 samples) at each edge.
    wave.sampleCount = static_cast<int32_t>(wave.samples.size());
    engine::FeatureMatrix features = engine::ComputeFeatures(wave, true);
    if (features.empty()) return 0;

    network_ = std::make_unique<engine::RecognitionNetwork>();
    network_->AddPhoneLoop(loopModels_, model_->shortPauseModel());
    // The phone loop goes in first, so its start and end nodes precede those of the templates.
    // BestEnd searches from this index on and thus picks among templates only.
    const int32_t firstEntry = static_cast<int32_t>(network_->startNodes().size());
    std::vector<int32_t> added = selection_;
    // An empty selection means all templates. A selection of only invalid indices does not fall
    // back to them: it leaves no entries, and the result is 0.
    if (added.empty())
        for (int32_t i = 0; i < static_cast<int32_t>(templates_.size()); ++i) added.push_back(i);
    std::vector<int32_t> entries;  // template index of each word network, in network order
    for (int32_t index : added) {
        if (index < 0 || static_cast<size_t>(index) >= templates_.size()) continue;
        const TemplateRecord& t = templates_[index];
        network_->AddWordNetwork(t.words, t.wordCount, dictionary_, model_->silenceModel(),
                                 model_->shortPauseModel());
        entries.push_back(index);
    }

    engine::Decoder& d = *decoder_;
    d.SetNetwork(network_.get());
    d.SetHmmSet(model_.get());
    if (entries.empty() || !d.Prepare(features.rows) || !d.Decode(features, features.rows)) {
        d.Reset();
        return 0;
    }
    features = engine::FeatureMatrix();
    const int32_t end = d.BestEnd(firstEntry);
    if (end < 0) {
        d.Reset();
        return 0;
    }
    // End nodes count the loop's first: with firstEntry 1 and templates 4 and 7 selected, end 2 is
    // entries[1], template 7. This needs each word network to add exactly one start and one end
    // node.
    bestTemplate_ = entries[end - firstEntry];
    auto alignment = d.Traceback(network_->startNodes()[end], network_->endNodes()[end]);
    // The alignment holds its own values, so the lattice and its spill files can go before the
    // judging; resetting any earlier would leave nothing to trace.
    d.Reset();
    if (!alignment) return 0;
    AlignmentJudgement j =
        JudgeAlignment(*alignment, templates_[bestTemplate_].wordCount, model_->silenceModel(),
                       model_->shortPauseModel(), phoneThreshold_, wordThreshold_);
    wordResults_ = std::move(j.words);
    passedPhoneRatio_ = j.passedPhoneRatio;
    passedWordRatio_ = j.passedWordRatio;
    return static_cast<float>(passedPhoneRatio_);
}

std::string EvalEngine::ScorePartA(int16_t* samples, int32_t count, int32_t templateIndex,
                                   float ratio) {
    SetThresholds(0.6f, 0.5f);
    SelectTemplates({templateIndex});
    // The return value is not needed: the ratios are read from the members, which Evaluate zeroes
    // first, so an evaluation that stops early is scored as 0 percent.
    Evaluate(samples, count);
    return FormatScores(kPartAFormat,
                        MapToScoreBand(ScoreBand::kAPron, passedPhoneRatio_ * 100.0, ratio),
                        MapToScoreBand(ScoreBand::kAInfo, passedWordRatio_ * 100.0, ratio));
}

std::string EvalEngine::ScorePartB(int16_t* samples, int32_t count,
                                   const std::vector<int32_t>& indices, float ratio) {
    SetThresholds(0.65f, 0.6f);
    SelectTemplates(indices);
    Evaluate(samples, count);
    return FormatScores(kPartBFormat,
                        MapToScoreBand(ScoreBand::kBPron, passedPhoneRatio_ * 100.0, ratio),
                        MapToScoreBand(ScoreBand::kBInfo, passedWordRatio_ * 100.0, ratio));
}

std::string EvalEngine::ScorePartC(int16_t* samples, int32_t count, int32_t templateIndex,
                                   float ratio) {
    SetThresholds(0.65f, 0.6f);
    SelectTemplates({templateIndex});
    InfoGroups groups;
    // The range check must stand before the groups are built, as it guards the access to
    // templates_. Without enough groups the recording is not decoded at all.
    const bool enough = templateIndex >= 0 &&
                        static_cast<size_t>(templateIndex) < templates_.size() &&
                        BuildInfoGroups(templates_[templateIndex].words, &groups);
    if (!enough) return FormatScores(kPartCFormat, 0, 0);
    Evaluate(samples, count);
    InfoPointScore s;
    // bestTemplate_ is -1 when the evaluation ended before a template was found; the score then
    // keeps its initial values.
    if (bestTemplate_ >= 0 && templates_[bestTemplate_].wordCount > 0)
        s = ScoreInfoPoints(groups, wordResults_, wordThreshold_, ratio);
    return FormatScores(kPartCFormat, s.infoPoints, s.overall);
}

}  // namespace tav::evalcot
