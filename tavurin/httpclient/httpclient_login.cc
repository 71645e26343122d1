// The login request.
#include "tavurin/httpclient/httpclient_login.h"

#include <cstdlib>

#include "common/des_cipher.h"
#include "common/random_uuid.h"
#include "common/server_exchange.h"
#include "common/string_util.h"
#include "database/stores/user_store.h"
#include "tavurin/httpclient/httpclient_host.h"
#include "tavurin/httpclient/httpclient_support.h"

using namespace httpclient;

// Builds the login URL, judges the reply, offers its fields and stores the user. The uuid and time
// stamp are drawn once here and enter both the URL and the signature, and an account reply must
// name the same uuid, so a login with fresh values needs a new object. isSuccess() is more than a
// test: it fills session_ and can take over the name and password of an operator account.
// userInfo() and firstAccount() run it again and return null for a refused reply, and most getters
// and saveUser() read through them.
httpclient_checkUserLogin::httpclient_checkUserLogin(const std::string& baseUrl)
    : httpclient_abstract(baseUrl, 6, 20, false),
      uuid_(tav::RandomUuid()),
      timestamp_(CurrentTimeText()) {}

void httpclient_checkUserLogin::setParams(const std::string& userName, const std::string& password,
                                          uint8_t rememberMe, const std::string& appToken,
                                          int userType, int /*extra*/) {
    userName_ = userName;
    password_ = password;
    rememberMe_ = rememberMe != 0;
    appToken_ = appToken;
    userType_ = userType;
}

// Depends only on the client version and the two values fixed at construction, so a later call
// gives the signature that was sent as long as the version stays the same.
std::string httpclient_checkUserLogin::makeSign() const {
    HttpClientHost* host = HttpClientHost::Get();
    return tav::RequestSign("", host ? host->GetClientVersion() : "", timestamp_, uuid_);
}

std::string httpclient_checkUserLogin::getUrl() {
    HttpClientHost* host = HttpClientHost::Get();
    // An empty URL means there is no request to send; the same answer is given further down for a
    // user type that does not fit its token.
    if (!host) return "";
    const std::string version = host->GetClientVersion();
    FormText form;
    form.raw("1=1");
    // This form needs both kind 2 and a token; kind 2 without a token falls through and ends in an
    // empty URL.
    if (userType_ == 2 && !appToken_.empty()) {
        form.add("tavAccessToken", "").add("terminalVersion", version);
        form.add("sign", makeSign()).add("userName", userName_);
        form.add("pwd", DesCipher::EncryptToHex(password_)).add("uuid", uuid_);
        form.add("terminalType", "3").add("timestamp", timestamp_);
        // The userType sent here is the host's setting, not the userType_ that chose this branch.
        form.add("appToken", appToken_).add("userType", host->GetH5LoginUserType());
        return baseUrl_ + "tavGate/api/checkVexaLoginsFromHalvern?" + form.str();
    }
    // The account login; a token handed over on the command line (kind 1) takes the place of
    // the name and password in the same request, so the server answers it as it answers any
    // account login: accepted, or refused with its code and message.
    const bool argToken = userType_ == 1 && !appToken_.empty();
    // Kind 0 goes on as the plain account login and kind 1 with a token goes on with two more
    // parameters. Kind 1 without a token, like any other kind, stops here.
    if (userType_ != 0 && !argToken) return "";
    form.add("tavAccessToken", "").add("terminalVersion", version);
    form.add("sign", makeSign()).add("systemVersion", host->GetOsName());
    form.add("userName", userName_).add("pwd", DesCipher::EncryptToHex(password_));
    form.add("uuid", uuid_).add("terminalType", "3");
    form.add("timestamp", timestamp_);
    if (argToken) form.add("appToken", appToken_).add("userType", 1);
    return baseUrl_ + "tavGate/api/checkUserLogin?" + form.str();
}

