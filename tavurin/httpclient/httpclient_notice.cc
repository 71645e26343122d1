// Notice, reward-point and study-log requests.
#include "tavurin/httpclient/httpclient_notice.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdlib>
#include <set>

#include "common/des_cipher.h"
#include "common/string_util.h"
#include "database/sql_database.h"
#include "tavurin/httpclient/httpclient_host.h"
#include "tavurin/httpclient/httpclient_settings.h"
#include "tavurin/httpclient/httpclient_support.h"

using namespace httpclient;

namespace {

// An address can be built before a host exists: the token is then empty text instead of a read
// through a null pointer.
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

std::string httpclient_getNoticeList::getUrl() {
    return baseUrl_ + "tavurinweb/index/getNoticeList.do?" +
           FormText().add("tavAccessToken", AccessToken()).str();
}

// The two notice replies count as successful with code 200, while the points replies below use
// code 0. The two values must not be swapped when a request is copied.
bool httpclient_getNoticeList::isSuccess() { return IsCode(replyJson(), 200); }

// An empty noticeList gives an empty vector, which is a valid answer; nullopt means that there was
// no usable list at all. saveNotices depends on this difference, since an empty list is still
// handed to the store.
std::optional<std::vector<tavstore::NoticeRow>> httpclient_getNoticeList::notices() {
    if (!isSuccess()) return std::nullopt;
    const JsonValue* data = Member(replyJson(), "data");
    if (!data || !data->IsObject()) return std::nullopt;
    const JsonValue* list = Member(*data, "noticeList");
    if (!list || !list->IsArray()) return std::nullopt;
    std::vector<tavstore::NoticeRow> rows;
    for (const JsonValue& notice : list->GetArray()) {
        tavstore::NoticeRow n;
        n.msgId = GetInt64(notice, "msgId");
        n.title = GetString(notice, "title");
        n.content = GetString(notice, "content");
        n.type = GetInt64(notice, "type");
        n.sendTime = GetString(notice, "sendTime");
        rows.push_back(std::move(n));
    }
    return rows;
}

int httpclient_getNoticeList::saveNotices(std::string& noticeList) {
    const auto rows = notices();
    // Leaves `noticeList` as the caller passed it, so a return of 0 does not show whether the text
    // was replaced. This exit also guards the unchecked reads at the end of the method.
    if (!rows) return 0;
    int count = 0;
    HttpClientHost* host = HttpClientHost::Get();
    // OpenUserDatabase returns a reference, so its address is taken to let a null pointer stand
    // for the missing host. Without a host or an open database the count stays 0, but the reply's
    // list is still handed out.
    sql::Database* db = host ? &host->OpenUserDatabase() : nullptr;
    if (db && db->isOpen()) {
        tavstore::NoticeStore store(*db);
        // A failure keeps the notices as they were; the count still answers.
        store.SaveNotices(*rows);
        // Asked after the save, so the number comes from what the store now holds and not from the
        // length of the reply.
        count = store.UnreadCount();
    }
    // Neither Member result is checked here, because notices() has already found data to be an
    // object and noticeList an array in this same reply. Calling this without that check could
    // dereference null.
    noticeList = WriteJson(*Member(*Member(replyJson(), "data"), "noticeList"));
    return count;
}

httpclient_readNotice::httpclient_readNotice(const std::string& baseUrl)
    : httpclient_abstract(baseUrl, 6, 20, false) {}

void httpclient_readNotice::setParams(int msgId) { msgId_ = msgId; }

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

std::optional<std::vector<tavstore::ServerPoints>> httpclient_getIntegrationValue::serverPoints() {
    const JsonValue* data = Member(replyJson(), "data");
    // A reply that fails any of these tests gives nullopt, while an empty array gives an empty
    // vector, which saveIntegrationValues still hands to the store.
    if (!isSuccess() || !data || !data->IsArray()) return std::nullopt;
    std::vector<tavstore::ServerPoints> totals;
    for (const JsonValue& entry : data->GetArray()) {
        tavstore::ServerPoints p;
        // Both ids are read as text and converted with atoi, which gives 0 for text that does not
        // start with a number. Such an entry is kept under id 0 and not dropped.
        p.actionType = std::atoi(GetString(entry, "actionType").c_str());
        p.relationId = std::atoi(GetString(entry, "relationId").c_str());
        p.value = GetNumber(entry, "actionValue");
        totals.push_back(p);
    }
    return totals;
}

// Joins two parts: pairs for the ids the server named, then pending-only pairs for the ids left in
// `requested`. Asked for "3@5@9", with server totals of 10 for 3 and 4 for 5 and pending points of
// 2.5, 0.5 and 1.8, it answers 12.5 for 3, 4.5 for 5 and 1 for 9, in that order. `values` is
// replaced only when the method returns true.
bool httpclient_getIntegrationValue::saveIntegrationValues(std::string& values) {
    // Ids the reply does not name get their pending-only piece only when a list of ids
    // ("3@5@9") was asked for; a single id the server does not know answers nothing.
    std::set<int> requested;
    if (relationIds_.find('@') != std::string::npos) {
        for (const std::string& piece : StringUtil::Split(relationIds_, "@", false)) {
            // The set drops duplicates and sorts, so "9@3@3" leaves 3 and 9, and the pending pairs
            // come out in ascending order whatever order was asked for.
            requested.insert(std::atoi(piece.c_str()));
        }
    }
    std::string output;
    HttpClientHost* host = HttpClientHost::Get();
    // Without a host there is neither a database nor local points, so the reply is passed over:
    // ids from a list each get 0, and a single id gives empty text.
    const auto totals = host ? serverPoints() : std::nullopt;
    if (totals) {
        // The table keeps the server's own total; the pupil is shown it with the local points
        // not yet uploaded, which TavRunner::GetIntegrationValue also adds when it reads the
        // table (storing the sum would count them twice).
        std::string pairs;
        std::set<int> answered;
        for (const tavstore::ServerPoints& p : *totals) {
            // The pending points are looked up under the action type the entry itself carries; the
            // pending-only pairs further down use the requested actionType_.
            const double value = p.value + PendingPoints(*host, static_cast<int>(p.actionType),
                                                         static_cast<int>(p.relationId));
            if (!pairs.empty()) pairs += ";";
            pairs += std::to_string(p.relationId) + ":" + StreamNumber(value);
            // Only noted here. Whether these ids leave `requested` depends on the outcome of the
            // save below.
            answered.insert(static_cast<int>(p.relationId));
        }
        using Result = tavstore::PointsStore::SaveResult;
        switch (tavstore::PointsStore(host->OpenUserDatabase()).SaveServerPoints(*totals)) {
            case Result::Stored:
                // The server's totals count only once they are stored.
                output = pairs;
                // Keeps an id from appearing twice, once with its total and once with its pending
                // points. Erasing an id that was never in the set does nothing, which covers the
                // request for a single id.
                for (int id : answered) requested.erase(id);
                break;
            case Result::NotStored:
                break;  // every asked-for id gets its pending pair
            case Result::Failed:
                // Leaves before `values` is assigned, so the caller's text stays as it was.
                return false;
        }
    }
    std::string pending;
    for (int id : requested) {
        if (!pending.empty()) pending += ";";
        // The cast cuts the fraction off, so 2.7 pending points appear as 2. The server pairs
        // above are formatted from the double itself.
        pending += std::to_string(id) + ":" +
                   std::to_string(
                       static_cast<int64_t>(host ? PendingPoints(*host, actionType_, id) : 0.0));
    }
    // The separator is added only after server pairs, so the text never starts with ";".
    if (!pending.empty()) output += (output.empty() ? "" : ";") + pending;
    values = output;
    return true;
}

httpclient_sendIntegration::httpclient_sendIntegration(const std::string& baseUrl)
    : httpclient_abstract(baseUrl, 2, 4, false) {}

// The record takes its access token at this moment, while the token beside it in the address is
// read when getUrl runs. Numbers are turned into text first, so every member of the object is a
// JSON string.
void httpclient_sendIntegration::setParams(const std::string& remark, int objId, double fraction,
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
    // Copied because the buffer ends with this call. The record stays readable for record(); it is
    // encrypted only in getUrl.
    record_.assign(buffer.GetString(), buffer.GetSize());
}

std::string httpclient_sendIntegration::getUrl() {
    // One signature supplies the sign, the token and the stamp fields, so they belong together.
    // Each call draws a new stamp, so two addresses built from the same record differ.
    const Signature s = CurrentSignature(UniqueTimeStamp());
    FormText form;
    form.add("data", DesCipher::EncryptToHex(record_))
        .add("sign", s.sign)
        .add("tavAccessToken", s.token);
    AddDeviceAndStamp(form, s);
    return baseUrl_ + "tavGate/api/web/h5/store/sendIntegration?" + form.str();
}

int httpclient_sendIntegration::getResultState() {
    if (!IsCode(replyJson(), 0)) return -1;
    return IsResultTrue(replyJson()) ? 1 : 0;
}

httpclient_addStudyLog::httpclient_addStudyLog(const std::string& baseUrl)
    : httpclient_abstract(baseUrl, 6, 16, false) {}

// The record is encrypted at once and only the encrypted text is kept, unlike sendIntegration,
// which encrypts when the address is built. The token is the caller's own, not the host's current
// one.
void httpclient_addStudyLog::setParams(const std::string& accessToken, const std::string& record) {
    accessToken_ = accessToken;
    encryptedRecord_ = DesCipher::EncryptToHex(record);
}

std::string httpclient_addStudyLog::getUrl() {
    const Signature s = CurrentSignature(CurrentTimeText());
    FormText form;
    form.add("tavAccessToken", accessToken_).add("data", encryptedRecord_);
    AddDeviceAndStamp(form, s).add("sign", s.sign);
    // The address starts from StudyLogBaseUrl(), so the base address given to the constructor has
    // no effect on where the log goes.
    return RequestAddress(StudyLogBaseUrl(), "TAV_STUDY_LOG_URL",
                          "tavGate/api/data/exercise/addStudyLog?" + form.str());
}
