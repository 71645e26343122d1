#pragma once
// CDetectScore, the worker of the score-upload mode: it copies the exam scores that the
// client stored but has not sent from the per-user databases into exam_evaluationscore,
// sends them (unless the client has sent them meanwhile), sends unsent points records, and
// ends its process when the client is gone and nothing is left.
//
// A score or points record that keeps failing is left alone after the configured number of
// attempts; it stays waiting in its table and is tried again at the next start.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "database/stores/companion_store.h"
#include "examprotect/client_state.h"

namespace examprotect {

class CExamProtectScore;

// A per-user database file and the user id its name begins with.
struct UserDatabaseFile {
    std::string path;
    int32_t userId = 0;
};

class CDetectScore : public ClientStates {
  public:
    explicit CDetectScore(CExamProtectScore* owner);
    ~CDetectScore();
    CDetectScore(const CDetectScore&) = delete;
    CDetectScore& operator=(const CDetectScore&) = delete;

    bool Start(const std::string& folder);
    // Everything of Start but the thread (tests run passes by hand).
    bool Prepare(const std::string& folder);
    void Stop();

    // Stores the state; a change away from "running" wakes the thread for a pass at once.
    void SetClientState(int state);
    int GetClientState();
    // Runs a pass now.
    void Wake();

    bool DetectTestScoreCrash(const std::string& folder, const std::string& extension);
    bool DetectTestScore(const std::string& folder, const std::string& extension);
    bool DetectIntegral(const std::string& folder, const std::string& extension);
    // Sends the waiting rows of exam_evaluationscore; answers how many are still pending
    // (rows given up for this run are not counted).
    int SendWaitingScores();
    // One pass of the thread; true when the process should end now.
    bool RunPass();

    // The files directly in `folder` with the extension (without case) whose name begins
    // with a digit; the user id is the leading number of the name.
    static std::vector<UserDatabaseFile> UserDatabases(const std::string& folder,
                                                       const std::string& extension);

  private:
    void ThreadFunc();
    bool CopyScores(const std::string& folder, const std::string& extension, bool crashPass);
    // A client row equal to the waiting score exists, marked sent and live.
    bool ClientHasSent(const std::string& folder, int32_t userId,
                       const tavstore::ClientScore& score);
    // Counts one more failure of an item; true when it has now reached the limit.
    bool CountFailure(const std::string& item);
    bool GivenUp(const std::string& item);

    CExamProtectScore* owner_;
    std::mutex lock_;  // guards the fields below up to failures_
    int clientState_ = kClientUnknown;
    std::string clientDir_;
    bool wakeSignal_ = false;
    std::map<std::string, int> failures_;
    std::condition_variable wakeCv_;
    int badPasses_ = 0;  // thread only: passes in a row with a failed search
    std::atomic<bool> running_{false};
    bool curlReady_ = false;
    std::thread thread_;
};

}  // namespace examprotect
