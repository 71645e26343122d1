// Scoring of real (synthesised) speech with the model trained at build time from espeak-ng output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "engine/local_eval_engine.h"
#include "tests/support/require.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_model.h"
#include "tools/engine_eval/heldout.h"
#include "tools/engine_model/form_writer.h"
#include "tools/engine_trainer/corpus.h"

namespace {

#ifdef TAV_ENGINE_TEST_MODEL_DIR
const std::string kModelDir = TAV_ENGINE_TEST_MODEL_DIR;
#else
const std::string kModelDir;
#endif

struct HeldOut {
    std::vector<int16_t> speech;   // as espeak-ng spoke it
    std::vector<int16_t> samples;  // in background
    std::vector<std::string> words;
};

std::vector<int16_t> Background(size_t n) {
    static std::mt19937 rng(3);
    std::normal_distribution<double> noise(0, 40);
    std::vector<int16_t> out(n);
    for (auto& s : out) s = static_cast<int16_t>(noise(rng));
    return out;
}

// A microphone recording has background before and after the speech, which the trim measures
// itself against: half a second of faint noise on each side.
std::vector<int16_t> InBackground(const std::vector<int16_t>& speech) {
    std::vector<int16_t> samples = Background(8000);
    samples.insert(samples.end(), speech.begin(), speech.end());
    const auto tail = Background(8000);
    samples.insert(samples.end(), tail.begin(), tail.end());
    return samples;
}

class EndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TAV_REQUIRE_TOOL("espeak-ng");
        TAV_REQUIRE(!kModelDir.empty() && std::filesystem::exists(kModelDir + "/vryhmms.dll"),
                    "no trained test model (espeak-ng missing at build time)");
        prons_ = tavtest::ReadTestModelDictionary(kModelDir);
        std::ifstream list(kModelDir + "/heldout.txt");
        for (std::string line; std::getline(list, line);) {
            const size_t bar = line.find('|');
            HeldOut h;
            std::ifstream raw(kModelDir + "/" + line.substr(0, bar), std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(raw)), {});
            h.speech.resize(bytes.size() / 2);
            std::memcpy(h.speech.data(), bytes.data(), h.speech.size() * 2);
            h.samples = InBackground(h.speech);
            std::istringstream words(line.substr(bar + 1));
            for (std::string w; words >> w;) h.words.push_back(w);
            heldOut_.push_back(std::move(h));
        }
        ASSERT_EQ(heldOut_.size(), 12u);
        LocalEvalEngine_Release();
        ASSERT_EQ(LocalEvalEngine_Init((kModelDir + "/vryhmms.dll").c_str(), ""), 0);
    }
    void TearDown() override { LocalEvalEngine_Release(); }

    // Scores the samples (trimmed first, as the bindings do) against a sentence.
    float Score(std::vector<int16_t> samples, const std::vector<std::string>& words) {
        const auto path = dir_.write("allSen.dat", tav::tools::WriteTaggedForm({words}, prons_));
        EXPECT_EQ(LocalEvalEngine_LoadForms(path.c_str()), 1);
        const int32_t n =
            LocalEvalEngine_TrimToSpeech(samples.data(), static_cast<int32_t>(samples.size()));
        return LocalEvalEngine_Evaluate(samples.data(), n, 0, 1);
    }

    tavtest::TempDir dir_;
    std::vector<tav::tools::TaggedPronunciation> prons_;
    std::vector<HeldOut> heldOut_;
};

TEST_F(EndToEndTest, CorrectReadingScoresClearlyAboveAMismatchedOne) {
    double correct = 0, wrong = 0;
    for (size_t i = 0; i < heldOut_.size(); ++i) {
        const float good = Score(heldOut_[i].samples, heldOut_[i].words);
        const float bad = Score(heldOut_[i].samples, heldOut_[(i + 1) % heldOut_.size()].words);
        std::printf("held-out %zu: correct %.1f, mismatched %.1f\n", i, good, bad);
        EXPECT_GT(good, bad + 15) << i;
        correct += good;
        wrong += bad;
    }
    correct /= heldOut_.size();
    wrong /= heldOut_.size();
    EXPECT_GT(correct, 80);
    EXPECT_LT(wrong, correct - 25);
}

