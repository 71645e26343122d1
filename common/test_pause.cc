#include "common/test_pause.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace tav {

void TestPausePoint(const char* point) {
    const char* wanted = std::getenv("TAV_TEST_PAUSE_AT");
    if (!wanted || !point || std::strcmp(wanted, point) != 0) return;
    if (const char* signal_file = std::getenv("TAV_TEST_PAUSE_FILE")) {
        const int fd = ::open(signal_file, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
    }
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace tav
