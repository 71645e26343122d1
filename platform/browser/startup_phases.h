#pragma once
// Marks of the program's start-up phases, read by tools/startup_phases. With
// TAV_STARTUP_PHASES=1 in the environment each mark writes one line
// "startup-phase <name> <microseconds on the monotonic clock>" to standard error (the clock is
// the same for every process of the machine, so a tool can set the marks against the moment it
// started the program); without it a mark costs one test of a flag.
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace tav::browser {

inline bool StartupPhasesOn() {
    static const bool on = [] {
        const char* value = std::getenv("TAV_STARTUP_PHASES");
        return value && value[0] == '1';
    }();
    return on;
}

// Any thread; one write per line, so lines of several threads do not mix.
inline void MarkStartupPhase(const char* name) {
    if (!StartupPhasesOn()) return;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    char line[160];
    const int n = std::snprintf(line, sizeof line, "startup-phase %s %lld\n", name,
                                static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000);
    if (n > 0) {
        const ssize_t ignored =
            ::write(2, line, n < static_cast<int>(sizeof line) ? n : sizeof line - 1);
        (void)ignored;
    }
}

}  // namespace tav::browser
