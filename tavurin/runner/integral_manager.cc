// IntegralManager: points per action and score, the points records and the daily login.
#include "tavurin/runner/integral_manager.h"

#include <atomic>
#include <cmath>
#include <ctime>
#include <optional>
#include <utility>

#include "common/device_code.h"
#include "common/string_util.h"
#include "common/time_util.h"
#include "database/sql_database.h"
#include "database/stores/integral_store.h"
#include "tavurin/httpclient/httpclient_host.h"

namespace {

// Atomic so that Get may run on one thread while a manager is being built or destroyed on another.
std::atomic<IntegralManager*> g_instance{nullptr};

struct Action {
    const char* nameUtf8;
    double points;  // < 0: by score
    // Not unique: types 5 and 6 both store 5, and types 13 and 14 both store 9, so a stored row is
    // told apart only by the name in its remark.
    int32_t recordType;
};

// Indexed by action type - 1.
constexpr Action kActions[] = {
    {"登陆", 1, 1},
    {"签到", 2, 2},
    {"完成作业", 5, 3},
    {"完成考试", 10, 4},
    {"同步训练_课文练习", -1, 5},
    {"同步训练_单词练习", -1, 5},
    {"练习题库_单元同步", -1, 61},
    {"练习题库_专项练习", -1, 62},
    {"练习题库_听说练习", -1, 6},
    {"练习题库_中考听力", -1, 6},
    {"情景话题", -1, 7},
    {"口语活动", -1, 8},
    {"卡通配音", -1, 9},
    {"卡通配音分享", 1, 9},
    {"", 0, 0},
    {"", 0, 0},
};

// The bound 16 is written out by hand and must follow the number of rows in kActions. Types 15 and
// 16 find an empty row, not null, so for AddIntegral they are known types worth 0 points.
const Action* Find(int32_t type) { return type >= 1 && type <= 16 ? &kActions[type - 1] : nullptr; }

// Whether two times fall on the same local date (the manager's clock decides what "today" is).
bool SameLocalDay(int64_t a, int64_t b) {
    // A time that can't be converted counts as another day, so OnLogin then resets the state and
    // treats the login point as due.
    std::tm x{}, y{};
    if (TimeUtil::LocalTime(x, a) != 0 || TimeUtil::LocalTime(y, b) != 0) return false;
    return x.tm_year == y.tm_year && x.tm_mon == y.tm_mon && x.tm_mday == y.tm_mday;
}

// Lets a score that misses a threshold by a rounding error still reach it: 79.99999999 counts as
// 80.
bool Near(double a, double b) { return std::fabs(a - b) < 1.1920929e-7; }

tavstore::PointRecord MakeRecord(HttpClientHost& host, int32_t recordType, int32_t objId,
                                 double score, double points, const std::string& stamp,
                                 const std::string& nameUtf8) {
    tavstore::PointRecord record;
    record.type = recordType;
    record.objId = objId;
    record.fraction = score;
    record.integral = points;
    record.createTime = stamp;
    record.remark = nameUtf8;
    record.uuid = host.GetLoginUuid();
    record.tavAccessToken = host.GetTavAccessToken();
    record.machineId = DeviceCode::GetMachineId();
    return record;
}

}  // namespace

IntegralManager::IntegralManager(HttpClientHost& host, std::function<int64_t()> now)
    : host_(host), now_(std::move(now)) {
    g_instance = this;
}

IntegralManager::~IntegralManager() {
    IntegralManager* self = this;
    // Clears the pointer only while it still names this object, so destroying an older manager
    // leaves a newer one registered. The exchange overwrites its first argument on a mismatch,
    // hence the local copy of this.
    g_instance.compare_exchange_strong(self, nullptr);
}

IntegralManager* IntegralManager::Get() { return g_instance.load(); }

// A fixed value in the table wins and the score is ignored: type 3 gives 5 for any score. A
// negative entry selects the score steps, tested from the top down: for type 5, 100 gives 4, 85
// gives 3, 60 gives 2, 20 gives 1 and 19 gives 0.
double IntegralManager::CalcIntegral(int32_t type, double score) {
    const Action* action = Find(type);
    if (!action) return 0.0;
    if (action->points >= 0) return action->points;
    if (Near(score, 100)) return 4;
    if (score > 80 || Near(score, 80)) return 3;
    if (score > 60 || Near(score, 60)) return 2;
    if (score > 20 || Near(score, 20)) return 1;
    return 0;
}

