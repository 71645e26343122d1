// The stage detail of an event activity against a fake activity server: items merged with the
// saved results, package state and buttons, totals and the submit button, server failures.
#include <rapidjson/document.h>

#include <memory>

#include "common/des_cipher.h"
#include "tests/pages_contest/contest_page_test.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/page_package.h"

namespace {

using pagetest::Gbk;

// Renders the stage detail page from two canned server answers, the stage's item list and the
// pupil's saved results, and checks how the two are merged. Items and Saved set the answer bodies,
// Item and SavedResult build the JSON entries in them, and Page runs the template with one fixed
// query. Grade, package folders and answers are inputs of a render, so a test sets them before it
// calls Page. The checks then read the dumped rows and texts, the JSON_STR array meant for the
// page script, and the requests the server recorded.
class HolidayLevel2Test : public contesttest::ContestPageTest {
  protected:
    // server_ is a member, so it is already constructed when this body asks for its addresses. The
    // two activity addresses are set separately from the base URL, which lets a test clear one of
    // them alone.
    HolidayLevel2Test() {
        WriteDumpTemplate("main_trainingKydsHoliday_level2.tpl");
        ConnectServer(server_.base_url());
        runner().SetActivityResUrl(server_.url("/stage/items"));
        runner().SetActivityStageCacheQueryUrl(server_.url("/stage/saved"));
    }
    // This body runs before server_ is destroyed, so the runner stops while the server it was
    // connected to still exists. Stopping in the base destructor would come after server_ is gone.
    ~HolidayLevel2Test() override { StopRunner(); }

    // A later call replaces the earlier answer; ServerFailures relies on this to take one server
    // through several states.
    void Items(const std::string& body) { server_.reply("/stage/items", 200, body); }
    void Saved(const std::string& body) { server_.reply("/stage/saved", 200, body); }
    tavtest::RenderedPage Page() {
        return Render("main_trainingKydsHoliday_level2.tpl",
                      "activityId=4&stageId=9&resGroupId=2&unitstageId=3&lockType=1&haveDone=0&"
                      "currentIndex=2&eventId=77");
    }

    tavtest::FakeHttpServer server_;
};

// An item of kind `type` with the seven key members; extra members appended.
std::string Item(int id, int type, double score, const std::string& extra = "") {
    // The key members are id, stageId, type, stageDetailId, num, stageNum and eventId; score is
    // not one of them. num repeats id, so items with different ids never share a key.
    // std::to_string writes a double with six decimals, so 60 is sent as 60.000000. A non-empty
    // extra has to begin with its own comma.
    return R"({"id":)" + std::to_string(id) + R"(,"stageId":9,"type":)" + std::to_string(type) +
           R"(,"score":)" + std::to_string(score) + R"(,"stageDetailId":5,"num":)" +
           std::to_string(id) + R"(,"stageNum":1,"eventId":77)" + extra + "}";
}
// Repeats the seven key members of Item, so equal id and type make a result belong to that item.
// Passing another stageNum breaks the match on purpose.
std::string SavedResult(int id, int type, double userScore, const std::string& extra = "",
                        int stageNum = 1) {
    return R"({"id":)" + std::to_string(id) + R"(,"stageId":9,"type":)" + std::to_string(type) +
           R"(,"stageDetailId":5,"num":)" + std::to_string(id) + R"(,"stageNum":)" +
           std::to_string(stageNum) + R"(,"eventId":77,"userScore":)" + std::to_string(userScore) +
           extra + "}";
}

TEST_F(HolidayLevel2Test, ItemsMergedWithSavedResults) {
    runner().SetCurUserGradeName(Gbk("八年级"));
    // The package is stored under unit type 131 although item 1 says unitType 9, because the page
    // looks up a kind 2 item under 131.
    tavtest::PagePackage(appDir(), 131, 21).Write("__tav__", "");
    // Stored under unit type 5, where the page looks for the kind 8 item of an eighth-grade pupil.
    tavtest::PagePackage(appDir(), 5, 23).Write("data.json", R"({"version":"3"})");
    Items(
        R"({"success":true,"stageDetailList":[)" +
        Item(1, 2, 60,
             R"(,"unitType":9,"resourceId":21,"resFile":"a.zip","name":"Dub <1>","encryptKey":")" +
                 DesCipher::EncryptToHex("secret-key") + R"(","submitURL":"https://s.example/x")") +
        "," +
        Item(2, 3, 50, R"(,"resourceId":22,"resFile":"ignored","questionIdList":[11,12,13])") +
        "," + Item(3, 8, 40, R"(,"unitType":9,"resourceId":23,"modelType":2,"version":"4")") +
        "]}");
    // The first two results carry the same key and differ only in score and resultUUID, so they
    // show which one wins. The third differs from item 3 only by stageNum 2.
    Saved(R"({"success":true,"stageDetailList":[)" +
          SavedResult(1, 2, 30, R"(,"resultUUID":"u-old")") + "," +
          SavedResult(1, 2, 48, R"(,"resultUUID":"u-new")") + "," + SavedResult(3, 8, 40, "", 2) +
          "]}");

