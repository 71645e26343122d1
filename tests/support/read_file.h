#pragma once
// The whole of a file, read with read(2): empty when it cannot be opened, what was read so far
// when a read fails. The tests read the /proc files of processes that may end while they are read
// (a read then fails with "No such process"); a stream's iterator over such a file throws that
// out of the test, a failed read here is only a shorter text.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace tavtest {

inline std::string ReadFile(const std::string& path) {
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(fd);
    return bytes;
}

}  // namespace tavtest
