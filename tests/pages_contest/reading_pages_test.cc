// The contest reading inner page: the resource of the group, the stored result of uploading
// groups, clauses and item list of the package, recording times.
#include <rapidjson/document.h>

#include "tests/pages_contest/contest_page_test.h"
#include "tests/support/page_package.h"

namespace {

using contesttest::ActivityRow;
using contesttest::StageInfoRow;
using pagetest::Gbk;

// Checks the contest reading pages from a stage row in the database to the values the template
// receives. For the passage page, Stage stores the group and its resource, ListXml writes the
// package with audio of chosen lengths, and Page renders it. The package folder is derived from
// the resource path, so that path has to lead to reading01 for the files to be found. The second
// fixture covers the page that shows one clause; it takes the folder from the query and checks the
// links to the clauses around it.
class ReadingIfmTest : public contesttest::ContestPageTest {
  protected:
    ReadingIfmTest() {
        WriteDumpTemplate("pop_kydsreading_ifm.tpl");
        WriteDumpTemplate("kydsreading_ifm.tpl");
    }
    // resPath and resName go into the JSON text as they are, so a caller has to escape backslashes
    // and quotes for JSON itself.
    void Stage(const std::string& resPath, int uploadAudio = 1,
               const std::string& resName = "Read") {
        // Stage is called repeatedly within one test, and deleting first leaves a single row for
        // stage 7 each time.
        Exec("DELETE FROM tav_activitystageinfo");
        AddStageInfo({.stageId = 7,
                      .resGroupList = R"([{"id":2,"name":"G","uploadAudio":)" +
                                      std::to_string(uploadAudio) +
                                      R"(,"resList":[{"id":5,"resName":")" + resName +
                                      R"(","resPath":")" + resPath + R"("}]}])"});
    }
    std::string Package(const std::string& file, const std::string& bytes) {
        return WriteFile("unit_zip_dl/AcitivityRes/reading01/" + file, bytes);
    }
    // list.xml with items of the given audio lengths in seconds (-1: no playUrl).
    void ListXml(const std::vector<int>& seconds) {
        std::string xml = "<xml><data>forms.dat</data><items>";
        for (size_t i = 0; i < seconds.size(); ++i) {
            const std::string id = std::to_string(i + 1);
            std::string play;
            // A length of 0 still writes a file and a playUrl; only a negative length leaves
            // playUrl empty. The tests treat these as two different cases.
            if (seconds[i] >= 0) {
                play = "a" + id + ".mp3";
                Package(play, tavtest::SilentMp3(seconds[i]));
            }
            // The content is escaped for XML, so after parsing the clause text holds a literal
            // bold tag. Only the first item has a capital Y in isblock; the small y of the others
            // must not count as a break.
            xml += "<item><itemId>" + id + "</itemId><content>Clause " + id +
                   " &lt;b&gt;</content><playUrl>" + play + "</playUrl><isblock>" +
                   (i == 0 ? "Y" : "y") + "</isblock></item>";
        }
        Package("list.xml", xml + "</items></xml>");
    }
    // The query says uploadAudio=1x in every render, yet OBJ_UNIT_SENDWAV changes with the stored
    // group, so that value does not come from the query.
    tavtest::RenderedPage Page() {
        return Render("pop_kydsreading_ifm.tpl",
                      "stageId=7&activityId=4&resGroupId=2&resId=5&uploadAudio=1x");
    }
};

