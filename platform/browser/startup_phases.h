#pragma once
// Marks of the program's start-up phases, read by tools/startup_phases. With the setting
// TAV_STARTUP_PHASES=1 (startup_phases in the settings file) each mark writes one line
// "startup-phase <name> <microseconds on the monotonic clock>" to standard error (the clock is
// the same for every process of the machine, so a tool can set the marks against the moment it
// started the program); without it a mark costs one test of a flag.
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "common/settings/program_settings.h"

namespace tav::browser {

inline bool StartupPhasesOn() {
    static const bool on = [] { return tav::Settings().startup_phases.compare(0, 1, "1") == 0; }();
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
