#include "platform/ipc/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "platform/ipc/runtime_names.h"

namespace tav {

std::string SingleInstanceLock::LockFilePath(std::string_view name) {
    return RuntimeFileBase("mutex", name, name) + ".lock";
}

SingleInstanceLock::SingleInstanceLock(std::string_view name, std::chrono::milliseconds wait) {
    const std::string path = LockFilePath(name);
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) {
        error_ = errno;
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    int rc;
    for (;;) {
        rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
        if (rc == 0 || (errno != EINTR && errno != EWOULDBLOCK)) break;
        if (errno == EWOULDBLOCK) {
            if (std::chrono::steady_clock::now() >= deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (rc != 0) {
        if (errno == EWOULDBLOCK)
            already_exists_ = true;
        else
            error_ = errno;
        return;
    }
    // The holder's process id, for whoever looks into the runtime folder.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd.get(), 0) == 0) {
        [[maybe_unused]] ssize_t written = ::pwrite(fd.get(), pid.data(), pid.size(), 0);
    }
    fd_ = std::move(fd);
}

}  // namespace tav