    const tavtest::RenderedPage page = Page();
    // The row count is asserted, not just expected, because the cell checks below index rows 0 to
    // 2.
    ASSERT_EQ(page.rows("UNIT_SUB_INFO").size(), 3u);
    // Kind 2: unit type 131, the later saved result wins, 48 of 60 is yellow.
    EXPECT_EQ(page.cell("UNIT_SUB_INFO", 0, "HW_SUB_UNIT_TYPE"), "131");
    EXPECT_EQ(page.cell("UNIT_SUB_INFO", 0, "HW_SUB_UNIT_SCORE"), "48.0");
    // The class follows the share of the item's own maximum: 48 of 60 is 80 percent.
    EXPECT_EQ(page.cell("UNIT_SUB_INFO", 0, "HW_SUB_SCORE_TYPE"), "fmt_yellow");
    EXPECT_EQ(page.cell("UNIT_SUB_INFO", 0, "HW_SUB_BASIC_TYPE"), "kydsdoModeBtn");
    EXPECT_EQ(page.cell("UNIT_SUB_INFO", 0, "HW_SUB_UNID_ANSWERNAME"), Gbk("重新答题"));
    EXPECT_EQ(page.cell("UNIT_SUB_INFO", 0, "HW_SUB_CONTENT"), "Dub &lt;1&gt;");
    EXPECT_EQ(page.cell("UNIT_SUB_INFO", 0, "HW_SUB_NAME"), "RHViIDwxPg==");
    // The submit address is on the page in encrypted form, so it is decrypted here before
    // comparing.
    EXPECT_EQ(DesCipher::DecryptFromHex(page.cell("UNIT_SUB_INFO", 0, "HW_SUB_UNID_SUBMITURL")),
              "https://s.example/x");
    // The package key stays in the process.
    EXPECT_EQ(page.cell("UNIT_SUB_INFO", 0, "HW_SUB_UNID_ENCRYPTKEY"),
              TavRunner::kPackageKeyMarker);
    // Searches the whole page, so the plain key may not turn up in another field or in JSON_STR
    // either.
    EXPECT_EQ(page.html.find("secret-key"), std::string::npos);
    // The server sent the key encrypted; the runner keeps it decrypted, filed under the effective
    // unit type 131 and not the 9 of the item.
    EXPECT_EQ(runner().PackageKeyOf(131, 21), "secret-key");
    // Kind 3: not answered, "?" and no class; the question list.
    EXPECT_EQ(page.cell("UNIT_SUB_INFO", 1, "HW_SUB_UNIT_SCORE"), "?");
    EXPECT_EQ(page.cell("UNIT_SUB_INFO", 1, "HW_SUB_SCORE_TYPE"), "");
    EXPECT_EQ(page.cell("UNIT_SUB_INFO", 1, "HW_SUB_UNID_ANSWERNAME"), Gbk("答  题"));
    EXPECT_EQ(page.cell("UNIT_SUB_INFO", 1, "HW_SUB_UNID_QUESTIONIDLIST"), "11,12,13");
    // Item 2 does name a resFile, but a kind 3 item works from its question list and gets no
    // package file.
    EXPECT_EQ(page.cell("UNIT_SUB_INFO", 1, "HW_SUB_UNID_ZIPFILE"), "");
    EXPECT_EQ(page.cell("UNIT_SUB_INFO", 1, "HW_SUB_UNID_ENCRYPTKEY"), "");
    // Kind 8 of an eighth-grade pupil: unit type 5; version 3 on disk is older than 4; the saved
    // result has another stage number, so the item is not answered.
    EXPECT_EQ(page.cell("UNIT_SUB_INFO", 2, "HW_SUB_UNIT_TYPE"), "5");
    EXPECT_EQ(page.cell("UNIT_SUB_INFO", 2, "HW_SUB_BASIC_TYPE"), "kydsdownloadModeBtn");
    EXPECT_EQ(page.cell("UNIT_SUB_INFO", 2, "HW_SUB_UNIT_SCORE"), "?");

