/*
 * Checks the steps that turn reference text into plain words: cleaning marks out of the text,
 * settling which apostrophes and commas stay, and spelling digits as English words from small
 * lookup tables. Each test runs a table of inputs through static functions that share no state, so
 * a row can be added or changed without touching the others. Spaces count in the comparisons,
 * including doubled and trailing ones.
 */
#include "engine/ref_text_normalizer.h"

#include <gtest/gtest.h>

#include "engine/number_words.h"

namespace {

// Some marks become a space and others vanish: the full stop in "fine." leaves a space, while line
// breaks, tabs and brackets leave nothing, so "one" and "two" on separate lines join. Speaker
// labels such as "M:" go as well. Literals are split after the byte escapes because a hex escape
// takes in every hex digit that follows, such as the 5 or the b.
TEST(RefTextNormalizerTest, NormalizeTable) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Hello World 123 it's, a;b:c", "Hello World 123 it's, a;b:c"},
        {"I am fine.", "I am fine "},
        {"M: Hi! W: Hello?", " Hi   Hello "},
        {"one\ntwo\tthree\r\n", "onetwothree"},
        {"well-known \"x\" (a) [b]", "well known  x  a b"},
        {"\xA3\xA4"
         "5",
         "yuan 5"},
        {"M\xA3\xBA"
         "go",
         "M:go"},  // the full-width colon is converted after the marks are removed
        {"a\xA3\xAC"
         "b\xA1\xA3"
         "c\xA3\xBF"
         "d\xA3\xA1",
         "a b c d "},
        {"\xA1\xAE"
         "don\xA1\xAF"
         "t\xA1\xAD\xA1\xB0"
         "x\xA1\xB1",
         "dontx"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(RefTextNormalizer::Normalize(c.in), c.out) << c.in;
}

// An apostrophe stays between two letters and a comma between two digits. Elsewhere the mark
// becomes a space, but at the very start of the text it is dropped: "end'" gives "end " and "'tis"
// gives "tis". Each function leaves the other's mark alone.
TEST(RefTextNormalizerTest, FixMarksTable) {
    const struct {
        const char* in;
        const char* apostrophes;
        const char* commas;
    } cases[] = {
        {"don't", "don't", "don't"},
        {"the boys' toys", "the boys  toys", "the boys' toys"},
        {"'tis", "tis", "'tis"},
        {"end'", "end ", "end'"},
        {"a'b'c", "a'b'c", "a'b'c"},  // each mark judged by its own neighbours
        {"1,000,000", "1,000,000", "1,000,000"},
        {"yes, no", "yes, no", "yes  no"},
        {"1,2,3", "1,2,3", "1,2,3"},
        {",,x", ",,x", "x"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RefTextNormalizer::FixLetterApostrophes(c.in), c.apostrophes) << c.in;
        EXPECT_EQ(RefTextNormalizer::FixDigitCommas(c.in), c.commas) << c.in;
    }
}

// Leading zeros are silent, so "007" is "seven" and "00" is empty; a lone "0" is "zero". A group
// of three zeros names no scale: "2000100" has no "thousand". Anything but digits is refused,
// grouping commas included, while empty input gives empty output.
TEST(RefTextNormalizerTest, NumberToWordsTable) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"0", "zero"},
        {"00", ""},
        {"007", "seven"},
        {"10", "ten"},
        {"20", "twenty"},
        {"21", "twenty-one"},
        {"105", "one hundred five"},
        {"115", "one hundred fifteen"},
        {"1000", "one thousand"},
        {"12345", "twelve thousand three hundred forty-five"},
        {"100000", "one hundred thousand"},
        {"1000000", "one million"},
        {"2000100", "two million one hundred"},
        {"100100000", "one hundred million one hundred thousand"},
        {"23000", "twenty-three thousand"},
        {"13000", "thirteen thousand"},
        {"500000", "five hundred thousand"},
        {"1000000000000000", "one quadrillion"},
        {"", ""},
        {"1.5", "invalid input"},
        {"-3", "invalid input"},
        {"1,000", "invalid input"},
        {" 1", "invalid input"},
    };
    for (const auto& c : cases) EXPECT_EQ(RefTextNormalizer::NumberToWords(c.in), c.out) << c.in;
    // 52 digits are 17 groups of three and one digit over, so the leading 1 stands at 10^51, a
    // sexdecillion. Just the first 25 characters are compared; one digit more is refused.
    EXPECT_EQ(RefTextNormalizer::NumberToWords(std::string(52, '1')).substr(0, 25),
              "one sexdecillion one hund");
    EXPECT_EQ(RefTextNormalizer::NumberToWords(std::string(53, '1')), "too long input");
}

TEST(NumberWordsTest, Tables) {
    using namespace tav::engine;
    EXPECT_EQ(UnitWord(0), "zero");
    EXPECT_EQ(UnitWord(19), "nineteen");
    // From 20 on the index no longer equals the number: 20 is "twenty" but 27 is "seventy", and
    // the gaps between give an empty word.
    EXPECT_EQ(UnitWord(20), "twenty");
    EXPECT_EQ(UnitWord(21), "");
    EXPECT_EQ(UnitWord(22), "");
    EXPECT_EQ(UnitWord(27), "seventy");
    EXPECT_EQ(UnitWord(30), "");
    // The argument is the tens digit: 7 gives the same word as UnitWord(27), but 2 matches
    // UnitWord(20), as UnitWord(22) is empty. 1 has no word because the teens are in the unit
    // table.
    EXPECT_EQ(TensWord(7), "seventy");
    EXPECT_EQ(TensWord(2), "twenty");
    EXPECT_EQ(TensWord(1), "");
    const struct {
        int position;
        const char* word;
    } scales[] = {{0, ""},
                  {1, ""},
                  {2, "hundred"},
                  {3, "thousand"},
                  {4, "thousand"},
                  {5, ""},
                  {6, "million"},
                  {8, ""},
                  {11, ""},
                  {14, " "},
                  {17, ""},
                  {51, "sexdecillion"},
                  {52, "sexdecillion"},
                  {54, ""},
                  {55, ""}};
    // Positions count digits from the right, starting at 0. Both 3 and 4 give "thousand", while 5,
    // the hundreds digit of that group, gives nothing.
    for (const auto& s : scales) EXPECT_EQ(ScaleWord(s.position), s.word) << s.position;
}

}  // namespace
