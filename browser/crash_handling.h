#pragma once
// The program's use of the crash reporter: installed first in every process, reports in the
// program folder's "crash" folder, the names of the program's database files recorded in each
// report (the files stay where they are), and, from the browser process only, the
// client-crashed notice to the exam-protection companion.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tav::crash {
class CrashReport;
}

namespace tavclient {

inline constexpr char kProductName[] = "Quelvane";
inline constexpr char kExcludedDatabase[] = "utf.db";
inline constexpr char kDatabaseDescription[] = "db file";
inline constexpr int kCrashNoticeTimeoutMs = 5000;

// Installs the reporter for this process (reports under app_dir + "crash/"). Only the browser
// process sends the client-crashed notice: a renderer's crash is not the client's.
void InstallCrashReporter(const std::string& app_dir, bool browser_process);
void UninstallCrashReporter();

// The crash callback: records the database names and, in the browser process, sends the
// notice 2026 to the companion within 5000 ms. Signal context. Always true.
bool CrashCallback(tav::crash::CrashReport& report, void* data);

// A file name that the report lists: it ends in ".db" (letter case of the extension ignored,
// as the Windows file search did) and is not exactly "utf.db". Async-signal-safe.
bool IsReportedDatabaseName(const char* name);

// Visits every plain file of the folder whose name passes IsReportedDatabaseName; folders are
// skipped. Async-signal-safe (no heap): reads the folder with getdents64. Answers the count,
// -1 when the folder cannot be read.
int ForEachReportedDatabase(const char* folder, void (*visit)(const char* name, void* data),
                            void* data);

// The same list, sorted, for callers outside a signal handler.
std::vector<std::string> ReportedDatabaseNames(const std::string& folder);

}  // namespace tavclient
