#pragma once
// PopTasktestLevel2Page ("pop_tasktest_level2.tpl"): the inner page of one test unit of a
// homework task. Joins the query, the task's send flag and the unit's stored result in the
// per-user database, and the unit's item list "list.xml"; the lists reach the template as
// JSON texts (tree of sections and items, recording slots, section scores, advice).
#include <string>

#include "pages/template_page.h"

class PopTasktestLevel2Page : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};
