// Configuration and version requests.
#include "tavurin/httpclient/httpclient_config.h"

#include <cstdlib>
#include <pugixml.hpp>

#include "common/des_cipher.h"
#include "tavurin/httpclient/httpclient_host.h"
#include "tavurin/httpclient/httpclient_support.h"

using namespace httpclient;

namespace {

// Fetches the evaluation settings, key words, menu, application data and version details, and
// unpacks each reply into output parameters or members. Except for the menu, which is XML and
// parsed once, the replies are read as JSON. The Has helpers test that a field exists with the
// expected type before it is read; the evaluation getters and the first version request test all
// their fields before they write an output, so a false or empty result leaves the caller's
// variables as they were. The PC version request instead fills in whichever fields it finds.
bool HasString(const rapidjson::Value& doc, const char* name) {
    const JsonValue* v = Member(doc, name);
    return v && v->IsString();
}

bool HasBool(const rapidjson::Value& doc, const char* name) {
    const JsonValue* v = Member(doc, name);
    return v && v->IsBool();
}

bool HasInt(const rapidjson::Value& doc, const char* name) {
    const JsonValue* v = Member(doc, name);
    return v && v->IsInt();
}

// The order must match the outputs array in getEvalConfigNew, which pairs the two by index: entry
// 0 goes to cartoonType, entry 5 to pcExamType. A new name needs an output at the same place and a
// higher loop limit there.
constexpr const char* kEvalTypes[] = {"evalTypeForCartoon",      "evalTypeForActivity",
                                      "evalTypeForTask",         "evalTypeForTraining",
                                      "evalTypeForSpecialEvent", "evalTypeForPcExam"};

}  // namespace

httpclient_getConfig::httpclient_getConfig(const std::string& baseUrl)
    : httpclient_abstract(baseUrl, 2, 4, false) {}

std::string httpclient_getConfig::getUrl() {
    return baseUrl_ + "tavInterface/config/getConfig.do?" +
           FormText().add("os", "windows").add("userId", userId_).add("terminalType", "3").str();
}

// An object is all that is asked for here; no code or result flag is tested. The getters check the
// fields they need themselves.
bool httpclient_getConfig::parseReply() {
    const rapidjson::Document& doc = replyJson();
    return !doc.HasParseError() && doc.IsObject();
}

bool httpclient_getConfig::getEvalConfig(std::string& appId, bool& taskEnable, bool& activityEnable,
                                         bool& trainingEnable, bool& debug) {
    if (!parseReply()) return false;
    const rapidjson::Document& doc = replyJson();
    // All seven fields must be present with the right type before the first output is written. One
    // missing switch makes the whole call fail instead of leaving a mix of old and new settings.
    if (!HasString(doc, "xfSpeechEvaluationWindowsAppId") ||
        !HasBool(doc, "xfSpeechEvaluationForTaskEnable") ||
        !HasBool(doc, "xfSpeechEvaluationForActivityEnable") ||
        !HasBool(doc, "xfSpeechEvaluationForTrainingEnable") ||
        !HasBool(doc, "appEvaluationDebug") || !HasString(doc, "stAppKey") ||
        !HasString(doc, "stSecretKey")) {
        return false;
    }
    appId = DesCipher::DecryptFromHex(GetString(doc, "xfSpeechEvaluationWindowsAppId"));
    taskEnable = GetBool(doc, "xfSpeechEvaluationForTaskEnable");
    activityEnable = GetBool(doc, "xfSpeechEvaluationForActivityEnable");
    trainingEnable = GetBool(doc, "xfSpeechEvaluationForTrainingEnable");
    debug = GetBool(doc, "appEvaluationDebug");
    // The reset also empties the open keys, so a plain getEvalConfig call does not keep those of
    // an earlier getEvalConfigNew.
    engineKeys_ = EvalEngineKeys{};
    engineKeys_.appKey = GetString(doc, "stAppKey");
    engineKeys_.secretKey = GetString(doc, "stSecretKey");
    return true;
}

