// TavRunner: the books the current user works with, kept by UserRecords.
#include "tavurin/runner/tav_runner.h"
#include "tavurin/runner/user_records.h"

// Sets and reads the current book in four parallel groups: the plain one, Ext, Phonics and
// Exercise. Each group has a setter by id alone, a setter that also takes a name, and getters, and
// each method calls its namesake in UserRecords, so a value set in one group should be read with
// the getters of that group.
bool TavRunner::SetUserCurBookInfo(int bookId, const std::string& name) {
    return userRecords_.Call(&UserRecords::SetUserCurBookInfo, bookId, name);
}
bool TavRunner::SetUserCurBook(int bookId) {
    return userRecords_.Call(&UserRecords::SetUserCurBook, bookId);
}
// The plain group returns its name directly; the other three hand it out through a reference
// parameter beside the returned int.
std::string TavRunner::GetUserCurBookName() {
    return userRecords_.Call(&UserRecords::GetUserCurBookName);
}
int TavRunner::GetUserCurBook() { return userRecords_.Call(&UserRecords::GetUserCurBook); }
bool TavRunner::SetUserCurBookExtInfo(int bookId, const std::string& name) {
    return userRecords_.Call(&UserRecords::SetUserCurBookExtInfo, bookId, name);
}
bool TavRunner::SetUserCurBookExt(int bookId) {
    return userRecords_.Call(&UserRecords::SetUserCurBookExt, bookId);
}
// name is an output: the caller's own string has to reach UserRecords by reference, as a copy on
// the way would lose the result.
int TavRunner::GetUserCurBookExtInfo(std::string& name) {
    return userRecords_.Call(&UserRecords::GetUserCurBookExtInfo, name);
}
int TavRunner::GetUserCurBookExt() { return userRecords_.Call(&UserRecords::GetUserCurBookExt); }
bool TavRunner::SetUserCurBookPhonicsInfo(int bookId, const std::string& name,
                                          const std::string& picUrl) {
    return userRecords_.Call(&UserRecords::SetUserCurBookPhonicsInfo, bookId, name, picUrl);
}
bool TavRunner::SetUserCurBookPhonics(int bookId) {
    return userRecords_.Call(&UserRecords::SetUserCurBookPhonics, bookId);
}
// Both outputs are strings, name first and picture URL second; swapping them compiles and mixes
// them up.
int TavRunner::GetUserCurBookPhonicsInfo(std::string& name, std::string& picUrl) {
    return userRecords_.Call(&UserRecords::GetUserCurBookPhonicsInfo, name, picUrl);
}
int TavRunner::GetUserCurBookPhonics() {
    return userRecords_.Call(&UserRecords::GetUserCurBookPhonics);
}
bool TavRunner::SetUserCurBookExerciseInfo(int bookId, const std::string& name) {
    return userRecords_.Call(&UserRecords::SetUserCurBookExerciseInfo, bookId, name);
}
bool TavRunner::SetUserCurBookExercise(int bookId) {
    return userRecords_.Call(&UserRecords::SetUserCurBookExercise, bookId);
}
int TavRunner::GetUserCurBookExerciseInfo(std::string& name) {
    return userRecords_.Call(&UserRecords::GetUserCurBookExerciseInfo, name);
}
int TavRunner::GetUserCurBookExercise() {
    return userRecords_.Call(&UserRecords::GetUserCurBookExercise);
}
