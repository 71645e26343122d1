// Reading the tag language: the forms a tag may take, and every syntax error with its line.
#include <gtest/gtest.h>

#include "tests/tmpl/tmpl_test_util.h"
#include "tmpl/tmpl.h"

namespace {

struct ErrorCase {
    const char* text;
    const char* message;
    const char* detail;
    int line;
};

TEST(TmplSyntax, EveryErrorWithItsDetailAndLine) {
    const ErrorCase cases[] = {
        // "TMPL_" without a "<" before it, or not after the previous tag's ">"
        {"a\r\nb TMPL_VAR x>\r\n", "Malformed tag", "Could not locate opening bracket", 2},
        {"TMPL_VAR x>\r\n", "Malformed tag", "Could not locate opening bracket", 1},
        {"<TMPL_VAR a> TMPL_VAR b>\r\n", "Malformed tag", "Could not locate opening bracket", 1},
        {"<p>\r\n<TMPL_VAR x\r\n", "Malformed tag", "Could not locate closing bracket", 2},
        // words that cannot be read
        {"x\r\n<TMPL_VAR 1x>\r\n", "Malformed tag", "Could not parse tag", 2},
        {"<TMPL_VAR \"x>\r\n", "Malformed tag", "Could not parse tag", 1},
        {"<TMPL_VAR NAME=\"a>b\">\r\n", "Malformed tag", "Could not parse tag", 1},
        {"<!-- TMPL_VAR x -->\r\n", "Malformed tag", "Could not parse tag", 1},
        {"</TMPL_FOO>\r\n", "Malformed tag", "Improper tag termination", 1},
        {"<TMPL_VAR x ESCAPE=FOO>\r\n", "Malformed tag", "Escape mode 'FOO' is not supported", 1},
        {"<TMPL_VAR x ESCAPE=\"none\">\r\n", "Malformed tag", "Escape mode 'NONE' is not supported",
         1},
        {"<TMPL_VAR NAME=\"  \">\r\n", "Malformed tag", "Empty quoted value or word in tag", 1},
        {"<TMPL_VAR NAME=''>\r\n", "Malformed tag", "Empty quoted value or word in tag", 1},
        // blocks
        {"\r\n<TMPL_IF x>\r\n</TMPL_LOOP>\r\n", "Block not properly terminated",
         "'X' not terminated properly", 2},
        {"<TMPL_UNLESS x></TMPL_LOOP>\r\n", "Block not properly terminated",
         "'X' not terminated properly", 1},
        {"<TMPL_LOOP rows>\r\n", "Block not terminated", "'ROWS' not terminated", 1},
        {"<TMPL_IF x><TMPL_IF y></TMPL_IF>\r\n", "Block not terminated", "'X' not terminated", 1},
        // a word outside the table opens a block without an opening tag
        {"a\r\n<TMPL_FOO>\r\n", "Block not terminated", "'' not terminated", 0},
        {"<TMPL_FOO></TMPL_IF>\r\n", "Block not properly terminated",
         "'TMPL_FOO' not terminated properly", 1},
        // a line break between two words joins them into one word outside the table
        {"<TMPL_VAR\r\nNAME=x>\r\n", "Block not terminated", "'' not terminated", 0},
        // tags no node claims
        {"a\r\n</TMPL_IF>\r\n", "Unmatched tag", "Unmatched 'IF' tag", 2},
        {"<TMPL_ELSE>\r\n", "Unmatched tag", "Unmatched 'ELSE' tag", 1},
        {"<TMPL_IF x>a\r\n<TMPL_ELSE>b\r\n<TMPL_ELSE>c</TMPL_IF>\r\n", "Unmatched tag",
         "Unmatched 'ELSE' tag", 2},
        {"<TMPL_LOOP l><TMPL_ELSE><TMPL_ELSE></TMPL_LOOP>\r\n", "Unmatched tag",
         "Unmatched 'ELSE' tag", 1},
        {"<TMPL_ELSE y></TMPL_IF>\r\n", "Unmatched tag", "Unmatched 'ELSE' tag", 1},
        {"x</TMPL_VAR>\r\n", "Unmatched tag", "Unmatched 'VAR' tag", 1},
        // lines: LF-only text, and a tag after the last CR LF, are on line 0
        {"a\n<TMPL_IF x>\n", "Block not terminated", "'X' not terminated", 0},
        {"a\r\n<TMPL_IF x>", "Block not terminated", "'X' not terminated", 0},
        {"a\r\nb\r\nc\r\n</TMPL_LOOP>\r\n", "Unmatched tag", "Unmatched 'LOOP' tag", 4},
    };
    tmpltest::TemplateDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string path = dir.write("page.tpl", c.text);
        tmpl::template_file t(path);
        try {
            t.output();
            ADD_FAILURE() << "no error";
        } catch (const tmpl::syntax_ex& e) {
            EXPECT_STREQ(e.what(), c.message);
            EXPECT_EQ(e.detail(), c.detail);
            EXPECT_EQ(e.line(), c.line);
            EXPECT_EQ(e.file(), path);
        }
    }
}

struct FormCase {
    const char* text;
    const char* expected;
};

void SetFormVars(tmpl::template_file& t) {
    t.get_var("x") = "<x&>";
    t.get_var("tmpl_var") = "self";
    t.get_var("html") = "h";
    t.get_var(" lead") = "lead";
    t.get_var("1x") = "digit";
    t.get_var("t") = 1;
    t.get_var("f") = 0;
}

