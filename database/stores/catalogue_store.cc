/*
 * Saves and reads the catalogues of books, units and tests, turning database records into plain
 * row structs through small reader functions. Each save runs as one StoreTransaction whose body
 * stops with false at the first write that fails. Reads pass a condition, an order and a reader to
 * the shared helpers in cells; those built on TrySelectRows can report a failed read apart from an
 * empty result. Rows marked deleted are left out by condition in most lookups, not by the readers.
 * UnitIndexRows goes through several catalogues itself and brings their different columns into one
 * row shape.
 */
#include "database/stores/catalogue_store.h"

#include "common/log_helper.h"
#include "database/sql_table.h"
#include "database/stores/store_cells.h"
#include "database/stores/store_transaction.h"
#include "database/table_definitions.h"

namespace tavstore {

namespace {

// The values are matched to the struct by position, so their order must follow its fields.
// Swapping the two texts would still compile.
WordExBookRow WordExBookOf(const sql::Record& row) {
    return {cells::Integer(row, "bookId"), cells::Text(row, "bookName"),
            cells::Text(row, "lessonList")};
}

// Filled by position as well. It reads the same five columns whichever table TableOf picked, so
// each book catalogue must have them.
CatalogueBookRow BookOf(const sql::Record& row) {
    return {cells::Integer(row, "bookId"), cells::Text(row, "bookName"), cells::Text(row, "picurl"),
            cells::Text(row, "gradeName"), cells::Text(row, "lessonList")};
}

// Differs from a book in its key and in its list column: unitList here, lessonList there.
CatalogueTestRow TestOf(const sql::Record& row) {
    return CatalogueTestRow{cells::Integer(row, "testId"), cells::Text(row, "testName"),
                            cells::Text(row, "picurl"), cells::Text(row, "gradeName"),
                            cells::Text(row, "unitList")};
}

// Reads back the columns SavePartAbcUnits writes, with the same kinds: isDel as a flag, isFilter
// as an integer. A column added to one belongs in the other.
PartAbcUnitRow UnitOf(const sql::Record& row) {
    PartAbcUnitRow unit;
    unit.unitId = cells::Integer(row, "unitId");
    unit.unitType = cells::Integer(row, "unitType");
    unit.unitName = cells::Text(row, "unitName");
    unit.picurl = cells::Text(row, "picurl");
    unit.gradeName = cells::Text(row, "gradeName");
    unit.content = cells::Text(row, "content");
    unit.zipFile = cells::Text(row, "zipFile");
    unit.isDel = cells::Flag(row, "isDel");
    unit.isFilter = cells::Integer(row, "isFilter");
    return unit;
}

// Keeps a table's name beside its column definition, so that a query cannot pair the name of one
// catalogue with the columns of another.
struct BookTable {
    const char* name;
    const sql::Field* definition;
};

// Main leaves the switch and shares the final return, which also serves a value outside the enum.
// With no default label, a compiler that warns about unhandled enumerators can point out a new
// catalogue that lacks a case.
BookTable TableOf(BookCatalogue catalogue) {
    switch (catalogue) {
        case BookCatalogue::Phonics:
            return {"tav_phonicscatalog", tabledef::tav_phonicscatalog};
        case BookCatalogue::Phonetic:
            return {"tav_phoneticcatalog", tabledef::tav_phoneticcatalog};
        case BookCatalogue::Main:
            break;
    }
    return {"tav_bookcatalog", tabledef::tav_bookcatalog};
}

// How each catalogue's row is read.
enum class Layout { LessonList, UnitList, Row, FilmNewRow, Evaluation };

// One entry in the list UnitIndexRows walks; the layout tells ReadUnitRow which columns it may ask
// this table for.
struct Catalogue {
    const char* table;
    const sql::Field* definition;
    Layout layout;
};

// Fills one of two shapes. A list layout sets the source and the raw list text and leaves the unit
// fields at their defaults; the other layouts describe a single unit and leave source and list at
// theirs.
UnitIndexRow ReadUnitRow(const sql::Record& r, Layout layout) {
    UnitIndexRow row;
    switch (layout) {
        case Layout::LessonList:
            row.source = UnitSource::LessonList;
            row.list = cells::Text(r, "lessonList");
            break;
        case Layout::UnitList:
            row.source = UnitSource::UnitList;
            row.list = cells::Text(r, "unitList");
            break;
        case Layout::Row:
        case Layout::FilmNewRow:
            row.unitId = cells::Integer(r, "unitId");
            row.unitType = cells::Integer(r, "unitType");
            // The two film and unit layouts differ in this column name alone, which is why they
            // share a case.
            row.name = cells::Text(r, layout == Layout::Row ? "unitName" : "name");
            row.content = cells::Text(r, "content");
            break;
        case Layout::Evaluation:
            row.unitId = cells::Integer(r, "testId");
            // The paper's id stands in when there is no test id: testId 0 with paperId 57 gives
            // 57, while testId 12 with paperId 57 gives 12.
            if (row.unitId == 0) row.unitId = cells::Integer(r, "paperId");
            row.unitType = cells::Integer(r, "unitType");
            row.name = cells::Text(r, "paperName");
            row.content = cells::Text(r, "content");
            break;
    }
    return row;
}

}  // namespace

bool CatalogueStore::SavePartAbcUnits(const std::vector<PartAbcUnitRow>& units, bool clearFirst) {
    return StoreTransaction::Run(db_, [&] {
        sql::Table table(db_.handle(), "tav_partabccatalog", tabledef::tav_partabccatalog);
        // Emptying happens inside the same transaction as the writes below. Without clearFirst,
        // stored units that are absent from the list stay as they are.
        if (clearFirst && !table.truncate()) return false;
        for (const PartAbcUnitRow& unit : units) {
            // Rows are matched by unitId, so a repeated unit overwrites its earlier entry: ids 5,
            // 7, 5 sent to an empty table leave two rows, and 5 holds the third entry's values.
            const bool written = cells::WriteRow(table, "unitId == ?", sql::Values{unit.unitId},
                                                 [&](sql::Record& row, bool insert) {
                                                     // An existing row was found by this very id, so it
                                                     // needs setting on a new row only.
                                                     if (insert)
                                                         row.setInteger("unitId", unit.unitId);
                                                     row.setInteger("unitType", unit.unitType);
                                                     row.setString("unitName", unit.unitName);
                                                     row.setString("picurl", unit.picurl);
                                                     row.setString("gradeName", unit.gradeName);
                                                     row.setString("content", unit.content);
                                                     row.setString("zipFile", unit.zipFile);
                                                     row.setBool("isDel", unit.isDel);
                                                     row.setInteger("isFilter", unit.isFilter);
                                                 });
            if (!written) return false;
        }
        return true;
    });
}

bool CatalogueStore::SaveWordExBooks(const std::vector<WordExBookRow>& books, bool clearFirst,
                                     const std::string& version) {
    // Books and version are written in one transaction, the version last, so a failure among the
    // books returns before the new version is written.
    return StoreTransaction::Run(db_, [&] {
        sql::Table table(db_.handle(), "tav_wordExBookCatalog", tabledef::tav_wordExBookCatalog);
        if (clearFirst && !table.truncate()) return false;
        for (const WordExBookRow& book : books) {
            const bool written = cells::WriteRow(table, "bookId == ?", sql::Values{book.bookId},
                                                 [&](sql::Record& row, bool) {
                                                     row.setInteger("bookId", book.bookId);
                                                     row.setString("bookName", book.bookName);
                                                     row.setString("lessonList", book.lessonList);
                                                 });
            if (!written) return false;
        }
        sql::Table ext(db_.handle(), "tav_system_ext", tabledef::tav_system_ext);
        // A missing tav_system_ext does not fail the save: the books are written and no version is
        // recorded.
        if (!ext.exists()) return true;
        // The table's one row.
        return cells::WriteRow(ext, "", sql::Values{}, [&](sql::Record& row, bool) {
            row.setString("wordExVerMd5", version);
        });
    });
}

bool CatalogueStore::IsWordExCatalogueDue(const std::string& version) {
    // Answered before any table is built on the handle of a closed database.
    if (!db_.isOpen()) return false;
    try {
        sql::Table ext(db_.handle(), "tav_system_ext", tabledef::tav_system_ext);
        // A table that is missing or cannot be opened counts as not due, the same answer the
        // handler below gives for an exception.
        if (!ext.exists() || !ext.openFirst("", "", sql::Values{})) return false;
        // With no row, no version has been recorded yet, so the catalogue is due; SaveWordExBooks
        // then adds the row.
        if (ext.recordCount() == 0) return true;
        const sql::Record* row = ext.getRecord(0);
        // The texts are compared exactly, so versions that differ just in letter case count as
        // different.
        return !cells::IsNull(row, "wordExVerMd5") && cells::Text(row, "wordExVerMd5") != version;
    } catch (const sql::Exception& e) {
        // Not due: the next synchronisation asks again.
        TAV_LOG_ONCE("%s", e.message().c_str());
        return false;
    }
}

// There is no isDel condition here, unlike in Book, and SaveWordExBooks does not write that
// column.
std::optional<WordExBookRow> CatalogueStore::WordExBook(int64_t bookId) {
    return cells::SelectFirst<WordExBookRow>(db_, "tav_wordExBookCatalog",
                                             tabledef::tav_wordExBookCatalog, "bookId = ?", "",
                                             sql::Values{bookId}, WordExBookOf);
}

std::vector<int64_t> CatalogueStore::WordExBookIds() {
    return cells::SelectRows<int64_t>(
        db_, "tav_wordExBookCatalog", tabledef::tav_wordExBookCatalog, "", "", sql::Values{},
        [](const sql::Record& row) { return cells::Integer(row, "bookId"); });
}

bool CatalogueStore::IsWordExBook(int64_t bookId) { return WordExBook(bookId).has_value(); }

// Goes through Book, so a main catalogue book marked deleted counts as not listed.
bool CatalogueStore::IsListedBook(int64_t bookId) {
    return Book(BookCatalogue::Main, bookId).has_value();
}

// No grade means the books of all grades. In SQL, NULL <> 1 is not true, so a row whose isDel is
// NULL is left out too; whatever fills these tables has to store a value there.
std::vector<CatalogueBookRow> CatalogueStore::Books(BookCatalogue catalogue,
                                                    const std::optional<std::string>& gradeName) {
    const BookTable table = TableOf(catalogue);
    if (gradeName)
        return cells::SelectRows<CatalogueBookRow>(db_, table.name, table.definition,
                                                   "gradeName = ? AND isDel <> 1", "",
                                                   sql::Values{*gradeName}, BookOf);
    return cells::SelectRows<CatalogueBookRow>(db_, table.name, table.definition, "isDel <> ?", "",
                                               sql::Values{1}, BookOf);
}

std::optional<CatalogueBookRow> CatalogueStore::FirstBook(BookCatalogue catalogue) {
    const BookTable table = TableOf(catalogue);
    // No order is passed, so callers should not rely on which of the undeleted books comes back.
    return cells::SelectFirst<CatalogueBookRow>(db_, table.name, table.definition, "isDel <> ?", "",
                                                sql::Values{1}, BookOf);
}

std::optional<CatalogueBookRow> CatalogueStore::Book(BookCatalogue catalogue, int64_t bookId) {
    const BookTable table = TableOf(catalogue);
    return cells::SelectFirst<CatalogueBookRow>(db_, table.name, table.definition,
                                                "bookId = ? AND isDel <> ?", "",
                                                sql::Values{bookId, 1}, BookOf);
}

std::optional<std::vector<PartAbcUnitRow>> CatalogueStore::PartAbcUnits(
    int64_t unitType, const std::optional<std::string>& content,
    const std::optional<std::string>& gradeName) {
    // Condition and values grow in step, because the placeholders are bound by position. For unit
    // type 3 with a content and no grade, the condition ends in "AND content = ?" and the values
    // are 3 and the content.
    std::string where = "unitType = ? AND isDel <> 1";
    sql::Values values{unitType};
    if (content) {
        where += " AND content = ?";
        values.emplace_back(*content);
    }
    if (gradeName) {
        where += " AND gradeName = ?";
        values.emplace_back(*gradeName);
    }
    // Sorting by _ID gives the units in the order their rows were added. A unit updated in place
    // keeps its position.
    return cells::TrySelectRows<PartAbcUnitRow>(
        db_, "tav_partabccatalog", tabledef::tav_partabccatalog, where, "_ID", values, UnitOf);
}

std::optional<PartAbcUnitRow> CatalogueStore::PartAbcUnit(int64_t unitId) {
    return cells::SelectFirst<PartAbcUnitRow>(
        db_, "tav_partabccatalog", tabledef::tav_partabccatalog, "unitId = ? AND isDel <> 1", "",
        sql::Values{unitId}, UnitOf);
}

// Unlike Books, this asks for _ID order and returns an optional, so a caller must check for a
// value before using the list.
std::optional<std::vector<CatalogueTestRow>> CatalogueStore::Tests(
    const std::optional<std::string>& gradeName) {
    if (gradeName)
        return cells::TrySelectRows<CatalogueTestRow>(
            db_, "tav_testcatalog", tabledef::tav_testcatalog, "gradeName = ? AND isDel <> 1",
            "_ID", sql::Values{*gradeName}, TestOf);
    return cells::TrySelectRows<CatalogueTestRow>(db_, "tav_testcatalog", tabledef::tav_testcatalog,
                                                  "isDel <> ?", "_ID", sql::Values{1}, TestOf);
}

// One row is enough, hence the limit of 1. No isDel condition is applied: a test marked deleted is
// still found here although Tests leaves it out.
bool CatalogueStore::Test(int64_t testId, std::optional<CatalogueTestRow>* test) {
    return cells::ReadFirst(
        cells::TrySelectRows<CatalogueTestRow>(db_, "tav_testcatalog", tabledef::tav_testcatalog,
                                               "testId = ?", "_ID", sql::Values{testId}, TestOf, 1),
        test);
}

// Appends to rows without clearing it. When it returns false, rows may already hold the units of
// the tables read before the failure, so the caller must not take them for a complete index.
bool CatalogueStore::UnitIndexRows(std::vector<UnitIndexRow>& rows) {
    // The order of the entries is the order of the result, main books first and evaluations last.
    // A new entry needs a layout whose columns the table really has.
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
        // A table that does not exist is skipped, whereas one that exists but cannot be opened
        // ends the whole read with false.
        if (!table.exists()) continue;
        if (!table.open("isDel <> 1")) return false;
        for (int i = 0; i < table.recordCount(); ++i)
            rows.push_back(ReadUnitRow(*table.getRecord(i), c.layout));
    }
    return true;
}

bool CatalogueStore::AddExerciseBooks(const std::vector<int64_t>& bookIds, bool clearFirst) {
    return StoreTransaction::Run(db_, [&] {
        sql::Table table(db_.handle(), "tav_bookexercise", tabledef::tav_bookexercise);
        if (clearFirst && !table.truncate()) return false;
        for (int64_t bookId : bookIds) {
            // A limit of 1 makes this a test of presence: negative means the count failed, 0 that
            // the book is new, 1 that it is listed. Rows added earlier in the loop count as well,
            // so ids 4, 9, 4 on an empty table add two rows.
            const int64_t listed = table.countRecords("bookId == ?", sql::Values{bookId}, 1);
            if (listed < 0) return false;
            // A listed book is left untouched, its isDel included.
            if (listed > 0) continue;
            sql::Record row(table.fields());
            row.setInteger("bookId", bookId);
            // Stored explicitly so that the row passes an "isDel <> 1" condition, which a NULL
            // would not.
            row.setBool("isDel", false);
            if (!table.addRecord(&row)) return false;
        }
        return true;
    });
}

}  // namespace tavstore
