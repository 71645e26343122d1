// Activity lists, stage descriptions, the event configuration and stage details.
#include "tavurin/httpclient/httpclient_activity.h"

#include "common/string_util.h"
#include "tavurin/httpclient/httpclient_settings.h"
#include "tavurin/httpclient/httpclient_store.h"
#include "tavurin/httpclient/httpclient_support.h"

using namespace httpclient;

namespace {

std::string Utf8(const JsonValue& entry, const char* name) {
    return StringUtil::AnsiToUtf8(GetString(entry, name));
}

}  // namespace

httpclient_activityList::httpclient_activityList(const std::string& baseUrl, bool history)
    : httpclient_abstract(baseUrl, 6, 20, true), history_(history) {}

void httpclient_activityList::setParams(const std::string& timestamp) { timestamp_ = timestamp; }

std::string httpclient_activityList::getUrl() {
    return baseUrl_ + (history_ ? "tavGate/api/activity/getHistoryActivity"
                                : "tavGate/api/activity/getCurrentActivity");
}

std::string httpclient_activityList::getPostData() {
    const Signature s = CurrentSignature(timestamp_);
    return FormText()
        .add("sign", s.sign)
        .add("tavAccessToken", s.token)
        .add("terminalType", "3")
        .add("terminalVersion", s.version)
        .add("timestamp", s.timestamp)
        .add("uuid", s.uuid)
        .str();
}

bool httpclient_activityList::isSuccess() { return IsCode(replyJson(), 0); }

std::optional<std::vector<tavstore::ActivityRow>> httpclient_activityList::activities() {
    if (!isSuccess()) return std::nullopt;
    const JsonValue* list = DataMember(replyJson(), "dataList");
    if (!list || !list->IsArray()) return std::nullopt;
    std::vector<tavstore::ActivityRow> rows;
    for (rapidjson::SizeType i = list->Size(); i-- > 0;) {
        const JsonValue& e = (*list)[i];
        if (!e.IsObject()) continue;  // an entry that is no object is skipped
        tavstore::ActivityRow a;
        a.stageId = GetInt(e, "stageId");
        a.activityId = GetInt(e, "id");
        a.cityId = Utf8(e, "cityId");
        a.name = Utf8(e, "name");
        a.description = Utf8(e, "description");
        a.img = Utf8(e, "img");
        a.statusDesc = Utf8(e, "statusDesc");
        a.url = Utf8(e, "url");
        a.organizer = Utf8(e, "organizer");
        a.startTime = std::to_string(static_cast<uint64_t>(GetInt64(e, "startTime")));
        a.endTime = std::to_string(static_cast<uint64_t>(GetInt64(e, "endTime")));
        a.isHome = GetInt(e, "isHome") > 0;
        a.isHot = GetInt(e, "isHot") > 0;
        a.activityType = GetInt(e, "activityType");
        a.status = GetInt(e, "status");
        a.belongType = GetInt(e, "belongType");
        rows.push_back(std::move(a));
    }
    return rows;
}

bool httpclient_activityList::saveActivityList(bool clearFirst) {
    const auto rows = activities();
    return rows &&
           tavstore::ActivityStore(UserDatabase()).SaveActivities(list(), *rows, clearFirst);
}

httpclient_getCurrentActivity::httpclient_getCurrentActivity(const std::string& baseUrl)
    : httpclient_activityList(baseUrl, false) {}

httpclient_getHistoryActivity::httpclient_getHistoryActivity(const std::string& baseUrl)
    : httpclient_activityList(baseUrl, true) {}

httpclient_stageList::httpclient_stageList(const std::string& baseUrl, bool history)
    : httpclient_abstract(baseUrl, 6, 20, true), history_(history) {}

bool httpclient_stageList::parseReply() {
    // The parser decodes the reply's \u escapes itself.
    const rapidjson::Document& doc = replyJson();
    return !doc.HasParseError() && doc.IsArray();
}

