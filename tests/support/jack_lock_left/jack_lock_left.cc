// Leaves JACK's client lock (/dev/shm/jack_db-<uid>) held by a dead process, as a program killed
// while its audio library starts leaves it on a pupil's machine: JACK clients are opened and
// killed at spread moments of their opening until a probe's opening no longer returns. Run it
// only with a /dev/shm of its own (a mount namespace): the lock holds for every JACK client of
// the user until /dev/shm is emptied. Exit 0 once the lock is held, 1 if it never was.
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

namespace {

using JackOpen = void* (*)(const char*, int, int*, ...);
constexpr int kJackNoStartServer = 0x01;

// A child that opens a JACK client (there is no server: the opening fails after the lock). With
// `ready`, it writes one byte there just before the opening, once its library is loaded.
pid_t StartOpening(int ready = -1) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        void* library = ::dlopen("libjack.so.0", RTLD_NOW | RTLD_LOCAL);
        auto open =
            library ? reinterpret_cast<JackOpen>(::dlsym(library, "jack_client_open")) : nullptr;
        int status = 0;
        if (ready >= 0 && ::write(ready, "r", 1) != 1) ::_exit(4);
        if (open) open("lock", kJackNoStartServer, &status);
        ::_exit(open ? 0 : 3);
    }
    return pid;
}

void KillAndReap(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// True when an opening does not return within three seconds.
bool OpeningHangs() {
    const pid_t pid = StartOpening();
    for (int i = 0; i < 300; ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    KillAndReap(pid);
    return true;
}

}  // namespace

int main() {
    // The kill falls at a spread moment of the opening itself, counted from its start, so that
    // a busy machine (where loading the library takes long) needs no more rounds than an idle
    // one.
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> moment(0, 3000);
    int ready[2];
    if (::pipe(ready) != 0) return 1;
    for (int round = 1; round <= 2000; ++round) {
        const pid_t pid = StartOpening(ready[1]);
        char byte = 0;
        if (::read(ready[0], &byte, 1) != 1) {
            KillAndReap(pid);
            continue;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        KillAndReap(pid);
        if (round % 10 == 0 && OpeningHangs()) {
            std::printf("JACK's lock is held after %d killed openings\n", round);
            return 0;
        }
    }
    std::fprintf(stderr, "JACK's lock was never left held\n");
    return 1;
}
