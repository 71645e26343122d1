// Notice, reward-point and study-log requests.
#include "tavurin/httpclient/httpclient_notice.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdlib>
#include <optional>
#include <set>

#include "common/des_cipher.h"
#include "common/string_util.h"
#include "database/sql.h"
#include "database/table_definitions.h"
#include "tavurin/httpclient/httpclient_host.h"
#include "tavurin/httpclient/httpclient_settings.h"
#include "tavurin/httpclient/httpclient_support.h"

using namespace httpclient;

namespace {

std::string AccessToken() {
    HttpClientHost* host = HttpClientHost::Get();
    return host ? host->GetTavAccessToken() : std::string();
}

// Points of the pupil's local records not yet uploaded.
double PendingPoints(HttpClientHost& host, int actionType, int relationId) {
    return host.GetPendingIntegrationValue(actionType, relationId);
}

}  // namespace

httpclient_getNoticeList::httpclient_getNoticeList(const std::string& baseUrl)
    : httpclient_abstract(baseUrl, 6, 20, false) {}

void httpclient_getNoticeList::setParams(int64_t sessionKey, const std::string& text, int value) {
    sessionKey_ = sessionKey;
    text_ = text;
    value_ = value;
}

std::string httpclient_getNoticeList::getUrl() {
    return baseUrl_ + "tavurinweb/index/getNoticeList.do?" +
           FormText().add("tavAccessToken", AccessToken()).str();
}

bool httpclient_getNoticeList::isSuccess() { return IsCode(replyJson(), 200); }

int httpclient_getNoticeList::saveNotices(std::string& noticeList) {
    if (!isSuccess()) return 0;
    const JsonValue* data = Member(replyJson(), "data");
    if (!data || !data->IsObject()) return 0;
    const JsonValue* list = Member(*data, "noticeList");
    if (!list || !list->IsArray()) return 0;
    int count = 0;
    HttpClientHost* host = HttpClientHost::Get();
    sql::Database* db = host ? &host->OpenUserDatabase() : nullptr;
    if (db && db->isOpen()) {
        try {
            sql::Transaction transaction(*db);
            sql::Table table(db->handle(), "tav_noticelist", tabledef::tav_noticelist);
            for (const JsonValue& notice : list->GetArray()) {
                const int64_t msgId = GetInt64(notice, "msgId");
                table.open("msgId == ?", sql::Values{msgId});
                sql::Record fresh(table.fields());
                sql::Record* row = table.getTopRecord();
                const bool insert = row == nullptr;
                if (insert) {
                    row = &fresh;
                    row->setInteger("msgId", msgId);
                    row->setBool("isRead", false);
                    row->setBool("isDel", false);
                }
                row->setString("title", GetString(notice, "title"));
                row->setString("content", GetString(notice, "content"));
                row->setInteger("type", GetInt64(notice, "type"));
                row->setString("sendTime", GetString(notice, "sendTime"));
                insert ? table.addRecord(row) : table.updateRecord(row);
            }
            transaction.tryCommit();
        } catch (const sql::Exception&) {
            // The notices of this reply stay as they were; the count below still answers.
        }
        try {
            sql::Table table(db->handle(), "tav_noticelist", tabledef::tav_noticelist);
            if (table.open("isRead == 0 AND isDel == 0")) count = table.recordCount();
        } catch (const sql::Exception&) {
            count = 0;
        }
    }
    noticeList = WriteJson(*list);
    return count;
}

httpclient_readNotice::httpclient_readNotice(const std::string& baseUrl)
    : httpclient_abstract(baseUrl, 6, 20, false) {}

void httpclient_readNotice::setParams(int64_t sessionKey, int msgId) {
    sessionKey_ = sessionKey;
    msgId_ = msgId;
}

std::string httpclient_readNotice::getUrl() {
    return baseUrl_ + "tavurinweb/index/readNotice.do?" +
           FormText().add("tavAccessToken", AccessToken()).add("msgId", msgId_).str();
}

bool httpclient_readNotice::isCode200() { return IsCode(replyJson(), 200); }

httpclient_getIntegrationValue::httpclient_getIntegrationValue(const std::string& baseUrl)
    : httpclient_abstract(baseUrl, 2, 4, false) {}

void httpclient_getIntegrationValue::setParams(int userId, int actionType,
                                               const std::string& relationIds) {
    userId_ = userId;
    actionType_ = actionType;
    relationIds_ = relationIds;
}

std::string httpclient_getIntegrationValue::getUrl() {
    return baseUrl_ + "tavInterface/data/getIntegrationValue.do?" +
           FormText()
               .add("userId", userId_)
               .add("actionType", actionType_)
               .add("relationIds", relationIds_)
               .str();
}

bool httpclient_getIntegrationValue::isSuccess() { return IsCode(replyJson(), 0); }

