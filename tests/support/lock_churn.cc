#include "tests/support/lock_churn.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavtest {

LockChurn::LockChurn(const std::string& folder, int processes, int locks) {
    if (::pipe(stop_) != 0) return;
    for (int c = 0; c < processes; ++c) {
        const pid_t child = ::fork();
        if (child < 0) continue;
        if (child == 0) Churn(folder + "/churn" + std::to_string(c) + "_", locks);
        children_.push_back(child);
    }
    ::close(stop_[0]);
}

LockChurn::~LockChurn() {
    if (stop_[1] >= 0) ::close(stop_[1]);
    for (pid_t child : children_) ::waitpid(child, nullptr, 0);
}

void LockChurn::Churn(const std::string& prefix, int locks) {
    ::close(stop_[1]);
    std::vector<int> fds;
    for (int i = 0; i < locks; ++i) {
        const int fd =
            ::open((prefix + std::to_string(i)).c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(2);
        fds.push_back(fd);
    }
    pollfd p{stop_[0], POLLIN, 0};
    // Bounded: a minute's work at most, should the pipe never close.
    for (size_t k = 0; k < 200'000'000 && ::poll(&p, 1, 0) == 0; ++k) {
        const int fd = fds[k % fds.size()];
        ::flock(fd, LOCK_UN);
        ::flock(fd, LOCK_EX);
    }
    ::_exit(0);
}

}  // namespace tavtest
