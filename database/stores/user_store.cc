/*
 * Reads and writes the account rows of tav_user and tav_user_ext and the first row of tav_system.
 * The updates name just the columns they change and bind the user id last, for the where clause.
 * SaveLogin is what adds a user's rows; the setters for books and for a user's stamps change a row
 * that is there and add none, so they take effect once a login has been saved. Stamp and SetStamp
 * let database exceptions reach their caller, while the calls with a catch log or report them and
 * return an empty or false answer, or simply return.
 */
#include "database/stores/user_store.h"

#include <functional>

#include "common/log_helper.h"
#include "database/sql_table.h"
#include "database/stores/store_cells.h"
#include "database/stores/store_transaction.h"
#include "database/table_definitions.h"

namespace tavstore {

namespace {

// The time stamps of tav_user that a fresh catalogue state empties (and a new user starts with).
constexpr const char* kUserTimeStamps[] = {"bookCatalogTimeStamp", "partAbcCatalogTimeStamp",
                                           "testCatalogTimeStamp", "taskListTimeStamp",
                                           "taskRemarkTimeStamp",  "resultListTimeStamp",
                                           "evaluationTimeStamp",  "testHistoryTimeStamp"};

// Where one kind of book is kept: its table with the definition, and the columns of its id, name
// and picture. It lets SetBookColumns and ChosenBook serve the four kinds with the same code.
struct BookColumns {
    const char* table;
    const sql::Field* definition;
    const char* id;
    const char* name;
    const char* picUrl;  // nullptr but for phonics
};

// The main book is in tav_user; the other three share the user's one row of tav_user_ext, each in
// its own columns, so choosing a phonics book leaves the exercise book as it was.
BookColumns ColumnsOf(UserBook book) {
    switch (book) {
        case UserBook::Main:
            return {"tav_user", tabledef::tav_user, "curBookId", "curBookName", nullptr};
        case UserBook::WordExercise:
            return {"tav_user_ext", tabledef::tav_user_ext, "curBookExtId", "curBookNameExt",
                    nullptr};
        case UserBook::Phonics:
            return {"tav_user_ext", tabledef::tav_user_ext, "curBookPhonicsId",
                    "curBookPhonicsName", "curBookPhonicsPicUrl"};
        case UserBook::Exercise:
            break;
    }
    // Exercise breaks out of the switch to this return, which also gives the function an answer
    // for a value outside the enum.
    return {"tav_user_ext", tabledef::tav_user_ext, "curBookExerciseId", "curBookExerciseName",
            nullptr};
}

// Limits which tables Stamp and SetStamp can reach by name: both give up on nullptr before a table
// object is made. The comparison is exact, so a name in other letter case is not found. A further
// table with stamps needs a line here.
const sql::Field* DefinitionOf(const std::string& table) {
    if (table == "tav_system") return tabledef::tav_system;
    if (table == "tav_user") return tabledef::tav_user;
    if (table == "tav_user_ext") return tabledef::tav_user_ext;
    return nullptr;
}

// Writes one column of the first tav_system row, alone, adding the row when there is none.
// Throws StoreError when the database is closed.
void SetSystemColumn(sql::Database& db, const std::string& column, const sql::Param& value,
                     const std::function<void(sql::Record&)>& fillNew) {
    sql::Table system(db.handle(), "tav_system", tabledef::tav_system);
    if (!system.exists()) return;
    // The update is tried first, and a row is added just when it succeeded and touched nothing. In
    // an empty table min(_ID) is NULL, so the condition matches no row and changes() is 0. A
    // failed update adds no row, as there may well be one already. With rows 3 and 5 present, row
    // 3 alone is written.
    if (system.updateColumns({column}, "_ID == (select min(_ID) from tav_system)",
                             sql::Values{value}) &&
        system.changes() == 0) {
        sql::Record row(system.fields());
        fillNew(row);
        system.addRecord(&row);
    }
}

}  // namespace

bool UserStore::SaveLogin(const LoginUserRow& login) {
    // The user row and its extra row are written together or not at all; a look-up that fails
    // is a failure, not an absent row that would be inserted a second time.
    return StoreTransaction::Run(db_, [&] {
        sql::Table user(db_.handle(), "tav_user", tabledef::tav_user);
        const int64_t users = user.countRecords("userId == ?", sql::Values{login.userId}, 1);
        if (users < 0) return false;
        bool written = false;
        if (users == 0) {
            sql::Record row(user.fields());
            row.setInteger("userId", login.userId);
            row.setString("username", login.username);
            row.setString("userNames", login.userNames);
            row.setString("pwd", login.pwd);
            row.setString("picurl", login.picurl);
            row.setString("gradeName", login.gradeName);
            row.setString("area", login.area);
            row.setString("className", login.className);
            row.setBool("isRememberMe", login.isRememberMe);
            // Book 0 stands for no book: SetMainBookIfNone takes 0 or less as free, so the first
            // book offered to a new user can become the main one.
            row.setInteger("curBookId", 0);
            for (const char* stamp : kUserTimeStamps) row.setString(stamp, "");
            written = user.addRecord(&row);
        } else {
            // An existing row gets only the login's own columns: its books and time stamps
            // belong to other setters, which may write them at the same time.
            written =
                user.updateColumns({"username", "userNames", "pwd", "picurl", "gradeName", "area",
                                    "className", "isRememberMe"},
                                   "userId == ?",
                                   sql::Values{login.username, login.userNames, login.pwd,
                                               login.picurl, login.gradeName, login.area,
                                               login.className, login.isRememberMe, login.userId});
        }

        // The extra row is looked for whether or not the user row was new, so a user with a row in
        // tav_user and none in tav_user_ext gets the missing one at this login. An extra row that
        // exists is left untouched, since a login has no columns there.
        sql::Table ext(db_.handle(), "tav_user_ext", tabledef::tav_user_ext);
        const int64_t exts = ext.countRecords("userId == ?", sql::Values{login.userId}, 1);
        if (exts < 0) return false;
        if (exts == 0) {
            sql::Record row(ext.fields());
            row.setInteger("userId", login.userId);
            row.setInteger("curBookExtId", 0);
            row.setInteger("curBookPhonicsId", 0);
            row.setString("filmTrackCatalogTimeStamp", "");
            row.setString("filmSharedTrackTimeStamp", "");
            written = ext.addRecord(&row) && written;
        }
        // True needs both writes: the insert above is combined with the earlier `written`, so a
        // good extra row cannot hide a failed user row.
        return written;
    });
}

std::optional<LoginListRows> UserStore::LoginList() {
    if (!db_.isOpen()) return std::nullopt;
    try {
        // One read transaction for both tables: the last user and the list come from the same
        // state of the file, and the file is locked and checked once instead of per statement.
        sql::Transaction snapshot(db_, sql::Transaction::Mode::Deferred);
        // A missing table leaves its part at the default, 0 for the last login or an empty list,
        // and the call still gives an answer. A machine without accounts is therefore told apart
        // from a database error, which gives nullopt.
        LoginListRows list;
        sql::Table system(db_.handle(), "tav_system", tabledef::tav_system);
        if (system.exists() && system.openFirst("", "", sql::Values{}) && system.recordCount() > 0)
            list.lastLoginUserId = cells::Integer(system.getTopRecord(), "lastLoginUserId");
        sql::Table user(db_.handle(), "tav_user", tabledef::tav_user);
        if (user.exists() && user.open()) {
            for (int i = 0; i < user.recordCount(); ++i) {
                const sql::Record* row = user.getRecord(i);
                list.users.push_back({cells::Integer(row, "userId"), cells::Text(row, "username"),
                                      cells::Text(row, "pwd"), cells::Flag(row, "isRememberMe")});
            }
        }
        // The rows are already copied into `list` and nothing was written, so the outcome of this
        // commit cannot change the answer.
        snapshot.tryCommit();
        return list;
    } catch (const sql::Exception& e) {
        TAV_LOG_ONCE("%s", e.message().c_str());
        return std::nullopt;
    }
}

void UserStore::SetLastLoginUserId(int64_t userId) {
    if (!db_.isOpen()) return;
    try {
        // The id is passed as the value of the update and again through the lambda, which fills a
        // first row, so both ways store the same number. The lambda may capture by reference
        // because SetSystemColumn calls it before returning.
        SetSystemColumn(db_, "lastLoginUserId", userId,
                        [&](sql::Record& row) { row.setInteger("lastLoginUserId", userId); });
    } catch (const sql::Exception& e) {
        TAV_LOG_ONCE("%s", e.message().c_str());
    }
}

bool UserStore::ReadProfile(int64_t userId, std::optional<UserProfileRow>* profile) {
    // Emptied before the first return, so that no way out, an error included, leaves an earlier
    // user's profile in place. `profile` itself must not be null.
    profile->reset();
    if (!db_.isOpen()) return false;
    try {
        sql::Table user(db_.handle(), "tav_user", tabledef::tav_user);
        if (user.exists() && user.openFirst("userId == ?", "", sql::Values{userId}) &&
            user.recordCount() > 0) {
            const sql::Record* row = user.getTopRecord();
            *profile = UserProfileRow{cells::Text(row, "userNames"), cells::Text(row, "picurl"),
                                      cells::Text(row, "gradeName"), cells::Text(row, "area"),
                                      cells::Text(row, "className")};
        }
        return true;
    } catch (const sql::Exception& e) {
        TAV_LOG_ONCE("%s", e.message().c_str());
        return false;
    }
}

void UserStore::ResetCatalogueState(int64_t userId) {
    if (!db_.isOpen()) return;
    try {
        sql::Table user(db_.handle(), "tav_user", tabledef::tav_user);
        // Columns and values grow in step: curBookId takes 0, each of the eight stamps takes "",
        // and the user id follows for the where clause, which makes 9 columns and 10 values. A
        // column added without its value would move the user id into a column's place.
        std::vector<std::string> columns{"curBookId"};
        sql::Values values{0};
        for (const char* column : kUserTimeStamps) {
            columns.emplace_back(column);
            values.emplace_back("");
        }
        values.emplace_back(userId);
        user.updateColumns(columns, "userId == ?", values);
        sql::Table ext(db_.handle(), "tav_user_ext", tabledef::tav_user_ext);
        // Of the extra row just this stamp is emptied; the books kept there stay chosen.
        ext.updateColumns({"filmSharedTrackTimeStamp"}, "userId == ?", sql::Values{"", userId});
    } catch (const sql::Exception& e) {
        TAV_LOG_ONCE("%s", e.message().c_str());
    }
}

void UserStore::ForgetPassword(int64_t userId) {
    if (!db_.isOpen()) return;
    try {
        sql::Table user(db_.handle(), "tav_user", tabledef::tav_user);
        if (!user.exists()) return;
        // The row stays and its password becomes empty, so the account still appears in LoginList.
        user.updateColumns({"pwd"}, "userId == ?", sql::Values{"", userId});
    } catch (const sql::Exception& e) {
        // The pupil changed the password, and the old one stays remembered.
        TAV_REPORT_ONCE("the remembered password is not forgotten: %s", e.message().c_str());
    }
}

std::string UserStore::Stamp(const std::string& table, const std::string& column, int64_t userId) {
    const sql::Field* definition = DefinitionOf(table);
    if (!definition) return "";
    sql::Table stamps(db_.handle(), table, definition);
    if (!stamps.exists()) return "";
    // The row of tav_system belongs to no user, so it is opened without a condition and `userId`
    // is ignored; the other two tables are searched by it.
    const bool loaded = table == "tav_system"
                            ? stamps.openFirst("", "", sql::Values{})
                            : stamps.openFirst("userId == ?", "", sql::Values{userId});
    // A failed load gives "" just as an absent row does, so the caller cannot tell the two apart
    // from a stamp that is empty.
    if (!loaded || stamps.recordCount() == 0) return "";
    return cells::Text(*stamps.getTopRecord(), column.c_str());
}

void UserStore::SetStamp(const std::string& table, const std::string& column, int64_t userId,
                         const std::string& stamp) {
    const sql::Field* definition = DefinitionOf(table);
    if (!definition) return;
    if (table == "tav_system") {
        SetSystemColumn(db_, column, stamp,
                        [&](sql::Record& row) { row.setString(column, stamp); });
        return;
    }
    sql::Table stamps(db_.handle(), table, definition);
    if (!stamps.exists()) return;
    // The stamp is bound first and the id second, in the order of the statement. For a user
    // without a row the update matches nothing and the call returns as usual.
    stamps.updateColumns({column}, "userId == ?", sql::Values{stamp, userId});
}

// Serves SetChosenBook, which passes no texts and so changes the id alone, and SetChosenBookInfo,
// which passes the name at [0] and the picture at [1]. For phonics with book 7 the columns are
// curBookPhonicsId, curBookPhonicsName and curBookPhonicsPicUrl, and the values are 7, the name,
// the picture and then the user id. Phonics needs both entries in `texts`; the other kinds do not
// read [1].
bool UserStore::SetBookColumns(int64_t userId, UserBook book, int64_t bookId,
                               const std::vector<std::string>* texts) {
    if (!db_.isOpen()) return false;
    const BookColumns c = ColumnsOf(book);
    try {
        sql::Table users(db_.handle(), c.table, c.definition);
        if (!users.exists()) return false;
        std::vector<std::string> columns{c.id};
        sql::Values values{bookId};
        if (texts) {
            columns.emplace_back(c.name);
            values.emplace_back((*texts)[0]);
            if (c.picUrl) {
                columns.emplace_back(c.picUrl);
                values.emplace_back((*texts)[1]);
            }
        }
        values.emplace_back(userId);
        // An update that matches no row still succeeds, so changes() is what separates a stored
        // choice from a user without a row.
        return users.updateColumns(columns, "userId == ?", values) && users.changes() > 0;
    } catch (const sql::Exception& e) {
        TAV_LOG_ONCE("%s", e.message().c_str());
        return false;
    }
}

bool UserStore::SetChosenBook(int64_t userId, UserBook book, int64_t bookId) {
    return SetBookColumns(userId, book, bookId, nullptr);
}

bool UserStore::SetChosenBookInfo(int64_t userId, UserBook book, int64_t bookId,
                                  const std::string& name, const std::string& picUrl) {
    // Both texts are passed whatever the book. For phonics, leaving out `picUrl` means its default
    // "" is written over the stored picture.
    const std::vector<std::string> texts{name, picUrl};
    return SetBookColumns(userId, book, bookId, &texts);
}

ChosenBookRow UserStore::ChosenBook(int64_t userId, UserBook book) {
    ChosenBookRow chosen;
    if (!db_.isOpen()) return chosen;
    const BookColumns c = ColumnsOf(book);
    try {
        sql::Table users(db_.handle(), c.table, c.definition);
        if (!users.exists() || !users.openFirst("userId == ?", "", sql::Values{userId}) ||
            users.recordCount() == 0) {
            return chosen;
        }
        const sql::Record* row = users.getTopRecord();
        chosen.name = cells::OptionalText(row, c.name);
        if (c.picUrl) chosen.picUrl = cells::OptionalText(row, c.picUrl);
        chosen.bookId = cells::Integer(row, c.id);
    } catch (const sql::Exception& e) {
        TAV_LOG_ONCE("%s", e.message().c_str());
        // `chosen` may already hold the name when a later read throws, so a fresh row is returned:
        // the caller gets the whole book or none.
        return ChosenBookRow{};
    }
    return chosen;
}

void UserStore::SetMainBookIfNone(int64_t userId, int64_t bookId, const std::string* name) {
    if (!db_.isOpen()) return;
    try {
        sql::Table users(db_.handle(), "tav_user", tabledef::tav_user);
        if (!users.exists()) return;
        // NULL needs its own test, because NULL <= 0 is not true in SQL and such a row would be
        // passed over. A row with curBookId 12 does not match and keeps its book; one with 0 or
        // NULL takes the new id.
        const char* where = "userId == ? AND (curBookId IS NULL OR curBookId <= 0)";
        if (name)
            users.updateColumns({"curBookId", "curBookName"}, where,
                                sql::Values{bookId, *name, userId});
        else
            users.updateColumns({"curBookId"}, where, sql::Values{bookId, userId});
    } catch (const sql::Exception& e) {
        TAV_LOG_ONCE("%s", e.message().c_str());
    }
}

}  // namespace tavstore
