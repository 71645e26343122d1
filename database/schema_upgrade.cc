#include "database/schema_upgrade.h"

#include <sqlite3.h>

#include <optional>
#include <vector>

#include "common/log_helper.h"
#include "database/sql_log.h"
#include "database/sql_table.h"

namespace tabledef {

namespace {

// The steps of one file, made once from the definition list.
std::vector<SchemaStep> StepsOf(DatabaseKind database) {
    std::vector<SchemaStep> steps;
    for (const TableDefinition& d : TableDefinitions())
        if (d.database == database)
            steps.push_back({d.name, d.fields, d.added, d.viewSelect, d.viewColumns});
    return steps;
}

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

std::span<const SchemaStep> SystemSchema() {
    static const std::vector<SchemaStep> steps = StepsOf(DatabaseKind::System);
    return steps;
}
std::span<const SchemaStep> UserSchema() {
    static const std::vector<SchemaStep> steps = StepsOf(DatabaseKind::User);
    return steps;
}
std::span<const SchemaStep> SettingSchema() {
    static const std::vector<SchemaStep> steps = StepsOf(DatabaseKind::Setting);
    return steps;
}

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
