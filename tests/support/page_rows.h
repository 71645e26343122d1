#pragma once
// Rows of the per-user tables for the page tests (homework, exam, practice, dubbing and
// contest pages), written with the per-user database's own
// columns.
#include <string>

#include "tavurin/runner/tav_runner.h"
#include "tests/support/page_harness.h"

namespace pagetest {

struct TaskRow {
    int taskId = 1;
    std::string ftime = "20170301080000";
    std::string etime;
    std::string unitList = "[]";
    bool isSubmit = false;
    int taskType = 0;
    std::string taskScore;
    std::string resultRemark;
    std::string resultTime;
    std::string remark;
    std::string sendDat;
};

struct ResultRow {
    int objId = 0;
    int unitId = 0;
    int type = 0;
    int actionType = 0;
    double fraction = 0;
    std::string taskTime = "20170305100000";
    std::string sendData;  // empty: NULL
    int fileNo = 0;
    std::string uuid = "r-1";
};

class HomeworkPageTest : public tavtest::PageHarness {
  protected:
    HomeworkPageTest() { LoginUser(); }

    void AddTask(const TaskRow& t) {
        Exec(
            "INSERT INTO tav_tasklist (taskId, ftime, etime, remark, sendDat, unitList, isSubmit,"
            " taskType, taskScore, resultRemark, resultTime) VALUES (?,?,?,?,?,?,?,?,?,?,?)",
            {t.taskId, t.ftime, t.etime, t.remark, t.sendDat, t.unitList, t.isSubmit ? 1 : 0,
             t.taskType, t.taskScore, t.resultRemark, t.resultTime});
    }

    void AddResult(const ResultRow& r) {
        Exec(
            "INSERT INTO tav_resultlist (resultUuid, objId, unitId, type, actionType, fraction,"
            " taskTime, isLocalOnly, isReady, sendData, state, fileNo, isUploaded)"
            " VALUES (?,?,?,?,?,?,?,0,1,?,0,?,0)",
            {r.uuid, r.objId, r.unitId, r.type, r.actionType, r.fraction, r.taskTime,
             r.sendData.empty() ? sql::Param(nullptr) : sql::Param(r.sendData), r.fileNo});
    }

    // Real-time evaluation on (order type 1) or off (order type 0, hold-back mode).
    void SetRealTime(bool on) { runner().SetCurUserOrderType(on ? 1 : 0); }
};

// A unit of the Part A, B and C catalogue table (also the oral-test and simulation units).
struct CatalogRow {
    int unitId = 1;
    std::string unitName = "Unit";
    int unitType = 4;
    std::string picurl;
    std::string content;
    std::string zipFile = "u.zip";
    int isDel = 0;  // -1: NULL
    int isFilter = 1;
};

// The statement and values that insert a catalogue row: Exec(kCatalogInsert, CatalogValues(r)).
inline constexpr char kCatalogInsert[] =
    "INSERT INTO tav_partabccatalog (unitId, unitName, unitType, picurl, content, zipFile, isDel,"
    " isFilter) VALUES (?,?,?,?,?,?,?,?)";
inline sql::Values CatalogValues(const CatalogRow& r) {
    return {r.unitId,
            r.unitName,
            r.unitType,
            r.picurl,
            r.content,
            r.zipFile,
            r.isDel < 0 ? sql::Param(nullptr) : sql::Param(r.isDel),
            r.isFilter};
}

// GBK text of a UTF-8 literal, as the pages hand fixed Chinese texts to templates.
std::string Gbk(const char* utf8);

}  // namespace pagetest
