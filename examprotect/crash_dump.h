#pragma once
// The crash report of a companion process: on a fatal signal a small report (signal, fault
// address, process and thread ids, call stack) is written to
// <program folder>/exam_backup/dump/<year><month><day><hour><minute><second><pid><tid>.dmp,
// every number in decimal without padding (2024-01-05 07:00:00 gives "202415700"), when that
// folder exists (none is created), and the process then ends by the signal as it would have.
#include <cstdint>
#include <ctime>
#include <string>

namespace examprotect {

// Installs the handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT once.
void InstallCrashDumpFilter();

// The report file name for a local time and the ids, as the handler makes it.
std::string CrashDumpFileName(const std::tm& local, long pid, long tid);

}  // namespace examprotect
