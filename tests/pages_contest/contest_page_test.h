#pragma once
// Shared set-up of the contest page tests: the harness with a logged-in pupil of a city and a
// grade, and rows of the activity tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/time_util.h"
#include "tavurin/runner/tav_runner.h"
#include "tests/support/page_harness.h"
#include "tests/support/page_rows.h"

namespace contesttest {

struct ActivityRow {
    int id = 0;  // _ID; 0 lets the database choose
    int stageId = 1;
    int activityId = 1;
    std::string cityId = "c1";
    std::string name = "Contest";
    std::string description;
    std::string img;
    std::string startTime = "1488326400000";
    std::string endTime = "1490918400000";
    int activityType = 0;
    int status = 1;
    std::string statusDesc;
    bool isHot = false;
    std::string url;
    std::string organizer;
    int belongType = 0;
};

struct StageInfoRow {
    int stageId = 1;
    std::string actionOneTitle, actionOneUrl, actionTwoTitle, actionTwoUrl;
    std::string resGroupList;
    int trainingType = 0;
    std::string paramData;
};

class ContestPageTest : public tavtest::PageHarness {
  protected:
    // Event pages and decrypted stage addresses count only on a configured activity host.
    tavtest::ScopedEnv activityHost_{"TAV_ACTIVITY_HOST", "event.example.test"};

    ContestPageTest() {
        LoginUser();
        runner().SetCurUserCityId("c1");
        runner().SetCurUserGradeName(pagetest::Gbk("高一"));
    }

    // table: "tav_activitylist" or "tav_activityhistorylist".
    void AddActivity(const ActivityRow& r, const char* table = "tav_activitylist") {
        Exec(std::string("INSERT INTO ") + table +
                 " (_ID, stageId, activityId, cityId, name, description, img, startTime, endTime,"
                 " activityType, status, statusDesc, isHome, isHot, url, organizer, belongType)"
                 " VALUES (?,?,?,?,?,?,?,?,?,?,?,?,0,?,?,?,?)",
             {r.id == 0 ? sql::Param(nullptr) : sql::Param(r.id), r.stageId, r.activityId, r.cityId,
              r.name, r.description, r.img, r.startTime, r.endTime, r.activityType, r.status,
              r.statusDesc, r.isHot ? 1 : 0, r.url, r.organizer, r.belongType});
    }
    // table: "tav_activitystageinfo" or "tav_activityhistorystageinfo".
    void AddStageInfo(const StageInfoRow& r, const char* table = "tav_activitystageinfo") {
        Exec(std::string("INSERT INTO ") + table +
                 " (stageId, name, actionOneTitle, actionOneUrl, actionTwoTitle, actionTwoUrl,"
                 " resGroupList, trainingType, paramData) VALUES (?,?,?,?,?,?,?,?,?)",
             {r.stageId, "s", r.actionOneTitle, r.actionOneUrl, r.actionTwoTitle, r.actionTwoUrl,
              r.resGroupList, r.trainingType, r.paramData});
    }

    // Milliseconds since 1970 of a local time, as decimal text.
    static std::string Millis(int year, int month, int day, int hour = 0, int minute = 0,
                              int second = 0) {
        int64_t t = 0;
        TimeUtil::ParseTimestamp14(
            TimeUtil::MakeTimestamp14(year, month, day, hour, minute, second), t);
        return std::to_string(t * 1000);
    }
};

}  // namespace contesttest
