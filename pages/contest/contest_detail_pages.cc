#include <rapidjson/document.h>

#include "common/des_cipher.h"
#include "database/table_definitions.h"
#include "pages/contest/contest_pages.h"
#include "pages/contest/contest_support.h"
#include "pages/exam/exam_support.h"
#include "pages/page_json.h"
#include "tavurin/runner/tav_runner.h"

using tavexam::HtmlText;

namespace {

// The links of a stage page as they are handed to the template.
struct Actions {
    std::string oneTitle, oneUrl, twoTitle, twoUrl, recordTitle, recordUrl;
};

// Whether the activity configuration lists the pupil's grade number in "gradeList".
bool GradeInActivity(const std::string& activityInfo, int gradeNumber) {
    if (activityInfo.empty()) return false;
    rapidjson::Document doc;
    if (!tavexam::ParseReply(activityInfo, doc)) return false;
    const rapidjson::Value* list = tavpages::json::Array(doc, "gradeList");
    if (!list) return false;
    for (const rapidjson::Value& v : list->GetArray()) {
        if (v.IsInt() && v.GetInt() == gradeNumber) return true;
    }
    return false;
}

// Fills the stage markers of an activity row shared by the current and past detail pages.
void SetStageMarkers(tmpl::template_file& file, TavRunner& runner, const sql::Record& r,
                     int activityId, int stageId) {
    file.get_var("STAGE_STATUSDESC") = HtmlText(tavcontest::Text(r, "statusDesc"));
    file.get_var("STAGE_NAME") = HtmlText(tavcontest::Text(r, "name"));
    file.get_var("STAGE_ORGANIZER") = HtmlText(tavcontest::Text(r, "organizer"));
    file.get_var("STAGE_TIMELINE") =
        tavcontest::Timeline(tavcontest::Text(r, "startTime"), tavcontest::Text(r, "endTime"));
    file.get_var("STAGE_STAGEDESC") = HtmlText(tavcontest::Text(r, "description"));
    file.get_var("STAGE_IS_HOT") = tavcontest::Flag(r, "isHot");
    file.get_var("STATE_BELONG_TYPE") = tavcontest::Int(r, "belongType");
    file.get_var("STAGE_IS_JOINED") = runner.IsUserJoined(activityId, stageId);
    const std::string img = tavcontest::Text(r, "img");
    if (!img.empty()) tavcontest::SetPicture(file, tavcontest::PictureOf(runner, img));
}

void SetActionMarkers(tmpl::template_file& file, const Actions& a) {
    file.get_var("ACTION_ONE_URL") = HtmlText(a.oneUrl);
    file.get_var("ACTION_TWO_URL") = HtmlText(a.twoUrl);
    file.get_var("ACTION_ONE_TITLE") = HtmlText(a.oneTitle);
    file.get_var("ACTION_TWO_TITLE") = HtmlText(a.twoTitle);
}

}  // namespace

