// The role-play dubbing page: request markers, the cartoon's roles from a local fake server,
// the task's roles, all roles of the film, saved work in place of the lines, and the length
// correction of the detail records.
#include "pages/dubbing/dubbing_ext_page.h"

#include <memory>

#include "common/string_util.h"
#include "tavurin/runner/tav_runner.h"
#include "tests/pages_dubbing/dubbing_page_test.h"
#include "tests/support/fake_http_server.h"

namespace {

using pagetest::Gbk;

// Checks where the role-play dubbing page finds its roles and its lines. Roles come from a server
// request, from the task's unit list or from the lines in data.json, depending on the activity and
// objId in the query. Saved work in the database replaces the lines completely. Package files,
// rows and the server's replies must be set up before Render. The fake server records the
// requests, so a test can also show that none was sent.
const char kRolesPath[] = "/tavGate/api/data/cartoon/getCartoonDubRoles";
const char* kExtTemplates[] = {"pop_dubbingExt_ifm.tpl", "pop_zydubbingExt_ifm.tpl",
                               "pop_kydsdubbingoldExt_ifm.tpl", "pop_kydsdubbingnewExt_ifm.tpl"};

class DubbingExtPageTest : public dubtest::DubbingPageTest {
  protected:
    DubbingExtPageTest() {
        for (const char* name : kExtTemplates) WriteDumpTemplate(name);
        WriteFile("unit_zip_dl/.keep", "");
    }
    // The body of a destructor runs before the members are destroyed, so the runner is stopped
    // while the fake server still exists.
    ~DubbingExtPageTest() override { StopRunner(); }
    // Started on first use, so a test that never calls this runs without a server. Later calls
    // return the same one with its recorded requests.
    tavtest::FakeHttpServer& Server() {
        if (!server_) {
            server_ = std::make_unique<tavtest::FakeHttpServer>();
            ConnectServer(server_->base_url());
        }
        return *server_;
    }
    // Rewrites the whole data.json. The lines are records joined by commas, without the
    // surrounding brackets.
    void Lines(tavtest::PagePackage& pkg, const std::string& lines) {
        pkg.Write("data.json",
                  R"({"cartoon":{"video":"v.mp4","name":"Film"},"detailList":[)" + lines + "]}");
    }
    // Values are pasted into the JSON text as they are, so a quote inside the content must arrive
    // already escaped. The sentence id is 1 on every line.
    static std::string Line(const char* role, const char* start, const char* end,
                            const char* duration, const char* content = "x") {
        return std::string(R"({"role":")") + role + R"(","content":")" + content +
               R"(","senId":1,"startTime":")" + start + R"(","endTime":")" + end +
               R"(","duration":")" + duration +
               R"(","priority":0,"audioUrl":"a.mp3","translation":"t"})";
    }
    // Keeps the order of the rows, so the comparisons also check the order of the roles.
    std::vector<std::string> Options(const tavtest::RenderedPage& page) {
        std::vector<std::string> names;
        for (const tmpl::row& r : page.rows("OPTION_INFO"))
            names.push_back(tavtest::Cell(r, "OP_UNIT_NAME"));
        return names;
    }

  private:
    std::unique_ptr<tavtest::FakeHttpServer> server_;
};

