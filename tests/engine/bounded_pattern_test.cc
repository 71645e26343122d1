// Patterns over outside text: on short texts the bounded road answers what the standard
// library's ECMAScript engine answers (the forms the program's patterns rely on); on long ones
// it answers at all, where the standard engine recurses once per character.
#include "engine/bounded_pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/regex_match.h"

namespace {

using Pattern = tav::BoundedPattern<std::string>;

struct Case {
    const char* pattern;
    const char* text;
};

// The patterns the program runs over evaluator output and package sentences, and their corners.
const Case kCases[] = {
    {"\\b([A-Za-z0-9]+)([-]{1})([A-Za-z0-9]+)\\b", "a well-known x-ray, 3-4 -x- re-re-enter"},
    {"\\d+((\\.\\d+)|(\\:\\d+))?", "at 10:30 pay 2.5 or 7. then 12:x"},
    {"^([ ]*)(([A-Z]?)([A-Za-z']+)([ ]*)){1,3}([:]{1})([ ]*)", "  Mr Tom Smith: hello: there"},
    {"^([ ]*)(([A-Z]?)([A-Za-z']+)([ ]*)){1,3}([:]{1})([ ]*)", "One two three four: no"},
    {"^([ ]*)(([A-Z]{1})([a-z']+)([ ]*)){1,2}([:]{1})([ ]*)", "TomSmith: hi"},
    {"^([ ]*)(([A-Z]{1})([a-z']+)([ ]*)){1,2}([:]{1})([ ]*)", "tom: hi"},
    {"((\\s)*)(([A-Za-z]+))((\\s)*)", " apple\t"},
    {"((\\s)*)(([A-Za-z]+))((\\s)*)", "an apple"},
    {"result:  Part A a(.+)b(.+)c(.+)", "result:  Part A a 1 b 2 b c 3 c 4"},
    {"output:(.+)", "output:1\r2"},
    {"x*", "abc"},
};

TEST(BoundedPatternTest, AnswersAsTheStandardEngineOnShortTexts) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.pattern) + " on " + c.text);
        const Pattern bounded(c.pattern);
        ASSERT_TRUE(bounded.valid());
        const std::string text = c.text;

        std::vector<std::string> standard;  // the groups of the standard engine's match
        std::vector<std::string> groups;
        ASSERT_EQ(bounded.MatchWhole(text, &groups),
                  tavtest::RegexMatch(text, c.pattern, &standard));
        for (std::size_t g = 0; g < groups.size(); ++g)
            EXPECT_EQ(groups[g], g < standard.size() ? standard[g] : "") << g;

        std::vector<std::string> all;
        for (const auto& m : tavtest::RegexFindAll(text, c.pattern)) all.push_back(m[0]);
        EXPECT_EQ(bounded.FindAll(text), all);
        for (const char* replacement : {"", "$1 $3", "[$&]", "$$"})
            EXPECT_EQ(bounded.ReplaceAll(text, replacement),
                      tavtest::RegexReplace(text, c.pattern, replacement))
                << replacement;
    }
}

TEST(BoundedPatternTest, LongTextsAreAnsweredAndBrokenPatternsMatchNothing) {
    const std::string letters(100000, 'a');
    const Pattern word("((\\s)*)(([A-Za-z]+))((\\s)*)");
    EXPECT_TRUE(word.MatchWhole(" " + letters + " "));
    const Pattern hyphen("\\b([A-Za-z0-9]+)([-]{1})([A-Za-z0-9]+)\\b");
    EXPECT_EQ(hyphen.ReplaceAll(letters + "-b", "$1 $3"), letters + " b");
    const Pattern number("\\d+((\\.\\d+)|(\\:\\d+))?");
    EXPECT_EQ(number.FindAll(std::string(100000, '7')),
              std::vector<std::string>{std::string(100000, '7')});
    // Three greedy groups over a long line: answered, a match or not.
    const Pattern line("x(.+)y(.+)z(.+)");
    (void)line.MatchWhole("x" + letters + "y" + letters + "z" + letters);
    EXPECT_FALSE(line.MatchWhole("x" + letters));

    const Pattern broken("([a-");
    EXPECT_FALSE(broken.valid());
    EXPECT_FALSE(broken.MatchWhole("a"));
    EXPECT_TRUE(broken.FindAll("a").empty());
    EXPECT_EQ(broken.ReplaceAll("abc", "x"), "abc");
}

}  // namespace