std::string ContentContestdetailPage::Render(const std::string& query) {
    const QueryParams params = ParseQuery(query);
    const int32_t activityId = tavpages::AtoiText(tavpages::Param(params, "activityId"));
    const int32_t stageId = tavpages::AtoiText(tavpages::Param(params, "stageId"));
    const bool banner = tavpages::Param(params, "banner") == "1";
    if (activityId < 0 || stageId < 0) return "";
    TavRunner& runner = *TavRunner::Get();
    // The stage address comes back from the list page encrypted; a decrypted address that does
    // not lead to the activity or program server is not used at all.
    std::string stageUrl = DesCipher::DecryptFromHex(tavpages::Param(params, "stageUrl"));
    if (!tavcontest::IsAllowedActivityAddress(runner, stageUrl)) stageUrl.clear();

    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    tavcontest::SetPicture(file, tavcontest::StagePicture{});
    const int gradeNumber = tavcontest::GradeNumber(runner.GetCurUserGradeName());
    Actions a;
    try {
        sql::Database& db = runner.OpenUserDatabase();
        if (db.isOpen()) {
            int32_t activityType = 1;
            std::string activityUrl;
            {
                sql::Table table(db.handle(), "tav_activitylist", tabledef::tav_activitylist);
                table.open("activityId = ? AND stageId = ?", sql::Values{activityId, stageId});
                const sql::Record* r = table.recordCount() > 0 ? table.getTopRecord() : nullptr;
                if (r) {
                    activityType = tavcontest::Int(*r, "activityType");
                    activityUrl = tavcontest::Text(*r, "url");
                    file.get_var("STAGE_STATUS") = tavcontest::Int(*r, "status");
                    file.get_var("ACTIVITY_TYPE") = activityType;
                    SetStageMarkers(file, runner, *r, activityId, stageId);
                }
            }
            bool noNewContest = true;
            if (tavcontest::IsEventAddress(stageUrl) && !banner) {
                if (GradeInActivity(runner.GetActivityInfo(), gradeNumber)) {
                    noNewContest = false;
                    const std::string rank = runner.GetActivityRankPage();
                    if (!rank.empty()) {
                        const int check = runner.GetCheckTrainInfo();
                        const char* title = check == 1   ? "活动排名"
                                            : check == 2 ? "小伙伴训练情况"
                                                         : "";
                        if (check != 0) {
                            file.get_var("ACTION_LEADERBORAD_URL") = HtmlText(rank);
                            file.get_var("ACTION_LEADERBORAD_TITLE") = tavpages::Ansi(title);
                        }
                    }
                    const std::string rule = runner.GetActivityRulePage();
                    if (!rule.empty()) {
                        file.get_var("ACTION_RULE_URL") = HtmlText(rule);
                        file.get_var("ACTION_RULE_TITLE") = tavpages::Ansi("活动规则");
                    }
                    const std::string notice = runner.GetActivityNoticePage();
                    if (!notice.empty()) {
                        file.get_var("ACTION_PROMOTION_URL") = HtmlText(notice);
                        file.get_var("ACTION_PROMOTION_TITLE") = tavpages::Ansi("活动公告");
                    }
                    const std::string scores = runner.GetActivityScoreListPage();
                    if (!scores.empty()) {
                        a.recordUrl = scores;
                        a.recordTitle = tavpages::Ansi("活动记录");
                    }
                }
            } else {
                sql::Table table(db.handle(), "tav_activitystageinfo",
                                 tabledef::tav_activitystageinfo);
                table.open("stageId = ?", sql::Values{stageId});
                const sql::Record* r = table.recordCount() > 0 ? table.getTopRecord() : nullptr;
                int32_t trainingType = 0;
                std::string paramData;
                if (r) {
                    a.oneTitle = tavcontest::Text(*r, "actionOneTitle");
                    a.oneUrl = tavcontest::Text(*r, "actionOneUrl");
                    a.twoTitle = tavcontest::Text(*r, "actionTwoTitle");
                    a.twoUrl = tavcontest::Text(*r, "actionTwoUrl");
                    trainingType = tavcontest::Int(*r, "trainingType");
                    paramData = tavcontest::Text(*r, "paramData");
                }
                if (activityType == 1) {
                    if (!tavcontest::IsEventAddress(stageUrl)) a.oneUrl = activityUrl;
                    a.twoTitle.clear();
                    a.twoUrl.clear();
                }
                if (trainingType == 1) {
                    a.recordTitle = tavpages::Ansi("活动记录");
                    // Query text handed on: quotes and angle brackets percent-encoded.
                    a.recordUrl =
                        "main_kydsdubmyupload_list.tpl?paramData=" + tavexam::QueryText(paramData);
                }
            }
            file.get_var("IS_NONEWKYDS") = noNewContest;
        }
    } catch (const sql::Exception&) {
        return "";
    }
    file.get_var("ACTION_DUB_URL") = HtmlText(a.recordUrl);
    file.get_var("ACTION_DUB_TITLE") = HtmlText(a.recordTitle);
    SetActionMarkers(file, a);
    file.get_var("STAGE_ID") = stageId;
    file.get_var("ACTIVITY_ID") = activityId;
    file.get_var("STAGE_URL") = HtmlText(stageUrl);
    return Output(file);
}

std::string ContentContestdetailHistoryPage::Render(const std::string& query) {
    const QueryParams params = ParseQuery(query);
    const int32_t activityId = tavpages::AtoiText(tavpages::Param(params, "activityId"));
    const int32_t stageId = tavpages::AtoiText(tavpages::Param(params, "stageId"));
    if (activityId < 0 || stageId < 0) return "";
    TavRunner& runner = *TavRunner::Get();
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    tavcontest::SetPicture(file, tavcontest::StagePicture{});
    Actions a;
    try {
        sql::Database& db = runner.OpenUserDatabase();
        if (db.isOpen()) {
            int32_t activityType = 1;
            std::string activityUrl;
            {
                sql::Table table(db.handle(), "tav_activityhistorylist",
                                 tabledef::tav_activityhistorylist);
                table.open("activityId = ? AND stageId = ?", sql::Values{activityId, stageId});
                const sql::Record* r = table.recordCount() > 0 ? table.getTopRecord() : nullptr;
                if (r) {
                    activityType = tavcontest::Int(*r, "activityType");
                    activityUrl = tavcontest::Text(*r, "url");
                    SetStageMarkers(file, runner, *r, activityId, stageId);
                }
            }
            {
                sql::Table table(db.handle(), "tav_activityhistorystageinfo",
                                 tabledef::tav_activityhistorystageinfo);
                table.open("stageId = ?", sql::Values{stageId});
                const sql::Record* r = table.recordCount() > 0 ? table.getTopRecord() : nullptr;
                if (r) {
                    a.oneTitle = tavcontest::Text(*r, "actionOneTitle");
                    a.oneUrl = tavcontest::Text(*r, "actionOneUrl");
                    a.twoTitle = tavcontest::Text(*r, "actionTwoTitle");
                    a.twoUrl = tavcontest::Text(*r, "actionTwoUrl");
                }
            }
            if (activityType == 1) {
                a.oneUrl = activityUrl;
                a.twoTitle.clear();
                a.twoUrl.clear();
            }
        }
    } catch (const sql::Exception&) {
        return "";
    }
    SetActionMarkers(file, a);
    file.get_var("STAGE_ID") = stageId;
    file.get_var("ACTIVITY_ID") = activityId;
    return Output(file);
}