bool httpclient_checkUserLogin::isSuccess() {
    const rapidjson::Document& doc = replyJson();
    if (!HttpClientHost::Get() || doc.HasParseError() || !doc.IsObject()) return false;
    // Built up locally and moved into session_ only on acceptance, so a refused reply never leaves
    // a half-filled session behind.
    httpclient::LoginSession session;
    if (isOperatorLogin()) {
        session.operatorLogin = true;
        if (!IsCode(doc, 0)) return false;
        const JsonValue* data = Member(doc, "data");
        // A single account replaces the name and password given to setParams(), the password in
        // the encrypted form in which it arrived. Code 0 with no account in data matches neither
        // case and is still a success.
        if (data && data->IsArray() && data->Size() == 1 && (*data)[0].IsObject()) {
            const JsonValue& account = (*data)[0];
            userName_ = GetString(account, "username");
            password_ = GetString(account, "pwd");
            session.curUserType = GetInt(account, "userType");
        } else if (data && data->IsArray() && data->Size() >= 2) {
            // Two accounts become "u1@p1@1@n1,,,u2@p2@2@n2": login name, decrypted password, user
            // type and the "usernames" text. A reader has to split at ",,," first and at "@"
            // second.
            std::string list;
            for (const JsonValue& account : data->GetArray()) {
                if (!list.empty()) list += ",,,";
                list += GetString(account, "username") + "@" +
                        DesCipher::DecryptFromHex(GetString(account, "pwd")) + "@" +
                        std::to_string(GetInt(account, "userType")) + "@" +
                        GetString(account, "usernames");
            }
            session.multiAccountList = list;
        }
        session_ = std::move(session);
        return true;
    }
    const JsonValue* data = Member(doc, "data");
    if (!data || !data->IsObject()) return false;
    // The reply proves it answers this very request: the check code names our uuid. An error
    // code is never accepted, whatever the check code says.
    const std::string plain = DesCipher::DecryptFromHex(GetString(*data, "checkCode"));
    const std::vector<std::string> pieces = StringUtil::Split(plain, "@", true);
    // The decrypted text must split into exactly two pieces with our uuid as the second: "x@"
    // followed by the uuid passes, the uuid alone does not.
    if (plain.empty() || pieces.size() != 2 || pieces[1] != uuid_ || !IsCode(doc, 0)) return false;

    session.sessionKey = GetInt64(*data, "sessionKey");
    session.userName = userName_;
    session.password = password_;
    session.rememberMe = rememberMe_ ? 1 : 0;
    // The tokens are optional: when user_info is absent or a token is not a string, the session
    // keeps it empty and the login still counts.
    if (const JsonValue* info = Member(*data, "user_info")) {
        if (const JsonValue* t = Member(*info, "tavAccessToken"); t && t->IsString())
            session.tavAccessToken = t->GetString();
        if (const JsonValue* t = Member(*info, "accessToken"); t && t->IsString())
            session.accessToken = t->GetString();
    }
    session.loginUuid = uuid_;
    // Computed anew from the same uuid and time stamp as in getUrl(), so that the session carries
    // the signature belonging to loginUuid.
    session.loginSign = makeSign();
    session_ = std::move(session);
    return true;
}

// The result points into the reply document and is valid only as long as that document is.
// Operator logins always get null here, their accounts being reached through firstAccount().
const rapidjson::Value* httpclient_checkUserLogin::userInfo() {
    if (isOperatorLogin() || !isSuccess()) return nullptr;
    const JsonValue* info = DataMember(replyJson(), "user_info");
    return info && info->IsObject() ? info : nullptr;
}

// Counterpart of userInfo() for operator logins. With several accounts it still gives the first
// one, so the getters built on it describe that account alone.
const rapidjson::Value* httpclient_checkUserLogin::firstAccount() {
    if (!isOperatorLogin() || !isSuccess()) return nullptr;
    const JsonValue* data = Member(replyJson(), "data");
    if (!data || !data->IsArray() || data->Empty() || !(*data)[0].IsObject()) return nullptr;
    return &(*data)[0];
}

std::string httpclient_checkUserLogin::userText(const char* name) {
    const JsonValue* info = userInfo();
    return info ? GetString(*info, name) : std::string();
}

int64_t httpclient_checkUserLogin::getSessionKey() {
    if (isOperatorLogin() || !isSuccess()) return 0;
    const JsonValue* key = DataMember(replyJson(), "sessionKey");
    // A key that is missing, not an integer or negative comes back as 0.
    return key && key->IsInt64() && key->GetInt64() >= 0 ? key->GetInt64() : 0;
}

// Works on refused replies too, since it does not ask isSuccess(). The code may be a number or a
// string: 5 and "5" both give "5", any other type gives an empty text.
std::string httpclient_checkUserLogin::getCodeText() {
    const JsonValue* code = Member(replyJson(), "code");
    if (!code) return "";
    if (code->IsInt64()) return std::to_string(code->GetInt64());
    return code->IsString() ? std::string(code->GetString()) : std::string();
}

