/*
 * Render fills the page in three stages: the query's values, then the send flag and stored result
 * from the user database, then the texts and links of the unit's "list.xml". The first two stages
 * do not depend on the package, so a unit whose folder or list is missing still gets its ids,
 * score and flag. In that case the package variables stay unset, except the item and recording
 * lists, which are written from the untouched tree.
 */
#include "pages/pop_tasktest_level2_page.h"

#include <pugixml.hpp>

#include "common/file_util.h"
#include "common/string_util.h"
#include "pages/exam/exam_support.h"
#include "pages/exam/package_list.h"
#include "pages/page_json.h"
#include "pages/stored_results.h"
#include "tavurin/runner/tav_runner.h"

namespace {

// The task's send flag: "Y" only when the task row's sendDat is exactly "Y".
bool TaskSendsRecordings(TavRunner& runner, int32_t objId) {
    // Ids of 0 or below mean no task, so the database is not asked and the page gets "N".
    if (objId <= 0) return false;
    const auto task = tavpages::StoredTask(runner.OpenUserDatabase(), objId);
    return task && task->sendDat == "Y";
}

void StoredResult(TavRunner& runner, int32_t objId, int32_t unitId, int32_t unitType, double& score,
                  std::string& uuid) {
    // With no matching row the two output arguments keep what the caller put in them, so they must
    // be initialised before the call.
    if (const auto r = tavpages::FirstStoredResult(
            runner.OpenUserDatabase(),
            {.objId = objId, .unitId = unitId, .type = unitType, .actionType = 0})) {
        uuid = StringUtil::Utf8ToAnsi(r->resultUuid);
        score = r->fraction;
    }
}

}  // namespace

std::string PopTasktestLevel2Page::Render(const std::string& query) {
    TavRunner& runner = this->runner();
    const QueryParams params = ParseQuery(query);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);

    const int32_t unitId = tavpages::AtoiText(tavpages::Param(params, "unitId"));
    const int32_t unitType = tavpages::AtoiText(tavpages::Param(params, "unitType"));
    const int32_t mode = tavpages::AtoiText(tavpages::Param(params, "mode"));
    const int32_t objId = tavpages::AtoiText(tavpages::Param(params, "objId"));
    // Sets bit 29 (536870912) on top of the unit id, so unit 1000 becomes 536871912. The work is
    // done unsigned and cast back for the template.
    const int32_t testMark = static_cast<int32_t>(static_cast<uint32_t>(unitId) | (1u << 29));
    const bool sendWav = TaskSendsRecordings(runner, objId);

    file.get_var("_CALLER_") = tavpages::Param(params, "caller");
    file.get_var("UNIT_ID") = unitId;
    file.get_var("UNIT_TYPE") = unitType;
    file.get_var("MODE") = mode;
    file.get_var("OBJ_ID") = objId;
    file.get_var("ACTION_TYPE") = tavpages::Param(params, "actionType");
    file.get_var("OBJ_UNIT_SENDWAV") = sendWav ? "Y" : "N";
    file.get_var("TEST_ID_MARK") = testMark;
    file.get_var("IFLY_ACTIVITY_ENABLE") = runner.GetXfSpeechEvaluationForActivityEnable();

    double score = 0.0;
    std::string uuid;
    StoredResult(runner, objId, unitId, unitType, score, uuid);
    file.get_var("RESULT_SCORE") = score;
    file.get_var("RESULT_UUID") = uuid;

    // Declared outside the branch because JSON_ZNODES and JSON_MP3RECS are written from it whether
    // or not the list loads.
    tavexam::QuestionTree tree;
    const std::string root = runner.GetAppDir() + "unit_zip_dl";
    const std::string unitPath = std::to_string(unitType) + "/" + std::to_string(unitId) + "/";
    pugi::xml_document doc;
    // The folder test comes first, so no load is tried without it. The xml nodes below are mere
    // handles into `doc`, which has to outlive them.
    if (FileUtil::IsDirectory(root) &&
        doc.load_file(tav::OsPath(root + "/" + unitPath + "list.xml").c_str())) {
        const pugi::xml_node xml = doc.child("xml");
        const tavexam::PackageLinks links = tavexam::ReadPackageLinks(xml, true);
        file.get_var("PLAY_BEEP") = links.beep ? 1 : 0;

        // The package names its files; a name that leaves the package folder links nothing.
        const std::string local = "../unit_zip_dl/" + unitPath;
        // ANSWER_URL and REPORT_URL are set only when the package names such a file, while
        // VIDEO_URL and OVERLAY_URL are set for any list that loads.
        if (!links.answer.empty())
            file.get_var("ANSWER_URL") = tavexam::PackageAddress(local, links.answer);
        if (!links.report.empty())
            file.get_var("REPORT_URL") = tavexam::PackageAddress(local, links.report);
        file.get_var("VIDEO_URL") =
            tavexam::PackageAddress("tavapp://webapps/unit_zip_dl/" + unitPath, links.video);
        file.get_var("OVERLAY_URL") = tavexam::PackageAddress(local, links.overlay);

        // Fills `tree` in place, so it has to run before the sections, total, nodes and recordings
        // are read.
        tavexam::BuildQuestionTree(
            xml, {.utf8Names = true, .slots = tavexam::QuestionTreeStyle::Slots::kEvalType}, tree);
        file.get_var("JSON_SECTION") = tavpages::json::WriteForScript(tree.sections, false);
        file.get_var("TOTAL_SCORE") = tree.total;

        // A list without this element yields pugixml's null node, which can still be passed on and
        // queried.
        const pugi::xml_node evaluation = xml.child("evaluation");
        file.get_var("REQUIREMENT") = tavexam::RequirementText(evaluation, true);
        file.get_var("PROPOSAL") = tavexam::ProposalText(evaluation, true);
    }
    // The package's texts stay UTF-8 on this page.
    file.get_var("JSON_ZNODES") = tavpages::json::WriteForScript(tree.nodes, false);
    file.get_var("JSON_MP3RECS") = tavpages::json::WriteForScript(tree.recs, false);
    return Output(file);
}
