/*
 * Renders the page of a contest stage and the inner page for a stage that belongs to an event. The
 * stage page reads the activity row, and its address decides between two ways: a list of resource
 * groups, each row linking to an inner page, or a single row linking to the event page. Both ways
 * report through one StageState, whose tips and flags are written to the template afterwards. The
 * event page works from the runner's activity information instead of the database, and turns its
 * stage list into rows and a matching JSON summary.
 */
#include "pages/contest/training_kyds_pages.h"

#include <rapidjson/document.h>

#include "common/json_text.h"
#include "common/string_util.h"
#include "database/stores/activity_store.h"
#include "pages/contest/contest_support.h"
#include "pages/exam/exam_support.h"
#include "pages/page_json.h"
#include "tavurin/runner/tav_runner.h"

namespace js = tavpages::json;
using tavexam::HtmlText;

namespace {

// Shown when the event's grade list lacks the pupil's grade, and also when a successful reply has
// a message but no grade list.
const char kGradeNotTaking[] = "本次活动你所在年级未参与下次参加吧！";

bool HasGradeCode(const rapidjson::Value& group, const std::string& code) {
    // A pupil without a grade code belongs to no group, even if the list has an empty piece.
    if (code.empty()) return false;
    for (const std::string& piece : StringUtil::Split(js::Text(group, "gradeIds"), ",", false))
        if (piece == code) return true;
    return false;
}

// What the stage page shows besides its lists: the tips and which parts it has.
struct StageState {
    // The defaults are what the page shows if no branch changes them: no training, but no
    // complaint about the pupil's group either.
    std::string tips;
    bool hasTraining = false;
    bool hasUserGroup = true;
    bool hasTrainingEx = true;
};

// The activity as the stage page needs it (a stage without its activity row: status 2,
// type 1, no address).
struct ActivityInfo {
    int32_t status = 2;
    int32_t activityType = 1;
    std::string url;
};

// Reads the activity of the stage and shows its heading: name, organiser and time line.
ActivityInfo ShowActivityHeading(tmpl::template_file& file, tavstore::ActivityStore& store,
                                 int32_t activityId, int32_t stageId) {
    ActivityInfo activity;
    std::string name, start, end, organizer;
    if (const auto r = store.FindActivity(tavstore::ActivityList::Current, activityId, stageId)) {
        activity.status = static_cast<int32_t>(r->status);
        activity.activityType = static_cast<int32_t>(r->activityType);
        activity.url = StringUtil::Utf8ToAnsi(r->url);
        name = StringUtil::Utf8ToAnsi(r->name);
        start = StringUtil::Utf8ToAnsi(r->startTime);
        end = StringUtil::Utf8ToAnsi(r->endTime);
        organizer = StringUtil::Utf8ToAnsi(r->organizer);
    }
    std::string heading = name;
    // The organiser is added only if there is one, and the time line only if both ends are known,
    // so a stage without an activity row gets an empty heading.
    if (!organizer.empty()) heading += tavpages::Ansi(" 主办单位：") + organizer;
    if (!start.empty() && !end.empty())
        heading += tavpages::Ansi(" 大赛时间：") + tavcontest::Timeline(start, end);
    file.get_var("STAGE_TIPSEX") = HtmlText(heading);
    return activity;
}

// A stage of resource groups: one row per group, in debug mode every group, in a running
// grade activity (type 0, status 1) the groups of the pupil's grade.
void ShowResourceGroups(tmpl::template_file& file, tavstore::ActivityStore& store,
                        const ActivityInfo& activity, int32_t activityId, int32_t stageId,
                        bool debug, const std::string& gradeCode, StageState& state) {
    std::string groups;
    int32_t trainingType = 0;
    if (const auto r = store.FindStageInfo(tavstore::ActivityList::Current, stageId)) {
        // Read before the early returns below, so the tips appear even when no group is listed.
        state.tips = StringUtil::Utf8ToAnsi(r->areaTips);
        groups = r->resGroupList;
        trainingType = static_cast<int32_t>(r->trainingType);
    }
    const bool byGrade = !debug && activity.activityType == 0 && activity.status == 1;
    // Outside debug mode, an activity of another type or status lists nothing. hasUserGroup stays
    // true here, unlike the case below where groups were examined and none fitted.
    if (!debug && !byGrade) return;
    rapidjson::Document doc;
    tavjson::Parse(doc, groups.c_str(), groups.size());
    if (groups.empty() || doc.HasParseError() || !doc.IsArray()) return;
    // Training type 1 links to the dubbing variant of the inner page; both get the same three
    // query values.
    const char* inner = trainingType == 1 ? "main_trainingKydsDub_ifm.tpl?activityId="
                                          : "main_trainingKyds_ifm.tpl?activityId=";
    tmpl::loop rows;
    for (const rapidjson::Value& group : doc.GetArray()) {
        if (!group.IsObject()) continue;
        // Groups of other grades are dropped only when filtering by grade; debug mode keeps every
        // object in the list.
        if (byGrade && !HasGradeCode(group, gradeCode)) continue;
        const int32_t groupId = js::Int(group, "id");
        tmpl::row row;
        tmpl::row_var(row, "RESGROUP_ID") = groupId;
        // Activity 7, stage 12 and group 5 give
        // "main_trainingKyds_ifm.tpl?activityId=7&stageId=12&groupId=5".
        tmpl::row_var(row, "URL_IFM") = inner + std::to_string(activityId) +
                                        "&stageId=" + std::to_string(stageId) +
                                        "&groupId=" + std::to_string(groupId);
        rows.push_back(std::move(row));
    }
    // No row left means the stage has groups but none for this pupil, which the page shows through
    // HAS_USER_RESGROUP.
    if (!rows.empty())
        state.hasTraining = true;
    else
        state.hasUserGroup = false;
    file.get_var("STAGE_RESGROUP") = rows;
}

// A stage of an event: one row for the event's page when the pupil's grade takes part, else
// the reason as the tips.
void ShowEventEntry(tmpl::template_file& file, TavRunner& runner, int32_t activityId,
                    int32_t stageId, int gradeNumber, StageState& state) {
    // Both flags are set as for a pupil who takes part. Only the early return below keeps them;
    // every other path runs on to the end, where they are turned round.
    state.hasTraining = true;
    state.hasTrainingEx = false;
    const std::string info = runner.GetActivityInfo();
    rapidjson::Document doc;
    // An empty or unreadable reply leaves gradeList null, so neither branch sets new tips and the
    // pupil counts as not taking part.
    const bool parsed = !info.empty() && tavexam::ParseReply(info, doc);
    const rapidjson::Value* gradeList = parsed ? js::Array(doc, "gradeList") : nullptr;
    bool eligible = false;
    if (gradeList) {
        for (const rapidjson::Value& v : gradeList->GetArray()) {
            // Only integers match: for grade 3 the entry 3 counts, the text "3" does not.
            if (v.IsInt() && v.GetInt() == gradeNumber) {
                eligible = true;
                break;
            }
        }
        if (eligible) {
            tmpl::row row;
            tmpl::row_var(row, "RESGROUP_ID") = 0;
            tmpl::row_var(row, "URL_IFM") =
                "main_trainingKydsHoliday_ifm.tpl?activityId=" + std::to_string(activityId) +
                "&stageId=" + std::to_string(stageId) + "&groupId=0";
            // An event has no resource groups, so the only row carries group id 0, in the row as
            // in its address.
            file.get_var("STAGE_RESGROUP") = tmpl::loop{std::move(row)};
            return;
        }
        state.tips = tavpages::Ansi(kGradeNotTaking);
    } else if (parsed && js::HasText(doc, "msg") && doc.HasMember("success") &&
               doc["success"].IsBool()) {
        // Without a grade list, a reply marked as successful gives the fixed grade text, while a
        // failed one shows its own message. The type of success is tested above because GetBool
        // needs a boolean.
        state.tips = doc["success"].GetBool() ? tavpages::Ansi(kGradeNotTaking)
                                              : tavexam::AnsiText(doc, "msg");
    }
    // Reached by every case in which the pupil cannot take part, whether or not tips were found.
    state.hasTrainingEx = true;
    state.hasUserGroup = false;
    state.hasTraining = false;
}

}  // namespace

