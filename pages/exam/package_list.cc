/*
 * Turns a package's list.xml into the values and JSON the exam pages hand their scripts.
 * LoadListXml fills a document the caller owns; the caller then passes its "xml" element, or the
 * "evaluation" element below it, to the readers. ReadListScores and BuildQuestionTree add to the
 * output they are given, so it has to start empty. Texts are kept in UTF-8 or converted to the
 * system code page, and the JSON has to be written with the matching setting.
 */
#include "pages/exam/package_list.h"

#include <cstdlib>

#include "common/file_util.h"
#include "common/string_util.h"
#include "common/time_util.h"
#include "pages/exam/exam_support.h"
#include "pages/page_json.h"

namespace tavexam {

bool LoadListXml(const std::string& folder, pugi::xml_document& doc) {
    const std::string path = folder + "list.xml";
    // `folder` must end in a separator, as the name is appended directly. A missing file leaves
    // `doc` as it was; a parse error makes the pugixml result false.
    return FileUtil::FileExists(path) && doc.load_file(tav::OsPath(path).c_str());
}

std::string XmlText(const pugi::xml_node& node, const char* name) {
    // pugixml gives an empty string, not null, for a missing child, so absent elements come out as
    // empty text.
    return StringUtil::Utf8ToAnsi(node.child(name).text().get());
}

void ReadListScores(const pugi::xml_node& xml, ListScores& out) {
    // RapidJSON values must be built with the allocator of the document that takes them; items and
    // sections are separate documents, so the two allocators must not be mixed.
    Alloc& ia = out.items.GetAllocator();
    Alloc& sa = out.sections.GetAllocator();
    for (pugi::xml_node sec : xml.child("sections").children("section")) {
        const std::string secId = XmlText(sec, "secId");
        double secScore = 0.0;
        for (pugi::xml_node item : sec.child("items").children("item")) {
            // strtod reads a missing or non-numeric score as 0. Items scored 2 and 3.5 in one
            // section give it 5.5 and raise the total by the same amount.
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

namespace {

std::string RawText(const pugi::xml_node& node, const char* name) {
    return node.child(name).text().get();
}

std::string TextOf(const pugi::xml_node& node, const char* name, bool utf8) {
    return utf8 ? RawText(node, name) : XmlText(node, name);
}

}  // namespace

std::string RequirementText(const pugi::xml_node& evaluation, bool utf8) {
    std::string text = TextOf(evaluation, "requirement", utf8);
    // UTF-8 texts are escaped byte by byte; code-page texts keep their double-byte characters.
    StringUtil::JsStringEscape(text, !utf8);
    return text;
}

std::string ProposalText(const pugi::xml_node& evaluation, bool utf8) {
    rapidjson::Document advice(rapidjson::kArrayType);
    Alloc& a = advice.GetAllocator();
    for (pugi::xml_node item : evaluation.children("item")) {
        rapidjson::Value level(rapidjson::kObjectType);
        level.AddMember("level", Str(TextOf(item, "level", utf8), a), a);
        rapidjson::Value proposals(rapidjson::kArrayType);
        for (pugi::xml_node p : item.child("proposals").children("proposal")) {
            std::string text = p.text().get();
            if (!utf8) text = StringUtil::Utf8ToAnsi(text);
            // Three layers are applied in a fixed order: entities in the single text, JSON quoting
            // when the array is written, then script-string escaping of the whole. Escaping for
            // the script any earlier would have its backslashes quoted again by the JSON writer.
            StringUtil::XmlEscape(text);
            proposals.PushBack(Str(text, a), a);
        }
        level.AddMember("proposals", proposals, a);
        advice.PushBack(level, a);
    }
    std::string text = tavpages::json::Write(advice, !utf8);
    // The second byte of a double-byte character can equal a backslash in code pages such as 936,
    // so the flag has to match the encoding of `text`.
    StringUtil::JsStringEscape(text, !utf8);
    return text;
}

PackageLinks ReadPackageLinks(const pugi::xml_node& xml, bool utf8) {
    PackageLinks links;
    links.video = TextOf(xml, "videoUrl", utf8);
    links.overlay = TextOf(xml, "overlayUrl", utf8);
    links.answer = TextOf(xml, "answerUrl", utf8);
    links.report = TextOf(xml, "reportUrl", utf8);
    // The text is never null, so the first character of an empty one is the terminator and gives
    // false. Only that character counts: "true" and "1" switch the beep on, "0" and " 1" do not.
    const char c = xml.child("playBeep").text().get()[0];
    links.beep = c == '1' || c == 't' || c == 'T' || c == 'y' || c == 'Y';
    return links;
}

void BuildQuestionTree(const pugi::xml_node& xml, const QuestionTreeStyle& style,
                       QuestionTree& out) {
    using Slots = QuestionTreeStyle::Slots;
    Alloc& na = out.nodes.GetAllocator();
    Alloc& ra = out.recs.GetAllocator();
    Alloc& sa = out.sections.GetAllocator();
    auto name = [&style](const pugi::xml_node& n, const char* child) {
        return TextOf(n, child, style.utf8Names);
    };
    auto field = [&style](const pugi::xml_node& n, const char* child) {
        return TextOf(n, child, !style.convertFields);
    };
    auto seconds = [&field](const pugi::xml_node& n, const char* child) {
        return TimeUtil::ParseHms(field(n, child));
    };

    rapidjson::Value root(rapidjson::kObjectType);
    root.AddMember("id", 1, na);
    root.AddMember("pId", 0, na);
    root.AddMember("name", Str(name(xml, "unitName"), na), na);
    root.AddMember("open", true, na);
    root.AddMember("canPlay", false, na);
    out.nodes.PushBack(root, na);

    // The unit holds id 1 and each later node takes the next number. A first section with two
    // items gets 2, 3 and 4, and the next section 5.
    int id = 1;
    for (pugi::xml_node sec : xml.child("sections").children("section")) {
        const std::string secId = field(sec, "secId");
        const std::string secName = name(sec, "secName");
        const int secNode = ++id;
        rapidjson::Value s(rapidjson::kObjectType);
        s.AddMember("id", secNode, na);
        s.AddMember("pId", 1, na);
        s.AddMember("name", Str(secName, na), na);
        s.AddMember("open", true, na);
        s.AddMember("canPlay", true, na);
        s.AddMember("stime", seconds(sec, "stime"), na);
        s.AddMember("etime", seconds(sec, "etime"), na);
        out.nodes.PushBack(s, na);
        double secScore = 0.0;
        for (pugi::xml_node item : sec.child("items").children("item")) {
            // The key ties the parts together: item 3 of section 1 gets "1.3", and its recording 2
            // the recId "1.3.2".
            const std::string key = secId + "." + field(item, "itemId");
            const double score = std::strtod(field(item, "itemScore").c_str(), nullptr);
            out.total += score;
            secScore += score;
            rapidjson::Value n(rapidjson::kObjectType);
            n.AddMember("id", ++id, na);
            n.AddMember("pId", secNode, na);
            n.AddMember("name", Str(name(item, "itemName"), na), na);
            n.AddMember("canPlay", true, na);
            n.AddMember("itemId", Str(key, na), na);
            n.AddMember("stime", seconds(item, "stime"), na);
            n.AddMember("etime", seconds(item, "etime"), na);
            n.AddMember("itemScore", score, na);
            out.nodes.PushBack(n, na);
            for (pugi::xml_node rec : item.child("mp3Recs").children("mp3Rec")) {
                rapidjson::Value r(rapidjson::kObjectType);
                r.AddMember("recId", Str(key + "." + field(rec, "recId"), ra), ra);
                if (style.slots == Slots::kOralTest) {
                    r.AddMember("stime", TimeUtil::ParseHmsMillis(field(rec, "stime")), ra);
                    r.AddMember("etime", TimeUtil::ParseHmsMillis(field(rec, "etime")), ra);
                } else {
                    r.AddMember("stime", seconds(rec, "stime"), ra);
                    r.AddMember("etime", seconds(rec, "etime"), ra);
                }
                if (style.slots == Slots::kEvalType)
                    r.AddMember("evalType", Str(field(rec, "evalType"), ra), ra);
                r.AddMember("mp3", "", ra);
                if (style.slots == Slots::kOralTest) {
                    r.AddMember("bEval", false, ra);
                    r.AddMember("nativemp3", "", ra);
                    r.AddMember("remotemp3", "", ra);
                    r.AddMember("uScore", 0.0, ra);
                    r.AddMember("uType", "", ra);
                }
                // The slots of every item land in one flat array; only the key at the start of
                // recId leads back to the item.
                out.recs.PushBack(r, ra);
            }
        }
        // The section entry is built after its items because secScore is complete only now, and
        // its strings are made anew with the allocator of the sections, since `s` was built with
        // that of the nodes.
        rapidjson::Value e(rapidjson::kObjectType);
        e.AddMember("secId", Str(secId, sa), sa);
        e.AddMember("secName", Str(secName, sa), sa);
        e.AddMember("secScore", secScore, sa);
        out.sections.PushBack(e, sa);
    }
}

}  // namespace tavexam
