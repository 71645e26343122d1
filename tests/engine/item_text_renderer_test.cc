/*
 * Checks how a package, a list.xml of items plus the sentence file it names, is turned into HTML.
 * An item's content is matched against the words of its sentence and the matched words are wrapped
 * in markup. One operation runs the items except the last through a template, while its _L2
 * counterpart returns a single clause's markup. The fixture writes packages under a temporary home
 * folder, and the renderer finds them by number or by activity id.
 */
#include "engine/item_text_renderer.h"

#include <gtest/gtest.h>

#include "engine/local_eval_engine.h"
#include "tests/support/temp_dir.h"
#include "tools/engine_model/form_writer.h"

namespace {

// The template engine ends each loop row with a line break; compare without them.
std::string Flat(std::string html) {
    std::erase(html, '\n');
    return html;
}

// The word is spelled as in the content, not as in the sentence (HELLO gives Hello), and
// punctuation stays outside the span.
std::string W(const std::string& word) {
    return "<span dcn=\"1\" class=\"fmt_txt fmt_normal\">" + word + "</span>";
}

class ItemTextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        LocalEvalEngine_Release();
        tpl_ = home_
                   .write("web/pop_reading_ifm_inner.fmt",
                          "<TMPL_LOOP CLAUSE_INFO>[<TMPL_VAR CLAUSE_ID>|<TMPL_VAR "
                          "CLAUSE_CONTENT><TMPL_VAR CLAUSE_BREAK>]"
                          "</TMPL_LOOP>")
                   .string();
    }
    // Sentences 0 and 1 are the clauses and 2 joins them. Tests add one item after those they
    // expect as rows, because the last item gets no row.
    void WritePackage(const std::string& folder, const std::string& items) {
        home_.write(
            folder + "/list.xml",
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><xml><data>allSen.dat</data><items>" +
                items + "</items></xml>");
        home_.write(folder + "/allSen.dat",
                    tav::tools::WriteTaggedForm(
                        {{"HELLO", "TOM"}, {"GOOD", "BYE"}, {"HELLO", "TOM", "GOOD", "BYE"}}, {}));
    }
    // The content goes in as raw XML, so callers must escape it themselves.
    static std::string Item(int id, const std::string& content, const std::string& extra = "") {
        return "<item><itemId>" + std::to_string(id) + "</itemId><content>" + content +
               "</content>" + extra + "</item>";
    }
    tavtest::TempDir home_;
    std::string tpl_;
};

TEST_F(ItemTextTest, UnitClausesRenderThroughTheTemplate) {
    WritePackage("unit_zip_dl/1/7", Item(0, "Hello, Tom.", "<isblock>Y</isblock>") +
                                        Item(1, "Good bye!", "<isblock>y</isblock>") +
                                        Item(2, "Hello, Tom. Good bye!"));
    const std::string html = Flat(ItemTextRenderer::GetInnerTplFmtHtml(tpl_, home_.dir(), 7, 1));
    // Three items give two rows. An isblock of Y adds the line break; the lower-case y of item 1
    // does not.
    EXPECT_EQ(html, "[0|" + W("Hello") + ", " + W("Tom") + ".<br/>][1|" + W("Good") + " " +
                        W("bye") + "!]");
    EXPECT_STREQ(LocalEvalEngine_GetSentenceText(0), "");  // no sentences left loaded
    EXPECT_EQ(ItemTextRenderer::GetInnerTplFmtHtml_L2(home_.dir(), 7, 1, 1),
              W("Good") + " " + W("bye") + "!");
    // The last item is found by the single-clause operation too.
    EXPECT_NE(ItemTextRenderer::GetInnerTplFmtHtml_L2(home_.dir(), 7, 2, 1), "");
    // Item 9 is not in the list. The folder numbers are passed in reverse, 7 and 1 for
    // unit_zip_dl/1/7, so a final 2 below points at a folder that was not written.
    EXPECT_EQ(ItemTextRenderer::GetInnerTplFmtHtml_L2(home_.dir(), 7, 9, 1), "");
    EXPECT_EQ(ItemTextRenderer::GetInnerTplFmtHtml(tpl_, home_.dir(), 7, 2), "");
    EXPECT_EQ(ItemTextRenderer::GetInnerTplFmtHtml_L2(home_.dir(), 7, 1, 2), "");
    EXPECT_EQ(ItemTextRenderer::GetInnerTplFmtHtml("", home_.dir(), 7, 1), "");
    EXPECT_EQ(ItemTextRenderer::GetInnerTplFmtHtml(tpl_, home_.dir(), 8, 1), "");  // no list
}

TEST_F(ItemTextTest, UnmatchedClauseShowsItsEscapedContent) {
    // A sentence word the content lacks: no markup, so the row shows the content itself, and the
    // single-clause operation answers nothing.
    WritePackage("unit_zip_dl/1/3", Item(1, "Good &lt;b&gt;day") + Item(2, "x"));
    EXPECT_EQ(Flat(ItemTextRenderer::GetInnerTplFmtHtml(tpl_, home_.dir(), 3, 1)),
              "[1|Good &lt;b&gt;day]");
    EXPECT_EQ(ItemTextRenderer::GetInnerTplFmtHtml_L2(home_.dir(), 3, 1, 1), "");
    // An item whose itemId is not a number reads the first sentence.
    WritePackage("unit_zip_dl/1/4", Item(0, "Hello Tom").replace(14, 1, "x") + Item(2, "x"));
    // The id digit sits at offset 14, after the 6 characters of the item tag and the 8 of the
    // itemId tag, so the id became x; the row still shows 0.
    EXPECT_EQ(Flat(ItemTextRenderer::GetInnerTplFmtHtml(tpl_, home_.dir(), 4, 1)),
              "[0|" + W("Hello") + " " + W("Tom") + "]");
}

TEST_F(ItemTextTest, ActivityPackagesStayInsideTheirFolder) {
    // The folder's spelling must match the one the renderer opens.
    WritePackage("unit_zip_dl/AcitivityRes/act1",
                 Item(0, "Hello Tom") + Item(1, "Good bye") + Item(2, "all"));
    EXPECT_EQ(Flat(ItemTextRenderer::GetActivityInnerTplFmtHtml(tpl_, home_.dir(), "act1")),
              "[0|" + W("Hello") + " " + W("Tom") + "][1|" + W("Good") + " " + W("bye") + "]");
    EXPECT_EQ(ItemTextRenderer::GetActivityInnerTplFmtHtml_L2(home_.dir(), "act1", 1),
              W("Good") + " " + W("bye"));
    WritePackage("unit_zip_dl/1/7", Item(0, "Hello Tom") + Item(1, "x"));
    // From the activity folder, "../1/7" would lead to the package just written, so an empty
    // answer there means the id was refused, not that the list was absent.
    for (const char* id : {"../1/7", "..", "a/b", ""}) {
        EXPECT_EQ(ItemTextRenderer::GetActivityInnerTplFmtHtml(tpl_, home_.dir(), id), "") << id;
        EXPECT_EQ(ItemTextRenderer::GetActivityInnerTplFmtHtml_L2(home_.dir(), id, 0), "") << id;
    }
}

}  // namespace
