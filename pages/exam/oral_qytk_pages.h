#pragma once
// The oral-test pages (catalogue, outer page), the inner level-2 pages of oral tests and test
// papers built from a package's list.xml, and the test paper's testing, answer and report
// pages.
#include <string>

#include "pages/template_page.h"

// "oraltest_list.tpl": the oral-test units of the pupil's school stage (and area).
class OraltestListPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "pop_oraltest.tpl", "pop_zytingshuo.tpl", "pop_orallistensay.tpl".
class PopOraltestPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "pop_oraltest_level2.tpl", "pop_orallistensay_level2.tpl".
class PopOraltestLevel2Page : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "pop_qytk_level2.tpl".
class PopQytkLevel2Page : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "pop_qytk_testing.tpl".
class PopQytkTestingPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "pop_qytk_answer.tpl".
class PopQytkAnswerPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "pop_qytk_report.tpl": the template as it is.
class PopQytkReportPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};
