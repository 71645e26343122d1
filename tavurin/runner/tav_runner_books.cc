// TavRunner: the books the current user works with (main, word-exercise, phonics, exercise),
// kept in the user's rows of the system database (UserStore). Setters never add a row: the
// login creates them. Only the columns of the book set are written: the row's other columns
// belong to other setters, which may run at the same time.
#include "database/stores/catalogue_store.h"
#include "database/stores/user_store.h"
#include "tavurin/runner/tav_runner.h"

using tavstore::UserBook;

namespace {

tavstore::UserStore Users(TavRunner& runner) {
    return tavstore::UserStore(runner.OpenSystemDatabase());
}

int64_t UserId(const TavRunner& runner) { return runner.GetCurUserId(); }

int ChosenId(TavRunner& runner, UserBook book) {
    return static_cast<int>(Users(runner).ChosenBook(UserId(runner), book).bookId);
}

// The book's id (0 when none); the texts that are not null replace the caller's.
int ChosenInfo(TavRunner& runner, UserBook book, std::string* name, std::string* picUrl) {
    const tavstore::ChosenBookRow chosen = Users(runner).ChosenBook(UserId(runner), book);
    if (chosen.name) *name = *chosen.name;
    if (picUrl && chosen.picUrl) *picUrl = *chosen.picUrl;
    return static_cast<int>(chosen.bookId);
}

}  // namespace

// A main book that is also a word-exercise book becomes the word-exercise book too.
void TavRunner::ApplyWordExerciseRule(int bookId) {
    if (tavstore::CatalogueStore(OpenSystemDatabase()).IsWordExBook(bookId))
        SetUserCurBookExt(bookId);
}

// A word-exercise book chosen while there is no main book becomes the main book too. The test
// and the write are one statement, so a main book chosen meanwhile is never overwritten.
void TavRunner::ApplyMainBookRule(int bookId, const std::string* name) {
    Users(*this).SetMainBookIfNone(UserId(*this), bookId, name);
}

bool TavRunner::SetUserCurBookInfo(int bookId, const std::string& name) {
    if (!Users(*this).SetChosenBookInfo(UserId(*this), UserBook::Main, bookId, name)) return false;
    ApplyWordExerciseRule(bookId);
    return true;
}

bool TavRunner::SetUserCurBook(int bookId) {
    if (!Users(*this).SetChosenBook(UserId(*this), UserBook::Main, bookId)) return false;
    ApplyWordExerciseRule(bookId);
    return true;
}

std::string TavRunner::GetUserCurBookName() {
    return Users(*this).ChosenBook(UserId(*this), UserBook::Main).name.value_or("");
}

int TavRunner::GetUserCurBook() { return ChosenId(*this, UserBook::Main); }

bool TavRunner::SetUserCurBookExtInfo(int bookId, const std::string& name) {
    if (!Users(*this).SetChosenBookInfo(UserId(*this), UserBook::WordExercise, bookId, name))
        return false;
    ApplyMainBookRule(bookId, &name);
    return true;
}

bool TavRunner::SetUserCurBookExt(int bookId) {
    if (!Users(*this).SetChosenBook(UserId(*this), UserBook::WordExercise, bookId)) return false;
    ApplyMainBookRule(bookId, nullptr);
    return true;
}

int TavRunner::GetUserCurBookExtInfo(std::string& name) {
    return ChosenInfo(*this, UserBook::WordExercise, &name, nullptr);
}

int TavRunner::GetUserCurBookExt() {
    const int main = GetUserCurBook();
    int ext = ChosenId(*this, UserBook::WordExercise);
    // The chosen book counts only while the user's catalogue still lists it.
    if (!tavstore::CatalogueStore(OpenUserDatabase()).IsListedBook(ext)) ext = 0;
    if (ext == 0 && main > 0 && tavstore::CatalogueStore(OpenSystemDatabase()).IsWordExBook(main))
        return main;
    return ext;
}

bool TavRunner::SetUserCurBookPhonicsInfo(int bookId, const std::string& name,
                                          const std::string& picUrl) {
    return Users(*this).SetChosenBookInfo(UserId(*this), UserBook::Phonics, bookId, name, picUrl);
}

bool TavRunner::SetUserCurBookPhonics(int bookId) {
    return Users(*this).SetChosenBook(UserId(*this), UserBook::Phonics, bookId);
}

int TavRunner::GetUserCurBookPhonicsInfo(std::string& name, std::string& picUrl) {
    return ChosenInfo(*this, UserBook::Phonics, &name, &picUrl);
}

int TavRunner::GetUserCurBookPhonics() { return ChosenId(*this, UserBook::Phonics); }

bool TavRunner::SetUserCurBookExerciseInfo(int bookId, const std::string& name) {
    return Users(*this).SetChosenBookInfo(UserId(*this), UserBook::Exercise, bookId, name);
}

bool TavRunner::SetUserCurBookExercise(int bookId) {
    return Users(*this).SetChosenBook(UserId(*this), UserBook::Exercise, bookId);
}

int TavRunner::GetUserCurBookExerciseInfo(std::string& name) {
    return ChosenInfo(*this, UserBook::Exercise, &name, nullptr);
}

int TavRunner::GetUserCurBookExercise() { return ChosenId(*this, UserBook::Exercise); }
