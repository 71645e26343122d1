#pragma once
// UnitPackageRegistry: the unit packages this process knows of, by (unit type, unit id): the
// package's folder, whether it is ready for use, and the last progress of its download. The
// browser process fills it from the unit folder and the imports; the renderer from the unit
// folder and the download reports that reach its pages.
//
// Threads: any thread; one lock guards the map, and no call runs outside code under it.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

class UnitPackageRegistry {
  public:
    struct Entry {
        std::string folder;
        bool ready = false;
        int32_t progress = 0;
    };

    // Registers the unit; a unit already known keeps its entry. True when it was added.
    bool Add(int32_t unitType, int32_t unitId, Entry entry);
    bool IsReady(int32_t unitType, int32_t unitId) const;
    // The last progress of the unit's download; -1 when the unit is not registered.
    int32_t Progress(int32_t unitType, int32_t unitId) const;
    void Clear();
    size_t Size() const;

    // A report of the unit's download: a progress text sets the progress; "TAV_OK" makes the
    // package ready (a dubbing file, negative id, is looked for on disk instead and leaves the
    // registry); "TAV_ERROR" forgets the unit, unless the page asked for it again while the
    // report was told (`requestedAgain`), which leaves a fresh entry for the new download.
    // Nothing for a unit not registered.
    void ApplyDownloadStatus(int32_t unitType, int32_t unitId, const std::string& status,
                             bool requestedAgain);

  private:
    mutable std::mutex lock_;
    std::map<std::pair<int32_t, int32_t>, Entry> units_;
};
