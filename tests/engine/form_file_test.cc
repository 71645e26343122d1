/*
 * Checks the reading of sentence forms in both layouts: the tagged one, with word lists and
 * pronunciations, and the untagged one, with display text followed by binary word records. The
 * tests build their bytes with the writer helpers, then load them into the engine through a
 * temporary file or hand them straight to ParseForms for details the engine calls do not return.
 * Loaded sentences and the scrambling hooks are global, so the fixture resets them around each
 * test.
 */
#include "engine/form_file.h"

#include <gtest/gtest.h>

#include "engine/local_eval_engine.h"
#include "tests/support/temp_dir.h"
#include "tools/engine_model/form_writer.h"

namespace {

using namespace tav::engine;
using tav::tools::UntaggedSentence;

std::vector<unsigned char> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

class FormsTest : public ::testing::Test {
  protected:
    void SetUp() override { LocalEvalEngine_Release(); }
    void TearDown() override {
        LocalEvalEngine_Release();
        SetFormDescrambler(nullptr);
        tav::tools::SetFormScrambler(nullptr);
    }
    // Returns the load's result, a sentence count or an error code. Repeated calls reuse one file
    // name, so newer bytes replace the earlier ones.
    int32_t Load(const std::string& bytes) {
        return LocalEvalEngine_LoadForms(dir_.write("allSen.dat", bytes).c_str());
    }
    tavtest::TempDir dir_;
};

TEST_F(FormsTest, TaggedSentencesAndPronunciations) {
    const std::string file = tav::tools::WriteTaggedForm(
        {{"HELLO", "WORLD"}, {"GOOD"}}, {{"HELLO", {0, 5, 6, 1}}, {"WORLD", {7}}, {"GOOD", {}}});
    EXPECT_EQ(Load(file), 2);
    // The tagged layout's text is rebuilt from its words with a space after each, hence the
    // trailing space.
    EXPECT_STREQ(LocalEvalEngine_GetSentenceText(0), "HELLO WORLD ");
    EXPECT_EQ(LocalEvalEngine_GetSentenceWordCount(0), 2);
    EXPECT_STREQ(LocalEvalEngine_GetSentenceText(1), "GOOD ");
    EXPECT_STREQ(LocalEvalEngine_GetSentenceText(2), "");
    EXPECT_STREQ(LocalEvalEngine_GetSentenceText(-1), "");
    EXPECT_EQ(LocalEvalEngine_GetSentenceWordCount(-1), 0);

    const ParsedForms parsed = ParseForms(Bytes(file), 0, 1);  // silence 0, short pause 1
    ASSERT_EQ(parsed.pronunciations.size(), 3u);
    // The silence and short pause numbers passed in are stripped, so {0, 5, 6, 1} becomes {5, 6};
    // passing -1 for both, as below, strips nothing.
    EXPECT_EQ(parsed.pronunciations[0].models, (std::vector<int32_t>{5, 6}));
    EXPECT_TRUE(parsed.tagged);
    EXPECT_EQ(ParseForms(Bytes(file), -1, -1).pronunciations[0].models,
              (std::vector<int32_t>{0, 5, 6, 1}));

    LocalEvalEngine_ClearForms();
    EXPECT_STREQ(LocalEvalEngine_GetSentenceText(0), "");
}

TEST_F(FormsTest, UntaggedRecords) {
    std::vector<UntaggedSentence> s(3);
    s[0] = {"I like ice cream.", {{"I", 1}, {"LIKE", 2}, {"ICE_CREAM", 3}}, {0, 4, 5, 1, 6, 0}};
    s[1] = {"Thanks!", {{"THANKS", 9}}, {0, 7, 0}};
    s[2] = {"Bye.", {{"BYE", 0}}, {0, 8, 0}};
    EXPECT_EQ(Load(tav::tools::WriteUntaggedForm(s)), 3);
    EXPECT_STREQ(LocalEvalEngine_GetSentenceText(0), "I like ice cream.");
    EXPECT_EQ(LocalEvalEngine_GetSentenceWordCount(0), 3);
    const ParsedForms parsed = ParseForms(Bytes(tav::tools::WriteUntaggedForm(s)), 0, 1);
    // Underscores are dropped from record words, so ICE_CREAM becomes ICECREAM. The model
    // sequence, unlike a tagged pronunciation, keeps its 0 and 1 entries.
    EXPECT_EQ(parsed.sentences[0].words, (std::vector<std::string>{"I", "LIKE", "ICECREAM"}));
    EXPECT_EQ(parsed.sentences[0].modelSequence, (std::vector<int32_t>{0, 4, 5, 1, 6, 0}));
    EXPECT_FALSE(parsed.tagged);

    // Empty lines are skipped; a count of -1 ends the records early; the last line needs no end.
    std::string file = tav::tools::WriteUntaggedForm({s[0]}, true);
    const std::string text = "A\r\n\r\nB";
    std::string twoLines;
    // Writes the length as four bytes, lowest first: 6, 0, 0, 0. The substr below skips the old
    // length (4) and the old 17-character sentence, leaving one record, which goes to A; B gets no
    // words.
    for (int i = 0; i < 4; ++i) twoLines.push_back(static_cast<char>(i == 0 ? text.size() : 0));
    twoLines += text + file.substr(4 + 17);
    EXPECT_EQ(Load(twoLines), 2);
    EXPECT_STREQ(LocalEvalEngine_GetSentenceText(1), "B");
    EXPECT_EQ(LocalEvalEngine_GetSentenceWordCount(0), 3);
    EXPECT_EQ(LocalEvalEngine_GetSentenceWordCount(1), 0);
}

TEST_F(FormsTest, MalformedFilesStopWithoutReadingPastTheData) {
    std::vector<UntaggedSentence> s(2);
    s[0] = {"One", {{"ONE", 0}}, {0, 4, 0}};
    s[1] = {"Two", {{"TWO", 0}}, {0, 5, 0}};
    const std::string good = tav::tools::WriteUntaggedForm(s);
    // A negative word count in the second record: the first sentence stays, the load reports 0.
    std::string badCount = good;
    // text length, "One\r\nTwo", block length, first record (count, length, "ONE", value, 3 models)
    badCount[4 + 8 + 4 + (4 + 4 + 3 + 4 + 4 + 12) + 3] = '\x80';
    // The changed byte has index 4 + 8 + 4 + 31 + 3 = 50, the high byte of the second count, so 1
    // turns into 0x80000001, negative as a signed 32-bit number.
    EXPECT_EQ(Load(badCount), 0);
    EXPECT_STREQ(LocalEvalEngine_GetSentenceText(0), "One");
    // Every truncation is handled without crashing.
    for (size_t n = 0; n < good.size(); ++n) Load(good.substr(0, n));
    const std::string tagged = tav::tools::WriteTaggedForm({{"A", "B"}}, {{"A", {4}}});
    for (size_t n = 0; n < tagged.size(); ++n) Load(tagged.substr(0, n));
    // Tokens that are not numbers where a number is due, and a text without its closing zero.
    std::string notNumber = tagged;
    notNumber[20] = 'x';
    EXPECT_EQ(Load(notNumber), 0);
    std::string noZero = tagged;
    noZero.back() = ' ';
    EXPECT_EQ(Load(noZero), 1);
    EXPECT_STREQ(LocalEvalEngine_GetSentenceText(0), "A B ");

    EXPECT_EQ(LocalEvalEngine_LoadForms((dir_.dir() + "missing.dat").c_str()),
              LocalEvalEngine_kCannotOpen);
    // A failed open also clears the earlier forms: "A B " from the previous load is gone.
    EXPECT_STREQ(LocalEvalEngine_GetSentenceText(0), "");
    EXPECT_EQ(LocalEvalEngine_LoadForms(nullptr), LocalEvalEngine_kCannotOpen);
}

// The key depends only on the byte's position, so a second pass restores the data: 'H' (0x48) at
// position 0 becomes 0x12, then 0x48 again. One function can therefore both scramble and
// descramble.
void Xor(unsigned char* data, size_t size) {
    for (size_t i = 0; i < size; ++i) data[i] ^= static_cast<unsigned char>(0x5a + i);
}

TEST_F(FormsTest, DescramblerIsPluggable) {
    tav::tools::SetFormScrambler(&Xor);
    const std::string file = tav::tools::WriteTaggedForm({{"HELLO"}}, {});
    EXPECT_NE(Load(file),
              1 + 0 * LocalEvalEngine_GetSentenceWordCount(0));  // plain reading sees noise
    EXPECT_STRNE(LocalEvalEngine_GetSentenceText(0), "HELLO ");
    SetFormDescrambler(&Xor);
    EXPECT_EQ(Load(file), 1);
    EXPECT_STREQ(LocalEvalEngine_GetSentenceText(0), "HELLO ");
    std::vector<UntaggedSentence> s = {{"Hi there", {{"HI", 0}, {"THERE", 0}}, {0, 4, 5, 0}}};
    EXPECT_EQ(Load(tav::tools::WriteUntaggedForm(s)), 1);
    EXPECT_STREQ(LocalEvalEngine_GetSentenceText(0), "Hi there");
    EXPECT_EQ(LocalEvalEngine_GetSentenceWordCount(0), 2);
}

}  // namespace
