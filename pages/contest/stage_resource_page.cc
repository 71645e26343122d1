/*
 * Lists the resources of one group of a stage. Render reads the stage row, parses its JSON list of
 * groups, picks the group by id and turns each object in that group's resource list into a
 * template row. If the group asks for uploaded audio, the stored results are read once beforehand
 * and passed to every ResourceRow call, which matches them by resource id. Rows also depend on the
 * disk, since marker files in the package folder decide whether a package counts as present. If
 * the stage or the group is not found, the page is still rendered, with defaults and a "noresult"
 * mark.
 */
#include "pages/contest/stage_resource_page.h"

#include <rapidjson/document.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "common/json_text.h"
#include "common/string_util.h"
#include "database/stores/activity_store.h"
#include "database/stores/store_transaction.h"
#include "pages/contest/contest_support.h"
#include "pages/exam/exam_support.h"
#include "pages/page_json.h"
#include "pages/stored_results.h"
#include "tavurin/runner/tav_runner.h"

namespace js = tavpages::json;
using tavexam::HtmlText;

namespace {

// The document must already be known to be an array. The first group with the id wins, and the
// pointer returned leads into the document, so it is valid only while that lives.
const rapidjson::Value* FindGroup(const rapidjson::Document& groups, int32_t groupId) {
    for (const rapidjson::Value& g : groups.GetArray())
        if (g.IsObject() && js::Int(g, "id") == groupId) return &g;
    return nullptr;
}

// Uses the overload with an error code, so a path that cannot be examined counts as absent instead
// of throwing.
bool Exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// The stage's values every resource row shows.
struct StageValues {
    int32_t trainingType = 0;
    int32_t showScore = 0;
    std::string paramData;
};

// The stage's results of the group: the resource id is their action type.
struct GroupResults {
    std::map<int32_t, double> scores;
    bool canSubmit = false;  // there are results
    bool hasSubmit = false;  // one of them is handed in
};

// Results of a stage are stored under its negated id, with the group id as type: stage 12, group 5
// is object -12, type 5. The id is widened to 64 bits first, so negating it cannot overflow.
GroupResults ReadGroupResults(sql::Database& db, int32_t stageId, int32_t groupId) {
    GroupResults results;
    for (const tavstore::ResultRow& r :
         tavpages::StoredResults(db, {.objId = -static_cast<int64_t>(stageId), .type = groupId})) {
        // emplace does not replace an existing entry, so with several results for one resource the
        // first one returned gives the score.
        results.scores.emplace(r.actionType, r.fraction);
        if (r.isReady) results.hasSubmit = true;
        results.canSubmit = true;
    }
    return results;
}

// The package's file name without folder and extension (at most 259 bytes of the name).
std::string FileIdOf(const std::string& resPath) {
    // Both kinds of slash separate folders: "a\b/unit.1.zip" gives "unit.1", as only the part
    // after the last dot is dropped.
    const size_t slash = resPath.find_last_of("\\/");
    std::string fileId =
        (slash == std::string::npos ? resPath : resPath.substr(slash + 1)).substr(0, 259);
    // The cut to 259 bytes comes first, so a very long name may have lost its extension already
    // and is then shortened at the last dot that remains.
    if (const size_t dot = fileId.rfind('.'); dot != std::string::npos) fileId.resize(dot);
    return fileId;
}

// The row of one resource of the group; a resource with a text id is the synchronised
// training (id -1), which needs no package. A score shows while nothing is handed in.
tmpl::row ResourceRow(TavRunner& runner, const rapidjson::Value& res, const StageValues& stage,
                      int32_t uploadAudio, bool needSubmit, const GroupResults& results) {
    auto idIt = res.FindMember("id");
    // The type is tested before the number is read: an id held as text becomes -1, whatever the
    // text says.
    const int32_t id = idIt != res.MemberEnd() && idIt->value.IsString() ? -1 : js::Int(res, "id");
    std::string name = tavexam::AnsiText(res, "resName");
    if (name.empty()) name = tavpages::Ansi("[未命名]");
    // Comes after the fallback for an empty name, so it replaces any name given; every negative id
    // is treated this way.
    if (id < 0) name = tavpages::Ansi("[同步训练]");
    auto typeIt = res.FindMember("resType");
    const int32_t resType =
        typeIt != res.MemberEnd() && typeIt->value.IsInt() ? typeIt->value.GetInt() : 0;
    const std::string resPath = tavexam::AnsiText(res, "resPath");

    tmpl::row row;
    tmpl::row_var(row, "UNIT_ID") = id;
    tmpl::row_var(row, "UNIT_TYPE") = 1;
    tmpl::row_var(row, "UNIT_NAME") = HtmlText(name);
    tmpl::row_var(row, "UNIT_ZIPFILE") = HtmlText(resPath);
    tavcontest::SetPicture(row, tavcontest::PictureOf(runner, tavexam::AnsiText(res, "resImg")),
                           "UNIT_");
    tmpl::row_var(row, "UNIT_RES_TYPE") = resType;
    tmpl::row_var(row, "UNIT_TRAININGTYPE") = stage.trainingType;
    tmpl::row_var(row, "UNIT_PARAMDATA") = HtmlText(stage.paramData);
    tmpl::row_var(row, "UNIT_FILE_ID") = HtmlText(FileIdOf(resPath));
    tmpl::row_var(row, "UNIT_UPLOAD_AUDIO") = uploadAudio;
    tmpl::row_var(row, "UNIT_SHOW_SCORE") = stage.showScore;
    // The synchronised training is ready at once and skips the disk tests.
    bool ready = id < 0;
    if (!ready) {
        const std::string folder =
            tavcontest::ActivityPackageFolder(runner, tavcontest::ActivityPackageName(resPath));
        // The folder is tested for being empty first, as the bare file names would otherwise be
        // looked up in the current directory. Training type 1 needs allSen.dat besides the __tav__
        // marker.
        ready = !folder.empty() && Exists(folder + "__tav__") &&
                (stage.trainingType != 1 || Exists(folder + "allSen.dat"));
    }
    tmpl::row_var(row, "UNIT_ZIP_STATUS") = ready ? "already_zipfile" : "none_zipfile";
    tmpl::row_var(row, "UNIT_DISP_SCORE0") = "";
    auto score = results.scores.find(id);
    // All three conditions must allow a score: the group wants uploads, nothing is handed in yet
    // and this resource has a result. 87.46 is then shown as 87.5.
    if (!needSubmit || results.hasSubmit || score == results.scores.end()) {
        tmpl::row_var(row, "UNIT_DEFEN_STATUS") = "none_defen";
    } else {
        char text[64];
        std::snprintf(text, sizeof text, "%.1f", score->second);
        tmpl::row_var(row, "UNIT_DISP_SCORE0") = text;
    }
    return row;
}

}  // namespace