std::string MainTrainingKydsPage::Render(const std::string& query) {
    const QueryParams params = ParseQuery(query);
    const int32_t activityId = tavpages::AtoiText(tavpages::Param(params, "activityId"));
    const int32_t stageId = tavpages::AtoiText(tavpages::Param(params, "stageId"));
    // Negative ids give an empty page before the template is touched.
    if (activityId < 0 || stageId < 0) return "";
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    StageState state;
    TavRunner& runner = this->runner();
    const std::string gradeName = runner.GetCurUserGradeName();
    // The grade is needed in two forms: the number is compared with an event's grade list, the
    // code with the gradeIds of a resource group.
    const int gradeNumber = tavcontest::GradeNumber(gradeName);
    const std::string gradeCode = tavcontest::GradeCode(gradeName);
    const bool debug = runner.IsDebugMode();
    sql::Database& db = runner.OpenUserDatabase();
    if (db.isOpen()) {
        tavstore::ActivityStore store(db);
        const ActivityInfo activity = ShowActivityHeading(file, store, activityId, stageId);
        // The address in the activity row alone makes the choice. A stage without that row has an
        // empty address, together with status 2 and type 1.
        if (!tavcontest::IsEventAddress(activity.url))
            ShowResourceGroups(file, store, activity, activityId, stageId, debug, gradeCode, state);
        else
            ShowEventEntry(file, runner, activityId, stageId, gradeNumber, state);
        // Written only with an open database; the flags after the block are written in either
        // case.
        file.get_var("HAS_TRAININGEX") = state.hasTrainingEx;
    }
    file.get_var("HAS_TRAINING") = state.hasTraining;
    file.get_var("CUR_STAGE_ID") = stageId;
    file.get_var("HAS_USER_RESGROUP") = state.hasUserGroup;
    file.get_var("STAGE_TIPS") = HtmlText(state.tips);
    return Output(file);
}

