#include "pages/pop_tasktest_level2_page.h"

#include <rapidjson/document.h>

#include <cstdlib>
#include <pugixml.hpp>

#include "common/file_util.h"
#include "common/string_util.h"
#include "common/time_util.h"
#include "database/sql.h"
#include "database/table_definitions.h"
#include "pages/page_json.h"
#include "tavurin/runner/tav_runner.h"

namespace {

using Alloc = rapidjson::Document::AllocatorType;

std::string ChildText(const pugi::xml_node& node, const char* name) {
    return node.child(name).text().get();
}

// "1", "t", "T", "y" or "Y" at the start: true.
bool FlagText(const std::string& text) {
    return !text.empty() &&
           (text[0] == '1' || text[0] == 't' || text[0] == 'T' || text[0] == 'y' || text[0] == 'Y');
}

rapidjson::Value Str(const std::string& text, Alloc& alloc) {
    return rapidjson::Value(text, alloc);
}

// The task's send flag: "Y" only when the task row's sendDat is exactly "Y".
bool TaskSendsRecordings(TavRunner& runner, int32_t objId) {
    if (objId <= 0) return false;
    std::string flag;
    try {
        sql::Database& db = runner.OpenUserDatabase();
        if (!db.isOpen()) return false;
        sql::Table table(db.handle(), "tav_tasklist", tabledef::tav_tasklist);
        if (table.exists() && table.open("taskId = ?", sql::Values{objId}) &&
            table.recordCount() > 0) {
            if (const sql::Value* v = table.getRecord(0)->getValue("sendDat")) flag = v->asString();
        }
    } catch (const sql::Exception&) {
        // The flag keeps what was read.
    }
    return flag == "Y";
}

void StoredResult(TavRunner& runner, int32_t objId, int32_t unitId, int32_t unitType, double& score,
                  std::string& uuid) {
    try {
        sql::Database& db = runner.OpenUserDatabase();
        if (!db.isOpen()) return;
        sql::Table table(db.handle(), "tav_resultlist", tabledef::tav_resultlist);
        if (table.exists() &&
            table.open("objId = ? AND unitId = ? AND type = ? AND actionType = 0",
                       sql::Values{objId, unitId, unitType}) &&
            table.recordCount() > 0) {
            const sql::Record& r = *table.getRecord(0);
            if (const sql::Value* v = r.getValue("resultUuid"))
                uuid = StringUtil::Utf8ToAnsi(v->asString());
            if (const sql::Value* v = r.getValue("fraction")) score = v->asDouble();
        }
    } catch (const sql::Exception&) {
        // The values read so far stay.
    }
}

}  // namespace

