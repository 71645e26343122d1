// Contest and activity result requests.
#include "tavurin/httpclient/httpclient_contest.h"

#include "tavurin/httpclient/httpclient_host.h"
#include "tavurin/httpclient/httpclient_support.h"

using namespace httpclient;

// Builds the posts that deliver activity, event-paper and contest results, and reads the verdict
// from their replies. setParams copies the values in, getUrl and getPostData turn them into a
// request, and the remaining methods read the parsed reply, so they mean something only once the
// request was sent. The activity result and the event paper carry their signature in the post
// body; the contest results and the stage cache carry it in the address and keep the body for the
// data alone.
httpclient_sendActivityResult::httpclient_sendActivityResult(const std::string& baseUrl)
    : httpclient_abstract(baseUrl, 6, 20, false) {}

void httpclient_sendActivityResult::setParams(const std::string& timestamp, int activityId,
                                              int stageId, int resGroupId, int resId, int type,
                                              int actionType, float fraction,
                                              const std::string& resultUuid,
                                              const std::string& taskTime, int state, int fileNo,
                                              const std::string& files) {
    timestamp_ = timestamp;
    activityId_ = activityId;
    stageId_ = stageId;
    resGroupId_ = resGroupId;
    resId_ = resId;
    type_ = type;
    actionType_ = actionType;
    fraction_ = fraction;
    resultUuid_ = resultUuid;
    taskTime_ = taskTime;
    state_ = state;
    fileNo_ = fileNo;
    files_ = files;
}

std::string httpclient_sendActivityResult::getUrl() {
    return baseUrl_ + "tavGate/api/activity/sendActivityResult";
}

std::string httpclient_sendActivityResult::getPostData() {
    FormText form;
    // The signature fields open the body, since getUrl adds no query for them.
    AddSignFirstOrder(form, CurrentSignature(UniqueTimeStamp()));
    // objId and unitId go out with empty values; setParams has no argument for either.
    form.add("objId", "")
        .add("unitId", "")
        .add("activityId", activityId_)
        .add("stageId", stageId_)
        .add("resGroupId", resGroupId_)
        .add("resId", resId_)
        .add("type", type_)
        .add("actionType", actionType_)
        .add("fraction", StreamNumber(fraction_))
        .add("UUID", resultUuid_)
        .add("taskTime", taskTime_)
        .add("state", state_)
        .add("fileNo", fileNo_)
        .add("files", files_);
    return form.str();
}

bool httpclient_sendActivityResult::isSuccess() { return IsCode(replyJson(), 0); }

httpclient_savePaperResultEvent::httpclient_savePaperResultEvent(const std::string& targetUrl)
    : httpclient_abstract(targetUrl, 6, 20, false) {}

void httpclient_savePaperResultEvent::setParams(const std::string& timestamp, int paperId,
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

std::string httpclient_savePaperResultEvent::getUrl() { return baseUrl_; }

std::string httpclient_savePaperResultEvent::getPostData() {
    FormText form;
    // The stamp is the caller's, so building the body again signs with the same stamp; setParams
    // must have run, or an empty one is signed.
    AddQueryOrder(form, CurrentSignature(timestamp_));
    // A paramData of 12 is given to the form as event@12; an empty one still sends the prefix.
    form.add("paperId", paperId_)
        .add("questionContent", questionContent_)
        .add("submitEvalMode", submitEvalMode_)
        .add("paramData", "event@" + paramData_);
    return form.str();
}

bool httpclient_savePaperResultEvent::isSuccess() { return IsCode(replyJson(), 0); }
// -1 stands for a reply without a usable data value; success is not checked here, so ask isSuccess
// as well.
int httpclient_savePaperResultEvent::getData() { return GetInt(replyJson(), "data", -1); }
std::string httpclient_savePaperResultEvent::getMsg() { return GetString(replyJson(), "msg"); }

httpclient_sendContestResult::httpclient_sendContestResult(const std::string& baseUrl)
    : httpclient_abstract(baseUrl, 6, 20, false) {}

void httpclient_sendContestResult::setParams(const std::string& data) { sendData_ = data; }

std::string httpclient_sendContestResult::stamp() const { return UniqueTimeStamp(); }

std::string httpclient_sendContestResult::getUrl() {
    FormText form;
    // stamp() and target() are virtual, which lets the updating subclass change both without a
    // getUrl of its own.
    AddQueryOrder(form, CurrentSignature(stamp()));
    // The question mark is added unconditionally, so target() must return an address without a
    // query.
    return target() + "?" + form.str();
}

std::string httpclient_sendContestResult::getPostData() {
    return FormText().add("postData", sendData_).str();
}

bool httpclient_sendContestResult::isSuccessTrue() { return IsSuccessTrue(replyJson()); }

std::string httpclient_sendContestResult::getMsg() { return GetString(replyJson(), "msg"); }

httpclient_updateContestResult::httpclient_updateContestResult(const std::string& baseUrl)
    : httpclient_sendContestResult(baseUrl) {}

std::string httpclient_updateContestResult::target() const {
    // The host is asked on every call, so a changed address applies from the next getUrl; without
    // a host only the question mark and the query remain.
    HttpClientHost* host = HttpClientHost::Get();
    return host ? host->GetActivityResultUpdateUrl() : std::string();
}

std::string httpclient_updateContestResult::stamp() const { return CurrentTimeText(); }

httpclient_sendContestStageCache::httpclient_sendContestStageCache(const std::string& baseUrl)
    : httpclient_abstract(baseUrl, 6, 20, false) {}

void httpclient_sendContestStageCache::setParams(int eventId, int stageId,
                                                 const std::string& stageData) {
    eventId_ = eventId;
    stageId_ = stageId;
    stageData_ = stageData;
}

std::string httpclient_sendContestStageCache::getUrl() {
    FormText form;
    // A new unique stamp is taken on each call, so the address differs between calls even for the
    // same stage.
    AddQueryOrder(form, CurrentSignature(UniqueTimeStamp()));
    return baseUrl_ + "?" + form.str();
}

std::string httpclient_sendContestStageCache::getPostData() {
    return FormText()
        .add("eventId", eventId_)
        .add("stageId", stageId_)
        .add("stageData", stageData_)
        .str();
}

bool httpclient_sendContestStageCache::isSuccessTrue() { return IsSuccessTrue(replyJson()); }
std::string httpclient_sendContestStageCache::getMsg() { return GetString(replyJson(), "msg"); }
