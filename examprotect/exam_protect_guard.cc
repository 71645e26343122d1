#include "examprotect/exam_protect_guard.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "examprotect/companion_log.h"
#include "examprotect/companion_settings.h"
#include "examprotect/companion_util.h"
#include "examprotect/mode_common.h"
#include "platform/process/child_process.h"

namespace examprotect {

namespace {
constexpr char kUnit[] = "ExamProtectGuard";
}  // namespace

CExamProtectGuard::CExamProtectGuard() : CExamProtect(kModeGuard) {
    for (auto& pid : pids_) pid = -1;
    launcher_ = [](const std::vector<std::string>& argv) -> pid_t {
        tav::ProcessOptions options;
        options.argv = argv;
        int error = 0;
        return tav::SpawnDetached(options, &error);
    };
    workerPath_ = ExecutablePath();
}

CExamProtectGuard::~CExamProtectGuard() {
    ShutdownTransport();
    Stop();
}

const char* CExamProtectGuard::ModeSwitch(int mode) {
    switch (mode) {
        case kModeOss:
            return "--oss";
        case kModeScore:
            return "--score";
        case kModeEvalLog:
            return "--evallog";
        default:
            return nullptr;
    }
}

bool CExamProtectGuard::Initialize() {
    CExamProtect::Initialize();
    for (int mode = kModeOss; mode <= kModeEvalLog; ++mode) watch_[mode] = StartProtect(mode);
    watching_ = true;
    if (!watchThread_.joinable()) watchThread_ = std::thread([this] { WatchThread(); });
    EXAM_LOG_TEXT(kUnit, "CExamProtectGuard::Initialize", "程序启动加载信息GUARD");
    return true;
}

bool CExamProtectGuard::Stop() {
    CExamProtect::Stop();
    {
        std::lock_guard<std::mutex> guard(watchLock_);
        watching_ = false;
        watchSignal_ = true;
    }
    for (int mode = kModeOss; mode <= kModeEvalLog; ++mode) watch_[mode] = false;
    watchCv_.notify_all();
    if (watchThread_.joinable() && watchThread_.get_id() != std::this_thread::get_id())
        watchThread_.join();
    return true;
}

bool CExamProtectGuard::StartProtect(int mode) {
    const char* option = ModeSwitch(mode);
    if (!option) return false;
    // An argv vector: the program path is one argument however long or odd it is.
    const std::vector<std::string> argv = {workerPath_, option};
    const pid_t pid = workerPath_.empty() ? -1 : launcher_(argv);
    if (pid <= 0) {
        EXAM_LOG(kUnit, "CExamProtectGuard::StartProtect", "无法启动进程， %s %s",
                 LogText(workerPath_).c_str(), option);
        return false;
    }
    pids_[mode] = pid;
    // The window of a fresh worker is missing until it has started: the grace time counts.
    missingSinceMs_[mode] = SteadyNowMs();
    return true;
}

bool CExamProtectGuard::LastStartAlive(int mode) const {
    const pid_t pid = pids_[mode].load();
    return pid > 0 && ::kill(pid, 0) == 0;
}

void CExamProtectGuard::EndHungWorker(int mode) {
    const pid_t pid = pids_[mode].exchange(-1);
    if (pid <= 0) return;
    // Workers run in their own session: the group holds the worker and what it started.
    if (::kill(-pid, SIGKILL) != 0) ::kill(pid, SIGKILL);
}

bool CExamProtectGuard::AllowRestart(int mode, bool clientRunning) {
    const CompanionSettings& settings = CompanionSettings::Get();
    const int64_t now = SteadyNowMs();
    std::lock_guard<std::mutex> guard(restartLock_);
    auto& times = restarts_[mode];
    while (!times.empty() && now - times.front() > settings.restartWindowMs) times.pop_front();
    if (static_cast<int>(times.size()) >= settings.restartLimit) {
        // A worker that keeps dying while the client runs is still needed: it is started
        // again, only less often (a share of the window apart), never given up.
        if (!clientRunning) return false;
        const int64_t pause = settings.restartWindowMs / std::max(1, settings.restartLimit);
        if (now - times.back() < pause) return false;
    }
    times.push_back(now);
    return true;
}

void CExamProtectGuard::WatchOnce() {
    if (!watching_) return;
    const bool client = ClientRunning();
    bool workerLive = false;
    for (int mode = kModeOss; mode <= kModeEvalLog; ++mode) {
        if (!watching_) return;
        if (FindCompanionWindow(mode, scope())) {
            missingSinceMs_[mode] = 0;
            workerLive = true;
            continue;
        }
        if (!watch_[mode]) {
            // Not restarted, but a worker that goes on alone keeps the guard.
            workerLive = workerLive || LastStartAlive(mode);
            continue;
        }
        const int64_t now = SteadyNowMs();
        if (missingSinceMs_[mode] == 0) missingSinceMs_[mode] = now;
        if (LastStartAlive(mode)) {
            // A worker just started may not have its window yet, and one that is closing may
            // have lost it already; beyond the grace time it is hung.
            if (now - missingSinceMs_[mode] < CompanionSettings::Get().workerGraceMs) {
                workerLive = true;
                continue;
            }
            EXAM_LOG(kUnit, "CExamProtectGuard::WatchThread", "进程 %d 无窗口, 结束并重启", mode);
            EndHungWorker(mode);
        }
        if (!AllowRestart(mode, client)) {
            if (!client) {
                watch_[mode] = false;
                EXAM_LOG(kUnit, "CExamProtectGuard::WatchThread", "进程 %d 重启过于频繁, 停止监视",
                         mode);
            }
            continue;
        }
        // A failed start is tried again at the next round while the worker stays watched.
        if (StartProtect(mode)) workerLive = true;
    }
    // Nothing left to guard: no worker runs and no client could start one again.
    if (!workerLive && !client) {
        EXAM_LOG(kUnit, "CExamProtectGuard::WatchThread", "无工作进程也无客户端, 守护进程结束");
        EndGuard();
    }
}

void CExamProtectGuard::OnClientProcessEnded() {
    {
        std::lock_guard<std::mutex> guard(watchLock_);
        watchSignal_ = true;
    }
    watchCv_.notify_all();
}

void CExamProtectGuard::EndGuard() {
    {
        std::lock_guard<std::mutex> guard(watchLock_);
        watching_ = false;
        watchSignal_ = true;
    }
    watchCv_.notify_all();
    CloseOwnWindow();
}

void CExamProtectGuard::WatchThread() {
    while (watching_) {
        {
            std::unique_lock<std::mutex> guard(watchLock_);
            watchCv_.wait_for(guard,
                              std::chrono::milliseconds(CompanionSettings::Get().watchIntervalMs),
                              [this] { return watchSignal_; });
            watchSignal_ = false;
        }
        if (!watching_) break;
        WatchOnce();
    }
}

int CExamProtectGuard::OnMessage(const tav::ExamMessage& message) {
    if (message.code == kCodeProcessClose) return OnProcessClose(message.sender, message.text);
    if (message.code == kCodeProcessRestart) return OnProcessRestart(message.sender, message.text);
    return 0;
}

void CExamProtectGuard::OnQueuedMessage(const tav::ExamMessage& message) {
    // A worker sends its close notice and then closes its window and ends at once. Left to the
    // message thread alone, the notice could come after a watch round that found the window
    // gone, the process ended and the worker still watched, and started it again. The worker
    // waits for this handler, so it stops being watched before its window goes.
    JsonObject json;
    if (message.code == kCodeProcessClose && message.sender >= kModeOss &&
        message.sender <= kModeEvalLog && json.Parse(message.text))
        watch_[message.sender] = false;
}

int CExamProtectGuard::OnProcessClose(int sender, const std::string& text) {
    JsonObject json;
    if (!ParseMessage(text, json, kUnit, "CExamProtectGuard::OnProcessClose")) return 0;
    EXAM_LOG(kUnit, "CExamProtectGuard::OnProcessClose", "进程关闭 id %d", sender);
    if (sender >= kModeOss && sender <= kModeEvalLog) watch_[sender] = false;
    if (!watch_[kModeOss] && !watch_[kModeScore]) EndGuard();
    return 0;
}

int CExamProtectGuard::OnProcessRestart(int sender, const std::string& text) {
    JsonObject json;
    if (!ParseMessage(text, json, kUnit, "CExamProtectGuard::OnProcessRestart")) return 0;
    EXAM_LOG(kUnit, "CExamProtectGuard::OnProcessRestart", "重新启动 id %d", sender);
    if (sender >= kModeOss && sender <= kModeEvalLog) {
        watch_[sender] = true;
    } else {
        // A second guard: the client has started again, so every worker is watched again
        // and the workers learn that the client is back.
        {
            std::lock_guard<std::mutex> guard(restartLock_);
            for (int mode = kModeOss; mode <= kModeEvalLog; ++mode) {
                watch_[mode] = true;
                restarts_[mode].clear();
            }
        }
        SendToProcess(kCodeProcessRestart, kEmptyMessage, kModeOss);
    }
    return 0;
}

}  // namespace examprotect
