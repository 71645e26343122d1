/*
 * Holds the list of tables and views of the four database kinds, as constant data. Each entry
 * joins a number, a name, a database kind and a field list with the columns to add to a table made
 * before it had them; a view carries its select and its checked columns instead. The Added arrays
 * come first because the entries refer to them. Callers take the whole list in order through
 * TableDefinitions, or one entry by name through FindTableDefinition. Position and number are
 * independent: tav_tasklist opens the per-user group with number 32.
 */
#include "database/table_definitions.h"

#include "database/view_definitions.h"

namespace tabledef {

namespace {

using sql::TypeBool;
using sql::TypeInteger;
using sql::TypeReal;
using sql::TypeText;

// sys.db. curBookExerciseId is added as TEXT although the definition declares it INTEGER:
// files upgraded by earlier releases have it so, and both read and write the same.
constexpr AddedColumn kUserAdded[] = {{"evaluationTimeStamp", TypeText},
                                      {"testHistoryTimeStamp", TypeText},
                                      {"curBookName", TypeText}};
// UserStore writes the three names and the phonics picture of this list when a book is chosen, so
// a file lacking these columns could not take SetChosenBookInfo for a book kept in tav_user_ext.
constexpr AddedColumn kUserExtAdded[] = {
    {"curBookExerciseId", TypeText},  {"bookExerciseTimeStamp", TypeText},
    {"curBookNameExt", TypeText},     {"curBookExerciseName", TypeText},
    {"curBookPhonicsName", TypeText}, {"curBookPhonicsPicUrl", TypeText}};

// The per-user database. isUploaded of tav_resultlist is added without the NOT NULL of its
// definition: SQLite cannot add a NOT NULL column without a default.
constexpr AddedColumn kTaskListAdded[] = {{"taskScore", TypeText},
                                          {"resultRemark", TypeText},
                                          {"resultTime", TypeText},
                                          {"allowShowScore", TypeBool}};
// An entry gives a name and a type and has no place for a default. In SQLite, rows that were there
// before such a column was added hold NULL in it, so readers of these columns must expect NULL.
constexpr AddedColumn kResultListAdded[] = {
    {"isUploaded", TypeInteger}, {"isUploadedWav", TypeInteger}, {"submitEvalMode", TypeInteger},
    {"paramData", TypeText},     {"serviceUrl", TypeText},       {"totalScore", TypeReal},
    {"PartScore", TypeText}};
constexpr AddedColumn kPartAbcAdded[] = {{"isFilter", TypeInteger}};
constexpr AddedColumn kTestTimeInfoAdded[] = {{"testType", TypeInteger},
                                              {"showResult", TypeInteger}};
// The column is submitEvalModel here and submitEvalMode in kResultListAdded; a statement has to
// use the spelling of its own table.
constexpr AddedColumn kEvaluationAdded[] = {
    {"testId", TypeInteger}, {"zipKeys", TypeText}, {"submitEvalModel", TypeInteger}};
constexpr AddedColumn kEvaluationScoreAdded[] = {
    {"testId", TypeInteger}, {"answer", TypeText},    {"resultContent", TypeText},
    {"uuid", TypeText},      {"machineId", TypeText}, {"tavAccessToken", TypeText}};
constexpr AddedColumn kFilmTrackAdded[] = {{"isOpen", TypeInteger}};
// Belongs to tav_filmtrackNewcatalog; kFilmTrackAdded is for tav_filmtrackcatalog. The two tables
// have separate lists, so a column meant for both must be entered in each.
constexpr AddedColumn kFilmTrackNewAdded[] = {
    {"voiceType", TypeInteger}, {"filmType", TypeInteger}, {"albumUnitId", TypeInteger}};
constexpr AddedColumn kMyDubUploadAdded[] = {{"previewImg", TypeText}, {"zipUrl", TypeText}};
constexpr AddedColumn kSharedTrackAdded[] = {{"unitType", TypeInteger},
                                             {"paramData", TypeText},
                                             {"serviceUrl", TypeText},
                                             {"resultUuid", TypeText}};
constexpr AddedColumn kActivityListAdded[] = {{"belongType", TypeInteger}, {"isJoined", TypeBool}};
// Used by both tav_activitystageinfo and tav_activityhistorystageinfo, so a column entered here
// applies to the two tables, and both of their field lists have to agree with it.
constexpr AddedColumn kStageInfoAdded[] = {
    {"showScore", TypeInteger}, {"trainingType", TypeInteger}, {"paramData", TypeText}};
constexpr AddedColumn kUploadRecordAdded[] = {{"type", TypeInteger}};
constexpr AddedColumn kIntegalRecordAdded[] = {
    {"uuid", TypeText}, {"machineId", TypeText}, {"tavAccessToken", TypeText}};

using enum DatabaseKind;

// A view of the per-user database: no number, no columns to add.
constexpr TableDefinition View(const char* name, const sql::Field* fields, const char* select,
                               std::span<const char* const> checkedColumns) {
    // Views share the number 0, so a number identifies a table but not a view; the name is what
    // tells views apart. The empty braces stand for the added columns, as a view stores no rows of
    // its own and takes its columns from its select. It has to be constexpr because kDefinitions
    // is built from it at compile time.
    return {0, name, User, fields, {}, select, checkedColumns};
}

// The order within a file is the order of its opener's steps, kept from earlier releases so
// that a new file is made as they made it; a new table goes at the end of its file's group.
constexpr TableDefinition kDefinitions[] = {
    // sys.db
    {1, "tav_system", System, tav_system},
    {2, "tav_system_ext", System, tav_system_ext},
    {10, "tav_user", System, tav_user, kUserAdded},
    {11, "tav_user_ext", System, tav_user_ext, kUserExtAdded},
    {3, "tav_wordExBookCatalog", System, tav_wordExBookCatalog},
    {4, "tav_listenLibCatalog", System, tav_listenLibCatalog},
    {5, "tav_listenLibItem", System, tav_listenLibItem},
    {6, "tav_lexiconLibCatalog", System, tav_lexiconLibCatalog},
    {7, "tav_lexiconLibItem", System, tav_lexiconLibItem},
    {8, "tav_grammarLibCatalog", System, tav_grammarLibCatalog},
    {9, "tav_grammarLibItem", System, tav_grammarLibItem},
    // setting.db
    {12, "tav_microphoneInfo", Setting, tav_microphoneInfo},
    // The per-user database; the views come after the three tables they read.
    {32, "tav_tasklist", User, tav_tasklist, kTaskListAdded},
    {33, "tav_taskremark", User, tav_taskremark},
    {34, "tav_resultlist", User, tav_resultlist, kResultListAdded},
    {13, "tav_bookcatalog", User, tav_bookcatalog},
    {16, "tav_bookexercise", User, tav_bookexercise},
    {14, "tav_bookextcatalog", User, tav_bookextcatalog},
    {15, "tav_phonicscatalog", User, tav_phonicscatalog},
    {17, "tav_phoneticcatalog", User, tav_phoneticcatalog},
    {18, "tav_partabccatalog", User, tav_partabccatalog, kPartAbcAdded},
    {19, "tav_testTimeInfo", User, tav_testTimeInfo, kTestTimeInfoAdded},
    {20, "tav_evaluation", User, tav_evaluation, kEvaluationAdded},
    {21, "tav_evaluationScore", User, tav_evaluationScore, kEvaluationScoreAdded},
    {23, "tav_taskAnswerInfo", User, tav_taskAnswerInfo},
    View(kQytkListViewName, tav_qytklist_view, kQytkListViewSelect, kQytkListViewCheckedColumns),
    View(kQytkHistoryViewName, tav_qytkhistory_view, kQytkHistoryViewSelect,
         kQytkHistoryViewCheckedColumns),
    {24, "tav_initializeInfo", User, tav_initializeInfo},
    {25, "tav_filmtrackcatalog", User, tav_filmtrackcatalog, kFilmTrackAdded},
    {27, "tav_filmtrackNewcatalog", User, tav_filmtrackNewcatalog, kFilmTrackNewAdded},
    {28, "tav_cartoonTempData", User, tav_cartoonTempData},
    {26, "tav_cartoonAlbumList", User, tav_cartoonAlbumList},
    {29, "tav_filmMyDubUpload", User, tav_filmMyDubUpload, kMyDubUploadAdded},
    {30, "tav_filmsharedtrack", User, tav_filmsharedtrack, kSharedTrackAdded},
    {31, "tav_testcatalog", User, tav_testcatalog},
    {35, "tav_playlist", User, tav_playlist},
    {36, "tav_playwavlist", User, tav_playwavlist},
    {37, "tav_activitylist", User, tav_activitylist, kActivityListAdded},
    {38, "tav_activityhistorylist", User, tav_activityhistorylist},
    {39, "tav_activitystageinfo", User, tav_activitystageinfo, kStageInfoAdded},
    {40, "tav_activityhistorystageinfo", User, tav_activityhistorystageinfo, kStageInfoAdded},
    {41, "tav_integrationvalue", User, tav_integrationvalue},
    {42, "tav_integrationvaluerecord", User, tav_integrationvaluerecord},
    {43, "tav_noticelist", User, tav_noticelist},
    {44, "tav_uploadrecord", User, tav_uploadrecord, kUploadRecordAdded},
    {45, "tav_integralInfo", User, tav_integralInfo},
    {46, "tav_integalRecord", User, tav_integalRecord, kIntegalRecordAdded},
    // The companion's examination.db, which the companion makes.
    {22, "exam_evaluationscore", Examination, exam_evaluationscore},
};

}  // namespace

// Gives the entries in the order of the array, views included, so code that wants tables alone has
// to tell them apart itself. The span refers to static data and stays valid for the whole run.
std::span<const TableDefinition> TableDefinitions() { return kDefinitions; }

// Compares the text of the names exactly, although SQLite ignores letter case in table names:
// "tav_user" is found, "TAV_USER" gives nullptr. Views are found as well. The caller must test for
// nullptr and does not own the result.
const TableDefinition* FindTableDefinition(std::string_view name) {
    // The loop variable has to be a reference: its address is returned, and the address of a copy
    // would be invalid once the function ends.
    for (const TableDefinition& definition : kDefinitions)
        if (name == definition.name) return &definition;
    return nullptr;
}

}  // namespace tabledef
