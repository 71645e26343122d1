#pragma once
// ContestSender: the contest's deliveries. Stage data and stage results go to the addresses the
// contest's configuration gave (the activity settings), each with a copy in tav_resultlist that
// is either already delivered or left for the result synchronisation; result updates and
// question-set hand-ins go to the server's base address and keep nothing.
//
// Threads: any thread. No state of its own and no lock: each delivery runs on the caller's
// thread through the installed server backend (none installed: nothing is sent, which counts as
// not delivered), and the per-user database is opened through the host per call.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

class HttpClientHost;
class ResultServerBackend;
class RunnerSettings;

class ContestSender {
  public:
    // `host` gives the per-user database, the time texts and the server address; `settings`
    // the contest's stage-cache and result addresses; `server` is the installed backend (read
    // at each delivery); `renewSession` logs in again when the session key was dropped, called
    // only when something is sent. All outlive the sender.
    ContestSender(HttpClientHost& host, const RunnerSettings& settings,
                  const std::atomic<ResultServerBackend*>& server,
                  std::function<void()> renewSession);
    ContestSender(const ContestSender&) = delete;
    ContestSender& operator=(const ContestSender&) = delete;

    // Posts the stage data and keeps a row (when `resultUuid` is given) that is delivered, or
    // left for the result synchronisation (state 1097). The reply's "msg" when the server
    // refused, else "".
    std::string SendKydsStageCacheEx(int32_t eventId, int32_t stageId,
                                     const std::string& resultUuid, double score,
                                     const std::string& stageData);
    // The same for a stage result (state 1098).
    std::string SendKydsResultEx(int32_t eventId, int32_t stageId, const std::string& resultUuid,
                                 double score, const std::string& stageDetail);
    // True when the server accepted the change.
    bool SendKydsResultUpdateEx(const std::string& resultUpdate);
    // The reply's "queryCode" of a successful hand-in, else "".
    std::string SendTaotiHandInPaper(const std::string& answer, const std::string& paperId);

  private:
    // The stage delivery and its row; `result` picks the result address and state.
    std::string SendKydsStage(int32_t eventId, int32_t stageId, const std::string& resultUuid,
                              double score, const std::string& data, bool result);

    HttpClientHost& host_;
    const RunnerSettings& settings_;
    const std::atomic<ResultServerBackend*>& server_;
    std::function<void()> renewSession_;
};
