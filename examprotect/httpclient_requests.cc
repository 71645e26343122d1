/*
 * Turns the values given to setParams into the query strings or form body of four API calls, and
 * reads the JSON replies through one shared test. Two requests only store their values and format
 * them when the URL is asked for. The score request also signs its form body, and the points
 * request builds its JSON record in setParams, then encrypts and signs it in getUrl. The reply is
 * parsed on the first success check and the outcome kept in the object, so isSuccess belongs after
 * a finished exchange, with a new object for each exchange.
 */
#include "examprotect/httpclient_requests.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "common/des_cipher.h"
#include "common/device_code.h"
#include "common/json_text.h"
#include "common/random_uuid.h"
#include "common/server_exchange.h"
#include "examprotect/companion_util.h"

namespace examprotect {

// The flag is set before parsing, so a bad reply is remembered as bad and later calls answer from
// parsedOk_ without reading the reply again.
bool httpclient_jsonreply::ParseReply() {
    if (!parsed_) {
        parsed_ = true;
        const std::string reply = getResult();
        tavjson::Parse(document_, reply.c_str(), reply.size());
        // The object test matters to the callers: RapidJSON allows FindMember only on an object,
        // and a reply such as [] or 0 parses without error.
        parsedOk_ = !document_.HasParseError() && document_.IsObject();
    }
    return parsedOk_;
}

// The type is tested before the value because GetInt64 may not be called on another type.
// {"code":0} succeeds; {"code":"0"}, {"code":1} and {} all fail.
bool httpclient_jsonreply::isSuccess() {
    if (!ParseReply()) return false;
    auto code = document_.FindMember("code");
    return code != document_.MemberEnd() && code->value.IsInt64() && code->value.GetInt64() == 0;
}

httpclient_addEvaluationDebugData::httpclient_addEvaluationDebugData(const std::string& baseUrl)
    : httpclient_jsonreply(baseUrl, 6, 20, false) {}

void httpclient_addEvaluationDebugData::setParams(int32_t userId, const std::string& url,
                                                  const std::string& urlDat,
                                                  const std::string& phoneModel,
                                                  const std::string& phoneParams,
                                                  const std::string& recordId) {
    userId_ = userId;
    url_ = url;
    urlDat_ = urlDat;
    phoneModel_ = phoneModel;
    phoneParams_ = phoneParams;
    recordId_ = recordId;
}

// The URL depends only on the stored fields, so repeated calls give the same text. Before
// setParams it carries userId 0 and empty texts.
std::string httpclient_addEvaluationDebugData::getUrl() {
    return baseUrl() + kPathAddEvaluationDebugData + "?" +
           Param("userId", std::to_string(userId_)) + "&" + Param("url", url_) + "&" +
           Param("urlDat", urlDat_) + "&" + Param("phoneModel", phoneModel_) + "&" +
           Param("phoneParams", phoneParams_) + "&" + Param("recordId", recordId_) + "&" +
           Param("version", kClientVersion);
}

httpclient_addevaluationlog::httpclient_addevaluationlog(const std::string& baseUrl)
    : httpclient_jsonreply(baseUrl, 6, 20, false) {}

void httpclient_addevaluationlog::setParams(int32_t userId, double score, int32_t evalType,
                                            int32_t spendTime) {
    userId_ = userId;
    score_ = score;
    evalType_ = evalType;
    spendTime_ = spendTime;
}

// "os=windows" is fixed text, whatever system the program runs on. The numbers are sent as text,
// the score through FormatNumber and the integers through std::to_string.
std::string httpclient_addevaluationlog::getUrl() {
    return baseUrl() + kPathAddEvaluationLog + "?os=windows&" +
           Param("userId", std::to_string(userId_)) + "&" + Param("score", FormatNumber(score_)) +
           "&" + Param("evalType", std::to_string(evalType_)) + "&" +
           Param("spendTime", std::to_string(spendTime_)) + "&" + Param("version", kClientVersion);
}

httpclient_sendEvaluationScore::httpclient_sendEvaluationScore(const std::string& baseUrl)
    : httpclient_jsonreply(baseUrl, 6, 20, false) {}

void httpclient_sendEvaluationScore::setParams(
    int32_t paperId, double evalScore, const std::string& evalScoreDetail,
    const std::string& resultContent, const std::string& reportContent, int32_t testId,
    const std::string& uuid, const std::string& machineId, const std::string& tavAccessToken) {
    paperId_ = paperId;
    evalScore_ = evalScore;
    evalScoreDetail_ = evalScoreDetail;
    resultContent_ = resultContent;
    reportContent_ = reportContent;
    testId_ = testId;
    uuid_ = uuid;
    machineId_ = machineId;
    tavAccessToken_ = tavAccessToken;
}

std::string httpclient_sendEvaluationScore::getUrl() { return baseUrl() + kPathSubmitTestResult; }

// The caller supplies the uuid, so posting again from the same object repeats it, while the time
// stamp and therefore the sign are made anew.
std::string httpclient_sendEvaluationScore::getPostData() {
    // Taken once and used twice: the sign is computed from the same stamp that is sent as
    // "timestamp". Two separate clock readings could fall in different seconds, and the sign would
    // no longer match the fields beside it.
    const std::string stamp = LocalTimestamp14();
    // The pupil's score travels as paperScore and its detail as partScore.
    return Param("sign", tav::RequestSign(tavAccessToken_, kClientVersion, stamp, uuid_)) + "&" +
           Param("tavAccessToken", tavAccessToken_) + "&" + Param("machineId", machineId_) +
           "&terminalType=" + kTerminalType + "&" + Param("terminalVersion", kClientVersion) + "&" +
           Param("timestamp", stamp) + "&" + Param("uuid", uuid_) + "&" +
           Param("paperId", std::to_string(paperId_)) + "&" +
           Param("paperScore", FormatNumber(evalScore_)) + "&" +
           Param("partScore", evalScoreDetail_) + "&" + Param("reportContent", reportContent_) +
           "&" + Param("resultContent", resultContent_) + "&" +
           Param("testId", std::to_string(testId_)) + "&submitEvalMode=1";
}

httpclient_sendIntegration::httpclient_sendIntegration(const std::string& baseUrl)
    : httpclient_jsonreply(baseUrl, 2, 4, false) {}

// The record is fixed here, not in getUrl, so recordText gives the plain JSON as soon as this
// returns. The token is kept apart as well, because getUrl needs it for the sign and for its own
// parameter.
void httpclient_sendIntegration::setParams(const std::string& tavAccessToken,
                                           const std::string& remark, int32_t objId,
                                           double fraction, const std::string& createTime,
                                           double actionValue, int32_t type) {
    tavAccessToken_ = tavAccessToken;
    // Every value as a JSON string, in this order; the writer escapes what must be escaped.
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    // Passing the length keeps a value whole even if it holds a zero byte. Numbers arrive already
    // turned into text, so objId 7 is written as "objId":"7", with quotes.
    auto member = [&writer](const char* key, const std::string& value) {
        writer.Key(key);
        writer.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
    };
    writer.StartObject();
    member("tavAccessToken", tavAccessToken);
    member("remark", remark);
    member("objId", std::to_string(objId));
    member("fraction", FormatNumber(fraction));
    // The action value comes before the creation time here, the reverse of the parameter order.
    member("action_value", FormatNumber(actionValue));
    member("createTime", createTime);
    member("type", std::to_string(type));
    writer.EndObject();
    // The buffer's text dies with the buffer at the end of this method, so it is copied into
    // record_.
    record_.assign(buffer.GetString(), buffer.GetSize());
}

// Each call draws a new stamp and uuid, so two calls give different URLs for the same record. A
// caller that needs the exact URL again must keep the first one.
std::string httpclient_sendIntegration::getUrl() {
    const std::string data = DesCipher::EncryptToHex(record_);
    const std::string stamp = LocalTimestamp14();
    // Like the stamp, this uuid goes both into the sign and into its own parameter, so it must be
    // drawn once per URL.
    const std::string uuid = tav::RandomUuid();
    return baseUrl() + kPathSendIntegration + "?" + Param("data", data) + "&" +
           Param("sign", tav::RequestSign(tavAccessToken_, kClientVersion, stamp, uuid)) + "&" +
           Param("tavAccessToken", tavAccessToken_) + "&" +
           Param("machineId", DeviceCode::GetMachineId()) + "&terminalType=" + kTerminalType + "&" +
           Param("terminalVersion", kClientVersion) + "&" + Param("timestamp", stamp) + "&" +
           Param("uuid", uuid);
}

// The base test runs first because it parses the reply and makes sure document_ is an object
// before "result" is looked up. {"code":0,"result":true} succeeds; a result of false, 1 or "true"
// does not.
bool httpclient_sendIntegration::isSuccess() {
    if (!httpclient_jsonreply::isSuccess()) return false;
    auto result = document_.FindMember("result");
    return result != document_.MemberEnd() && result->value.IsBool() && result->value.GetBool();
}

}  // namespace examprotect