TEST(TmplSyntax, TagFormsReadAlike) {
    const FormCase cases[] = {
        {"<tmpl_var name=x>", "<x&>"},
        {"<Tmpl_Var X>", "<x&>"},
        {"<TMPL_VAR NAME = x>", "<x&>"},
        {"<TMPL_VAR NAME x>", "<x&>"},
        {"<TMPL_VAR NAME='x'>", "<x&>"},
        {"<TMPL_VAR NAME=\"x\">", "<x&>"},
        {"<TMPL_VAR x ESCAPE=HTML>", "&lt;x&amp;&gt;"},
        {"<TMPL_VAR ESCAPE=html NAME=x>", "&lt;x&amp;&gt;"},
        {"<TMPL_VAR x esc=\"xml\">", "&lt;x&amp;&gt;"},
        // a tag word alone names itself, and so does a lone escape word
        {"<TMPL_VAR>", "self"},
        {"<TMPL_VAR ESCAPE=HTML>", "h"},
        // quoted values may start with a digit, keep leading and lose trailing spaces
        {"<TMPL_VAR NAME=\"1x\">", "digit"},
        {"<TMPL_VAR NAME=\" lead  \">", "lead"},
        {"<TMPL_VAR never_set>", ""},
        // a line break beside a space is harmless
        {"<TMPL_IF\r\n t>a</TMPL_IF>", "a"},
        // closing tags: extra words ignored, IF and UNLESS close each other
        {"<TMPL_IF t>a</TMPL_IF t junk>", "a"},
        {"<TMPL_UNLESS f>a</TMPL_IF>", "a"},
        {"<TMPL_IF t>a</tmpl_unless>", "a"},
        {"<TMPL_IF t>a<TMPL_ELSE>b</TMPL_IF>", "a"},
        {"<TMPL_IF f>a<TMPL_ELSE>b</TMPL_IF>", "b"},
        {"<TMPL_UNLESS f>a<TMPL_ELSE>b</TMPL_UNLESS>", "a"},
        {"<TMPL_UNLESS t>a<TMPL_ELSE>b</TMPL_UNLESS>", "b"},
        {"<TMPL_IF never_set>a<TMPL_ELSE>b</TMPL_IF>", "b"},
        {"<TMPL_UNLESS never_set>a<TMPL_ELSE>b</TMPL_UNLESS>", "a"},
        {"<TMPL_IF t>1<TMPL_IF f>2<TMPL_ELSE>3</TMPL_IF>4</TMPL_IF>5", "1345"},
        // tags inside script; text without tags is left byte for byte
        {"<script>var s='<TMPL_VAR x ESCAPE=JS>';</script>",
         "<script>var s='\\u003Cx\\u0026\\u003E';</script>"},
        {"a\r\nb\n\xd6\xd0", "a\r\nb\n\xd6\xd0"},
    };
    tmpltest::TemplateDir dir;
    for (const auto& c : cases) {
        EXPECT_EQ(dir.render(c.text, SetFormVars), c.expected) << c.text;
    }
}

// Blocks nest up to the bound, whatever their kinds, and the package or page that nests them
// deeper (a few megabytes of IF tags used to take minutes to pair and then end the process in
// the expansion's recursion) fails with a syntax error at the first block too deep.
TEST(TmplSyntax, BlocksNestUpToTheBound) {
    const int bound = tmpl::template_file::kMaxBlockDepth;
    auto nested = [](int depth, const char* open, const char* close) {
        std::string text;
        for (int i = 0; i < depth; ++i) text += open;
        text += "x";
        for (int i = 0; i < depth; ++i) text += close;
        return text;
    };
    tmpltest::TemplateDir dir;
    const auto setup = [](tmpl::template_file& t) {
        t.get_var("t") = 1;
        tmpl::loop rows(1);
        t.get_var("rows") = rows;
    };
    EXPECT_EQ(dir.render(nested(bound, "<TMPL_IF t>", "</TMPL_IF>"), setup), "x");
    EXPECT_EQ(
        dir.render(nested(bound / 2, "<TMPL_IF t><TMPL_UNLESS f>", "</TMPL_UNLESS></TMPL_IF>"),
                   setup),
        "x");
    // Siblings do not add up.
    std::string wide;
    for (int i = 0; i < 10 * bound; ++i) wide += "<TMPL_IF t>a</TMPL_IF>";
    EXPECT_EQ(dir.render(wide, setup), std::string(10 * bound, 'a'));

    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"one too deep", nested(bound + 1, "<TMPL_IF t>", "</TMPL_IF>")},
        {"loops", "a\r\n" + nested(bound + 1, "<TMPL_LOOP rows>", "</TMPL_LOOP>")},
        {"300,000 deep", nested(300000, "<TMPL_IF t>", "</TMPL_IF>")},
        {"never closed", nested(300000, "<TMPL_UNLESS t>", "")},
    };
    for (const Case& c : cases) {
        const std::string path = dir.write("deep.tpl", c.text);
        tmpl::template_file t(path);
        setup(t);
        try {
            t.output();
            ADD_FAILURE() << c.what << ": no error";
        } catch (const tmpl::syntax_ex& e) {
            EXPECT_STREQ(e.what(), "Blocks nested too deep") << c.what;
            EXPECT_NE(e.detail().find("nested more than " + std::to_string(bound)),
                      std::string::npos)
                << c.what << ": " << e.detail();
        }
    }
}

}  // namespace
