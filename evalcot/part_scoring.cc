/*
 * Prepares recordings for scoring and turns aligned phones into points. TrimPauses shortens and
 * levels the samples in place before they are scored. JudgeAlignment reduces an alignment to one
 * result per stretch of word plus two pass ratios, and ScoreInfoPoints combines such results with
 * the word groups from BuildInfoGroups. Percentages become points in MapToScoreBand, whose
 * constant tables are the only data kept between calls.
 */
#include "evalcot/part_scoring.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/speech_trim.h"

namespace tav::evalcot {
namespace {

constexpr int32_t kBlock = 160;       // 10 ms at 16 kHz
constexpr int32_t kPauseBlocks = 30;  // 300 ms of quiet blocks make a pause

double Rms(const int16_t* s, int32_t n) {
    if (n <= 0) return 0;
    double sum = 0;
    for (int32_t i = 0; i < n; ++i) sum += static_cast<double>(s[i]) * s[i];
    return std::sqrt(sum / n);
}

// Removes [from, from + n) from the first `count` samples; returns the new count.
int32_t Cut(int16_t* s, int32_t count, int32_t from, int32_t n) {
    // The ranges may overlap, so memmove is needed. With 1000 samples, cutting 300 from 200 moves
    // the last 500 down and leaves 700.
    std::memmove(s + from, s + from + n, static_cast<size_t>(count - from - n) * sizeof(int16_t));
    return count - n;
}

// Each threshold reached is worth one step, up to the maximum. The thresholds must rise, because
// counting stops at the first one not reached.
struct BandTable {
    float maximum;
    float step;
    std::vector<float> thresholds;
};

// The enumerator's value is the index, so the tables must stay in the order of ScoreBand.
const BandTable& Band(ScoreBand band) {
    static const BandTable kTables[] = {
        {12, 1, {40, 43, 47, 50, 55, 60, 65, 70, 75, 80, 85, 90}},
        {8, 1, {40, 50, 60, 65, 70, 75, 80, 85}},
        {1, 0.5f, {50, 60}},
        {1, 0.5f, {50, 70}},
        {1.5f, 0.5f, {10, 30, 60}},
        {9, 1, {10, 15, 20, 25, 30, 40, 45, 50, 55, 60}},
    };
    return kTables[static_cast<int>(band)];
}

}  // namespace

// Works segment by segment, a segment being what lies before the next pause or the end. Loud
// enough segments are levelled each on its own, the others are removed. Returns the new count, or
// 0 when too little is left.
int32_t TrimPauses(int16_t* samples, int32_t count, float energyFloor) {
    if (!samples || count < kMinScoredSamples) return 0;
    int32_t start = 0;
    // Samples before start are finished. Each round either moves start forward or lowers count, so
    // the loop ends.
    while (start < count) {
        // The limit for quiet is three times this value: 900 at first, 450 once a block of 150 has
        // been met. Blocks of 100 or less count as quiet but do not lower it, so digital silence
        // cannot pull the limit to zero.
        double quietest = 300.0;
        int32_t run = 0;
        int32_t end = count;
        for (int32_t b = start; b + kBlock <= count; b += kBlock) {
            const double rms = Rms(samples + b, kBlock);
            if (rms < quietest && rms > 100.0) quietest = rms;
            run = rms < 3.0 * quietest ? run + 1 : 0;
            if (run == kPauseBlocks) {
                // b is the start of the 30th quiet block, so this steps back to the start of the
                // first. Exactly 300 ms are cut; of a 700 ms pause whose blocks all stay quiet,
                // the next round cuts 300 more and 100 remain.
                const int32_t pauseStart = b + kBlock - kPauseBlocks * kBlock;
                count = Cut(samples, count, pauseStart, kPauseBlocks * kBlock);
                end = pauseStart;
                break;
            }
        }
        const int32_t length = end - start;
        if (length > 1 && Rms(samples + start, length) >= energyFloor) {
            engine::NormaliseLevel(samples + start, length);
            start = end;
        } else if (length > 0) {
            // start stays where it is, because the following samples have moved down to it.
            count = Cut(samples, count, start, length);
        }
    }
    return count <= kMinScoredSamples ? 0 : count;
}

// In the first table 62 percent at ratio 1 reaches six thresholds and gives 6; at ratio 1.2 it
// counts as 74.4, reaches eight and gives 8. A negative value gives minus one step.
float MapToScoreBand(ScoreBand band, double percentage, float ratio) {
    const BandTable& t = Band(band);
    const float d = static_cast<float>(percentage) * ratio;
    if (d < 0) return -t.step;
    int32_t passed = 0;
    for (float threshold : t.thresholds) {
        if (threshold > d) break;
        ++passed;
    }
    // The last table has ten thresholds but a maximum of 9, so the limit takes effect there.
    return std::min(t.maximum, t.step * static_cast<float>(passed));
}

// Walks the alignment one phone run at a time and collects totals for the current word until it
// ends. A phone passes when its score is above phoneThreshold, not equal to it. Pauses count
// neither as phones nor as frames of a word.
AlignmentJudgement JudgeAlignment(const engine::Alignment& a, int32_t wordCount,
                                  int32_t silenceModel, int32_t shortPauseModel,
                                  float phoneThreshold, float wordThreshold) {
    AlignmentJudgement out;
    auto isPause = [&](int32_t m) { return m == silenceModel || m == shortPauseModel; };
    const size_t frames = a.size();
    int32_t phones = 0, passedPhones = 0, passedWords = 0;
    int32_t wPhones = 0, wPassed = 0, wFrames = 0;
    double wSum = 0;
    size_t i = 0;
    while (i < frames) {
        const engine::PhoneRun run = engine::ReadPhoneRun(a, i);
        const int32_t model = run.modelIndex;
        const size_t j = run.end;
        if (isPause(model)) {
            i = j;
            continue;
        }
        const double u = run.Score();
        ++phones;
        ++wPhones;
        wFrames += static_cast<int32_t>(j - i);
        wSum += u;
        if (u > phoneThreshold) {
            ++passedPhones;
            ++wPassed;
        }
        // The end of the alignment is tested first, since a[j] does not exist there. A pause
        // closes the word even if the same word index follows it.
        const bool wordEnds =
            j == frames || isPause(a[j].modelIndex) || a[j].wordIndex != a[j - 1].wordIndex;
        if (wordEnds) {
            WordResult w;
            // Phones of 0.9, 0.7, 0.5 and 0.3 against a threshold of 0.6 give a score of 0.6 and
            // 50 percent. The percentage is rounded down: 2 of 3 is 66.
            w.score = wSum / wPhones;
            w.passPercent = wPassed * 100 / wPhones;
            w.phoneCount = wPhones;
            w.frameCount = wFrames;
            // A word's frames lie side by side, as a pause would have closed it: ending at 50 with
            // 20 frames, it started at 30.
            w.startFrame = static_cast<int32_t>(j) - wFrames;
            if (w.score > wordThreshold && w.passPercent >= 50) ++passedWords;
            out.words.push_back(std::move(w));
            wPhones = wPassed = wFrames = 0;
            wSum = 0;
        }
        i = j;
    }
    if (phones > 0) out.passedPhoneRatio = static_cast<double>(passedPhones) / phones;
    // Divided by the caller's word count, not by the words found, so words missing from the
    // alignment lower the ratio.
    if (wordCount > 0) out.passedWordRatio = static_cast<double>(passedWords) / wordCount;
    return out;
}

// Groups hold positions in words, not texts, and words of one or two bytes are left out. With
// fewer than 20 words left the groups stay empty and the result is false.
bool BuildInfoGroups(const std::vector<std::string>& words, InfoGroups* groups) {
    for (auto& g : *groups) g.clear();
    std::vector<int32_t> content;
    for (size_t k = 0; k < words.size(); ++k)
        if (words[k].size() > 2) content.push_back(static_cast<int32_t>(k));
    const int32_t total = static_cast<int32_t>(content.size());
    if (total < 20) return false;
    int32_t share = total / kInfoGroups;
    int32_t group = 0;
    for (int32_t i = 0; i < total; ++i) {
        (*groups)[group].push_back(content[i]);
        const int32_t remaining = total - i - 1;
        if (static_cast<int32_t>((*groups)[group].size()) >= share && remaining > 0 &&
            group + 1 < kInfoGroups) {
            ++group;
            // Sharing out the rest anew spreads the remainder over the later groups: with four
            // groups, 22 words would fall into 5, 5, 6 and 6. The last group takes whatever is
            // left.
            share = remaining / (kInfoGroups - group);
        }
    }
    return true;
}

// Group entries index results directly, so results must follow the word order that BuildInfoGroups
// was given.
InfoPointScore ScoreInfoPoints(const InfoGroups& groups, const std::vector<WordResult>& results,
                               float wordThreshold, float ratio) {
    InfoPointScore out;
    auto said = [&](int32_t k) {
        // A word without a result counts as said, as does one of at most two phones of which none
        // passed.
        if (k < 0 || static_cast<size_t>(k) >= results.size()) return true;
        const WordResult& w = results[k];
        return w.score > wordThreshold || (w.passPercent == 0 && w.phoneCount <= 2);
    };
    int32_t allWords = 0, allSaid = 0;
    float groupSum = 0;
    for (const auto& g : groups) {
        if (g.empty()) continue;
        int32_t e = 0;
        for (int32_t k : g) e += said(k) ? 1 : 0;
        const int32_t d = static_cast<int32_t>(g.size());
        groupSum += MapToScoreBand(ScoreBand::kCGroup, e * 100.0 / d, ratio);
        allWords += d;
        allSaid += e;
    }
    if (allWords == 0) return out;
    out.overall = MapToScoreBand(ScoreBand::kCOverall, allSaid * 100.0 / allWords, ratio);
    // Group points count only when the overall score is above zero.
    out.infoPoints = out.overall > 0 ? groupSum : 0;
    return out;
}

}  // namespace tav::evalcot
