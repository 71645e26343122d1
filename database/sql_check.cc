#include "database/sql_check.h"

#include <errno.h>
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <set>

#include "common/log_helper.h"
#include "database/sql_database.h"

namespace sql {

namespace {

// What identifies one state of a file: a file that keeps all of it has not been written.
struct FileState {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    int64_t mtimeNs = 0;
    bool operator==(const FileState&) const = default;
};

struct Verdict {
    FileState state;
    bool damaged = false;
    std::string finding;
};

std::mutex g_lock;
std::map<std::string, Verdict> g_verdicts;  // by path
std::set<std::string> g_reported;           // files reported damaged in this process
std::function<void(const std::string&)> g_reporter;
bool g_reporterSet = false;

// Paths of real files: SQLite's in-memory and temporary databases have none.
bool IsFilePath(const std::string& path) {
    return !path.empty() && path != ":memory:" && path.rfind("file:", 0) != 0;
}

bool StateOf(const std::string& path, FileState* state) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    state->dev = st.st_dev;
    state->ino = st.st_ino;
    state->size = st.st_size;
    state->mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

// SQLite's findings come one per line: the log and standard error take one line.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ';';
    while (!text.empty() && (text.back() == ';' || text.back() == ' ')) text.pop_back();
    return text;
}

void DefaultReport(const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, text.c_str());
    TAV_LOG("%s", text.c_str());
}

void Report(const std::string& path, const std::string& finding) {
    std::function<void(const std::string&)> reporter;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (!g_reported.insert(path).second) return;
        reporter = g_reporterSet ? g_reporter : DefaultReport;
    }
    if (!reporter) return;
    reporter("the database file " + path + " is damaged (" + OneLine(finding) +
             "): it is kept as it is and not used, so nothing in it can be read or saved until "
             "it is repaired or moved away");
}

}  // namespace

void SetDamageReporter(std::function<void(const std::string& text)> reporter) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_reporter = std::move(reporter);
    g_reporterSet = true;
}

bool KnownDamaged(const std::string& path, std::string* finding) {
    if (!IsFilePath(path)) return false;
    FileState now;
    if (!StateOf(path, &now)) return false;
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = g_verdicts.find(path);
    if (it == g_verdicts.end() || !it->second.damaged || !(it->second.state == now)) return false;
    *finding = it->second.finding;
    return true;
}

CheckVerdict CheckOpenedFile(sqlite3* db, const std::string& path) {
    CheckVerdict verdict;
    FileState before;
    if (!IsFilePath(path) || !StateOf(path, &before)) return verdict;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        auto it = g_verdicts.find(path);
        if (it != g_verdicts.end() && !it->second.damaged && it->second.state == before)
            return verdict;
    }
    // One finding is enough: the file is not used either way.
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &stmt, nullptr);
    std::string result;
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(stmt, 0);
            result = text ? reinterpret_cast<const char*>(text) : "";
            rc = SQLITE_OK;
        }
    }
    if (rc != SQLITE_OK) result = sqlite3_errmsg(db);
    sqlite3_finalize(stmt);

    if (rc == SQLITE_OK && result == "ok") {
        FileState after;
        if (StateOf(path, &after)) {
            std::lock_guard<std::mutex> guard(g_lock);
            g_verdicts[path] = Verdict{after, false, ""};
            g_reported.erase(path);  // repaired or replaced: a new damage is news again
        }
        return verdict;
    }
    if (rc == SQLITE_OK || IsDamageCode(rc)) {
        verdict.code = SQLITE_CORRUPT;
        verdict.finding = result.empty() ? "the quick check found a fault" : result;
        return verdict;
    }
    if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) {
        TAV_LOG("%s is locked by another program; it is checked at its next opening", path.c_str());
        return verdict;
    }
    verdict.code = rc;
    verdict.finding = result;
    return verdict;
}

void NoteDamaged(const std::string& path, const std::string& finding) {
    if (!IsFilePath(path)) return;
    FileState now;
    if (StateOf(path, &now)) {
        std::lock_guard<std::mutex> guard(g_lock);
        g_verdicts[path] = Verdict{now, true, finding};
    }
    Report(path, finding);
}

void NoteDamageInStatement(sqlite3* db, int code) {
    if (db == nullptr || !IsDamageCode(code)) return;
    const char* file = sqlite3_db_filename(db, "main");
    if (file == nullptr || *file == '\0') return;
    // Found by a statement what the quick check does not look at (an index that disagrees with
    // its table): the file is not used again from its next opening on.
    NoteDamaged(file, sqlite3_errmsg(db));
}

}  // namespace sql
