#pragma once
// "main_trainingKydsHoliday_level2.tpl": one stage of an event activity, its items from the
// activity server merged with the results the pupil saved there.
#include <string>

#include "pages/template_page.h"

class MainTrainingKydsHolidayLevel2Page : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};