TEST_F(EndToEndTest, SilenceAndNoiseScoreNearZero) {
    std::mt19937 rng(11);
    std::normal_distribution<double> quiet(0, 30), loud(0, 6000);
    std::vector<int16_t> silence(32000), noise(32000);
    for (auto& s : silence) s = static_cast<int16_t>(quiet(rng));
    for (auto& s : noise) s = static_cast<int16_t>(std::clamp(loud(rng), -32000.0, 32000.0));
    for (size_t i = 0; i < heldOut_.size(); i += 3) {
        const auto& h = heldOut_[i];
        const float quietScore = Score(silence, h.words);
        const float noiseScore = Score(noise, h.words);
        EXPECT_LT(quietScore, 20);
        EXPECT_LT(noiseScore, 20);
    }
}

// A pupil often starts speaking before the recording does, or the recording holds no background
// at all. Such a recording keeps all its speech and scores as the same speech in background does.
TEST_F(EndToEndTest, RecordingsThatStartWithSpeechKeepAllTheirSpeech) {
    double padded = 0, startingWithSpeech = 0;
    int recordings = 0, correctMarked = 0, correctWords = 0;
    for (size_t i = 0; i < heldOut_.size(); ++i) {
        const auto& h = heldOut_[i];
        const float inBackground = Score(h.samples, h.words);
        const auto [first, last] = tav::heldout::SpeechSpan(h.speech);
        const std::vector<int16_t> leadInCut(h.speech.begin() + static_cast<long>(first),
                                             h.speech.end());
        // Nothing but speech: the recording also stops at the last sample of speech.
        const std::vector<int16_t> speechOnly(h.speech.begin() + static_cast<long>(first),
                                              h.speech.begin() + static_cast<long>(last));
        const struct {
            const char* what;
            const std::vector<int16_t>& samples;
        } forms[] = {
            {"as spoken", h.speech}, {"lead-in cut off", leadInCut}, {"speech only", speechOnly}};
        for (const auto& form : forms) {
            std::vector<int16_t> x = form.samples;
            const auto speechEnd = tav::heldout::SpeechSpan(x).second;
            const int32_t kept =
                LocalEvalEngine_TrimToSpeech(x.data(), static_cast<int32_t>(x.size()));
            // The trim keeps the recording from its first sample (the speech starts within the
            // first window) up to the end of the speech.
            EXPECT_TRUE(x == form.samples) << i << " " << form.what << ": start moved";
            EXPECT_GE(static_cast<size_t>(kept), speechEnd)
                << i << " " << form.what << ": " << kept << " of " << x.size() << " kept";
            const float score = Score(form.samples, h.words);
            std::printf("held-out %zu %s: %.1f (in background %.1f)\n", i, form.what, score,
                        inBackground);
            EXPECT_GT(score, 60) << i << " " << form.what;
            for (size_t w = 0; w < h.words.size(); ++w, ++correctWords)
                if (LocalEvalEngine_GetWordMark(static_cast<int32_t>(w)) > 50) ++correctMarked;
            padded += inBackground;
            startingWithSpeech += score;
            ++recordings;
        }
    }
    EXPECT_GT(startingWithSpeech / recordings, padded / recordings - 5);
    EXPECT_LE(correctMarked * 10, correctWords) << correctMarked << " of " << correctWords;
}

