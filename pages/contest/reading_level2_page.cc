// The clause page of a contest reading exercise, kept apart from the exercise page so that each
// page's long Render is compiled on its own.
#include <rapidjson/document.h>

#include <map>
#include <pugixml.hpp>
#include <vector>

#include "common/file_util.h"
#include "common/json_text.h"
#include "common/string_util.h"
#include "database/stores/activity_store.h"
#include "engine/local_eval_engine.h"
#include "pages/contest/contest_support.h"
#include "pages/contest/reading_clause.h"
#include "pages/contest/reading_pages.h"
#include "pages/exam/exam_support.h"
#include "pages/page_json.h"
#include "tavurin/runner/tav_runner.h"

namespace js = tavpages::json;
using tavcontest::ClauseContent;
using tavcontest::ItemRecordTime;
using tavexam::HtmlText;

// Builds the page for one clause of a reading package. The database gives the group and resource
// names for the title, and list.xml in the package folder gives the clause, its neighbours and its
// audio. Variables are given defaults first, so a missing folder or an unreadable list still
// returns a complete page without a clause.
std::string PopKydsreadingLevel2IfmPage::Render(const std::string& query) {
    const QueryParams params = ParseQuery(query);
    const std::string& fileId = tavpages::Param(params, "fileId");
    const std::string& clauseText = tavpages::Param(params, "cId");
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    TavRunner& runner = this->runner();
    const int grade = tavcontest::GradeNumber(runner.GetCurUserGradeName());
    // Shown for grades 1 to 6; a grade number of 0 turns it off as well.
    file.get_var("SHOW_ANIMAL") = grade >= 1 && grade <= 6 ? 1 : 0;
    for (const char* key : {"stageId", "activityId", "resGroupId", "resId"}) {
        static const std::map<std::string, const char*> kMarkers = {{"stageId", "STAGE_ID"},
                                                                    {"activityId", "ACTIVITY_ID"},
                                                                    {"resGroupId", "RESGROUP_ID"},
                                                                    {"resId", "RES_ID"}};
        // `at` throws for a key that is not in the map, so a key added to the loop needs its
        // marker there too.
        file.get_var(kMarkers.at(key)) = tavexam::QueryText(tavpages::Param(params, key));
    }
    const tavcontest::ReadingResource resource = tavcontest::FindReadingResource(
        runner.OpenUserDatabase(), tavpages::AtoiText(tavpages::Param(params, "stageId")),
        tavpages::AtoiText(tavpages::Param(params, "resGroupId")),
        tavpages::AtoiText(tavpages::Param(params, "resId")));
    const std::string& groupName = resource.groupName;
    const std::string& resName = resource.resName;
    file.get_var("FILE_ID") = tavexam::QueryText(fileId);
    // The text from the query stands until a clause matches; the parsed number then replaces it.
    file.get_var("CLAUSE_ID") = tavexam::QueryText(clauseText);
    const int32_t clauseId = tavpages::AtoiText(clauseText);
    // These defaults have to precede the early return below, which leaves them as the page's final
    // values.
    file.get_var("PRE_GO_HIDDEN") = "go_hidden";
    file.get_var("NEXT_GO_HIDDEN") = "go_hidden";
    file.get_var("PRE_GO_CLAUSEID") = -1;
    file.get_var("NEXT_GO_CLAUSEID") = -1;
    file.get_var("RECORD_TIME") = 3;
    file.get_var("DISP_TITLE") = "";
    const bool engineReady = runner.IsLocalEngineReady();

    // The file id names one package folder and nothing else.
    const bool plainFolder = !fileId.empty() && fileId.find_first_of("\\/") == std::string::npos &&
                             fileId.find("..") == std::string::npos &&
                             tavexam::IsPackageFileName(fileId);
    // A file id that fails the check gives an empty folder, which leads to the early return before
    // any path is built from it.
    const std::string folder = plainFolder ? tavcontest::ActivityPackageFolder(runner, fileId) : "";
    pugi::xml_document xml;
    if (!FileUtil::IsDirectory(runner.GetAppDir() + "unit_zip_dl") || folder.empty() ||
        !xml.load_file((folder + "list.xml").c_str()))
        return Output(file);
    // pugixml returns null nodes for missing elements and empty text from them, so an incomplete
    // list.xml needs no checks along the way.
    const pugi::xml_node top = xml.child("xml");
    const std::string data = top.child("data").text().get();
    // The list is in UTF-8, while file paths and page text use the system code page.
    const std::string dataAnsi = StringUtil::Utf8ToAnsi(data);
    file.get_var("DISP_TITLE") = HtmlText(groupName + " [" + resName + "]");
    std::vector<pugi::xml_node> nodes;
    for (pugi::xml_node item : top.child("items").children("item")) nodes.push_back(item);
    int32_t previous = -1, next = -1;
    bool found = false;
    // Runs one item past the match and then stops, so with duplicate ids the first one is shown.
    for (size_t i = 0; i < nodes.size(); ++i) {
        const pugi::xml_node item = nodes[i];
        const int32_t itemId = tavpages::AtoiText(item.child("itemId").text().get());
        // Follows the items up to the match: with ids 11, 12, 13 and clause 12 it ends as 11. For
        // the first clause it stays -1.
        if (!found && itemId != clauseId) previous = itemId;
        if (found) {
            if (i + 1 < nodes.size()) next = itemId;
            break;
        }
        if (itemId != clauseId) continue;
        found = true;
        file.get_var("CLAUSE_ID") = itemId;
        const std::string content = item.child("content").text().get();
        const std::string playUrl = StringUtil::Utf8ToAnsi(item.child("playUrl").text().get());
        // The pattern and its data count only as a pair; if either element is missing, both are
        // passed as empty.
        const bool bothTpl = item.child("tpl_cnt") && item.child("tpl_dat");
        const std::string tplCnt = bothTpl ? item.child("tpl_cnt").text().get() : "";
        const std::string tplDat = bothTpl ? item.child("tpl_dat").text().get() : "";
        std::string text;
        if (engineReady) {
            // The sentence list is shared by the process: load, read and clear under its lock.
            LocalEvalEngineLock lock;
            if (tavexam::IsPackageFileName(dataAnsi))
                LocalEvalEngine_LoadForms((folder + dataAnsi).c_str());
            const char* s = LocalEvalEngine_GetSentenceText(itemId);
            // The markup is built before the sentence list is cleared, while the engine's text is
            // still there. A null sentence is passed as empty text.
            text = ClauseContent(content, tplCnt, tplDat, s ? s : "", true);
            LocalEvalEngine_ClearForms();
        } else {
            // Without the engine, the last argument makes ClauseContent compare the clause with
            // its own normalised form.
            text = ClauseContent(content, tplCnt, tplDat, "", false, true);
        }
        file.get_var("CLAUSE_CONTENT") = text;
        file.get_var("IS_WAVURLEMPTY") = playUrl.empty() ? "true" : "false";
        const std::string prefix = tavcontest::ActivityPackagePrefix(fileId);
        file.get_var("CLAUSE_PLAYURL") =
            playUrl.empty() ? prefix : tavexam::PackageAddress(prefix, playUrl);
        file.get_var("XML_DATA") = HtmlText(dataAnsi);
        // A clause without audio takes its time from evalSecond, or 0 if that is missing. The
        // minimum of 3 seconds does not apply here.
        if (playUrl.empty()) {
            file.get_var("RECORD_TIME") =
                item.child("evalSecond") ? tavpages::AtoiText(item.child("evalSecond").text().get())
                                         : 0;
        } else {
            // An unusable file name counts as 0 seconds, which ItemRecordTime raises to 3. A 5
            // second audio gives 7.5, rounded to 8.
            const double d = tavexam::IsPackageFileName(playUrl)
                                 ? FileUtil::GetAudioDuration(folder + playUrl)
                                 : 0.0;
            file.get_var("RECORD_TIME") = ItemRecordTime(d);
        }
    }
    tavpages::ShowNeighbourLinks(file, "CLAUSEID", previous, next);
    return Output(file);
}
