#pragma once
// tavstore::SyncStore, the rows beside the results that the result-list sync brings to the
// server and marks once it accepted them: shared dubbings waiting to be published
// (tav_filmsharedtrack), exam scores (tav_evaluationScore) and points records
// (tav_integalRecord). Every value is bound, never written into a text.
//
// Threading: used by the thread that made it; the database's own lock serialises statements.
#include <cstdint>
#include <string>
#include <vector>

#include "database/sql_database.h"
#include "database/stores/exam_score.h"
#include "database/stores/integral_store.h"
#include "database/stores/store_transaction.h"

namespace tavstore {

// Texts in UTF-8 as stored, null ones read as "".
struct SharedDubbing {
    int64_t id = 0;
    int64_t unitId = 0;
    int publicType = 0;
    std::string publicName;
    double fraction = 0;
    std::string taskTime;
    std::string mp3File;
    std::string paramData;
    int64_t unitType = 0;
    std::string resultUuid;
    std::string sendData;  // the recording the upload queue carries
};

class SyncStore {
  public:
    explicit SyncStore(sql::Database& db) : db_(db) {}

    // The reads give nothing when the table is missing and throw StoreError when the
    // statement fails; the marks throw StoreError when it fails.
    // Ready dubbings not yet published, in table order.
    std::vector<SharedDubbing> DubbingsToPublish();
    // Whether there is one, asked without reading them.
    bool HasDubbingsToPublish();
    void MarkDubbingPublished(int64_t id);
    // Ready dubbings already published, whose recordings the upload queue carries; newest
    // first.
    std::vector<SharedDubbing> PublishedDubbings();
    // The first dubbing whose recording is `sendData` (UTF-8) no longer names it (that column
    // alone is written); false when none names it or the table is missing.
    bool ClearDubbingRecording(const std::string& sendData);
    // Scores not yet uploaded and not deleted, in table order.
    std::vector<ExamScore> ScoresToUpload();
    void MarkScoreUploaded(int64_t id);
    // Points records not yet uploaded and not deleted, in table order.
    std::vector<PointRecord> PointRecordsToUpload();
    void MarkPointRecordUploaded(int64_t id);

  private:
    sql::Database& db_;
};

}  // namespace tavstore
