// Activity lists, stage descriptions, the event configuration and stage details.
#include "tavurin/httpclient/httpclient_activity.h"

#include <stdexcept>

#include "common/string_util.h"
#include "database/table_definitions.h"
#include "tavurin/httpclient/httpclient_settings.h"
#include "tavurin/httpclient/httpclient_store.h"
#include "tavurin/httpclient/httpclient_support.h"

using namespace httpclient;

namespace {

std::string Utf8(const JsonValue& entry, const char* name) {
    return StringUtil::AnsiToUtf8(GetString(entry, name));
}

// Whether the pupil has joined the stage: the item "joinActivity<activity>,<stage>" of
// tav_initializeInfo exists.
bool IsUserJoined(sql::Database& db, int activityId, int stageId) {
    sql::Table items(db.handle(), "tav_initializeInfo", tabledef::tav_initializeInfo);
    const std::string key =
        "joinActivity" + std::to_string(activityId) + "," + std::to_string(stageId);
    return items.open("initItem == ?", sql::Values{key}) && items.recordCount() != 0;
}

}  // namespace

httpclient_activityList::httpclient_activityList(const std::string& baseUrl, bool history)
    : httpclient_abstract(baseUrl, 6, 20, true), history_(history) {}

void httpclient_activityList::setParams(int userId, int extra, const std::string& timestamp) {
    userId_ = userId;
    extra_ = extra;
    timestamp_ = timestamp;
}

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

bool httpclient_activityList::saveActivityList(bool clearFirst) {
    if (!isSuccess()) return false;
    const JsonValue* list = DataMember(replyJson(), "dataList");
    sql::Database& db = UserDatabase();
    if (!db.isOpen() || !list || !list->IsArray()) return false;
    const char* listName = history_ ? "tav_activityhistorylist" : "tav_activitylist";
    const char* stageName = history_ ? "tav_activityhistorystageinfo" : "tav_activitystageinfo";
    try {
        sql::Transaction transaction(db);
        sql::Table table(db.handle(), listName,
                         history_ ? tabledef::tav_activityhistorylist : tabledef::tav_activitylist);
        if (clearFirst) {
            sql::Table stages(db.handle(), stageName,
                              history_ ? tabledef::tav_activityhistorystageinfo
                                       : tabledef::tav_activitystageinfo);
            if (!table.truncate() || !stages.truncate()) return false;
        }
        for (rapidjson::SizeType i = list->Size(); i-- > 0;) {
            const JsonValue& e = (*list)[i];
            if (!e.IsObject()) continue;  // an entry that is no object is skipped
            const int stageId = GetInt(e, "stageId");
            const int activityId = GetInt(e, "id");
            if (history_)
                table.open("stageId == ?", sql::Values{stageId});
            else
                table.open("activityId == ? AND stageId == ?", sql::Values{activityId, stageId});
            sql::Record fresh(table.fields());
            sql::Record* row = table.getTopRecord();
            const bool insert = row == nullptr;
            if (insert) row = &fresh;
            row->setInteger("activityId", activityId);
            for (const char* text :
                 {"cityId", "name", "description", "img", "statusDesc", "url", "organizer"})
                row->setString(text, Utf8(e, text));
            row->setString("startTime",
                           std::to_string(static_cast<uint64_t>(GetInt64(e, "startTime"))));
            row->setString("endTime",
                           std::to_string(static_cast<uint64_t>(GetInt64(e, "endTime"))));
            row->setBool("isHome", GetInt(e, "isHome") > 0);
            row->setBool("isHot", GetInt(e, "isHot") > 0);
            row->setInteger("activityType", GetInt(e, "activityType"));
            row->setInteger("status", GetInt(e, "status"));
            row->setInteger("belongType", GetInt(e, "belongType"));
            if (insert) {
                row->setInteger("stageId", stageId);
                row->setBool("isJoined", history_ && IsUserJoined(db, activityId, stageId));
                table.addRecord(row);
            } else {
                table.updateRecord(row);
            }
        }
        return transaction.tryCommit();
    } catch (const sql::Exception&) {
        return false;
    } catch (const std::exception&) {
        return false;
    }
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

bool httpclient_stageList::saveStageInfo(bool clearFirst) {
    if (!parseReply()) return false;
    const rapidjson::Document& doc = replyJson();
    sql::Database& db = UserDatabase();
    if (!db.isOpen()) return false;
    try {
        sql::Transaction transaction(db);
        sql::Table table(
            db.handle(), history_ ? "tav_activityhistorystageinfo" : "tav_activitystageinfo",
            history_ ? tabledef::tav_activityhistorystageinfo : tabledef::tav_activitystageinfo);
        if (clearFirst && !table.truncate()) return false;
        for (rapidjson::SizeType i = doc.Size(); i-- > 0;) {
            const JsonValue& e = doc[i];
            if (!e.IsObject()) continue;
            const int stageId = GetInt(e, "stageId");
            table.open("stageId == ?", sql::Values{stageId});
            sql::Record fresh(table.fields());
            sql::Record* row = table.getTopRecord();
            const bool insert = row == nullptr;
            if (insert) row = &fresh;
            for (const char* text : {"name", "actionOneTitle", "actionOneUrl", "actionTwoTitle",
                                     "actionTwoUrl", "areaTips", "noneAreaTips"})
                row->setString(text, Utf8(e, text));
            const JsonValue* groups = Member(e, "resGroupList");
            row->setString("resGroupList", groups && groups->IsArray()
                                               ? StringUtil::AnsiToUtf8(WriteJson(*groups))
                                               : "");
            row->setInteger("showScore", GetInt(e, "showScore", 0));
            if (!history_) {
                row->setInteger("trainingType", GetInt(e, "trainingType", 0));
                row->setString("paramData", GetString(e, "paramData"));
            }
            if (insert) {
                row->setInteger("stageId", stageId);
                table.addRecord(row);
            } else {
                table.updateRecord(row);
            }
        }
        return transaction.tryCommit();
    } catch (const sql::Exception&) {
        return false;
    } catch (const std::exception&) {
        return false;
    }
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

void httpclient_event::setParams(const std::string& sessionKey, const std::string& timestamp,
                                 const std::string& eventCode) {
    sessionKey_ = sessionKey;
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

void httpclient_getStageDetail::setParams(const std::string& sessionKey,
                                          const std::string& timestamp, const std::string& stageUrl,
                                          const std::string& stageId, const std::string& fifth) {
    sessionKey_ = sessionKey;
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
