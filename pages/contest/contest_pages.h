#pragma once
// The contest lists and contest detail pages: the current and past stages of one contest
// category, and one stage with its actions.
#include <string>

#include "pages/template_page.h"

// "content_contestlist.tpl": the current stages of a category, the pupil's city first.
class ContentContestlistPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
    // Whether the pupil's grade may take part in a stage: an ordinary activity (type 0) that
    // is running (status 1) with a resource group for the pupil's grade code.
    bool IsStageOpenForGrade(int stageId, int status, int activityType);
};

// "content_contestlist_history.tpl": the past stages of a category that ended in one year.
class ContentContestlistHistoryPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "content_contestdetail.tpl", "content_contestdetailEx.tpl": one current stage.
class ContentContestdetailPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};

// "content_contestdetail_history.tpl": one past stage.
class ContentContestdetailHistoryPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
};
