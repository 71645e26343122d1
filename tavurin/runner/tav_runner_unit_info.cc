// TavRunner: the unit information of the unit player and the unit content map, kept by
// UnitInfo.
#include "tavurin/runner/tav_runner.h"
#include "tavurin/runner/unit_info.h"

// Thin forwarding: unitInfo_ is used without a null check, so it must be set before the first
// call.
std::string TavRunner::GetPartAbcUnitInfo(int32_t objId, int32_t unitId, int32_t unitType,
                                          const std::string& grade) {
    return unitInfo_->PartAbcUnitInfo(objId, unitId, unitType, grade);
}

std::string TavRunner::GetTestCatalogUnitInfo(int32_t objId, int32_t testId,
                                              const std::string& grade) {
    return unitInfo_->TestCatalogUnitInfo(objId, testId, grade);
}

// The bool is passed through from UnitInfo, which does the whole load.
bool TavRunner::LoadUnitTypeContentMap() { return unitInfo_->LoadContentIndex(); }

// unitName and content are references handed straight on, so whatever FindContent writes lands in
// the caller's strings.
bool TavRunner::FindUnitTypeContent(int unitId, int unitType, std::string& unitName,
                                    std::string& content) const {
    return unitInfo_->FindContent(unitId, unitType, unitName, content);
}