bool httpclient_getIntegrationValue::saveIntegrationValues(std::string& values) {
    // Ids the reply does not name get their pending-only piece only when a list of ids
    // ("3@5@9") was asked for; a single id the server does not know answers nothing.
    std::set<int> requested;
    if (relationIds_.find('@') != std::string::npos) {
        for (const std::string& piece : StringUtil::Split(relationIds_, "@", false)) {
            requested.insert(std::atoi(piece.c_str()));
        }
    }
    std::string output;
    HttpClientHost* host = HttpClientHost::Get();
    const JsonValue* data = Member(replyJson(), "data");
    if (host && isSuccess() && data && data->IsArray()) {
        sql::Database& db = host->OpenUserDatabase();
        std::optional<sql::Transaction> transaction;
        if (db.isOpen()) {
            try {
                transaction.emplace(db);
            } catch (const sql::Exception&) {
                // No transaction: the tables stay alone and every id gets its pending pair.
            }
        }
        if (transaction) {
            try {
                sql::Table table(db.handle(), "tav_integrationvalue",
                                 tabledef::tav_integrationvalue);
                std::string pairs;
                std::set<int> answered;
                for (const JsonValue& entry : data->GetArray()) {
                    const int actionType = std::atoi(GetString(entry, "actionType").c_str());
                    const int relationId = std::atoi(GetString(entry, "relationId").c_str());
                    // The table keeps the server's own total; the pupil is shown it with the
                    // local points not yet uploaded, which TavRunner::GetIntegrationValue also
                    // adds when it reads the table (storing the sum would count them twice).
                    const double serverValue = GetNumber(entry, "actionValue");
                    const double value = serverValue + PendingPoints(*host, actionType, relationId);
                    if (!pairs.empty()) pairs += ";";
                    pairs += std::to_string(relationId) + ":" + StreamNumber(value);
                    table.open("actionType == ? and relationId == ?",
                               sql::Values{actionType, relationId});
                    sql::Record fresh(table.fields());
                    if (sql::Record* row = table.getTopRecord()) {
                        row->setDouble("actionValue", serverValue);
                        table.updateRecord(row);
                    } else {
                        fresh.setInteger("actionType", actionType);
                        fresh.setInteger("relationId", relationId);
                        fresh.setDouble("actionValue", serverValue);
                        fresh.setInteger("isDel", 0);
                        table.addRecord(&fresh);
                    }
                    answered.insert(relationId);
                }
                // The server's totals count only once they are stored.
                if (transaction->tryCommit()) {
                    output = pairs;
                    for (int id : answered) requested.erase(id);
                }
            } catch (const sql::Exception&) {
                return false;
            }
        }
    }
    std::string pending;
    for (int id : requested) {
        if (!pending.empty()) pending += ";";
        pending += std::to_string(id) + ":" +
                   std::to_string(
                       static_cast<int64_t>(host ? PendingPoints(*host, actionType_, id) : 0.0));
    }
    if (!pending.empty()) output += (output.empty() ? "" : ";") + pending;
    values = output;
    return true;
}

httpclient_sendIntegration::httpclient_sendIntegration(const std::string& baseUrl)
    : httpclient_abstract(baseUrl, 2, 4, false) {}

void httpclient_sendIntegration::setParams(const std::string& /*unused*/, const std::string& remark,
                                           int objId, double fraction,
                                           const std::string& createTime, double actionValue,
                                           int type) {
    // Written with the JSON writer, so a quote in the remark cannot end its string early.
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    auto member = [&](const char* name, const std::string& value) {
        writer.Key(name);
        writer.String(value);
    };
    member("tavAccessToken", AccessToken());
    member("remark", remark);
    member("objId", std::to_string(objId));
    member("fraction", StreamNumber(fraction));
    member("action_value", StreamNumber(actionValue));
    member("createTime", createTime);
    member("type", std::to_string(type));
    writer.EndObject();
    record_.assign(buffer.GetString(), buffer.GetSize());
}

std::string httpclient_sendIntegration::getUrl() {
    const Signature s = CurrentSignature(UniqueTimeStamp());
    FormText form;
    form.add("data", DesCipher::EncryptToHex(record_))
        .add("sign", s.sign)
        .add("tavAccessToken", s.token)
        .add("machineId", s.machineId)
        .add("terminalType", "3")
        .add("terminalVersion", s.version)
        .add("timestamp", s.timestamp)
        .add("uuid", s.uuid);
    return baseUrl_ + "tavGate/api/web/h5/store/sendIntegration?" + form.str();
}

int httpclient_sendIntegration::getResultState() {
    if (!IsCode(replyJson(), 0)) return -1;
    return IsResultTrue(replyJson()) ? 1 : 0;
}

httpclient_addStudyLog::httpclient_addStudyLog(const std::string& baseUrl)
    : httpclient_abstract(baseUrl, 6, 16, false) {}

void httpclient_addStudyLog::setParams(const std::string& accessToken, const std::string& record) {
    accessToken_ = accessToken;
    encryptedRecord_ = DesCipher::EncryptToHex(record);
}

std::string httpclient_addStudyLog::getUrl() {
    const Signature s = CurrentSignature(CurrentTimeText());
    FormText form;
    form.add("tavAccessToken", accessToken_)
        .add("data", encryptedRecord_)
        .add("machineId", s.machineId)
        .add("terminalType", "3")
        .add("terminalVersion", s.version)
        .add("timestamp", s.timestamp)
        .add("uuid", s.uuid)
        .add("sign", s.sign);
    return RequestAddress(StudyLogBaseUrl(), "TAV_STUDY_LOG_URL",
                          "tavGate/api/data/exercise/addStudyLog?" + form.str());
}
