#pragma once
// tavstore::ResultStore, the rows of tav_resultlist in the per-user database: what the pupil
// did (unit results, task summaries, activity and contest results), their marks on the way to
// the server, and the answers the pages show. Every value is bound, never written into a text.
//
// Threading: used by the thread that made it; the database's own lock serialises statements
// and a StoreTransaction keeps the writes of one step together.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/sql_database.h"
#include "database/stores/store_transaction.h"

namespace tavstore {

// Row states and marks of tav_resultlist.
inline constexpr int kStateWaitingSummary = 7777;
inline constexpr int kStateRefused = 8888;
inline constexpr int kStateContestStage = 1097;
inline constexpr int kStateContestResult = 1098;
inline constexpr int kFileNoTakenUp = 6666;

// One row as read; texts in UTF-8 as stored, null texts and numbers read as "" and 0.
struct ResultRow {
    int64_t id = 0;
    std::string resultUuid;
    int64_t objId = 0;
    int64_t unitId = 0;
    int type = 0;
    int actionType = 0;
    double fraction = 0;
    std::string taskTime;
    bool isLocalOnly = false;
    bool isReady = false;
    std::string sendData;
    bool hasSendData = false;  // sendData is not null
    int state = 0;
    int fileNo = 0;
    int isUploaded = 0;
    bool hasIsUploaded = false;  // isUploaded is not null
    int isUploadedWav = 0;
    std::string serviceUrl;
    int submitEvalMode = 0;
    std::string paramData;
    double totalScore = 0;
    std::string partScore;
};

// The rows a lookup names: each field that is set must equal the row's column.
// (Every member has an initialiser, so a designated initialiser may name only the ones it sets.)
struct ResultMatch {
    std::optional<std::string> resultUuid = std::nullopt;  // UTF-8
    std::optional<int64_t> objId = std::nullopt;
    std::optional<int64_t> unitId = std::nullopt;
    std::optional<int64_t> type = std::nullopt;
    std::optional<int64_t> actionType = std::nullopt;
};

// A row to insert: every column but _ID. Texts in UTF-8.
struct NewResult {
    std::string resultUuid;
    int64_t objId = 0;
    int64_t unitId = 0;
    int type = 0;
    int actionType = 0;
    double fraction = 0;
    std::string taskTime;
    bool isLocalOnly = true;
    bool isReady = true;
    std::string sendData;
    int state = 0;
    int fileNo = 0;
    int isUploaded = 0;
    int isUploadedWav = 0;
    std::optional<std::string> serviceUrl;  // null when unset
};

// The columns a result saver writes; the optional ones only when set. Texts in UTF-8.
struct SavedResult {
    int64_t objId = 0;
    int64_t unitId = 0;
    // Written into unitId in its place when set: a decimal text is stored as a number, any
    // other text as text.
    std::optional<std::string> unitIdText = std::nullopt;
    int64_t type = 0;
    int64_t actionType = 0;
    double fraction = 0.0;
    std::string taskTime{};
    bool isLocalOnly = true;
    bool isReady = false;
    int64_t state = 0;
    int64_t fileNo = 0;
    int64_t isUploaded = 0;
    int64_t isUploadedWav = 0;
    std::optional<std::string> sendData = std::nullopt;
    std::optional<std::string> serviceUrl = std::nullopt;
};

// Columns of one row to change; only the set ones are written. Texts in UTF-8.
struct ResultChange {
    std::optional<bool> isLocalOnly = std::nullopt;
    std::optional<bool> isReady = std::nullopt;
    std::optional<int> isUploaded = std::nullopt;
    std::optional<int> isUploadedWav = std::nullopt;
    std::optional<int> state = std::nullopt;
    std::optional<int> fileNo = std::nullopt;
    std::optional<std::string> sendData = std::nullopt;
    std::optional<std::string> serviceUrl = std::nullopt;
    std::optional<int> submitEvalMode = std::nullopt;
    std::optional<std::string> paramData = std::nullopt;
    std::optional<std::string> partScore = std::nullopt;
    std::optional<double> totalScore = std::nullopt;
};

class ResultStore {
  public:
    explicit ResultStore(sql::Database& db) : db_(db) {}

