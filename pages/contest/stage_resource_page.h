#pragma once
// "main_trainingKyds_ifm.tpl", "main_trainingKydsDub_ifm.tpl": the resources of one resource
// group of a contest stage with their package state, picture and the pupil's score.
#include <string>

#include "pages/template_page.h"

class MainTrainingKydsIfmPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};