TEST_F(ReadingIfmTest, PackageFolderNames) {
    // The folder is the last path component, cut by four characters when it contains .zip in
    // either case after its first character. So x.zipper becomes x.zi, while a bare .zip stays
    // whole. A last component of two dots gives an empty name, and the doubled backslashes are
    // JSON escapes for single ones.
    const std::pair<const char*, const char*> cases[] = {
        {"a/b/reading01.zip", "reading01"},
        {"reading01.ZIP", "reading01"},
        {"x.zipper", "x.zi"},
        {"abc", "abc"},
        {"a.zip", "a"},
        {".zip", ".zip"},
        {"a/..", ""},
        {R"(c:\\pkg\\r.zip)", "r"},
    };
    for (const auto& [path, folder] : cases) {
        SCOPED_TRACE(path);
        Stage(path);
        EXPECT_EQ(Page().text("FILE_ID"), folder);
    }
    // Rendered without a query there is no stage to look up, which shows the defaults: an empty
    // JSON object and a recording time of 3.
    const tavtest::RenderedPage none = Render("kydsreading_ifm.tpl");
    EXPECT_EQ(none.text("FILE_ID"), "");
    EXPECT_EQ(none.text("LIST_XMLDATA"), "{}");
    EXPECT_EQ(none.text("RECORD_TIME"), "3");
    EXPECT_EQ(none.text("UPLOAD_AUDIO"), "0");
}

TEST_F(ReadingIfmTest, StoredResultOnlyForUploadingGroups) {
    // The row is found through objId -7, the negated stage id, with the activity in unitId, the
    // group in type and the resource in actionType. These match the query of Page.
    Exec(
        "INSERT INTO tav_resultlist (resultUuid, objId, unitId, type, actionType, fraction, "
        "taskTime, isLocalOnly,"
        " isReady, state, fileNo, isUploaded) VALUES ('u-7', -7, 4, 2, 5, 85.5, '20190101000000', "
        "0, 1, 0, 0, 0)");
    AddActivity({.stageId = 7, .activityId = 4});
    // There is no WHERE clause, but the table holds only the activity added just above.
    Exec("UPDATE tav_activitylist SET isJoined = 1");
    Stage("reading01.zip", 1);
    const tavtest::RenderedPage page = Page();
    EXPECT_EQ(page.text("RESULT_SCORE"), "85.5");
    EXPECT_EQ(page.text("RESULT_UUID"), "u-7");
    EXPECT_EQ(page.text("OBJ_UNIT_SENDWAV"), "Y");
    EXPECT_EQ(page.text("IS_JOINED"), "1");
    EXPECT_EQ(page.text("UPLOAD_AUDIO"), "1");
    EXPECT_EQ(page.text("SHOW_ANIMAL"), "0");  // a senior pupil
    // The result row is still stored; only the upload setting of the group changes, and that alone
    // hides score and uuid.
    Stage("reading01.zip", 0);
    const tavtest::RenderedPage noUpload = Page();
    EXPECT_EQ(noUpload.text("RESULT_SCORE"), "0");
    EXPECT_EQ(noUpload.text("RESULT_UUID"), "");
    EXPECT_EQ(noUpload.text("OBJ_UNIT_SENDWAV"), "N");
}

