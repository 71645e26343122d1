#pragma once
// The parts of a package's item list (list.xml) that the test-paper and oral-test pages read:
// the item and section scores, the evaluation requirement and the advice levels.
#include <rapidjson/document.h>

#include <pugixml.hpp>
#include <string>

namespace tavexam {

// Loads <folder>list.xml; false when it is missing or does not parse.
bool LoadListXml(const std::string& folder, pugi::xml_document& doc);

// Text of the first child of that name, converted to the system code page.
std::string XmlText(const pugi::xml_node& node, const char* name);

// The items ({"itemId": "<secId>.<itemId>", "itemScore"}) and sections ({"secId", "secName",
// "secScore"}) of the sections under `xml`, and the sum of all item scores.
struct ListScores {
    rapidjson::Document items{rapidjson::kArrayType};
    rapidjson::Document sections{rapidjson::kArrayType};
    double total = 0.0;
};
void ReadListScores(const pugi::xml_node& xml, ListScores& out);

// The requirement of an evaluation element, escaped for a quoted script string. Converted to
// the system code page, or with `utf8` kept as the package wrote it.
std::string RequirementText(const pugi::xml_node& evaluation, bool utf8 = false);
// The advice levels of an evaluation element as the JSON text the pages hand their scripts:
// [{"level", "proposals": [texts with XML entities]}], escaped for a quoted script string
// like every script text of the pages. Converted, or with `utf8` kept as written.
std::string ProposalText(const pugi::xml_node& evaluation, bool utf8 = false);

// The files a level-2 page links from the top of a list.xml, as written there (converted, or
// with `utf8` kept), and whether a beep starts each recording ("1", "t", "T", "y" or "Y" first).
struct PackageLinks {
    std::string video;
    std::string overlay;
    std::string answer;
    std::string report;
    bool beep = false;
};
PackageLinks ReadPackageLinks(const pugi::xml_node& xml, bool utf8);

// The question tree of a level-2 page from the sections of a list.xml:
// - nodes: the unit {"id": 1, "pId": 0, "name", "open", "canPlay": false}, each section
//   {"id", "pId": 1, "name", "open", "canPlay", "stime", "etime"} and under it each item
//   {"id", "pId", "name", "canPlay", "itemId": "<secId>.<itemId>", "stime", "etime",
//   "itemScore"}, numbered in document order;
// - recs: the recording slots of the items ({"recId": "<itemId>.<recId>", ...} by `slots`);
// - sections: {"secId", "secName", "secScore"} of each section;
// - total: the sum of all item scores.
struct QuestionTreeStyle {
    // Names of unit, sections and items kept UTF-8, else converted to the system code page.
    bool utf8Names = false;
    // Ids, times, scores and evaluation types converted as well (else read as written).
    bool convertFields = false;
    enum class Slots {
        kOralTest,  // times with milliseconds, "mp3", "bEval", "nativemp3", "remotemp3", "uScore",
                    // "uType"
        kPaper,     // whole-second times, "mp3"
        kEvalType,  // whole-second times, "evalType", "mp3"
    } slots = Slots::kPaper;
};
struct QuestionTree {
    rapidjson::Document nodes{rapidjson::kArrayType};
    rapidjson::Document recs{rapidjson::kArrayType};
    rapidjson::Document sections{rapidjson::kArrayType};
    double total = 0.0;
};
void BuildQuestionTree(const pugi::xml_node& xml, const QuestionTreeStyle& style,
                       QuestionTree& out);

}  // namespace tavexam