bool httpclient_getConfig::getEvalConfigNew(std::string& appId, bool& taskEnable,
                                            bool& activityEnable, bool& trainingEnable, bool& debug,
                                            int& cartoonType, int& activityType, int& taskType,
                                            int& trainingType, int& specialEventType,
                                            int& pcExamType) {
    if (!parseReply()) return false;
    const rapidjson::Document& doc = replyJson();
    // The additional fields are checked before getEvalConfig runs, because that call already
    // writes outputs. In this order a missing type leaves all the caller's variables unchanged.
    for (const char* name : kEvalTypes) {
        if (!HasInt(doc, name)) return false;
    }
    if (!HasString(doc, "stAppKeyOpen") || !HasString(doc, "stSecretKeyOpen")) return false;
    if (!getEvalConfig(appId, taskEnable, activityEnable, trainingEnable, debug)) return false;
    int* outputs[] = {&cartoonType,  &activityType,     &taskType,
                      &trainingType, &specialEventType, &pcExamType};
    for (size_t i = 0; i < 6; ++i) *outputs[i] = GetInt(doc, kEvalTypes[i]);
    // Must come after getEvalConfig, whose reset of engineKeys_ would otherwise wipe these two.
    engineKeys_.appKeyOpen = GetString(doc, "stAppKeyOpen");
    engineKeys_.secretKeyOpen = GetString(doc, "stSecretKeyOpen");
    return true;
}

httpclient_getKeyWord::httpclient_getKeyWord(const std::string& baseUrl)
    : httpclient_abstract(baseUrl, 6, 20, false) {}

std::string httpclient_getKeyWord::getUrl() {
    return baseUrl_ + "tavurinweb/index/getKeyWord.do?" + FormText().add("userId", userId_).str();
}

bool httpclient_getKeyWord::isDataResultTrue() { return IsDataResultTrue(replyJson()); }

// True means that the list was found, even if each entry in it was skipped. On false the key words
// from an earlier reply stay in place, because the reset comes after the checks.
bool httpclient_getKeyWord::getKeyWords() {
    if (!HttpClientHost::Get() || !isDataResultTrue()) return false;
    const JsonValue* list = DataMember(replyJson(), "resultList");
    if (!list || !list->IsArray()) return false;
    keyWords_ = KeyWordList{};
    for (const JsonValue& entry : list->GetArray()) {
        const std::string keyType = GetString(entry, "keyType");
        const std::string word = GetString(entry, "word");
        KeyWordConfig config;
        config.pvValue = static_cast<float>(GetNumber(entry, "pvValue"));
        config.wvValue = static_cast<float>(GetNumber(entry, "wvValue"));
        config.wcValue = static_cast<float>(GetNumber(entry, "wcValue"));
        config.formula = GetString(entry, "formula");
        // Entries without a word or with a negative pvValue or wvValue are dropped whatever their
        // type; wcValue and formula are not tested.
        if (word.empty() || config.pvValue < 0 || config.wvValue < 0) continue;
        if (keyType == "V") {
            keyWords_.byWord.emplace_back(word, config);
        } else if (keyType == "N") {
            // For type "N" the word holds a numeric id: "42" is stored under 42, while "0" or
            // "abc" gives 0 and is dropped. Entries of types other than "V" and "N" are ignored.
            const int id = std::atoi(word.c_str());
            if (id > 0) keyWords_.byId.emplace_back(id, config);
        }
    }
    return true;
}

httpclient_getPCMenu::httpclient_getPCMenu(const std::string& baseUrl)
    : httpclient_abstract(baseUrl, 6, 20, false) {}

httpclient_getPCMenu::~httpclient_getPCMenu() = default;

std::string httpclient_getPCMenu::getUrl() {
    return baseUrl_ + "tavInterface/action/getPCMenu.do?" +
           FormText().add("userId", userId_).add("tavurinId", "10007").str();
}

// Parses on the first call only and remembers the outcome, failure included. The reply must
// therefore be complete before the first call; text that arrives later is not looked at.
bool httpclient_getPCMenu::parseReply() {
    if (!parsed_) {
        parsed_ = true;
        pugi::xml_document doc;
        if (doc.load_buffer(resultText.data(), resultText.size())) {
            // If there is no menu element, pugixml gives a null node whose text reads as "", so
            // the line below needs no check of its own. A menu element without text counts as a
            // failure too.
            pugi::xml_node menu = doc.child("menu");
            menuText_ = menu.text().get();
            parseOk_ = menu && !menuText_.empty();
        }
    }
    return parseOk_;
}

