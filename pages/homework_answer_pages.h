#pragma once
// Two homework pages that only hand values of their query to the template:
// PopTasktestAnswerPage ("pop_tasktest_answer.tpl", the answer view of a homework test unit)
// and PopZytaotitingliExPage ("pop_zytaotitingliEx.tpl", a homework listening set).
#include <string>

#include "pages/template_page.h"

class PopTasktestAnswerPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

class PopZytaotitingliExPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};
