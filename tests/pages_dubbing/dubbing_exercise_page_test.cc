// The inner dubbing exercise page: content form by package address, request markers, task and
// result lookups, and the unit's data.json or list.xml with the soundtrack made and measured.
#include "pages/dubbing/dubbing_exercise_page.h"

#include <cstring>
#include <filesystem>

#include "common/file_util.h"
#include "tavurin/runner/tav_runner.h"
#include "tests/pages_dubbing/dubbing_page_test.h"
#include "tests/support/test_media.h"

namespace {

using pagetest::Gbk;

const char* kTemplates[] = {"pop_dubbing_ifm.tpl",         "dub_detail_ifm.tpl",
                            "pop_zydubbing_ifm.tpl",       "pop_zykatonganswer_ifm.tpl",
                            "dub_album_detial_level2.tpl", "pop_nkydsdubbing_ifm.tpl",
                            "pop_kydsdubbingEx_ifm.tpl"};

class DubbingExercisePageTest : public dubtest::DubbingPageTest {
  protected:
    // The empty file makes unit_zip_dl exist also in tests that write no package.
    DubbingExercisePageTest() {
        for (const char* name : kTemplates) WriteDumpTemplate(name);
        WriteFile("unit_zip_dl/.keep", "");
    }
    // The unit list is stored as the JSON text given, so a caller can vary the package addresses.
    // sendDat comes back as OBJ_UNIT_SENDWAV.
    void AddTask(int taskId, const std::string& unitList, const std::string& sendDat = "N") {
        Exec(
            "INSERT INTO tav_tasklist (taskId, ftime, etime, isSubmit, taskType, unitList, sendDat)"
            " VALUES (?, '20170301080000', '', 0, 0, ?, ?)",
            {taskId, unitList, sendDat});
    }
    // Rows share one task time, so time cannot tell them apart: a test that expects a certain row
    // must make it differ in object, unit, type or action type.
    void AddResult(int objId, int unitId, int type, int actionType, double fraction,
                   const std::string& uuid) {
        Exec(
            "INSERT INTO tav_resultlist (resultUuid, objId, unitId, type, actionType, fraction, "
            "taskTime,"
            " isLocalOnly, isReady, state, fileNo, isUploaded) VALUES "
            "(?,?,?,?,?,?,'20170305100000',0,1,0,0,0)",
            {uuid, objId, unitId, type, actionType, fraction});
    }
    // The marker is written in the data.json form even when there are no records, as "[]", and is
    // left out in the list.xml form. Its presence therefore tells the forms apart.
    static bool DataJsonForm(const tavtest::RenderedPage& page) { return page.has("JSON_MP3RECS"); }
};

TEST_F(DubbingExercisePageTest, PackageAddressesOfTheTaskChooseTheContentForm) {
    struct Case {
        std::string unitList;
        bool external;
    };
    const std::string standard = "http://res.tavurin.com/res/zip/u.zip";
    // With two units the last address decides: an outside address followed by zip/a.zip is not
    // external, and the reverse order is. A relative address and the standard host, under http or
    // https, count as the program's own.
    const Case cases[] = {
        {R"([{"zipFile":"zip/a.zip"},{"zipFile":"http://other.example/a.zip"}])", true},
        {R"([{"zipFile":"http://other.example/a.zip"},{"zipFile":"zip/a.zip"}])", false},
        {R"([{"zipFile":"https://other.example/a.zip"}])", true},
        {R"([{"zipFile":")" + standard + R"("}])", false},
        {R"([{"zipFile":"https://res.tavurin.com/res/zip/u.zip"}])", false},
    };
    int task = 1;
    for (const Case& c : cases) {
        AddTask(task, c.unitList);
        // The flag starts as the opposite of what is expected, so the render of type 41 has to
        // change it from the task. The render of type 42 then has to agree.
        runner().SetExternalUnitRes(!c.external);
        for (const char* type : {"41", "42"}) {
            const tavtest::RenderedPage page =
                Render("pop_dubbing_ifm.tpl",
                       "unitType=" + std::string(type) + "&unitId=3&objId=" + std::to_string(task));
            EXPECT_EQ(runner().IsExternalUnitRes(), c.external) << c.unitList;
            EXPECT_EQ(DataJsonForm(page), c.external) << c.unitList;
        }
        // Each case needs its own task id, since the page finds the unit list through objId.
        ++task;
    }
    runner().SetExternalUnitRes(true);
    EXPECT_TRUE(DataJsonForm(Render("pop_dubbing_ifm.tpl", "unitType=42&objId=0")));
    EXPECT_TRUE(runner().IsExternalUnitRes()) << "no task: the flag is kept";
    // Task 1 is external, so type 41 would give the data.json form here; 041 is not taken for 41.
    EXPECT_FALSE(DataJsonForm(Render("pop_dubbing_ifm.tpl", "unitType=041&objId=1")));
    // With the flag off and no task, type 131 still gives the data.json form, so for this type the
    // flag does not matter.
    runner().SetExternalUnitRes(false);
    for (const char* name : kTemplates)
        EXPECT_TRUE(DataJsonForm(Render(name, "unitType=131"))) << name;
}

TEST_F(DubbingExercisePageTest, RequestMarkersAndTheLastResult) {
    AddTask(7, "[]", "Y");
    AddResult(7, 55, 41, 41, 80.5, "r-cartoon");
    // Three rows share object 7 and unit 3 and differ in type and action type, so the uuid found
    // shows which key the page used.
    AddResult(7, 3, 131, 0, 60, "r-answer");
    AddResult(7, 3, 131, 42, 70, "r-42");
    AddResult(7, 3, 4, 41, 90, "r-list");
    runner().SetCurUserOrderType(0);    // hold-back evaluation
    runner().SetExternalUnitRes(true);  // a type-41 unit from another host: data.json form
    // An evalState left out of the query gives 1, while both 0 and 2 give 0. sendWav follows the
    // task: Y for task 7 and N when objId is 0.
    struct Case {
        std::string query;
        const char* unitId;
        const char* unitType;
        const char* evalState;
        const char* score;
        const char* uuid;
        const char* sendWav;
    };
    // In the first case readUsetype turns type 41 into 131 and cartoonId serves as the unit id,
    // yet the result stored under type 41 is found. akatonganswerType=1 selects the row with
    // action type 0 even though ataskType=42 is given. ascore stands in for type 131 when no row
    // was selected, but not without a task, and never with a uuid. Type 4 finds the row with
    // action type 41 whatever ataskType says, and ignores ascore.
    const Case cases[] = {
        {"unitType=41&readUsetype=1&cartoonId=55&objId=7&evalState=2", "55", "131", "0", "80.5",
         "r-cartoon", "Y"},
        {"unitType=131&unitId=3&objId=7&akatonganswerType=1&ataskType=42", "3", "131", "1", "60",
         "r-answer", "Y"},
        {"unitType=131&unitId=3&objId=7&ataskType=42&evalState=0", "3", "131", "0", "70", "r-42",
         "Y"},
        {"unitType=131&unitId=3&objId=7&ascore=87.5", "3", "131", "1", "87.5", "", "Y"},
        {"unitType=131&unitId=3&objId=0&ascore=87.5", "3", "131", "1", "0", "", "N"},
        {"unitType=4&unitId=3&objId=7&ataskType=42", "3", "4", "1", "90", "r-list", "Y"},
        {"unitType=4&unitId=9&objId=7&ascore=87.5", "9", "4", "1", "0", "", "Y"},
    };
    for (const Case& c : cases) {
        const tavtest::RenderedPage page = Render("pop_zydubbing_ifm.tpl", c.query);
        EXPECT_EQ(page.text("UNIT_ID"), c.unitId) << c.query;
        EXPECT_EQ(page.text("UNIT_TYPE"), c.unitType) << c.query;
        EXPECT_EQ(page.text("EVAL_STATE"), c.evalState) << c.query;
        EXPECT_EQ(page.text("RESULT_SCORE"), c.score) << c.query;
        EXPECT_EQ(page.text("RESULT_UUID"), c.uuid) << c.query;
        EXPECT_EQ(page.text("OBJ_UNIT_SENDWAV"), c.sendWav) << c.query;
        // No package exists in this test, so the recording time is the default of 3.
        EXPECT_EQ(page.text("RECORD_TIME"), "3") << c.query;
    }
    const tavtest::RenderedPage page =
        Render("pop_dubbing_ifm.tpl",
               "unitType=131&name=Tom+%26%20Jerry%3C&resUrl=a%20b&ataskId=&azipFile=z\"&score=9&"
               "stageId=2&resGroupId=4");
    // Plus signs and %20 become spaces and %3C becomes an HTML entity, but %26 stays encoded.
    // RES_URL below is passed on as it was sent.
    EXPECT_EQ(page.text("CHARTOON_NAME"), "Tom %26 Jerry&lt;");
    EXPECT_EQ(page.text("RES_URL"), "a%20b");
    // Numbers that are missing from the query become 0, whereas ataskId, sent without a value,
    // stays empty.
    EXPECT_EQ(page.text("AOBHID"), "0");
    EXPECT_EQ(page.text("ATASKTYPE"), "0");
    EXPECT_EQ(page.text("AUNITID"), "0");
    EXPECT_EQ(page.text("ATASKID"), "");
    EXPECT_EQ(page.text("AZIPFILE"), "z%22");
    EXPECT_EQ(page.text("STAGESCORE"), "9");
    EXPECT_EQ(page.text("RESGROUP_ID"), "4");
    EXPECT_EQ(page.text("DISP_TITLE"), "");
    EXPECT_FALSE(Render("pop_dubbing_ifm.tpl", "unitType=4").has("CHARTOON_NAME"));
}

TEST_F(DubbingExercisePageTest, DataJsonGivesMediaDialogueAndSoundtrackRecords) {
    // Type and unit id give the folder unit_zip_dl/131/3, so they must match the unitType and
    // unitId in the query.
    tavtest::PagePackage pkg(appDir(), 131, 3);
    pkg.Write("bg.mp3", tavtest::SilentMp3(4));
    const std::string dataJson =
        R"({"cartoon":{"video":"my film.mp4","bgMusic":"bg.mp3","previewImg":"p.jpg",)"
        R"("name":"Say \"hi\" <now>","datFile":"e.dat"},"detailList":[)"
        R"({"role":"Tom","content":"Hi!","senId":1,"startTime":"00:05.5","endTime":"00:07.25",)"
        R"("duration":"2","priority":1,"audioUrl":"a1.mp3"},)"
        R"({"role":"安","content":"<b>Hello.</b>","senId":2,"startTime":"01:02.5",)"
        R"("endTime":"1:3","duration":"0:1.75","priority":2,"audioUrl":"a2.mp3"}]})";
    pkg.Write("data.json", dataJson);
    const tavtest::RenderedPage page = Render("pop_dubbing_ifm.tpl", "unitType=131&unitId=3");
    const std::string base = "tavapp://webapps/unit_zip_dl/131/3/";
    EXPECT_EQ(page.text("DATE_PLAYMP3"), "bg.mp3");
    // The plain name keeps its space; the address made from it below has %20 in its place.
    EXPECT_EQ(page.text("DATE_PLAYMP4"), "my film.mp4");
    EXPECT_EQ(page.text("DATE_PLAYJPG"), base + "p.jpg");
    EXPECT_EQ(page.text("DATE_PLAYMP4URL"), base + "my%20film.mp4");
    EXPECT_EQ(page.text("DISP_TITLE"), "Say \\\"hi\\\" &lt;now&gt;");
    EXPECT_EQ(page.text("EVAL_DAT"), "e.dat");
    // Measured from bg.mp3, which was written four seconds long. It differs from the default of 3,
    // so a fallback would show.
    EXPECT_EQ(page.text("RECORD_TIME"), "4");
    EXPECT_EQ(page.text("EVAL_SID"), "0");
    EXPECT_EQ(page.text("DATE_DUBBINGTXT"),
              "<p>Tom:Hi!</p><p>" + Gbk("安") + ":&lt;b&gt;Hello.&lt;/b&gt;</p>");
    // Times are minutes and seconds: 01:02.5 is 60 + 2.5 = 62.5 and 1:3 is 63. A duration needs
    // the colon as well, so "2" gives -1.0 while "0:1.75" gives 1.75.
    EXPECT_EQ(
        page.text("JSON_MP3RECS"),
        R"([{"senId":1,"stime":5.5,"etime":7.25,"duration":-1.0,"priority":1,"mp3":"a1.mp3"},)"
        R"({"senId":2,"stime":62.5,"etime":63.0,"duration":1.75,"priority":2,"mp3":"a2.mp3"}])");
    // The answer form keeps the records but empties their mp3 names.
    const tavtest::RenderedPage answer =
        Render("pop_dubbing_ifm.tpl", "unitType=131&unitId=3&akatonganswerType=1");
    EXPECT_NE(answer.text("JSON_MP3RECS").find(R"("mp3":"")"), std::string::npos);
    EXPECT_EQ(answer.text("JSON_MP3RECS").find("a1.mp3"), std::string::npos);

    // Unit 4 has no folder. The record list is still written, but the media markers are missing
    // and the time falls back to 3.
    const tavtest::RenderedPage empty = Render("pop_dubbing_ifm.tpl", "unitType=131&unitId=4");
    EXPECT_EQ(empty.text("JSON_MP3RECS"), "[]");
    EXPECT_FALSE(empty.has("DATE_PLAYMP4"));
    EXPECT_EQ(empty.text("RECORD_TIME"), "3");
}

TEST_F(DubbingExercisePageTest, MissingSoundtrackIsMadeFromItsWavOrEndsThePage) {
    tavtest::PagePackage pkg(appDir(), 131, 5);
    pkg.Write("track.mp3.wav", tavtest::ToneWav(1));  // must not be taken for track.wav
    pkg.Write("track.wav", tavtest::ToneWav(3));
    pkg.Write("data.json", R"({"cartoon":{"bgMusic":"track.mp3"}})");
    const tavtest::RenderedPage page = Render("pop_dubbing_ifm.tpl", "unitType=131&unitId=5");
    ASSERT_TRUE(FileUtil::FileExists(pkg.folder() + "track.mp3"));
    // Read from the new file, since RECORD_TIME alone proves little here: 3 is also the default. A
    // value of 1 would mean that the wrong wav was used.
    EXPECT_EQ(tavdub::AudioSeconds(pkg.folder() + "track.mp3"), 3);
    EXPECT_EQ(page.text("RECORD_TIME"), "3");
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(pkg.folder())) {
        ++files;
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
    }
    // The two wavs, data.json and the mp3 made from track.wav. More would mean that a working file
    // was left in the folder.
    EXPECT_EQ(files, 4u);
    // A longer tone measures longer: the length is read from the file made.
    pkg.Write("long.wav", tavtest::ToneWav(6));
    pkg.Write("data.json", R"({"cartoon":{"bgMusic":"long.mp3"}})");
    EXPECT_EQ(Render("pop_dubbing_ifm.tpl", "unitType=131&unitId=5").text("RECORD_TIME"), "6");

    struct Case {
        const char* bgMusic;
        bool rendered;
    };
    // Names that end in neither mp3 nor wav, and a path that climbs out of the folder, end the
    // page with empty html. A well-formed name without a file, or an empty name, still renders,
    // with the default time of 3.
    const Case cases[] = {{"bg.ogg", false},         {"bg", false},
                          {"bg.wav", true},          {"gone.mp3", true},
                          {"../../../x.mp3", false}, {"", true}};
    for (const Case& c : cases) {
        pkg.Write("data.json", std::string(R"({"cartoon":{"bgMusic":")") + c.bgMusic + R"("}})");
        const tavtest::RenderedPage p = Render("pop_dubbing_ifm.tpl", "unitType=131&unitId=5");
        EXPECT_EQ(!p.html.empty(), c.rendered) << c.bgMusic;
        if (c.rendered) {
            EXPECT_EQ(p.text("RECORD_TIME"), "3") << c.bgMusic;
        }
    }
}

TEST_F(DubbingExercisePageTest, ListXmlGivesTheFirstItem) {
    tavtest::PagePackage pkg(appDir(), 4, 8);
    pkg.Write("w.mp3", tavtest::SilentMp3(2));
    pkg.Write("list.xml",
              "<xml><partName>Part \"1\"</partName><playUrl>v 1.mp4</playUrl><wavUrl>w.mp3</wavUrl>"
              "<tnimage>t.jpg</tnimage><items><item><content>First &lt;line&gt;</content>"
              "<itemdata>d1</itemdata></item><item><content>Second</content></item></items></xml>");
    // The query must carry the package's type 4 and unit 8. Type 4 with no task leads to list.xml.
    const tavtest::RenderedPage page = Render("dub_detail_ifm.tpl", "unitType=4&unitId=8");
    const std::string base = "tavapp://webapps/unit_zip_dl/4/8/";
    EXPECT_FALSE(page.has("JSON_MP3RECS"));
    EXPECT_EQ(page.text("DISP_TITLE"), "Part \\\"1\\\"");
    EXPECT_EQ(page.text("DATE_PLAYMP3"), "w.mp3");
    EXPECT_EQ(page.text("DATE_PLAYMP4URL"), base + "v%201.mp4");
    EXPECT_EQ(page.text("DATE_PLAYJPG"), base + "t.jpg");
    // The XML entities are decoded on reading and written again as HTML, so the text looks
    // unchanged. The second item does not appear.
    EXPECT_EQ(page.text("DATE_DUBBINGTXT"), "First &lt;line&gt;");
    EXPECT_EQ(page.text("EVAL_DAT"), "d1");
    EXPECT_EQ(page.text("RECORD_TIME"), "2");

    // The root is not xml, so even the partName inside it is not used. The picture address shrinks
    // to the bare folder, and since no soundtrack is named, the time is 3 although w.mp3 is still
    // there.
    pkg.Write("list.xml", "<root><partName>x</partName></root>");
    const tavtest::RenderedPage other = Render("dub_detail_ifm.tpl", "unitType=4&unitId=8");
    EXPECT_EQ(other.text("DISP_TITLE"), "");
    EXPECT_EQ(other.text("DATE_PLAYJPG"), base);
    EXPECT_FALSE(other.has("DATE_DUBBINGTXT"));
    EXPECT_EQ(other.text("RECORD_TIME"), "3");
}

}  // namespace
