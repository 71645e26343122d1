// TavRunner: contest stage data, results, result updates and question-set hand-ins, forwarded
// to the contest sender (contest_sender.h).
#include "tavurin/runner/contest_sender.h"
#include "tavurin/runner/tav_runner.h"

// Passes contest data to the single ContestSender behind contest_ and returns its reply: text for
// stage data, results and papers, a bool for a result update. Stage data and results take
// identical parameter types, so only the method called tells them apart.
std::string TavRunner::SendKydsStageCacheEx(int32_t eventId, int32_t stageId,
                                            const std::string& resultUuid, double score,
                                            const std::string& stageData) {
    return contest_.Call(&ContestSender::SendKydsStageCacheEx, eventId, stageId, resultUuid, score,
                         stageData);
}

std::string TavRunner::SendKydsResultEx(int32_t eventId, int32_t stageId,
                                        const std::string& resultUuid, double score,
                                        const std::string& stageDetail) {
    return contest_.Call(&ContestSender::SendKydsResultEx, eventId, stageId, resultUuid, score,
                         stageDetail);
}

bool TavRunner::SendKydsResultUpdateEx(const std::string& resultUpdate) {
    return contest_.Call(&ContestSender::SendKydsResultUpdateEx, resultUpdate);
}

// The answer comes before the paper id. Both are strings, so the compiler does not notice a swap.
std::string TavRunner::SendTaotiHandInPaper(const std::string& answer, const std::string& paperId) {
    return contest_.Call(&ContestSender::SendTaotiHandInPaper, answer, paperId);
}
