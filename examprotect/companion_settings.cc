#include "examprotect/companion_settings.h"

#include <chrono>
#include <cstdlib>
#include <deque>
#include <mutex>

namespace examprotect {

namespace {

std::mutex g_settingsMutex;
// Every settings object ever made stays alive (threads may hold a reference to an older one).
std::deque<CompanionSettings>& Store() {
    static auto* store = new std::deque<CompanionSettings>();
    return *store;
}
CompanionSettings* g_settings = nullptr;

void ReadInt(const char* name, int& value, int minimum) {
    const char* text = std::getenv(name);
    if (!text || !*text) return;
    char* end = nullptr;
    long parsed = std::strtol(text, &end, 10);
    if (end && *end == '\0' && parsed >= minimum && parsed <= 24L * 3600 * 1000)
        value = static_cast<int>(parsed);
}

}  // namespace

CompanionSettings CompanionSettings::FromEnvironment() {
    CompanionSettings s;
    if (const char* url = std::getenv("TAV_EXAM_API_URL"); url && *url) {
        s.apiBaseUrl = url;
        if (s.apiBaseUrl.back() != '/') s.apiBaseUrl += '/';
    }
    ReadInt("TAV_EXAM_MESSAGE_WAIT_MS", s.messageWaitMs, 1);
    ReadInt("TAV_EXAM_WATCH_MS", s.watchIntervalMs, 1);
    ReadInt("TAV_EXAM_DETECT_WAIT_MS", s.detectWaitMs, 1);
    ReadInt("TAV_EXAM_UPLOAD_IDLE_MS", s.uploadIdleMs, 1);
    ReadInt("TAV_EXAM_SCORE_IDLE_MS", s.scoreIdleMs, 1);
    ReadInt("TAV_EXAM_OSS_WAIT_MS", s.ossWaitMs, 1);
    ReadInt("TAV_EXAM_OSS_PAUSE_MS", s.ossPauseMs, 0);
    ReadInt("TAV_EXAM_SEND_TIMEOUT_MS", s.sendTimeoutMs, 1);
    ReadInt("TAV_EXAM_RETRY_LIMIT", s.retryLimit, 1);
    ReadInt("TAV_EXAM_BACKOFF_MS", s.backoffBaseMs, 0);
    ReadInt("TAV_EXAM_BACKOFF_MAX_MS", s.backoffMaxMs, 0);
    ReadInt("TAV_EXAM_RESTART_LIMIT", s.restartLimit, 1);
    ReadInt("TAV_EXAM_RESTART_WINDOW_MS", s.restartWindowMs, 1);
    ReadInt("TAV_EXAM_WORKER_GRACE_MS", s.workerGraceMs, 1);
    return s;
}

const CompanionSettings& CompanionSettings::Get() {
    std::lock_guard<std::mutex> guard(g_settingsMutex);
    if (!g_settings) g_settings = &Store().emplace_back(FromEnvironment());
    return *g_settings;
}

void CompanionSettings::Override(const CompanionSettings& settings) {
    std::lock_guard<std::mutex> guard(g_settingsMutex);
    g_settings = &Store().emplace_back(settings);
}

int64_t SteadyNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace examprotect
