/*
 * Fills the templates of the outer dubbing page and of the play page, mostly with values taken
 * from the query string. Both Render methods parse the query, load and prepare their template, set
 * its markers and pass it to Output. The outer page also takes the user name, the evaluation mode
 * and the option loops from the runner. The play page works out its address from mp4File and lets
 * ScoreColour turn two score texts into a style class.
 */
#include "pages/dubbing/dubbing_frame_pages.h"

#include <cstdlib>

#include "common/string_util.h"
#include "pages/dubbing/dubbing_support.h"
#include "pages/exam/exam_support.h"
#include "pages/load_error_page.h"
#include "tavurin/runner/tav_runner.h"

using tavexam::HtmlText;
using tavexam::QueryText;

std::string PopDubbingPage::Render(const std::string& query) {
    TavRunner& runner = this->runner();
    const QueryParams params = ParseQuery(query);
    auto param = [&params](const char* name) { return QueryText(tavpages::Param(params, name)); };
    // Real-time evaluation starts from 0 and the other mode from 1; a non-empty evalState in the
    // query replaces either. The result is used just in the second branch below, as the first one
    // writes EVAL_STATE as 0.
    int evalState = runner.IsRealTimeEvalMode() ? 0 : 1;
    const std::string& evalText = tavpages::Param(params, "evalState");
    if (!evalText.empty()) evalState = tavpages::AtoiText(evalText);

    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    tavdub::SetOptionLoops(file, runner);
    file.get_var("USER_NAME") = HtmlText(runner.GetCurUserName());
    file.get_var("_CALLER_") = param("caller");
    file.get_var("CHARTOON_NAME") =
        HtmlText(StringUtil::UrlUnescapeNonReserved(tavpages::Param(params, "name")));
    file.get_var("RES_URL") = param("resUrl");
    file.get_var("PARAM_DATA") = param("paramData");
    file.get_var("SERVICE_URL") = param("serviceUrl");
    // With readUsetype=1, cartoonId=57 and unitId=9, UNIT_ID becomes 57 and UNIT_TYPE the film
    // type; the query's own unit, book and lesson values are ignored.
    if (tavpages::Param(params, "readUsetype") == "1") {
        file.get_var("UNIT_ID") = param("cartoonId");
        file.get_var("UNIT_TYPE") = tavdub::kFilmUnitType;
        for (const char* name : {"OBJ_ID", "BOOK_TYPE", "BOOK_ID", "LESSON_ID", "EVAL_STATE"})
            file.get_var(name) = 0;
    } else {
        file.get_var("UNIT_ID") = param("unitId");
        file.get_var("UNIT_TYPE") = param("unitType");
        file.get_var("OBJ_ID") = param("objId");
        file.get_var("BOOK_TYPE") = param("bookType");
        file.get_var("BOOK_ID") = param("bookId");
        file.get_var("LESSON_ID") = param("lessonId");
        file.get_var("EVAL_STATE") = evalState;
    }
    // Marker and query name can differ in more than case: STAGESCORE is filled from score, while
    // ASCORE has its own parameter, ascore.
    static const std::pair<const char*, const char*> kPassed[] = {
        {"AOBHID", "aobjId"},          {"ATASKTYPE", "ataskType"}, {"AUNITID", "aunitId"},
        {"ATASKID", "ataskId"},        {"AUNITTYPE", "aunitType"}, {"AQUESTIONL", "aquestionl"},
        {"AQUESTIONW", "aquestionw"},  {"AZIPFILE", "azipFile"},   {"ASCORE", "ascore"},
        {"STAGESCORE", "score"},       {"STAGE_ID", "stageId"},    {"ACTIVITY_ID", "activityId"},
        {"RESGROUP_ID", "resGroupId"},
    };
    for (const auto& [marker, name] : kPassed) file.get_var(marker) = param(name);
    return Output(file);
}

namespace tavdub {

const char* ScoreColour(const std::string& score, const std::string& total) {
    // 3 of 10 gives 30, still red; 5 of 10 gives 50, still yellow. A total of 0 needs no test of
    // its own: 0 of 0 is NaN, which fails both range checks and reaches the last return.
    const double r = std::atof(score.c_str()) * 100 / std::atof(total.c_str());
    if (r >= 0 && r <= 30) return "fmt_red";
    if (r > 30 && r <= 50) return "fmt_yellow";
    return "fmt_green";
}

}  // namespace tavdub

std::string PopDubbingWatchPage::Render(const std::string& query) {
    const QueryParams params = ParseQuery(query);
    const std::string& mp4File = tavpages::Param(params, "mp4File");
    const std::string& mydubFilm = tavpages::Param(params, "mydubFilm");
    std::string playUrl;
    if (mydubFilm == "99" || mydubFilm == "98" || mydubFilm == "97") {
        playUrl = mp4File;
    } else {
        const std::vector<std::string> pieces = StringUtil::Split(mp4File, "@", false);
        if (!pieces.empty()) playUrl = pieces.front();
    }
    const std::string& score = tavpages::Param(params, "subScore");
    const std::string& total = tavpages::Param(params, "suballScore");

    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    file.get_var("_CALLER_") = QueryText(tavpages::Param(params, "caller"));
    file.get_var("PLAY_URL") = QueryText(playUrl);
    // The title arrives in Base64 but subcontent further down is URL-escaped, so a caller must
    // encode each in its own way. HtmlText comes last in both cases because it has to see the
    // decoded characters.
    file.get_var("UNIT_TITLE") =
        HtmlText(tavpages::DecodeBase64Text(tavpages::Param(params, "title")));
    file.get_var("UNIT_SCORETYPE") = tavdub::ScoreColour(score, total);
    file.get_var("UNIT_USERSOCRE") = QueryText(score);
    file.get_var("UNIT_ALLSOCRE") = QueryText(total);
    file.get_var("UNIT_SUBTITLE") =
        HtmlText(StringUtil::UrlUnescapeNonReserved(tavpages::Param(params, "subcontent")));
    file.get_var("PLAYMP4_URL") = QueryText(tavpages::Param(params, "unitMp4"));
    file.get_var("UNIT_SUBUNITTYPE") = QueryText(tavpages::Param(params, "subunitType"));
    return Output(file);
}
