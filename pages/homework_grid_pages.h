#pragma once
// The homework grids: TodohomeworkListPage ("todohomework_list.tpl": open tasks not yet
// submitted) and HistoryhomeworkListPage ("historyhomework_list.tpl": finished tasks with unit
// and task scores and the teacher's remark). Each task is a row of a JSON grid followed by the
// rows of its units; the template's script draws the grid from "GRID_DATAS".
#include <string>

#include "pages/template_page.h"

class TodohomeworkListPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

class HistoryhomeworkListPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};