std::string httpclient_checkUserLogin::getMsg() {
    const rapidjson::Document& doc = replyJson();
    const JsonValue* code = Member(doc, "code");
    // Only a non-zero integer code yields a message; for code 0, or a code sent as a string, the
    // text stays empty even if the reply has a msg.
    if (!code || !code->IsInt() || code->GetInt() == 0) return "";
    return GetString(doc, "msg");
}

std::string httpclient_checkUserLogin::getPwd() {
    if (const JsonValue* account = firstAccount())
        return DesCipher::DecryptFromHex(GetString(*account, "pwd"));
    // For an operator login without a usable account, userInfo() is null as well, so the text to
    // decrypt is empty.
    return DesCipher::DecryptFromHex(userText("pwd"));
}

std::string httpclient_checkUserLogin::getOssInfo() {
    if (isOperatorLogin() || !isSuccess()) return "";
    const JsonValue* oss = DataMember(replyJson(), "oss_info");
    return oss && oss->IsString() ? DesCipher::DecryptFromHex(oss->GetString()) : std::string();
}

int64_t httpclient_checkUserLogin::getUserId() {
    if (const JsonValue* account = firstAccount())
        return StringUtil::ToInt64(GetString(*account, "userId"));
    const JsonValue* info = userInfo();
    const int64_t id = info ? GetInt64(*info, "userId", 0) : 0;
    return id >= 0 ? id : 0;
}

std::string httpclient_checkUserLogin::getGradeName() { return userText("gradeName"); }
std::string httpclient_checkUserLogin::getClassName() { return userText("className"); }
std::string httpclient_checkUserLogin::getArea() { return userText("area"); }
std::string httpclient_checkUserLogin::getCityId() { return userText("cityId"); }
std::string httpclient_checkUserLogin::getModuleListText() { return userText("moduleList"); }

std::string httpclient_checkUserLogin::getUserName() {
    if (const JsonValue* account = firstAccount()) return GetString(*account, "username");
    return userText("username");
}

// atoi turns a missing or non-numeric text into 0.
int httpclient_checkUserLogin::getOrderType() { return std::atoi(userText("orderType").c_str()); }

std::string httpclient_checkUserLogin::getUserMsg() {
    return DesCipher::DecryptFromHex(userText("userMsg"));
}

std::vector<std::string> httpclient_checkUserLogin::getModuleList() {
    const JsonValue* info = userInfo();
    if (!info) return {};
    return StringUtil::Split(GetString(*info, "moduleList"), ",", false);
}

bool httpclient_checkUserLogin::saveUser() {
    HttpClientHost* host = HttpClientHost::Get();
    // Null for operator logins and refused replies, so neither ever writes a user row.
    const JsonValue* info = userInfo();
    if (!host || !info) return false;
    const JsonValue* id = Member(*info, "userId");
    // Stricter than getUserId(), which turns a bad id into 0: here that would file the user under
    // id 0, so the save is given up instead.
    if (!id || !id->IsInt64() || id->GetInt64() < 0) return false;
    // Every text is checked before anything is written, so an incomplete reply leaves the stored
    // row as it was instead of blanking some of its columns.
    for (const char* name :
         {"username", "userNames", "pwd", "picurl", "gradeName", "area", "className"}) {
        const JsonValue* v = Member(*info, name);
        if (!v || !v->IsString()) return false;
    }
    const int64_t userId = id->GetInt64();
    // The reply's texts are converted to UTF-8 for the database; area takes the same step below,
    // after its surrounding blanks are trimmed.
    auto utf8 = [&](const char* name) { return StringUtil::AnsiToUtf8(GetString(*info, name)); };
    std::string area = GetString(*info, "area");
    StringUtil::Trim(area);
    // The remembered password is kept protected at rest; the login list unprotects it.
    const std::string pwd = host->ProtectStoredPassword(
        StringUtil::AnsiToUtf8(DesCipher::DecryptFromHex(GetString(*info, "pwd"))));

    tavstore::LoginUserRow user;
    user.userId = userId;
    user.username = utf8("username");
    user.userNames = utf8("userNames");
    user.pwd = pwd;
    user.picurl = utf8("picurl");
    user.gradeName = utf8("gradeName");
    user.area = StringUtil::AnsiToUtf8(area);
    user.className = utf8("className");
    // Comes from setParams(), not from the reply.
    user.isRememberMe = rememberMe_;
    return tavstore::UserStore(host->OpenSystemDatabase()).SaveLogin(user);
}
