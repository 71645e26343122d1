// TavRunner: per-user one-time facts (tips shown, tests taken, stages joined) as items of
// tav_initializeInfo.
#include "database/sql_table.h"
#include "database/table_definitions.h"
#include "tavurin/runner/result_server_backend.h"
#include "tavurin/runner/tav_runner.h"

namespace {

enum class Op { Count, Insert, InsertIfMissing };

// The number of rows of the item (Count), or the writer's result; -1 when the database is
// not open or an error occurred.
int ItemOp(TavRunner& runner, const std::string& key, Op op) {
    sql::Database& db = runner.OpenUserDatabase();
    if (!db.isOpen()) return -1;
    try {
        sql::Table items(db.handle(), "tav_initializeInfo", tabledef::tav_initializeInfo);
        if (!items.exists()) items.create();
        if (op != Op::Insert) {
            const int count =
                items.open("initItem == ?", sql::Values{key}) ? items.recordCount() : 0;
            if (op == Op::Count) return count;
            if (count > 0) return 1;
        }
        sql::Record row(items.fields());
        row.setString("initItem", key);
        row.setString("initValue", "true");
        return items.addRecord(&row) ? 1 : 0;
    } catch (const sql::Exception&) {
        return -1;
    }
}

bool Absent(TavRunner& runner, const std::string& key) {
    return ItemOp(runner, key, Op::Count) == 0;
}
bool Present(TavRunner& runner, const std::string& key) {
    return ItemOp(runner, key, Op::Count) > 0;
}
bool Insert(TavRunner& runner, const std::string& key) {
    return ItemOp(runner, key, Op::Insert) == 1;
}
bool InsertOnce(TavRunner& runner, const std::string& key) {
    return ItemOp(runner, key, Op::InsertIfMissing) == 1;
}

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
    if (!db.isOpen()) return 0;
    try {
        sql::Table notices(db.handle(), "tav_noticelist", tabledef::tav_noticelist);
        return notices.open(" isRead == 0 AND isDel == 0 ") ? notices.recordCount() : 0;
    } catch (const sql::Exception&) {
        return 0;
    }
}

bool TavRunner::SetReadNotice(int msgId) {
    sql::Database& db = OpenUserDatabase();
    if (!db.isOpen()) return false;
    try {
        sql::Table notices(db.handle(), "tav_noticelist", tabledef::tav_noticelist);
        if (!notices.open("msgId == ?", sql::Values{msgId}) || notices.recordCount() == 0)
            return false;
        sql::Record* row = notices.getTopRecord();
        row->setBool("isRead", true);
        return notices.updateRecord(row);
    } catch (const sql::Exception&) {
        return false;
    }
}

int TavRunner::GetQytkListNum() {
    ResultServerBackend* server = GetResultServerBackend();
    if (!server) return 0;
    const std::string key = std::to_string(GetSessionKey());
    std::string stamp = GetCurTimeString();
    GetUniqueTimeStamp(stamp);
    return server->GetNewTestCount(GetServerBaseUrl(), key, stamp);
}
