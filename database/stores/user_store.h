#pragma once
// UserStore: the accounts remembered on this machine and each user's profile and chosen books
// (tav_user, tav_user_ext and the last login of tav_system, in sys.db). Made over the opened
// system database; it keeps nothing between calls. Used by the thread that made it; writers of
// different columns of one user's row may run at the same time, so every update writes only
// its own columns. A database error is a false or empty answer.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/sql_database.h"
#include "database/stores/store_transaction.h"

namespace tavstore {

// What a login writes of the user (texts in UTF-8; the password as it is kept at rest).
struct LoginUserRow {
    int64_t userId = 0;
    std::string username;
    std::string userNames;
    std::string pwd;
    std::string picurl;
    std::string gradeName;
    std::string area;
    std::string className;
    bool isRememberMe = false;
};

// One remembered account of the login list.
struct RememberedUserRow {
    int64_t userId = 0;
    std::string username;
    std::string pwd;  // as kept at rest
    bool isRememberMe = false;
};

struct LoginListRows {
    int64_t lastLoginUserId = 0;  // 0 when none is recorded
    std::vector<RememberedUserRow> users;
};

// The profile a page shows of the current user.
struct UserProfileRow {
    std::string userNames;
    std::string picurl;
    std::string gradeName;
    std::string area;
    std::string className;
};

// The books a user works with: each is an id and its display texts.
enum class UserBook { Main, WordExercise, Phonics, Exercise };

struct ChosenBookRow {
    int64_t bookId = 0;                 // 0 when none (or null)
    std::optional<std::string> name;    // nothing when null
    std::optional<std::string> picUrl;  // phonics only; nothing when null
};

class UserStore {
  public:
    explicit UserStore(sql::Database& db) : db_(db) {}

    // Writes the login's columns into the user's row, or adds the row (no book, empty time
    // stamps) with its tav_user_ext row when the user is new. True when the rows were written.
    bool SaveLogin(const LoginUserRow& user);

    // The remembered accounts in stored order and the last login, read as one state of the
    // file; nothing on a database error.
    std::optional<LoginListRows> LoginList();
    // Records the last login (adds tav_system's row when there is none).
    void SetLastLoginUserId(int64_t userId);

    // The user's profile: nothing in `*profile` when the user has no row; false on a database
    // error.
    bool ReadProfile(int64_t userId, std::optional<UserProfileRow>* profile);
    // Starts the user's catalogue state afresh: no main book, empty catalogue time stamps.
    void ResetCatalogueState(int64_t userId);
    // Forgets the remembered password.
    void ForgetPassword(int64_t userId);

    // The synchronisation time stamps: the machine-wide ones in the first row of tav_system,
    // the others in a user's row of tav_user or tav_user_ext, which the login creates (a stamp
    // never adds a user row). `table` is "tav_system", "tav_user" or "tav_user_ext"; any other
    // names nothing, and a column the table's definition does not name is not written. The user
    // id is not used for tav_system. Texts in UTF-8. Both throw StoreError when the database is
    // closed. Writers of different stamps of one row may run at the same time: each writes only
    // its column.
    // The stamp ("" when null, or when the table or row is missing).
    std::string Stamp(const std::string& table, const std::string& column, int64_t userId);
    // Writes the stamp into the user's row, or into the first tav_system row (adding one when
    // there is none).
    void SetStamp(const std::string& table, const std::string& column, int64_t userId,
                  const std::string& stamp);

    // Writes the book's id, and with `texts` its name (and for phonics its picture), into the
    // user's row; false when the user has no row.
    bool SetChosenBook(int64_t userId, UserBook book, int64_t bookId);
    bool SetChosenBookInfo(int64_t userId, UserBook book, int64_t bookId, const std::string& name,
                           const std::string& picUrl = "");
    ChosenBookRow ChosenBook(int64_t userId, UserBook book);
    // Makes the book the main book, with the name when given, only while the user has none;
    // the test and the write are one statement.
    void SetMainBookIfNone(int64_t userId, int64_t bookId, const std::string* name);

  private:
    bool SetBookColumns(int64_t userId, UserBook book, int64_t bookId,
                        const std::vector<std::string>* texts);

    sql::Database& db_;
};

}  // namespace tavstore
