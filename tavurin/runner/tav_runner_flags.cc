// TavRunner: per-user one-time facts (tips shown, tests taken, stages joined), kept by
// UserFlagStore, and the notices' read marks.
#include "database/stores/notice_store.h"
#include "database/stores/user_flag_store.h"
#include "tavurin/runner/result_server_backend.h"
#include "tavurin/runner/tav_runner.h"

namespace {

tavstore::UserFlagStore Flags(TavRunner& runner) {
    return tavstore::UserFlagStore(runner.OpenUserDatabase());
}

bool Absent(TavRunner& runner, const std::string& key) { return Flags(runner).CountOf(key) == 0; }
bool Present(TavRunner& runner, const std::string& key) {
    return Flags(runner).CountOf(key).value_or(0) > 0;
}
bool Insert(TavRunner& runner, const std::string& key) { return Flags(runner).Record(key); }
bool InsertOnce(TavRunner& runner, const std::string& key) { return Flags(runner).RecordOnce(key); }

std::string TestingJump(int testId) { return "testingJump" + std::to_string(testId); }
std::string JoinActivity(int activityId, int stageId) {
    return "joinActivity" + std::to_string(activityId) + "," + std::to_string(stageId);
}

}  // namespace

bool TavRunner::AlreadyShowAnswerTips() { return Insert(*this, "showAnswerTips"); }
bool TavRunner::IsShowListentestTips() { return Absent(*this, "showListentestTips"); }
bool TavRunner::AlreadyShowListentestTips() { return Insert(*this, "showListentestTips"); }
bool TavRunner::IsShowTestHistoryTips() { return Absent(*this, "showTestHistoryTips"); }
bool TavRunner::AlreadyShowTestHistoryTips() { return Insert(*this, "showTestHistoryTips"); }
bool TavRunner::IsShowTestVoiceTips() { return Absent(*this, "showTestVoiceTips"); }
bool TavRunner::AlreadyShowTestVoiceTips() { return Insert(*this, "showTestVoiceTips"); }
bool TavRunner::AlreadyShowQytkOperationTip() { return Insert(*this, "showTestOperationTip"); }
bool TavRunner::AlreadyOnceExitTest(int testId, int paperId) {
    return Insert(*this,
                  "testOnceExit" + std::to_string(testId) + "paperId" + std::to_string(paperId));
}
bool TavRunner::IsShowTestingJump(int testId) { return Present(*this, TestingJump(testId)); }
bool TavRunner::AlreadyTestingOnce(int testId) { return InsertOnce(*this, TestingJump(testId)); }
bool TavRunner::IsShowPrizeNewIcon() { return Absent(*this, "ShowPrizeNewIcon"); }
bool TavRunner::AlreadyShowPrizeNewIcon() { return InsertOnce(*this, "ShowPrizeNewIcon"); }
bool TavRunner::IsUserJoined(int activityId, int stageId) {
    return Present(*this, JoinActivity(activityId, stageId));
}
bool TavRunner::SetUserJoined(int activityId, int stageId) {
    return InsertOnce(*this, JoinActivity(activityId, stageId));
}

int TavRunner::GetUnreadNoticeCount() {
    sql::Database& db = OpenUserDatabase();
    return db.isOpen() ? tavstore::NoticeStore(db).UnreadCount() : 0;
}

bool TavRunner::SetReadNotice(int msgId) {
    sql::Database& db = OpenUserDatabase();
    return db.isOpen() && tavstore::NoticeStore(db).MarkRead(msgId);
}

int TavRunner::GetQytkListNum() {
    ResultServerBackend* server = GetResultServerBackend();
    if (!server) return 0;
    const std::string key = std::to_string(GetSessionKey());
    return server->GetNewTestCount(GetServerBaseUrl(), key, NewUniqueTimeStamp());
}