// A pupil who is already speaking when the recording starts gives a recording whose first sample is
// speech. The sentence's network opens with silence, which has no background to take there, so it
// took the first frames of the first phone, and the first word failed. Such a recording scores as
// its twin with a lead-in of background does, its first word is marked no more often, and a word
// read as another is still marked. Spoken by festival's diphone voice kal, whose first phones
// lose the most.
TEST_F(EndToEndTest, RecordingsWithoutALeadInScoreAsTheirPaddedTwins) {
    TAV_REQUIRE_TOOL("festival");
    TAV_REQUIRE(tav::trainer::HaveFestivalVoice("kal"),
                "festival's kal voice (festvox-kallpc16k) is not installed");
    const auto sentences = tav::heldout::HeldOutSentences(54, 12);
    std::vector<std::string> contentWords;
    for (const auto& w : tav::trainer::Vocabulary())
        if (tav::trainer::IsContentWord(w)) contentWords.push_back(w);
    // Each sentence read as written, then with its last content word read as another.
    std::vector<std::string> texts;
    std::vector<size_t> substituted;
    for (size_t i = 0; i < sentences.size(); ++i) {
        const auto& s = sentences[i];
        size_t k = s.size() - 1;
        while (!tav::trainer::IsContentWord(s[k])) --k;
        std::string other = contentWords[(i * 7) % contentWords.size()];
        for (size_t n = 1; std::find(s.begin(), s.end(), other) != s.end(); ++n)
            other = contentWords[(i * 7 + n) % contentWords.size()];
        auto spoken = s;
        spoken[k] = other;
        texts.push_back(tav::heldout::Join(s));
        texts.push_back(tav::heldout::Join(spoken));
        substituted.push_back(k);
    }
    const auto speech = tav::trainer::SynthesizeFestival(texts, "kal", 1.0, dir_.dir());
    ASSERT_EQ(speech.size(), texts.size());
    auto withoutLeadIn = [](const std::vector<int16_t>& x) {
        std::vector<int16_t> out(x.begin() + static_cast<long>(tav::heldout::SpeechSpan(x).first),
                                 x.end());
        const auto tail = Background(8000);
        out.insert(out.end(), tail.begin(), tail.end());
        return out;
    };
    auto firstWordMarked = [] { return LocalEvalEngine_GetWordMark(0) > 50 ? 1 : 0; };
    double padded = 0, leadless = 0;
    int paddedFirst = 0, leadlessFirst = 0, paddedSubstituted = 0, leadlessSubstituted = 0;
    for (size_t i = 0; i < sentences.size(); ++i) {
        std::vector<std::string> words;
        for (const auto& w : sentences[i]) words.push_back(tav::heldout::Upper(w));
        const auto& correct = speech[2 * i];
        ASSERT_GT(correct.size(), 8000u) << texts[2 * i];
        const float a = Score(InBackground(correct), words);
        paddedFirst += firstWordMarked();
        const float b = Score(withoutLeadIn(correct), words);
        leadlessFirst += firstWordMarked();
        std::printf("%s: padded %.1f, without a lead-in %.1f\n", texts[2 * i].c_str(), a, b);
        EXPECT_GT(b, a - 15) << texts[2 * i];
        padded += a;
        leadless += b;
        const auto k = static_cast<int32_t>(substituted[i]);
        Score(InBackground(speech[2 * i + 1]), words);
        paddedSubstituted += LocalEvalEngine_GetWordMark(k) > 50;
        Score(withoutLeadIn(speech[2 * i + 1]), words);
        leadlessSubstituted += LocalEvalEngine_GetWordMark(k) > 50;
    }
    const auto n = static_cast<double>(sentences.size());
    std::printf(
        "mean: padded %.1f, without a lead-in %.1f; first word marked %d / %d; substituted "
        "marked %d / %d\n",
        padded / n, leadless / n, paddedFirst, leadlessFirst, paddedSubstituted,
        leadlessSubstituted);
    EXPECT_GT(leadless / n, padded / n - 2);
    EXPECT_LE(leadlessFirst, paddedFirst + 1);
    EXPECT_GE(leadlessSubstituted, paddedSubstituted - 1);
    EXPECT_GE(leadlessSubstituted * 3, static_cast<int>(sentences.size()) * 2);
}

// The product's rule: a word whose mark is above 50 is shown as badly read. A word of the
// reference that the speaker replaced by another is marked so as a rule; the words read as written
// are not.
TEST_F(EndToEndTest, SubstitutedWordIsMarkedAsBadlyReadAndCorrectWordsAreNot) {
    int substitutedMarked = 0, correctMarked = 0, correctWords = 0;
    double substitutedScores = 0, otherScores = 0;
    for (const auto& h : heldOut_) {
        Score(h.samples, h.words);
        for (size_t w = 0; w < h.words.size(); ++w, ++correctWords)
            if (LocalEvalEngine_GetWordMark(static_cast<int32_t>(w)) > 50) ++correctMarked;

        // Replace the middle word by a longer one that sounds different.
        std::vector<std::string> words = h.words;
        const size_t k = words.size() / 2;
        words[k] = words[k] == "YESTERDAY" ? "ORANGE" : "YESTERDAY";
        Score(h.samples, words);
        const auto index = static_cast<int32_t>(k);
        float others = 0;
        for (size_t w = 0; w < words.size(); ++w)
            if (w != k) others += LocalEvalEngine_GetWordScore(static_cast<int32_t>(w));
        others /= static_cast<float>(words.size() - 1);
        // The substituted word scores below the words that were read as written, or is marked
        // as badly read where its forced alignment drags them down with it (a short sentence of
        // function words around a long substituted word: "with yesterday and" for "with apple
        // and") ...
        const int32_t mark = LocalEvalEngine_GetWordMark(index);
        EXPECT_TRUE(LocalEvalEngine_GetWordScore(index) < others || mark > 50)
            << h.words[k] << ": " << LocalEvalEngine_GetWordScore(index) << " against " << others;
        substitutedScores += LocalEvalEngine_GetWordScore(index);
        otherScores += others;
        // ... and is marked as badly read.
        std::printf("%s read for %s: mark %d\n", h.words[k].c_str(), words[k].c_str(), mark);
        if (mark > 50) ++substitutedMarked;
    }
    // ... clearly so over the set ...
    EXPECT_LT(substitutedScores, otherScores - 0.15 * static_cast<double>(heldOut_.size()));
    EXPECT_GE(substitutedMarked * 10, static_cast<int>(heldOut_.size()) * 9);
    EXPECT_LE(correctMarked * 10, correctWords) << correctMarked << " of " << correctWords;
}

