#include "evalcot/part_scoring.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tav::evalcot {
namespace {

TEST(ScoreBandTest, MapsPercentagesToBands) {
    const struct {
        ScoreBand band;
        double percentage;
        float ratio;
        float score;
    } cases[] = {
        {ScoreBand::kAPron, 0, 1, 0},        {ScoreBand::kAPron, 39.9, 1, 0},
        {ScoreBand::kAPron, 40, 1, 1},       {ScoreBand::kAPron, 52, 1, 4},
        {ScoreBand::kAPron, 90, 1, 12},      {ScoreBand::kAPron, 100, 1, 12},
        {ScoreBand::kAPron, 100, 0.5f, 4},  // 50 passes 40, 43, 47, 50
        {ScoreBand::kAInfo, 84, 1, 7},       {ScoreBand::kAInfo, 100, 1, 8},
        {ScoreBand::kBPron, 55, 1, 0.5f},    {ScoreBand::kBPron, 60, 1, 1},
        {ScoreBand::kBInfo, 69, 1, 0.5f},    {ScoreBand::kCGroup, 9, 1, 0},
        {ScoreBand::kCGroup, 30, 1, 1},      {ScoreBand::kCGroup, 100, 1, 1.5f},
        {ScoreBand::kCOverall, 55, 1, 9},    {ScoreBand::kCOverall, 54, 1, 8},
        {ScoreBand::kCOverall, 40, 1.5f, 9},  // 60 after the ratio, capped
        {ScoreBand::kAPron, -1, 1, -1},       // below the lower bound
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(MapToScoreBand(c.band, c.percentage, c.ratio), c.score)
            << static_cast<int>(c.band) << " " << c.percentage << " x " << c.ratio;
}

std::vector<std::string> Words(int content, int shortWords = 0) {
    std::vector<std::string> w;
    for (int i = 0; i < shortWords; ++i) w.push_back("a");
    for (int i = 0; i < content; ++i) w.push_back("word" + std::to_string(i));
    return w;
}

TEST(InfoGroupsTest, SharesContentWordsOverTenGroups) {
    InfoGroups g;
    ASSERT_TRUE(BuildInfoGroups(Words(25, 3), &g));
    const size_t sizes[] = {2, 2, 2, 2, 2, 3, 3, 3, 3, 3};
    for (int i = 0; i < kInfoGroups; ++i) EXPECT_EQ(g[i].size(), sizes[i]) << i;
    EXPECT_EQ(g[0][0], 3);  // positions count the short words before them
    EXPECT_EQ(g[9].back(), 27);

    ASSERT_TRUE(BuildInfoGroups(Words(20), &g));
    for (const auto& group : g) EXPECT_EQ(group.size(), 2u);
    EXPECT_FALSE(BuildInfoGroups(Words(19, 10), &g));  // two-letter words are not content words
    EXPECT_TRUE(g[0].empty());
}

TEST(InfoGroupsTest, ScoresSaidWords) {
    InfoGroups g;
    ASSERT_TRUE(BuildInfoGroups(Words(20), &g));
    WordResult good;
    good.score = 0.9;
    good.passPercent = 100;
    good.phoneCount = 4;
    WordResult bad = good;
    bad.score = 0.1;
    bad.passPercent = 25;

    std::vector<WordResult> all(20, good);
    InfoPointScore s = ScoreInfoPoints(g, all, 0.6f, 1.0f);
    EXPECT_FLOAT_EQ(s.infoPoints, 15);
    EXPECT_FLOAT_EQ(s.overall, 9);

    std::vector<WordResult> half(20, bad);
    for (int i = 0; i < 10; ++i) half[i] = good;  // groups 0-4 said, 5-9 not
    s = ScoreInfoPoints(g, half, 0.6f, 1.0f);
    EXPECT_FLOAT_EQ(s.infoPoints, 7.5f);
    EXPECT_FLOAT_EQ(s.overall, 8);  // 50 % passes the threshold 50

    // Words beyond the results count as said; a short word with no passed phone too.
    WordResult shortWord = bad;
    shortWord.passPercent = 0;
    shortWord.phoneCount = 2;
    std::vector<WordResult> few(4, shortWord);
    s = ScoreInfoPoints(g, few, 0.6f, 1.0f);
    EXPECT_FLOAT_EQ(s.infoPoints, 15);

    // Nothing said: overall 0, so no information points either.
    s = ScoreInfoPoints(g, std::vector<WordResult>(20, bad), 0.6f, 1.0f);
    EXPECT_FLOAT_EQ(s.overall, 0);
    EXPECT_FLOAT_EQ(s.infoPoints, 0);
}

// One frame per entry: model, word position, aligned/best/mean local scores.
engine::AlignmentEntry Frame(int32_t model, int32_t word, double aligned, double best = 0,
                             double mean = -10) {
    engine::AlignmentEntry e;
    e.modelIndex = model;
    e.wordIndex = word;
    e.stateScore = aligned;
    e.frameBest = best;
    e.frameMean = mean;
    return e;
}

TEST(JudgeAlignmentTest, JudgesPhonesAndWords) {
    constexpr int32_t kSil = 0, kSp = 1;
    const engine::Alignment a = {
        Frame(kSil, -1, -5),  Frame(5, 0, -1), Frame(5, 0, -1),  // u = 0.9: passes
        Frame(6, 0, -8),                                         // u = 0.2: fails
        Frame(kSp, 0, -3),    Frame(7, 1, 0),  Frame(7, 1, 0),   // u = 1
        Frame(8, 2, 0, 0, 0),  // best == mean: no credit, no division by zero
        Frame(kSil, -1, -5),
    };
    const AlignmentJudgement j = JudgeAlignment(a, 4, kSil, kSp, 0.6f, 0.5f);
    ASSERT_EQ(j.words.size(), 3u);
    EXPECT_NEAR(j.words[0].score, (0.9 + 0.2) / 2, 1e-9);
    EXPECT_EQ(j.words[0].passPercent, 50);
    EXPECT_EQ(j.words[0].phoneCount, 2);
    EXPECT_EQ(j.words[0].startFrame, 1);
    EXPECT_EQ(j.words[0].frameCount, 3);
    EXPECT_EQ(j.words[1].startFrame, 5);
    EXPECT_EQ(j.words[1].passPercent, 100);
    EXPECT_EQ(j.words[2].score, 0);
    EXPECT_FALSE(std::isnan(j.words[2].score));
    EXPECT_DOUBLE_EQ(j.passedPhoneRatio, 2.0 / 4);
    EXPECT_DOUBLE_EQ(j.passedWordRatio, 2.0 / 4);  // words 0 and 1 pass; divided by the word count

    EXPECT_DOUBLE_EQ(JudgeAlignment({}, 0, kSil, kSp, 0.6f, 0.5f).passedWordRatio, 0);
}

TEST(JudgeAlignmentTest, WordsThatMeetOnOneModelKeepTheirOwnPhones) {
    // "cat takes": the t that ends word 0 runs straight into the t that starts word 1. Each word
    // keeps its phone, so the words after them are not shifted onto the wrong results.
    constexpr int32_t kSil = 0, kSp = 1;
    const engine::Alignment a = {
        Frame(5, 0, -1), Frame(5, 0, -1),                   // word 0: u = 0.9
        Frame(5, 1, -8), Frame(6, 1, -8), Frame(6, 1, -8),  // word 1: u = 0.2 twice
        Frame(7, 2, 0),                                     // word 2: u = 1
    };
    const AlignmentJudgement j = JudgeAlignment(a, 3, kSil, kSp, 0.6f, 0.5f);
    ASSERT_EQ(j.words.size(), 3u);
    EXPECT_EQ(j.words[0].phoneCount, 1);
    EXPECT_EQ(j.words[0].passPercent, 100);
    EXPECT_EQ(j.words[1].phoneCount, 2);
    EXPECT_EQ(j.words[1].passPercent, 0);
    EXPECT_EQ(j.words[1].startFrame, 2);
    EXPECT_EQ(j.words[2].startFrame, 5);
    EXPECT_DOUBLE_EQ(j.passedWordRatio, 2.0 / 3);
}

std::vector<int16_t> Tone(int32_t n, double amplitude) {
    std::vector<int16_t> s(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) s[i] = static_cast<int16_t>(amplitude * std::sin(i * 0.3));
    return s;
}

TEST(TrimPausesTest, CutsLongPausesInFortyEightHundredSampleSteps) {
    std::vector<int16_t> s = Tone(16000, 8000);
    const std::vector<int16_t> pause(80000, 0);  // five seconds
    s.insert(s.end(), pause.begin(), pause.end());
    const std::vector<int16_t> after = Tone(16000, 8000);
    s.insert(s.end(), after.begin(), after.end());

    const int32_t n = TrimPauses(s.data(), static_cast<int32_t>(s.size()));
    // 16 cuts of 4800 leave 3200 samples of the pause between the two tones.
    EXPECT_EQ(n, 16000 + 3200 + 16000);
    // The speech is levelled to a peak of 25000 and keeps its place.
    int peak = 0;
    for (int32_t i = 0; i < 16000; ++i) peak = std::max(peak, std::abs(static_cast<int>(s[i])));
    EXPECT_NEAR(peak, 25000, 10);
    EXPECT_NE(s[n - 100], 0);
}

TEST(TrimPausesTest, SilenceAndShortInputsTrimToNothing) {
    std::vector<int16_t> silent(32000, 0);
    EXPECT_EQ(TrimPauses(silent.data(), 32000), 0);
    std::vector<int16_t> hum = Tone(32000, 50);  // below the energy floor
    EXPECT_EQ(TrimPauses(hum.data(), 32000), 0);
    std::vector<int16_t> tiny = Tone(1599, 8000);
    EXPECT_EQ(TrimPauses(tiny.data(), 1599), 0);
    EXPECT_EQ(TrimPauses(nullptr, 20000), 0);
    std::vector<int16_t> speech = Tone(20000, 8000);
    EXPECT_EQ(TrimPauses(speech.data(), 20000), 20000);
}

}  // namespace
}  // namespace tav::evalcot
