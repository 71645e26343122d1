#include "examprotect/companion_settings.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "common/settings/program_settings.h"

namespace examprotect {

namespace {

std::mutex g_settingsMutex;
// Every settings object ever made stays alive (threads may hold a reference to an older one).
std::deque<CompanionSettings>& Store() {
    static auto* store = new std::deque<CompanionSettings>();
    return *store;
}
CompanionSettings* g_settings = nullptr;

void ReadInt(const std::string& setting, int& value, int minimum) {
    if (setting.empty()) return;
    const char* text = setting.c_str();
    char* end = nullptr;
    long parsed = std::strtol(text, &end, 10);
    if (end && *end == '\0' && parsed >= minimum && parsed <= 24L * 3600 * 1000)
        value = static_cast<int>(parsed);
}

}  // namespace

CompanionSettings CompanionSettings::FromSettings() {
    const tav::ProgramSettings& p = tav::Settings();
    CompanionSettings s;
    if (!p.exam_api_url.empty()) {
        s.apiBaseUrl = p.exam_api_url;
        if (s.apiBaseUrl.back() != '/') s.apiBaseUrl += '/';
    }
    ReadInt(p.exam_message_wait_ms, s.messageWaitMs, 1);
    ReadInt(p.exam_watch_ms, s.watchIntervalMs, 1);
    ReadInt(p.exam_detect_wait_ms, s.detectWaitMs, 1);
    ReadInt(p.exam_upload_idle_ms, s.uploadIdleMs, 1);
    ReadInt(p.exam_score_idle_ms, s.scoreIdleMs, 1);
    ReadInt(p.exam_oss_wait_ms, s.ossWaitMs, 1);
    ReadInt(p.exam_oss_pause_ms, s.ossPauseMs, 0);
    ReadInt(p.exam_send_timeout_ms, s.sendTimeoutMs, 1);
    ReadInt(p.exam_backoff_ms, s.backoffBaseMs, 0);
    ReadInt(p.exam_backoff_max_ms, s.backoffMaxMs, 0);
    ReadInt(p.exam_restart_limit, s.restartLimit, 1);
    ReadInt(p.exam_restart_window_ms, s.restartWindowMs, 1);
    ReadInt(p.exam_worker_grace_ms, s.workerGraceMs, 1);
    return s;
}

const CompanionSettings& CompanionSettings::Get() {
    std::lock_guard<std::mutex> guard(g_settingsMutex);
    if (!g_settings) g_settings = &Store().emplace_back(FromSettings());
    return *g_settings;
}

void CompanionSettings::Override(const CompanionSettings& settings) {
    std::lock_guard<std::mutex> guard(g_settingsMutex);
    g_settings = &Store().emplace_back(settings);
}

int64_t CompanionSettings::BackoffMs(int failures) const {
    const int shift = std::clamp(failures - 1, 0, 30);
    const int64_t longest = std::max<int64_t>(backoffMaxMs, kMinPauseMs);
    const int64_t pause = std::min<int64_t>(static_cast<int64_t>(backoffBaseMs) << shift, longest);
    return std::max(pause, kMinPauseMs);
}

bool CompanionSettings::ServerConfigured() const {
    return apiBaseUrl.rfind("http://", 0) == 0 || apiBaseUrl.rfind("https://", 0) == 0;
}

int64_t SteadyNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace examprotect
