/*
 * Builds the lists of current and past contest stages, one template row per stage. Each page asks
 * the store first for the user's own city and then for the rest, so own-city stages come first,
 * and the first stage listed becomes CUR_STAGE_ID, or -1 when there is none. The current list also
 * works out through IsStageOpenForGrade whether the user can still join, and passes the stage
 * address on encrypted. The past list is limited to a window of years chosen in the query.
 */
#include <rapidjson/document.h>

#include <ctime>
#include <optional>

#include "common/des_cipher.h"
#include "common/json_text.h"
#include "common/string_util.h"
#include "common/time_util.h"
#include "database/stores/activity_store.h"
#include "pages/contest/contest_pages.h"
#include "pages/contest/contest_support.h"
#include "pages/exam/exam_support.h"
#include "tavurin/runner/tav_runner.h"

using tavexam::HtmlText;

namespace {

// Texts of the stores are UTF-8; the templates take the system code page.
using tavpages::Ansi;

// Seconds since 1970 of 00:00:00 on 1 January of a year, local time without daylight saving.
int64_t NewYear(int year) {
    std::tm tm{};
    // tm_year counts from 1900, so 2024 is stored as 124. The time of day stays 0 from the
    // initialiser.
    tm.tm_year = year - 1900;
    tm.tm_mon = 0;
    tm.tm_mday = 1;
    tm.tm_isdst = 0;
    return static_cast<int64_t>(std::mktime(&tm));
}

// The markers of one stage that the current and the past list share.
void SetStageRow(tmpl::row& row, TavRunner& runner, const tavstore::ActivityRow& r) {
    tmpl::row_var(row, "ACTIVITY_ID") = static_cast<int32_t>(r.activityId);
    tmpl::row_var(row, "STAGE_ID") = static_cast<int32_t>(r.stageId);
    tmpl::row_var(row, "STAGE_STATUSDESC") = HtmlText(Ansi(r.statusDesc));
    tmpl::row_var(row, "STAGE_NAME") = HtmlText(Ansi(r.name));
    tmpl::row_var(row, "STAGE_ORGANIZER") = HtmlText(Ansi(r.organizer));
    tmpl::row_var(row, "STAGE_TIMELINE") = tavcontest::Timeline(Ansi(r.startTime), Ansi(r.endTime));
    tmpl::row_var(row, "STAGE_IS_HOT") = r.isHot;
    // Called for an empty image name too, unlike on the detail page, because no default picture is
    // set for a row beforehand.
    tavcontest::SetPicture(row, tavcontest::PictureOf(runner, Ansi(r.img)));
}

}  // namespace

// True only for a stage with activity type 0 and status 1 whose group list names the code of the
// user's grade in at least one group. A closed database, a missing stage row, an empty code or an
// unreadable list all give false.
bool ContentContestlistPage::IsStageOpenForGrade(int stageId, int status, int activityType) {
    TavRunner& runner = this->runner();
    const std::string code = tavcontest::GradeCode(runner.GetCurUserGradeName());
    sql::Database& db = runner.OpenUserDatabase();
    if (!db.isOpen()) return false;
    const std::optional<tavstore::StageInfoRow> stage =
        tavstore::ActivityStore(db).FindStageInfo(tavstore::ActivityList::Current, stageId);
    const std::string list = stage ? stage->resGroupList : std::string();
    if (activityType != 0 || status != 1 || list.empty() || code.empty()) return false;
    rapidjson::Document doc;
    tavjson::Parse(doc, list.c_str(), list.size());
    if (doc.HasParseError() || !doc.IsArray()) return false;
    int count = 0;
    for (const rapidjson::Value& group : doc.GetArray()) {
        // A group of the wrong shape is passed over without spoiling the rest of the list.
        if (!group.IsObject()) continue;
        auto it = group.FindMember("gradeIds");
        if (it == group.MemberEnd() || !it->value.IsString()) continue;
        for (const std::string& piece : StringUtil::Split(it->value.GetString(), ",", false)) {
            // Whole pieces are compared: in "11,12,13" the code "12" matches, but "1" does not.
            // The break counts a group once even if it repeats the code.
            if (!piece.empty() && piece == code) {
                ++count;
                break;
            }
        }
    }
    return count >= 1;
}