    // Three items, three saved results: confirm; totals 48+0+0 of 150.
    EXPECT_EQ(page.text("UNIT_SUBMIT_NAME"), Gbk("确认提交"));
    // The flag compares the number of saved rows with the number of items. The duplicate for item
    // 1 and the unmatched row for item 3 both count, giving 3 against 3, although two items still
    // show a question mark.
    EXPECT_EQ(page.text("UNIT_ALLANSWER"), "1");
    EXPECT_EQ(page.text("UNIT_SUBMIT_TYPE"), "kydsSubmitBtn");
    EXPECT_EQ(page.text("UNIT_USER_ALLSCORE"), "48.0");
    EXPECT_EQ(page.text("UNIT_ALLSCORE"), "150.0");
    // 48 of 150 is 32 percent, so the total is red while the row of item 1 is yellow.
    EXPECT_EQ(page.text("UNIT_ALLSCORE_TYPE"), "fmt_red");
    EXPECT_EQ(page.text("UNIT_EVENTID"), "77");
    EXPECT_EQ(page.text("STAGE_UNITID"), "3");

    rapidjson::Document json;
    const std::string text = page.text("JSON_STR");
    json.Parse(text.c_str());
    // The script gets an array with one stage object, whose stageDetailList holds the merged
    // items.
    ASSERT_TRUE(json.IsArray() && json.Size() == 1u);
    const rapidjson::Value& items = json[0]["stageDetailList"];
    ASSERT_EQ(items.Size(), 3u);
    EXPECT_EQ(std::string(items[0]["resultUUID"].GetString()), "u-new");
    EXPECT_TRUE(items[0]["beAnswer"].GetBool());
    EXPECT_EQ(std::string(items[0]["zipfiletype"].GetString()), "already_zipfile");
    // The JSON keeps the unitType the server sent, while the row of the same item shows 131.
    EXPECT_EQ(items[0]["unitType"].GetInt(), 9);
    // The member is left out for an item without questions, not written as an empty array.
    EXPECT_FALSE(items[0].HasMember("questionIdList"));
    EXPECT_EQ(items[1]["questionIdList"].Size(), 3u);
    EXPECT_EQ(items[1]["resourceId"].GetInt(), 22);
    EXPECT_FALSE(items[0].HasMember("encryptKey"));

    // The requests carried the stage, the grade number and the event id.
    ASSERT_FALSE(server_.requests("/stage/items").empty());
    EXPECT_EQ(server_.requests("/stage/items").back().query_value("grade"), "8");
    EXPECT_EQ(server_.requests("/stage/saved").back().query_value("eventId"), "77");
}

TEST_F(HolidayLevel2Test, ButtonsByKindAnswerAndPackage) {
    runner().SetCurUserGradeName("unknown");
    // Kinds 1, 6 and 8 keep unit type 9 in this test, so the packages lie under 9. Resource 37
    // gets none, which is what makes item 3 a download.
    tavtest::PagePackage(appDir(), 9, 31).Write("__tav__", "");
    // Here the marker is a folder holding a file, not an empty file, and it still counts as an
    // installed package.
    tavtest::PagePackage(appDir(), 9, 36).Write("__tav__/x", "");
    // The version on disk equals the version item 4 asks for, so no download is offered. Only an
    // older one, such as 3 against 4 in the test above, asks for it.
    tavtest::PagePackage(appDir(), 9, 38).Write("data.json", R"({"version":"4"})");
    Items(R"({"success":true,"stageDetailList":[)" +
          Item(1, 1, 10, R"(,"unitType":9,"resourceId":31)") + "," +
          Item(2, 6, 10, R"(,"unitType":9,"resourceId":36)") + "," +
          Item(3, 7, 10, R"(,"unitType":9,"resourceId":37)") + "," +
          Item(4, 8, 10, R"(,"unitType":9,"resourceId":38,"modelType":1,"version":"4")") + "," +
          Item(5, 9, 10) + "]}");
    Saved(R"({"success":true,"stageDetailList":[)" +
          SavedResult(2, 6, 10, R"(,"audioURL":"a.mp3")") + "]}");
    const tavtest::RenderedPage page = Page();
    ASSERT_EQ(page.rows("UNIT_SUB_INFO").size(), 5u);
    // Each label stands for one case: package present and unanswered, already answered, no
    // package, and kind 8 with modelType 1. The fifth item is left out because it has no button to
    // compare.
    const char* labels[] = {"听  写", "重新答题", "下  载", "练习模式"};
    const char* classes[] = {"kydsdoModeBtn", "kydsdoModeBtn", "kydsdownloadModeBtn",
                             "kydsdoModeBtn"};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(page.cell("UNIT_SUB_INFO", i, "HW_SUB_UNID_ANSWERNAME"), Gbk(labels[i]));
        EXPECT_EQ(page.cell("UNIT_SUB_INFO", i, "HW_SUB_BASIC_TYPE"), classes[i]);
    }
    // Kind 8 of a pupil outside the grade table keeps its own unit type; kind 9 has no button.
    EXPECT_EQ(page.cell("UNIT_SUB_INFO", 3, "HW_SUB_UNIT_TYPE"), "9");
    // The dump shows this mark for a value that was not set, which is different from one set to an
    // empty string.
    EXPECT_EQ(page.cell("UNIT_SUB_INFO", 4, "HW_SUB_BASIC_TYPE"), "<unset>");
    EXPECT_EQ(page.cell("UNIT_SUB_INFO", 1, "HW_SUB_SCORE_TYPE"), "fmt_green");
    // Five items, one saved result: keep for later.
    EXPECT_EQ(page.text("UNIT_SUBMIT_NAME"), Gbk("暂存"));
    EXPECT_EQ(page.text("UNIT_ALLANSWER"), "0");
    // A grade name outside the table yields no grade number in the request, but the request is
    // still made.
    EXPECT_EQ(server_.requests("/stage/items").back().query_value("grade"), "");
}

