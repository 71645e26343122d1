#pragma once
// tavstore::UploadStore, the records of the upload queue in the per-user database
// (tav_uploadrecord): one row a recording of the current batch, with its size, progress and
// state (0 queued, 1 uploading, 3 done), closed (isDel) once every row of the batch is done.
// Every value is bound, never written into a text.
//
// Threading: used by the thread that made it; the database's own lock serialises statements.
#include <cstdint>
#include <string>
#include <vector>

#include "database/sql_database.h"
#include "database/stores/store_transaction.h"

namespace tavstore {

inline constexpr int kUploadDone = 3;

// One record of the batch; texts in UTF-8 as stored.
struct UploadRecord {
    int64_t id = 0;
    std::string resultUuid, wavItem;
    int64_t uploadTotal = 0, uploadNow = 0, uploadSpeed = 0;
    int uploadStatus = 0;
    int64_t type = 0;
};

class UploadStore {
  public:
    explicit UploadStore(sql::Database& db) : db_(db) {}

    // Each call throws StoreError when the database is closed.
    // Adds the queued record of (key, item) unless the batch holds one; texts in UTF-8.
    void EnsureRecord(const std::string& key, const std::string& item, uint64_t size, int64_t type);
    // The records of the batch in table order; none when the table is missing or unread.
    std::vector<UploadRecord> Batch();
    // Closes the batch in one transaction when, read again there, every record is done;
    // whether it was closed.
    bool CloseBatchIfDone();
    // Marks the record with this _ID done when it is the one of (key, item); whether it was.
    // Throws StoreError when the write fails.
    bool MarkDone(int64_t id, const std::string& key, const std::string& item);
    // The _ID of the newest record of (key, item) in the batch; 0 when there is none.
    int64_t CurrentRecordId(const std::string& key, const std::string& item);

  private:
    sql::Database& db_;
};

}  // namespace tavstore
