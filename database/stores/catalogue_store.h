#pragma once
// CatalogueStore: the catalogues of books, units and tests the pupil chooses from (the part-ABC
// units, the main, phonics, phonetic and exercise books of the per-user database; the
// word-exercise books and their version in sys.db). Made over the opened database that holds
// the tables an operation names; it keeps nothing between calls. Used by the thread that made
// it. Every operation answers with values: a database error is a false, empty or missing
// answer, as each says.
#include <cstdint>
#include <optional>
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

// One unit of the part-ABC catalogue (tav_partabccatalog); texts in UTF-8.
struct PartAbcUnitRow {
    int64_t unitId = 0;
    int64_t unitType = 0;
    std::string unitName;
    std::string picurl;
    std::string gradeName;
    std::string content;
    std::string zipFile;
    bool isDel = false;
    int64_t isFilter = 0;
};

// One book of the word-exercise catalogue (tav_wordExBookCatalog, sys.db).
struct WordExBookRow {
    int64_t bookId = 0;
    std::string bookName;
    std::string lessonList;  // the lessons as JSON
};

// The per-user book catalogues that share one layout.
enum class BookCatalogue {
    Main,      // tav_bookcatalog
    Phonics,   // tav_phonicscatalog
    Phonetic,  // tav_phoneticcatalog
};

// One book of those catalogues; texts in UTF-8 ("" when null).
struct CatalogueBookRow {
    int64_t bookId = 0;
    std::string bookName;
    std::string picurl;
    std::string gradeName;
    std::string lessonList;  // the lessons as JSON
};

// One simulated test of tav_testcatalog.
struct CatalogueTestRow {
    int64_t testId = 0;
    std::string testName;
    std::string picurl;
    std::string gradeName;
    std::string unitList;  // its three units as JSON
};

class CatalogueStore {
  public:
    explicit CatalogueStore(sql::Database& db) : db_(db) {}

    // Writes each unit into the row of its unitId (updated when present, inserted otherwise),
    // after emptying the table when `clearFirst`; one transaction: false and nothing kept when
    // the database is closed or any write fails.
    bool SavePartAbcUnits(const std::vector<PartAbcUnitRow>& units, bool clearFirst);

    // sys.db: writes the books as SavePartAbcUnits does, and the catalogue's version (when
    // tav_system_ext exists) with them, so that a failure leaves neither.
    bool SaveWordExBooks(const std::vector<WordExBookRow>& books, bool clearFirst,
                         const std::string& version);
    // sys.db: whether the word-exercise catalogue of `version` should be fetched: when no
    // version is recorded yet, or a different one. Not when tav_system_ext is missing or
    // unreadable, or its row holds a null version.
    bool IsWordExCatalogueDue(const std::string& version);
    // sys.db: whether the word-exercise catalogue lists the book.
    bool IsWordExBook(int64_t bookId);

    // sys.db: the book of the word-exercise catalogue; nothing when it is not listed.
    std::optional<WordExBookRow> WordExBook(int64_t bookId);
    // sys.db: the ids of the word-exercise books, in stored order.
    std::vector<int64_t> WordExBookIds();

    // Whether the main catalogue (tav_bookcatalog) lists the book and it is not deleted.
    bool IsListedBook(int64_t bookId);
    // The catalogue's books that are not deleted, in stored order; with `gradeName`, only
    // those of that grade.
    std::vector<CatalogueBookRow> Books(BookCatalogue catalogue,
                                        const std::optional<std::string>& gradeName = {});
    // The first of those books (of any grade), read alone.
    std::optional<CatalogueBookRow> FirstBook(BookCatalogue catalogue);
    // The catalogue's book when it is listed and not deleted.
    std::optional<CatalogueBookRow> Book(BookCatalogue catalogue, int64_t bookId);

    // The part-ABC units of the type that are not deleted, in stored order; with `content`
    // (the area of an oral test), only those of that content; with `gradeName`, only those of
    // that grade. Nothing when the catalogue cannot be read, which is not a catalogue without
    // such units.
    std::optional<std::vector<PartAbcUnitRow>> PartAbcUnits(
        int64_t unitType, const std::optional<std::string>& content = {},
        const std::optional<std::string>& gradeName = {});
    // The unit when it is listed and not deleted.
    std::optional<PartAbcUnitRow> PartAbcUnit(int64_t unitId);
    // The simulated tests that are not deleted, in stored order; with `gradeName`, only those
    // of that grade. Nothing when the catalogue cannot be read.
    std::optional<std::vector<CatalogueTestRow>> Tests(
        const std::optional<std::string>& gradeName = {});
    // The test, deleted or not, in `*test`, nothing there when it is not listed; false when the
    // catalogue cannot be read.
    bool Test(int64_t testId, std::optional<CatalogueTestRow>* test);

    // The rows of every catalogue that exists, not deleted, catalogue by catalogue in table
    // order, for the index of unit names (which keeps the first entry of a unit). False when a
    // catalogue cannot be read: the rows read before it are given. Throws StoreError when the
    // database is closed.
    bool UnitIndexRows(std::vector<UnitIndexRow>& rows);

    // Records the books that have exercise questions (tav_bookexercise), after emptying the
    // table when `clearFirst`; a book already recorded is left as it is. One transaction.
    bool AddExerciseBooks(const std::vector<int64_t>& bookIds, bool clearFirst);

  private:
    sql::Database& db_;
};

}  // namespace tavstore
