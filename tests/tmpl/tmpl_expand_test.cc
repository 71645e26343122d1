// Expansion: truth values, loops with their counters and scoping, escapes, and output().
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "tests/tmpl/tmpl_test_util.h"
#include "tmpl/tmpl.h"

namespace {

using SetupFn = std::function<void(tmpl::template_file&)>;

constexpr const char* kTruth =
    "<TMPL_IF v>T<TMPL_ELSE>F</TMPL_IF>|<TMPL_UNLESS v>F<TMPL_ELSE>T</TMPL_UNLESS>";

TEST(TmplExpand, TruthOfPlainTexts) {
    const std::pair<const char*, bool> cases[] = {
        {"", false},
        {"0", false},
        {"00", false},
        {"0.0", false},
        {".", false},
        {" 0 ", false},
        {"0.00", false},
        {"\t0\r\n", false},
        {" ", false},
        {"000.", false},
        {"1", true},
        {"-0", true},
        {"0.5", true},
        {"false", true},
        {"no", true},
        {"1.0.0", true},
        {"0.0.1", true},
        {"..", true},
        {" 10 ", true},
        // One byte each.
        {"\t", false},
        {"\n", false},
        {"\r", false},
        {"a", true},
        {"9", true},
        {"-", true},
        {"+", true},
        {"\v", true},
    };
    tmpltest::TemplateDir dir;
    for (const auto& [text, truth] : cases) {
        const std::string out =
            dir.render(kTruth, [&](tmpl::template_file& t) { t.get_var("v") = text; });
        EXPECT_EQ(out, truth ? "T|T" : "F|F") << "'" << text << "'";
    }
}

TEST(TmplExpand, TruthOfLoopsAndMissingVariables) {
    tmpl::loop one_empty_row(1);
    tmpl::row_var(one_empty_row[0], "a") = "";
    const std::pair<SetupFn, bool> cases[] = {
        {[](tmpl::template_file&) {}, false},                                     // never set
        {[](tmpl::template_file& t) { t.get_var("v"); }, false},                  // no rows
        {[](tmpl::template_file& t) { t.get_var("v") = tmpl::loop(); }, false},   // empty loop
        {[&](tmpl::template_file& t) { t.get_var("v") = one_empty_row; }, true},  // cells empty
        {[](tmpl::template_file& t) { t.get_var("v") = tmpl::loop(1); }, true},   // row, no cells
        {[](tmpl::template_file& t) {
             auto& v = t.get_var("v");
             v = 0;
             v = 0;  // two rows make a loop
         },
         true},
        {[](tmpl::template_file& t) { t.get_var("v") = 0.0; }, false},
        {[](tmpl::template_file& t) { t.get_var("v") = false; }, false},
        {[](tmpl::template_file& t) { t.get_var("v") = true; }, true},
    };
    tmpltest::TemplateDir dir;
    int i = 0;
    for (const auto& [setup, truth] : cases) {
        EXPECT_EQ(dir.render(kTruth, setup), truth ? "T|T" : "F|F") << "case " << i;
        ++i;
    }
}

tmpl::loop Rows(std::initializer_list<std::pair<const char*, const char*>> cells) {
    tmpl::loop l;
    for (const auto& [name, text] : cells) {
        tmpl::row r;
        tmpl::row_var(r, name) = text;
        l.push_back(r);
    }
    return l;
}

constexpr const char* kCounters =
    "<TMPL_LOOP l><TMPL_VAR __COUNTER__>:<TMPL_VAR __FIRST__><TMPL_VAR __LAST__>"
    "<TMPL_VAR __ODD__><TMPL_VAR __EVEN__><TMPL_VAR __INNER__><TMPL_VAR __TOTAL__>"
    "<TMPL_VAR __COUNT__></TMPL_LOOP>|<TMPL_VAR __FIRST__>";

TEST(TmplExpand, LoopCountersPerRowAndOrdinaryOutside) {
    tmpltest::TemplateDir dir;
    EXPECT_EQ(dir.render(kCounters,
                         [](tmpl::template_file& t) {
                             t.get_var("l") = Rows({{"a", "1"}, {"a", "2"}, {"a", "3"}});
                         }),
              "1:1010031\n2:0001132\n3:0110033\n|");
    EXPECT_EQ(dir.render(kCounters,
                         [](tmpl::template_file& t) {
                             t.get_var("l") = Rows({{"a", "1"}});
                             t.get_var("__first__") =
                                 "top";  // a page variable of that name shows outside loops only
                         }),
              "1:1110011\n|top");
}

TEST(TmplExpand, LoopRowsEndWithLineFeeds) {
    tmpltest::TemplateDir dir;
    const SetupFn three = [](tmpl::template_file& t) {
        t.get_var("l") = Rows({{"n", "a"}, {"n", "b"}, {"n", "c"}});
    };
    EXPECT_EQ(dir.render("[<TMPL_LOOP l><TMPL_VAR n>\r\n</TMPL_LOOP>]", three),
              "[a\r\n\nb\r\n\nc\r\n\n]");
    EXPECT_EQ(dir.render("[<TMPL_LOOP l>x</TMPL_LOOP>]",
                         [](tmpl::template_file& t) { t.get_var("l") = tmpl::loop(); }),
              "[]");
    EXPECT_EQ(dir.render("[<TMPL_LOOP never_set>x</TMPL_LOOP>]"), "[]");
}

TEST(TmplExpand, PlainAndLoopVariablesInTheOtherRole) {
    tmpltest::TemplateDir dir;
    // A plain variable loops once and its body still sees the page's variables.
    EXPECT_EQ(dir.render("<TMPL_LOOP x>[<TMPL_VAR x>]</TMPL_LOOP>",
                         [](tmpl::template_file& t) { t.get_var("x") = "v"; }),
              "[v]\n");
    // Two assignments: the text is the first, a loop over it runs twice.
    EXPECT_EQ(dir.render("<TMPL_LOOP v>[<TMPL_VAR __COUNTER__>]</TMPL_LOOP><TMPL_VAR v>",
                         [](tmpl::template_file& t) {
                             auto& v = t.get_var("v");
                             v = 1;
                             v = 2;
                         }),
              "[1]\n[2]\n1");
    // A loop variable prints as the empty text.
    EXPECT_EQ(dir.render("[<TMPL_VAR l>]",
                         [](tmpl::template_file& t) {
                             t.get_var("l") = Rows({{"a", "1"}});
                         }),
              "[]");
}

TEST(TmplExpand, RowCellsHideOuterVariablesInsideTheRowOnly) {
    tmpltest::TemplateDir dir;
    EXPECT_EQ(dir.render("<TMPL_LOOP l><TMPL_VAR name>,<TMPL_IF flag>Y</TMPL_IF>;</TMPL_LOOP>"
                         "<TMPL_VAR name>",
                         [](tmpl::template_file& t) {
                             t.get_var("name") = "outer";
                             t.get_var("flag") = 1;
                             tmpl::loop l = Rows({{"name", "in"}, {"other", "x"}});
                             tmpl::row_var(l[0], "flag") = 0;
                             t.get_var("l") = l;
                         }),
              "in,;\nouter,Y;\nouter");
}

TEST(TmplExpand, NestedLoops) {
    const char* text =
        "<TMPL_LOOP units><TMPL_VAR unit>:"
        "<TMPL_LOOP items><TMPL_VAR unit>.<TMPL_VAR item>#<TMPL_VAR __COUNTER__>/"
        "<TMPL_VAR __TOTAL__> </TMPL_LOOP>"
        "<TMPL_VAR __COUNTER__></TMPL_LOOP>";
    tmpltest::TemplateDir dir;
    EXPECT_EQ(
        dir.render(
            text,
            [](tmpl::template_file& t) {
                tmpl::loop units;
                tmpl::row unit;
                tmpl::row_var(unit, "unit") = "u1";
                tmpl::row_var(unit, "items").set_loop_row(Rows({{"item", "a"}, {"item", "b"}}));
                units.push_back(unit);
                tmpl::row_var(unit, "unit") = "u2";
                tmpl::row_var(unit, "items").set_loop_row(Rows({{"item", "c"}}));
                units.push_back(unit);
                t.get_var("units") = units;
            }),
        "u1:u1.a#1/2 \nu1.b#2/2 \n1\nu2:u2.c#1/1 \n2\n");
}

TEST(TmplExpand, CellWithTextAndNestedLoopActsAsItsText) {
    tmpltest::TemplateDir dir;
    EXPECT_EQ(dir.render("<TMPL_LOOP l>[<TMPL_VAR c>|<TMPL_LOOP c><TMPL_VAR __TOTAL__></TMPL_LOOP>]"
                         "</TMPL_LOOP>",
                         [](tmpl::template_file& t) {
                             tmpl::loop l(1);
                             tmpl::value& c = tmpl::row_var(l[0], "c");
                             c.set_loop_row(tmpl::loop(3));
                             c = "text";
                             t.get_var("l") = l;
                         }),
              "[text|1\n]\n");
}

TEST(TmplExpand, ConditionsAroundAndInsideLoops) {
    const char* text =
        "<TMPL_IF show><TMPL_LOOP l><TMPL_IF flag>Y<TMPL_ELSE>N</TMPL_IF>"
        "<TMPL_UNLESS __LAST__>,</TMPL_UNLESS></TMPL_LOOP></TMPL_IF>";
    auto setup = [](int show) {
        return [show](tmpl::template_file& t) {
            t.get_var("show") = show;
            t.get_var("l") = Rows({{"flag", "1"}, {"flag", "0"}});
        };
    };
    tmpltest::TemplateDir dir;
    EXPECT_EQ(dir.render(text, setup(1)), "Y,\nN\n");
    EXPECT_EQ(dir.render(text, setup(0)), "");
}

TEST(TmplExpand, InsertedTextIsNeverReadAsTags) {
    tmpltest::TemplateDir dir;
    EXPECT_EQ(dir.render("<TMPL_VAR x>|<TMPL_LOOP l><TMPL_VAR c></TMPL_LOOP>",
                         [](tmpl::template_file& t) {
                             t.get_var("x") = "<TMPL_VAR y> TMPL_";
                             t.get_var("y") = "no";
                             t.get_var("l") = Rows({{"c", "</TMPL_LOOP>"}});
                         }),
              "<TMPL_VAR y> TMPL_|</TMPL_LOOP>\n");
}

TEST(TmplExpand, ElseDirectlyInsideALoopIsLiteral) {
    tmpltest::TemplateDir dir;
    EXPECT_EQ(dir.render("<TMPL_LOOP l>a<tmpl_else>b</TMPL_LOOP>",
                         [](tmpl::template_file& t) {
                             t.get_var("l") = Rows({{"x", ""}});
                         }),
              "a<tmpl_else>b\n");
}

struct EscapeCase {
    const char* mode;
    const char* input;
    const char* expected;
};

TEST(TmplExpand, Escapes) {
    const EscapeCase cases[] = {
        {"", "<a href=\"x\">&'", "<a href=\"x\">&'"},
        {"ESCAPE=HTML", "&\"'<>x", "&amp;&quot;&#39;&lt;&gt;x"},
        {"ESCAPE=HTML", "'12", "&#39;12"},
        {"ESC=XML", "&amp;", "&amp;amp;"},
        {"ESCAPE=JS", "\\'\"\n\r", "\\u005C\\u0027\\u0022\\n\\r"},
        {"ESCAPE=JAVASCRIPT", "a\\nb", "a\\u005Cnb"},
        {"ESCAPE=URL", "a b", "a+b"},
        {"ESCAPE=URL", "\xe4\xb8\xad", "%E4%B8%AD"},  // one Chinese character in UTF-8
        {"ESCAPE=URL", "Az09-_.~/%", "Az09%2D%5F%2E%7E%2F%25"},
        {"ESCAPE=URL", "\xff\x01 z\x7f", "%FF%01+z%7F"},
        {"ESCAPE=HTML", "\xd6\xd0<", "\xd6\xd0&lt;"},  // code-page bytes pass
    };
    tmpltest::TemplateDir dir;
    for (const auto& c : cases) {
        const std::string text = std::string("<TMPL_VAR v ") + c.mode + ">";
        EXPECT_EQ(dir.render(text, [&](tmpl::template_file& t) { t.get_var("v") = c.input; }),
                  c.expected)
            << c.mode << " " << c.input;
    }
}

// Each byte is escaped on its own, whatever stands around it: a text of all 256 byte values,
// started at each offset of an eight-byte step, comes out as the escapes of its bytes one by
// one (escapes work on a word of bytes at a time; a byte misplaced in the word would show).
TEST(TmplExpand, EscapeOfATextIsTheEscapesOfItsBytes) {
    tmpltest::TemplateDir dir;
    for (const char* mode : {"HTML", "JS", "URL"}) {
        SCOPED_TRACE(mode);
        const std::string text = std::string("[<TMPL_VAR v ESCAPE=") + mode + ">]";
        auto escaped = [&](const std::string& value) {
            const std::string page =
                dir.render(text, [&](tmpl::template_file& t) { t.get_var("v") = value; });
            return page.substr(1, page.size() - 2);
        };
        std::string all_bytes;
        std::vector<std::string> one_by_one;
        for (int b = 0; b < 256; ++b) {
            all_bytes += static_cast<char>(b);
            one_by_one.push_back(escaped(std::string(1, static_cast<char>(b))));
        }
        for (size_t offset = 0; offset < 9; ++offset) {
            const std::string value = all_bytes.substr(offset) + all_bytes.substr(0, offset);
            std::string expected;
            for (char c : value) expected += one_by_one[static_cast<unsigned char>(c)];
            EXPECT_EQ(escaped(value), expected) << "offset " << offset;
            // The text cut short so that it ends inside a word.
            const std::string part = value.substr(0, 8 + offset);
            std::string expected_part;
            for (char c : part) expected_part += one_by_one[static_cast<unsigned char>(c)];
            EXPECT_EQ(escaped(part), expected_part) << "offset " << offset;
        }
    }
}

// What a value does to the page around it, read as a browser reads it. Bytes 0x81..0xFE open
// a double-byte character of the code page and take the next byte with them (a GBK page), so
// a backslash or quote in that place is no longer what it looks like.
enum class Context { kHtml, kScript, kUrl };

// True when the inserted text can end nothing around it: no markup or quote byte, every
// entity one of the five, and in script each backslash followed by a letter or digit even
// when a double-byte character ends right before it.
bool Inert(const std::string& text, Context context) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (context == Context::kUrl) {
            if (!std::isalnum(b) && b != '+' && b != '%') return false;
            continue;
        }
        if (b >= 0x81 && b <= 0xFE) {
            // The pair is one character; what follows it is read on its own.
            ++i;
            continue;
        }
        if (b == '<' || b == '>' || b == '"' || b == '\'') return false;
        if (context == Context::kScript &&
            (b == '&' || (b == '\\' && (i + 1 == text.size() ||
                                        !std::isalnum(static_cast<unsigned char>(text[i + 1]))))))
            return false;
    }
    return true;
}

