/*
 * Walks sections, items and recordings in document order and hands those with the wanted key to a
 * callback, whose result steers the walk.
 */
#include "tavurin/bindings/answer_records.h"

namespace tavspeech {

void VisitAnswerRecords(
    const pugi::xml_node& root, const std::string& recordKey,
    const std::function<RecordWalk(pugi::xml_node item, pugi::xml_node record)>& visit) {
    for (pugi::xml_node section : root.child("sections").children("section")) {
        const std::string secId = section.child_value("secId");
        for (pugi::xml_node item : section.child("items").children("item")) {
            const std::string itemKey = secId + "." + item.child_value("itemId");
            for (pugi::xml_node record : item.child("mp3Recs").children("mp3Rec")) {
                if (itemKey + "." + record.child_value("recId") != recordKey) continue;
                const RecordWalk next = visit(item, record);
                if (next == RecordWalk::kStop) return;
                // The break leaves only the record loop, so the walk goes on with the item that
                // follows.
                if (next == RecordWalk::kNextItem) break;
            }
        }
    }
}

}  // namespace tavspeech
