#pragma once
// The detail view of one homework task: HomeworkDetailPage ("homework_detail.tpl") and its
// business variant HomeworkDetailBuzPage ("homework_detail_buz.tpl"), which also shows the
// submitted state and decides by order type, submission and result age which scores show.
// Both show the task's times, remark and data and one row per unit with its name, package
// address and download state, the parts to do, the scores and the done state, and for
// question units the pupil's last answers.
#include <cstdint>
#include <string>

#include "pages/template_page.h"

class HomeworkDetailPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
    // The pupil's answers of one unit as a JSON list of {"questionId","userAnswer"} entries,
    // from the newest result of (owner, type, unit); a single blank when there is none.
    virtual std::string BuildAnswerRecord(int32_t unitId, int32_t unitType, int32_t ownerId);
};

class HomeworkDetailBuzPage : public TemplatePage {
  public:
    using TemplatePage::TemplatePage;
    std::string Render(const std::string& query) override;
    virtual std::string BuildAnswerRecord(int32_t unitId, int32_t unitType, int32_t ownerId);
};
