#pragma once
// Waiting for a process without polling: its process descriptor (pidfd) becomes readable the
// moment it ends, and a wait on it (or on any other descriptor) has a deadline.
#include <sys/types.h>

#include <chrono>

namespace tav {

// A process descriptor of `pid` (close it when done), or -1: the kernel has none (pidfd_open
// came with Linux 5.3), no descriptor is left, or no such process runs. Opened while `pid` is an
// unreaped child of the caller, it cannot name another process.
int OpenProcessDescriptor(pid_t pid);

// Ends the process of the descriptor at once (SIGKILL).
void KillThroughDescriptor(int pidfd);

// Waits until the descriptor is readable (a process descriptor: the process has ended) or the
// deadline passes; whether it became readable.
bool WaitReadable(int fd, std::chrono::steady_clock::time_point deadline);

}  // namespace tav
