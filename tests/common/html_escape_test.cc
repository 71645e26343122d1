// The one HTML escape: the five marks as entities, apostrophes kept where asked, every other
// byte (double-byte characters too) as it was, narrow and wide texts alike.
#include "common/html_escape.h"

#include <gtest/gtest.h>

namespace {

TEST(HtmlEscapeTest, EntitiesApostrophesAndOtherBytes) {
    struct Case {
        std::string text;
        std::string escaped;
        std::string keepingApostrophes;
    };
    const Case cases[] = {
        {"", "", ""},
        {"plain text", "plain text", "plain text"},
        {"a<b>&\"c\"'d'", "a&lt;b&gt;&amp;&quot;c&quot;&#39;d&#39;",
         "a&lt;b&gt;&amp;&quot;c&quot;'d'"},
        {"&amp;", "&amp;amp;", "&amp;amp;"},  // nothing is taken for an entity already
        {"\xC4\xE3\\\xBA\xC3", "\xC4\xE3\\\xBA\xC3", "\xC4\xE3\\\xBA\xC3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tav::HtmlEscape(c.text), c.escaped) << c.text;
        EXPECT_EQ(tav::HtmlEscape(c.text, false), c.keepingApostrophes) << c.text;
    }
    EXPECT_EQ(tav::HtmlEscape(std::wstring(L"don't <\x4F60>")), L"don&#39;t &lt;\x4F60&gt;");
    EXPECT_EQ(tav::HtmlEscape(std::wstring(L"don't"), false), L"don't");
}

}  // namespace