// Neighbouring words that meet on one sound (the t of "cat takes", the s of "takes school") are
// scored each on its own: every word keeps its own phones, and the words after them keep their
// own results, so a misread last word is marked rather than left without a result.
TEST_F(EndToEndTest, WordsThatMeetOnOneSoundAreScoredEachOnItsOwn) {
    auto phonesOf = [&](const std::string& word) {
        for (const auto& p : prons_)
            if (p.word == word) return static_cast<int32_t>(p.models.size());
        return 0;
    };
    auto spoken = [&](const std::string& text) {
        const auto speech = tav::trainer::Synthesize(text, "en-us", 150, dir_.dir());
        EXPECT_FALSE(speech.empty());
        return InBackground(speech);
    };
    const std::vector<std::string> words = {"CAT", "TAKES", "SCHOOL", "BOOK"};
    EXPECT_GT(Score(spoken("cat takes school book"), words), 80);
    for (size_t w = 0; w < words.size(); ++w) {
        const auto i = static_cast<int32_t>(w);
        EXPECT_EQ(LocalEvalEngine_GetWordPhoneCount(i), phonesOf(words[w])) << words[w];
        EXPECT_LE(LocalEvalEngine_GetWordMark(i), 50) << words[w];
    }

    // A last word read as another is marked, not passed over for want of a result.
    Score(spoken("cat takes school yesterday"), words);
    EXPECT_EQ(LocalEvalEngine_GetWordPhoneCount(3), phonesOf("BOOK"));
    EXPECT_GT(LocalEvalEngine_GetWordMark(3), 50) << "YESTERDAY read for BOOK";
}

// Function words read in their weak forms, as running speech says them ("has" as ax z, "your" as
// y ax, "the" before a vowel as dh iy), are read correctly: the dictionary gives them beside the
// strong forms, so a weak word is shown as badly read (marked above 50) only where the same
// sentence read in strong forms by the same voice has its word marked too, and the sentences with
// weak forms score as those in strong forms do. espeak-ng's reduced "and" ([[n]], [[@n]]) is not
// among the cases: the model is made from recordings of people, and the Sphinx model it comes from
// hears no n there in its own features either, but a vowel running from "boy" into "the".
TEST_F(EndToEndTest, FunctionWordsInTheirWeakFormsAreReadCorrectly) {
    const struct {
        const char* spoken;  // espeak-ng's phoneme mnemonics between [[ ]]
        std::vector<std::string> words;
        size_t weak;  // the word read in its weak form
    } cases[] = {
        {"she [[@z]] a cat", {"SHE", "HAS", "A", "CAT"}, 1},
        {"my sister [[@v]] a dog", {"MY", "SISTER", "HAVE", "A", "DOG"}, 2},
        {"the boy eats [[@]] cake", {"THE", "BOY", "EATS", "A", "CAKE"}, 3},
        {"they [[@]] very happy", {"THEY", "ARE", "VERY", "HAPPY"}, 1},
        {"this is [[j@]] book", {"THIS", "IS", "YOUR", "BOOK"}, 2},
        {"the cat [[w@z]] very slow", {"THE", "CAT", "WAS", "VERY", "SLOW"}, 2},
        {"today [[i:]] reads a book", {"TODAY", "HE", "READS", "A", "BOOK"}, 1},
        {"the teacher likes [[3:]] pen", {"THE", "TEACHER", "LIKES", "HER", "PEN"}, 3},
        {"[[Di:]] apple is red", {"THE", "APPLE", "IS", "RED"}, 0},
        {"she likes [[Iz]] garden", {"SHE", "LIKES", "HIS", "GARDEN"}, 2},
    };
    double weakScores = 0, strongScores = 0;
    for (const auto& c : cases) {
        std::string strongText;
        for (const auto& w : c.words) strongText += (strongText.empty() ? "" : " ") + w;
        const auto weakSpeech = tav::trainer::Synthesize(c.spoken, "en-us", 150, dir_.dir());
        const auto strongSpeech = tav::trainer::Synthesize(strongText, "en-us", 150, dir_.dir());
        ASSERT_FALSE(weakSpeech.empty()) << c.spoken;
        ASSERT_FALSE(strongSpeech.empty()) << strongText;
        const float strong = Score(InBackground(strongSpeech), c.words);
        const int32_t strongMark = LocalEvalEngine_GetWordMark(static_cast<int32_t>(c.weak));
        const float score = Score(InBackground(weakSpeech), c.words);
        const int32_t mark = LocalEvalEngine_GetWordMark(static_cast<int32_t>(c.weak));
        std::printf("%s: %.1f, %s marked %d (strong: %.1f, marked %d)\n", c.spoken, score,
                    c.words[c.weak].c_str(), mark, strong, strongMark);
        if (strongMark <= 50) {
            EXPECT_LE(mark, 50) << c.spoken << ": " << c.words[c.weak];
        }
        weakScores += score;
        strongScores += strong;
    }
    const double n = static_cast<double>(std::size(cases));
    std::printf("mean: weak forms %.1f, strong forms %.1f\n", weakScores / n, strongScores / n);
    EXPECT_GT(weakScores / n, strongScores / n - 3);
}

