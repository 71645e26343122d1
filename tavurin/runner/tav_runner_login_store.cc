// TavRunner: the accounts remembered on this machine and the profile of the current user, kept
// by UserRecords.
#include "tavurin/runner/tav_runner.h"
#include "tavurin/runner/user_records.h"

std::string TavRunner::ProtectPassword(const std::string& password) {
    return UserRecords::ProtectPassword(password);
}

std::string TavRunner::UnprotectPassword(const std::string& stored) {
    return UserRecords::UnprotectPassword(stored);
}

std::string TavRunner::GetLoginInfo() { return userRecords_.Call(&UserRecords::GetLoginInfo); }

void TavRunner::SetLastLoginUserId(int userId) {
    userRecords_.Call(&UserRecords::SetLastLoginUserId, userId);
}

std::string TavRunner::GetCurUserInfo() { return userRecords_.Call(&UserRecords::GetCurUserInfo); }

void TavRunner::UserPasswordChange() { userRecords_.Call(&UserRecords::UserPasswordChange); }
