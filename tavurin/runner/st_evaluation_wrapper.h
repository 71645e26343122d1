#pragma once
// StEvaluationWrapper: the process's one gateway to the cloud evaluation engine. Evaluate sends
// one WAV recording and a reference text and blocks until the engine's result (a JSON text)
// arrived or the wait limit passed; the resolvers turn that text into score, values and error
// texts. Evaluations never overlap: a second caller waits for the first.
//
// The engine comes from the vendor library the setting names (platform/speech); without one,
// every evaluation answers the empty text, which the resolvers report as a failed attempt.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tav::speech {
class StEngine;
}
class TavRunner;

// Kinds of evaluation and the "coreType" text each is sent as.
enum StCoreType : int {
    kStOpenEval = 0,      // "open.eval" (with "qType")
    kStSentEval = 1,      // "sent.eval"
    kStWordEval = 2,      // "word.eval"
    kStParaEval = 3,      // "para.eval"
    kStAlignEval = 4,     // "align.eval"
    kStChoiceRec = 5,     // "choice.rec"
    kStParaWordEval = 6,  // "para.eval" with word scores
    kStWordEvalPro = 7,   // "word.eval.pro"
    kStSentEvalPro = 8,   // "sent.eval.pro"
};

class StEvaluationWrapper {
  public:
    // How long a pupil waits for a score that does not come; a request that gets no result is
    // not asked again.
    static constexpr std::chrono::milliseconds kDefaultWaitLimit{15000};

    explicit StEvaluationWrapper(TavRunner& owner);
    ~StEvaluationWrapper();
    StEvaluationWrapper(const StEvaluationWrapper&) = delete;
    StEvaluationWrapper& operator=(const StEvaluationWrapper&) = delete;

    // The engine's result text for the recording; "" when the engine is missing or failed to
    // start or take the audio, the recording cannot be read, or no result came in time.
    std::string Evaluate(const std::string& refText, const std::string& audioPath, int coreType,
                         std::string audioType, int qType);

    // Settings of the evaluation: the engine in place of the configured library (tests), how long
    // a result is waited for.
    void SetEngine(std::unique_ptr<tav::speech::StEngine> engine);
    void SetWaitLimit(std::chrono::milliseconds limit);
    // Shut-down: the evaluation waiting for a result gives up now, and every later one answers
    // "" at once.
    void CancelWaits();

    // The texts sent to the engine.
    struct InitSettings {
        std::string appKey;
        std::string secretKey;
        std::string provisionPath;
        std::string serverUrl;
    };
    static std::string BuildInitJson(const InitSettings& settings);
    static std::string BuildRequestJson(int userId, const std::string& audioType, int coreType,
                                        int qType, const std::string& refText);
    static const char* CoreTypeText(int coreType);

    // Result resolvers: fill the score ("%.1f"), the values joined by "," and the error text;
    // return the engine's error code as text for an error answer, "-1" for a result that is
    // empty or no JSON object (a failed attempt), and "" for a usable result.
    static std::string WordResolve(const std::string& answer, std::string& score, std::string& list,
                                   std::string& error);
    static std::string WordResolve(const std::string& answer, std::string& score, std::string& list,
                                   std::string& error, std::string& recordId);
    static std::string sensResolve(const std::string& answer, std::string& score, std::string& list,
                                   std::string& error);
    static std::string sensResolve(const std::string& answer, std::string& score, std::string& list,
                                   std::string& error, std::string& recordId);
    static std::string paraResolve(const std::string& answer, std::string& score, std::string& list,
                                   std::string& error);
    static std::string paraResolve(const std::string& answer, std::string& score, std::string& list,
                                   std::string& error, std::string& recordId);
    static std::string paraResolveEx(const std::string& answer, std::string& score,
                                     std::string& list, std::string& error);
    static std::string paraResolveEx(const std::string& answer, std::string& score,
                                     std::string& list, std::string& error, std::string& recordId);
    static std::string openResolve(const std::string& answer, std::string& score, std::string& list,
                                   std::string& error);
    static std::string openResolve(const std::string& answer, std::string& score, std::string& list,
                                   std::string& error, std::string& recordId);

  private:
    static int ResultCallback(const void* userData, const char* requestId, int kind,
                              const void* message, int size);
    void OnResult(const char* requestId, const char* text, size_t size);
    bool EnsureEngine(const std::string& initJson);

    TavRunner& owner_;
    std::mutex evaluateMutex_;  // one evaluation at a time
    std::unique_ptr<tav::speech::StEngine> engine_;
    bool engineLoadTried_ = false;
    void* handle_ = nullptr;
    std::string initJson_;
    std::chrono::milliseconds waitLimit_ = kDefaultWaitLimit;

    // The result slot: written by the callback for the request under way only.
    std::mutex resultMutex_;
    std::condition_variable resultArrived_;
    std::string currentRequestId_;
    std::string result_;
    bool resultReady_ = false;
    bool starting_ = false;
    bool cancelled_ = false;
    std::vector<std::pair<std::string, std::string>> early_;  // (request id, result) during Start
};
