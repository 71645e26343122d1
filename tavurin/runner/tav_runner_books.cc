// TavRunner: the books the current user works with (main, word-exercise, phonics, exercise),
// kept in the user's rows of tav_user and tav_user_ext of the system database. Setters never
// add a row: the login creates them.
#include "database/sql_table.h"
#include "database/table_definitions.h"
#include "tavurin/runner/tav_runner.h"
#include "tavurin/runner/tav_runner_store.h"

namespace {

const sql::Field* UserTableDefinition(const char* table) {
    return std::string(table) == "tav_user" ? tabledef::tav_user : tabledef::tav_user_ext;
}

}  // namespace

// Writes the id and the texts into the user's row; false when there is none. Only these columns
// are written: the row's other columns belong to other setters, which may run at the same time.
bool TavRunner::SetUserBookColumns(const char* table,
                                   const std::vector<std::pair<const char*, std::string>>& texts,
                                   const char* idColumn, int bookId) {
    sql::Database& db = OpenSystemDatabase();
    if (!db.isOpen()) return false;
    try {
        sql::Table users(db.handle(), table, UserTableDefinition(table));
        if (!users.exists()) return false;
        std::vector<std::string> columns{idColumn};
        sql::Values values{bookId};
        for (const auto& [column, text] : texts) {
            columns.emplace_back(column);
            values.emplace_back(text);
        }
        values.emplace_back(static_cast<int>(curUserId_));
        return users.updateColumns(columns, "userId == ?", values) && users.changes() > 0;
    } catch (const sql::Exception&) {
        return false;
    }
}

// Reads the id (0 when null or missing) and the texts that are not null.
int TavRunner::GetUserBookColumns(const char* table, const char* idColumn,
                                  const std::vector<std::pair<const char*, std::string*>>& texts) {
    sql::Database& db = OpenSystemDatabase();
    if (!db.isOpen()) return 0;
    try {
        sql::Table users(db.handle(), table, UserTableDefinition(table));
        if (!users.exists()) return 0;
        if (!users.open("userId == ?", sql::Values{static_cast<int>(curUserId_)}) ||
            users.recordCount() == 0) {
            return 0;
        }
        const sql::Record* row = users.getTopRecord();
        for (const auto& [column, out] : texts) {
            if (!runnerstore::IsNull(row, column)) *out = runnerstore::Text(row, column);
        }
        return static_cast<int>(runnerstore::Integer(row, idColumn));
    } catch (const sql::Exception&) {
        return 0;
    }
}

// A main book that is also a word-exercise book becomes the word-exercise book too.
void TavRunner::ApplyWordExerciseRule(int bookId) {
    sql::Database& db = OpenSystemDatabase();
    try {
        sql::Table books(db.handle(), "tav_wordExBookCatalog", tabledef::tav_wordExBookCatalog);
        if (books.open("bookId == ?", sql::Values{bookId}) && books.recordCount() > 0)
            SetUserCurBookExt(bookId);
    } catch (const sql::Exception&) {
    }
}

// A word-exercise book chosen while there is no main book becomes the main book too. The test
// and the write are one statement, so a main book chosen meanwhile is never overwritten.
void TavRunner::ApplyMainBookRule(int bookId, const std::string* name) {
    sql::Database& db = OpenSystemDatabase();
    try {
        sql::Table users(db.handle(), "tav_user", tabledef::tav_user);
        if (!users.exists()) return;
        const char* where = "userId == ? AND (curBookId IS NULL OR curBookId <= 0)";
        const int userId = static_cast<int>(curUserId_);
        if (name)
            users.updateColumns({"curBookId", "curBookName"}, where,
                                sql::Values{bookId, *name, userId});
        else
            users.updateColumns({"curBookId"}, where, sql::Values{bookId, userId});
    } catch (const sql::Exception&) {
    }
}

bool TavRunner::SetUserCurBookInfo(int bookId, const std::string& name) {
    if (!SetUserBookColumns("tav_user", {{"curBookName", name}}, "curBookId", bookId)) return false;
    ApplyWordExerciseRule(bookId);
    return true;
}

