#include "platform/shell/crash_reporter.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace tav::crash {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];
constexpr std::size_t kTextSize = 256;
constexpr std::size_t kPathSize = 3072;
// The handler, backtrace() and a callback that sends a message all run on this stack, and
// the sanitizers' interceptors need room of their own.
constexpr std::size_t kAltStackSize = 256 * 1024;
constexpr int kMaxFrames = 64;

// Everything the handler reads, filled in before the handlers go in.
struct Prepared {
    char app_name[kTextSize] = {};
    char app_version[kTextSize] = {};
    char process_type[kTextSize] = {};
    char report_root[kPathSize] = {};
    CrashCallback callback = nullptr;
    void* callback_data = nullptr;
};

Prepared g_prepared;
struct sigaction g_previous[kSignalCount];
bool g_installed = false;
void* g_alt_stack = nullptr;
stack_t g_previous_alt_stack{};
bool g_alt_stack_set = false;
std::mutex g_install_mutex;  // install and uninstall only, never the handler

// The thread writing a report (0: none). A second crashing thread waits for the first, which
// ends the process; a crash inside the handler itself goes straight to the default action.
std::atomic<long> g_handling_thread{0};

bool CopyText(char* out, std::size_t size, const std::string& text) {
    if (text.size() >= size || text.find('\0') != std::string::npos) return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

void WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void WriteText(int fd, const char* text) { WriteAll(fd, text, std::strlen(text)); }

// Appends `text` to the buffer at `used`, cutting it at the end; keeps the terminator.
void Append(char* buffer, std::size_t size, std::size_t& used, const char* text) {
    while (*text && used + 1 < size) buffer[used++] = *text++;
    buffer[used] = '\0';
}

void ResetAndReraise(int signal) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    // The signal stays blocked until the handler returns; then the default action ends the
    // process. A fault re-executes its instruction and faults again under the default too.
    ::raise(signal);
}

void WriteReport(int signal, const siginfo_t* info) {
    const Prepared& p = g_prepared;
    if (p.report_root[0] == '\0') return;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    char number[32];
    char folder[kPathSize + 64];
    std::size_t used = 0;
    folder[0] = '\0';
    Append(folder, sizeof folder, used, p.report_root);
    ::mkdir(folder, 0700);  // the root may exist already
    Append(folder, sizeof folder, used,
           FormatNumber(number, sizeof number, static_cast<unsigned long long>(now.tv_sec), false));
    Append(folder, sizeof folder, used, "-");
    Append(folder, sizeof folder, used,
           FormatNumber(number, sizeof number, static_cast<unsigned long long>(::getpid()), false));
    if (::mkdir(folder, 0700) != 0 && errno != EEXIST) return;
    Append(folder, sizeof folder, used, "/report.txt");
    const int fd = ::open(folder, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;

    CrashReport report(fd);
    report.AddField("application: ", p.app_name);
    report.AddField("version: ", p.app_version);
    report.AddField("process: ", p.process_type);
    report.AddNumber("pid: ", ::getpid());
    report.AddNumber("time: ", static_cast<long long>(now.tv_sec));
    WriteText(fd, "signal: ");
    WriteText(fd,
              FormatNumber(number, sizeof number, static_cast<unsigned long long>(signal), false));
    WriteText(fd, " ");
    report.AddLine(SignalName(signal));
    if (info) {
        report.AddNumber("code: ", info->si_code);
        if (info->si_code > 0) {
            // A fault: the address it touched.
            WriteText(fd, "address: ");
            report.AddLine(FormatNumber(number, sizeof number,
                                        reinterpret_cast<uintptr_t>(info->si_addr), true));
        } else {
            // Sent by a process (kill, raise, abort): who sent it.
            report.AddNumber("sender: ", info->si_pid);
        }
    }
    // The backtrace goes first: should the callback crash, the report still has it.
    report.AddLine("backtrace:");
    void* frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    ::backtrace_symbols_fd(frames, count, fd);
    if (p.callback) {
        report.AddLine("callback:");
        p.callback(report, p.callback_data);
    }
    report.AddLine("end of report");
    ::fsync(fd);
    ::close(fd);
}

void HandleCrash(int signal, siginfo_t* info, void*) {
    const int saved_errno = errno;
    const long self = ::syscall(SYS_gettid);
    long expected = 0;
    if (!g_handling_thread.compare_exchange_strong(expected, self)) {
        if (expected != self) {
            // Another thread is writing its report and will end the process; wait for it, but
            // not for ever. Only async-signal-safe calls may run here, so the wait is a pause.
            for (int i = 0; i < 300; ++i) {
                timespec pause{0, 100 * 1000 * 1000};
                ::nanosleep(&pause, nullptr);
            }
        }
        ResetAndReraise(signal);
        return;
    }
    WriteReport(signal, info);
    ResetAndReraise(signal);
    errno = saved_errno;
}

}  // namespace