TEST_F(DubbingExtPageTest, EmptyQueryGivesDefaultsOnEveryTemplate) {
    runner().SetCurUserOrderType(0);
    for (const char* name : kExtTemplates) {
        const tavtest::RenderedPage page = Render(name);
        // These markers default to 0 and the next group to empty text. RES_GROUP_ID and
        // RESGROUP_ID look alike but fall into different groups.
        for (const char* zero : {"RES_GROUP_ID", "RES_ID", "UPLOAD_AUDIO", "SHOW_SCORE",
                                 "HW_OLDCANTOON", "AOBHID", "ATASKTYPE", "AUNITID"}) {
            EXPECT_EQ(page.text(zero), "0") << name << " " << zero;
        }
        for (const char* empty : {"FILE_ID", "CHARTOON_NAME", "UNIT_ID", "OBJ_ID", "DISP_TITLE",
                                  "STAGE_ID", "RESGROUP_ID"}) {
            EXPECT_EQ(page.text(empty), "") << name << " " << empty;
        }
        EXPECT_EQ(page.text("EVAL_STATE"), "1");
        EXPECT_EQ(page.text("OBJ_UNIT_SENDWAV"), "N");
        EXPECT_EQ(page.text("JSON_DETAIL"), "[]");
    }
    const tavtest::RenderedPage page =
        Render("pop_dubbingExt_ifm.tpl",
               "unitType=41&resGroupId=x7&evalState=0&name=a+b%20c%2F<&fileId=f\"");
    EXPECT_EQ(page.text("HW_OLDCANTOON"), "1");
    // The same resGroupId fills both markers: x7 is no number and becomes 0 here, while
    // RESGROUP_ID shows it as sent.
    EXPECT_EQ(page.text("RES_GROUP_ID"), "0");
    EXPECT_EQ(page.text("RESGROUP_ID"), "x7");
    EXPECT_EQ(page.text("EVAL_STATE"), "0");
    EXPECT_EQ(page.text("CHARTOON_NAME"), "a b c%2F&lt;");
    EXPECT_EQ(page.text("FILE_ID"), "f%22");
}

TEST_F(DubbingExtPageTest, RoleFormsFromServerTaskOrLines) {
    tavtest::PagePackage pkg(appDir(), 131, 3);
    // Tom speaks twice and the last line has no role, so a role list made from these lines must
    // drop repeats and blanks.
    Lines(pkg, Line("Tom", "0:1", "0:2", "0:1") + "," + Line("Ann", "0:2", "0:3", "0:1") + "," +
                   Line("Tom", "0:3", "0:4", "0:1") + "," + Line("", "0:4", "0:5", "0:1"));
    tavtest::PagePackage task(appDir(), 42, 3);
    // Zed is missing from the task's roles, so he would show up in the options if the lines were
    // used instead of the task.
    Lines(task, Line("Zed", "0:1", "0:2", "0:1"));
    // The reply depends on the id, which makes the request's choice of id visible in the page. The
    // doubled semicolon holds an empty name that must not become an option.
    Server().on("POST", kRolesPath, [](const tavtest::RecordedRequest& r) {
        return tavtest::Reply::Json(200, r.form_value("id") == "9"
                                             ? R"({"code":0,"data":"Tom;;Ann"})"
                                             : R"({"code":0,"data":""})");
    });
    // The first entry has the right unit but the wrong type, and the third matches both but comes
    // later, so the second one must be taken.
    Exec(
        "INSERT INTO tav_tasklist (taskId, ftime, etime, isSubmit, taskType, unitList, sendDat)"
        " VALUES (5, '', '', 0, 0, ?, 'Y')",
        {R"([{"unitId":3,"unitType":4,"paramData":"No"},{"unitId":3,"unitType":42,"paramData":"Tom;Ann"},)"
         R"({"unitId":3,"unitType":42,"paramData":"Second"}])"});

    const tavtest::RenderedPage server =
        Render("pop_dubbingExt_ifm.tpl", "unitType=131&unitId=3&activity=1&resId=9");
    EXPECT_EQ(server.text("UNIT_NAME"), "Tom");
    EXPECT_EQ(Options(server), (std::vector<std::string>{"Tom", "Ann"}));
    // The count is asserted before the first request is read, as indexing an empty list would be
    // undefined.
    ASSERT_EQ(Server().requests(kRolesPath).size(), 1u);
    EXPECT_EQ(Server().requests(kRolesPath)[0].form_value("id"), "9");
    EXPECT_EQ(Server().requests(kRolesPath)[0].form_value("trainningMode"), "activity");

    const tavtest::RenderedPage none =
        Render("pop_dubbingExt_ifm.tpl", "unitType=131&unitId=3&activity=2");
    EXPECT_EQ(Server().requests(kRolesPath).back().form_value("id"), "3")
        << "activity 2 asks by unit";
    // An empty answer from the server is final: the option list exists without rows, and the roles
    // of the lines are not used in its place.
    EXPECT_EQ(none.text("UNIT_NAME"), "");
    EXPECT_TRUE(none.has("OPTION_INFO"));
    EXPECT_TRUE(none.rows("OPTION_INFO").empty());

    const tavtest::RenderedPage byTask =
        Render("pop_zydubbingExt_ifm.tpl", "unitType=42&unitId=3&objId=5&activity=3");
    EXPECT_EQ(Server().requests(kRolesPath).size(), 2u) << "no request for another activity";
    // UNIT_NAME keeps the task's text whole, while UNIT_NAME1 holds just the first role.
    EXPECT_EQ(byTask.text("UNIT_NAME"), "Tom;Ann");
    EXPECT_EQ(byTask.text("UNIT_NAME1"), "Tom");
    EXPECT_EQ(Options(byTask), (std::vector<std::string>{"Tom", "Ann"}));
    EXPECT_EQ(byTask.text("OBJ_UNIT_SENDWAV"), "Y");

    const tavtest::RenderedPage all = Render("pop_dubbingExt_ifm.tpl", "unitType=131&unitId=3");
    // Without an activity or a task the roles come from the lines, and an entry for all roles is
    // put in front and preselected.
    EXPECT_EQ(all.text("UNIT_NAME"), Gbk("全部角色"));
    EXPECT_FALSE(all.has("UNIT_NAME1"));
    EXPECT_EQ(Options(all), (std::vector<std::string>{Gbk("全部角色"), "Tom", "Ann"}));
    EXPECT_EQ(all.text("EVAL_SID"), "0");
    EXPECT_EQ(all.text("DATE_PLAYMP4URL"), "tavapp://webapps/unit_zip_dl/131/3/v.mp4");
}

