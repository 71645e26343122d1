#pragma once
// Internal: the check of a database file when it is opened, and the one report of a damaged
// file. Only the wrapper's own .cc files include this header.
//
// A file is damaged when SQLite finds it is no database, or when its quick check (the
// structure of every page, without the slower check of indexes against their tables) finds
// a fault. A damaged file is never written and never replaced: it stays as it is for whoever
// repairs it, and the database that opens it stays closed.
//
// The quick check reads the whole file, so its verdict is kept per file: a file that passed
// and has not changed since (same inode, size and modification time) is not read again by a
// later opening in the same process, and one found damaged is refused at once, without a read
// and without a second report.
#include <sqlite3.h>

#include <string>

namespace sql {

// What the check of a newly opened connection found.
struct CheckVerdict {
    int code = SQLITE_OK;  // SQLITE_OK, SQLITE_CORRUPT (damaged) or an error of the check
    std::string finding;   // SQLite's text of the damage or the error
};

// Before the file is opened: true, with the earlier finding, when the file was found damaged
// and has not changed since.
bool KnownDamaged(const std::string& path, std::string* finding);

// The quick check of `path` on its new connection `db` (unless it passed unchanged before).
// A file that another program holds locked so long that it cannot be read now passes
// unchecked: the check runs again at its next opening.
CheckVerdict CheckOpenedFile(sqlite3* db, const std::string& path);

// Keeps the verdict "damaged" for the file and reports it, once per file and process.
void NoteDamaged(const std::string& path, const std::string& finding);

// A statement met damage in the open database `db` (SQLITE_CORRUPT or SQLITE_NOTADB): the
// file is reported, once.
void NoteDamageInStatement(sqlite3* db, int code);

// True for SQLite's codes of a damaged or foreign file.
inline bool IsDamageCode(int code) {
    return (code & 0xff) == SQLITE_CORRUPT || (code & 0xff) == SQLITE_NOTADB;
}

}  // namespace sql
