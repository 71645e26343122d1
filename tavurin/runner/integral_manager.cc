// IntegralManager: points per action and score, the points records and the daily login.
#include "tavurin/runner/integral_manager.h"

#include <atomic>
#include <cmath>
#include <ctime>

#include "common/device_code.h"
#include "common/string_util.h"
#include "common/time_util.h"
#include "database/sql_table.h"
#include "database/table_definitions.h"
#include "tavurin/runner/tav_runner.h"
#include "tavurin/runner/tav_runner_store.h"

namespace {

std::atomic<IntegralManager*> g_instance{nullptr};

struct Action {
    const char* nameUtf8;
    double points;  // < 0: by score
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

const Action* Find(int32_t type) { return type >= 1 && type <= 16 ? &kActions[type - 1] : nullptr; }

// Whether two times fall on the same local date (the runner's clock decides what "today" is).
bool SameLocalDay(int64_t a, int64_t b) {
    std::tm x{}, y{};
    if (TimeUtil::LocalTime(x, a) != 0 || TimeUtil::LocalTime(y, b) != 0) return false;
    return x.tm_year == y.tm_year && x.tm_mon == y.tm_mon && x.tm_mday == y.tm_mday;
}

bool Near(double a, double b) { return std::fabs(a - b) < 1.1920929e-7; }

void FillRecord(TavRunner& runner, sql::Record& row, int32_t recordType, int32_t objId,
                double score, double points, const std::string& stamp,
                const std::string& nameUtf8) {
    row.setInteger("type", recordType);
    row.setInteger("objId", objId);
    row.setDouble("fraction", score);
    row.setDouble("integral", points);
    row.setString("createTime", stamp);
    row.setString("remark", nameUtf8);
    row.setInteger("isUploaded", 0);
    row.setBool("isDel", false);
    row.setString("uuid", runner.GetLoginUuid());
    row.setString("tavAccessToken", runner.GetTavAccessToken());
    row.setString("machineId", DeviceCode::GetMachineId());
}

}  // namespace

IntegralManager::IntegralManager(TavRunner& runner) : runner_(runner) { g_instance = this; }

IntegralManager::~IntegralManager() {
    IntegralManager* self = this;
    g_instance.compare_exchange_strong(self, nullptr);
}

IntegralManager* IntegralManager::Get() { return g_instance.load(); }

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
    return action ? StringUtil::Utf8ToAnsi(action->nameUtf8) : std::string();
}

int32_t IntegralManager::GetRecordType(int32_t type) {
    const Action* action = Find(type);
    return action ? action->recordType : 0;
}

bool IntegralManager::AddIntegral(int32_t type, int32_t objId, double score, double& points) {
    const Action* action = Find(type);
    points = 0.0;
    if (!action) return false;
    points = CalcIntegral(type, score);
    if (points < 1) return true;
    const std::string stamp = runner_.GetCurTimeString();
    sql::Database& db = runner_.OpenUserDatabase();
    if (!db.isOpen()) return false;
    // A database failure is a failed award, reported like the others.
    try {
        sql::Table records(db.handle(), "tav_integalRecord", tabledef::tav_integalRecord);
        if (!records.exists()) return false;
        sql::Record row(records.fields());
        FillRecord(runner_, row, action->recordType, objId, score, points, stamp, action->nameUtf8);
        return records.addRecord(&row);
    } catch (const sql::Exception&) {
        return false;
    }
}

bool IntegralManager::AddTaskIntegral(int32_t type, double& points) {
    return AddIntegral(type, 0, 0.0, points);
}

bool IntegralManager::OnLogin() {
    const int64_t now = runner_.Now();
    const std::string nowText = std::to_string(now);
    const std::string stamp = runner_.GetCurTimeString();
    sql::Database& db = runner_.OpenUserDatabase();
    if (!db.isOpen()) return false;
    try {
        sql::Transaction transaction(db);
        bool due = false;
        sql::Table info(db.handle(), "tav_integralInfo", tabledef::tav_integralInfo);
        if (info.open()) {
            if (info.recordCount() == 0) {
                sql::Record row(info.fields());
                row.setString("loginGainTime", nowText);
                row.setString("signInGainTime", "");
                row.setString("highScoreGainTime", "");
                row.setInteger("seriesHighScoreCount", 0);
                row.setString("seriesHighScoreTime", nowText);
                row.setInteger("seriesNonZeroCount", 0);
                row.setString("seriesNonZeroTime", nowText);
                row.setInteger("todayIntegralGained", 0);
                row.setBool("isDel", false);
                info.addRecord(&row);
                due = true;
            } else {
                sql::Record* row = info.getTopRecord();
                auto time = [&](const char* column) {
                    return StringUtil::ToInt64(runnerstore::Text(row, column));
                };
                const int64_t login = time("loginGainTime");
                if (login == 0 || !SameLocalDay(login, now)) {
                    row->setString("loginGainTime", nowText);
                    row->setInteger("todayIntegralGained", 0);
                    due = true;
                }
                const int64_t high = time("seriesHighScoreTime");
                if (high == 0 || !SameLocalDay(high, now)) {
                    row->setInteger("seriesHighScoreCount", 0);
                    row->setString("seriesHighScoreTime", nowText);
                }
                const int64_t nonZero = time("seriesNonZeroTime");
                if (nonZero == 0 || !SameLocalDay(nonZero, now)) {
                    row->setInteger("seriesNonZeroCount", 0);
                    row->setString("seriesNonZeroTime", nowText);
                }
                info.updateRecord(row);
            }
        }
        sql::Table records(db.handle(), "tav_integalRecord", tabledef::tav_integalRecord);
        if (due && records.exists()) {
            sql::Record row(records.fields());
            FillRecord(runner_, row, 1, 0, 0.0, CalcIntegral(1, 0), stamp, kActions[0].nameUtf8);
            records.addRecord(&row);
        }
        return transaction.tryCommit();
    } catch (const sql::Exception&) {
        return false;
    }
}