    // Whether the table exists in the file.
    bool Exists();

    // ---- Reads (throw StoreError when the statement fails) ----
    // The rows the lookup names, in table order.
    std::vector<ResultRow> Find(const ResultMatch& match);
    // The first of them; none when there is none.
    std::optional<ResultRow> FindFirst(const ResultMatch& match);
    // The latest by taskTime of a unit's results in a task.
    std::optional<ResultRow> LatestOfUnit(int64_t objId, int64_t unitId, int64_t type);
    std::optional<ResultRow> ById(int64_t id);
    // Every task's rows and the results outside any task that wait for the sync (local, ready).
    std::vector<ResultRow> WaitingForSync();
    // A task's rows that are not summaries (their state neither waiting nor refused).
    std::vector<ResultRow> UnitResultsOfTask(int64_t taskId);
    // A task's local, ready rows not yet accepted, of the given kinds.
    std::vector<ResultRow> UnsentOfKinds(int64_t taskId, const std::vector<int>& kinds);
    // The ready rows of a task taken up for submission (fileNo 6666), and of them those
    // local, not yet accepted and not recordings (kinds 0 and 1).
    std::vector<ResultRow> TakenUp(int64_t taskId);
    std::vector<ResultRow> TakenUpToSend(int64_t taskId);
    // The rows whose recordings the upload queue carries: of a task or of kinds 91 to 93,
    // ready, no longer local, not a summary kind.
    std::vector<ResultRow> WithRecordingsToUpload();
    // The rows of a task or of kinds 91 to 93 that wait for the sync (local and ready).
    std::vector<ResultRow> WaitingForUpload();
    // The scored results outside any task (fraction above 0) whose taskTime begins with `day`.
    std::vector<ResultRow> ScoredOutsideTasksOn(const std::string& day);

    // ---- Writes (throw StoreError when a statement fails) ----
    // Inserts the row; returns its _ID.
    int64_t Add(const NewResult& row);
    // Changes the columns of the row with this _ID; false when no row has it.
    bool Change(int64_t id, const ResultChange& change);
    // The saver's write: the first row the lookup names (none when it is empty) gets the
    // saved columns, and `uuid` as its resultUuid when `renewUuid` is set (otherwise its own
    // stays, also an empty one); without such a row one is inserted with `uuid`. Returns the
    // UUID the row holds afterwards (as stored, UTF-8; empty for a found row stored without
    // one), or none when the write was refused.
    std::optional<std::string> Save(const ResultMatch& match, const std::string& uuid,
                                    bool renewUuid, const SavedResult& columns);
    // Inserts a row of the saved columns with `uuid` as given, also an empty one; false when
    // the write was refused.
    bool Insert(const std::string& uuid, const SavedResult& columns);
    // Marks every row the lookup names ready for the sync; false when the write was refused
    // (or the lookup is empty).
    bool MakeReady(const ResultMatch& match);
    // Takes up the waiting summaries and prepared results of a task for submission.
    void TakeUp(int64_t taskId);
    // The server accepted a task's rows up to `newestId`: they and every older row of the task
    // are uploaded and no longer local.
    void AcceptTaskRowsUpTo(int64_t taskId, int64_t newestId);
    // Removes the task's rows of a kind.
    void RemoveKind(int64_t taskId, int kind);
    // Removes the task's summaries of a kind the server never accepted; with `pendingOnly`
    // only those still local and ready.
    void RemoveUnacceptedSummaries(int64_t taskId, int kind, bool pendingOnly);
    // Removes the task's rows the server accepted (ready, no longer local, uploaded).
    void RemoveAccepted(int64_t taskId);

  private:
    sql::Database& db_;
};

}  // namespace tavstore
