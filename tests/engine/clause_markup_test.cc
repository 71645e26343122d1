/*
 * Checks how clause text becomes HTML: words of the displayed content are paired with words of a
 * reference sentence and wrapped in numbered spans, while a leading label goes into a prefix span.
 * With empty patterns the pairing is word by word; with a content pattern, the captured group
 * pairs as one unit. An empty result means that no markup could be made. The narrow and wide
 * variants are pinned separately because they treat labels and unmatched words differently.
 */
#include <gtest/gtest.h>

#include "engine/item_text_renderer.h"

namespace {

std::string W(const std::string& word, int n = 0) {
    if (n == 0) return "<span dcn=\"1\" class=\"fmt_txt fmt_normal\">" + word + "</span>";
    return "<span dcn=\"" + std::to_string(n) + "\" class=\"fmt_txt fmt_normal\">" + word +
           "</span>";
}
// Nothing is escaped here, so a label with markup must be passed already escaped, as "&lt;b&gt;"
// is in the table.
std::string P(const std::string& label) {
    return "<span class=\"fmt_prefix\">" + label + "</span>";
}

TEST(ClauseMarkupTest, NarrowTable) {
    const struct {
        const char* what;
        const char* content;
        const char* contentPattern;
        const char* sentence;
        const char* sentencePattern;
        std::string expected;
    } cases[] = {
        {"plain words", "I like it.", "", "I LIKE IT", "",
         W("I") + " " + W("like") + " " + W("it") + "."},
        {"repeated words pair from the end", "No, no, no!", "", "NO NO", "",
         P("No,") + W("no") + ", " + W("no") + "!"},
        {"numbering prefix trimmed", "1. Good morning", "", "GOOD MORNING", "",
         P("1.") + W("Good") + " " + W("morning")},
        {"speaker label", "Tom:  Hello there", "", "HELLO THERE", "",
         P("Tom:") + W("Hello") + " " + W("there")},
        {"text after the colon", "Tom: (sadly) Hi", "", "HI", "", P("Tom:") + " (sadly)" + W("Hi")},
        {"word missing in plain mode", "Hello", "", "HELLO WORLD", "", ""},
        {"empty sentence", "Hello", "", "", "", ""},
        {"contraction group", "I'm fine", "(I'm)", "I am fine", "(I am)",
         W("I'm", 2) + " " + W("fine", 1)},
        {"sentence pattern misses, content matches", "I'm fine", "(I'm)", "I am fine", "(xyz)", ""},
        {"pattern mode falls back to the colon", "A: I'm fine", "(zzz)", "we are fine", "",
         P("A:") + " I'm fine"},
        {"dollar searched as at-sign", "It costs $5", "(\\$5)", "IT COSTS five dollars",
         "(five dollars)", W("It", 1) + " " + W("costs", 1) + " " + W("$5", 2)},
        {"package text is escaped", "<b>Hi</b> & bye", "", "HI BYE", "",
         P("&lt;b&gt;") + W("Hi") + "&lt;/b&gt; &amp; " + W("bye")},
        {"invalid pattern", "I'm fine", "(I'm", "I am fine", "(I am)", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ItemTextRenderer::MarkupClauseText(c.content, c.contentPattern, c.sentence,
                                                     c.sentencePattern),
                  c.expected)
            << c.what;
}

TEST(ClauseMarkupTest, WideVariantDiffers) {
    // Plain mode falls back to the colon; labels keep their spaces.
    EXPECT_EQ(ItemTextRenderer::MarkupActivityClauseText(L"Tom: Hello", L"", L"BYE", L""),
              L"<span class=\"fmt_prefix\">Tom:</span> Hello");
    // The space after "1." stays inside the prefix span, where the narrow variant drops it.
    EXPECT_EQ(ItemTextRenderer::MarkupActivityClauseText(L"1. Good", L"", L"GOOD", L""),
              L"<span class=\"fmt_prefix\">1. </span><span dcn=\"1\" class=\"fmt_txt "
              L"fmt_normal\">Good</span>");
    // Without a colon there is no label to fall back to, so an unmatched word gives an empty
    // result.
    EXPECT_EQ(ItemTextRenderer::MarkupActivityClauseText(L"Hello", L"", L"WORLD", L""), L"");
}

TEST(ClauseMarkupTest, OversizedPatternsAreRefused) {
    const std::string huge = "(" + std::string(600, 'a') + ")";
    EXPECT_EQ(ItemTextRenderer::MarkupClauseText("aaa", huge, "AAA", "(AAA)"), "");
    // Catastrophic backtracking patterns over long texts are not run at all.
    const std::string longText(5000, 'a');
    // The final "!" keeps $ from matching after the run of a's, so a backtracking search would try
    // every way of splitting the run.
    EXPECT_EQ(ItemTextRenderer::MarkupClauseText(longText + "!", "((a+)+)$", "x", "(x)"), "");
    // Nested and overlapping repetitions over short texts give up at the bound on a search's work
    // instead of running for hours.
    const std::string shortText = std::string(40, 'a') + "!";
    // The text holds no b, and each of the 40 a's can match by either branch: up to 2^40 paths
    // before failure.
    EXPECT_EQ(ItemTextRenderer::MarkupClauseText(shortText, "((a|a)*b)", "x", "(x)"), "");
    EXPECT_EQ(ItemTextRenderer::MarkupClauseText(shortText, "(((a*)*)*b)", "x", "(x)"), "");
    EXPECT_EQ(ItemTextRenderer::MarkupActivityClauseText(std::wstring(40, L'a') + L"!",
                                                         L"((a|aa)*b)", L"x", L"(x)"),
              L"");
}

}  // namespace
