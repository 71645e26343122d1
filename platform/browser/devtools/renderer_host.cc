#include "platform/browser/devtools/renderer_host.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/browser/devtools/call_server.h"
#include "platform/browser/devtools/cdp_json.h"
#include "platform/ipc/unique_fd.h"
#include "platform/process/child_process.h"
#include "platform/process/process_descriptor.h"

extern char** environ;

namespace tav::browser::devtools {

namespace {
// The descriptor numbers of the channel and the call road's listener in the child.
constexpr int kChildChannelFd = 3;
constexpr int kChildCallFd = 4;
constexpr int kChildSettingsFd = 5;

// 128 random bits as hex; "" when the system gives none.
std::string RandomSecret() {
    unsigned char bytes[16];
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return "";
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}
}  // namespace

RendererHost::RendererHost(std::string program, RendererChannel::MessageHandler on_message,
                           std::function<void()> on_gone)
    : program_(program.empty() ? "/proc/self/exe" : std::move(program)),
      on_message_(std::move(on_message)),
      on_gone_(std::move(on_gone)) {}

RendererHost::~RendererHost() {
    if (auto channel = Channel()) channel->Stop();
    if (pid() > 0) {
        ::kill(pid(), SIGKILL);
        Reap(std::chrono::milliseconds(-1));
    }
}

void RendererHost::HandSettings(const std::string& bytes) {
    // Above the descriptors the child's are moved onto; sealed, so that nothing can change
    // what a later child reads.
    UniqueFd file(::memfd_create("tavclientedu-settings", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!file.valid()) {
        std::fprintf(stderr, "renderer host: the settings cannot be handed on (%s)\n",
                     std::strerror(errno));
        return;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(file.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            std::fprintf(stderr, "renderer host: the settings cannot be handed on (%s)\n",
                         std::strerror(errno));
            return;
        }
        done += static_cast<size_t>(n);
    }
    ::fcntl(file.get(), F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL);
    settings_.reset(::fcntl(file.get(), F_DUPFD_CLOEXEC, 10));
}

int RendererHost::OpenCallRoad() {
    if (!call_listener_.valid() && call_secret_.empty()) {
        // Made once for the run; above the descriptors the child's are moved onto.
        std::string road_error;
        UniqueFd listener = OpenLoopbackListener(&road_error);
        if (listener.valid()) call_listener_.reset(::fcntl(listener.get(), F_DUPFD_CLOEXEC, 10));
        call_secret_ = RandomSecret();
        if (!call_listener_.valid() || call_secret_.empty()) {
            std::fprintf(stderr,
                         "renderer host: synchronous calls go through the browser process (%s)\n",
                         road_error.empty() ? "no listener" : road_error.c_str());
            call_listener_.reset();
            call_secret_ = "-";
        }
    }
    return call_listener_.valid() ? ListenerPort(call_listener_.get()) : 0;
}

bool RendererHost::Start(std::string* error) {
    auto fail = [error](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    if (pid() > 0) return fail("the renderer runs already");
    OpenCallRoad();
    const bool road = call_listener_.valid();
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return fail(std::strerror(errno));
    UniqueFd ours(pair[0]);
    UniqueFd theirs(pair[1]);
    if (theirs.get() == kChildChannelFd) {
        // dup2 onto itself would keep close-on-exec set.
        // reset() closes pair[1] once the copy is made: closing it here too would close a
        // descriptor another thread may have been given in the meantime.
        theirs.reset(::fcntl(pair[1], F_DUPFD_CLOEXEC, 10));
        if (!theirs.valid()) return fail("no descriptors");
    }

    tav::ProcessOptions options;
    options.argv = {program_, "--type=renderer", "--channel-fd=" + std::to_string(kChildChannelFd)};
    if (road) options.argv.push_back("--call-fd=" + std::to_string(kChildCallFd));
    const bool handed = settings_.valid();
    if (handed) options.argv.push_back("--settings-fd=" + std::to_string(kChildSettingsFd));
    // The child ignores the session's interrupts; until it has said so they wait blocked.
    options.blockTerminationSignals = true;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, theirs.get(), kChildChannelFd);
    if (road) posix_spawn_file_actions_adddup2(&actions, call_listener_.get(), kChildCallFd);
    if (handed) {
        // Each child reads the file from its start: its own descriptor, not one shared offset.
        const std::string path = "/proc/self/fd/" + std::to_string(settings_.get());
        posix_spawn_file_actions_addopen(&actions, kChildSettingsFd, path.c_str(), O_RDONLY, 0);
    }
    // Only the standard streams, the channel, the call road's listener and the settings are
    // inherited.
    posix_spawn_file_actions_addclosefrom_np(&actions, (handed ? kChildSettingsFd
                                                        : road ? kChildCallFd
                                                               : kChildChannelFd) +
                                                           1);
    int rc = 0;
    const pid_t pid = tav::SpawnWithActions(options, &actions, tav::SpawnGroup::kInherit, &rc);
    posix_spawn_file_actions_destroy(&actions);
    if (pid < 0) return fail("cannot start the renderer: " + std::string(std::strerror(rc)));
    theirs.reset();

    auto channel = std::make_shared<RendererChannel>(std::move(ours), on_message_, on_gone_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pid_ = pid;
        channel_ = channel;
    }
    channel->Start();
    return true;
}

bool RendererHost::Restart(std::string* error) {
    if (refusing_) {
        if (error) *error = "the program is shutting down";
        return false;
    }
    std::shared_ptr<RendererChannel> old;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        old = std::move(channel_);
        channel_.reset();
    }
    // The old reader has seen the end already; Stop only joins it.
    if (old) old->Stop();
    // A child whose channel broke but which still runs (a hung or confused one) is ended, so
    // that two renderers never serve the same pages.
    if (pid() > 0 && !Reap(std::chrono::milliseconds(0))) {
        ::kill(pid(), SIGKILL);
        Reap(std::chrono::milliseconds(-1));
    }
    return Start(error);
}

ChannelReply RendererHost::Call(const std::string& body, std::chrono::milliseconds limit,
                                RendererChannel::ReplyHandler on_reply) {
    return FinishCall(StartCall(body, std::move(on_reply)), limit);
}

RendererHost::CallInFlight RendererHost::StartCall(const std::string& body,
                                                   RendererChannel::ReplyHandler on_reply) {
    CallInFlight call;
    call.channel = Channel();
    if (!call.channel || refusing_) {
        call.error = call.channel ? "the program is shutting down" : "no renderer process";
        call.channel.reset();
        return call;
    }
    call.ticket = call.channel->StartCall(body, std::move(on_reply));
    return call;
}

ChannelReply RendererHost::FinishCall(const CallInFlight& call, std::chrono::milliseconds limit) {
    if (!call.channel || !call.ticket) {
        ChannelReply reply;
        reply.error = call.error;
        return reply;
    }
    return call.channel->FinishCall(call.ticket, limit);
}

bool RendererHost::Reap(std::chrono::milliseconds limit) {
    const pid_t child = pid();
    if (child <= 0) return true;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // A wait with a limit is woken through the child's process descriptor the moment it ends;
    // only where pidfd_open fails (a kernel before 5.3, or no descriptor left) the child is
    // looked at every 5 ms instead.
    const UniqueFd pidfd(limit.count() > 0 ? OpenProcessDescriptor(child) : -1);
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(child, &status, limit.count() < 0 ? 0 : WNOHANG);
        if (r == child || (r < 0 && errno == ECHILD)) {
            std::lock_guard<std::mutex> lock(mutex_);
            pid_ = -1;
            if (r == child && WIFSIGNALED(status)) {
                last_end_ = "signal " + std::to_string(WTERMSIG(status));
            } else if (r == child && WIFEXITED(status)) {
                last_end_ = "exit code " + std::to_string(WEXITSTATUS(status));
            }
            return true;
        }
        if (r < 0 && errno == EINTR) continue;
        if (limit.count() >= 0 && std::chrono::steady_clock::now() >= deadline) return false;
        if (pidfd.valid())
            WaitReadable(pidfd.get(), deadline);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void RendererHost::Shutdown(std::chrono::milliseconds limit) {
    refusing_ = true;
    auto channel = Channel();
    if (channel) channel->Send(JsonObject().Add("t", "quit").Text());
    if (pid() > 0 && !Reap(limit)) {
        ::kill(pid(), SIGKILL);
        Reap(std::chrono::milliseconds(-1));
    }
    if (channel) channel->Stop();
}

}  // namespace tav::browser::devtools