void CrashReport::AddLine(const char* text) {
    WriteText(fd_, text ? text : "");
    WriteAll(fd_, "\n", 1);
}

void CrashReport::AddField(const char* label, const char* value) {
    WriteText(fd_, label ? label : "");
    AddLine(value);
}

void CrashReport::AddNumber(const char* label, long long value) {
    char number[32];
    WriteText(fd_, label ? label : "");
    if (value < 0) {
        WriteAll(fd_, "-", 1);
        value = -value;
    }
    AddLine(FormatNumber(number, sizeof number, static_cast<unsigned long long>(value), false));
}

void CrashReport::AddFile(const char* name, const char* description) {
    WriteText(fd_, "file: ");
    WriteText(fd_, description ? description : "");
    WriteText(fd_, ": ");
    AddLine(name);
}

char* FormatNumber(char* buffer, std::size_t size, unsigned long long value, bool hex) {
    if (size == 0) return buffer;
    char digits[24];
    int n = 0;
    const unsigned base = hex ? 16 : 10;
    do {
        digits[n++] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0 && n < static_cast<int>(sizeof digits));
    std::size_t used = 0;
    if (hex && size > 3) {
        buffer[used++] = '0';
        buffer[used++] = 'x';
    }
    while (n > 0 && used + 1 < size) buffer[used++] = digits[--n];
    buffer[used] = '\0';
    return buffer;
}

const char* SignalName(int signal) {
    switch (signal) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        case SIGABRT:
            return "SIGABRT";
        case SIGTRAP:
            return "SIGTRAP";
        case SIGSYS:
            return "SIGSYS";
        default:
            return "signal";
    }
}

bool InstallCrashReporter(const CrashReporterOptions& options) {
    std::lock_guard<std::mutex> guard(g_install_mutex);
    Prepared prepared;
    if (!CopyText(prepared.app_name, kTextSize, options.app_name) ||
        !CopyText(prepared.app_version, kTextSize, options.app_version) ||
        !CopyText(prepared.process_type, kTextSize, options.process_type) ||
        !CopyText(prepared.report_root, kPathSize, options.report_root))
        return false;
    prepared.callback = options.callback;
    prepared.callback_data = options.callback_data;

    // backtrace() loads its unwinder on first use, which allocates: do it now, not in a crash.
    void* warm[2];
    ::backtrace(warm, 2);

    if (g_installed) {
        // Replacing the options: keep the handlers out while the texts change.
        sigset_t all, old;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &old);
        g_prepared = prepared;
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        return true;
    }
    g_prepared = prepared;

    void* stack =
        ::mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stack != MAP_FAILED) {
        stack_t alt{};
        alt.ss_sp = stack;
        alt.ss_size = kAltStackSize;
        alt.ss_flags = 0;
        if (::sigaltstack(&alt, &g_previous_alt_stack) == 0) {
            g_alt_stack = stack;
            g_alt_stack_set = true;
        } else {
            ::munmap(stack, kAltStackSize);
        }
    }

    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = HandleCrash;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kSignalCount; ++i) {
        if (::sigaction(kSignals[i], &action, &g_previous[i]) != 0) {
            for (int k = 0; k < i; ++k) ::sigaction(kSignals[k], &g_previous[k], nullptr);
            if (g_alt_stack_set) {
                ::sigaltstack(&g_previous_alt_stack, nullptr);
                ::munmap(g_alt_stack, kAltStackSize);
                g_alt_stack = nullptr;
                g_alt_stack_set = false;
            }
            return false;
        }
    }
    g_installed = true;
    return true;
}

void UninstallCrashReporter() {
    std::lock_guard<std::mutex> guard(g_install_mutex);
    if (!g_installed) return;
    for (int i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], &g_previous[i], nullptr);
    if (g_alt_stack_set) {
        // Put back the stack that was there (a sanitizer's, for instance) before freeing ours.
        stack_t current{};
        if (::sigaltstack(nullptr, &current) == 0 && current.ss_sp == g_alt_stack) {
            if (g_previous_alt_stack.ss_flags & SS_DISABLE) {
                stack_t off{};
                off.ss_flags = SS_DISABLE;
                ::sigaltstack(&off, nullptr);
            } else {
                g_previous_alt_stack.ss_flags = 0;
                ::sigaltstack(&g_previous_alt_stack, nullptr);
            }
            ::munmap(g_alt_stack, kAltStackSize);
        }
        // Installed on another thread: that thread's stack setting cannot be reached from
        // here, so the memory stays mapped rather than pulled from under it.
        g_alt_stack = nullptr;
        g_alt_stack_set = false;
    }
    g_prepared = Prepared{};
    g_installed = false;
}

bool CrashReporterInstalled() {
    std::lock_guard<std::mutex> guard(g_install_mutex);
    return g_installed;
}

}  // namespace tav::crash