TEST_F(ReadingIfmTest, ClausesItemListAndTitle) {
    Stage("pkg/reading01.zip", 1, "");
    ListXml({3, 10, 0});
    const tavtest::RenderedPage page = Page();
    // An empty resource name is replaced by a placeholder that has brackets of its own, so the
    // title shows two pairs.
    EXPECT_EQ(page.text("DISP_TITLE"), "G [" + Gbk("[未命名]") + "]");
    // The package has three items, but the last one gets no clause row. It is still present in
    // LIST_XMLDATA below.
    ASSERT_EQ(page.rows("CLAUSE_INFO").size(), 2u);
    EXPECT_EQ(page.cell("CLAUSE_INFO", 0, "CLAUSE_BREAK"), "<br/>");
    EXPECT_EQ(page.cell("CLAUSE_INFO", 1, "CLAUSE_BREAK"), "");
    EXPECT_EQ(page.cell("CLAUSE_INFO", 1, "CLAUSE_ID"), "2");
    // The clause text never reaches the page as markup of its own.
    EXPECT_EQ(page.cell("CLAUSE_INFO", 0, "CLAUSE_CONTENT").find("<b>"), std::string::npos);
    EXPECT_EQ(page.text("IS_WAVURLEMPTY"), "false");
    rapidjson::Document doc;
    const std::string json = page.text("LIST_XMLDATA");
    doc.Parse(json.c_str());
    ASSERT_TRUE(doc.IsObject());
    // unitId is the resId of the query, written as a number.
    EXPECT_EQ(doc["xml"]["unitId"].GetInt(), 5);
    EXPECT_EQ(std::string(doc["xml"]["data"].GetString()), "forms.dat");
    const rapidjson::Value& items = doc["xml"]["items"];
    ASSERT_EQ(items.Size(), 3u);
    EXPECT_EQ(std::string(items[0]["playUrl"].GetString()),
              "../unit_zip_dl/AcitivityRes/reading01/a1.mp3");
    // The recording time is one and a half times the audio, with halves rounded up and a minimum
    // of 3: 3 seconds give 4.5 and so 5, 10 give 15, and 0 gives 3.
    EXPECT_EQ(items[0]["itemRecTime"].GetInt(), 5);
    EXPECT_EQ(items[1]["itemRecTime"].GetInt(), 15);
    EXPECT_EQ(items[2]["itemRecTime"].GetInt(), 3);
    // A file of length 0 still has a play address, so the item does not count as lacking one.
    EXPECT_FALSE(items[2]["isWavUrlEmpty"].GetBool());
}

TEST_F(ReadingIfmTest, PassageRecordingTime) {
    struct Case {
        std::vector<int> seconds;
        const char* recordTime;
    };
    // The passage time is one and a half times the sum of all lengths, at most 190: 200 would give
    // 300 and is capped, and 4+6+1 gives 16.5, rounded to 17. The minimum of 3 for single items
    // does not apply, so silence gives 0. One item without audio leaves the default 3.
    const Case cases[] = {
        {{100}, "150"},    {{200}, "190"}, {{4, 6, 0}, "15"},
        {{4, 6, 1}, "17"}, {{0, 0}, "0"},  {{5, -1}, "3"},
    };
    Stage("reading01.zip");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recordTime);
        ListXml(c.seconds);
        const tavtest::RenderedPage page = Page();
        EXPECT_EQ(page.text("RECORD_TIME"), c.recordTime);
    }
}

}  // namespace