// People, not synthesizers: ALSA's speaker-test recordings of a woman saying two words ("Front
// Left", "Rear Center", ...), the speech the model is made for. Read as written, a phrase scores
// high and none of its words is marked; a reference that names another word of the same slot in
// place of a said one ("FRONT RIGHT" for "front left") has that word marked, and so has a word of
// the reference that was not said at all.
TEST_F(EndToEndTest, RecordedPeopleAreScoredAsTheyRead) {
    const auto people = tav::heldout::RecordedPeople();
    TAV_REQUIRE(people.size() == 8, "alsa-utils' speaker-test recordings are not installed");
    std::vector<double> correct;
    int correctMarked = 0, substitutedMarked = 0, substitutions = 0, omittedMarked = 0;
    for (const auto& phrase : people) {
        const auto speech = tav::trainer::ReadSpeechFile(phrase.file);
        ASSERT_GT(speech.size(), 16000u) << phrase.file;
        const auto samples = InBackground(speech);
        const auto& said = phrase.words;
        correct.push_back(Score(samples, said));
        std::printf("%s %s: %.1f, marks %d %d\n", said[0].c_str(), said[1].c_str(), correct.back(),
                    LocalEvalEngine_GetWordMark(0), LocalEvalEngine_GetWordMark(1));
        for (int32_t w = 0; w < 2; ++w) correctMarked += LocalEvalEngine_GetWordMark(w) > 50;
        for (size_t k = 0; k < 2; ++k)
            for (const auto& other : tav::heldout::RecordedSlots()[k]) {
                if (other == said[k]) continue;
                auto reference = said;
                reference[k] = other;
                Score(samples, reference);
                const int32_t mark = LocalEvalEngine_GetWordMark(static_cast<int32_t>(k));
                std::printf("  %s written, %s said: mark %d\n", other.c_str(), said[k].c_str(),
                            mark);
                substitutedMarked += mark > 50;
                ++substitutions;
            }
        Score(samples, {said[0], "GREEN", said[1]});
        omittedMarked += LocalEvalEngine_GetWordMark(1) > 50;
    }
    std::sort(correct.begin(), correct.end());
    const double median = (correct[3] + correct[4]) / 2;
    std::printf(
        "median %.1f; correct words marked %d of 16, substituted %d of %d, unsaid %d of 8\n",
        median, correctMarked, substitutedMarked, substitutions, omittedMarked);
    EXPECT_GT(median, 85);
    EXPECT_LE(correctMarked, 1);
    EXPECT_GE(substitutedMarked * 10, substitutions * 7);
    EXPECT_GE(omittedMarked, 7);
}

