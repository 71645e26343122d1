#pragma once
// The contest training pages: the entry page of one stage with the resource groups the pupil
// may train, and the stage list of an event activity.
#include <string>

#include "pages/template_page.h"

// "main_trainingKyds.tpl".
class MainTrainingKydsPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "main_trainingKydsHoliday_ifm.tpl": the stages of an event activity from the activity
// configuration; stores the activity's service addresses in the runner.
class MainTrainingKydsHolidayIfmPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};
