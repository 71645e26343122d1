#pragma once
// ResultSaver: the rows of tav_resultlist that the score savers write in the per-user database,
// the recordings of an exam result encoded into its upload folder, and the hand-in of tasks and
// activity stages (their rows made ready, the task marked submitted, its reward points).
//
// Threads: any thread. The saver keeps no state of its own and has no lock: each call opens the
// per-user database through its host (a closed one is a failure), and SQLite serialises the
// writes; a task hand-in is one transaction.
#include <cstdint>
#include <string>

class HttpClientHost;
class IntegralManager;

class ResultSaver {
  public:
    // `host` gives the per-user database, the time texts, the program folder and the user id;
    // `points` records the reward of a task handed in. Both outlive the saver.
    ResultSaver(HttpClientHost& host, IntegralManager& points);
    ResultSaver(const ResultSaver&) = delete;
    ResultSaver& operator=(const ResultSaver&) = delete;

    // Each saver writes one row of tav_resultlist in the per-user database and returns the
    // UUID that row holds (system code page), or "" when nothing was written. A new row always
    // gets a UUID. The rows wait for the result synchronisation (isLocalOnly 1) unless a saver
    // says otherwise; isReady 0 rows wait for their task's submission.

    // Looks the row up by `resultUuid` (none, or type 13: always a new row). State 99 with
    // file number 99 writes the row as already on the server.
    std::string SaveEvalScore(const std::string& resultUuid, int32_t objId, int32_t unitId,
                              int32_t type, int32_t actionType, double score, int32_t state,
                              int32_t fileNo);
    // SaveEvalScore that also stores the contest's service address.
    std::string SaveKydsEvalScore(const std::string& resultUuid, int32_t objId, int32_t unitId,
                                  int32_t type, int32_t actionType, double score, int32_t state,
                                  int32_t fileNo, const std::string& serviceUrl);
    // Row of (objId, unitId, type); the argument UUID is not used.
    std::string SaveTingShuoScore(const std::string& resultUuid, int32_t objId, int32_t unitId,
                                  int32_t type, int32_t actionType, double score, int32_t state,
                                  int32_t fileNo);
    // Action type 66666 updates the row of (objId, unitId, type) under a new UUID; any other
    // action type adds a row.
    std::string SaveTingShuoTestScore(const std::string& resultUuid, int32_t objId, int32_t unitId,
                                      int32_t type, int32_t actionType, double score, int32_t state,
                                      int32_t fileNo);
    // Row of (objId, type, unitId); types 41 and 42 wrap `sendData` into an answer record.
    std::string SaveKaTongScore(const std::string& resultUuid, int32_t objId, int32_t unitId,
                                int32_t type, int32_t actionType, double score, int32_t state,
                                int32_t fileNo, const std::string& sendData);
    // Row of (taskId, type) holding the answers (state 7777).
    std::string SaveListenTestScore(const std::string& resultUuid, int32_t taskId,
                                    int32_t actionType, const std::string& relationId, double score,
                                    const std::string& answers, int32_t type);
    // Always a new ready row of type 21 whose unitId is the relation id.
    std::string SaveDanyuanListenTestScore(const std::string& resultUuid, int32_t taskId,
                                           int32_t actionType, const std::string& relationId,
                                           double score, const std::string& answers, int32_t type);
    // Always a new ready row of type 22 under the UUID given, also an empty one (none is made);
    // answers that UUID, or "" when nothing was stored.
    std::string SaveZhuanxiangTestScore(const std::string& resultUuid, int32_t unitId,
                                        int32_t state, const std::string& relationId, double score,
                                        const std::string& answers, int32_t type);
    // Row of (taskId, unitType) holding a question set's data (state 7777).
    std::string SaveTaotiScore(const std::string& resultUuid, int32_t taskId, double fraction,
                               const std::string& sendData, int32_t unitId, int32_t unitType,
                               int32_t actionType);
    // Looked up by `resultUuid`; stores `sendData` (converted to UTF-8) and a negative state.
    std::string SaveEvalScoreEx(const std::string& resultUuid, int32_t objId, int32_t unitId,
                                int32_t type, int32_t actionType, double score, int32_t state,
                                int32_t fileNo, const std::string& sendData);
    // An exam result with its recordings: a new UUID (the argument is not used), the
    // recordings encoded into its upload folder, then a new ready row for the upload queue,
    // also when some recordings cannot be written (the row lists only those on the disk).
    std::string SaveQytkScore(const std::string& resultUuid, int32_t objId, int32_t unitId,
                              int32_t type, int32_t actionType, double score, int32_t state,
                              int32_t fileNo, const std::string& sendData);

    // Task submission.
    // Marks the task submitted and its result rows ready; the task's reward points are
    // recorded only when the task was not submitted before. False when the task has no row.
    bool SubmitTask(int32_t taskId);
    // Marks the rows of one activity stage (unitId, -stageId, type) ready.
    bool SubmitActivityTask(int32_t activityId, int32_t stageId, int32_t resGroupId);

  private:
    // The evaluation save; `serviceUrl` (contest results) is stored when given.
    std::string SaveEvalRow(const std::string& resultUuid, int32_t objId, int32_t unitId,
                            int32_t type, int32_t actionType, double score, int32_t state,
                            int32_t fileNo, const std::string* serviceUrl);

    HttpClientHost& host_;
    IntegralManager& points_;
};
