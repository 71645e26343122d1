#include "database/schema_upgrade.h"

#include <sqlite3.h>

#include <optional>

#include "common/log_helper.h"
#include "database/sql_log.h"
#include "database/sql_table.h"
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
constexpr AddedColumn kUserExtAdded[] = {
    {"curBookExerciseId", TypeText},  {"bookExerciseTimeStamp", TypeText},
    {"curBookNameExt", TypeText},     {"curBookExerciseName", TypeText},
    {"curBookPhonicsName", TypeText}, {"curBookPhonicsPicUrl", TypeText}};

const SchemaStep kSystemSteps[] = {
    {"tav_system", tav_system, {}},
    {"tav_system_ext", tav_system_ext, {}},
    {"tav_user", tav_user, kUserAdded},
    {"tav_user_ext", tav_user_ext, kUserExtAdded},
    {"tav_wordExBookCatalog", tav_wordExBookCatalog, {}},
    {"tav_listenLibCatalog", tav_listenLibCatalog, {}},
    {"tav_listenLibItem", tav_listenLibItem, {}},
    {"tav_lexiconLibCatalog", tav_lexiconLibCatalog, {}},
    {"tav_lexiconLibItem", tav_lexiconLibItem, {}},
    {"tav_grammarLibCatalog", tav_grammarLibCatalog, {}},
    {"tav_grammarLibItem", tav_grammarLibItem, {}},
};

// The per-user database. isUploaded of tav_resultlist is added without the NOT NULL of its
// definition: SQLite cannot add a NOT NULL column without a default.
constexpr AddedColumn kTaskListAdded[] = {{"taskScore", TypeText},
                                          {"resultRemark", TypeText},
                                          {"resultTime", TypeText},
                                          {"allowShowScore", TypeBool}};
constexpr AddedColumn kResultListAdded[] = {
    {"isUploaded", TypeInteger}, {"isUploadedWav", TypeInteger}, {"submitEvalMode", TypeInteger},
    {"paramData", TypeText},     {"serviceUrl", TypeText},       {"totalScore", TypeReal},
    {"PartScore", TypeText}};
constexpr AddedColumn kPartAbcAdded[] = {{"isFilter", TypeInteger}};
constexpr AddedColumn kTestTimeInfoAdded[] = {{"testType", TypeInteger},
                                              {"showResult", TypeInteger}};
constexpr AddedColumn kEvaluationAdded[] = {
    {"testId", TypeInteger}, {"zipKeys", TypeText}, {"submitEvalModel", TypeInteger}};
constexpr AddedColumn kEvaluationScoreAdded[] = {
    {"testId", TypeInteger}, {"answer", TypeText},    {"resultContent", TypeText},
    {"uuid", TypeText},      {"machineId", TypeText}, {"tavAccessToken", TypeText}};
constexpr AddedColumn kFilmTrackAdded[] = {{"isOpen", TypeInteger}};
constexpr AddedColumn kFilmTrackNewAdded[] = {
    {"voiceType", TypeInteger}, {"filmType", TypeInteger}, {"albumUnitId", TypeInteger}};
constexpr AddedColumn kMyDubUploadAdded[] = {{"previewImg", TypeText}, {"zipUrl", TypeText}};
constexpr AddedColumn kSharedTrackAdded[] = {{"unitType", TypeInteger},
                                             {"paramData", TypeText},
                                             {"serviceUrl", TypeText},
                                             {"resultUuid", TypeText}};
constexpr AddedColumn kActivityListAdded[] = {{"belongType", TypeInteger}, {"isJoined", TypeBool}};
constexpr AddedColumn kStageInfoAdded[] = {
    {"showScore", TypeInteger}, {"trainingType", TypeInteger}, {"paramData", TypeText}};
constexpr AddedColumn kUploadRecordAdded[] = {{"type", TypeInteger}};
constexpr AddedColumn kIntegalRecordAdded[] = {
    {"uuid", TypeText}, {"machineId", TypeText}, {"tavAccessToken", TypeText}};