std::optional<std::vector<tavstore::StageInfoRow>> httpclient_stageList::stageInfos() {
    if (!parseReply()) return std::nullopt;
    const rapidjson::Document& doc = replyJson();
    std::vector<tavstore::StageInfoRow> rows;
    for (rapidjson::SizeType i = doc.Size(); i-- > 0;) {
        const JsonValue& e = doc[i];
        if (!e.IsObject()) continue;
        tavstore::StageInfoRow s;
        s.stageId = GetInt(e, "stageId");
        s.name = Utf8(e, "name");
        s.actionOneTitle = Utf8(e, "actionOneTitle");
        s.actionOneUrl = Utf8(e, "actionOneUrl");
        s.actionTwoTitle = Utf8(e, "actionTwoTitle");
        s.actionTwoUrl = Utf8(e, "actionTwoUrl");
        s.areaTips = Utf8(e, "areaTips");
        s.noneAreaTips = Utf8(e, "noneAreaTips");
        const JsonValue* groups = Member(e, "resGroupList");
        s.resGroupList =
            groups && groups->IsArray() ? StringUtil::AnsiToUtf8(WriteJson(*groups)) : "";
        s.showScore = GetInt(e, "showScore", 0);
        s.trainingType = GetInt(e, "trainingType", 0);
        s.paramData = GetString(e, "paramData");
        rows.push_back(std::move(s));
    }
    return rows;
}

bool httpclient_stageList::saveStageInfo(bool clearFirst) {
    const auto rows = stageInfos();
    return rows &&
           tavstore::ActivityStore(UserDatabase()).SaveStageInfos(list(), *rows, clearFirst);
}

httpclient_getActivityListStage::httpclient_getActivityListStage(const std::string& baseUrl)
    : httpclient_stageList(baseUrl, false) {}

void httpclient_getActivityListStage::setStageIds(const std::string& stageIds, bool severalIds) {
    stageIds_ = stageIds;
    severalIds_ = severalIds;
}

std::string httpclient_getActivityListStage::getUrl() {
    const Signature s = CurrentSignature("");
    return baseUrl_ + "tavInterface/action/getActivityListStage.do?" +
           FormText()
               .add("version", "v2")
               .add(severalIds_ ? "stageIds" : "stageId", stageIds_)
               .add("tavAccessToken", s.token)
               .str();
}

httpclient_getActivityHistoryListStage::httpclient_getActivityHistoryListStage(
    const std::string& baseUrl)
    : httpclient_stageList(baseUrl, true) {}

void httpclient_getActivityHistoryListStage::setParams(const std::string& stageId) {
    stageId_ = stageId;
}

std::string httpclient_getActivityHistoryListStage::getUrl() {
    return baseUrl_ + "tavInterface/action/getActivityListStage.do?" +
           FormText().add("version", "v2").add("stageId", stageId_).str();
}

httpclient_event::httpclient_event(const std::string& baseUrl)
    : httpclient_abstract(baseUrl, 6, 20, false) {}

void httpclient_event::setParams(const std::string& timestamp, const std::string& eventCode) {
    timestamp_ = timestamp;
    eventCode_ = eventCode;
}

std::string httpclient_event::getUrl() {
    FormText form;
    AddQueryOrder(form, CurrentSignature(timestamp_));
    form.add("eventCode", eventCode_);
    return RequestAddress(ActivityRootUrl(), "TAV_ACTIVITY_URL", "tavGate/api/event?" + form.str());
}

bool httpclient_event::isSuccessTrue() { return IsSuccessTrue(replyJson()); }

httpclient_getStageDetail::httpclient_getStageDetail(const std::string& baseUrl)
    : httpclient_abstract(baseUrl, 6, 20, false) {}

void httpclient_getStageDetail::setParams(const std::string& timestamp, const std::string& stageUrl,
                                          const std::string& stageId, const std::string& fifth) {
    timestamp_ = timestamp;
    stageUrl_ = stageUrl;
    stageId_ = stageId;
    fifth_ = fifth;
}

std::string httpclient_getStageDetail::getUrl() {
    FormText form;
    AddQueryOrder(form, CurrentSignature(timestamp_));
    form.add("stageId", stageId_).add(fifthName(), fifth_);
    return stageUrl_ + "?" + form.str();
}

bool httpclient_getStageDetail::isSuccessTrue() { return IsSuccessTrue(replyJson()); }

httpclient_getStageDetailByEvent::httpclient_getStageDetailByEvent(const std::string& baseUrl)
    : httpclient_getStageDetail(baseUrl) {}