// The group id is only handed on to the template here. Rows and summary are built in the same
// pass, so entry n of one belongs to entry n of the other.
std::string MainTrainingKydsHolidayIfmPage::Render(const std::string& query) {
    const QueryParams params = ParseQuery(query);
    const int32_t activityId = tavpages::AtoiText(tavpages::Param(params, "activityId"));
    const int32_t stageId = tavpages::AtoiText(tavpages::Param(params, "stageId"));
    const int32_t groupId = tavpages::AtoiText(tavpages::Param(params, "groupId"));
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    TavRunner& runner = this->runner();
    // Starts as an array so that JSON_STR is "[]" when there is no reply or no stage list.
    rapidjson::Document summary(rapidjson::kArrayType);
    tavexam::Alloc& alloc = summary.GetAllocator();
    const std::string info = runner.GetActivityInfo();
    rapidjson::Document doc;
    if (!info.empty() && tavexam::ParseReply(info, doc)) {
        if (const rapidjson::Value* api = js::Object(doc, "api")) {
            // Rendering this page also changes the runner: the five addresses of the reply are
            // stored there. A reply without an api object leaves the earlier ones as they are.
            runner.SetActivityResUrl(tavexam::AnsiText(*api, "resURL"));
            runner.SetActivityResultUrl(tavexam::AnsiText(*api, "resultURL"));
            runner.SetActivityResultUpdateUrl(tavexam::AnsiText(*api, "resultUpdateURL"));
            runner.SetActivityStageCacheQueryUrl(tavexam::AnsiText(*api, "stageCacheQueryURL"));
            runner.SetActivityStageCacheUrl(tavexam::AnsiText(*api, "stageCacheURL"));
        }
        if (const rapidjson::Value* stages = js::Array(doc, "stageList")) {
            const rapidjson::SizeType n = stages->Size();
            // Starts at n, which stands for no open stage. If every stage has been done, the index
            // stays there and all rows count as unlocked and done.
            rapidjson::SizeType current = n;
            for (rapidjson::SizeType i = 0; i < n; ++i) {
                // The first stage with times 0 is the current one. An entry that is not an object
                // also stops the search, as it cannot count as done.
                if ((*stages)[i].IsObject() && js::Int((*stages)[i], "times") != 0) continue;
                current = i;
                break;
            }
            tmpl::loop rows;
            for (rapidjson::SizeType i = 0; i < n; ++i) {
                // Stands in for an entry that is not an object, so that it still gets a row and
                // the positions stay in step with the list. It is static because s refers to it
                // instead of copying.
                static const rapidjson::Value kEmpty(rapidjson::kObjectType);
                const rapidjson::Value& s = (*stages)[i].IsObject() ? (*stages)[i] : kEmpty;
                const double userScore = js::Number(s, "userScore");
                const double score = js::Number(s, "score");
                const std::string userText = tavexam::ScoreText(userScore);
                const std::string scoreText = tavexam::ScoreText(score);
                tmpl::row row;
                // With times of 2, 1, 0, 0 the current index is 2: rows 0 to 2 get true here, and
                // on the next line only rows 0 and 1 count as done.
                tmpl::row_var(row, "UNIT_LOCKTYPE") = i <= current;
                tmpl::row_var(row, "UNIT_HAVEDONE") = i < current;
                tmpl::row_var(row, "UNIT_USER_ALLSCORE") = userText;
                tmpl::row_var(row, "UNIT_ALLSCORE") = scoreText;
                // Guards the division: 45 of 60 points give 75 for the score class, while a stage
                // worth 0 points gets no class at all.
                if (score != 0)
                    tmpl::row_var(row, "UNIT_ALLSCORE_TYPE") =
                        tavexam::ScoreClass(userScore * 100 / score);
                tmpl::row_var(row, "UNIT_CURRENTINDEX") = static_cast<int32_t>(i);
                tmpl::row_var(row, "UNIT_STAGENUM") = js::Int(s, "num");
                tmpl::row_var(row, "UNIT_STAGEID") = js::Int(s, "id");
                tmpl::row_var(row, "UNIT_EVENTID") = js::Int(s, "eventId");
                rows.push_back(std::move(row));
                rapidjson::Value item(rapidjson::kObjectType);
                item.AddMember("allscore", tavexam::Str(scoreText, alloc), alloc);
                item.AddMember("userScore", tavexam::Str(userText, alloc), alloc);
                item.AddMember("num", js::Int(s, "num"), alloc);
                // PushBack moves the item into the array, so it must have all its members by now.
                summary.PushBack(item, alloc);
            }
            // Written whenever the reply has a stage list, even an empty one.
            file.get_var("UNIT_INFO") = rows;
        }
    }
    file.get_var("JSON_STR") = js::WriteForScript(summary);
    // These values are fixed because the page reads no stage row and no stored results.
    file.get_var("REC_ID") = 0;
    file.get_var("NEED_SUBMIT") = 0;
    file.get_var("CAN_SUBMIT") = 0;
    file.get_var("HAS_SUBMIT") = 0;
    file.get_var("STAGE_ID") = stageId;
    file.get_var("ACTIVITY_ID") = activityId;
    file.get_var("RESGROUP_ID") = groupId;
    file.get_var("RESGROUP_NAME") = "";
    file.get_var("SHOW_SCORE") = 0;
    file.get_var("UNIT_PARAMDATA") = "";
    // Set on every call here, whatever the reply contained.
    file.get_var("GROUP_NORESULT") = "noresult";
    file.get_var("USER_ID") = runner.GetCurUserId();
    return Output(file);
}
