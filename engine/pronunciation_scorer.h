#pragma once
// Turns the alignment of one recording with a reference sentence into phone, word and sentence
// scores. A phone scores 1 when its aligned states are the best states of their frames and 0 when
// they score like the average state.
#include <cstdint>
#include <vector>

#include "engine/viterbi_decoder.h"

namespace tav::engine {

class HmmSet;

struct WordResult {
    double score = 0;         // frame-weighted mean phone score of the word, normally 0-1
    int32_t passPercent = 0;  // (100 x passed phones + 1) / phones
    int32_t phoneCount = 0;
};

struct SentenceScore {
    double figure = 0;  // the sentence figure, normally 0-1
    double goodWordRatio = 0;
    double meanPhoneScore = 0;
    double passedPhoneRatio = 0;
    double meanWordScore = 0;
    std::vector<WordResult> words;
};

struct ScoringModels {
    int32_t silenceModel = -1;
    int32_t shortPauseModel = -1;
    std::vector<bool> vowel;  // per model index
};

ScoringModels ScoringModelsOf(const HmmSet& set);

// Mark of a word for the page: 0 good; 255 a word with fewer than half its phones passed, or
// half of them and a score not above the threshold; else its pass percentage (above 50 only for a
// word whose score is not above the threshold). Callers take a mark above 50 as badly read.
int32_t WordMark(const WordResult& word, float wordThreshold);
// Passed phones as the page shows them: phones x pass percentage / 100.
inline int32_t PassedPhoneCount(const WordResult& word) {
    return word.phoneCount * word.passPercent / 100;
}

SentenceScore ScoreAlignment(const Alignment& alignment, int32_t wordCount,
                             const ScoringModels& models, float phoneThreshold,
                             float wordThreshold);

}  // namespace tav::engine
