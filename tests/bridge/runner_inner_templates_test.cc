// Inner item templates: the service object's four entry points over the engine's item-text
// renderer, with their preconditions (local engine ready, inner template file present), and the
// queries and `app` functions that hand their HTML to the page.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tavurin/runner/tav_runner.h"
#include "tests/bridge/app_page_fixture.h"
#include "tests/bridge/query_fixture.h"
#include "tests/support/temp_dir.h"
#include "tools/engine_model/form_writer.h"

namespace {

constexpr const char* kTemplate = "web/pop_reading_ifm_inner.fmt";

// The template engine ends each loop row with a line break; compare without them.
std::string Flat(std::string html) {
    std::erase(html, '\n');
    return html;
}

std::string W(const std::string& word) {
    return "<span dcn=\"1\" class=\"fmt_txt fmt_normal\">" + word + "</span>";
}

// A unit package (unit type 1, id 7), a contest activity package ("act1") and the inner
// template in a program folder.
void WritePackages(const tavtest::TempDir& home) {
    home.write(kTemplate,
               "<TMPL_LOOP CLAUSE_INFO>[<TMPL_VAR CLAUSE_ID>|<TMPL_VAR CLAUSE_CONTENT>"
               "<TMPL_VAR CLAUSE_BREAK>]</TMPL_LOOP>");
    const std::string items =
        "<item><itemId>0</itemId><content>Hello, Tom.</content><isblock>Y</isblock></item>"
        "<item><itemId>1</itemId><content>Good bye!</content></item>"
        "<item><itemId>2</itemId><content>Hello, Tom. Good bye!</content></item>";
    // The last item is the whole passage, which the whole-item fragment leaves out.
    const std::string form = tav::tools::WriteTaggedForm(
        {{"HELLO", "TOM"}, {"GOOD", "BYE"}, {"HELLO", "TOM", "GOOD", "BYE"}}, {});
    for (const char* folder : {"unit_zip_dl/1/7", "unit_zip_dl/AcitivityRes/act1"}) {
        home.write(std::string(folder) + "/list.xml",
                   "<?xml version=\"1.0\" encoding=\"utf-8\"?><xml><data>allSen.dat</data><items>" +
                       items + "</items></xml>");
        home.write(std::string(folder) + "/allSen.dat", form);
    }
}

const std::string kAll =
    "[0|" + W("Hello") + ", " + W("Tom") + ".<br/>][1|" + W("Good") + " " + W("bye") + "!]";
const std::string kClause1 = W("Good") + " " + W("bye") + "!";

class InnerTemplateTest : public tavtest::TavHomeTest {
  protected:
    void SetUp() override {
        runner.SetAppDir(home().dir());
        WritePackages(home());
    }
    // The four entry points as one line: whole unit | unit clause 1 | activity | clause 1.
    std::string All() {
        return Flat(runner.GetInnerTplFmtHtml(7, 1)) + " | " +
               runner.GetInnerTplFmtHtml_L2(7, 1, 1) + " | " +
               Flat(runner.GetActivityInnerTplFmtHtml("act1")) + " | " +
               runner.GetActivityInnerTplFmtHtml_L2("act1", 1);
    }

    tavtest::ScopedEnv codepage_{"TAV_CODEPAGE", "CP936"};
    TavRunner runner;
};

TEST_F(InnerTemplateTest, NothingBeforeTheLocalEngineIsReady) {
    EXPECT_EQ(All(), " |  |  | ");
    runner.SetLocalEngineReady(true);
    EXPECT_EQ(All(), kAll + " | " + kClause1 + " | " + kAll + " | " + kClause1);
}

TEST_F(InnerTemplateTest, WithoutTheTemplateOnlyTheSingleClausesAreMade) {
    runner.SetLocalEngineReady(true);
    std::filesystem::remove(home().path() / kTemplate);
    EXPECT_EQ(All(), " | " + kClause1 + " |  | " + kClause1);
    // What the renderer refuses stays refused: other unit types, unknown clauses, names
    // outside the activity folder.
    EXPECT_EQ(runner.GetInnerTplFmtHtml_L2(7, 1, 2), "");
    EXPECT_EQ(runner.GetInnerTplFmtHtml_L2(7, 9, 1), "");
    EXPECT_EQ(runner.GetActivityInnerTplFmtHtml_L2("../1/7", 1), "");
}

TEST_F(InnerTemplateTest, WithoutAProgramFolderNothingIsMade) {
    TavRunner bare;
    bare.SetLocalEngineReady(true);
    // The working folder holds a template and a package, but only the program folder counts.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(home().path());
    EXPECT_EQ(bare.GetInnerTplFmtHtml(7, 1), "");
    EXPECT_EQ(bare.GetActivityInnerTplFmtHtml("act1"), "");
    std::filesystem::current_path(cwd);
}

class InnerTemplateQueryTest : public querytest::QueryTest {
  protected:
    void SetUp() override {
        WritePackages(home());
        runner->SetLocalEngineReady(true);
    }
};

TEST_F(InnerTemplateQueryTest, QueriesAnswerTheFragments) {
    EXPECT_EQ(Flat(Query("Tpl.GetInnerTplFmtHtml", R"({"unitId":7,"unitType":1})")), "ok:" + kAll);
    EXPECT_EQ(Query("Tpl.GetInnerTplFmtHtml_L2", R"({"unitId":7,"clauseId":1,"unitType":1})"),
              "ok:" + kClause1);
    EXPECT_EQ(Flat(Query("Tpl.GetActivityInnerTplFmtHtml", R"({"fileId":"act1"})")), "ok:" + kAll);
    EXPECT_EQ(Query("Tpl.GetActivityInnerTplFmtHtml_L2", R"({"fileId":"act1","clauseId":1})"),
              "ok:" + kClause1);
    EXPECT_EQ(Query("Tpl.GetInnerTplFmtHtml", R"({"unitId":8,"unitType":1})"), "ok:");
    EXPECT_EQ(Query("Tpl.GetActivityInnerTplFmtHtml", R"({"fileId":7})"), "fail:-1:参数错误");
}

class InnerTemplateFunctionTest : public apptest::AppPageTest {};

TEST_F(InnerTemplateFunctionTest, FunctionsAnswerTheFragments) {
    using apptest::Int;
    using apptest::Str;
    WritePackages(home());
    runner.SetLocalEngineReady(true);
    EXPECT_EQ(Native("getInnerTplFmtHtml_L2", {Int(7), Int(1), Int(1)}), "'" + kClause1 + "'");
    EXPECT_EQ(Native("getActivityInnerTplFmtHtml_L2", {Str("act1"), Int(1)}), "'" + kClause1 + "'");
    EXPECT_EQ(Flat(Native("getInnerTplFmtHtml", {Int(7), Int(1)})), "'" + kAll + "'");
    EXPECT_EQ(Flat(Native("getActivityInnerTplFmtHtml", {Str("act1")})), "'" + kAll + "'");
    EXPECT_EQ(Native("getActivityInnerTplFmtHtml", {Int(1)}), apptest::kInvalid);
}

}  // namespace
