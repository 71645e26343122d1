#pragma once
// The inner page of a contest reading exercise: one reading resource of a resource group,
// its clauses marked up against the engine's sentences, its item list for the page script and
// the recording time of the passage.
#include <string>

#include "pages/template_page.h"

// "pop_kydsreading_ifm.tpl", "kydsreading_ifm.tpl".
class PopKydsreadingIfmPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "pop_kydsreading_level2_ifm.tpl", "kydsreading_level2_ifm.tpl": one clause of a reading
// resource with links to the clauses before and after it.
class PopKydsreadingLevel2IfmPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};
