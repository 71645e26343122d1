/*
 * Builds the detail page of one contest stage, current or past, by filling template markers from
 * the user database and the runner. Both pages refuse negative ids, set a default picture, then
 * read the activity row and the stage row; if the database is not open they still render, with
 * empty action links. The current page also takes a stage address from the query, which decides
 * between the event links and the ordinary action buttons. Action links gather in one Actions
 * object and reach the template after the rules for the activity type have changed them.
 */
#include <rapidjson/document.h>

#include "common/des_cipher.h"
#include "common/string_util.h"
#include "database/stores/activity_store.h"
#include "pages/contest/contest_pages.h"
#include "pages/contest/contest_support.h"
#include "pages/exam/exam_support.h"
#include "pages/page_json.h"
#include "tavurin/runner/tav_runner.h"

using tavexam::HtmlText;

namespace {

// Texts of the stores are UTF-8; the templates take the system code page.
using tavpages::Ansi;

// The links of a stage page as they are handed to the template.
struct Actions {
    // All texts start empty and are written to the template even then. The record pair is filled
    // and written only by the current page.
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
        // Only JSON integers count: with [7, "8", 9], grade 8 is not found. Empty or unreadable
        // configuration and a missing list also give false, which keeps the event links off the
        // page.
        if (v.IsInt() && v.GetInt() == gradeNumber) return true;
    }
    return false;
}

// Fills the stage markers of an activity row shared by the current and past detail pages.
void SetStageMarkers(tmpl::template_file& file, TavRunner& runner, const tavstore::ActivityRow& r,
                     int activityId, int stageId) {
    file.get_var("STAGE_STATUSDESC") = HtmlText(Ansi(r.statusDesc));
    file.get_var("STAGE_NAME") = HtmlText(Ansi(r.name));
    file.get_var("STAGE_ORGANIZER") = HtmlText(Ansi(r.organizer));
    file.get_var("STAGE_TIMELINE") = tavcontest::Timeline(Ansi(r.startTime), Ansi(r.endTime));
    file.get_var("STAGE_STAGEDESC") = HtmlText(Ansi(r.description));
    file.get_var("STAGE_IS_HOT") = r.isHot;
    file.get_var("STATE_BELONG_TYPE") = static_cast<int32_t>(r.belongType);
    // Whether the user has joined comes from the runner, not from the activity row.
    file.get_var("STAGE_IS_JOINED") = runner.IsUserJoined(activityId, stageId);
    const std::string img = Ansi(r.img);
    // Without an image name, the default picture that Render set beforehand stays in place, so
    // Render must set it before calling this.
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
    // Leaves before the template is opened, so the caller gets an empty text and no partly filled
    // page. An id of 0 is accepted.
    if (activityId < 0 || stageId < 0) return "";
    TavRunner& runner = this->runner();
    // The stage address comes back from the list page encrypted; a decrypted address that does
    // not lead to the activity or program server is not used at all.
    std::string stageUrl = DesCipher::DecryptFromHex(tavpages::Param(params, "stageUrl"));
    if (!tavcontest::IsAllowedActivityAddress(runner, stageUrl)) stageUrl.clear();

    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    // Goes in before the database is read; SetStageMarkers replaces it when the row names an
    // image.
    tavcontest::SetPicture(file, tavcontest::StagePicture{});
    const int gradeNumber = tavcontest::GradeNumber(runner.GetCurUserGradeName());
    Actions a;
    {
        sql::Database& db = runner.OpenUserDatabase();
        if (db.isOpen()) {
            tavstore::ActivityStore store(db);
            // This default also applies when no activity row is found. The type 1 rule below then
            // replaces the first address with the empty activityUrl and clears the second action,
            // so such a page offers no stage buttons.
            int32_t activityType = 1;
            std::string activityUrl;
            if (const auto r =
                    store.FindActivity(tavstore::ActivityList::Current, activityId, stageId)) {
                activityType = static_cast<int32_t>(r->activityType);
                activityUrl = Ansi(r->url);
                file.get_var("STAGE_STATUS") = static_cast<int32_t>(r->status);
                file.get_var("ACTIVITY_TYPE") = activityType;
                SetStageMarkers(file, runner, *r, activityId, stageId);
            }
            // Turns false only for an event address opened without the banner flag, and only when
            // the user's grade is in the activity configuration.
            bool noNewContest = true;
            // An event address with banner=1 takes the other branch and is shown with the stage's
            // ordinary buttons.
            if (tavcontest::IsEventAddress(stageUrl) && !banner) {
                if (GradeInActivity(runner.GetActivityInfo(), gradeNumber)) {
                    noNewContest = false;
                    const std::string rank = runner.GetActivityRankPage();
                    if (!rank.empty()) {
                        // Asked only when there is a ranking page. 1 and 2 choose a title, 0
                        // leaves out the link, and another value sets the link with an empty
                        // title.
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
                        // Unlike the three links above, this one is kept in `a` and written after
                        // the database block, because the other branch can fill the same record
                        // link.
                        a.recordUrl = scores;
                        a.recordTitle = tavpages::Ansi("活动记录");
                    }
                }
            } else {
                int32_t trainingType = 0;
                std::string paramData;
                if (const auto r = store.FindStageInfo(tavstore::ActivityList::Current, stageId)) {
                    a.oneTitle = Ansi(r->actionOneTitle);
                    a.oneUrl = Ansi(r->actionOneUrl);
                    a.twoTitle = Ansi(r->actionTwoTitle);
                    a.twoUrl = Ansi(r->actionTwoUrl);
                    trainingType = static_cast<int32_t>(r->trainingType);
                    paramData = Ansi(r->paramData);
                }
                // Type 1 has a single button: the stage row's first title is kept, but its address
                // becomes the activity's own, and the second action is removed. This must follow
                // the reading of the stage row, which would otherwise overwrite it.
                if (activityType == 1) {
                    // An event address can only get here with the banner flag; in that case the
                    // stage row's own first address is kept.
                    if (!tavcontest::IsEventAddress(stageUrl)) a.oneUrl = activityUrl;
                    a.twoTitle.clear();
                    a.twoUrl.clear();
                }
                // With another training type, or without a stage row, the record link stays empty.
                if (trainingType == 1) {
                    a.recordTitle = tavpages::Ansi("活动记录");
                    // Query text handed on: quotes and angle brackets percent-encoded.
                    a.recordUrl =
                        "main_kydsdubmyupload_list.tpl?paramData=" + tavexam::QueryText(paramData);
                }
            }
            file.get_var("IS_NONEWKYDS") = noNewContest;
        }
    }
    // Written outside the database block, so these markers are set even when the database could
    // not be opened.
    file.get_var("ACTION_DUB_URL") = HtmlText(a.recordUrl);
    file.get_var("ACTION_DUB_TITLE") = HtmlText(a.recordTitle);
    SetActionMarkers(file, a);
    file.get_var("STAGE_ID") = stageId;
    file.get_var("ACTIVITY_ID") = activityId;
    // Empty when the address from the query was not allowed; the page is rendered all the same.
    file.get_var("STAGE_URL") = HtmlText(stageUrl);
    return Output(file);
}