namespace {

// Fixture of the page for a single clause. The resource has no resPath, because the package folder
// comes from fileId in the query; the stage row is added once and serves only the title.
class ReadingLevel2IfmTest : public contesttest::ContestPageTest {
  protected:
    ReadingLevel2IfmTest() {
        WriteDumpTemplate("pop_kydsreading_level2_ifm.tpl");
        WriteDumpTemplate("kydsreading_level2_ifm.tpl");
        AddStageInfo(
            {.stageId = 7,
             .resGroupList = R"([{"id":2,"name":"G","resList":[{"id":5,"resName":"R"}]}])"});
    }
    // Items 1..n; item k has `audio[k-1]` seconds of audio (-1: no playUrl, evalSecond 8).
    void ListXml(const std::vector<int>& audio) {
        std::string xml = "<xml><data>forms.dat</data><items>";
        for (size_t i = 0; i < audio.size(); ++i) {
            const std::string id = std::to_string(i + 1);
            std::string play;
            if (audio[i] >= 0) {
                play = "c" + id + ".mp3";
                WriteFile("unit_zip_dl/AcitivityRes/r1/" + play, tavtest::SilentMp3(audio[i]));
            }
            // Only items without audio carry evalSecond, so a recording time of 8 can have come
            // from nowhere else.
            xml += "<item><itemId>" + id + "</itemId><content>Clause " + id +
                   "</content><playUrl>" + play + "</playUrl>" +
                   (audio[i] < 0 ? "<evalSecond>8</evalSecond>" : "") + "</item>";
        }
        WriteFile("unit_zip_dl/AcitivityRes/r1/list.xml", xml + "</items></xml>");
    }
    tavtest::RenderedPage Page(const std::string& clause, const std::string& fileId = "r1") {
        return Render("pop_kydsreading_level2_ifm.tpl",
                      "stageId=7&resGroupId=2&resId=5&fileId=" + fileId + "&cId=" + clause);
    }
};

TEST_F(ReadingLevel2IfmTest, LinksToNeighbouringClauses) {
    ListXml({3, 10, 0, 100, 1});
    struct Case {
        const char* clause;
        const char* previous;
        const char* next;
        const char* recordTime;  // nullptr: no clause shown
    };
    // The last item is not offered as a next clause, so clause 4 of 5 ends the chain, yet clause 5
    // can be opened directly. The unknown clause 9 points back to the last item, 5, shows no
    // clause and keeps the default time of 3.
    const Case cases[] = {{"1", "-1", "2", "5"},
                          {"3", "2", "4", "3"},
                          {"4", "3", "-1", "150"},
                          {"5", "4", "-1", "3"},
                          {"9", "5", "-1", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clause);
        const tavtest::RenderedPage page = Page(c.clause);
        EXPECT_EQ(page.text("PRE_GO_CLAUSEID"), c.previous);
        EXPECT_EQ(page.text("PRE_GO_HIDDEN"), std::string(c.previous) == "-1" ? "go_hidden" : "");
        EXPECT_EQ(page.text("NEXT_GO_CLAUSEID"), c.next);
        EXPECT_EQ(page.has("CLAUSE_CONTENT"), c.recordTime != nullptr);
        EXPECT_EQ(page.text("RECORD_TIME"), c.recordTime ? c.recordTime : "3");
        // The title comes from the stage row, so it is there even for clause 9.
        EXPECT_EQ(page.text("DISP_TITLE"), "G [R]");
    }
    const tavtest::RenderedPage one = Page("1");
    EXPECT_EQ(one.text("CLAUSE_PLAYURL"), "../unit_zip_dl/AcitivityRes/r1/c1.mp3");
    EXPECT_EQ(one.text("IS_WAVURLEMPTY"), "false");
    EXPECT_EQ(one.text("XML_DATA"), "forms.dat");
    EXPECT_EQ(one.text("SHOW_ANIMAL"), "0");
}

TEST_F(ReadingLevel2IfmTest, ClausesWithoutAudioAndForeignFolders) {
    ListXml({-1, 2});
    runner().SetCurUserGradeName(Gbk("三年级"));
    const tavtest::RenderedPage page = Page("1");
    // evalSecond is used as it stands; the factor for audio lengths would have made it 12.
    EXPECT_EQ(page.text("RECORD_TIME"), "8");
    EXPECT_EQ(page.text("IS_WAVURLEMPTY"), "true");
    // With an empty playUrl only the folder is left, so IS_WAVURLEMPTY is what tells the cases
    // apart.
    EXPECT_EQ(page.text("CLAUSE_PLAYURL"), "../unit_zip_dl/AcitivityRes/r1/");
    EXPECT_EQ(page.text("PRE_GO_HIDDEN"), "go_hidden");
    // Item 2 exists, but it is the last one and so is not linked.
    EXPECT_EQ(page.text("NEXT_GO_HIDDEN"), "go_hidden");
    EXPECT_EQ(page.text("SHOW_ANIMAL"), "1");
    // Two dots taken from AcitivityRes would land on this list, whose item 1 matches the requested
    // clause.
    WriteFile("unit_zip_dl/list.xml", "<xml><items><item><itemId>1</itemId></item></items></xml>");
    for (const char* id : {"..", "r1/..", "a\\b", ""}) {
        SCOPED_TRACE(id);
        const tavtest::RenderedPage foreign = Page("1", id);
        EXPECT_FALSE(foreign.has("CLAUSE_CONTENT"));
        // A refused folder leaves the title empty too, although the stage row is there.
        EXPECT_EQ(foreign.text("DISP_TITLE"), "");
    }
}

}  // namespace
