// The settings service: texts under the value lock, the new-version reply text.
#include "tavurin/runner/runner_settings.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

// Holds process-wide settings that other code reads and replaces from different threads. Texts,
// object-storage values and the version strings are copied in and out under valueLock_, so callers
// get their own copy and hold no reference into the object. Flags and counters bypass that lock as
// separate atomics, the failure counter being reset by compare-and-swap.
RunnerSettings::RunnerSettings() {
    // The dubbing filter lists and the first result-list synchronisation are due at start.
    Set(Flag::kCartoonParamsDue, true);
    Set(Flag::kResultSyncPending, true);
}

std::string RunnerSettings::Get(Text which) const {
    std::lock_guard<std::mutex> guard(valueLock_);
    return texts_[Index(which)];
}

void RunnerSettings::Set(Text which, const std::string& text) {
    std::lock_guard<std::mutex> guard(valueLock_);
    texts_[Index(which)] = text;
}

// The first pair is overwritten even by empty texts. Each open key is tested separately, and an
// absent one leaves the stored text standing.
void RunnerSettings::ApplyEvalEngineKeys(const httpclient::EvalEngineKeys& keys) {
    std::lock_guard<std::mutex> guard(valueLock_);
    texts_[Index(Text::kStAppKey)] = keys.appKey;
    texts_[Index(Text::kStSecretKey)] = keys.secretKey;
    if (keys.appKeyOpen) texts_[Index(Text::kStAppKeyOpen)] = *keys.appKeyOpen;
    if (keys.secretKeyOpen) texts_[Index(Text::kStSecretKeyOpen)] = *keys.secretKeyOpen;
}

void RunnerSettings::SetOssInfo(const OssInfo& info) {
    std::lock_guard<std::mutex> guard(valueLock_);
    ossInfo_ = info;
}

OssInfo RunnerSettings::GetOssInfo() const {
    std::lock_guard<std::mutex> guard(valueLock_);
    return ossInfo_;
}

std::string RunnerSettings::ResourceHostOr(const std::string& fallback) const {
    std::lock_guard<std::mutex> guard(valueLock_);
    return ossInfo_.resourceHost.empty() ? fallback : ossInfo_.resourceHost;
}

void RunnerSettings::SetNewVersionInfo(bool hasNewVersion, const std::string& versionNo,
                                       const std::string& versionRemark) {
    std::lock_guard<std::mutex> guard(valueLock_);
    hasNewVersion_ = hasNewVersion;
    newVersionNo_ = versionNo;
    newVersionRemark_ = versionRemark;
}

std::string RunnerSettings::GetNewVersionInfo() const {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    std::lock_guard<std::mutex> guard(valueLock_);
    writer.StartObject();
    writer.Key("versionNo");
    // The explicit length keeps a NUL inside the text from ending it early; the writer escapes
    // quotes and control characters.
    writer.String(newVersionNo_.c_str(), static_cast<rapidjson::SizeType>(newVersionNo_.size()));
    writer.Key("versionRemark");
    writer.String(newVersionRemark_.c_str(),
                  static_cast<rapidjson::SizeType>(newVersionRemark_.size()));
    writer.EndObject();
    return buffer.GetString();
}

bool RunnerSettings::ResetStEvalFailCountAt(int limit) {
    int seen = stEvalFailCount_.load();
    // A failed exchange reloads `seen`, so the limit is tested again. With limit 3 and seen 3, a
    // concurrent failure makes the count 4; the retry swaps 4 for 0. Of two racing callers, one
    // gets true unless new failures reach the limit again.
    while (seen >= limit)
        if (stEvalFailCount_.compare_exchange_weak(seen, 0)) return true;
    return false;
}