// The views come after the three tables they read.
const SchemaStep kUserSteps[] = {
    {"tav_tasklist", tav_tasklist, kTaskListAdded},
    {"tav_taskremark", tav_taskremark, {}},
    {"tav_resultlist", tav_resultlist, kResultListAdded},
    {"tav_bookcatalog", tav_bookcatalog, {}},
    {"tav_bookexercise", tav_bookexercise, {}},
    {"tav_bookextcatalog", tav_bookextcatalog, {}},
    {"tav_phonicscatalog", tav_phonicscatalog, {}},
    {"tav_phoneticcatalog", tav_phoneticcatalog, {}},
    {"tav_partabccatalog", tav_partabccatalog, kPartAbcAdded},
    {"tav_testTimeInfo", tav_testTimeInfo, kTestTimeInfoAdded},
    {"tav_evaluation", tav_evaluation, kEvaluationAdded},
    {"tav_evaluationScore", tav_evaluationScore, kEvaluationScoreAdded},
    {"tav_taskAnswerInfo", tav_taskAnswerInfo, {}},
    {kQytkListViewName, tav_qytklist_view, {}, kQytkListViewSelect, kQytkListViewCheckedColumns},
    {kQytkHistoryViewName,
     tav_qytkhistory_view,
     {},
     kQytkHistoryViewSelect,
     kQytkHistoryViewCheckedColumns},
    {"tav_initializeInfo", tav_initializeInfo, {}},
    {"tav_filmtrackcatalog", tav_filmtrackcatalog, kFilmTrackAdded},
    {"tav_filmtrackNewcatalog", tav_filmtrackNewcatalog, kFilmTrackNewAdded},
    {"tav_cartoonTempData", tav_cartoonTempData, {}},
    {"tav_cartoonAlbumList", tav_cartoonAlbumList, {}},
    {"tav_filmMyDubUpload", tav_filmMyDubUpload, kMyDubUploadAdded},
    {"tav_filmsharedtrack", tav_filmsharedtrack, kSharedTrackAdded},
    {"tav_testcatalog", tav_testcatalog, {}},
    {"tav_playlist", tav_playlist, {}},
    {"tav_playwavlist", tav_playwavlist, {}},
    {"tav_activitylist", tav_activitylist, kActivityListAdded},
    {"tav_activityhistorylist", tav_activityhistorylist, {}},
    {"tav_activitystageinfo", tav_activitystageinfo, kStageInfoAdded},
    {"tav_activityhistorystageinfo", tav_activityhistorystageinfo, kStageInfoAdded},
    {"tav_integrationvalue", tav_integrationvalue, {}},
    {"tav_integrationvaluerecord", tav_integrationvaluerecord, {}},
    {"tav_noticelist", tav_noticelist, {}},
    {"tav_uploadrecord", tav_uploadrecord, kUploadRecordAdded},
    {"tav_integralInfo", tav_integralInfo, {}},
    {"tav_integalRecord", tav_integalRecord, kIntegalRecordAdded},
};

const SchemaStep kSettingSteps[] = {
    {"tav_microphoneInfo", tav_microphoneInfo, {}},
};

// Counts a refused statement, keeping the text of the first.
void Fail(SchemaReport& report, const char* what, const sql::Table& table) {
    if (report.failures++ == 0)
        report.firstFailure = std::string(what) + " " + table.name() + ": " + table.errorMessage();
}

void ApplyTable(sql::Table& table, const SchemaStep& step, SchemaReport& report) {
    if (!table.exists()) {
        if (table.create())
            ++report.tablesCreated;
        else
            Fail(report, "create", table);
        return;
    }
    for (const AddedColumn& column : step.added) {
        if (table.columnExists(column.name)) continue;
        if (table.addColumn(sql::Field(column.name, column.type, sql::FlagNone)))
            ++report.columnsAdded;
        else
            Fail(report, "alter", table);
    }
}

void ApplyView(sql::Table& view, const SchemaStep& step, SchemaReport& report) {
    if (!view.viewExists()) {
        if (view.createView(step.viewSelect))
            ++report.viewsCreated;
        else
            Fail(report, "create view", view);
        return;
    }
    for (const char* column : step.viewColumns) {
        if (view.viewHasColumn(column)) continue;
        // One re-creation brings every column of the select text; later names are then found.
        if (view.recreateView(step.viewSelect))
            ++report.viewsCreated;
        else
            Fail(report, "create view", view);
    }
}

}  // namespace

std::span<const SchemaStep> SystemSchema() { return kSystemSteps; }
std::span<const SchemaStep> UserSchema() { return kUserSteps; }
std::span<const SchemaStep> SettingSchema() { return kSettingSteps; }

SchemaReport ApplySchema(const sql::Handle& handle, std::span<const SchemaStep> steps) {
    SchemaReport report;
    if (!handle) {
        report.failures = 1;
        report.firstFailure = "the database is closed";
        return report;
    }
    // One transaction: all changes land together (and far faster than one commit each).
    // When it cannot begin (another program holds the file), the steps run one by one.
    std::optional<sql::Transaction> transaction;
    try {
        transaction.emplace(handle, sql::Transaction::Mode::Immediate);
    } catch (const sql::Exception& e) {
        sql::LogFailure("begin upgrade", "", e.message());
    }
    for (const SchemaStep& step : steps) {
        sql::Table table(handle, step.name, step.fields);
        if (step.viewSelect != nullptr)
            ApplyView(table, step, report);
        else
            ApplyTable(table, step, report);
    }
    if (transaction && !transaction->tryCommit()) {
        sql::LogFailure("commit upgrade", "", transaction->errorMessage());
        report = SchemaReport{};
        report.failures = 1;
        report.firstFailure = "commit upgrade: " + transaction->errorMessage();
    }
    return report;
}

bool OpenWithSchema(sql::Database& db, const std::string& utf8Path,
                    std::span<const SchemaStep> steps) {
    try {
        return db.open(utf8Path, [&utf8Path, steps](const sql::Handle& handle) {
            const SchemaReport report = ApplySchema(handle, steps);
            if (!report.ok())
                TAV_LOG("%d schema statements failed on %s", report.failures, utf8Path.c_str());
        });
    } catch (const sql::Exception& e) {
        // A damaged file was reported once by the wrapper; every later call meets it again.
        const int code = e.code() & 0xff;
        if (code != SQLITE_CORRUPT && code != SQLITE_NOTADB)
            TAV_LOG("cannot open %s: %s", utf8Path.c_str(), e.message().c_str());
        return false;
    }
}

}  // namespace tabledef