bool TavRunner::SetUserCurBook(int bookId) {
    if (!SetUserBookColumns("tav_user", {}, "curBookId", bookId)) return false;
    ApplyWordExerciseRule(bookId);
    return true;
}

std::string TavRunner::GetUserCurBookName() {
    std::string name;
    GetUserBookColumns("tav_user", "curBookId", {{"curBookName", &name}});
    return name;
}

int TavRunner::GetUserCurBook() { return GetUserBookColumns("tav_user", "curBookId", {}); }

bool TavRunner::SetUserCurBookExtInfo(int bookId, const std::string& name) {
    if (!SetUserBookColumns("tav_user_ext", {{"curBookNameExt", name}}, "curBookExtId", bookId))
        return false;
    ApplyMainBookRule(bookId, &name);
    return true;
}

bool TavRunner::SetUserCurBookExt(int bookId) {
    if (!SetUserBookColumns("tav_user_ext", {}, "curBookExtId", bookId)) return false;
    ApplyMainBookRule(bookId, nullptr);
    return true;
}

int TavRunner::GetUserCurBookExtInfo(std::string& name) {
    return GetUserBookColumns("tav_user_ext", "curBookExtId", {{"curBookNameExt", &name}});
}

int TavRunner::GetUserCurBookExt() {
    const int main = GetUserCurBook();
    int ext = GetUserBookColumns("tav_user_ext", "curBookExtId", {});
    // The chosen book counts only while the user's catalogue still lists it.
    try {
        sql::Database& userDb = OpenUserDatabase();
        sql::Table books(userDb.handle(), "tav_bookcatalog", tabledef::tav_bookcatalog);
        if (!books.open("bookId == ? AND isDel <> 1", sql::Values{ext}) || books.recordCount() == 0)
            ext = 0;
    } catch (const sql::Exception&) {
        ext = 0;
    }
    if (ext == 0 && main > 0) {
        try {
            sql::Database& db = OpenSystemDatabase();
            sql::Table books(db.handle(), "tav_wordExBookCatalog", tabledef::tav_wordExBookCatalog);
            if (books.open("bookId == ?", sql::Values{main}) && books.recordCount() > 0)
                return main;
        } catch (const sql::Exception&) {
        }
    }
    return ext;
}

bool TavRunner::SetUserCurBookPhonicsInfo(int bookId, const std::string& name,
                                          const std::string& picUrl) {
    return SetUserBookColumns("tav_user_ext",
                              {{"curBookPhonicsName", name}, {"curBookPhonicsPicUrl", picUrl}},
                              "curBookPhonicsId", bookId);
}

bool TavRunner::SetUserCurBookPhonics(int bookId) {
    return SetUserBookColumns("tav_user_ext", {}, "curBookPhonicsId", bookId);
}

int TavRunner::GetUserCurBookPhonicsInfo(std::string& name, std::string& picUrl) {
    return GetUserBookColumns("tav_user_ext", "curBookPhonicsId",
                              {{"curBookPhonicsName", &name}, {"curBookPhonicsPicUrl", &picUrl}});
}

int TavRunner::GetUserCurBookPhonics() {
    return GetUserBookColumns("tav_user_ext", "curBookPhonicsId", {});
}

bool TavRunner::SetUserCurBookExerciseInfo(int bookId, const std::string& name) {
    return SetUserBookColumns("tav_user_ext", {{"curBookExerciseName", name}}, "curBookExerciseId",
                              bookId);
}

bool TavRunner::SetUserCurBookExercise(int bookId) {
    return SetUserBookColumns("tav_user_ext", {}, "curBookExerciseId", bookId);
}

int TavRunner::GetUserCurBookExerciseInfo(std::string& name) {
    return GetUserBookColumns("tav_user_ext", "curBookExerciseId",
                              {{"curBookExerciseName", &name}});
}

int TavRunner::GetUserCurBookExercise() {
    return GetUserBookColumns("tav_user_ext", "curBookExerciseId", {});
}
