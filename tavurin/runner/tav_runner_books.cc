// TavRunner: the books the current user works with, kept by UserRecords.
#include "tavurin/runner/tav_runner.h"
#include "tavurin/runner/user_records.h"

bool TavRunner::SetUserCurBookInfo(int bookId, const std::string& name) {
    return userRecords_->SetUserCurBookInfo(bookId, name);
}
bool TavRunner::SetUserCurBook(int bookId) { return userRecords_->SetUserCurBook(bookId); }
std::string TavRunner::GetUserCurBookName() { return userRecords_->GetUserCurBookName(); }
int TavRunner::GetUserCurBook() { return userRecords_->GetUserCurBook(); }
bool TavRunner::SetUserCurBookExtInfo(int bookId, const std::string& name) {
    return userRecords_->SetUserCurBookExtInfo(bookId, name);
}
bool TavRunner::SetUserCurBookExt(int bookId) { return userRecords_->SetUserCurBookExt(bookId); }
int TavRunner::GetUserCurBookExtInfo(std::string& name) {
    return userRecords_->GetUserCurBookExtInfo(name);
}
int TavRunner::GetUserCurBookExt() { return userRecords_->GetUserCurBookExt(); }
bool TavRunner::SetUserCurBookPhonicsInfo(int bookId, const std::string& name,
                                          const std::string& picUrl) {
    return userRecords_->SetUserCurBookPhonicsInfo(bookId, name, picUrl);
}
bool TavRunner::SetUserCurBookPhonics(int bookId) {
    return userRecords_->SetUserCurBookPhonics(bookId);
}
int TavRunner::GetUserCurBookPhonicsInfo(std::string& name, std::string& picUrl) {
    return userRecords_->GetUserCurBookPhonicsInfo(name, picUrl);
}
int TavRunner::GetUserCurBookPhonics() { return userRecords_->GetUserCurBookPhonics(); }
bool TavRunner::SetUserCurBookExerciseInfo(int bookId, const std::string& name) {
    return userRecords_->SetUserCurBookExerciseInfo(bookId, name);
}
bool TavRunner::SetUserCurBookExercise(int bookId) {
    return userRecords_->SetUserCurBookExercise(bookId);
}
int TavRunner::GetUserCurBookExerciseInfo(std::string& name) {
    return userRecords_->GetUserCurBookExerciseInfo(name);
}
int TavRunner::GetUserCurBookExercise() { return userRecords_->GetUserCurBookExercise(); }
