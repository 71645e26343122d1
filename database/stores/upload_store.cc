/*
 * Keeps the upload queue as rows whose isDel flag separates the current batch from closed ones. A
 * recording enters through EnsureRecord, is set done by MarkDone, and leaves the batch when
 * CloseBatchIfDone finds every open row done. Rows are flagged, not removed, so the same key and
 * item can be queued again after a close and get a new _ID.
 */
#include "database/stores/upload_store.h"

#include "database/sql_record.h"
#include "database/sql_table.h"
#include "database/stores/store_cells.h"
#include "database/table_definitions.h"

namespace tavstore {

namespace {

using cells::Integer;
using cells::Text;

constexpr char kTable[] = "tav_uploadrecord";

sql::Table Records(sql::Database& db) {
    return sql::Table(db.handle(), kTable, tabledef::tav_uploadrecord);
}

UploadRecord ReadRecord(const sql::Record& r) {
    UploadRecord u;
    u.id = Integer(r, "_ID");
    u.resultUuid = Text(r, "resultUuid");
    u.wavItem = Text(r, "wavItem");
    u.uploadTotal = Integer(r, "uploadTotal");
    u.uploadNow = Integer(r, "uploadNow");
    u.uploadSpeed = Integer(r, "uploadSpeed");
    u.uploadStatus = static_cast<int>(Integer(r, "uploadStatus"));
    u.type = Integer(r, "type");
    return u;
}

}  // namespace

void UploadStore::EnsureRecord(const std::string& key, const std::string& item, uint64_t size,
                               int64_t type) {
    sql::Table records = Records(db_);
    // A look-up that fails adds nothing either.
    if (records.countRecords("resultUuid == ? AND wavItem == ? AND isDel == 0",
                             sql::Values{key, item}, 1) != 0)
        return;
    sql::Record row(records.fields());
    row.setString("resultUuid", key);
    row.setString("wavItem", item);
    // The column setter takes a signed value, hence the cast; uploadNow and uploadStatus start at
    // 0, the queued state.
    row.setInteger("uploadTotal", static_cast<int64_t>(size));
    row.setInteger("uploadNow", 0);
    row.setInteger("uploadSpeed", 0);
    row.setInteger("uploadStatus", 0);
    row.setBool("isDel", false);
    row.setInteger("type", type);
    // The outcome of the insert is not reported. CurrentRecordId tells whether the batch holds the
    // record, giving 0 if not.
    records.addRecord(&row);
}

std::vector<UploadRecord> UploadStore::Batch() {
    std::vector<UploadRecord> batch;
    sql::Table records = Records(db_);
    if (!records.exists() || !records.open("isDel == 0", "_ID")) return batch;
    for (int i = 0; i < records.recordCount(); ++i)
        batch.push_back(ReadRecord(*records.getRecord(i)));
    return batch;
}

bool UploadStore::CloseBatchIfDone() {
    // No record joins the batch between the check and the close: the transaction holds the
    // database.
    StoreTransaction transaction(db_);
    sql::Table records = Records(db_);
    // An empty batch passes both loops untouched and counts as closed once the commit succeeds.
    if (!records.open("isDel == 0")) return false;
    // Every status is checked before any row is written: with 3, 3, 1 the third row ends the call
    // and nothing has changed.
    for (int i = 0; i < records.recordCount(); ++i)
        if (Integer(*records.getRecord(i), "uploadStatus") != kUploadDone) return false;
    // An early return from this loop destroys the transaction uncommitted, which also takes back
    // the rows already flagged.
    for (int i = 0; i < records.recordCount(); ++i) {
        sql::Record* row = records.getRecord(i);
        row->setBool("isDel", true);
        // A refused close of one record leaves the whole batch open for the next report.
        if (!records.updateRecord(row)) return false;
    }
    return transaction.TryCommit();
}

bool UploadStore::MarkDone(int64_t id, const std::string& key, const std::string& item) {
    sql::Table records = Records(db_);
    // The _ID alone would find the row; key and item make sure it still belongs to this recording,
    // and a mismatch changes nothing and gives false. isDel is not checked, so a row of a closed
    // batch is marked too.
    if (!records.updateColumns({"uploadStatus"}, "_ID == ? AND resultUuid == ? AND wavItem == ?",
                               sql::Values{kUploadDone, id, key, item}))
        throw StoreError("update " + std::string(kTable) + ": " + records.errorMessage());
    return records.changes() > 0;
}

int64_t UploadStore::CurrentRecordId(const std::string& key, const std::string& item) {
    sql::Table records = Records(db_);
    // Descending _ID puts the newest match first. A failed look-up gives 0 too, just like no
    // match.
    if (!records.openFirst("resultUuid == ? AND wavItem == ? AND isDel == 0", "_ID DESC",
                           sql::Values{key, item}) ||
        records.recordCount() == 0)
        return 0;
    return Integer(*records.getTopRecord(), "_ID");
}

}  // namespace tavstore