TEST_F(DubbingExtPageTest, DetailRecordsCorrectTheLineLengths) {
    tavtest::PagePackage pkg(appDir(), 131, 4);
    // The stated lengths do not fit the start and end times, so a length copied through unchanged
    // would show in the result.
    Lines(pkg, Line("A", "0:1", "0:3", "0:5", "say \\\"hi\\\" <b>") + "," +
                   Line("B", "0:2.5", "0:2.5", "0:1") + "," + Line("C", "0:3", "0:3", "0:1") + "," +
                   Line("D", "0:4", "0:4.25", "0:0.5"));
    const std::string json =
        Render("pop_dubbingExt_ifm.tpl", "unitType=131&unitId=4").text("JSON_DETAIL");
    // A gets its own span, 3 - 1 = 2, not the stated 5. The later lengths equal the line's end
    // less the end of the line before: B 2.5 - 3 = -0.5, C 3 - 2.5 = 0.5, D 4.25 - 3 = 1.25. A
    // negative length is kept. Quotes and angle brackets in the content come out as unicode
    // escapes with a doubled backslash.
    EXPECT_EQ(
        json,
        R"([{"senId":1,"stime":1.0,"etime":3.0,"duration":2.0,"priority":0,"mp3":"a.mp3","role":"A",)"
        R"("content":"say \\u0022hi\\u0022 \\u003cb\\u003e","translation":"t","evalWav":"","score":0.0},)"
        R"({"senId":1,"stime":2.5,"etime":2.5,"duration":-0.5,"priority":0,"mp3":"a.mp3","role":"B",)"
        R"("content":"x","translation":"t","evalWav":"","score":0.0},)"
        R"({"senId":1,"stime":3.0,"etime":3.0,"duration":0.5,"priority":0,"mp3":"a.mp3","role":"C",)"
        R"("content":"x","translation":"t","evalWav":"","score":0.0},)"
        R"({"senId":1,"stime":4.0,"etime":4.25,"duration":1.25,"priority":0,"mp3":"a.mp3","role":"D",)"
        R"("content":"x","translation":"t","evalWav":"","score":0.0}])");
}

