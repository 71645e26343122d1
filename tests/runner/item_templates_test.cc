// ItemTemplates on its own, over a test host's program folder and the settings' engine flag:
// the fragments are made once the engine is ready, the whole-item forms only with the inner
// template, and never from the working folder.
#include "tavurin/runner/item_templates.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/item_text_renderer.h"
#include "fake_runner_host.h"
#include "tavurin/runner/runner_settings.h"
#include "tools/engine_model/form_writer.h"

namespace {

using Flag = RunnerSettings::Flag;

constexpr const char* kTemplate = "web/pop_reading_ifm_inner.fmt";

class ItemTemplatesTest : public tavtest::TavHomeTest {
  protected:
    void SetUp() override {
        home().write(kTemplate, "<TMPL_LOOP CLAUSE_INFO>[<TMPL_VAR CLAUSE_CONTENT>]</TMPL_LOOP>");
        // The last item is the whole passage, which the whole-item fragment leaves out.
        const std::string form = tav::tools::WriteTaggedForm(
            {{"HELLO", "TOM"}, {"GOOD", "BYE"}, {"HELLO", "TOM", "GOOD", "BYE"}}, {});
        for (const char* folder : {"unit_zip_dl/1/7", "unit_zip_dl/AcitivityRes/act1"}) {
            home().write(std::string(folder) + "/list.xml",
                         "<?xml version=\"1.0\" encoding=\"utf-8\"?><xml><data>allSen.dat</data>"
                         "<items><item><itemId>0</itemId><content>Hello, Tom.</content></item>"
                         "<item><itemId>1</itemId><content>Good bye!</content></item>"
                         "<item><itemId>2</itemId><content>Hello, Tom. Good bye!</content></item>"
                         "</items></xml>");
            home().write(std::string(folder) + "/allSen.dat", form);
        }
    }
    // The four fragments as one line: unit | unit clause 1 | activity | activity clause 1.
    std::string All(const ItemTemplates& templates) {
        return templates.GetInnerTplFmtHtml(7, 1) + " | " +
               templates.GetInnerTplFmtHtml_L2(7, 1, 1) + " | " +
               templates.GetActivityInnerTplFmtHtml("act1") + " | " +
               templates.GetActivityInnerTplFmtHtml_L2("act1", 1);
    }

    tavtest::ScopedEnv codepage_{"TAV_CODEPAGE", "CP936"};
    runnertest::FakeRunnerHost host_{home().dir()};
    RunnerSettings settings_;
    ItemTemplates templates_{host_, settings_, [this] { return home().dir() + "web/"; }};
};

TEST_F(ItemTemplatesTest, FragmentsFollowTheEngineAndTheTemplate) {
    EXPECT_EQ(All(templates_), " |  |  | ");
    settings_.Set(Flag::kLocalEngineReady, true);
    const std::string clause = ItemTextRenderer::GetInnerTplFmtHtml_L2(home().dir(), 7, 1, 1);
    ASSERT_NE(clause, "");
    const std::string whole = ItemTextRenderer::GetInnerTplFmtHtml(
        (home().path() / kTemplate).string(), home().dir(), 7, 1);
    ASSERT_NE(whole, "");
    EXPECT_EQ(All(templates_), whole + " | " + clause + " | " + whole + " | " + clause);

    std::filesystem::remove(home().path() / kTemplate);
    EXPECT_EQ(All(templates_), " | " + clause + " |  | " + clause);
}

TEST_F(ItemTemplatesTest, WithoutAProgramFolderNoWholeItemFragmentIsMade) {
    runnertest::FakeRunnerHost bare("");
    ItemTemplates templates(bare, settings_, [] { return std::string("web/"); });
    settings_.Set(Flag::kLocalEngineReady, true);
    // The working folder holds a template and a package: the template counts only in the
    // program folder.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(home().path());
    const std::string unit = templates.GetInnerTplFmtHtml(7, 1);
    const std::string activity = templates.GetActivityInnerTplFmtHtml("act1");
    std::filesystem::current_path(cwd);
    EXPECT_EQ(unit, "");
    EXPECT_EQ(activity, "");
}

}  // namespace
