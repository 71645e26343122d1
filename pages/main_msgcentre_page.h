#pragma once
// MainMsgcentrePage ("main_msgcentre.tpl"): the notices the server sent to the pupil, highest
// id first, one of them marked as opened by the query's "openMsgId".
#include <string>

#include "pages/template_page.h"

class MainMsgcentrePage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};
