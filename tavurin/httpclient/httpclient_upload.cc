// Result upload requests.
#include "tavurin/httpclient/httpclient_upload.h"

#include "common/string_util.h"
#include "tavurin/httpclient/httpclient_host.h"
#include "tavurin/httpclient/httpclient_support.h"

using namespace httpclient;

namespace {
constexpr const char* kSavePaperPath = "tavGate/api/data/listenSpeakExam/savePaperResult";
}

httpclient_savePaperResult::httpclient_savePaperResult(const std::string& baseUrl)
    : httpclient_abstract(baseUrl, 6, 20, false) {}

void httpclient_savePaperResult::setParams(const std::string& timestamp, int paperId,
                                           const std::string& questionContent,
                                           const std::string& extraText, int submitEvalMode) {
    // The empty paramData makes getPostData() leave that parameter out of the body.
    setParamsEx(timestamp, paperId, questionContent, extraText, submitEvalMode, "");
}

// Only stores the values; nothing is escaped or signed yet. It has to run before getPostData(),
// which builds the body from these fields.
void httpclient_savePaperResult::setParamsEx(const std::string& timestamp, int paperId,
                                             const std::string& questionContent,
                                             const std::string& extraText, int submitEvalMode,
                                             const std::string& paramData) {
    timestamp_ = timestamp;
    paperId_ = paperId;
    questionContent_ = questionContent;
    extraText_ = extraText;
    submitEvalMode_ = submitEvalMode;
    paramData_ = paramData;
}

std::string httpclient_savePaperResult::getUrl() { return baseUrl_ + kSavePaperPath; }

std::string httpclient_savePaperResult::getPostData() {
    FormText form;
    // The signature is made when the body is built, not when the parameters are set, so a body
    // built after a new login carries the new token. The time stamp is still the one the caller
    // passed.
    AddQueryOrder(form, CurrentSignature(timestamp_));
    form.add("paperId", paperId_)
        .add("questionContent", questionContent_)
        .add("submitEvalMode", submitEvalMode_);
    // The prefix is joined to the value before escaping: "15" is sent as the escaped form of
    // "exam@15". The task variant below uses another prefix.
    if (!paramData_.empty()) form.add("paramData", "exam@" + paramData_);
    return form.str();
}

// Success is code 0 for this request, unlike IsDataResultTrue(), which asks for 200. A reply that
// did not parse is a failure too.
bool httpclient_savePaperResult::isSuccess() { return IsCode(replyJson(), 0); }

// Gives -1 when `data` is missing or no int, so that case stays apart from a reported 0.
int httpclient_savePaperResult::getData() { return GetInt(replyJson(), "data", -1); }

std::string httpclient_savePaperResult::getMsg() { return GetString(replyJson(), "msg"); }

httpclient_savePaperResultTask::httpclient_savePaperResultTask(const std::string& baseUrl)
    : httpclient_savePaperResult(baseUrl) {}

void httpclient_savePaperResultTask::setParams(const std::string& timestamp, int paperId,
                                               const std::string& questionContent,
                                               const std::string& extraText, int submitEvalMode,
                                               const std::string& paramData) {
    // Uses the base class's fields and setter; the task request differs from the plain one in the
    // body it builds.
    setParamsEx(timestamp, paperId, questionContent, extraText, submitEvalMode, paramData);
}

// Has the same signed block and order as the base class, but paramData is sent even when it is
// empty, as the bare prefix "task@".
std::string httpclient_savePaperResultTask::getPostData() {
    FormText form;
    AddQueryOrder(form, CurrentSignature(timestamp_));
    form.add("paperId", paperId_)
        .add("questionContent", questionContent_)
        .add("submitEvalMode", submitEvalMode_)
        .add("paramData", "task@" + paramData_);
    return form.str();
}

httpclient_saveTempPaperResult::httpclient_saveTempPaperResult(const std::string& baseUrl)
    : httpclient_abstract(baseUrl, 6, 20, false) {}

void httpclient_saveTempPaperResult::setParams(const std::string& timestamp, int paperId,
                                               int actionId, const std::string& questionContent,
                                               const std::string& extraText) {
    timestamp_ = timestamp;
    paperId_ = paperId;
    actionId_ = actionId;
    questionContent_ = questionContent;
    extraText_ = extraText;
}

std::string httpclient_saveTempPaperResult::getUrl() {
    return baseUrl_ + "tavGate/api/data/listenSpeakExam/saveTempPaperResult";
}

