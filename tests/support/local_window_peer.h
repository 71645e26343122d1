#pragma once
// The process behind a local window, asked from the window's socket itself.
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/ipc/local_window.h"

namespace tavtest {

// -1 when no window of that class and title listens.
inline pid_t LocalWindowPid(std::string_view window_class, std::string_view title) {
    const std::string path = tav::LocalWindowSocketPath(window_class, title);
    tav::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
    ucred cred{};
    socklen_t size = sizeof cred;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) return -1;
    return cred.pid;
}

}  // namespace tavtest
