// The login information that the browser process sends the renderer after each login.
#include <rapidjson/document.h>

#include "common/json_text.h"
#include "common/log_helper.h"
#include "common/string_util.h"
#include "tavurin/bridge/tav_renderer_delegate.h"
#include "tavurin/runner/tav_runner.h"

namespace {

const rapidjson::Value* Member(const rapidjson::Document& doc, const char* name) {
    auto it = doc.FindMember(name);
    return it == doc.MemberEnd() ? nullptr : &it->value;
}

bool ReadInt(const rapidjson::Document& doc, const char* name, int32_t& out) {
    const rapidjson::Value* v = Member(doc, name);
    if (!v || !v->IsInt()) return false;
    out = v->GetInt();
    return true;
}

bool ReadInt64(const rapidjson::Document& doc, const char* name, int64_t& out) {
    const rapidjson::Value* v = Member(doc, name);
    if (!v || !v->IsInt64()) return false;
    out = v->GetInt64();
    return true;
}

bool ReadText(const rapidjson::Document& doc, const char* name, std::string& out) {
    const rapidjson::Value* v = Member(doc, name);
    if (!v || !v->IsString()) return false;
    out.assign(v->GetString(), v->GetStringLength());
    return true;
}

// Calls the setter with the member converted to the system code page, when it is a string.
template <typename Setter>
void StoreAnsiText(const rapidjson::Document& doc, const char* name, Setter setter) {
    std::string text;
    if (ReadText(doc, name, text)) setter(StringUtil::Utf8ToAnsi(text));
}

}  // namespace

void TavRendererDelegate::ApplyLoginInfo(TavRunner& runner, const std::string& json) {
    rapidjson::Document doc;
    tavjson::Parse(doc, json.c_str(), json.size());
    if (doc.HasParseError() || !doc.IsObject()) return;
    int32_t userId = 0;
    // Without the user nothing else can be attributed to anyone.
    if (!ReadInt(doc, "userId", userId)) {
        TAV_LOG("login information without a user id ignored");
        return;
    }

    std::string ossInfo;
    if (ReadText(doc, "ossInfoStr", ossInfo) && !ossInfo.empty()) {
        const std::vector<std::string> parts = StringUtil::Split(ossInfo, "@", /*keepEmpty=*/false);
        if (parts.size() == 3) runner.SetOssInfo(parts[0], parts[1], parts[2], "");
        if (parts.size() == 4) runner.SetOssInfo(parts[0], parts[1], parts[2], parts[3]);
    }

    int32_t orderType = 0;
    if (ReadInt(doc, "orderType", orderType)) runner.SetCurUserOrderType(orderType);
    StoreAnsiText(doc, "userMsg", [&](const std::string& t) { runner.SetCurUserMsg(t); });
    runner.CloseUserDatabase(userId);
    int64_t sessionKey = 0;
    if (ReadInt64(doc, "sessionKey", sessionKey)) runner.SetSessionKey(sessionKey);
    std::string token;
    if (ReadText(doc, "tavAccessToken", token)) runner.SetTavAccessToken(token);
    // The last login belongs to the system database, which only the browser process holds: its
    // login sequence recorded this user there before it sent the information. A renderer's
    // runner would only have the call refused (and logged as work of the wrong process).
    if (!runner.IsInRenderer()) runner.SetLastLoginUserId(userId);
    runner.SetUserLoggedIn(true);
    StoreAnsiText(doc, "gradeName", [&](const std::string& t) { runner.SetCurUserGradeName(t); });
    StoreAnsiText(doc, "userName", [&](const std::string& t) { runner.SetCurUserName(t); });
    StoreAnsiText(doc, "userArea", [&](const std::string& t) { runner.SetCurUserArea(t); });
    StoreAnsiText(doc, "userCityId", [&](const std::string& t) { runner.SetCurUserCityId(t); });

    // CloseUserDatabase emptied the module map; a login without modules leaves it empty.
    std::string modules;
    if (ReadText(doc, "mm", modules))
        runner.SetUserModules(StringUtil::Split(modules, ",", /*keepEmpty=*/false));
}
