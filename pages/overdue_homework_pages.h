#pragma once
// The finished homework tasks as template loops: OverduehomeworkListPage
// ("overduehomework_list.tpl": one row per task with a nested loop of its units, their
// package addresses and scores) and OverduehomeworkReworkPage ("overduehomework_rework.tpl":
// one flat row per task, and the query's task id handed back).
#include <string>

#include "pages/template_page.h"

class OverduehomeworkListPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

class OverduehomeworkReworkPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};
