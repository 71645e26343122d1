#pragma once
// The pages of a custom homework job: the outer page (may the pupil still answer) and the
// inner page that builds the questions, their content and one input per answer blank from
// the job's package (data.xml and each question's question.xml).
#include <string>

#include "pages/template_page.h"

// "pop_customjob.tpl".
class PopCustomjobPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "pop_customjob_ifm.tpl".
class PopCustomjobIfmPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};
