#pragma once
// Sample pages of the contests: the leaderboard, the promotion notice and the record list
// show built-in sample figures (only the pupil's name and class are real). Every one of them
// sets IS_SAMPLE to "1" so the page can say that the figures are examples.
#include <string>

#include "pages/template_page.h"

// "main_kydsleaderboard_list.tpl".
class MainKydsleaderboardListPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "main_kydspromotion_list.tpl".
class MainKydspromotionListPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "main_kydsrecord_list.tpl".
class MainKydsrecordListPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};
