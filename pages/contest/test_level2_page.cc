/*
 * Renders one test unit of a stage from three sources: the query, the database and the unit's
 * package on disk. Query values and the stored result are written first and do not depend on the
 * package. The file id must then pass as a plain folder name before it is used to find list.xml,
 * which supplies the links, the question tree and the evaluation texts. The tree is built in one
 * call, and several template variables are written from its parts.
 */
#include "pages/contest/test_level2_page.h"

#include <pugixml.hpp>

#include "common/file_util.h"
#include "common/string_util.h"
#include "database/stores/activity_store.h"
#include "pages/contest/contest_support.h"
#include "pages/exam/exam_support.h"
#include "pages/exam/package_list.h"
#include "pages/page_json.h"
#include "pages/stored_results.h"
#include "tavurin/runner/tav_runner.h"

namespace js = tavpages::json;
using tavexam::HtmlText;

std::string PopKydstestLevel2Page::Render(const std::string& query) {
    const QueryParams params = ParseQuery(query);
    const std::string& stageText = tavpages::Param(params, "stageId");
    const std::string& activityText = tavpages::Param(params, "activityId");
    const std::string& fileId = tavpages::Param(params, "fileId");
    const int32_t stageId = tavpages::AtoiText(stageText);
    const int32_t activityId = tavpages::AtoiText(activityText);
    const int32_t groupId = tavpages::AtoiText(tavpages::Param(params, "resGroupId"));
    const int32_t resId = tavpages::AtoiText(tavpages::Param(params, "resId"));
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    TavRunner& runner = this->runner();
    file.get_var("_CALLER_") = tavexam::QueryText(tavpages::Param(params, "caller"));
    file.get_var("STAGE_ID") = stageId;
    file.get_var("ACTIVITY_ID") = activityId;
    file.get_var("RES_GROUP_ID") = groupId;
    file.get_var("RES_ID") = resId;
    file.get_var("FILE_ID") = tavexam::QueryText(fileId);
    file.get_var("UPLOAD_AUDIO") = tavpages::AtoiText(tavpages::Param(params, "uploadAudio"));
    file.get_var("SHOW_SCORE") = tavpages::AtoiText(tavpages::Param(params, "showScore"));
    // Sets bit 30 of the activity id, so that 5 becomes 0x40000005, or 1073741829. An id below
    // that bit keeps its own digits in the lower part.
    file.get_var("TEST_ID_MARK") =
        static_cast<int32_t>(static_cast<uint32_t>(activityId) | 0x40000000u);
    file.get_var("IFLY_ACTIVITY_ENABLE") = runner.GetXfSpeechEvaluationForActivityEnable();

    sql::Database& db = runner.OpenUserDatabase();
    double score = 0.0;
    std::string uuid;
    // Looked up whatever uploadAudio says; without a stored result the score is 0 and the uuid
    // empty.
    if (const auto r = tavpages::FirstStoredResult(
            db, tavpages::ActivityResult(stageId, activityId, groupId, resId))) {
        uuid = StringUtil::Utf8ToAnsi(r->resultUuid);
        score = r->fraction;
    }
    file.get_var("RESULT_SCORE") = score;
    file.get_var("RESULT_UUID") = HtmlText(uuid);
    bool joined = false;
    // The activity is looked up with the ids as text; if there is no row, the pupil counts as not
    // joined.
    if (const auto stage = tavstore::ActivityStore(db).FindActivity(tavstore::ActivityList::Current,
                                                                    activityText, stageText))
        joined = stage->isJoined;
    file.get_var("IS_JOINED") = joined;

    // Declared outside the package block because its nodes and records are written at the end in
    // every case, also when no list.xml was read.
    tavexam::QuestionTree tree;
    // The file id names one package folder and nothing else.
    const bool plainFolder = !fileId.empty() && fileId.find_first_of("\\/") == std::string::npos &&
                             fileId.find("..") == std::string::npos &&
                             tavexam::IsPackageFileName(fileId);
    // An id such as "a/b" or "x..y" fails the test. The folder is then empty and the whole block
    // below is skipped, including the addresses that contain the id.
    const std::string folder = plainFolder ? tavcontest::ActivityPackageFolder(runner, fileId) : "";
    pugi::xml_document xml;
    // The order matters: the list is loaded only once the folder is known not to be empty, as
    // "list.xml" alone would name a file in the current directory.
    if (FileUtil::IsDirectory(runner.GetAppDir() + "unit_zip_dl") && !folder.empty() &&
        xml.load_file((folder + "list.xml").c_str())) {
        const pugi::xml_node top = xml.child("xml");
        const tavexam::PackageLinks links = tavexam::ReadPackageLinks(top, false);
        file.get_var("PLAY_BEEP") = links.beep ? 1 : 0;
        const std::string relative = tavcontest::ActivityPackagePrefix(fileId);
        // The video gets a full tavapp address, while the answer, report and overlay use the
        // package prefix.
        const std::string media = "tavapp://webapps/unit_zip_dl/AcitivityRes/" + fileId + "/";
        // The answer and report addresses are set only if the package names them; the video and
        // overlay variables are written in any case.
        if (!links.answer.empty())
            file.get_var("ANSWER_URL") = tavexam::PackageAddress(relative, links.answer);
        if (!links.report.empty())
            file.get_var("REPORT_URL") = tavexam::PackageAddress(relative, links.report);
        file.get_var("VIDEO_URL") = tavexam::PackageAddress(media, links.video);
        file.get_var("OVERLAY_URL") = tavexam::PackageAddress(relative, links.overlay);

        // Has to run before the lines that follow, since the sections, the total, the nodes and
        // the records all come from this one call.
        tavexam::BuildQuestionTree(
            top, {.convertFields = true, .slots = tavexam::QuestionTreeStyle::Slots::kEvalType},
            tree);
        file.get_var("JSON_SECTION") = js::WriteForScript(tree.sections);
        file.get_var("TOTAL_SCORE") = tree.total;
        const pugi::xml_node evaluation = top.child("evaluation");
        file.get_var("REQUIREMENT") = tavexam::RequirementText(evaluation);
        file.get_var("PROPOSAL") = tavexam::ProposalText(evaluation);
    }
    // Without a readable package these two are written from the tree as it was constructed.
    file.get_var("JSON_ZNODES") = js::WriteForScript(tree.nodes);
    file.get_var("JSON_MP3RECS") = js::WriteForScript(tree.recs);
    return Output(file);
}