bool httpclient_getPCMenu::saveMenu(std::string& menu) {
    if (!parseReply()) return false;
    menu = menuText_;
    return !menu.empty();
}

httpclient_getApply::httpclient_getApply(const std::string& baseUrl)
    : httpclient_abstract(baseUrl, 2, 4, false) {}

std::string httpclient_getApply::getUrl() {
    HttpClientHost* host = HttpClientHost::Get();
    // Without a host the request is still built, with an empty token.
    return baseUrl_ + "tavurinweb/index/getApply.do?" +
           FormText().add("accessToken", host ? host->GetAccessToken() : "").str();
}

bool httpclient_getApply::isDataResultTrue() { return IsDataResultTrue(replyJson()); }

// Falls back to the whole reply text when the result flag is not set or data is no object. Callers
// can thus receive an error reply here and should ask isDataResultTrue if they need to know which
// one they got.
std::string httpclient_getApply::getData() {
    if (isDataResultTrue()) {
        const JsonValue* data = Member(replyJson(), "data");
        if (data && data->IsObject()) return WriteJson(*data);
    }
    return resultText;
}

httpclient_getVersion::httpclient_getVersion(const std::string& baseUrl)
    : httpclient_abstract(baseUrl, 2, 4, false) {}

void httpclient_getVersion::setParams(const std::string& cityId, const std::string& userName) {
    cityId_ = cityId;
    userName_ = userName;
}

std::string httpclient_getVersion::getUrl() {
    return baseUrl_ + "tavInterface/action/getVersion.do?" +
           FormText().add("cityId", cityId_).add("username", userName_).str();
}

bool httpclient_getVersion::isResultTrue() { return IsResultTrue(replyJson()); }

std::string httpclient_getVersion::getVersionInfo(std::string& remark, std::string& updateUrl,
                                                  bool& forceUpdate) {
    if (!isResultTrue()) return "";
    const rapidjson::Document& doc = replyJson();
    // The four fields must all be strings, otherwise "" is returned and no output is changed.
    // forceUpdate is text as well: "1" gives true, "0" or text that is no number gives false.
    if (!HasString(doc, "versionNo") || !HasString(doc, "remark") || !HasString(doc, "updateUrl") ||
        !HasString(doc, "forceUpdate")) {
        return "";
    }
    remark = GetString(doc, "remark");
    updateUrl = GetString(doc, "updateUrl");
    forceUpdate = std::atoi(GetString(doc, "forceUpdate").c_str()) != 0;
    return GetString(doc, "versionNo");
}

httpclient_getVersionPc::httpclient_getVersionPc(const std::string& baseUrl)
    : httpclient_abstract(baseUrl, 2, 4, false) {}

std::string httpclient_getVersionPc::getUrl() {
    return baseUrl_ + "tavurinweb/index/getVersion.do?client=pc";
}

bool httpclient_getVersionPc::isDataResultTrue() { return IsDataResultTrue(replyJson()); }

// A missing remark or update address does not stop the call; the output just keeps the value the
// caller gave it. Callers should therefore set all three outputs beforehand.
std::string httpclient_getVersionPc::getVersionInfo(std::string& remark, std::string& updateUrl,
                                                    int& forced) {
    if (!isDataResultTrue()) return "";
    const JsonValue* data = Member(replyJson(), "data");
    if (!data || !data->IsObject()) return "";
    if (HasString(*data, "remark")) remark = GetString(*data, "remark");
    if (HasString(*data, "updateUrl")) updateUrl = GetString(*data, "updateUrl");
    // A missing or zero isForcibly leaves forced unchanged and does not set it to 0. Other values
    // are passed on as they are, so 2 arrives as 2 and not as a plain yes.
    const int force = GetInt(*data, "isForcibly", 0);
    if (force != 0) forced = force;
    return GetString(*data, "versionNo");
}
