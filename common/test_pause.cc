#include "common/test_pause.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "common/settings/program_settings.h"

namespace tav {

void TestPausePoint(const char* point) {
    const ProgramSettings& settings = Settings();
    if (settings.test_pause_at.empty() || !point || settings.test_pause_at != point) return;
    if (const std::string& signal_file = settings.test_pause_file; !signal_file.empty()) {
        const int fd = ::open(signal_file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
    }
    // Holds the program here until the test ends it: a pause, not a wait for anything.
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace tav