TEST_F(DubbingExtPageTest, SavedWorkTakesThePlaceOfTheLines) {
    tavtest::PagePackage pkg(appDir(), 131, 6);
    // This line must not appear in the result; it is there to be replaced by the saved work.
    Lines(pkg, Line("Tom", "0:1", "0:2", "0:1"));
    const std::string saved =
        R"([{"role":"猫","content":"喵","senId":3,"priority":1,"mp3":"m.mp3","translation":"",)"
        R"("evalWav":"e.wav","stime":1.5,"etime":2,"duration":0.25,"score":"85.5"}])";
    // List and role are stored percent-escaped twice, so the page has to decode them twice to
    // reach the JSON text.
    const std::string once = StringUtil::UrlEscapeComponent(saved);
    Exec(
        "INSERT INTO tav_cartoonTempData (resultUuid, objId, unitId, type, actionType, detailList, "
        "role)"
        " VALUES ('u', 0, 6, '131', 41, ?, ?)",
        {StringUtil::UrlEscapeComponent(once),
         StringUtil::UrlEscapeComponent(StringUtil::UrlEscapeComponent("猫"))});
    const tavtest::RenderedPage page = Render("pop_dubbingExt_ifm.tpl", "unitType=131&unitId=6");
    // The saved length 0.25 is kept although the times span 0.5, so the length correction does not
    // touch saved work. The score was saved as a string and comes out as a number.
    EXPECT_EQ(
        page.text("JSON_DETAIL"),
        R"([{"senId":3,"stime":1.5,"etime":2.0,"duration":0.25,"priority":1,"mp3":"m.mp3","role":")" +
            Gbk("猫") + R"(","content":")" + Gbk("喵") +
            R"(","translation":"","evalWav":"e.wav","score":85.5}])");
    EXPECT_EQ(page.text("UNIT_NAME"), Gbk("猫"));
    EXPECT_EQ(Options(page), (std::vector<std::string>{Gbk("全部角色"), Gbk("猫")}));

    // Saved work of an activity resource is found by resource number and file id.
    WriteFile("unit_zip_dl/AcitivityRes/f1/data.json", R"({"cartoon":{"previewImg":"p.png"}})");
    Exec(
        "INSERT INTO tav_cartoonTempData (resultUuid, objId, unitId, type, actionType, detailList, "
        "role)"
        " VALUES ('u', 0, 77, 'f1', 41, ?, '')",
        {StringUtil::UrlEscapeComponent(StringUtil::UrlEscapeComponent("not json"))});
    const tavtest::RenderedPage activity =
        Render("pop_dubbingExt_ifm.tpl", "fileId=f1&resId=77&unitType=131&unitId=6");
    // The file id chooses the folder, even though the query also names unit 6 of type 131.
    EXPECT_EQ(activity.text("DATE_PLAYJPG"), "tavapp://webapps/unit_zip_dl/AcitivityRes/f1/p.png");
    EXPECT_EQ(activity.text("JSON_DETAIL"), "[]") << "unreadable saved work hides the lines too";
    // The saved role is empty and the list unreadable, so no role is preselected and the marker is
    // left out.
    EXPECT_FALSE(activity.has("UNIT_NAME"));
    // Unit 6 has both lines and saved work, yet neither is used: a file id of two dots leaves the
    // page without a package and does not fall back to the unit.
    const tavtest::RenderedPage escape =
        Render("pop_dubbingExt_ifm.tpl", "fileId=..&unitType=131&unitId=6");
    EXPECT_FALSE(escape.has("DATE_PLAYMP4"));
    EXPECT_EQ(escape.text("JSON_DETAIL"), "[]");
}

}  // namespace
