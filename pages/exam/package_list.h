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

// The requirement of an evaluation element, escaped for a quoted script string.
std::string RequirementText(const pugi::xml_node& evaluation);
// The advice levels of an evaluation element as the JSON text the pages hand their scripts:
// [{"level", "proposals": [texts with XML entities]}], escaped for a quoted script string
// like every script text of the pages.
std::string ProposalText(const pugi::xml_node& evaluation);

}  // namespace tavexam
