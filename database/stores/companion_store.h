#pragma once
// tavstore::CompanionStore, the companion program's own database "examination.db": the logins
// it was told of (exam_system), the recordings of exams to put on the object store
// (exam_evaluate, exam_notevaluate, exam_found), its key-value settings, its copies of the
// client's exam scores (exam_evaluationscore) and the evaluation logs (exam_evaluationlog); and
// tavstore::ClientScoreStore, the client's exam scores in a per-user database as the companion
// reads them. Every value is bound, never written into a text.
//
// Every operation throws StoreError when a statement fails ("<what>: " + SQLite's text); the
// companion logs it.
//
// Threading: used by the thread that made it; the database's own lock serialises statements,
// so the companion's threads may share one database.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/sql_database.h"
#include "database/stores/store_transaction.h"
#include "database/stores/sync_store.h"

namespace tavstore {

inline constexpr char kCompanionDatabaseFile[] = "examination.db";

// A login the client announced; the account texts as the companion stores them (encrypted).
struct CompanionLogin {
    int64_t userId = 0;
    std::string userName{}, loginTime{};
    std::string accessId{}, accessKey{}, host{}, bucketName{};
    std::string timestamp{};
};

// A recording of an exam (file path in UTF-8).
struct ExamRecording {
    int64_t userId = 0;
    int64_t testId = 0;
    std::string itemId{};  // unevaluated recordings only
    std::string uploadDir{};
    std::string filePath{};
};

// A file waiting to be put on the object store: 1 evaluated, 2 unevaluated, 3 found by the
// search of the client's folders (which carries only its path).
struct FileToUpload {
    int fileType = 0;
    std::string filePath{};  // UTF-8
    int64_t userId = 0;
    int64_t testId = 0;
    std::string uploadDir{};
    std::string itemId{};
};

// One exam score as the client keeps it and the companion copies it: the sync's view of the
// row with its time and the account it was made under. Texts in UTF-8, null ones read as ""
// and a null testId as 0.
struct ClientScore : ExamScore {
    std::string uuid{}, machineId{}, tavAccessToken{};
};

// A copy of a score waiting to be sent.
struct ScoreCopy {
    int64_t id = 0;
    int64_t userId = 0;
    ClientScore score{};
};

// One evaluation log row; the four marks read as false when null.
struct EvalLogRow {
    int64_t id = 0;
    int64_t userId = 0;
    std::string unitType{}, unitId{};
    std::string wavFileName{}, datFileName{};  // UTF-8
    double score = 0;
    int64_t evalType = 0;
    int64_t spendTime = 0;
    bool wavOSSStatus = false, datOSSStatus = false, wavdatStatus = false, evalStatus = false;
    std::string createTime{};
    std::string recordId{};
};

// The marks of an evaluation log row that are set one by one.
enum class EvalLogMark { WavPut, DatPut, DebugDataSent, LogSent };

class CompanionStore {
  public:
    explicit CompanionStore(sql::Database& db) : db_(db) {}

    // Opens the file (UTF-8 path), creates the tables it lacks and adds the columns older files
    // lack. Throws StoreError when the file cannot be opened or a table not made.
    static void Open(sql::Database& db, const std::string& utf8Path);

    // ---- Settings ----
    std::optional<std::string> Value(const std::string& key);
    // False when the write was refused.
    bool SetValue(const std::string& key, const std::string& value);

    // ---- Logins ----
    // False when the write was refused.
    bool AddLogin(const CompanionLogin& login);
    // Every login in the order they came.
    std::vector<CompanionLogin> Logins();
    // The latest login; of one pupil (its timestamp "" when none).
    std::optional<CompanionLogin> LatestLogin();
    std::string LatestTimestampOf(int64_t userId);

    // ---- Recordings ----
    // An unevaluated recording, not yet to be put.
    void AddUnevaluated(const ExamRecording& recording);
    // The recordings of an evaluated exam, to be put, together or none of them.
    void AddEvaluated(const std::vector<ExamRecording>& recordings);
    // The unevaluated recordings of an exam that was cut short are to be put.
    void ReleaseUnevaluated(const std::string& uploadDir);
    // Whether the file is an evaluated recording: by its exact path, or as the original of the
    // backup copy of a result folder (a stored path of `uploadDir` ending in `tail`).
    bool IsEvaluated(const std::string& filePath);
    bool IsEvaluatedIn(const std::string& uploadDir, const std::string& tail);
    // A file found by the search, unless it is known already; `isUploaded` 1: to be put.
    void AddFound(const std::string& filePath, int isUploaded);
    // The files to put, of the three kinds in that order.
    std::vector<FileToUpload> FilesToUpload();
    // Every row of the path is put (a recording sent twice has two rows).
    void MarkFilePut(const std::string& filePath);

    // ---- Score copies ----
    bool HasScoreCopy(int64_t userId, int64_t paperId, int64_t testId, const std::string& evalTime);
    // `sent`: the client had sent it already (kept as a sent copy).
    void AddScoreCopy(int64_t userId, const ClientScore& score, bool sent);
    // The copies not yet sent and not deleted, in table order.
    std::vector<ScoreCopy> ScoresToSend();
    // Only the mark is written: the client writes the table too.
    void MarkScoreSent(int64_t id);

    // ---- Evaluation logs ----
    bool EvalLogsExist();
    void AddEvalLog(const EvalLogRow& row);
    // The rows whose recording or data file is not yet put.
    std::vector<EvalLogRow> EvalLogsWithFilesToPut();
    // The rows whose debug data or log is not yet reported.
    std::vector<EvalLogRow> EvalLogsToReport();
    // Sets one mark of one row; only that column is written, as two threads mark the rows.
    void Mark(int64_t id, EvalLogMark mark);
    // The recording or data file of this path is put, in every row that names it.
    void MarkEvalLogFilePut(const std::string& filePath);

  private:
    sql::Database& db_;
};

class ClientScoreStore {
  public:
    explicit ClientScoreStore(sql::Database& db) : db_(db) {}

    // Opens a client's per-user database (UTF-8 path) as it is; throws StoreError when it
    // cannot be opened.
    static void Open(sql::Database& db, const std::string& utf8Path);

    bool Exists();
    // Not yet uploaded and not deleted, in table order.
    std::vector<ClientScore> Waiting();
    // Deleted ones the client had sent, of tests without a live score.
    std::vector<ClientScore> DeletedAfterSending();
    // The sent, live scores of a paper.
    std::vector<ClientScore> SentOfPaper(int64_t paperId);
    // Makes a deleted score (its _ID) live again: only its isDel is written.
    void Restore(int64_t id);

  private:
    sql::Database& db_;
};

// The companion's copies of the scores as the client sees them: through them each score
// reaches the server once. A missing, unreadable or damaged file or a missing table makes them
// absent.
class CompanionScores {
  public:
    // Opens the file (UTF-8 path) when it is a database holding the scores table.
    explicit CompanionScores(const std::string& path);
    bool IsPresent() const { return present_; }
    // Whether the companion sent this pupil's score (a copy marked 2).
    bool HasSent(int64_t userId, const ExamScore& score);
    // Marks the first copy of the score sent, so that the companion does not send it again.
    void MarkSent(int64_t userId, const ExamScore& score);

  private:
    sql::Database db_;
    bool present_ = false;
};

}  // namespace tavstore
