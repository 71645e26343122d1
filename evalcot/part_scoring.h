#pragma once
// The arithmetic of scoring by answer part: pause cutting, judging an alignment, score bands and
// the information-point groups of long answers.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/viterbi_decoder.h"

namespace tav::evalcot {

inline constexpr int32_t kMinScoredSamples = 1600;

// Cuts pauses of 30 quiet 10 ms blocks and quiet stretches out of a recording in place and
// level-normalises what is left, stretch by stretch; returns the new count (0 when 1600 or fewer
// samples remain).
int32_t TrimPauses(int16_t* samples, int32_t count, float energyFloor = 100.0f);

enum class ScoreBand { kAPron, kAInfo, kBPron, kBInfo, kCGroup, kCOverall };
// The band's steps passed by percentage x ratio, capped at the band's maximum.
float MapToScoreBand(ScoreBand band, double percentage, float ratio);

struct WordResult {
    std::string name;  // left empty
    int32_t startFrame = 0;
    int32_t frameCount = 0;
    double score = 0;         // mean phone score of the word
    int32_t passPercent = 0;  // 0..100
    int32_t phoneCount = 0;
};

struct AlignmentJudgement {
    std::vector<WordResult> words;
    double passedPhoneRatio = 0;
    double passedWordRatio = 0;
};

// Judges phones and words of an alignment; silence and short-pause segments are not judged.
AlignmentJudgement JudgeAlignment(const engine::Alignment& alignment, int32_t wordCount,
                                  int32_t silenceModel, int32_t shortPauseModel,
                                  float phoneThreshold, float wordThreshold);

inline constexpr int32_t kInfoGroups = 10;
using InfoGroups = std::array<std::vector<int32_t>, kInfoGroups>;
// Word positions of the content words (longer than two characters) shared out over ten groups;
// false (and empty groups) with fewer than 20 content words.
bool BuildInfoGroups(const std::vector<std::string>& words, InfoGroups* groups);

struct InfoPointScore {
    float infoPoints = 0;
    float overall = 0;
};
// Group and overall scores of a long answer from the word results of its alignment.
InfoPointScore ScoreInfoPoints(const InfoGroups& groups, const std::vector<WordResult>& results,
                               float wordThreshold, float ratio);

}  // namespace tav::evalcot