// Everything the template needs starts with a default, so a closed database or an unknown stage
// passes through to the end without special handling.
std::string MainTrainingKydsIfmPage::Render(const std::string& query) {
    const QueryParams params = ParseQuery(query);
    const int32_t activityId = tavpages::AtoiText(tavpages::Param(params, "activityId"));
    const int32_t stageId = tavpages::AtoiText(tavpages::Param(params, "stageId"));
    const int32_t groupId = tavpages::AtoiText(tavpages::Param(params, "groupId"));
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    TavRunner& runner = this->runner();
    bool needSubmit = false, groupMissing = true;
    int32_t recId = 0;
    StageValues stage;
    GroupResults results;
    std::string groupName;
    sql::Database& db = runner.OpenUserDatabase();
    // The pupil's dubbing uploads are not emptied here: the upload list page reads them.
    bool stageRead = false;
    std::string groupsText;
    if (db.isOpen()) {
        if (const auto r = tavstore::ActivityStore(db).FindStageInfo(
                tavstore::ActivityList::Current, stageId)) {
            groupsText = r->resGroupList;  // UTF-8 JSON
            recId = static_cast<int32_t>(r->rowId);
            stage.showScore = static_cast<int32_t>(r->showScore);
            stage.trainingType = static_cast<int32_t>(r->trainingType);
            stage.paramData = r->paramData;
            stageRead = true;
        }
    }
    if (stageRead) {
        rapidjson::Document groups;
        tavjson::Parse(groups, groupsText.c_str(), groupsText.size());
        // FindGroup calls GetArray, which requires an array, so empty text, a parse error and any
        // other JSON type are ruled out here.
        const bool array = !groupsText.empty() && !groups.HasParseError() && groups.IsArray();
        const rapidjson::Value* group = array ? FindGroup(groups, groupId) : nullptr;
        int32_t uploadAudio = 0;
        if (group) {
            groupMissing = false;
            groupName = tavexam::AnsiText(*group, "name");
            uploadAudio = js::Int(*group, "uploadAudio");
            // A positive uploadAudio makes the group one to hand in. It has to be known before the
            // next step, as without it no results are read and both submit flags stay false.
            needSubmit = uploadAudio > 0;
        }
        if (needSubmit) results = ReadGroupResults(db, stageId, groupId);
        tmpl::loop rows;
        const rapidjson::Value* resList = group ? js::Array(*group, "resList") : nullptr;
        // resList is null without a group or without a list, and is tested before its size.
        // Entries that are not objects are skipped because ResourceRow looks up members in them.
        for (rapidjson::SizeType n = 0; resList && n < resList->Size(); ++n) {
            const rapidjson::Value& res = (*resList)[n];
            if (!res.IsObject()) continue;
            rows.push_back(ResourceRow(runner, res, stage, uploadAudio, needSubmit, results));
        }
        // Set even when there are no rows, but not when the stage was not read.
        file.get_var("UNIT_INFO") = rows;
    }
    file.get_var("REC_ID") = recId;
    file.get_var("NEED_SUBMIT") = needSubmit;
    file.get_var("CAN_SUBMIT") = results.canSubmit;
    file.get_var("HAS_SUBMIT") = results.hasSubmit;
    file.get_var("STAGE_ID") = stageId;
    file.get_var("ACTIVITY_ID") = activityId;
    file.get_var("RESGROUP_ID") = groupId;
    file.get_var("RESGROUP_NAME") = HtmlText(groupName);
    file.get_var("SHOW_SCORE") = stage.showScore;
    // The flag starts as true and is cleared only when the group is found, so a closed database, a
    // missing stage and an unreadable list all end here.
    if (groupMissing) file.get_var("GROUP_NORESULT") = "noresult";
    return Output(file);
}