std::string httpclient_saveTempPaperResult::getPostData() {
    FormText form;
    // Signs with the caller's time stamp, so building the body twice in one session repeats the
    // same stamp, unlike the requests that call UniqueTimeStamp() here.
    AddQueryOrder(form, CurrentSignature(timestamp_));
    return form.add("paperId", paperId_)
        .add("actionId", actionId_)
        .add("questionContent", questionContent_)
        .str();
}

bool httpclient_saveTempPaperResult::isSuccess() { return IsCode(replyJson(), 0); }
// The fallback is 0 here, not -1 as in httpclient_savePaperResult, so a missing `data` reads like
// a reported 0; isSuccess() tells whether the reply was accepted.
int httpclient_saveTempPaperResult::getData() { return GetInt(replyJson(), "data", 0); }
std::string httpclient_saveTempPaperResult::getMsg() { return GetString(replyJson(), "msg"); }

httpclient_sendEvaluationScore::httpclient_sendEvaluationScore(const std::string& baseUrl)
    : httpclient_abstract(baseUrl, 6, 20, false) {}

void httpclient_sendEvaluationScore::setParams(int paperId, double evalScore,
                                               const std::string& partScore,
                                               const std::string& resultContent,
                                               const std::string& reportContent, int testId) {
    paperId_ = paperId;
    evalScore_ = evalScore;
    partScore_ = partScore;
    resultContent_ = resultContent;
    reportContent_ = reportContent;
    testId_ = testId;
}

std::string httpclient_sendEvaluationScore::getUrl() {
    return baseUrl_ + "tavGate/api/data/test/submitTestResult";
}

std::string httpclient_sendEvaluationScore::getPostData() {
    FormText form;
    // Each body gets a fresh time stamp and a sign made over it, so setParams() takes no stamp.
    // This block comes first, with the sign ahead of the token.
    AddSignFirstOrder(form, CurrentSignature(UniqueTimeStamp()));
    // The server's paperScore carries the pupil's score.
    form.add("paperId", paperId_)
        .add("paperScore", StreamNumber(evalScore_))
        .add("partScore", partScore_)
        .add("reportContent", reportContent_)
        .add("resultContent", resultContent_)
        .add("testId", testId_)
        .add("submitEvalMode", 1);
    return form.str();
}

bool httpclient_sendEvaluationScore::isSuccess() { return IsCode(replyJson(), 0); }

httpclient_handInPaper::httpclient_handInPaper(const std::string& baseUrl)
    : httpclient_abstract(baseUrl, 6, 20, false) {}

// The paper id is kept as text and goes into the form as it was given, without a check that it is
// a number.
void httpclient_handInPaper::setParams(const std::string& answer, const std::string& paperIdText) {
    answer_ = answer;
    paperIdText_ = paperIdText;
}

std::string httpclient_handInPaper::getUrl() { return baseUrl_ + "tav-web/paper/handInPaper"; }

std::string httpclient_handInPaper::getPostData() {
    HttpClientHost* host = HttpClientHost::Get();
    FormText form;
    // Without a host the user id is sent as -1. This body has no signed block: neither token nor
    // sign is in it.
    form.add("paperId", paperIdText_).add("userId", host ? host->GetCurUserId() : -1);
    // raw() adds no separator, so the text starts with its own "&". The time value is an already
    // escaped "{}"; passing it through add() would escape the percent signs again.
    form.raw("&checkRecordUnique=0&taskId=kydstaotiId&queryCode=&time=%7B%7D");
    return form.add("answer", answer_).str();
}

// This server path answers with a boolean `success` instead of a numeric code, so the check
// differs from the other uploads.
bool httpclient_handInPaper::isSuccessTrue() { return IsSuccessTrue(replyJson()); }

// Gives "" when the reply has no queryCode or holds it as something other than a string.
std::string httpclient_handInPaper::getQueryCode() { return GetString(replyJson(), "queryCode"); }

httpclient_sendResult::httpclient_sendResult(const std::string& baseUrl)
    : httpclient_abstract(baseUrl, 6, 20, false) {}

