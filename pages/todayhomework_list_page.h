#pragma once
// TodayhomeworkListPage ("todayhomework_list.tpl"): the pupil's current homework tasks, asked
// of the server page after page on every render; each task is shown and stored in
// tav_tasklist, and the task's results that were already uploaded are removed from
// tav_resultlist.
#include <string>

#include "pages/template_page.h"

class TodayhomeworkListPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};
