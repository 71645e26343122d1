#pragma once
// UnitInfo: what the unit player and the pages are told of a unit. The unit-info replies
// (practice units of parts A, B and C, and simulation tests): the neighbours in the catalogue
// for the previous/next buttons, the result stored within a homework task and, for a practice
// unit, the content of its package's list.xml. And the index of unit names and contents built
// from the user's catalogue tables, which this class owns.
//
// Threads: any thread. The replies read the databases and the disk per call and keep nothing.
// A rebuild empties the index, fills a new map and swaps it in whole under the index lock, so a
// page that looks a unit up on another thread meanwhile finds nothing or the new index, never
// one being filled.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

class HttpClientHost;
class UnitPackageRegistry;

class UnitInfo {
  public:
    // `packages` tells which neighbours are on disk.
    UnitInfo(HttpClientHost& host, UnitPackageRegistry& packages);

    // JSON texts (system code page). Neighbours only in free practice (object id 0), a
    // neighbour whose package is not ready being 0; the stored result only within a task
    // (object id > 0). Without the user's database the neighbours and the result are 0 and
    // empty. "" when unit_zip_dl or the unit's list.xml is missing or not well formed.
    std::string PartAbcUnitInfo(int32_t objId, int32_t unitId, int32_t unitType,
                                const std::string& grade);
    std::string TestCatalogUnitInfo(int32_t objId, int32_t testId, const std::string& grade);

    // Rebuilds the index from the catalogue tables (lesson lists, unit lists and single
    // units; the first entry of a unit wins). False when the user's database is not open (the
    // index is then empty) or a table could not be read (what was read before stays).
    bool LoadContentIndex();
    // The unit's name and content (system code page) from the index; false when not indexed.
    bool FindContent(int unitId, int unitType, std::string& unitName, std::string& content) const;

  private:
    using ContentIndex = std::map<std::pair<int, int>, std::pair<std::string, std::string>>;

    HttpClientHost& host_;
    UnitPackageRegistry& packages_;
    // (unit id, unit type) -> (name, content), replaced whole under its lock.
    mutable std::mutex unitContentLock_;
    ContentIndex unitTypeContent_map_;
};
