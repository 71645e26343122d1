// binding_activity against the fake of the maker's API: the activity lists and the stages open
// to the pupil's city, single stages, and the event configuration kept in the runner.
#include <gtest/gtest.h>

#include <string>

#include "tavurin/bindings/content_bindings.h"
#include "tests/bindings/content_fixture.h"
#include "tests/support/db_rows.h"

namespace {

using bindingtest::Args;
using bindingtest::I;
using bindingtest::S;

// Replies are set and requests looked up under these paths, so they must match what the unit asks
// for.
constexpr char kCurrentPath[] = "/tavGate/api/activity/getCurrentActivity";
constexpr char kHistoryPath[] = "/tavGate/api/activity/getHistoryActivity";
constexpr char kStagePath[] = "/tavInterface/action/getActivityListStage.do";
constexpr char kEventPath[] = "/tavGate/api/event";

void RegisterActivityUnits(TavMessageRouter::DelegateSet& set, TavRunner& runner) {
    binding_activity::CreateDelegates(set, runner);
}

class ActivityBindingsTest : public contenttest::ContentFixture {
  protected:
    ActivityBindingsTest() : ContentFixture(&RegisterActivityUnits) { LogIn(); }
};

TEST_F(ActivityBindingsTest, ListsThenTheStagesOpenToThePupilsCity) {
    // Stage 11 is for city 345, stage 9 for every city and stage 7 for three cities. The reply
    // runs from 11 down to 7, while the stage request is expected to run upwards.
    api().json(
        kCurrentPath,
        R"({"code":0,"data":{"dataList":[{"id":3,"stageId":11,"cityId":"345"},)"
        R"({"id":2,"stageId":9,"cityId":"all"},{"id":1,"stageId":7,"cityId":"12,34,56"}]}})");
    api().json(kHistoryPath, R"({"code":0,"data":{"dataList":[]}})");
    api().json(kStagePath, "[]");
    struct Case {
        std::string city;
        std::string stages;
    };
    // The cities 12, 34 and 56 try the first, middle and last place of the comma list. City 3 is
    // only a piece of 34 and 345, so it gets stage 9 alone: ids are compared whole.
    for (const Case& c : {Case{"34", "7,9"}, Case{"12", "7,9"}, Case{"56", "7,9"}, Case{"3", "9"},
                          Case{"345", "9,11"}}) {
        runner_->SetCurUserCityId(c.city);
        EXPECT_TRUE(Ask("JsExt.ActivityList#l").args.GetBool(0)) << c.city;
        EXPECT_EQ(api().server().requests(kStagePath).back().query_value("stageIds"), c.stages)
            << c.city;
    }
    // After five requests there is still one row for each of the three activities, so a repeated
    // fetch adds no duplicates.
    EXPECT_EQ(tavtest::QueryOne(userDb(), "select count(*) from tav_activitylist"), "3");
    // Without the server the page learns that nothing was fetched.
    ServerDown();
    EXPECT_FALSE(Ask("JsExt.ActivityList").args.GetBool(0));
}

TEST_F(ActivityBindingsTest, StageInformationHandsTheTextsBack) {
    api().json(kStagePath, "[]");
    auto info = Ask("JsExt.ActivityInfo#i", Args({S("mine"), S("7")}));
    EXPECT_TRUE(info.args.GetBool(0));
    EXPECT_EQ(info.args.GetString(1), "mine");
    EXPECT_EQ(info.args.GetString(2), "7");
    EXPECT_EQ(api().server().requests(kStagePath).back().query_value("stageId"), "7");
    EXPECT_TRUE(Ask("JsExt.ActivityHistoryInfo", Args({S("h"), S("8")})).args.GetBool(0));

    // A number in place of the first text makes the request malformed, and both texts come back
    // empty. With the server down, below, the arguments were good and the text is still handed
    // back.
    auto wrong = Ask("JsExt.ActivityInfo", Args({I(1), S("7")}));
    EXPECT_FALSE(wrong.args.GetBool(0));
    EXPECT_EQ(wrong.args.GetString(1), "");
    EXPECT_EQ(wrong.args.GetString(2), "");
    ServerDown();
    auto down = Ask("JsExt.ActivityInfo", Args({S("mine"), S("7")}));
    EXPECT_FALSE(down.args.GetBool(0));
    EXPECT_EQ(down.args.GetString(1), "mine");
}

TEST_F(ActivityBindingsTest, EventConfigurationReachesTheRunner) {
    const std::string reply =
        R"({"success":true,"api":{"resURL":"http://res.example.test/","resultURL":7},)"
        R"("event":{"noticePage":"notice.html","rankPage":"rank.html"}})";
    api().json(kEventPath, reply);
    // Any value but 0 would do; the check below shows that the request reset it.
    runner_->SetCheckTrainInfo(5);
    EXPECT_TRUE(Ask("JsExt.ActivityStageListEx#e", Args({S("EV1")})).args.GetBool(0));
    EXPECT_EQ(api().server().requests(kEventPath).back().query_value("eventCode"), "EV1");
    EXPECT_EQ(runner_->GetActivityInfo(), reply);
    EXPECT_EQ(runner_->GetActivityResUrl(), "http://res.example.test/");
    EXPECT_EQ(runner_->GetActivityNoticePage(), "notice.html");
    EXPECT_EQ(runner_->GetCheckTrainInfo(), 0);

    // A refusal still replaces the stored reply text, but the resource address of the earlier
    // success stays.
    api().json(kEventPath, R"({"success":false,"msg":"closed"})");
    EXPECT_FALSE(Ask("JsExt.ActivityStageListEx", Args({S("EV2")})).args.GetBool(0));
    EXPECT_EQ(runner_->GetActivityInfo(), R"({"success":false,"msg":"closed"})");
    EXPECT_EQ(runner_->GetActivityResUrl(), "http://res.example.test/");
    // A number is no event code: the request fails and the stored text is left as it was.
    EXPECT_FALSE(Ask("JsExt.ActivityStageListEx", Args({I(3)})).args.GetBool(0));
    EXPECT_EQ(runner_->GetActivityInfo(), R"({"success":false,"msg":"closed"})");
}

}  // namespace
