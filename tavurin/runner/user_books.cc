// UserRecords: the books the current user works with (main, word-exercise, phonics, exercise),
// kept in the user's rows of the system database. Only the columns of the book set are
// written: the row's other columns belong to other setters, which may run at the same time.
#include "database/stores/catalogue_store.h"
#include "database/stores/user_store.h"
#include "tavurin/httpclient/httpclient_host.h"
#include "tavurin/runner/user_records.h"

using tavstore::UserBook;

namespace {

tavstore::UserStore Users(HttpClientHost& host) {
    return tavstore::UserStore(host.OpenSystemDatabase());
}

int ChosenId(HttpClientHost& host, UserBook book) {
    return static_cast<int>(Users(host).ChosenBook(host.GetCurUserId(), book).bookId);
}

// The book's id (0 when none); the texts that are not null replace the caller's.
int ChosenInfo(HttpClientHost& host, UserBook book, std::string* name, std::string* picUrl) {
    const tavstore::ChosenBookRow chosen = Users(host).ChosenBook(host.GetCurUserId(), book);
    if (chosen.name) *name = *chosen.name;
    if (picUrl && chosen.picUrl) *picUrl = *chosen.picUrl;
    return static_cast<int>(chosen.bookId);
}

bool SetInfo(HttpClientHost& host, UserBook book, int bookId, const std::string& name,
             const std::string& picUrl = "") {
    return Users(host).SetChosenBookInfo(host.GetCurUserId(), book, bookId, name, picUrl);
}

bool SetId(HttpClientHost& host, UserBook book, int bookId) {
    return Users(host).SetChosenBook(host.GetCurUserId(), book, bookId);
}

}  // namespace

void UserRecords::ApplyWordExerciseRule(int bookId) {
    if (tavstore::CatalogueStore(host_.OpenSystemDatabase()).IsWordExBook(bookId))
        SetUserCurBookExt(bookId);
}

// The test and the write are one statement, so a main book chosen meanwhile is never
// overwritten.
void UserRecords::ApplyMainBookRule(int bookId, const std::string* name) {
    Users(host_).SetMainBookIfNone(host_.GetCurUserId(), bookId, name);
}

bool UserRecords::SetUserCurBookInfo(int bookId, const std::string& name) {
    if (!SetInfo(host_, UserBook::Main, bookId, name)) return false;
    ApplyWordExerciseRule(bookId);
    return true;
}

bool UserRecords::SetUserCurBook(int bookId) {
    if (!SetId(host_, UserBook::Main, bookId)) return false;
    ApplyWordExerciseRule(bookId);
    return true;
}

std::string UserRecords::GetUserCurBookName() {
    return Users(host_).ChosenBook(host_.GetCurUserId(), UserBook::Main).name.value_or("");
}

int UserRecords::GetUserCurBook() { return ChosenId(host_, UserBook::Main); }

bool UserRecords::SetUserCurBookExtInfo(int bookId, const std::string& name) {
    if (!SetInfo(host_, UserBook::WordExercise, bookId, name)) return false;
    ApplyMainBookRule(bookId, &name);
    return true;
}

bool UserRecords::SetUserCurBookExt(int bookId) {
    if (!SetId(host_, UserBook::WordExercise, bookId)) return false;
    ApplyMainBookRule(bookId, nullptr);
    return true;
}

int UserRecords::GetUserCurBookExtInfo(std::string& name) {
    return ChosenInfo(host_, UserBook::WordExercise, &name, nullptr);
}

int UserRecords::GetUserCurBookExt() {
    const int main = GetUserCurBook();
    int ext = ChosenId(host_, UserBook::WordExercise);
    // The chosen book counts only while the user's catalogue still lists it.
    if (!tavstore::CatalogueStore(host_.OpenUserDatabase()).IsListedBook(ext)) ext = 0;
    if (ext == 0 && main > 0 &&
        tavstore::CatalogueStore(host_.OpenSystemDatabase()).IsWordExBook(main))
        return main;
    return ext;
}

bool UserRecords::SetUserCurBookPhonicsInfo(int bookId, const std::string& name,
                                            const std::string& picUrl) {
    return SetInfo(host_, UserBook::Phonics, bookId, name, picUrl);
}

bool UserRecords::SetUserCurBookPhonics(int bookId) {
    return SetId(host_, UserBook::Phonics, bookId);
}

int UserRecords::GetUserCurBookPhonicsInfo(std::string& name, std::string& picUrl) {
    return ChosenInfo(host_, UserBook::Phonics, &name, &picUrl);
}

int UserRecords::GetUserCurBookPhonics() { return ChosenId(host_, UserBook::Phonics); }

bool UserRecords::SetUserCurBookExerciseInfo(int bookId, const std::string& name) {
    return SetInfo(host_, UserBook::Exercise, bookId, name);
}

bool UserRecords::SetUserCurBookExercise(int bookId) {
    return SetId(host_, UserBook::Exercise, bookId);
}

int UserRecords::GetUserCurBookExerciseInfo(std::string& name) {
    return ChosenInfo(host_, UserBook::Exercise, &name, nullptr);
}

int UserRecords::GetUserCurBookExercise() { return ChosenId(host_, UserBook::Exercise); }
