#include "engine/pronunciation_scorer.h"

#include "engine/hmm_set.h"

namespace tav::engine {

ScoringModels ScoringModelsOf(const HmmSet& set) {
    ScoringModels m;
    m.silenceModel = set.silenceModel();
    m.shortPauseModel = set.shortPauseModel();
    for (const HmmModel& model : set.models()) m.vowel.push_back(model.vowel);
    return m;
}

int32_t WordMark(const WordResult& w, float wordThreshold) {
    if (w.score > wordThreshold && w.passPercent > 50) return 0;
    // A word that is not a good word (fewer than half its phones passed, or half of them with a
    // score not above the threshold) is marked as badly read whatever its length: its pass
    // percentage itself (up to 50) would read as "well read" to callers, who take a mark above 50
    // as badly read, and would rank it above the same word with more of its phones passed. So a
    // mark above 50 is exactly a word the good-word count leaves out.
    if (w.passPercent < 50 || (w.passPercent == 50 && w.score <= wordThreshold)) return 255;
    return w.passPercent;
}

SentenceScore ScoreAlignment(const Alignment& a, int32_t wordCount, const ScoringModels& models,
                             float phoneThreshold, float wordThreshold) {
    SentenceScore out;
    const size_t frames = a.size();
    auto isPause = [&](int32_t m) {
        return m == models.silenceModel || m == models.shortPauseModel;
    };
    auto isVowel = [&](int32_t m) {
        return m >= 0 && static_cast<size_t>(m) < models.vowel.size() && models.vowel[m];
    };

    int32_t phones = 0, passed = 0;
    double phoneSum = 0, wordSum = 0, goodWords = 0;
    int32_t wPhones = 0, wPassed = 0, wFrames = 0;
    double wWeighted = 0;

    size_t i = 0;
    while (i < frames) {
        const PhoneRun run = ReadPhoneRun(a, i);
        const int32_t model = run.modelIndex;
        const size_t j = run.end;
        if (isPause(model)) {
            i = j;
            continue;
        }
        const int32_t runFrames = static_cast<int32_t>(j - i);
        const double u = run.Score();
        const bool pass = u > phoneThreshold && (!isVowel(model) || runFrames > 3);
        ++phones;
        ++wPhones;
        phoneSum += u;
        wFrames += runFrames;
        wWeighted += runFrames * u;
        if (pass) {
            ++passed;
            ++wPassed;
        }
        const bool wordEnds =
            j == frames || isPause(a[j].modelIndex) || a[j].wordIndex != a[j - 1].wordIndex;
        if (wordEnds) {
            WordResult w;
            w.score = wWeighted / wFrames;
            w.passPercent = (100 * wPassed + 1) / wPhones;
            w.phoneCount = wPhones;
            if (w.score > wordThreshold && w.passPercent >= 50) goodWords += 1;
            wordSum += w.score;
            out.words.push_back(w);
            wPhones = wPassed = wFrames = 0;
            wWeighted = 0;
        }
        i = j;
    }

    if (phones > 0) {
        out.passedPhoneRatio = static_cast<double>(passed) / phones;
        out.meanPhoneScore = phoneSum / phones;
    }
    if (wordCount > 0) {
        out.meanWordScore = wordSum / wordCount;
        out.goodWordRatio = goodWords / wordCount;
    }
    if (wordCount == 1 && out.meanWordScore >= out.meanPhoneScore)
        out.meanPhoneScore = out.meanWordScore;
    out.figure = (out.passedPhoneRatio + out.meanPhoneScore) * 0.5;
    if (wordCount > 4) out.figure = (out.figure + out.goodWordRatio) * 0.5;
    if (phones == 0) out.figure = 0;
    return out;
}

}  // namespace tav::engine