// The value the page's reader gets back from the inserted text.
std::string Decode(const std::string& text, Context context) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (context == Context::kHtml && c == '&') {
            static const std::pair<const char*, char> kEntities[] = {
                {"&amp;", '&'}, {"&quot;", '"'}, {"&#39;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}};
            bool found = false;
            for (const auto& [entity, plain] : kEntities) {
                if (text.compare(i, std::strlen(entity), entity) == 0) {
                    out += plain;
                    i += std::strlen(entity) - 1;
                    found = true;
                    break;
                }
            }
            if (!found) out += c;
        } else if (context == Context::kScript && c == '\\' && i + 1 < text.size()) {
            const char e = text[++i];
            if (e == 'n')
                out += '\n';
            else if (e == 'r')
                out += '\r';
            else if (e == 'u') {
                out += static_cast<char>(std::stoi(text.substr(i + 1, 4), nullptr, 16));
                i += 4;
            } else
                out += e;
        } else if (context == Context::kUrl && c == '%') {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else if (context == Context::kUrl && c == '+') {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

// Hostile texts from outside (package titles, server messages, pupil names, failed addresses)
// in each place a template puts a value: element text and quoted attribute (HTML escape), a
// script string in a script element or in an event attribute (script escape), a query value
// of a link (URL escape). Each must come out as the same text and break nothing around it.
TEST(TmplExpand, HostileValuesStayInsideTheirPlace) {
    struct Place {
        const char* before;
        const char* mode;
        const char* after;
        Context context;
    };
    const Place places[] = {
        {"<p>", "HTML", "</p>", Context::kHtml},
        {"<p title=\"", "HTML", "\">t</p>", Context::kHtml},
        {"<a href='", "HTML", "'>t</a>", Context::kHtml},
        {"<script>var s='", "JS", "';</script>", Context::kScript},
        {"<script>var s=\"", "JAVASCRIPT", "\";</script>", Context::kScript},
        {"<a onclick=\"play('", "JS", "')\">t</a>", Context::kScript},
        {"<a href=\"/p?q=", "URL", "\">t</a>", Context::kUrl},
    };
    const std::string values[] = {
        "Unit 3 <b>Animals</b> & \"Pets\"",    // a package title with markup
        "</script><script>alert(1)</script>",  // a server message
        "\"><img src=x onerror=alert(1)>",     // an attribute break
        "' onmouseover='alert(1)' x='",        // a single-quoted attribute break
        "&quot;);alert(1);//",                 // an entity the attribute decodes first
        "\\'+alert(1)+\\'",                    // backslashes before quotes
        "\x9c\x5c';alert(1);//",               // a GBK character whose trail byte is "\"
        "\xd5\xc5\xc8\xfd\\",                  // a pupil name that ends in a backslash
        "javascript:alert(1)",                 // a failed address
        "<!--<script>",                        // a comment opener in script
        "line\r\nbreak\n",                     // line breaks end a script string
        std::string("nul\0byte", 8),           // a zero byte
        std::string(70000, '<'),               // over-long
    };
    tmpltest::TemplateDir dir;
    for (const Place& p : places) {
        for (const std::string& value : values) {
            SCOPED_TRACE(std::string(p.before) + " " + value.substr(0, 40));
            const std::string page =
                dir.render(std::string(p.before) + "<TMPL_VAR v ESCAPE=" + p.mode + ">" + p.after,
                           [&](tmpl::template_file& t) { t.get_var("v") = value; });
            const size_t before = std::strlen(p.before), after = std::strlen(p.after);
            ASSERT_GE(page.size(), before + after);
            ASSERT_EQ(page.compare(0, before, p.before), 0);
            ASSERT_EQ(page.compare(page.size() - after, after, p.after), 0);
            const std::string inserted = page.substr(before, page.size() - before - after);
            EXPECT_TRUE(Inert(inserted, p.context)) << inserted.substr(0, 200);
            EXPECT_EQ(Decode(inserted, p.context), value);
        }
    }
    // Without an escape the value is the template's own markup, placed as it is.
    EXPECT_EQ(dir.render("<div><TMPL_VAR v></div>",
                         [](tmpl::template_file& t) { t.get_var("v") = "<b>x</b>"; }),
              "<div><b>x</b></div>");
}

TEST(TmplExpand, OutputReadsTheFileAnewOnEveryCall) {
    tmpltest::TemplateDir dir;
    const std::string path = dir.write("page.tpl", "a\r\n<TMPL_VAR x>\r\n");
    tmpl::template_file t(path);
    t.get_var("x") = "1";
    EXPECT_EQ(t.output(), "a\r\n1\r\n");

    dir.write("page.tpl", "<TMPL_IF x>");
    EXPECT_THROW(t.output(), tmpl::syntax_ex);

    dir.write("page.tpl", "b<TMPL_VAR x>");
    EXPECT_EQ(t.output(), "b1");  // the failed call left nothing behind
}

TEST(TmplExpand, TemplateThatCannotBeRead) {
    tmpltest::TemplateDir dir;
    std::filesystem::create_directory(dir.dir().path() / "folder.tpl");
    for (const std::string& path : {dir.path("missing.tpl"), dir.path("folder.tpl")}) {
        tmpl::template_file t(path);
        try {
            t.output();
            ADD_FAILURE() << path;
        } catch (const tmpl::runtime_ex& e) {
            EXPECT_STREQ(e.what(), "Could not open template file");
            EXPECT_EQ(e.file(), path);
        }
    }
}

// Loops that multiply: a loop inside a loop of the same name runs over the outer rows again at
// every level (3^50 rows for fifty levels of three rows), and a short body put over a million
// rows writes more than a page could hold. Each fails at once as a template that expands too
// large and leaves no page behind, and a sound page renders after it; a loop of many
// rows within the bounds renders in full.
TEST(TmplExpand, LoopsThatMultiplyFailAsTooLargeAndSoundPagesRenderInFull) {
    tmpltest::TemplateDir dir;
    std::string nested;
    for (int i = 0; i < 50; ++i) nested += "<TMPL_LOOP L>";
    nested += "x";
    for (int i = 0; i < 50; ++i) nested += "</TMPL_LOOP>";
    const std::string body(200, 'b');
    struct Case {
        const char* what;
        std::string text;
        std::size_t rows;
    };
    const Case cases[] = {
        {"nested loops of one name", nested, 3},
        {"a page of more than the output bound", "<TMPL_LOOP L>" + body + "</TMPL_LOOP>",
         tmpl::template_file::kMaxOutputSize / body.size() + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.write(std::string(c.what).substr(0, 6) + ".tpl", c.text);
        tmpl::template_file t(path);
        t.get_var("L") = tmpl::loop(c.rows);
        try {
            t.output();
            ADD_FAILURE() << "expanded";
        } catch (const tmpl::runtime_ex& e) {
            EXPECT_STREQ(e.what(), "Template expands too large");
            EXPECT_EQ(e.file(), path);
        }
        const std::string sound = dir.write("sound.tpl", "<TMPL_LOOP L>r</TMPL_LOOP>");
        tmpl::template_file again(sound);
        again.get_var("L") = tmpl::loop(2);
        EXPECT_EQ(again.output(), "r\nr\n");
    }
    const std::string many = dir.write("many.tpl", "<TMPL_LOOP L>row</TMPL_LOOP>");
    tmpl::template_file t(many);
    t.get_var("L") = tmpl::loop(100000);
    EXPECT_EQ(t.output().size(), 100000u * 4);
}

}  // namespace
