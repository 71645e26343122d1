#pragma once
// The crash reporter: handlers for the fatal signals that write a text report into a fresh
// folder "<report root><seconds>-<pid>/report.txt" (signal, program name and version, a
// backtrace, and what the crash callback adds), then re-raise the signal with its default
// action so that the process still ends as a crash.
//
// Everything the handler needs (folder name, texts, an alternate signal stack) is prepared
// at installation; inside the handler only async-signal-safe calls run. A crash callback
// must keep to the same rule: no heap, no locks, no stdio.
#include <cstddef>
#include <string>

namespace tav::crash {

// The open report while a crash is being written. Signal context.
class CrashReport {
  public:
    explicit CrashReport(int fd) : fd_(fd) {}

    // Appends the text and a line break.
    void AddLine(const char* text);
    // Appends "<label><value>\n".
    void AddField(const char* label, const char* value);
    void AddNumber(const char* label, long long value);
    // Records a file in the report by its name and description. The file itself is not
    // copied: a report must never carry the user's data.
    void AddFile(const char* name, const char* description);

    int fd() const { return fd_; }

  private:
    int fd_;
};

// Runs inside the signal handler after the report's own fields. Its answer is kept for the
// reporter's form (true: go on with the report); the report is written either way.
using CrashCallback = bool (*)(CrashReport& report, void* data);

struct CrashReporterOptions {
    std::string app_name;
    std::string app_version;
    std::string process_type;  // "browser", "renderer", …
    std::string report_root;   // folder for the report folders, with trailing "/"
    CrashCallback callback = nullptr;
    void* callback_data = nullptr;
};

// Installs the handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP and SIGSYS on
// an alternate stack of the calling thread. False (nothing installed) when the texts do not
// fit the prepared buffers or a handler cannot be set; installing twice replaces the options.
bool InstallCrashReporter(const CrashReporterOptions& options);

// Restores the handlers and the alternate stack that were in place before. Safe to call
// when nothing is installed.
void UninstallCrashReporter();

bool CrashReporterInstalled();

// The name of a signal ("SIGSEGV"), "signal" for others. Async-signal-safe.
const char* SignalName(int signal);

// Formats a number into the buffer (decimal, or hexadecimal with "0x"); returns the buffer.
// Async-signal-safe.
char* FormatNumber(char* buffer, std::size_t size, unsigned long long value, bool hex);

}  // namespace tav::crash
