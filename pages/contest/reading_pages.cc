/*
 * Render fills the template from the query, the database and the reading package. It first writes
 * defaults for the title, the item JSON and the record time, and FillReadingList then replaces
 * them if the package's list.xml loads. The loop there walks the items once and feeds two outputs,
 * the JSON for the script and the clause rows, while summing the audio durations that
 * SetRecordTime may need at the last item. ClauseRow works on a sentence list shared by the whole
 * process, so it holds the engine lock from loading to clearing.
 */
#include "pages/contest/reading_pages.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>
#include <pugixml.hpp>
#include <vector>

#include "common/file_util.h"
#include "common/json_text.h"
#include "common/string_util.h"
#include "database/stores/activity_store.h"
#include "engine/local_eval_engine.h"
#include "pages/contest/contest_support.h"
#include "pages/contest/reading_clause.h"
#include "pages/exam/exam_support.h"
#include "pages/page_json.h"
#include "pages/stored_results.h"
#include "tavurin/runner/tav_runner.h"

namespace js = tavpages::json;
using tavcontest::ClauseContent;
using tavcontest::ItemRecordTime;
using tavexam::HtmlText;

namespace {

// One item of the package's list for the page's JSON.
rapidjson::Value ItemJson(int32_t itemId, const std::string& prefix, const std::string& playUrl,
                          double duration, tavexam::Alloc& alloc) {
    rapidjson::Value obj(rapidjson::kObjectType);
    obj.AddMember("itemId", itemId, alloc);
    obj.AddMember("playUrl", tavexam::Str(tavexam::PackageAddress(prefix, playUrl), alloc), alloc);
    // Tests the raw name, not the address built from it. A name that is not accepted as a package
    // file still counts as not empty here, and arrives with duration 0.
    obj.AddMember("isWavUrlEmpty", playUrl.empty(), alloc);
    obj.AddMember("itemWavUrl", "", alloc);
    obj.AddMember("itemScore", 0.0, alloc);
    obj.AddMember("itemRecTime", ItemRecordTime(duration), alloc);
    return obj;
}

// The clause row of an item: its text, with the sentence the engine's forms give it when the
// local engine is there.
tmpl::row ClauseRow(const pugi::xml_node item, int32_t itemId, const std::string& folder,
                    const std::string& data, bool engineReady) {
    const std::string content = item.child("content").text().get();
    // The two template fields count only as a pair: if one is missing, both are passed on as empty
    // text.
    const bool bothTpl = item.child("tpl_cnt") && item.child("tpl_dat");
    const std::string tplCnt = bothTpl ? item.child("tpl_cnt").text().get() : "";
    const std::string tplDat = bothTpl ? item.child("tpl_dat").text().get() : "";
    std::string text;
    if (engineReady) {
        // The sentence list is shared by the process: load, read and clear under its lock.
        LocalEvalEngineLock lock;
        const std::string forms = StringUtil::Utf8ToAnsi(data);
        // The name is appended to the folder path, so it must pass the package file test first; a
        // refused name loads nothing and the lookup below still runs.
        if (tavexam::IsPackageFileName(forms)) LocalEvalEngine_LoadForms((folder + forms).c_str());
        const char* s = LocalEvalEngine_GetSentenceText(itemId);
        // Copied into a string before the list is cleared, because the pointer comes from the
        // engine; null becomes an empty sentence.
        const std::string sentence = s ? s : "";
        text = ClauseContent(content, tplCnt, tplDat, sentence, true);
        LocalEvalEngine_ClearForms();
    } else {
        // The false flag lets ClauseContent tell a missing engine from an engine that has no
        // sentence for the item.
        text = ClauseContent(content, tplCnt, tplDat, "", false);
    }
    tmpl::row row;
    tmpl::row_var(row, "CLAUSE_ID") = itemId;
    tmpl::row_var(row, "CLAUSE_CONTENT") = text;
    // Only the exact text "Y" gives a line break; a missing isblock node reads as empty text and
    // gives none.
    tmpl::row_var(row, "CLAUSE_BREAK") =
        std::string(item.child("isblock").text().get()) == "Y" ? "<br/>" : "";
    return row;
}

// The recording time from the last item's audio (duration d), or from all of them (total)
// when that gives less than 3 seconds; at most 190.
void SetRecordTime(tmpl::template_file& file, const std::string& playUrl, double d, double total) {
    file.get_var("IS_WAVURLEMPTY") = playUrl.empty() ? "true" : "false";
    // Without audio the RECORD_TIME already in the template stays, which is the 3 set by Render.
    if (playUrl.empty()) return;
    double p = d * 1.5;
    if (p > 1) {
        // Adding 0.5 before floor rounds to the nearest second: 4.2 s of audio give 6.3 and then
        // 6, while 200 s give 300 and are cut to 190.
        p = std::min(std::floor(p + 0.5), 190.0);
        file.get_var("RECORD_TIME") = static_cast<int>(p);
    }
    // A clip of 1 s gives 1.5, rounded to 2, so the total decides instead: 20 s over all items
    // give 30. This overwrites a value set just above.
    if (p < 3) {
        double q = total * 1.5;
        if (q > 1) q = std::floor(q + 0.5);
        q = std::min(q, 190.0);
        file.get_var("RECORD_TIME") = static_cast<int>(q);
    }
}

// The package's list.xml as the page's JSON and clause rows; every item but the last is a
// clause, the last one sets the recording time. Nothing when the list does not load.
void FillReadingList(tmpl::template_file& file, const std::string& folder,
                     const std::string& folderName, int32_t resId, const std::string& title,
                     bool engineReady) {
    pugi::xml_document xml;
    // Returning here leaves the caller's defaults in place: an empty title, "{}" as the JSON and 3
    // seconds.
    if (!xml.load_file((folder + "list.xml").c_str())) return;
    rapidjson::Document doc(rapidjson::kObjectType);
    // Every JSON value below uses this one allocator. AddMember and PushBack move their argument,
    // so inner and items are empty once added and must be filled before that.
    tavexam::Alloc& alloc = doc.GetAllocator();
    const pugi::xml_node top = xml.child("xml");
    // Kept as read from the XML, because ClauseRow converts it to ANSI itself; the JSON member
    // below gets its own converted copy.
    const std::string data = top.child("data").text().get();
    rapidjson::Value inner(rapidjson::kObjectType);
    inner.AddMember("unitId", resId, alloc);
    inner.AddMember("data", tavexam::Str(StringUtil::Utf8ToAnsi(data), alloc), alloc);
    file.get_var("DISP_TITLE") = HtmlText(title);
    const std::string prefix = tavcontest::ActivityPackagePrefix(folderName);
    rapidjson::Value items(rapidjson::kArrayType);
    tmpl::loop clauses;
    double total = 0;
    // Collected first so that the loop can recognise the last item by its index. The nodes are
    // handles into xml, which must outlive them.
    std::vector<pugi::xml_node> nodes;
    for (pugi::xml_node item : top.child("items").children("item")) nodes.push_back(item);
    for (size_t i = 0; i < nodes.size(); ++i) {
        const pugi::xml_node item = nodes[i];
        const int32_t itemId = tavpages::AtoiText(item.child("itemId").text().get());
        const std::string playUrl = StringUtil::Utf8ToAnsi(item.child("playUrl").text().get());
        const bool playable = tavexam::IsPackageFileName(playUrl);
        // A name that fails the package file test is never opened and counts as 0 seconds.
        const double d = playable ? FileUtil::GetAudioDuration(folder + playUrl) : 0.0;
        // Added before the branch below, so that at the last item the total covers the whole list,
        // that item included.
        total += d;
        items.PushBack(ItemJson(itemId, prefix, playUrl, d, alloc), alloc);
        // Of four items, 0 to 2 become clauses and 3 sets the record time, though all four are in
        // the JSON. A single item gives no clause.
        if (i + 1 < nodes.size())
            clauses.push_back(ClauseRow(item, itemId, folder, data, engineReady));
        else
            SetRecordTime(file, playUrl, d, total);
    }
    inner.AddMember("items", items, alloc);
    doc.AddMember("xml", inner, alloc);
    file.get_var("LIST_XMLDATA") = js::WriteForScript(doc);
    file.get_var("CLAUSE_INFO") = clauses;
}

}  // namespace

