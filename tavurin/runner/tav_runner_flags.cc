// TavRunner: per-user one-time facts (UserItems), the stages joined (ActivityRecords), the
// notices' read marks (NoticeStore) and the server's count of new tests.
#include "database/stores/notice_store.h"
#include "tavurin/runner/activity_records.h"
#include "tavurin/runner/result_server_backend.h"
#include "tavurin/runner/tav_runner.h"
#include "tavurin/runner/user_items.h"

// Answers small per-user questions from four places: tips and test marks from userItems_, joined
// stages from activities_, unread notices from the user database, and the count of new tests from
// the server. The first two are plain forwards, the notice methods build a store for each call,
// and only the last needs a session and a server.
bool TavRunner::AlreadyShowAnswerTips() {
    return userItems_.Call(&UserItems::AlreadyShowAnswerTips);
}
bool TavRunner::IsShowListentestTips() { return userItems_.Call(&UserItems::IsShowListentestTips); }
bool TavRunner::AlreadyShowListentestTips() {
    return userItems_.Call(&UserItems::AlreadyShowListentestTips);
}
bool TavRunner::IsShowTestHistoryTips() {
    return userItems_.Call(&UserItems::IsShowTestHistoryTips);
}
bool TavRunner::AlreadyShowTestHistoryTips() {
    return userItems_.Call(&UserItems::AlreadyShowTestHistoryTips);
}
bool TavRunner::IsShowTestVoiceTips() { return userItems_.Call(&UserItems::IsShowTestVoiceTips); }
bool TavRunner::AlreadyShowTestVoiceTips() {
    return userItems_.Call(&UserItems::AlreadyShowTestVoiceTips);
}
bool TavRunner::AlreadyShowQytkOperationTip() {
    return userItems_.Call(&UserItems::AlreadyShowQytkOperationTip);
}
// Marks a test and paper together, while IsShowTestingJump and AlreadyTestingOnce take the test id
// alone.
bool TavRunner::AlreadyOnceExitTest(int testId, int paperId) {
    return userItems_.Call(&UserItems::AlreadyOnceExitTest, testId, paperId);
}
bool TavRunner::IsShowTestingJump(int testId) {
    return userItems_.Call(&UserItems::IsShowTestingJump, testId);
}
bool TavRunner::AlreadyTestingOnce(int testId) {
    return userItems_.Call(&UserItems::AlreadyTestingOnce, testId);
}
bool TavRunner::IsShowPrizeNewIcon() { return userItems_.Call(&UserItems::IsShowPrizeNewIcon); }
bool TavRunner::AlreadyShowPrizeNewIcon() {
    return userItems_.Call(&UserItems::AlreadyShowPrizeNewIcon);
}
bool TavRunner::IsUserJoined(int activityId, int stageId) {
    return activities_.Call(&ActivityRecords::IsUserJoined, activityId, stageId);
}
bool TavRunner::SetUserJoined(int activityId, int stageId) {
    return activities_.Call(&ActivityRecords::SetUserJoined, activityId, stageId);
}

// The store is a temporary over the database opened for this call, so the count belongs to whoever
// is the current user now. Keeping the store in a member would tie it to an earlier user's
// database.
int TavRunner::GetUnreadNoticeCount() {
    return tavstore::NoticeStore(OpenUserDatabase()).UnreadCount();
}

bool TavRunner::SetReadNotice(int msgId) {
    return tavstore::NoticeStore(OpenUserDatabase()).MarkRead(msgId);
}

// A result of 0 can also mean that there is no server backend, so it does not prove that no new
// tests exist. The session call has to stay ahead of the request although its result is unused.
int TavRunner::GetQytkListNum() {
    ResultServerBackend* server = GetResultServerBackend();
    if (!server) return 0;
    GetSessionKey();  // logs in again when the key was dropped; none is sent
    return server->GetNewTestCount(GetServerBaseUrl(), NewUniqueTimeStamp());
}
