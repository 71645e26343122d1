// TavRunner: plain accessors of the member table. Texts are copied in and out under the value
// lock (or the cache lock for the page caches), so a reader never meets a half-replaced text.
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "common/log_helper.h"
#include "tavurin/runner/tav_runner.h"

#define TAV_VALUE_ACCESSORS(Name, member)                \
    std::string TavRunner::Get##Name() const {           \
        std::lock_guard<std::mutex> guard(valueLock_);   \
        return member;                                   \
    }                                                    \
    void TavRunner::Set##Name(const std::string& text) { \
        std::lock_guard<std::mutex> guard(valueLock_);   \
        member = text;                                   \
    }

TAV_VALUE_ACCESSORS(StEvalResult, stEvalResult_)
TAV_VALUE_ACCESSORS(StAppKey, stAppKey_)
TAV_VALUE_ACCESSORS(StSecretKey, stSecretKey_)
TAV_VALUE_ACCESSORS(StAppKeyOpen, stAppKeyOpen_)
TAV_VALUE_ACCESSORS(StSecretKeyOpen, stSecretKeyOpen_)
TAV_VALUE_ACCESSORS(ActivityInfo, activityInfo_)
TAV_VALUE_ACCESSORS(UnitListJson, unitListJson_)
TAV_VALUE_ACCESSORS(ActivityResUrl, activityResUrl_)
TAV_VALUE_ACCESSORS(ActivityResultUrl, activityResultUrl_)
TAV_VALUE_ACCESSORS(ActivityResultUpdateUrl, activityResultUpdateUrl_)
TAV_VALUE_ACCESSORS(ActivityStageCacheQueryUrl, activityStageCacheQueryUrl_)
TAV_VALUE_ACCESSORS(ActivityStageCacheUrl, activityStageCacheUrl_)
TAV_VALUE_ACCESSORS(ActivityNoticePage, activityNoticePage_)
TAV_VALUE_ACCESSORS(ActivityRankPage, activityRankPage_)
TAV_VALUE_ACCESSORS(ActivityRulePage, activityRulePage_)
TAV_VALUE_ACCESSORS(ActivityScoreListPage, activityScoreListPage_)
#undef TAV_VALUE_ACCESSORS

void TavRunner::ApplyEvalEngineKeys(const httpclient::EvalEngineKeys& keys) {
    std::lock_guard<std::mutex> guard(valueLock_);
    stAppKey_ = keys.appKey;
    stSecretKey_ = keys.secretKey;
    if (keys.appKeyOpen) stAppKeyOpen_ = *keys.appKeyOpen;
    if (keys.secretKeyOpen) stSecretKeyOpen_ = *keys.secretKeyOpen;
}

std::string TavRunner::GetIFlyAppId() const {
    std::lock_guard<std::mutex> guard(valueLock_);
    return xfAppId_;
}

void TavRunner::SetXfSpeechEvaluationAppId(const std::string& appId) {
    std::lock_guard<std::mutex> guard(valueLock_);
    xfAppId_ = appId;
}

void TavRunner::SetOssInfo(const std::string& accessId, const std::string& accessKey,
                           const std::string& bucketName, const std::string& resourceHost) {
    std::lock_guard<std::mutex> guard(valueLock_);
    ossInfo_ = OssInfo{accessId, accessKey, bucketName, resourceHost};
}

OssInfo TavRunner::GetOssInfo() const {
    std::lock_guard<std::mutex> guard(valueLock_);
    return ossInfo_;
}

std::string TavRunner::GetResourceHost() const {
    {
        std::lock_guard<std::mutex> guard(valueLock_);
        if (!ossInfo_.resourceHost.empty()) return ossInfo_.resourceHost;
    }
    return serverBaseUrl_;
}

void TavRunner::SetNewVersionInfo(bool hasNewVersion, const std::string& versionNo,
                                  const std::string& versionRemark) {
    std::lock_guard<std::mutex> guard(valueLock_);
    hasNewVersion_ = hasNewVersion;
    newVersionNo_ = versionNo;
    newVersionRemark_ = versionRemark;
}

std::string TavRunner::GetNewVersionInfo() const {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    std::lock_guard<std::mutex> guard(valueLock_);
    writer.StartObject();
    writer.Key("versionNo");
    writer.String(newVersionNo_.c_str(), static_cast<rapidjson::SizeType>(newVersionNo_.size()));
    writer.Key("versionRemark");
    writer.String(newVersionRemark_.c_str(),
                  static_cast<rapidjson::SizeType>(newVersionRemark_.size()));
    writer.EndObject();
    return buffer.GetString();
}

void TavRunner::CheckUpdateWithoutUi() {
    if (!hasNewVersion_) return;
    if (services_.checkUpdateWithoutUi) {
        services_.checkUpdateWithoutUi();
    } else {
        TAV_LOG("update check: not available");
    }
}

bool TavRunner::IsNetOnLine() const { return netOnline_; }
void TavRunner::SetNetOnLine(bool online) { netOnline_ = online; }

std::string TavRunner::GetListenSpeakCategoryReply() const {
    std::lock_guard<std::mutex> guard(cacheLock_);
    return listenSpeakCategoryReply_;
}

void TavRunner::SetListenSpeakCategoryReply(const std::string& text) {
    std::lock_guard<std::mutex> guard(cacheLock_);
    listenSpeakCategoryReply_ = text;
}

std::map<int, std::string> TavRunner::GetListenSpeakCategoryChildren() const {
    std::lock_guard<std::mutex> guard(cacheLock_);
    return listenSpeakCategoryChildren_;
}

void TavRunner::SetListenSpeakCategoryChildren(std::map<int, std::string> children) {
    std::lock_guard<std::mutex> guard(cacheLock_);
    listenSpeakCategoryChildren_.swap(children);
}

std::map<int, std::string> TavRunner::GetListenSpeakPaperPages() const {
    std::lock_guard<std::mutex> guard(cacheLock_);
    return listenSpeakPaperPages_;
}

void TavRunner::SetListenSpeakPaperPages(std::map<int, std::string> pages) {
    std::lock_guard<std::mutex> guard(cacheLock_);
    listenSpeakPaperPages_.swap(pages);
}

std::map<int, std::string> TavRunner::GetHistoryTestList() const {
    std::lock_guard<std::mutex> guard(cacheLock_);
    return historyTestList_map_;
}

void TavRunner::SetHistoryTestList(std::map<int, std::string> pages) {
    std::lock_guard<std::mutex> guard(cacheLock_);
    historyTestList_map_.swap(pages);
}
