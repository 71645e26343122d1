#pragma once
// MainTrainingUnitPage ("main_trainingUnit.tpl"): the unit-training page of one textbook: the
// book's name and cover and its lessons from the server, two lessons to a row, each with the
// points the pupil earned on it.
#include <string>

#include "pages/template_page.h"

class MainTrainingUnitPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};
