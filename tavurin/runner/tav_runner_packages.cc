// TavRunner: the unit packages on disk and the clearing of the user's resources and records,
// done by UnitFolders over the unit-package registry.
#include "tavurin/runner/tav_runner.h"
#include "tavurin/runner/unit_folders.h"
#include "tavurin/runner/unit_package_registry.h"

// Splits package work between unitFolders_, which handles folders, startup and clearing, and
// packages_, the registry that is asked directly whether a unit is ready.
std::string TavRunner::UnitZipFolder(int32_t unitType, int32_t unitId) const {
    return unitFolders_->Folder(unitType, unitId);
}

void TavRunner::UnitFolderStartup(bool inRenderer, const std::function<void()>& changedUnitCheck) {
    unitFolders_->Startup(inRenderer, changedUnitCheck);
}

void TavRunner::RunUnitFolderStartup(bool inRenderer) { unitFolders_->RunStartup(inRenderer); }
void TavRunner::RemoveChangedUnits() { unitFolders_->RemoveChangedUnits(); }

// Reads the registry directly, while SetUnitZipFileReady goes through unitFolders_. A change to
// how readiness is kept has to cover both paths.
bool TavRunner::IsUnitZipFileReady(int32_t unitType, int32_t unitId) const {
    return packages_->IsReady(unitType, unitId);
}

// Calls the registry alone; unitFolders_ is not told.
void TavRunner::ClearUnitZipFileMap() { packages_->Clear(); }

void TavRunner::SetUnitZipFileReady(int32_t unitType, int32_t unitId) {
    unitFolders_->SetReady(unitType, unitId);
}

bool TavRunner::IsDubbingFileReady(const std::string& path) const {
    return unitFolders_->IsDubbingFileReady(path);
}

bool TavRunner::ClearResourceAndRecord() { return unitFolders_->ClearResourceAndRecord(); }
