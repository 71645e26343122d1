/*
 * Flattens differently shaped catalogue tables into common row types. UnitRows goes through a
 * fixed list of tables, each paired with a Layout that tells ReadUnitRow which columns to take;
 * lists are passed on as unparsed text. The other methods choose a condition and leave the reading
 * to Walk, which returns entries in _ID order so that a caller can step to a neighbour.
 */
#include "database/stores/unit_catalogue_store.h"

#include "database/sql_record.h"
#include "database/sql_table.h"
#include "database/stores/store_cells.h"
#include "database/table_definitions.h"

namespace tavstore {

namespace {

using cells::Integer;
using cells::Text;

// How each catalogue's row is read.
enum class Layout { LessonList, UnitList, Row, FilmNewRow, Evaluation };

// Ties a table to its column definition and row layout; the three must agree, because ReadUnitRow
// picks its columns by layout alone.
struct Catalogue {
    const char* table;
    const sql::Field* definition;
    Layout layout;
};

// The list layouts set source and list and leave the unit fields empty. The other layouts keep the
// default source, Unit, and leave list empty.
UnitIndexRow ReadUnitRow(const sql::Record& r, Layout layout) {
    UnitIndexRow row;
    switch (layout) {
        case Layout::LessonList:
            row.source = UnitSource::LessonList;
            row.list = Text(r, "lessonList");
            break;
        case Layout::UnitList:
            row.source = UnitSource::UnitList;
            row.list = Text(r, "unitList");
            break;
        case Layout::Row:
        case Layout::FilmNewRow:
            row.unitId = Integer(r, "unitId");
            row.unitType = Integer(r, "unitType");
            row.name = Text(r, layout == Layout::Row ? "unitName" : "name");
            row.content = Text(r, "content");
            break;
        case Layout::Evaluation:
            row.unitId = Integer(r, "testId");
            // An exam row without a testId is known by its paperId: testId 0 with paperId 57 gives
            // unitId 57, while testId 12 gives 12 and paperId is not read.
            if (row.unitId == 0) row.unitId = Integer(r, "paperId");
            row.unitType = Integer(r, "unitType");
            row.name = Text(r, "paperName");
            row.content = Text(r, "content");
            break;
    }
    return row;
}

std::vector<CatalogueEntry> Walk(sql::Database& db, const char* table, const sql::Field* fields,
                                 const char* idColumn, const std::string& where,
                                 const sql::Values& values) {
    sql::Table catalogue(db.handle(), table, fields);
    std::vector<CatalogueEntry> entries;
    // A failed read ends as an empty walk, the same answer as a catalogue with no matching rows.
    if (!catalogue.open(where, "_ID", values)) return entries;
    // The id column also decides what is read: only tests fill name and unitList, so a part-ABC
    // entry carries its id alone.
    const bool test = std::string(idColumn) == "testId";
    for (int i = 0; i < catalogue.recordCount(); ++i) {
        const sql::Record& r = *catalogue.getRecord(i);
        CatalogueEntry entry;
        entry.id = Integer(r, idColumn);
        if (test) {
            entry.name = Text(r, "testName");
            entry.unitList = Text(r, "unitList");
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace

bool UnitCatalogueStore::UnitRows(std::vector<UnitIndexRow>& rows) {
    // The order of this list is part of the result. The index keeps the first entry of a unit, so
    // moving a table changes which catalogue wins when two hold the same unit.
    const Catalogue catalogues[] = {
        {"tav_bookcatalog", tabledef::tav_bookcatalog, Layout::LessonList},
        {"tav_partabccatalog", tabledef::tav_partabccatalog, Layout::Row},
        {"tav_testcatalog", tabledef::tav_testcatalog, Layout::UnitList},
        {"tav_phoneticcatalog", tabledef::tav_phoneticcatalog, Layout::LessonList},
        {"tav_bookextcatalog", tabledef::tav_bookextcatalog, Layout::LessonList},
        {"tav_phonicscatalog", tabledef::tav_phonicscatalog, Layout::LessonList},
        {"tav_filmtrackcatalog", tabledef::tav_filmtrackcatalog, Layout::Row},
        {"tav_filmtrackNewcatalog", tabledef::tav_filmtrackNewcatalog, Layout::FilmNewRow},
        {"tav_evaluation", tabledef::tav_evaluation, Layout::Evaluation},
    };
    for (const Catalogue& c : catalogues) {
        sql::Table table(db_.handle(), c.table, c.definition);
        // A missing catalogue is skipped, but one that exists and cannot be read ends the whole
        // walk with false. Rows are appended without clearing the vector, so earlier ones stay
        // with the caller.
        if (!table.exists()) continue;
        if (!table.open("isDel <> 1")) return false;
        for (int i = 0; i < table.recordCount(); ++i)
            rows.push_back(ReadUnitRow(*table.getRecord(i), c.layout));
    }
    return true;
}

std::vector<CatalogueEntry> UnitCatalogueStore::PartAbcUnits(int64_t unitType,
                                                             const std::string& gradeName) {
    // An empty grade needs a statement of its own: bound to gradeName == ?, it would match only
    // rows whose grade is empty instead of all grades.
    return gradeName.empty() ? Walk(db_, "tav_partabccatalog", tabledef::tav_partabccatalog,
                                    "unitId", "unitType == ? AND isDel <> 1", sql::Values{unitType})
                             : Walk(db_, "tav_partabccatalog", tabledef::tav_partabccatalog,
                                    "unitId", "unitType == ? AND gradeName == ? AND isDel <> 1",
                                    sql::Values{unitType, gradeName});
}

std::vector<CatalogueEntry> UnitCatalogueStore::Tests(const std::string& gradeName) {
    return gradeName.empty() ? Walk(db_, "tav_testcatalog", tabledef::tav_testcatalog, "testId",
                                    "isDel <> 1", sql::Values{})
                             : Walk(db_, "tav_testcatalog", tabledef::tav_testcatalog, "testId",
                                    "gradeName == ? AND isDel <> 1", sql::Values{gradeName});
}

std::vector<CatalogueEntry> UnitCatalogueStore::Test(int64_t testId) {
    // Unlike Tests, this has no isDel condition, so a test marked deleted is still found by its
    // id.
    return Walk(db_, "tav_testcatalog", tabledef::tav_testcatalog, "testId", "testId == ?",
                sql::Values{testId});
}

}  // namespace tavstore