TEST_F(HolidayLevel2Test, ServerFailures) {
    // The saved results fail: every item unanswered, the disabled button.
    Items(R"({"success":true,"stageDetailList":[)" + Item(1, 4, 10) + "]}");
    server_.reply("/stage/saved", 500, "oops");
    const tavtest::RenderedPage noSaved = Page();
    EXPECT_EQ(noSaved.cell("UNIT_SUB_INFO", 0, "HW_SUB_UNIT_SCORE"), "?");
    EXPECT_EQ(noSaved.text("UNIT_SUBMIT_TYPE"), "kydsSubmitdisableBtn");
    EXPECT_EQ(noSaved.text("UNIT_SUBMIT_DISABLED"), "disabled");
    // With no saved results known, the total is a question mark and not 0.0, and it gets no colour
    // class.
    EXPECT_EQ(noSaved.text("UNIT_USER_ALLSCORE"), "?");
    EXPECT_EQ(noSaved.text("UNIT_ALLSCORE_TYPE"), "");
    EXPECT_EQ(noSaved.text("UNIT_ALLANSWER"), "0");

    // The item list is refused: the server's message and no items.
    Items(R"({"success":false,"msg":"closed <today>"})");
    const tavtest::RenderedPage refused = Page();
    EXPECT_FALSE(refused.has("UNIT_SUB_INFO"));
    EXPECT_EQ(refused.text("STAGE_TIPS"), "closed &lt;today&gt;");
    // With no items the flag is 1, even though /stage/saved still answers 500 from the step above.
    EXPECT_EQ(refused.text("UNIT_ALLANSWER"), "1");
    EXPECT_EQ(refused.text("JSON_STR"), "[]");

    // Empty item array with saved results: nothing left to answer.
    Items(R"({"success":true,"stageDetailList":[]})");
    // Both lists are empty, so 0 results stand against 0 items and the button confirms.
    Saved(R"({"success":true,"stageDetailList":[]})");
    const tavtest::RenderedPage empty = Page();
    EXPECT_EQ(empty.text("UNIT_SUBMIT_NAME"), Gbk("确认提交"));
    EXPECT_EQ(empty.text("UNIT_ALLANSWER"), "1");

    // No stored address yet: no request reaches a host, no items.
    runner().SetActivityResUrl("");
    // Only the address of the item list is cleared; the one for saved results stays set.
    const tavtest::RenderedPage none = Page();
    EXPECT_FALSE(none.has("UNIT_SUB_INFO"));
    // The flag is not set at all here, unlike the 1 of a refused or empty list.
    EXPECT_FALSE(none.has("UNIT_ALLANSWER"));
    EXPECT_EQ(none.text("JSON_STR"), "[]");
    EXPECT_EQ(none.text("IS_JOINED"), "0");
}

}  // namespace
