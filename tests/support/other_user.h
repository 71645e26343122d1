#pragma once
// Runs a check as an unprivileged user: for tests whose point (a refused permission) root
// would bypass. As root the check runs in a forked child that drops to nobody (65534); as any
// other user it runs in the test process.
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace tavtest {

// The check's result (0 = passed, anything else is the check's own failure code), or -1 when
// the child could not change its user or did not end normally.
inline int RunUnprivileged(const std::function<int()>& check) {
    if (::geteuid() != 0) return check();
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(255);
        ::_exit(check() & 0x7F);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    const int code = WEXITSTATUS(status);
    return code == 255 ? -1 : code;
}

}  // namespace tavtest