std::string ContentContestlistPage::Render(const std::string& query) {
    const QueryParams params = ParseQuery(query);
    const int32_t belongType = tavpages::AtoiText(tavpages::Param(params, "belongType"));
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    int32_t curStageId = -1;
    TavRunner& runner = this->runner();
    const std::string cityId = runner.GetCurUserCityId();
    sql::Database& db = runner.OpenUserDatabase();
    if (db.isOpen()) {
        tavstore::ActivityStore store(db);
        tmpl::loop rows;
        // The order matters: it puts own-city rows on top and thereby decides which stage is taken
        // as the current one.
        for (const bool ownCity : {true, false}) {
            for (const tavstore::ActivityRow& r :
                 store.CurrentActivitiesOfKind(belongType, cityId, ownCity)) {
                const int32_t activityId = static_cast<int32_t>(r.activityId);
                const int32_t stageId = static_cast<int32_t>(r.stageId);
                const int32_t status = static_cast<int32_t>(r.status);
                const std::string& url = r.url;
                const bool joined = runner.IsUserJoined(activityId, stageId);
                // Reads the stage row from the database again for each stage listed.
                const bool open =
                    IsStageOpenForGrade(stageId, status, static_cast<int32_t>(r.activityType));
                tmpl::row row;
                tmpl::row_var(row, "STAGE_IS_NEWKYDS") = tavcontest::IsEventAddress(url);
                // The detail page receives this text as stageUrl, decrypts it with
                // DesCipher::DecryptFromHex and checks the address before using it, so both sides
                // must keep the same form.
                tmpl::row_var(row, "STAGE_URL") = DesCipher::EncryptToHex(url);
                SetStageRow(row, runner, r);
                tmpl::row_var(row, "STAGE_STATUS") = status;
                tmpl::row_var(row, "IS_LOADED") = ownCity ? 1 : 0;
                // An open stage that the user has already joined gives 0.
                tmpl::row_var(row, "STAGE_COULD_JOIN") = open && !joined ? 1 : 0;
                tmpl::row_var(row, "STAGE_IS_JOINED") = joined;
                if (curStageId < 0) curStageId = stageId;
                rows.push_back(std::move(row));
            }
        }
        // Set even when no stage was found, but not when the database is closed.
        file.get_var("STAGE_INFO") = rows;
    }
    file.get_var("BELONG_TYPE") = belongType;
    file.get_var("CUR_STAGE_ID") = curStageId;
    return Output(file);
}

std::string ContentContestlistHistoryPage::Render(const std::string& query) {
    const QueryParams params = ParseQuery(query);
    const int32_t belongType = tavpages::AtoiText(tavpages::Param(params, "belongType"));
    TavRunner& runner = this->runner();
    std::tm now{};
    // The current year follows the runner's clock, which also decides the default filter and the
    // widened window below.
    TimeUtil::LocalTime(now, runner.Now());
    const int curYear = now.tm_year + 1900;
    const std::string& yearText = tavpages::Param(params, "filterYear");
    const int32_t filterYear = yearText.empty() ? curYear : tavpages::AtoiText(yearText);
    // The year two before the current one also gathers the older ones. In 2024, filter 2022 covers
    // the start of 2010 to the start of 2023, while 2023 covers only its own year.
    const int64_t windowStart = filterYear == curYear - 2 ? NewYear(2010) : NewYear(filterYear);
    const int64_t windowEnd = NewYear(filterYear + 1);

    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    int32_t curStageId = -1;
    const std::string cityId = runner.GetCurUserCityId();
    sql::Database& db = runner.OpenUserDatabase();
    if (db.isOpen()) {
        tavstore::ActivityStore store(db);
        tmpl::loop rows;
        for (const bool ownCity : {true, false}) {
            for (const tavstore::ActivityRow& r :
                 store.PastActivitiesOfKind(belongType, cityId, ownCity, windowStart, windowEnd)) {
                const int32_t activityId = static_cast<int32_t>(r.activityId);
                const int32_t stageId = static_cast<int32_t>(r.stageId);
                tmpl::row row;
                SetStageRow(row, runner, r);
                tmpl::row_var(row, "STAGE_IS_JOINED") = runner.IsUserJoined(activityId, stageId);
                if (curStageId < 0) curStageId = stageId;
                rows.push_back(std::move(row));
            }
        }
        file.get_var("STAGE_INFO") = rows;
    }
    // Hands back the year actually used, so the template gets the current year when the query
    // named none.
    file.get_var("FILTER_YEAR") = filterYear;
    file.get_var("BELONG_TYPE") = belongType;
    file.get_var("CUR_STAGE_ID") = curStageId;
    return Output(file);
}
