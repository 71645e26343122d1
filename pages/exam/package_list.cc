#include "pages/exam/package_list.h"

#include <cstdlib>

#include "common/file_util.h"
#include "common/string_util.h"
#include "pages/exam/exam_support.h"
#include "pages/page_json.h"

namespace tavexam {

bool LoadListXml(const std::string& folder, pugi::xml_document& doc) {
    const std::string path = folder + "list.xml";
    return FileUtil::FileExists(path) && doc.load_file(tav::OsPath(path).c_str());
}

std::string XmlText(const pugi::xml_node& node, const char* name) {
    return StringUtil::Utf8ToAnsi(node.child(name).text().get());
}

void ReadListScores(const pugi::xml_node& xml, ListScores& out) {
    Alloc& ia = out.items.GetAllocator();
    Alloc& sa = out.sections.GetAllocator();
    for (pugi::xml_node sec : xml.child("sections").children("section")) {
        const std::string secId = XmlText(sec, "secId");
        double secScore = 0.0;
        for (pugi::xml_node item : sec.child("items").children("item")) {
            const double score = std::strtod(XmlText(item, "itemScore").c_str(), nullptr);
            out.total += score;
            secScore += score;
            rapidjson::Value i(rapidjson::kObjectType);
            i.AddMember("itemId", Str(secId + "." + XmlText(item, "itemId"), ia), ia);
            i.AddMember("itemScore", score, ia);
            out.items.PushBack(i, ia);
        }
        rapidjson::Value s(rapidjson::kObjectType);
        s.AddMember("secId", Str(secId, sa), sa);
        s.AddMember("secName", Str(XmlText(sec, "secName"), sa), sa);
        s.AddMember("secScore", secScore, sa);
        out.sections.PushBack(s, sa);
    }
}

std::string RequirementText(const pugi::xml_node& evaluation) {
    std::string text = XmlText(evaluation, "requirement");
    StringUtil::JsStringEscape(text, true);
    return text;
}

std::string ProposalText(const pugi::xml_node& evaluation) {
    rapidjson::Document advice(rapidjson::kArrayType);
    Alloc& a = advice.GetAllocator();
    for (pugi::xml_node item : evaluation.children("item")) {
        rapidjson::Value level(rapidjson::kObjectType);
        level.AddMember("level", Str(XmlText(item, "level"), a), a);
        rapidjson::Value proposals(rapidjson::kArrayType);
        for (pugi::xml_node p : item.child("proposals").children("proposal")) {
            std::string text = StringUtil::Utf8ToAnsi(p.text().get());
            StringUtil::XmlEscape(text);
            proposals.PushBack(Str(text, a), a);
        }
        level.AddMember("proposals", proposals, a);
        advice.PushBack(level, a);
    }
    std::string text = tavpages::json::Write(advice);
    StringUtil::JsStringEscape(text, true);
    return text;
}

}  // namespace tavexam
