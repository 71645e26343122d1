#include "pages/contest/test_level2_page.h"

#include <rapidjson/document.h>

#include <cstdlib>
#include <pugixml.hpp>

#include "common/file_util.h"
#include "common/string_util.h"
#include "common/time_util.h"
#include "database/table_definitions.h"
#include "pages/contest/contest_support.h"
#include "pages/exam/exam_support.h"
#include "pages/exam/package_list.h"
#include "pages/page_json.h"
#include "tavurin/runner/tav_runner.h"

namespace js = tavpages::json;
using tavexam::HtmlText;
using tavexam::Str;
using tavexam::XmlText;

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
    TavRunner& runner = *TavRunner::Get();
    file.get_var("_CALLER_") = tavexam::QueryText(tavpages::Param(params, "caller"));
    file.get_var("STAGE_ID") = stageId;
    file.get_var("ACTIVITY_ID") = activityId;
    file.get_var("RES_GROUP_ID") = groupId;
    file.get_var("RES_ID") = resId;
    file.get_var("FILE_ID") = tavexam::QueryText(fileId);
    file.get_var("UPLOAD_AUDIO") = tavpages::AtoiText(tavpages::Param(params, "uploadAudio"));
    file.get_var("SHOW_SCORE") = tavpages::AtoiText(tavpages::Param(params, "showScore"));
    file.get_var("TEST_ID_MARK") =
        static_cast<int32_t>(static_cast<uint32_t>(activityId) | 0x40000000u);
    file.get_var("IFLY_ACTIVITY_ENABLE") = runner.GetXfSpeechEvaluationForActivityEnable();

    sql::Database& db = runner.OpenUserDatabase();
    double score = 0.0;
    std::string uuid;
    try {
        if (db.isOpen()) {
            sql::Table table(db.handle(), "tav_resultlist", tabledef::tav_resultlist);
            if (table.exists()) {
                table.open("objId = ? AND unitId = ? AND type = ? AND actionType = ?",
                           sql::Values{-static_cast<int64_t>(stageId), activityId, groupId, resId});
                if (const sql::Record* r =
                        table.recordCount() > 0 ? table.getTopRecord() : nullptr) {
                    uuid = tavcontest::Text(*r, "resultUuid");
                    const sql::Value* f = r->getValue("fraction");
                    score = f ? f->asDouble() : 0.0;
                }
            }
        }
    } catch (const sql::Exception&) {
    }
    file.get_var("RESULT_SCORE") = score;
    file.get_var("RESULT_UUID") = HtmlText(uuid);
    bool joined = false;
    try {
        if (db.isOpen()) {
            sql::Table table(db.handle(), "tav_activitylist", tabledef::tav_activitylist);
            table.open("activityId = ? AND stageId = ?", sql::Values{activityText, stageText});
            if (const sql::Record* r = table.recordCount() > 0 ? table.getTopRecord() : nullptr)
                joined = tavcontest::Flag(*r, "isJoined");
        }
    } catch (const sql::Exception&) {
    }
    file.get_var("IS_JOINED") = joined;

    rapidjson::Document nodes(rapidjson::kArrayType);
    rapidjson::Document recs(rapidjson::kArrayType);
    tavexam::Alloc& na = nodes.GetAllocator();
    tavexam::Alloc& ra = recs.GetAllocator();
    // The file id names one package folder and nothing else.
    const bool plainFolder = !fileId.empty() && fileId.find_first_of("\\/") == std::string::npos &&
                             fileId.find("..") == std::string::npos &&
                             tavexam::IsPackageFileName(fileId);
    const std::string folder = plainFolder ? tavcontest::ActivityPackageFolder(runner, fileId) : "";
    pugi::xml_document xml;
    if (FileUtil::IsDirectory(runner.GetAppDir() + "unit_zip_dl") && !folder.empty() &&
        xml.load_file((folder + "list.xml").c_str())) {
        const pugi::xml_node top = xml.child("xml");
        const pugi::xml_node beep = top.child("playBeep");
        file.get_var("PLAY_BEEP") = beep && beep.text().as_bool() ? 1 : 0;
        const std::string relative = tavcontest::ActivityPackagePrefix(fileId);
        const std::string media = "tavapp://webapps/unit_zip_dl/AcitivityRes/" + fileId + "/";
        const std::string video = XmlText(top, "videoUrl");
        const std::string overlay = XmlText(top, "overlayUrl");
        const std::string answer = XmlText(top, "answerUrl");
        const std::string report = XmlText(top, "reportUrl");
        if (!answer.empty()) file.get_var("ANSWER_URL") = tavexam::PackageAddress(relative, answer);
        if (!report.empty()) file.get_var("REPORT_URL") = tavexam::PackageAddress(relative, report);
        file.get_var("VIDEO_URL") = video.empty() ? "" : tavexam::PackageAddress(media, video);
        file.get_var("OVERLAY_URL") =
            overlay.empty() ? "" : tavexam::PackageAddress(relative, overlay);

        rapidjson::Value root(rapidjson::kObjectType);
        root.AddMember("id", 1, na);
        root.AddMember("pId", 0, na);
        root.AddMember("name", Str(XmlText(top, "unitName"), na), na);
        root.AddMember("open", true, na);
        root.AddMember("canPlay", false, na);
        nodes.PushBack(root, na);
        int counter = 1;
        double total = 0.0;
        rapidjson::Document sections(rapidjson::kArrayType);
        tavexam::Alloc& sa = sections.GetAllocator();
        for (pugi::xml_node sec : top.child("sections").children("section")) {
            const std::string secId = XmlText(sec, "secId");
            const std::string secName = XmlText(sec, "secName");
            const int secNumber = ++counter;
            rapidjson::Value s(rapidjson::kObjectType);
            s.AddMember("id", secNumber, na);
            s.AddMember("pId", 1, na);
            s.AddMember("name", Str(secName, na), na);
            s.AddMember("open", true, na);
            s.AddMember("canPlay", true, na);
            s.AddMember("stime", TimeUtil::ParseHms(XmlText(sec, "stime")), na);
            s.AddMember("etime", TimeUtil::ParseHms(XmlText(sec, "etime")), na);
            nodes.PushBack(s, na);
            double secScore = 0.0;
            for (pugi::xml_node item : sec.child("items").children("item")) {
                const std::string key = secId + "." + XmlText(item, "itemId");
                const double itemScore = std::strtod(XmlText(item, "itemScore").c_str(), nullptr);
                total += itemScore;
                rapidjson::Value n(rapidjson::kObjectType);
                n.AddMember("id", ++counter, na);
                n.AddMember("pId", secNumber, na);
                n.AddMember("name", Str(XmlText(item, "itemName"), na), na);
                n.AddMember("canPlay", true, na);
                n.AddMember("itemId", Str(key, na), na);
                n.AddMember("stime", TimeUtil::ParseHms(XmlText(item, "stime")), na);
                n.AddMember("etime", TimeUtil::ParseHms(XmlText(item, "etime")), na);
                n.AddMember("itemScore", itemScore, na);
                nodes.PushBack(n, na);
                for (pugi::xml_node rec : item.child("mp3Recs").children("mp3Rec")) {
                    rapidjson::Value r(rapidjson::kObjectType);
                    r.AddMember("recId", Str(key + "." + XmlText(rec, "recId"), ra), ra);
                    r.AddMember("stime", TimeUtil::ParseHms(XmlText(rec, "stime")), ra);
                    r.AddMember("etime", TimeUtil::ParseHms(XmlText(rec, "etime")), ra);
                    r.AddMember("evalType", Str(XmlText(rec, "evalType"), ra), ra);
                    r.AddMember("mp3", "", ra);
                    recs.PushBack(r, ra);
                }
                secScore += itemScore;
            }
            rapidjson::Value summary(rapidjson::kObjectType);
            summary.AddMember("secId", Str(secId, sa), sa);
            summary.AddMember("secName", Str(secName, sa), sa);
            summary.AddMember("secScore", secScore, sa);
            sections.PushBack(summary, sa);
        }
        file.get_var("JSON_SECTION") = js::WriteForScript(sections);
        file.get_var("TOTAL_SCORE") = total;
        const pugi::xml_node evaluation = top.child("evaluation");
        file.get_var("REQUIREMENT") = tavexam::RequirementText(evaluation);
        file.get_var("PROPOSAL") = tavexam::ProposalText(evaluation);
    }
    file.get_var("JSON_ZNODES") = js::WriteForScript(nodes);
    file.get_var("JSON_MP3RECS") = js::WriteForScript(recs);
    return Output(file);
}
