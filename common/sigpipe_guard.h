#pragma once
// Blocks SIGPIPE on this thread while a connection writes to a peer that may be gone (OpenSSL
// writes with write(), not send() with MSG_NOSIGNAL), and takes back a SIGPIPE raised meanwhile,
// so a closed peer cannot end the process.
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <ctime>

namespace tav {

class SigpipeGuard {
  public:
    SigpipeGuard() {
        sigemptyset(&pipe_set_);
        sigaddset(&pipe_set_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_set_, &old_set_);
        sigset_t pending;
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    }
    ~SigpipeGuard() {
        if (!was_pending_) {
            sigset_t pending;
            sigpending(&pending);
            const timespec zero = {0, 0};
            while (sigismember(&pending, SIGPIPE) == 1 &&
                   sigtimedwait(&pipe_set_, nullptr, &zero) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_set_, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

  private:
    sigset_t pipe_set_;
    sigset_t old_set_;
    bool was_pending_ = false;
};

}  // namespace tav
