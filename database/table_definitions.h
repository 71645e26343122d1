#pragma once
// The definitions of every local table: one constant array of sql::Field per table (the key
// column _ID first, then the table's columns in order, then the end marker), numbered from 1
// in the order below. A definition holds no table name: code passes the table's name with its
// definition to sql::Table or sql::RecordSet, and always the definition of the table it names.
//
// Which file holds each table, the order in which a file's tables are made and the columns
// that files of earlier releases lack are the one list of TableDefinitions()
// (table_definitions.cc); the openers' steps (schema_upgrade.h) are made from it. A new table
// is its array, its declaration here and its line in that list.
//
// The arrays are built before main and only read afterwards, by any thread.
#include <span>
#include <string_view>

#include "database/sql_field.h"

namespace tabledef {

// sys.db
extern const sql::Field tav_system[];             // 1
extern const sql::Field tav_system_ext[];         // 2
extern const sql::Field tav_wordExBookCatalog[];  // 3
extern const sql::Field tav_listenLibCatalog[];   // 4
extern const sql::Field tav_listenLibItem[];      // 5
extern const sql::Field tav_lexiconLibCatalog[];  // 6
extern const sql::Field tav_lexiconLibItem[];     // 7
extern const sql::Field tav_grammarLibCatalog[];  // 8
extern const sql::Field tav_grammarLibItem[];     // 9
extern const sql::Field tav_user[];               // 10
extern const sql::Field tav_user_ext[];           // 11
// setting.db
extern const sql::Field tav_microphoneInfo[];  // 12
// the per-user database, and 22 of the companion's examination.db
extern const sql::Field tav_bookcatalog[];               // 13
extern const sql::Field tav_bookextcatalog[];            // 14
extern const sql::Field tav_phonicscatalog[];            // 15
extern const sql::Field tav_bookexercise[];              // 16
extern const sql::Field tav_phoneticcatalog[];           // 17
extern const sql::Field tav_partabccatalog[];            // 18
extern const sql::Field tav_testTimeInfo[];              // 19
extern const sql::Field tav_evaluation[];                // 20
extern const sql::Field tav_evaluationScore[];           // 21
extern const sql::Field exam_evaluationscore[];          // 22
extern const sql::Field tav_taskAnswerInfo[];            // 23
extern const sql::Field tav_initializeInfo[];            // 24
extern const sql::Field tav_filmtrackcatalog[];          // 25
extern const sql::Field tav_cartoonAlbumList[];          // 26
extern const sql::Field tav_filmtrackNewcatalog[];       // 27
extern const sql::Field tav_cartoonTempData[];           // 28
extern const sql::Field tav_filmMyDubUpload[];           // 29
extern const sql::Field tav_filmsharedtrack[];           // 30
extern const sql::Field tav_testcatalog[];               // 31
extern const sql::Field tav_tasklist[];                  // 32
extern const sql::Field tav_taskremark[];                // 33
extern const sql::Field tav_resultlist[];                // 34
extern const sql::Field tav_playlist[];                  // 35
extern const sql::Field tav_playwavlist[];               // 36
extern const sql::Field tav_activitylist[];              // 37
extern const sql::Field tav_activityhistorylist[];       // 38
extern const sql::Field tav_activitystageinfo[];         // 39
extern const sql::Field tav_activityhistorystageinfo[];  // 40
extern const sql::Field tav_integrationvalue[];          // 41
extern const sql::Field tav_integrationvaluerecord[];    // 42
extern const sql::Field tav_noticelist[];                // 43
extern const sql::Field tav_uploadrecord[];              // 44
extern const sql::Field tav_integralInfo[];              // 45
extern const sql::Field tav_integalRecord[];             // 46

// The database file a table belongs to.
enum class DatabaseKind {
    System,       // sys.db
    Setting,      // setting.db
    User,         // <user id>.db
    Examination,  // the companion's examination.db (the client only writes rows into it)
};

// A column that files of earlier releases lack: the openers add it to an existing table, at
// its end and without NOT NULL, with this type (which may differ from the definition's).
struct AddedColumn {
    const char* name;
    sql::FieldType type;
};

// One entry of the list: a table, or a view of the per-user database.
struct TableDefinition {
    int number;  // the table's number above; 0 for a view
    const char* name;
    DatabaseKind database;
    const sql::Field* fields;
    std::span<const AddedColumn> added = {};
    // A view: its select text and the columns whose absence from the stored view means that
    // it is outdated and is made again.
    const char* viewSelect = nullptr;
    std::span<const char* const> viewColumns = {};
    bool isView() const { return viewSelect != nullptr; }
};

// Every table and view, file by file, each file's in the order in which its opener goes
// through them.
std::span<const TableDefinition> TableDefinitions();

// The definition of a table or view by its exact name, or null.
const TableDefinition* FindTableDefinition(std::string_view name);

}  // namespace tabledef
