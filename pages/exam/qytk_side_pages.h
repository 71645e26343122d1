#pragma once
// The side pages of the test-paper area: the list of tests to take (mirrored into the local
// evaluation table), the detail panel of one paper, the history of tests taken (with local
// score rows), its detail page and the side page shown while a test is taken.
#include <string>

#include "pages/template_page.h"

// "right_qytklist.tpl".
class RightQytklistPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "right_qytklistdetail.tpl".
class RightQytklistdetailPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "right_qytkhistory.tpl": the history from the server ("mode=1") or from the runner's cache.
class RightQytkhistoryPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "right_qytkhistorydetail.tpl": the template without variables.
class RightQytkhistorydetailPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "right_qytktesting.tpl". Constructing it makes sure the testing media folder
// (unit_zip_dl/1/0) holds its five files, restoring it from "qytk_testing" otherwise.
class RightQytktestingPage : public TemplatePage {
  public:
    RightQytktestingPage(const std::string& templatePath, TavRunner& runner);
    std::string Render(const std::string& query) override;
};
