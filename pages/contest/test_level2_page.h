#pragma once
// "pop_kydstest_level2.tpl": one test unit of a contest stage, its structure, media and
// evaluation texts from the unit's package and the pupil's stored result.
#include <string>

#include "pages/template_page.h"

class PopKydstestLevel2Page : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};
