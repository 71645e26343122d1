#pragma once
// The recording entries of a package's list.xml as the evaluation units look answers up: each
// mp3Rec of each item of each section, named by its record key "secId.itemId.recId".
#include <functional>
#include <pugixml.hpp>
#include <string>

namespace tavspeech {

// What the walk does after a record: goes on, passes over the rest of the record's item, or ends.
enum class RecordWalk { kGoOn, kNextItem, kStop };

// Calls `visit` with the item and the record for each record below `root` (the document's
// "xml" element) whose key is `recordKey`, in document order, as long as it asks for more.
void VisitAnswerRecords(
    const pugi::xml_node& root, const std::string& recordKey,
    const std::function<RecordWalk(pugi::xml_node item, pugi::xml_node record)>& visit);

}  // namespace tavspeech
