#pragma once
// UnitFolders: the unit packages on disk under the program folder ("unit_zip_dl", and
// "film_wav_dl" for dubbing clips): the folder rules of a unit, the start-up that sets right
// what an interrupted import left, deletes the units the server reports as changed and
// registers the packages found, the readiness of single packages after an import, and the
// clearing of the user's resources and records. The registry itself (UnitPackageRegistry)
// keeps the packages known; this class only fills it.
//
// Threads: the start-up runs on the main thread before the queues start; everything else may
// be called from any thread. The class has no state of its own beyond its references: the
// registry has its lock, the file system and the databases theirs.
#include <cstdint>
#include <functional>
#include <string>

class HttpClientHost;
class RunnerSettings;
class SessionBackend;
class UnitPackageRegistry;

class UnitFolders {
  public:
    // What the changed-unit check asks of the session: the backend that asks the server (null
    // when none is set) and the stored time stamp of the last check.
    struct ChangeCheck {
        std::function<SessionBackend*()> backend;
        std::function<std::string()> stamp;
        std::function<void(const std::string&)> setStamp;
    };

    UnitFolders(HttpClientHost& host, UnitPackageRegistry& packages, RunnerSettings& settings,
                ChangeCheck check);

    // The folder of a unit's package: film_wav_dl for a dubbing clip (negative id), the shared
    // ListenLib and WordExLib folders for types 20-23, else unit_zip_dl/<type>/<id>.
    std::string Folder(int32_t unitType, int32_t unitId) const;

    // Creates "unit_zip_dl" when missing; otherwise (browser process only) undoes interrupted
    // imports and runs `changedUnitCheck` (may be empty), then registers every unit folder of
    // a known type holding "__tav__" (type 131 only with "allSen.dat"; in the browser process
    // a type 41/42 package with "data.json" but no "allSen.dat" is registered not ready).
    void Startup(bool inRenderer, const std::function<void()>& changedUnitCheck);
    // Startup with the changed-unit check below; nothing without a program folder.
    void RunStartup(bool inRenderer);
    // Asks the backend which units changed since the stored stamp, deletes the first type
    // folder 0..17 of each, and stores the new stamp. Any failure leaves folders and stamp.
    void RemoveChangedUnits();

    // Registers a completed package (after an import); an existing entry stays.
    void SetReady(int32_t unitType, int32_t unitId);
    // Whether film_wav_dl/<last path component> exists.
    bool IsDubbingFileReady(const std::string& path) const;
    // Whether unit_zip_dl/<folder>/__tav__ exists; false for an absolute folder or a ".." part.
    bool IsWordExPackageReady(const std::string& folder) const;

    // Empties the user's synchronised lists, scores and records (what the server has not
    // received stays), deletes the downloaded packages and images, empty clips, and resets the
    // once-per-session sync flags and the registry. True when every step succeeded; the first
    // failure ends the work.
    bool ClearResourceAndRecord();

  private:
    HttpClientHost& host_;
    UnitPackageRegistry& packages_;
    RunnerSettings& settings_;
    const ChangeCheck check_;
};
