/*
 * Stands in for the result server, so that the runner's deliveries can be tested without a
 * network. Each override turns its arguments into one line of text that starts with a word for the
 * kind of delivery, appends it to `calls`, and returns a copy of `reply`. A test sets `reply`
 * first, lets the runner deliver, then compares the recorded text. Neither member is locked, so
 * deliveries have to come from one thread at a time.
 */
#pragma once
// A scripted ResultServerBackend: answers every delivery with `reply` and records each call.
#include <string>
#include <vector>

#include "tavurin/runner/result_server_backend.h"

namespace runnertest {

class ScriptedServer : public ResultServerBackend {
  public:
    // The same reply serves all kinds of delivery and stays in force until the test changes it.
    ResultServerReply reply;
    // Kept in the order of arrival; a test with several cases clears it or looks at the last
    // entry.
    std::vector<std::string> calls;

    ResultServerReply SendContestStageCache(const std::string& url, int32_t eventId,
                                            int32_t stageId, const std::string& data) override {
        calls.push_back("cache " + url + " " + std::to_string(eventId) + " " +
                        std::to_string(stageId) + " " + data);
        return reply;
    }
    ResultServerReply SendContestResult(const std::string& url,
                                        const std::string& detail) override {
        calls.push_back("result " + url + " " + detail);
        return reply;
    }
    // The address is not part of the recorded text, so a test cannot tell from it where the update
    // went.
    ResultServerReply UpdateContestResult(const std::string&, const std::string& update) override {
        calls.push_back("update " + update);
        return reply;
    }
    ResultServerReply HandInPaper(const std::string&, const std::string& answer,
                                  const std::string& paperId) override {
        calls.push_back("handin " + answer + " " + paperId);
        return reply;
    }
    ResultServerReply SendEvaluationScore(const std::string&, int32_t paperId, double evalScore,
                                          const std::string& detail, const std::string& content,
                                          const std::string& report, int32_t testId) override {
        calls.push_back("score " + std::to_string(paperId) + " " + std::to_string(int(evalScore)) +
                        " " + detail + " " + content + " " + report + " " + std::to_string(testId));
        return reply;
    }
    // The unnamed arguments are left out of the text; a test that needs one of them has to add it
    // here.
    ResultServerReply SaveMyCartoonDubResult(const std::string&, int32_t unitId,
                                             const std::string& uuid, int32_t publicType,
                                             const std::string&, double, const std::string&,
                                             const std::string& videoUrl,
                                             const std::string& params) override {
        calls.push_back("dub " + std::to_string(unitId) + " " + uuid + " " +
                        std::to_string(publicType) + " " + videoUrl + " " + params);
        return reply;
    }
};

}  // namespace runnertest
