// Leaves JACK's client lock (/dev/shm/jack_db-<uid>) held by a dead process, as a program killed
// while its audio library starts leaves it on a pupil's machine. After one whole opening, a child
// opens a JACK client and is killed the moment the Berkeley DB library under JACK has taken its
// first lock; a probe then checks that an opening no longer returns. Run it only with a /dev/shm of
// its own (a mount namespace): the lock holds for every JACK client of the user until /dev/shm is
// emptied. Exit 0 once the lock is held, 1 if it is not.
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

using JackOpen = void* (*)(const char*, int, int*, ...);
using MutexLock = int (*)(pthread_mutex_t*);
constexpr int kJackNoStartServer = 0x01;

// Set in the child that is to die holding the lock.
bool g_dieHoldingTheLock = false;

bool CalledFromBerkeleyDb(void* returnAddress) {
    Dl_info info{};
    return ::dladdr(returnAddress, &info) != 0 && info.dli_fname != nullptr &&
           std::strstr(info.dli_fname, "/libdb-") != nullptr;
}

}  // namespace

// Berkeley DB keeps its locks in process-shared pthread mutexes of the environment's region
// files. This executable's definition comes before libc's for the libraries it loads (it is
// exported), so the child sees the first of those locks taken.
extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
    // Resolved without a guarded static, whose guard may itself lock a mutex.
    static MutexLock next = nullptr;
    if (next == nullptr)
        next = reinterpret_cast<MutexLock>(::dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    const int result = next(mutex);
    if (g_dieHoldingTheLock && result == 0 && CalledFromBerkeleyDb(__builtin_return_address(0)))
        ::kill(::getpid(), SIGKILL);
    return result;
}

namespace {

// A child that opens a JACK client (there is no server: the opening fails after the lock).
pid_t StartOpening(bool dieHoldingTheLock) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        void* library = ::dlopen("libjack.so.0", RTLD_NOW | RTLD_LOCAL);
        auto open =
            library ? reinterpret_cast<JackOpen>(::dlsym(library, "jack_client_open")) : nullptr;
        int status = 0;
        g_dieHoldingTheLock = dieHoldingTheLock;
        if (open) open("lock", kJackNoStartServer, &status);
        ::_exit(open ? 0 : 3);
    }
    return pid;
}

// True when an opening does not return within three seconds.
bool OpeningHangs() {
    const pid_t pid = StartOpening(false);
    for (int i = 0; i < 300; ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return true;
}

}  // namespace

int main() {
    // An earlier start made JACK's environment whole (a child killed while it is still being
    // made leaves a region that later openings give up on after a while, not a held lock).
    int status = 0;
    pid_t pid = StartOpening(false);
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 1;
    // The next start is killed holding its first lock.
    pid = StartOpening(true);
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return 1;
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) {
        std::fprintf(stderr, "the opening took no lock (exit status %d)\n", status);
        return 1;
    }
    if (!OpeningHangs()) {
        std::fprintf(stderr, "JACK's lock was not left held\n");
        return 1;
    }
    std::printf("JACK's lock is held by a killed opening\n");
    return 0;
}
