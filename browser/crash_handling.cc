/*
 * Adds the names of a folder's database files to a crash report and, in the browser process, tries
 * to tell the companion of the crash. InstallCrashReporter works out the folder and the socket
 * address ahead of time and keeps them in one static state, which CrashCallback reads when a crash
 * comes. The callback and ReportedDatabaseNames share one folder walk and differ in the visitor
 * they pass to it.
 */
#include "browser/crash_handling.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "browser/startup.h"
#include "common/app_paths.h"
#include "platform/ipc/local_window.h"
#include "platform/shell/crash_reporter.h"

namespace tavclient {

namespace {

// Prepared at installation, read by the handler.
struct CrashState {
    // A plain array, so that the handler reads the path without the heap.
    char app_dir[3072] = {};
    bool browser_process = false;
    tav::LocalWindowTarget companion;  // the socket address is fixed by class and title
};

CrashState* g_state = nullptr;

struct LinuxDirent64 {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    // The name runs on past this one byte up to its terminating zero; d_reclen covers the whole
    // record.
    char d_name[1];
};

void RecordDatabase(const char* name, void* data) {
    static_cast<tav::crash::CrashReport*>(data)->AddFile(name, kDatabaseDescription);
}

}  // namespace

bool IsReportedDatabaseName(const char* name) {
    if (!name) return false;
    const std::size_t length = std::strlen(name);
    if (length < 3) return false;
    const char* ext = name + length - 3;
    const bool db =
        ext[0] == '.' && (ext[1] == 'd' || ext[1] == 'D') && (ext[2] == 'b' || ext[2] == 'B');
    // The exclusion minds letter case, unlike the extension: "utf.db" is left out, "UTF.db" and
    // "a.DB" are listed.
    return db && std::strcmp(name, kExcludedDatabase) != 0;
}

int ForEachReportedDatabase(const char* folder, void (*visit)(const char* name, void* data),
                            void* data) {
    const int dir = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -1;
    alignas(8) char buffer[4096];
    int count = 0;
    for (;;) {
        const long n = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
        if (n <= 0) break;
        for (long offset = 0; offset < n;) {
            const auto* entry = reinterpret_cast<const LinuxDirent64*>(buffer + offset);
            // Moved on before the checks, so that each continue below goes to the next record.
            offset += entry->d_reclen;
            if (!IsReportedDatabaseName(entry->d_name)) continue;
            bool plain = entry->d_type == DT_REG;
            // Some file systems give no type, and a link has to be followed: one to a plain file
            // counts, one to a folder does not.
            if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
                struct stat info;
                plain = ::fstatat(dir, entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode);
            }
            if (!plain) continue;
            ++count;
            if (visit) visit(entry->d_name, data);
        }
    }
    ::close(dir);
    return count;
}

std::vector<std::string> ReportedDatabaseNames(const std::string& folder) {
    std::vector<std::string> names;
    ForEachReportedDatabase(
        folder.c_str(),
        [](const char* name, void* data) {
            static_cast<std::vector<std::string>*>(data)->push_back(name);
        },
        &names);
    // The folder is read in no fixed order.
    std::sort(names.begin(), names.end());
    return names;
}

bool CrashCallback(tav::crash::CrashReport& report, void* data) {
    const auto* state = static_cast<const CrashState*>(data);
    if (!state) return true;
    // The names are recorded before the notice, whose wait for the companion can take seconds.
    if (state->app_dir[0] != '\0') ForEachReportedDatabase(state->app_dir, RecordDatabase, &report);
    if (state->browser_process) {
        // A missing companion is a normal answer; the result does not change the report.
        const tav::SendResult sent =
            tav::SendCopyData(state->companion, kClientCrashedCode, std::string_view(),
                              std::chrono::milliseconds(kCrashNoticeTimeoutMs));
        report.AddField("crash notice: ", sent.ok() ? "delivered" : "not delivered");
    }
    return true;
}

void InstallCrashReporter(const std::string& app_dir, bool browser_process) {
    // Made once and kept for the process's life: a handler may read it at any moment.
    static CrashState state;
    // The terminating zero needs room too: 3071 bytes fit, while with 3072 no reporter is
    // installed.
    if (app_dir.size() >= sizeof state.app_dir) return;
    std::memcpy(state.app_dir, app_dir.c_str(), app_dir.size() + 1);
    state.browser_process = browser_process;
    // The companion of this data folder (its windows are scoped by the folder's key).
    state.companion.socket_path = tav::LocalWindowSocketPath(
        kCompanionWindowClass, kCompanionWindowTitle, tav::DataFolderKey(app_dir));
    g_state = &state;

    tav::crash::CrashReporterOptions options;
    options.app_name = kProductName;
    options.app_version = kClientVersion;
    options.process_type = browser_process ? "browser" : "sub-process";
    // Joined without a separator, so app_dir has to end in a slash.
    options.report_root = app_dir + "crash/";
    options.callback = CrashCallback;
    options.callback_data = g_state;
    // A failed installation leaves the program without crash reports, nothing more.
    tav::crash::InstallCrashReporter(options);
}

void UninstallCrashReporter() { tav::crash::UninstallCrashReporter(); }

}  // namespace tavclient
