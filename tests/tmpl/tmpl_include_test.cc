// Includes: where included files are looked up, how their text joins the structure, and the
// limits that keep a template inside its folder and out of endless self-inclusion.
#include <gtest/gtest.h>

#include "tests/tmpl/tmpl_test_util.h"
#include "tmpl/tmpl.h"

namespace {

TEST(TmplInclude, SplicedTextJoinsTheTemplate) {
    tmpltest::TemplateDir dir;
    dir.write("inc.tpl", "[<TMPL_VAR x>]\r\nnext");  // read in text mode: CR LF becomes LF
    dir.write("Case.tpl", "case");
    dir.write("sub/inc.tpl", "sub");
    dir.write("open.tpl", "<TMPL_IF x>yes");
    const auto set_x = [](tmpl::template_file& t) { t.get_var("x") = 1; };
    const std::pair<const char*, const char*> cases[] = {
        {"a<TMPL_INCLUDE inc.tpl>b", "a[1]\nnextb"},
        {"<TMPL_INCLUDE NAME=\"Case.tpl\">", "case"},  // the name keeps its case
        {"<TMPL_INCLUDE sub/inc.tpl>", "sub"},
        {"<TMPL_INCLUDE sub\\inc.tpl>", "sub"},
        // a block opened in the included text is closed after the include
        {"<TMPL_INCLUDE open.tpl></TMPL_IF>", "yes"},
        // an include between a block's tags is spliced in before the block is read
        {"<TMPL_IF x><TMPL_INCLUDE inc.tpl></TMPL_IF>", "[1]\nnext"},
        {"<TMPL_UNLESS x><TMPL_INCLUDE inc.tpl></TMPL_UNLESS>", ""},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(dir.render(text, set_x), expected) << text;
    }
}

TEST(TmplInclude, NestedIncludesResolveAgainstTheTemplatesOwnFolder) {
    tmpltest::TemplateDir dir;
    dir.write("sub/a.tpl", "a(<TMPL_INCLUDE b.tpl>)");
    dir.write("b.tpl", "top-b");
    dir.write("sub/b.tpl", "sub-b");
    EXPECT_EQ(dir.render("<TMPL_INCLUDE sub/a.tpl>"), "a(top-b)");
}

TEST(TmplInclude, ErrorLinesCountTheSplicedText) {
    tmpltest::TemplateDir dir;
    dir.write("inc.tpl", "x\r\ny");
    try {
        dir.render("a\r\n<TMPL_INCLUDE inc.tpl>\r\n</TMPL_IF>\r\n");
        FAIL() << "no error";
    } catch (const tmpl::syntax_ex& e) {
        EXPECT_EQ(e.detail(), "Unmatched 'IF' tag");
        EXPECT_EQ(e.line(), 3);  // the included CR LF became LF and ends no line
    }
}

TEST(TmplInclude, FilesThatCannotBeIncluded) {
    tmpltest::TemplateDir dir;
    dir.write("outside.tpl", "secret");
    const std::string outside = dir.path("outside.tpl");
    dir.write("web/sub/x.tpl", "x");
    const std::string cases[] = {
        "missing.tpl",
        "../outside.tpl",
        "sub/../../outside.tpl",
        "..\\outside.tpl",
        outside,  // absolute, outside the template's folder
        "sub",    // a folder
        std::string("sub/x.tpl") + std::string(1, '\0') +
            "../outside.tpl",  // a NUL would cut the name short
    };
    for (const auto& name : cases) {
        const std::string path = dir.write("web/page.tpl", "<TMPL_INCLUDE NAME=\"" + name + "\">");
        tmpl::template_file t(path);
        try {
            t.output();
            ADD_FAILURE() << name;
        } catch (const tmpl::runtime_ex& e) {
            EXPECT_STREQ(e.what(), "Could not open file for reading") << name;
            EXPECT_EQ(e.file(), path);
        }
    }
    // A lower-case keyword after TMPL_INCLUDE is read as the file name.
    tmpl::template_file t(dir.write("web/page.tpl", "<tmpl_include name=\"sub/x.tpl\">"));
    EXPECT_THROW(t.output(), tmpl::runtime_ex);
}

// 120 includes of the page itself: the second round has 48 MB of text and 1.7 million
// includes, whose splicing would need about 6 GB. The bound stops it during that round.
// Two includes of the page itself double the text each round: the bound stops it long before
// the nesting limit.
TEST(TmplInclude, IncludesThatMultiplyStopAtTheSizeBound) {
    tmpltest::TemplateDir dir;
    std::string text;
    for (int i = 0; i < 120; ++i) text += "<TMPL_INCLUDE NAME=page.tpl>";
    const std::string doubling =
        std::string(400, 'x') + "<TMPL_INCLUDE NAME=page.tpl><TMPL_INCLUDE NAME=page.tpl>";
    for (const std::string& page : {text, doubling}) {
        try {
            dir.render(page);
            ADD_FAILURE() << "no error";
        } catch (const tmpl::runtime_ex& e) {
            EXPECT_STREQ(e.what(), "Template too large with its includes");
        }
    }
}

TEST(TmplInclude, IncludeRootMayBeWidened) {
    tmpltest::TemplateDir dir;
    dir.write("common/head.tpl", "head");
    tmpl::template_file t(dir.write("pages/page.tpl", "<TMPL_INCLUDE \"../common/head.tpl\">"));
    EXPECT_THROW(t.output(), tmpl::runtime_ex);
    t.set_include_root(dir.dir().dir());
    EXPECT_EQ(t.output(), "head");
}

TEST(TmplInclude, SelfInclusionEndsWithAnError) {
    tmpltest::TemplateDir dir;
    dir.write("b.tpl", "b<TMPL_INCLUDE page.tpl>");
    for (const char* text : {"\r\n<TMPL_INCLUDE page.tpl>\r\n", "a<TMPL_INCLUDE b.tpl>\r\n"}) {
        try {
            dir.render(text);
            ADD_FAILURE() << text;
        } catch (const tmpl::syntax_ex& e) {
            EXPECT_STREQ(e.what(), "Include nesting too deep") << text;
        }
    }
    // Sixteen levels are fine.
    for (int i = 1; i < tmpl::template_file::kMaxIncludeDepth; ++i) {
        dir.write("l" + std::to_string(i) + ".tpl",
                  std::to_string(i) + "<TMPL_INCLUDE l" + std::to_string(i + 1) + ".tpl>");
    }
    dir.write("l" + std::to_string(tmpl::template_file::kMaxIncludeDepth) + ".tpl", "end");
    EXPECT_EQ(dir.render("<TMPL_INCLUDE l1.tpl>"), "123456789101112131415end");
}

}  // namespace
