#pragma once
// The home screen after login: MainAfterloginPage ("main_afterlogin.tpl", the pupil's
// dashboard: date, homework counts, the last seven days of free practice, new tests, session
// key and access token) and MainCenterPage ("main_center.tpl", the centre frame, which only
// gets the access token).
#include <string>

#include "pages/template_page.h"

class MainAfterloginPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

class MainCenterPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};