std::string PopTasktestLevel2Page::Render(const std::string& query) {
    TavRunner& runner = *TavRunner::Get();
    const QueryParams params = ParseQuery(query);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);

    const int32_t unitId = tavpages::AtoiText(tavpages::Param(params, "unitId"));
    const int32_t unitType = tavpages::AtoiText(tavpages::Param(params, "unitType"));
    const int32_t mode = tavpages::AtoiText(tavpages::Param(params, "mode"));
    const int32_t objId = tavpages::AtoiText(tavpages::Param(params, "objId"));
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

    rapidjson::Document nodes(rapidjson::kArrayType);
    rapidjson::Document recs(rapidjson::kArrayType);
    Alloc& na = nodes.GetAllocator();
    Alloc& ra = recs.GetAllocator();

    const std::string root = runner.GetAppDir() + "unit_zip_dl";
    const std::string unitPath = std::to_string(unitType) + "/" + std::to_string(unitId) + "/";
    pugi::xml_document doc;
    if (FileUtil::IsDirectory(root) &&
        doc.load_file(tav::OsPath(root + "/" + unitPath + "list.xml").c_str())) {
        const pugi::xml_node xml = doc.child("xml");
        const std::string videoUrl = ChildText(xml, "videoUrl");
        const std::string overlayUrl = ChildText(xml, "overlayUrl");
        const std::string answerUrl = ChildText(xml, "answerUrl");
        const std::string reportUrl = ChildText(xml, "reportUrl");
        const std::string unitName = ChildText(xml, "unitName");
        const bool beep = xml.child("playBeep") && FlagText(ChildText(xml, "playBeep"));
        file.get_var("PLAY_BEEP") = beep ? 1 : 0;

        const std::string local = "../unit_zip_dl/" + unitPath;
        if (!answerUrl.empty()) file.get_var("ANSWER_URL") = local + answerUrl;
        if (!reportUrl.empty()) file.get_var("REPORT_URL") = local + reportUrl;
        file.get_var("VIDEO_URL") = videoUrl.empty()
                                        ? std::string()
                                        : "tavapp://webapps/unit_zip_dl/" + unitPath + videoUrl;
        file.get_var("OVERLAY_URL") = overlayUrl.empty() ? std::string() : local + overlayUrl;

        rapidjson::Value unitNode(rapidjson::kObjectType);
        unitNode.AddMember("id", 1, na);
        unitNode.AddMember("pId", 0, na);
        unitNode.AddMember("name", Str(unitName, na), na);
        unitNode.AddMember("open", true, na);
        unitNode.AddMember("canPlay", false, na);
        nodes.PushBack(unitNode, na);

        rapidjson::Document sections(rapidjson::kArrayType);
        Alloc& sa = sections.GetAllocator();
        double total = 0.0;
        int number = 1;
        for (pugi::xml_node sec : xml.child("sections").children("section")) {
            const std::string secId = ChildText(sec, "secId");
            const std::string secName = ChildText(sec, "secName");
            const int secNode = ++number;
            rapidjson::Value s(rapidjson::kObjectType);
            s.AddMember("id", secNode, na);
            s.AddMember("pId", 1, na);
            s.AddMember("name", Str(secName, na), na);
            s.AddMember("open", true, na);
            s.AddMember("canPlay", true, na);
            s.AddMember("stime", TimeUtil::ParseHms(ChildText(sec, "stime")), na);
            s.AddMember("etime", TimeUtil::ParseHms(ChildText(sec, "etime")), na);
            nodes.PushBack(s, na);

            double secScore = 0.0;
            for (pugi::xml_node item : sec.child("items").children("item")) {
                const std::string key = secId + "." + ChildText(item, "itemId");
                const double itemScore = std::strtod(ChildText(item, "itemScore").c_str(), nullptr);
                total += itemScore;
                rapidjson::Value n(rapidjson::kObjectType);
                n.AddMember("id", ++number, na);
                n.AddMember("pId", secNode, na);
                n.AddMember("name", Str(ChildText(item, "itemName"), na), na);
                n.AddMember("canPlay", true, na);
                n.AddMember("itemId", Str(key, na), na);
                n.AddMember("stime", TimeUtil::ParseHms(ChildText(item, "stime")), na);
                n.AddMember("etime", TimeUtil::ParseHms(ChildText(item, "etime")), na);
                n.AddMember("itemScore", itemScore, na);
                nodes.PushBack(n, na);
                if (pugi::xml_node mp3Recs = item.child("mp3Recs")) {
                    for (pugi::xml_node rec : mp3Recs.children("mp3Rec")) {
                        rapidjson::Value r(rapidjson::kObjectType);
                        r.AddMember("recId", Str(key + "." + ChildText(rec, "recId"), ra), ra);
                        r.AddMember("stime", TimeUtil::ParseHms(ChildText(rec, "stime")), ra);
                        r.AddMember("etime", TimeUtil::ParseHms(ChildText(rec, "etime")), ra);
                        r.AddMember("evalType", Str(ChildText(rec, "evalType"), ra), ra);
                        r.AddMember("mp3", Str("", ra), ra);
                        recs.PushBack(r, ra);
                    }
                }
                secScore += itemScore;
            }
            rapidjson::Value entry(rapidjson::kObjectType);
            entry.AddMember("secId", Str(secId, sa), sa);
            entry.AddMember("secName", Str(secName, sa), sa);
            entry.AddMember("secScore", secScore, sa);
            sections.PushBack(entry, sa);
        }
        file.get_var("JSON_SECTION") = tavpages::json::WriteForScript(sections, false);
        file.get_var("TOTAL_SCORE") = total;

        const pugi::xml_node evaluation = xml.child("evaluation");
        std::string requirement = ChildText(evaluation, "requirement");
        StringUtil::JsStringEscape(requirement);
        file.get_var("REQUIREMENT") = requirement;
        rapidjson::Document advice(rapidjson::kArrayType);
        Alloc& aa = advice.GetAllocator();
        for (pugi::xml_node item : evaluation.children("item")) {
            rapidjson::Value a(rapidjson::kObjectType);
            a.AddMember("level", Str(ChildText(item, "level"), aa), aa);
            rapidjson::Value proposals(rapidjson::kArrayType);
            for (pugi::xml_node p : item.child("proposals").children("proposal")) {
                std::string text = p.text().get();
                StringUtil::XmlEscape(text);
                proposals.PushBack(Str(text, aa), aa);
            }
            a.AddMember("proposals", proposals, aa);
            advice.PushBack(a, aa);
        }
        std::string proposal = tavpages::json::Write(advice, false);
        StringUtil::JsStringEscape(proposal);
        file.get_var("PROPOSAL") = proposal;
    }
    // The package's texts stay UTF-8 on this page.
    file.get_var("JSON_ZNODES") = tavpages::json::WriteForScript(nodes, false);
    file.get_var("JSON_MP3RECS") = tavpages::json::WriteForScript(recs, false);
    return Output(file);
}
