// TavRunner: the item-text fragments of the unit player, made by ItemTemplates.
#include "tavurin/runner/item_templates.h"
#include "tavurin/runner/tav_runner.h"

// Fetches the fragments from itemTemplates_, by numeric unit or by the file id of an activity; the
// L2 variants also name a clause.
std::string TavRunner::GetInnerTplFmtHtml(int unitId, int unitType) {
    return itemTemplates_->GetInnerTplFmtHtml(unitId, unitType);
}

// The clause id stands between unit id and unit type, so adding it at the end of a
// GetInnerTplFmtHtml call compiles but mixes up the two.
std::string TavRunner::GetInnerTplFmtHtml_L2(int unitId, int clauseId, int unitType) {
    return itemTemplates_->GetInnerTplFmtHtml_L2(unitId, clauseId, unitType);
}

std::string TavRunner::GetActivityInnerTplFmtHtml(const std::string& fileId) {
    return itemTemplates_->GetActivityInnerTplFmtHtml(fileId);
}

std::string TavRunner::GetActivityInnerTplFmtHtml_L2(const std::string& fileId, int clauseId) {
    return itemTemplates_->GetActivityInnerTplFmtHtml_L2(fileId, clauseId);
}
