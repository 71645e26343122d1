#pragma once
// tavstore::UnitCatalogueStore, the catalogues of the per-user database as the unit player and
// the index of unit names read them: the units of each catalogue (book, phonetic, book
// extension and phonics lesson lists, the test unit lists, the part-ABC, dubbing and exam
// paper rows) and the order of part-ABC units and tests for the previous/next buttons. Read
// only; every value is bound, never written into a text.
//
// Threading: used by the thread that made it; the database's own lock serialises statements.
#include <cstdint>
#include <string>
#include <vector>

#include "database/sql_database.h"
#include "database/stores/store_transaction.h"

namespace tavstore {

// What a catalogue row gives the index of units.
enum class UnitSource {
    LessonList,  // `list` is a JSON array of lessons, each with a unitList
    UnitList,    // `list` is a JSON array of units
    Unit,        // the row is one unit
};

// Texts in UTF-8 as stored, null ones read as "".
struct UnitIndexRow {
    UnitSource source = UnitSource::Unit;
    std::string list;
    int64_t unitId = 0, unitType = 0;
    std::string name, content;
};

// One catalogue entry of the neighbour walk: a part-ABC unit, or a test with its name and
// unit list.
struct CatalogueEntry {
    int64_t id = 0;
    std::string name;      // tests only
    std::string unitList;  // tests only
};

class UnitCatalogueStore {
  public:
    explicit UnitCatalogueStore(sql::Database& db) : db_(db) {}

    // The rows of every catalogue that exists, not deleted, catalogue by catalogue in table
    // order (the index keeps the first entry of a unit). False when a catalogue cannot be
    // read: the rows read before it are given. Throws StoreError when the database is closed.
    bool UnitRows(std::vector<UnitIndexRow>& rows);

    // The walks give nothing when the catalogue cannot be read and throw StoreError when the
    // database is closed; "" for the grade filters nothing.
    // Part-ABC units of a type (and grade name), not deleted, in table order.
    std::vector<CatalogueEntry> PartAbcUnits(int64_t unitType, const std::string& gradeName);
    // Tests of the grade name, not deleted, in table order.
    std::vector<CatalogueEntry> Tests(const std::string& gradeName);
    // The rows of one test.
    std::vector<CatalogueEntry> Test(int64_t testId);

  private:
    sql::Database& db_;
};

}  // namespace tavstore