// Exact digital silence (sample value 0), as a muted, noise-gated or noise-suppressing microphone
// gives it, before, after and between the words and for most of the recording, scores as the same
// speech over a faint floor. Against a background of zeros every window was loud and nothing was
// trimmed, and the frames of zeros (every filter's log energy 0, far below any background the
// model had heard) dragged the cepstral mean with them: such readings scored near 0. The
// held-out espeak-ng voices and ALSA's recordings of a person, each in a faint background: in a
// second of zeros on each side, it scores as it does without them; through a noise gate (zeros
// before, between and after the words, no floor left anywhere), and gated in eight seconds of
// zeros, it scores as the same recording with a faint floor all through.
TEST_F(EndToEndTest, DigitalSilenceScoresAsAFaintFloorDoes) {
    const auto people = tav::heldout::RecordedPeople();
    TAV_REQUIRE(people.size() == 8, "alsa-utils' speaker-test recordings are not installed");
    struct Reading {
        std::vector<int16_t> samples;  // in faint background
        std::vector<std::string> words;
    };
    std::vector<Reading> readings;
    for (const auto& h : heldOut_) readings.push_back({h.samples, h.words});
    for (const auto& phrase : people)
        readings.push_back({InBackground(tav::trainer::ReadSpeechFile(phrase.file)), phrase.words});
    std::mt19937 rng(8);
    std::normal_distribution<double> faint(0, 40);
    const char* const kForms[] = {"in a second of zeros", "noise-gated", "gated in 8 s of zeros"};
    double sum[3] = {}, reference[3] = {};
    int marked[3] = {}, referenceMarked[3] = {}, words = 0;
    auto markedWords = [](size_t n) {
        int m = 0;
        for (size_t w = 0; w < n; ++w)
            m += LocalEvalEngine_GetWordMark(static_cast<int32_t>(w)) > 50;
        return m;
    };
    for (const auto& r : readings) {
        std::vector<int16_t> overFloor = r.samples;
        for (int16_t& v : overFloor)
            v = static_cast<int16_t>(std::clamp(v + faint(rng), -32768.0, 32767.0));
        const auto gated = tav::heldout::NoiseGated(r.samples);
        const std::vector<int16_t> forms[] = {tav::heldout::InDigitalSilence(r.samples, 16000),
                                              gated, tav::heldout::InDigitalSilence(gated, 64000)};
        const float asRecorded = Score(r.samples, r.words);
        const int asRecordedMarked = markedWords(r.words.size());
        const float floored = Score(overFloor, r.words);
        const int flooredMarked = markedWords(r.words.size());
        words += static_cast<int>(r.words.size());
        std::printf("%-30s as recorded %.1f, over a floor %.1f",
                    tav::heldout::Join(r.words).c_str(), asRecorded, floored);
        for (int f = 0; f < 3; ++f) {
            const float score = Score(forms[f], r.words);
            sum[f] += score;
            marked[f] += markedWords(r.words.size());
            reference[f] += f == 0 ? asRecorded : floored;
            referenceMarked[f] += f == 0 ? asRecordedMarked : flooredMarked;
            std::printf(", %s %.1f", kForms[f], score);
        }
        std::printf("\n");
    }
    const double n = static_cast<double>(readings.size());
    for (int f = 0; f < 3; ++f) {
        EXPECT_NEAR(sum[f] / n, reference[f] / n, 2.0) << kForms[f];
        EXPECT_LE(marked[f], referenceMarked[f] + 1)
            << kForms[f] << ": right words marked, of " << words;
    }
}

#ifdef TAV_ENGINE_COMMITTED_MODEL_DIR
// The model in the tree is trained by hand, once; the build copies it rather than training another,
// so the scores the tests above expect are those of the committed model.
TEST(CommittedModelTest, BuildUsesTheCommittedModelUnchanged) {
    TAV_REQUIRE_TOOL("espeak-ng");
    const std::string committed = TAV_ENGINE_COMMITTED_MODEL_DIR;
    auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    for (const char* name : {"vryhmms.dll", "dict.txt"}) {
        const std::string want = bytes(committed + "/" + name);
        ASSERT_GT(want.size(), 100u) << name;
        // Compared as a whole, not printed: the model file is binary and large.
        EXPECT_TRUE(bytes(kModelDir + "/" + name) == want) << name << " differs from the tree's";
    }
    // The dictionary names only models of the file: the engine starts with it.
    LocalEvalEngine_Release();
    ASSERT_EQ(LocalEvalEngine_Init((committed + "/vryhmms.dll").c_str(), ""), 0);
    LocalEvalEngine_Release();
}
#endif

}  // namespace
