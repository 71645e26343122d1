#pragma once
// UserRecords: what sys.db keeps of the pupils of this machine (UserStore): the remembered
// logins, the current user's profile and the once-per-version reset of its catalogue state,
// the books the current user works with, and the synchronisation time stamps. The current
// user, the program folder and the databases come from the host; nothing is kept between
// calls.
//
// Threads: any thread; no lock of its own. Each call opens its store over the host's system
// database, and every writer writes only its own columns of a user's row, so writers of
// different columns may run at the same time. Answers are the failure values (false, 0, "")
// when the database is closed (always so in the renderer process).
#include <string>

class HttpClientHost;

class UserRecords {
  public:
    // The synchronisation time stamps: the machine-wide one of tav_system and the current
    // user's ones of tav_user and tav_user_ext.
    enum class Stamp {
        kZipLog,
        kBookExercise,
        kPartAbcCatalog,
        kTestCatalog,
        kTestHistory,
        kFilmTrackCatalog,
    };

    explicit UserRecords(HttpClientHost& host) : host_(host) {}
    UserRecords(const UserRecords&) = delete;
    UserRecords& operator=(const UserRecords&) = delete;

    // The stored form of a remembered password: protected with the user's data protection
    // (hex); the plain text when protection is not available.
    static std::string ProtectPassword(const std::string& password);
    // The password of a stored value: unprotected, or the value itself when it is not a
    // protected text (rows stored in plain text stay readable).
    static std::string UnprotectPassword(const std::string& stored);

    // {"userList":{…},"pwdList":{…},"lastLoginUserName":"…"} (system code page); "" when the
    // accounts cannot be read.
    std::string GetLoginInfo();
    void SetLastLoginUserId(int userId);
    // The current user's profile as JSON ("{}" without a row, "" on a database error); also
    // runs the once-per-version reset of the user's catalogue state.
    std::string GetCurUserInfo();
    // Forgets the current user's remembered password.
    void UserPasswordChange();

    // The current user's books. A main book that is also a word-exercise book becomes the
    // word-exercise book too; a word-exercise book chosen while there is no main book becomes
    // the main book too. Setters never add a row (the login creates it): false without one.
    bool SetUserCurBookInfo(int bookId, const std::string& name);
    bool SetUserCurBook(int bookId);
    std::string GetUserCurBookName();
    int GetUserCurBook();
    bool SetUserCurBookExtInfo(int bookId, const std::string& name);
    bool SetUserCurBookExt(int bookId);
    int GetUserCurBookExtInfo(std::string& name);
    // The chosen word-exercise book while the user's catalogue lists it, else the main book
    // when that is a word-exercise book, else 0.
    int GetUserCurBookExt();
    bool SetUserCurBookPhonicsInfo(int bookId, const std::string& name, const std::string& picUrl);
    bool SetUserCurBookPhonics(int bookId);
    int GetUserCurBookPhonicsInfo(std::string& name, std::string& picUrl);
    int GetUserCurBookPhonics();
    bool SetUserCurBookExerciseInfo(int bookId, const std::string& name);
    bool SetUserCurBookExercise(int bookId);
    int GetUserCurBookExerciseInfo(std::string& name);
    int GetUserCurBookExercise();

    // A time stamp (system code page); "" when unset or unreadable.
    std::string GetTimeStamp(Stamp stamp);
    // Writes only the stamp's column; a user stamp needs the user's row.
    void SetTimeStamp(Stamp stamp, const std::string& text);

  private:
    void ApplyWordExerciseRule(int bookId);
    void ApplyMainBookRule(int bookId, const std::string* name);

    HttpClientHost& host_;
};
