#include "engine/pronunciation_scorer.h"

#include <gtest/gtest.h>

namespace {

using namespace tav::engine;

constexpr int32_t kSil = 0, kSp = 1, kVowel = 2, kCons = 3, kCons2 = 4;

struct Seg {
    int32_t model;
    int32_t word;
    int frames;
    double u;  // the phone score this run should get
};

// Frames with best 0 and mean -10 and an aligned score giving the wanted phone score.
Alignment Make(const std::vector<Seg>& runs) {
    Alignment a;
    for (const Seg& r : runs)
        for (int i = 0; i < r.frames; ++i) {
            AlignmentEntry e;
            e.modelIndex = r.model;
            e.wordIndex = r.word;
            e.frameBest = 0;
            e.frameMean = -10;
            e.stateScore = -10 + 10 * r.u;
            a.push_back(e);
        }
    return a;
}

ScoringModels Models() {
    ScoringModels m;
    m.silenceModel = kSil;
    m.shortPauseModel = kSp;
    m.vowel = {true, false, true, false, false};
    return m;
}

SentenceScore Score(const std::vector<Seg>& runs, int32_t words) {
    return ScoreAlignment(Make(runs), words, Models(), 0.6f, 0.6f);
}

TEST(PronunciationScorerTest, PausesOnlyGiveNothing) {
    const auto s = Score({{kSil, -1, 5, 1}, {kSp, 0, 3, 1}, {kSil, -1, 4, 1}}, 2);
    EXPECT_EQ(s.figure, 0);
    EXPECT_TRUE(s.words.empty());
    EXPECT_TRUE(Score({}, 3).words.empty());
}

TEST(PronunciationScorerTest, PhonePassTable) {
    // A single passed phone of a single-phone word gives (100 + 1) / 1 = 101 %.
    const struct {
        const char* what;
        int32_t model;
        int frames;
        double u;
        int32_t passPercent;
    } cases[] = {
        {"vowel of 3 frames is too short", kVowel, 3, 0.9, 1},
        {"vowel of 4 frames passes", kVowel, 4, 0.9, 101},
        {"consonant of 1 frame passes on u alone", kCons, 1, 0.9, 101},
        {"u equal to the threshold fails", kCons, 5, 0.6, 1},
    };
    for (const auto& c : cases) {
        const auto s = Score({{kSil, -1, 3, 1}, {c.model, 0, c.frames, c.u}, {kSil, -1, 3, 1}}, 1);
        ASSERT_EQ(s.words.size(), 1u) << c.what;
        EXPECT_EQ(s.words[0].passPercent, c.passPercent) << c.what;
        EXPECT_EQ(s.words[0].phoneCount, 1) << c.what;
        EXPECT_NEAR(s.words[0].score, c.u, 1e-12) << c.what;
    }
}

TEST(PronunciationScorerTest, WordPassPercentagesAndGoodWords) {
    // Word 0: two phones, one passing (50 %); word 1: three phones, one passing (33 %), and it is
    // the last word of the utterance without trailing silence.
    const auto s = Score({{kSil, -1, 2, 0},
                          {kCons, 0, 2, 0.9},
                          {kCons2, 0, 2, 0.5},
                          {kSp, 0, 1, 0},
                          {kCons, 1, 1, 0.9},
                          {kCons2, 1, 3, 0.1},
                          {kVowel, 1, 2, 0.95}},
                         2);
    ASSERT_EQ(s.words.size(), 2u);
    EXPECT_EQ(s.words[0].passPercent, 50);
    EXPECT_NEAR(s.words[0].score, 0.7, 1e-12);
    EXPECT_EQ(s.words[1].passPercent, 33);
    EXPECT_EQ(s.words[1].phoneCount, 3);
    EXPECT_NEAR(s.words[1].score, (0.9 + 0.3 + 1.9) / 6, 1e-12);
    EXPECT_DOUBLE_EQ(s.goodWordRatio, 0.5);  // word 0 good, word 1 not
    EXPECT_NEAR(s.passedPhoneRatio, 2.0 / 5, 1e-12);
    EXPECT_NEAR(s.meanPhoneScore, (0.9 + 0.5 + 0.9 + 0.1 + 0.95) / 5, 1e-12);
    EXPECT_NEAR(s.figure, (s.passedPhoneRatio + s.meanPhoneScore) / 2, 1e-12);
}

TEST(PronunciationScorerTest, WordChangeWithoutPauseEndsAWord) {
    const auto s = Score({{kCons, 0, 2, 0.9}, {kCons2, 1, 2, 0.9}}, 2);
    ASSERT_EQ(s.words.size(), 2u);
    EXPECT_EQ(s.words[0].phoneCount, 1);

    // The same model ending one word and starting the next (the t of "cat takes") is a phone of
    // each: the words keep their own results and the last word is scored, not left out.
    const auto m = Score(
        {{kCons, 0, 2, 0.9}, {kCons, 1, 2, 0.2}, {kVowel, 1, 4, 0.2}, {kCons2, 2, 2, 0.9}}, 3);
    ASSERT_EQ(m.words.size(), 3u);
    EXPECT_EQ(m.words[0].phoneCount, 1);
    EXPECT_EQ(m.words[0].passPercent, 101);
    EXPECT_EQ(m.words[1].phoneCount, 2);
    EXPECT_EQ(m.words[1].passPercent, 0);
    EXPECT_EQ(m.words[2].phoneCount, 1);
    EXPECT_DOUBLE_EQ(m.goodWordRatio, 2.0 / 3);
}

TEST(PronunciationScorerTest, SentenceFigureTable) {
    // One word whose score beats the mean phone score: the word score replaces it.
    {
        const auto s = Score({{kCons, 0, 1, 0.2}, {kCons2, 0, 9, 0.9}}, 1);
        EXPECT_NEAR(s.meanWordScore, (0.2 + 8.1) / 10, 1e-12);
        EXPECT_NEAR(s.meanPhoneScore, s.meanWordScore, 1e-12);
        EXPECT_NEAR(s.figure, (0.5 + 0.83) / 2, 1e-12);
    }
    // Five words average in the good-word ratio; four do not. Missing words count against it.
    for (int32_t w : {4, 5, 6}) {
        std::vector<Seg> runs;
        for (int32_t i = 0; i < 4; ++i)
            runs.push_back({i % 2 ? kCons2 : kCons, i, 2, i < 2 ? 0.9 : 0.3});
        const auto s = Score(runs, w);
        const double base = (0.5 + 0.6) / 2;
        const double good = 2.0 / w;
        EXPECT_NEAR(s.goodWordRatio, good, 1e-12) << w;
        EXPECT_NEAR(s.figure, w > 4 ? (base + good) / 2 : base, 1e-12) << w;
    }
}

TEST(PronunciationScorerTest, EqualBestAndMeanGivesZeroNotADivisionByZero) {
    Alignment a = Make({{kCons, 0, 3, 0}});
    for (auto& e : a) e.frameBest = e.frameMean = e.stateScore = -5;
    const auto s = ScoreAlignment(a, 1, Models(), 0.6f, 0.6f);
    ASSERT_EQ(s.words.size(), 1u);
    EXPECT_EQ(s.words[0].score, 0.0);
    EXPECT_EQ(s.figure, 0.0);
}

// Callers take a mark above 50 as a badly read word: every word with fewer than half its phones
// passed must be marked so, short words and the 30-49 % band included, while a good word is 0.
TEST(PronunciationScorerTest, WordMarkTable) {
    const struct {
        double score;
        int32_t percent;
        int32_t phones;
        int32_t mark;
    } cases[] = {
        {0.7, 67, 3, 0},    {0.7, 50, 2, 50},  {0.5, 25, 4, 255}, {0.5, 25, 2, 255},
        {0.6, 100, 1, 100}, {0.9, 29, 3, 255}, {0.9, 33, 3, 255}, {0.9, 0, 2, 255},
        {0.9, 1, 1, 255},   {0.5, 67, 3, 67},  {0.61, 51, 2, 0},  {0.5, 50, 2, 255},
        {0.6, 50, 4, 255},
    };
    for (const auto& c : cases) {
        WordResult w{c.score, c.percent, c.phones};
        EXPECT_EQ(WordMark(w, 0.6f), c.mark) << c.score << " " << c.percent;
    }
    EXPECT_EQ(PassedPhoneCount(WordResult{0.8, 67, 3}), 2);
}

}  // namespace
