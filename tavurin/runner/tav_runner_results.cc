// TavRunner: the result savers and task submission, forwarded to the result saver
// (result_saver.h).
#include "tavurin/runner/result_saver.h"
#include "tavurin/runner/tav_runner.h"

// Passes each save or submit request to the ResultSaver method of the same name through
// results_.Call, with the arguments in the order they came, and hands its answer back unchanged.
// The runner neither checks nor converts a value on the way, so what the page sees as UUID or
// success flag is the saver's own answer. Many arguments in a row share the type int32_t, so two
// swapped ones would still compile; the order must be kept the same in the signature and in the
// forwarded call.
std::string TavRunner::SaveEvalScore(const std::string& resultUuid, int32_t objId, int32_t unitId,
                                     int32_t type, int32_t actionType, double score, int32_t state,
                                     int32_t fileNo) {
    return results_.Call(&ResultSaver::SaveEvalScore, resultUuid, objId, unitId, type, actionType,
                         score, state, fileNo);
}

// Takes the score arguments of SaveEvalScore plus a service URL at the end. The URL is a plain
// string like the sendData of other savers, so the compiler would not notice one passed for the
// other.
std::string TavRunner::SaveKydsEvalScore(const std::string& resultUuid, int32_t objId,
                                         int32_t unitId, int32_t type, int32_t actionType,
                                         double score, int32_t state, int32_t fileNo,
                                         const std::string& serviceUrl) {
    return results_.Call(&ResultSaver::SaveKydsEvalScore, resultUuid, objId, unitId, type,
                         actionType, score, state, fileNo, serviceUrl);
}

// Has exactly the parameter list of SaveEvalScore; the method pointer alone decides which saver
// runs, so a wrong name copied here would compile and save through the wrong path.
std::string TavRunner::SaveTingShuoScore(const std::string& resultUuid, int32_t objId,
                                         int32_t unitId, int32_t type, int32_t actionType,
                                         double score, int32_t state, int32_t fileNo) {
    return results_.Call(&ResultSaver::SaveTingShuoScore, resultUuid, objId, unitId, type,
                         actionType, score, state, fileNo);
}

// Differs from SaveTingShuoScore only in the saver method it names; the two must not be merged on
// the strength of their equal signatures.
std::string TavRunner::SaveTingShuoTestScore(const std::string& resultUuid, int32_t objId,
                                             int32_t unitId, int32_t type, int32_t actionType,
                                             double score, int32_t state, int32_t fileNo) {
    return results_.Call(&ResultSaver::SaveTingShuoTestScore, resultUuid, objId, unitId, type,
                         actionType, score, state, fileNo);
}

// Adds sendData after fileNo and passes it on as received, without splitting or checking it.
std::string TavRunner::SaveKaTongScore(const std::string& resultUuid, int32_t objId, int32_t unitId,
                                       int32_t type, int32_t actionType, double score,
                                       int32_t state, int32_t fileNo, const std::string& sendData) {
    return results_.Call(&ResultSaver::SaveKaTongScore, resultUuid, objId, unitId, type, actionType,
                         score, state, fileNo, sendData);
}

// Uses another argument order than the unit savers: a task id and action type come first, the
// score stands between two texts, and type comes last.
std::string TavRunner::SaveListenTestScore(const std::string& resultUuid, int32_t taskId,
                                           int32_t actionType, const std::string& relationId,
                                           double score, const std::string& answers, int32_t type) {
    return results_.Call(&ResultSaver::SaveListenTestScore, resultUuid, taskId, actionType,
                         relationId, score, answers, type);
}

// Same parameters and order as SaveListenTestScore, so a caller can switch between the two by name
// alone.
std::string TavRunner::SaveDanyuanListenTestScore(const std::string& resultUuid, int32_t taskId,
                                                  int32_t actionType, const std::string& relationId,
                                                  double score, const std::string& answers,
                                                  int32_t type) {
    return results_.Call(&ResultSaver::SaveDanyuanListenTestScore, resultUuid, taskId, actionType,
                         relationId, score, answers, type);
}

// The third and fourth parts of this list look like those of the listening tests but mean
// something else: unitId stands where they have taskId, and state where they have actionType. Both
// pairs are int32_t, so a call copied from there compiles with wrong values.
std::string TavRunner::SaveZhuanxiangTestScore(const std::string& resultUuid, int32_t unitId,
                                               int32_t state, const std::string& relationId,
                                               double score, const std::string& answers,
                                               int32_t type) {
    return results_.Call(&ResultSaver::SaveZhuanxiangTestScore, resultUuid, unitId, state,
                         relationId, score, answers, type);
}

// The score is called fraction here and comes before sendData, while unitId, unitType and
// actionType follow at the end.
std::string TavRunner::SaveTaotiScore(const std::string& resultUuid, int32_t taskId,
                                      double fraction, const std::string& sendData, int32_t unitId,
                                      int32_t unitType, int32_t actionType) {
    return results_.Call(&ResultSaver::SaveTaotiScore, resultUuid, taskId, fraction, sendData,
                         unitId, unitType, actionType);
}

// SaveEvalScore with sendData added as the last argument.
std::string TavRunner::SaveEvalScoreEx(const std::string& resultUuid, int32_t objId, int32_t unitId,
                                       int32_t type, int32_t actionType, double score,
                                       int32_t state, int32_t fileNo, const std::string& sendData) {
    return results_.Call(&ResultSaver::SaveEvalScoreEx, resultUuid, objId, unitId, type, actionType,
                         score, state, fileNo, sendData);
}

// Shares its parameter list with SaveEvalScoreEx and SaveKaTongScore; again the saver method named
// here is the sole difference.
std::string TavRunner::SaveQytkScore(const std::string& resultUuid, int32_t objId, int32_t unitId,
                                     int32_t type, int32_t actionType, double score, int32_t state,
                                     int32_t fileNo, const std::string& sendData) {
    return results_.Call(&ResultSaver::SaveQytkScore, resultUuid, objId, unitId, type, actionType,
                         score, state, fileNo, sendData);
}

// Answers with a bool rather than a UUID text, so a caller tests it directly instead of comparing
// with "".
bool TavRunner::SubmitTask(int32_t taskId) {
    return results_.Call(&ResultSaver::SubmitTask, taskId);
}

// The activity counterpart of SubmitTask: three ids, in the order activity, stage, resource group,
// take the place of the single task id.
bool TavRunner::SubmitActivityTask(int32_t activityId, int32_t stageId, int32_t resGroupId) {
    return results_.Call(&ResultSaver::SubmitActivityTask, activityId, stageId, resGroupId);
}