std::string IntegralManager::GetActionName(int32_t type) {
    const Action* action = Find(type);
    // Callers get the name in the system code page, while the records store the table's UTF-8 text
    // unchanged.
    return action ? StringUtil::Utf8ToAnsi(action->nameUtf8) : std::string();
}

int32_t IntegralManager::GetRecordType(int32_t type) {
    const Action* action = Find(type);
    return action ? action->recordType : 0;
}

bool IntegralManager::AddIntegral(int32_t type, int32_t objId, double score, double& points) {
    const Action* action = Find(type);
    // Reset before the type check, so an unknown type can't leave the caller's old value in place.
    points = 0.0;
    if (!action) return false;
    points = CalcIntegral(type, score);
    if (points < 1) return true;
    const std::string stamp = host_.GetCurTimeString();
    sql::Database& db = host_.OpenUserDatabase();
    // From here on points already holds the computed value, so after a false result it tells what
    // the action was worth, not what was stored.
    if (!db.isOpen()) return false;
    // A database failure is a failed award, reported like the others.
    return tavstore::IntegralStore(db).AddRecord(
        MakeRecord(host_, action->recordType, objId, score, points, stamp, action->nameUtf8));
}

// With score 0 only the fixed-value types (1 to 4 and 14) earn anything; a by-score type such as 5
// succeeds with 0 points and writes no row.
bool IntegralManager::AddTaskIntegral(int32_t type, double& points) {
    return AddIntegral(type, 0, 0.0, points);
}

bool IntegralManager::OnLogin() {
    // The clock is read once, so the three day checks and the times written agree even when the
    // call runs across midnight.
    const int64_t now = now_();
    const std::string nowText = std::to_string(now);
    const std::string stamp = host_.GetCurTimeString();
    sql::Database& db = host_.OpenUserDatabase();
    // The state and the award land together: a refused write is a failed login award.
    return tavstore::StoreTransaction::Run(db, [&] {
        tavstore::IntegralStore store(db);
        bool due = false;
        std::optional<tavstore::IntegralInfo> info = store.Info();
        // First login in this database: the new row starts with all three times at now, and the
        // point is due.
        if (!info) {
            tavstore::IntegralInfo fresh;
            fresh.loginGainTime = nowText;
            fresh.seriesHighScoreTime = nowText;
            fresh.seriesNonZeroTime = nowText;
            if (!store.AddInfo(fresh)) return false;
            due = true;
        } else {
            const int64_t login = StringUtil::ToInt64(info->loginGainTime);
            // Calendar days are compared, not elapsed hours: a login at 23:59 and another at 00:01
            // earn a point each. A stored time of 0 counts as no earlier login.
            if (login == 0 || !SameLocalDay(login, now)) {
                info->loginGainTime = nowText;
                info->todayIntegralGained = 0;
                due = true;
            }
            const int64_t high = StringUtil::ToInt64(info->seriesHighScoreTime);
            // The two series counters are reset by their own times, independently of the login
            // time and of each other.
            if (high == 0 || !SameLocalDay(high, now)) {
                info->seriesHighScoreCount = 0;
                info->seriesHighScoreTime = nowText;
            }
            const int64_t nonZero = StringUtil::ToInt64(info->seriesNonZeroTime);
            if (nonZero == 0 || !SameLocalDay(nonZero, now)) {
                info->seriesNonZeroCount = 0;
                info->seriesNonZeroTime = nowText;
            }
            if (!store.ChangeInfo(*info)) return false;
        }
        // A second login on the same day stops at !due and succeeds without a record. Otherwise
        // the row for type 1 is added, worth CalcIntegral(1, 0) = 1 point.
        return !due || store.AddRecord(MakeRecord(host_, 1, 0, 0.0, CalcIntegral(1, 0), stamp,
                                                  kActions[0].nameUtf8));
    });
}
