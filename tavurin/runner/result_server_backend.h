#pragma once
// ResultServerBackend: the server requests through which TavRunner delivers scores, contest
// data and question-set hand-ins. The server API client lives above TavRunner, so the program
// entry installs an adapter over its request classes (TavRunner::SetResultServerBackend);
// without one every delivery counts as "no reply".
#include <cstdint>
#include <string>

// What a delivery brought back.
struct ResultServerReply {
    bool replied = false;   // a reply was read at all
    bool success = false;   // the reply's success member was true
    std::string msg;        // the reply's "msg" ("" when none)
    std::string queryCode;  // the reply's "queryCode" ("" when none)
    std::string data;       // the reply's "data" text ("" when none)
};

// A listening-speaking answer sheet as the paper-saving requests send it. Texts in the system
// code page; the request classes encode them for the form.
struct TingShuoSheet {
    std::string timeStamp;  // 14 digits, unique within the process
    int32_t paperId = 0;
    std::string questionContent;  // the sheet, DES-hex
    int32_t submitEvalMode = 1;
    std::string paramData;
};

class ResultServerBackend {
  public:
    virtual ~ResultServerBackend() = default;
    // Intermediate data of a contest stage, posted to the stage-cache address.
    virtual ResultServerReply SendContestStageCache(const std::string& url, int32_t eventId,
                                                    int32_t stageId,
                                                    const std::string& stageData) = 0;
    // The result of a contest stage, posted to the result address.
    virtual ResultServerReply SendContestResult(const std::string& url,
                                                const std::string& stageDetail) = 0;
    // A change to a contest result (the request finds its own address).
    virtual ResultServerReply UpdateContestResult(const std::string& serverBaseUrl,
                                                  const std::string& resultUpdate) = 0;
    // A question-set paper handed in.
    virtual ResultServerReply HandInPaper(const std::string& serverBaseUrl,
                                          const std::string& answer,
                                          const std::string& paperId) = 0;
    // An exam paper's score with its answers (the pupil's score; the full score is not sent).
    virtual ResultServerReply SendEvaluationScore(const std::string& serverBaseUrl, int32_t paperId,
                                                  double evalScore,
                                                  const std::string& evalScoreDetail,
                                                  const std::string& resultContent,
                                                  const std::string& reportContent,
                                                  int32_t testId) = 0;
    // A dubbing registered as the pupil's cartoon dubbing result (success: code 0).
    virtual ResultServerReply SaveMyCartoonDubResult(
        const std::string& serverBaseUrl, int32_t unitId, const std::string& resultUuid,
        int32_t publicType, const std::string& publicName, double fraction,
        const std::string& timeUtf8, const std::string& videoUrl, const std::string& paramData) = 0;

    // Listening-speaking answer sheets. Success means reply code 0; `data` is the decimal text
    // of the reply's integer "data" (the request's default when the member is absent), `msg`
    // the server's message. Without an implementation nothing is sent (no reply).
    //
    // A task's exam paper, posted under the base address with the task's paramData.
    virtual ResultServerReply SavePaperResultTask(const std::string& /*serverBaseUrl*/,
                                                  const TingShuoSheet& /*sheet*/) {
        return {};
    }
    // A contest's paper, posted to exactly the given full address with the event's paramData.
    virtual ResultServerReply SavePaperResultEvent(const std::string& /*url*/,
                                                   const TingShuoSheet& /*sheet*/) {
        return {};
    }
    // The final save of a paper; paramData is sent only when `withParamData` is set.
    virtual ResultServerReply SavePaperResult(const std::string& /*serverBaseUrl*/,
                                              const TingShuoSheet& /*sheet*/,
                                              bool /*withParamData*/) {
        return {};
    }
    // A temporary save of a paper under its action id (paramData is not sent).
    virtual ResultServerReply SaveTempPaperResult(const std::string& /*serverBaseUrl*/,
                                                  const TingShuoSheet& /*sheet*/,
                                                  int32_t /*actionId*/) {
        return {};
    }

    // The server's count of new tests for the pupil; 0 when the request fails.
    virtual int GetNewTestCount(const std::string& /*serverBaseUrl*/,
                                const std::string& /*timeStamp*/) {
        return 0;
    }
};