std::string PopKydsreadingIfmPage::Render(const std::string& query) {
    const QueryParams params = ParseQuery(query);
    const std::string& stageText = tavpages::Param(params, "stageId");
    const std::string& activityText = tavpages::Param(params, "activityId");
    const std::string& groupText = tavpages::Param(params, "resGroupId");
    const std::string& resText = tavpages::Param(params, "resId");
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    TavRunner& runner = this->runner();

    const int grade = tavcontest::GradeNumber(runner.GetCurUserGradeName());
    // Only grade numbers 1 to 6 switch it on; any other number gives 0.
    file.get_var("SHOW_ANIMAL") = grade >= 1 && grade <= 6 ? 1 : 0;
    file.get_var("STAGE_ID") = tavexam::QueryText(stageText);
    file.get_var("ACTIVITY_ID") = tavexam::QueryText(activityText);
    file.get_var("RESGROUP_ID") = tavexam::QueryText(groupText);
    file.get_var("RES_ID") = tavexam::QueryText(resText);
    file.get_var("UPLOAD_AUDIO") = tavpages::AtoiText(tavpages::Param(params, "uploadAudio"));
    file.get_var("SHOW_SCORE") = tavpages::AtoiText(tavpages::Param(params, "showScore"));
    // The numbers serve the resource and result lookups, while FindActivity below takes the ids as
    // text.
    const int32_t stageId = tavpages::AtoiText(stageText);
    const int32_t activityId = tavpages::AtoiText(activityText);
    const int32_t groupId = tavpages::AtoiText(groupText);
    const int32_t resId = tavpages::AtoiText(resText);
    // This page looks up no neighbouring units, so both links are hidden and point to unit 0.
    file.get_var("PRE_GO_HIDDEN") = "go_hidden";
    file.get_var("NEXT_GO_HIDDEN") = "go_hidden";
    file.get_var("PRE_GO_UNITID") = 0;
    file.get_var("NEXT_GO_UNITID") = 0;

    sql::Database& db = runner.OpenUserDatabase();
    bool joined = false;
    if (const auto stage = tavstore::ActivityStore(db).FindActivity(tavstore::ActivityList::Current,
                                                                    activityText, stageText))
        joined = stage->isJoined;
    file.get_var("IS_JOINED") = joined;

    const tavcontest::ReadingResource resource =
        tavcontest::FindReadingResource(db, stageId, groupId, resId);
    const bool upload = resource.uploadAudio;
    const std::string& groupName = resource.groupName;
    const std::string& resName = resource.resName;
    // Without a resource the folder name is empty, and so is FILE_ID at the end.
    const std::string folderName =
        resource.found ? tavcontest::ActivityPackageName(resource.resPath) : std::string();

    // The stored result is looked up only for a resource that uploads audio; otherwise the score
    // stays 0 and the uuid empty.
    double resultScore = 0;
    std::string resultUuid;
    if (upload) {
        if (const auto r = tavpages::FirstStoredResult(
                db, tavpages::ActivityResult(stageId, activityId, groupId, resId))) {
            resultUuid = StringUtil::Utf8ToAnsi(r->resultUuid);
            resultScore = r->fraction;
        }
    }
    file.get_var("RESULT_SCORE") = resultScore;
    file.get_var("RESULT_UUID") = HtmlText(resultUuid);
    file.get_var("OBJ_UNIT_SENDWAV") = upload ? "Y" : "N";

    // These defaults must be written before FillReadingList, which can return early and otherwise
    // overwrites them.
    file.get_var("DISP_TITLE") = "";
    file.get_var("LIST_XMLDATA") = "{}";
    file.get_var("RECORD_TIME") = 3;
    const bool engineReady = runner.IsLocalEngineReady();
    const std::string root = runner.GetAppDir() + "unit_zip_dl";
    const std::string folder = tavcontest::ActivityPackageFolder(runner, folderName);
    // The title joins both names: group "Unit 1" and resource "Text A" give "Unit 1 [Text A]".
    if (FileUtil::IsDirectory(root) && !folder.empty())
        FillReadingList(file, folder, folderName, resId, groupName + " [" + resName + "]",
                        engineReady);
    file.get_var("FILE_ID") = HtmlText(folderName);
    return Output(file);
}