void httpclient_sendResult::setParams(const std::string& timestamp, int objId, int unitId, int type,
                                      int actionType, float fraction, const std::string& uuid,
                                      const std::string& taskTime, int state, int fileNo,
                                      const std::string& files) {
    // Folds type and action into the one type number that is sent: 0 with action 2 becomes 8, 0
    // with action 3 becomes 10, 1 with action 2 becomes 9. Other pairs keep the type they came
    // with.
    if (type == 0 && actionType == 2)
        type = 8;
    else if (type == 0 && actionType == 3)
        type = 10;
    else if (type == 1 && actionType == 2)
        type = 9;
    // Has to follow the mapping above, because it also acts on a 10 made there: type 0, action 3
    // and objId 7 give 10 and then 11, while objId 0 stays at 10. A type passed in as 10 is
    // treated alike.
    if (type == 10 && objId > 0) type = 11;
    timestamp_ = timestamp;
    objId_ = objId;
    unitId_ = unitId;
    type_ = type;
    // The action passed in has done its work in choosing the type. The value sent depends on objId
    // alone: 0 for a positive one, 1 for zero or a negative one.
    actionType_ = objId > 0 ? 0 : 1;
    fraction_ = fraction;
    uuid_ = uuid;
    taskTime_ = taskTime;
    state_ = state;
    fileNo_ = fileNo;
    files_ = files;
}

std::string httpclient_sendResult::getUrl() {
    return baseUrl_ + "tavGate/api/data/result/sendResult";
}

std::string httpclient_sendResult::getPostData() {
    FormText form;
    // The sign block has its own "uuid", the login's, while the form below adds "UUID" for the
    // result. The two differ only in case, so neither name may be changed to match the other.
    AddSignFirstOrder(form, CurrentSignature(UniqueTimeStamp()));
    form.add("objId", objId_)
        .add("unitId", unitId_)
        .add("type", type_)
        .add("actionType", actionType_)
        .add("fraction", StreamNumber(fraction_))
        .add("UUID", uuid_)
        .add("taskTime", taskTime_)
        .add("state", state_)
        .add("fileNo", fileNo_)
        .add("files", files_);
    return form.str();
}

bool httpclient_sendResult::isSuccess() { return IsCode(replyJson(), 0); }

httpclient_submitTaskResult::httpclient_submitTaskResult(const std::string& baseUrl)
    : httpclient_abstract(baseUrl, 6, 20, false) {}

void httpclient_submitTaskResult::setTaskId(const std::string& timestamp, int taskId) {
    timestamp_ = timestamp;
    taskId_ = taskId;
}

// Each call appends one entry, so several results can go out in one request, and nothing here
// empties the list. The fraction and kind sent in the address are those of the last call.
void httpclient_submitTaskResult::setParams(int objId, int kind, float fraction,
                                            const std::string& data) {
    entries_.push_back({objId, kind, data});
    fractionAvg_ = fraction;
    taskType_ = kind;
}

std::string httpclient_submitTaskResult::getUrl() {
    // One Signature serves the whole address, so the stamp sent is the one that was signed. A
    // second call makes a new stamp and thus another address; getPostData() does not depend on it.
    const Signature s = CurrentSignature(UniqueTimeStamp());
    FormText form;
    form.add("tavAccessToken", s.token)
        .add("taskId", taskId_)
        .add("fraction_avg", StreamNumber(fractionAvg_))
        .add("taskType", taskType_);
    // The request's own parameters stand between the token and the device block, so
    // AddQueryOrder() cannot be used, and the sign is added at the end by hand.
    AddDeviceAndStamp(form, s).add("sign", s.sign);
    return baseUrl_ + "tavGate/api/data/task/submitTaskResult?" + form.str();
}

// Joins the entries into one JSON array: data {"a":1} and {"b":2} give [{"a":1},{"b":2}], and no
// entries give []. The text is changed from the system code page to UTF-8 before the first escape,
// so the percent codes stand for UTF-8 bytes.
std::string httpclient_submitTaskResult::getPostData() {
    std::string array = "[";
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (i) array += ",";
        // The data is inserted without quoting or checking, so each entry has to be complete JSON
        // already; one broken entry spoils the whole array.
        array += entries_[i].data;
    }
    array += "]";
    // The server decodes the data twice; the outer escape only adds what a form value needs.
    const std::string once =
        StringUtil::UrlEscape(StringUtil::AnsiToUtf8(array), StringUtil::kUrlDelimiters);
    const std::string twice = StringUtil::UrlEscape(once, StringUtil::kUrlDelimiters);
    // The body holds this one parameter; token, sign and task id travel in the address from
    // getUrl().
    return FormText().add("data", twice).str();
}

bool httpclient_submitTaskResult::isSuccess() { return IsCode(replyJson(), 0); }
