#include "examprotect/companion_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "examprotect/companion_log.h"
#include "examprotect/companion_settings.h"
#include "examprotect/companion_util.h"
#include "examprotect/exam_protect.h"
#include "platform/ipc/local_window.h"
#include "platform/process/child_process.h"
#include "platform/process/process_descriptor.h"

namespace examprotect {

namespace {

constexpr char kUnit[] = "CompanionWatch";

// A descriptor that becomes readable when the process of the data folder's client ends;
// invalid when that client does not run (or the system cannot watch a process this way).
tav::UniqueFd WatchClientProcess(const std::string& programDir) {
    const pid_t pid = FolderClientPid(programDir);
    if (pid <= 0) return tav::UniqueFd();
    return tav::UniqueFd(tav::OpenProcessDescriptor(pid));
}

}  // namespace

CompanionWatch::CompanionWatch(int mode, std::string programDir, std::string scope,
                               std::function<void()> onClientEnded)
    : mode_(mode),
      programDir_(std::move(programDir)),
      scope_(std::move(scope)),
      onClientEnded_(std::move(onClientEnded)),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CompanionWatch::~CompanionWatch() { Stop(); }

void CompanionWatch::Start() {
    if (thread_.joinable() || !wake_.valid()) return;
    running_ = true;
    thread_ = std::thread([this] { Run(); });
}

void CompanionWatch::Stop() {
    running_ = false;
    if (wake_.valid()) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_.get(), &one, sizeof one);
    }
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool CompanionWatch::KeepGuard() {
    auto alive = [this](int mode) { return FindCompanionWindow(mode, scope_).has_value(); };
    if (mode_ == kModeGuard || alive(kModeGuard) || !ClientWindowExists(programDir_)) return false;
    for (int before = kModeOss; before < mode_; ++before)
        if (alive(before)) return false;
    EXAM_LOG(kUnit, "CompanionWatch::KeepGuard", "守护进程不在, 重新启动 (进程 %d)", mode_);
    tav::ProcessOptions options;
    options.argv = {ExecutablePath(), "--guard"};
    int error = 0;
    if (tav::SpawnDetached(options, &error) > 0) return true;
    EXAM_LOG(kUnit, "CompanionWatch::KeepGuard", "无法启动进程， %s --guard, errno %d",
             LogText(ExecutablePath()).c_str(), error);
    return false;
}

void CompanionWatch::Run() {
    tav::UniqueFd client;
    // The client started this process: a client gone before the first look (or between two
    // looks) has ended as well.
    bool clientThere = true;
    auto ended = [&] {
        clientThere = false;
        EXAM_LOG(kUnit, "CompanionWatch::Run", "客户端进程结束 (进程 %d)", mode_);
        if (onClientEnded_) onClientEnded_();
    };
    while (running_) {
        if (!client.valid()) {
            client = WatchClientProcess(programDir_);
            if (client.valid())
                clientThere = true;
            else if (clientThere)
                ended();
        }
        pollfd fds[2] = {{wake_.get(), POLLIN, 0}, {client.valid() ? client.get() : -1, POLLIN, 0}};
        ::poll(fds, 2, CompanionSettings::Get().watchIntervalMs);
        if (!running_) break;
        // Readable once the process has ended; an error or hang-up of the descriptor is an end
        // too (left unhandled, the next poll would return at once, again and again).
        if (client.valid() && fds[1].revents != 0) {
            client.reset();
            ended();
        }
        KeepGuard();
    }
}

}  // namespace examprotect
