#pragma once
// CDetectScore, the worker of the score-upload mode: it copies the exam scores that the
// client stored but has not sent from the per-user databases into exam_evaluationscore,
// sends them (unless the client has sent them meanwhile), sends unsent points records, and
// ends its process when the client is gone and nothing is left (or, whatever is left, one
// idle interval after the client went: it waits in its table for the next start). After a
// crash or close of the client it restores the client's scores that the client had sent and
// then deleted, of tests left without a live score.
//
// A score or points record that fails is tried again after a pause that doubles with each
// failure, without limit while the worker runs.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "database/stores/companion_store.h"
#include "examprotect/client_state.h"
#include "examprotect/detector_loop.h"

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
    // Sends the points records that are due; false on a database error or a failed request.
    bool DetectIntegral(const std::string& folder, const std::string& extension);
    // Sends the waiting rows of exam_evaluationscore that are due; answers how many this run
    // can still send (rows without a recorded login, or without a configured server, wait for
    // a later start and are not counted). `failed` is set when a request failed or the table
    // could not be read.
    int SendWaitingScores(bool* failed = nullptr);
    // One pass of the thread.
    PassReport RunPass();
    // Milliseconds until a failed score or points record may be tried again; -1 for none.
    int64_t NextRetryDueInMs() const;
    // Replaces the clock of the retry pauses (tests).
    void SetClock(std::function<int64_t()> now) { now_ = std::move(now); }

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

    CExamProtectScore* owner_;
    std::function<int64_t()> now_;
    std::mutex lock_;  // guards the fields below up to wakeCv_
    int clientState_ = kClientUnknown;
    std::string clientDir_;
    bool wakeSignal_ = false;
    std::condition_variable wakeCv_;
    // Used by the passes only (the detector's thread): the failed scores ("score:<id>") and
    // points records ("points:<user>:<id>"), and those the server took whose mark could not be
    // written (not sent again by this run).
    RetrySchedule retries_;
    std::set<std::string> sentUnmarked_;
    std::atomic<bool> running_{false};
    bool curlReady_ = false;
    std::thread thread_;
};

}  // namespace examprotect
