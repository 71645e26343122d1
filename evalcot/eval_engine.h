#pragma once
// The evaluation engine: one acoustic model, dictionary, template list and decoder, started and
// released around every evaluation. Not thread-safe; the export serialises all use.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/hmm_set.h"
#include "engine/recognition_network.h"
#include "engine/viterbi_decoder.h"
#include "evalcot/part_scoring.h"
#include "evalcot/phonetic_notation.h"

namespace tav::evalcot {

struct TemplateRecord {
    std::string text;  // as the caller gave it
    int32_t wordCount = 0;
    std::vector<std::string> words;  // normalised
};

class EvalEngine {
  public:
    enum StartResult { kStarted = 0, kModelUnreadable = 1, kAlreadyStarted = 2 };

    // Model and data folder as paths of the operating system.
    int32_t Start(const std::string& modelPath, const std::string& dataFolder);
    void Release();
    bool started() const { return static_cast<bool>(model_); }

    // Megabytes of lattice the decoder may keep in memory; nothing without a decoder.
    void SetMemoryLimit(int32_t megabytes);
    // Number of entries read; 0 when the file cannot be opened (the dictionary then stays as it
    // was).
    int32_t LoadDictionary(const std::string& path);
    // Empty on success; otherwise the missing word, or the word and the model name without a model.
    std::string AddTemplate(const std::string& text);
    void SelectTemplates(const std::vector<int32_t>& indices) { selection_ = indices; }
    void SetThresholds(float phone, float word) {
        phoneThreshold_ = phone;
        wordThreshold_ = word;
    }

    // Evaluates the recording (cut and levelled in place when longer than a second) against the
    // selected templates; returns the passed-phone ratio.
    float Evaluate(int16_t* samples, int32_t count);

    // Result texts of the answer parts (GBK).
    std::string ScorePartA(int16_t* samples, int32_t count, int32_t templateIndex, float ratio);
    std::string ScorePartB(int16_t* samples, int32_t count, const std::vector<int32_t>& indices,
                           float ratio);
    std::string ScorePartC(int16_t* samples, int32_t count, int32_t templateIndex, float ratio);

    const std::vector<TemplateRecord>& templates() const { return templates_; }
    const std::vector<engine::PronunciationEntry>& dictionary() const { return dictionary_; }
    const std::vector<WordResult>& wordResults() const { return wordResults_; }
    int32_t bestTemplate() const { return bestTemplate_; }
    double passedPhoneRatio() const { return passedPhoneRatio_; }
    double passedWordRatio() const { return passedWordRatio_; }
    const engine::Decoder* decoder() const { return decoder_.get(); }
    const engine::HmmSet* model() const { return model_.get(); }

  private:
    std::unique_ptr<engine::HmmSet> model_;
    std::unique_ptr<engine::Decoder> decoder_;
    std::unique_ptr<engine::RecognitionNetwork> network_;
    std::vector<int32_t> loopModels_;
    TriphoneIndex triphones_;
    std::vector<engine::PronunciationEntry> dictionary_;  // word and model list per entry
    std::vector<std::string> notations_;                  // pronunciation token per entry
    std::vector<TemplateRecord> templates_;
    bool templatesAdded_ = false;
    std::vector<int32_t> selection_;
    std::vector<WordResult> wordResults_;
    float phoneThreshold_ = 0.6f;
    float wordThreshold_ = 0.5f;
    float energyFloor_ = 100.0f;
    double passedPhoneRatio_ = 0;
    double passedWordRatio_ = 0;
    int32_t bestTemplate_ = -1;
};

// The process's engine.
EvalEngine& Engine();

}  // namespace tav::evalcot
