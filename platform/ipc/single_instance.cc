#include "platform/ipc/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/ipc/runtime_names.h"

namespace tav {

std::string SingleInstanceLock::LockFilePath(std::string_view name) {
    return RuntimeFileBase("mutex", name, name) + ".lock";
}

SingleInstanceLock::SingleInstanceLock(std::string_view name) {
    const std::string path = LockFilePath(name);
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) {
        error_ = errno;
        return;
    }
    int rc;
    do {
        rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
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
