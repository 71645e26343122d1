// Connectivity, clock, user and content-change requests.
#include "tavurin/httpclient/httpclient_session.h"

#include "common/md5_digest.h"
#include "common/random_uuid.h"
#include "common/string_util.h"
#include "tavurin/httpclient/httpclient_login.h"
#include "tavurin/httpclient/httpclient_support.h"

using namespace httpclient;

httpclient_ping::httpclient_ping(const std::string& baseUrl)
    : httpclient_abstract(baseUrl, 6, 16, false) {}

// Each call draws a new hash code, and verifyReply checks against the latest one. Building the
// address again after sending would make a correct reply fail.
std::string httpclient_ping::getUrl() {
    hashCode_ = tav::RandomUuid();
    return baseUrl_ + "tavurinweb/index/ping.do?" + FormText().add("hashcode", hashCode_).str();
}

// Accepts a reply whose data is the MD5 digest of the hash code, alone or followed by "@" and a
// time. The digest must match exactly, including letter case.
bool httpclient_ping::verifyReply() {
    // Cleared first, so a rejected reply or one without a time cannot leave the value of an
    // earlier ping.
    serverTime_ = 0;
    const rapidjson::Document& doc = replyJson();
    const JsonValue* data = Member(doc, "data");
    // An empty hash code means that no address has been built yet, so there is nothing to compare
    // the reply with.
    if (!data || !data->IsString() || hashCode_.empty()) return false;
    const std::string text = data->GetString();
    if (text.empty()) return false;
    const std::string digest = Md5Digest::Of(hashCode_);
    const std::vector<std::string> pieces = StringUtil::Split(text, "@", false);
    if (pieces.empty() || pieces[0] != digest) return false;
    // The whole-number division drops the remainder: 1700000000999 becomes 1700000000. With more
    // than two pieces the reply still passes, but the time stays 0.
    if (pieces.size() == 2) serverTime_ = StringUtil::ToInt64(pieces[1]) / 1000;
    return true;
}

httpclient_getServerInfo::httpclient_getServerInfo(const std::string& baseUrl)
    : httpclient_abstract(baseUrl, 2, 4, false) {}

std::string httpclient_getServerInfo::getUrl() {
    return baseUrl_ + "tavGate/gate/data/getServerInfo";
}

bool httpclient_getServerInfo::isSuccess() { return IsCode(replyJson(), 0); }

std::string httpclient_getServerInfo::getServerTime() {
    if (!isSuccess()) return "";
    const JsonValue* data = Member(replyJson(), "data");
    if (!data || !data->IsObject()) return "";
    const JsonValue* time = Member(*data, "serverTime");
    // Only a JSON whole number is accepted; a time sent as text or with a fraction gives "", the
    // same as a failed reply.
    return time && time->IsInt64() ? std::to_string(time->GetInt64()) : std::string();
}

// The stamp is fixed at construction, so repeated getUrl calls on one object reuse it. A new stamp
// needs a new object.
httpclient_getUserInfo::httpclient_getUserInfo(const std::string& baseUrl)
    : httpclient_abstract(baseUrl, 6, 20, false), timestamp_(UniqueTimeStamp()) {}

std::string httpclient_getUserInfo::getUrl() {
    FormText form;
    AddQueryOrder(form, CurrentSignature(timestamp_));
    return baseUrl_ + "tavGate/api/user/getUserInfo?" + form.str();
}

bool httpclient_getUserInfo::isSuccess() { return IsCode(replyJson(), 0); }

httpclient_getSpecialTrainingList::httpclient_getSpecialTrainingList(const std::string& baseUrl)
    : httpclient_abstract(baseUrl, 2, 4, false) {}

void httpclient_getSpecialTrainingList::setParams(int userId, int bookId) {
    userId_ = userId;
    bookId_ = bookId;
}

std::string httpclient_getSpecialTrainingList::getUrl() {
    return baseUrl_ + "tavInterface/data/getSpecialTrainingList.do?" +
           FormText().add("userId", userId_).add("bookId", bookId_).str();
}

bool httpclient_getSpecialTrainingList::isSuccess() { return IsCode(replyJson(), 0); }

bool httpclient_getSpecialTrainingList::getData(std::string& text) {
    if (!isSuccess()) return false;
    const JsonValue* data = Member(replyJson(), "data");
    if (!data || !data->IsArray()) return false;
    // Hands out the whole reply, code included, and not just the data array that was checked. On
    // failure `text` is left unchanged.
    text = WriteJson(replyJson());
    return true;
}

httpclient_modifyUnitList::httpclient_modifyUnitList(const std::string& baseUrl)
    : httpclient_abstract(baseUrl, 2, 4, false) {}

void httpclient_modifyUnitList::setParams(const std::string& timestamp) { timestamp_ = timestamp; }

std::string httpclient_modifyUnitList::getUrl() {
    return baseUrl_ + "tavurinweb/index/modifyUnitList.do?" +
           FormText().add("timestamp", timestamp_).str();
}

bool httpclient_modifyUnitList::isDataResultTrue() { return IsDataResultTrue(replyJson()); }

std::string httpclient_modifyUnitList::getTimestamp() {
    // "" covers both a reply without a true result and a timestamp that is missing or not text.
    if (!isDataResultTrue()) return "";
    const JsonValue* stamp = DataMember(replyJson(), "timestamp");
    return stamp && stamp->IsString() ? std::string(stamp->GetString()) : std::string();
}

std::vector<int> httpclient_modifyUnitList::getUpdateList() {
    std::vector<int> ids;
    if (!isDataResultTrue()) return ids;
    const JsonValue* list = DataMember(replyJson(), "updateList");
    if (!list || !list->IsArray()) return ids;
    for (const JsonValue& entry : list->GetArray()) {
        const JsonValue* id = Member(entry, "unitId");
        // Entries without a whole-number unitId are skipped. The others keep the reply's order,
        // duplicates included.
        if (id && id->IsInt()) ids.push_back(id->GetInt());
    }
    return ids;
}

bool HttpSessionBackend::Ping(const std::string& webBaseUrl, int64_t& serverTime) {
    httpclient_ping ping(webBaseUrl);
    // The request must run first, since the hash code to check against is made while its address
    // is built. `serverTime` is written only on success and is 0 when the reply named no time.
    if (!ping.doRequest() || !ping.verifyReply()) return false;
    serverTime = ping.serverTime();
    return true;
}

std::optional<httpclient::LoginSession> HttpSessionBackend::Login(
    const std::string& serverBaseUrl, const LoginCredentials& credentials) {
    httpclient_checkUserLogin login(serverBaseUrl);
    // Kind 0 with an empty token is the plain account login by name and password.
    login.setParams(credentials.userName, credentials.password, credentials.remember, "", 0);
    // isSuccess does more than test: it fills the values session() returns, so it has to run
    // before they are read.
    if (!login.doRequest() || !login.isSuccess()) return std::nullopt;
    // A copy, so it outlives the local request; its key is then set from getSessionKey.
    httpclient::LoginSession session = login.session();
    session.sessionKey = login.getSessionKey();
    return session;
}

std::optional<ChangedUnitList> HttpSessionBackend::GetChangedUnits(const std::string& webBaseUrl,
                                                                   const std::string& timeStamp) {
    httpclient_modifyUnitList request(webBaseUrl);
    request.setParams(timeStamp);
    // nullopt means the question was not answered, while an empty list in the result means no unit
    // was reported as changed. The timestamp may be "" even in an accepted reply.
    if (!request.doRequest() || !request.isDataResultTrue()) return std::nullopt;
    return ChangedUnitList{request.getUpdateList(), request.getTimestamp()};
}