// Follows the same path as the current page but reads the history lists. It takes no stage address
// or banner flag, so there is no event branch and no record link.
std::string ContentContestdetailHistoryPage::Render(const std::string& query) {
    const QueryParams params = ParseQuery(query);
    const int32_t activityId = tavpages::AtoiText(tavpages::Param(params, "activityId"));
    const int32_t stageId = tavpages::AtoiText(tavpages::Param(params, "stageId"));
    if (activityId < 0 || stageId < 0) return "";
    TavRunner& runner = this->runner();
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    tavcontest::SetPicture(file, tavcontest::StagePicture{});
    Actions a;
    {
        sql::Database& db = runner.OpenUserDatabase();
        if (db.isOpen()) {
            tavstore::ActivityStore store(db);
            // As on the current page, a missing activity row counts as type 1 and leaves both
            // action addresses empty.
            int32_t activityType = 1;
            std::string activityUrl;
            if (const auto r =
                    store.FindActivity(tavstore::ActivityList::History, activityId, stageId)) {
                activityType = static_cast<int32_t>(r->activityType);
                activityUrl = Ansi(r->url);
                SetStageMarkers(file, runner, *r, activityId, stageId);
            }
            if (const auto r = store.FindStageInfo(tavstore::ActivityList::History, stageId)) {
                a.oneTitle = Ansi(r->actionOneTitle);
                a.oneUrl = Ansi(r->actionOneUrl);
                a.twoTitle = Ansi(r->actionTwoTitle);
                a.twoUrl = Ansi(r->actionTwoUrl);
            }
            // There is no event address to make an exception for here, so type 1 replaces the
            // first address in every case. It runs after the stage row has been read so that its
            // values win.
            if (activityType == 1) {
                a.oneUrl = activityUrl;
                a.twoTitle.clear();
                a.twoUrl.clear();
            }
        }
    }
    SetActionMarkers(file, a);
    file.get_var("STAGE_ID") = stageId;
    file.get_var("ACTIVITY_ID") = activityId;
    return Output(file);
}
