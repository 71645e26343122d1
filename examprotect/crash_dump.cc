#include "examprotect/crash_dump.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "common/app_paths.h"
#include "common/file_util.h"

namespace examprotect {

namespace {

// Everything the handler needs is prepared beforehand: it may only call async-signal-safe
// functions, so it formats numbers itself and takes the local time from a fixed offset.
char g_folder[1024];
long g_utcOffset = 0;
std::atomic<bool> g_installed{false};

char* AppendText(char* out, char* end, const char* text) {
    while (*text && out < end) *out++ = *text++;
    return out;
}

char* AppendNumber(char* out, char* end, unsigned long long value) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value && n < 24);
    while (n > 0 && out < end) *out++ = digits[--n];
    return out;
}

// The report's name: the local year, month, day, hour, minute and second, the process id and
// the thread id, each in decimal without padding or separators, then ".dmp" (the name the
// companion's dumps have always had). Signal-safe.
char* AppendDumpName(char* out, char* end, const std::tm& local, unsigned long long pid,
                     unsigned long long tid) {
    out = AppendNumber(out, end, static_cast<unsigned long long>(local.tm_year + 1900));
    for (int v : {local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec})
        out = AppendNumber(out, end, static_cast<unsigned long long>(v));
    out = AppendNumber(out, end, pid);
    out = AppendNumber(out, end, tid);
    return AppendText(out, end, ".dmp");
}

// Civil date of a day count since 1970 (Howard Hinnant's algorithm), signal-safe.
void CivilFromDays(long long days, int& y, unsigned& m, unsigned& d) {
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int>(yoe + era * 400) + (m <= 2);
}

void OnFatalSignal(int signal, siginfo_t* info, void*) {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const long long local = static_cast<long long>(now.tv_sec) + g_utcOffset;
    std::tm tm{};
    int year;
    unsigned month, day;
    CivilFromDays(local / 86400, year, month, day);
    const long long secs = local % 86400;
    tm.tm_year = year - 1900;
    tm.tm_mon = static_cast<int>(month) - 1;
    tm.tm_mday = static_cast<int>(day);
    tm.tm_hour = static_cast<int>(secs / 3600);
    tm.tm_min = static_cast<int>(secs / 60 % 60);
    tm.tm_sec = static_cast<int>(secs % 60);

    char path[1400];
    char* end = path + sizeof path - 1;
    char* p = AppendText(path, end, g_folder);
    p = AppendDumpName(p, end, tm, static_cast<unsigned long long>(getpid()),
                       static_cast<unsigned long long>(syscall(SYS_gettid)));
    *p = '\0';
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        char line[256];
        char* q = AppendText(line, line + sizeof line - 1, "signal ");
        q = AppendNumber(q, line + sizeof line - 1, static_cast<unsigned long long>(signal));
        q = AppendText(q, line + sizeof line - 1, " address 0x");
        const uintptr_t address = reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr);
        for (int shift = static_cast<int>(sizeof(uintptr_t) * 8) - 4; shift >= 0; shift -= 4)
            *q++ = "0123456789abcdef"[(address >> shift) & 0xF];
        q = AppendText(q, line + sizeof line - 1, "\n");
        (void)!write(fd, line, static_cast<size_t>(q - line));
        void* frames[64];
        const int count = backtrace(frames, 64);
        backtrace_symbols_fd(frames, count, fd);
        close(fd);
    }
    // The handler was reset on entry (SA_RESETHAND): the signal, raised again, ends the
    // process as it would have without the report.
    raise(signal);
}

}  // namespace

std::string CrashDumpFileName(const std::tm& local, long pid, long tid) {
    char text[128];
    char* end =
        AppendDumpName(text, text + sizeof text - 1, local, static_cast<unsigned long long>(pid),
                       static_cast<unsigned long long>(tid));
    return std::string(text, end);
}

void InstallCrashDumpFilter() {
    if (g_installed.exchange(true)) return;
    const std::string folder = tav::OsPath(tav::ProgramDir() + "exam_backup/dump/");
    std::snprintf(g_folder, sizeof g_folder, "%s", folder.c_str());
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    g_utcOffset = local.tm_gmtoff;
    // backtrace loads its unwinder on first use; do that now, not inside the handler.
    void* frames[2];
    backtrace(frames, 2);
    struct sigaction action {};
    action.sa_sigaction = &OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        sigaction(signal, &action, nullptr);
}

}  // namespace examprotect
