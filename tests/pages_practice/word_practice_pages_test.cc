// Listen-and-say and dictation pages: parameters, evaluation state, grade animal, navigation
// between units and between words, task flag, stored results, playlists, word lists and the
// random order of the dictation exercise.
#include <algorithm>

#include "tests/pages_practice/practice_page_test.h"

namespace {

using pagetest::Gbk;
using practicetest::Item;
using practicetest::Json;
using practicetest::ListXml;
using practicetest::Members;

// Fixture shared by the listen-and-say and dictation tests. The constructor prepares a template
// for the pages that are checked marker by marker; a test that renders another page has to write
// its template itself, as FrameGolden does.
class WordPracticePagesTest : public practicetest::PracticePageTest {
  protected:
    WordPracticePagesTest() {
        for (const char* name :
             {"listenandsay.tpl", "pop_kydslistenandsayEx.tpl", "listenandsay_ifm.tpl",
              "listenandsay_level2.tpl", "listenandsay_level2_ifm.tpl", "dictation.tpl",
              "recite.tpl", "dictation_ifm.tpl", "pop_dictation_level2.tpl"}) {
            WriteDumpTemplate(name);
        }
    }
};

// Compares one page as a whole string, so it also pins what the marker tests leave open: the exact
// JSON text, the number format and the whitespace between loop rows.
TEST_F(WordPracticePagesTest, FrameGolden) {
    WriteTemplate("pop_listenandsay_ifm.tpl",
                  "<h1><TMPL_VAR DISP_TITLE></h1><a class=\"<TMPL_VAR PRE_GO_HIDDEN>\" "
                  "data-u=\"<TMPL_VAR PRE_GO_UNITID>\">"
                  "</a><a class=\"<TMPL_VAR NEXT_GO_HIDDEN>\"></a>\n<TMPL_LOOP WORD_INFO><p "
                  "class=\"<TMPL_VAR LINE_STYLE> "
                  "<TMPL_VAR WORD_STYLE>\"><TMPL_VAR WORD_CONTENT> [<TMPL_VAR "
                  "WORD_PHONOGRAM>]</p></TMPL_LOOP>\n"
                  "<script>var s=<TMPL_VAR RESULT_SCORE>,e=<TMPL_VAR EVAL_STATE>,w='<TMPL_VAR "
                  "OBJ_UNIT_SENDWAV>',"
                  "d=<TMPL_VAR LIST_XMLDATA>;</script>");
    // The first word has the phonogram "null", which the page must show as empty brackets. The
    // second has markup characters in its content, which must reach the HTML still escaped, and a
    // non-ASCII phonogram, which comes out in GBK.
    Package(0, 8).Write("list.xml", ListXml({{1, "apple", "null", "", "a.mp3"},
                                             {2, "a &lt;b&gt;", "θp", "", "b.mp3"}},
                                            "Lesson 2", "Fruit"));
    // Unit 8 lies between 7 and 9, but only the package of 7 is marked ready. The previous link is
    // therefore offered with id 7, and the next link gets go_hidden although unit 9 is in the
    // list.
    SetUnitList({{7, 0}, {8, 0}, {9, 0}});
    runner().SetUnitZipFileReady(0, 7);
    SetRealTime(true);
    const tavtest::RenderedPage page = Render("pop_listenandsay_ifm.tpl", "unitId=8&unitType=0");
    // Without an objId the score stays 0 and the send flag 'N'; real-time mode with no evalState
    // gives e=0. The output has a newline after each loop row in addition to the template's own
    // newline after the loop, hence the blank line before the script.
    EXPECT_EQ(
        page.html,
        "<h1>Lesson 2 [Fruit]</h1><a class=\"\" data-u=\"7\"></a><a class=\"go_hidden\"></a>\n"
        "<p class=\"lh_style1 b_style1\">apple []</p>\n<p class=\"lh_style1 b_style1\">a &lt;b&gt; "
        "[" +
            Gbk("θp") +
            "]</p>\n\n<script>var "
            "s=0,e=0,w='N',d={\"xml\":{\"unitId\":8,\"data\":\"forms.dat\",\"items\":["
            "{\"itemId\":1,\"playUrl\":\"../unit_zip_dl/0/8/"
            "a.mp3\",\"itemWavUrl\":\"\",\"itemScore\":0.0},"
            "{\"itemId\":2,\"playUrl\":\"../unit_zip_dl/0/8/"
            "b.mp3\",\"itemWavUrl\":\"\",\"itemScore\":0.0}]}};"
            "</script>");
}

// The outer pages hand their parameters on to markers, each in its own way: caller is
// percent-encoded, integralType keeps its leading number ("7z" becomes 7), and name appears twice,
// decoded in UNIT_NAME and as the original base64 in UNIT_CONTENT.
TEST_F(WordPracticePagesTest, OuterPagesCopyParametersInertAndDecodeTheName) {
    Exec("INSERT INTO tav_playlist (playListId, playListName) VALUES (?, ?)",
         {"p1", "我的 <list>"});
    // The second playlist gives the loop two rows, so that row order can be checked: p1 must come
    // first and p2 second.
    Exec("INSERT INTO tav_playlist (playListId, playListName) VALUES (?, ?)", {"p2", "Two"});
    // "Unit 3" in base64, and a caller that tries to leave its attribute.
    const std::string query =
        "caller=x\"><script>&unitId=5&unitType=0&objId=2&bookId=b&integralType=7z&score=9&stageId=s"
        "&activityId=a&resGroupId=r&name=VW5pdCAz";
    for (const char* name : {"listenandsay.tpl", "pop_kydslistenandsayEx.tpl"}) {
        const tavtest::RenderedPage page = Render(name, query);
        EXPECT_EQ(page.text("_CALLER_"), "x%22%3E%3Cscript%3E") << name;
        EXPECT_EQ(page.text("UNIT_NAME"), "Unit 3") << name;
        EXPECT_EQ(page.text("UNIT_CONTENT"), "VW5pdCAz") << name;
        EXPECT_EQ(page.text("INTEGRAL_TYPE"), "7") << name;
        EXPECT_EQ(page.text("STAGESCORE"), "9") << name;
        ASSERT_EQ(page.rows("PLAYLIST_INFO").size(), 2u) << name;
        // The stored name is UTF-8, while the page shows it in GBK with its angle brackets
        // escaped.
        EXPECT_EQ(page.cell("PLAYLIST_INFO", 0, "PLAYLIST_NAME"), Gbk("我的 &lt;list&gt;")) << name;
        EXPECT_EQ(page.cell("PLAYLIST_INFO", 1, "PLAYLIST_ID"), "p2") << name;
    }
    // Missing name and no playlists; a base64 text ends at its first character outside the
    // alphabet.
    Exec("DELETE FROM tav_playlist");
    // With no playlists the PLAYLIST_INFO marker is not set at all, which differs from a loop that
    // is set but has no rows.
    tavtest::RenderedPage page = Render("listenandsay.tpl", "unitId=5");
    EXPECT_EQ(page.text("UNIT_NAME"), "");
    EXPECT_EQ(page.text("UNIT_CONTENT"), "");
    EXPECT_FALSE(page.has("PLAYLIST_INFO"));
    // The name is not percent-decoded before the base64 step, so only "PGI" is read. Three
    // characters carry 18 bits, which give the two full bytes "<b"; the two bits left over are
    // dropped. The result is then escaped for HTML.
    page = Render("listenandsay_level2.tpl", "wId=4&name=PGI%2BeA==&score=3");
    EXPECT_EQ(page.text("WORD_ID"), "4");
    EXPECT_EQ(page.text("UNIT_NAME"), "&lt;b");  // "<b>x" cut at the "%"
    EXPECT_EQ(page.text("STAGESCORE"), "3");
}

// An evalState in the query wins over the mode. Without one, real-time mode gives 0 and the other
// mode gives 1. A value that is not a number counts as 0 and does not fall back to the mode: "x"
// gives 0 even where a missing parameter would give 1.
TEST_F(WordPracticePagesTest, EvaluationStateAndGradeAnimal) {
    struct Case {
        bool realTime;
        const char* evalState;
        const char* expected;
    };
    for (const Case& c : {Case{true, "", "0"}, Case{false, "", "1"}, Case{true, "2", "2"},
                          Case{false, "2", "2"}, Case{false, "x", "0"}}) {
        SetRealTime(c.realTime);
        // An empty evalState in the table means that the parameter is left out of the query
        // altogether, not that it is sent with an empty value.
        const std::string query =
            std::string("unitId=1") + (*c.evalState ? "&evalState=" : "") + c.evalState;
        for (const char* name :
             {"listenandsay.tpl", "listenandsay_ifm.tpl", "listenandsay_level2_ifm.tpl"}) {
            EXPECT_EQ(Render(name, query).text("EVAL_STATE"), c.expected)
                << name << " " << query << c.realTime;
        }
    }
    // The animal is shown for the first and the sixth grade, and not for the seventh or when no
    // grade is known. The names are converted to GBK before they are set, because the runner is
    // given them in that encoding.
    const std::pair<const char*, const char*> grades[] = {
        {"一年级", "1"}, {"六年级", "1"}, {"七年级", "0"}, {"", "0"}};
    for (const auto& [grade, animal] : grades) {
        runner().SetCurUserGradeName(Gbk(grade));
        EXPECT_EQ(Render("listenandsay_ifm.tpl", "").text("SHOW_ANIMAL"), animal) << grade;
        EXPECT_EQ(Render("dictation_ifm.tpl", "").text("SHOW_ANIMAL"), animal) << grade;
    }
}

// The neighbours of a unit are the nearest entries of the same type in the cached list, in list
// order, and they are offered only if their package is ready. A hidden link has the id 0.
TEST_F(WordPracticePagesTest, UnitNavigationFollowsTheCachedListAndDownloadedPackages) {
    // Units of type 0 and type 2 are interleaved, so a search that took the directly adjacent
    // entry would offer 20 instead of 11 as the unit after 10.
    SetUnitList({{10, 0}, {20, 2}, {11, 0}, {21, 2}, {12, 0}, {13, 0}});
    // Every package is marked ready here, under type 0 for ids below 20 and type 2 for the others,
    // so that the cases below depend on the list alone.
    for (int id : {10, 11, 12, 13, 20, 21}) runner().SetUnitZipFileReady(id < 20 ? 0 : 2, id);
    struct Case {
        const char* unitId;
        const char* prevHidden;
        const char* prev;
        const char* nextHidden;
        const char* next;
    };
    const Case cases[] = {
        {"10", "go_hidden", "0", "", "11"},  // first: no previous
        {"11", "", "10", "", "12"},          // type-2 units between are skipped
        {"13", "", "12", "go_hidden", "0"},  // last: no next
        {"99", "", "13", "go_hidden", "0"},  // not in the list: previous is the last unit
    };
    for (const Case& c : cases) {
        for (const char* name : {"listenandsay_ifm.tpl", "dictation_ifm.tpl"}) {
            const tavtest::RenderedPage page =
                Render(name, std::string("unitType=0&unitId=") + c.unitId);
            EXPECT_EQ(page.text("PRE_GO_HIDDEN"), c.prevHidden) << name << c.unitId;
            EXPECT_EQ(page.text("PRE_GO_UNITID"), c.prev) << name << c.unitId;
            EXPECT_EQ(page.text("NEXT_GO_HIDDEN"), c.nextHidden) << name << c.unitId;
            EXPECT_EQ(page.text("NEXT_GO_UNITID"), c.next) << name << c.unitId;
        }
    }
    // A neighbour whose package is not on disk is not offered; nor any neighbour of a task's unit.
    SetUnitList({{1, 0}, {2, 0}, {3, 0}});
    runner().SetUnitZipFileReady(0, 1);
    // The query has no unitType, and the page treats the unit as type 0. Unit 1 is ready and is
    // offered; unit 3 is in the list but not ready, so the next link is hidden.
    tavtest::RenderedPage page = Render("listenandsay_ifm.tpl", "unitId=2");
    EXPECT_EQ(page.text("PRE_GO_UNITID"), "1");
    EXPECT_EQ(page.text("NEXT_GO_HIDDEN"), "go_hidden");
    EXPECT_EQ(page.text("NEXT_GO_UNITID"), "0");
    // Unit 1 was offered just before with the same list and package. No task 12 is stored in this
    // test, so the non-zero objId alone is enough to hide it.
    page = Render("listenandsay_ifm.tpl", "unitId=2&objId=12");
    EXPECT_EQ(page.text("PRE_GO_HIDDEN"), "go_hidden");
    EXPECT_EQ(page.text("PRE_GO_UNITID"), "0");
    // A cache that is not a lesson part list hides both.
    for (const char* cache : {"", "not json", R"({"data":{}})"}) {
        runner().SetUnitListJson(cache);
        page = Render("listenandsay_ifm.tpl", "unitId=2");
        EXPECT_EQ(page.text("PRE_GO_HIDDEN"), "go_hidden") << cache;
        EXPECT_EQ(page.text("NEXT_GO_HIDDEN"), "go_hidden") << cache;
    }
}

// The send flag comes from the task and the score from the result list. A result is chosen by
// task, unit, type and action, where action 1 belongs to listen-and-say and action 2 to dictation.
TEST_F(WordPracticePagesTest, TaskFlagAndStoredResultsByAction) {
    AddTask({.taskId = 12, .sendDat = "Y"});
    // The flag is compared with case: only "Y" is passed on as Y, so this task must read N.
    AddTask({.taskId = 13, .sendDat = "y"});
    AddResult({.objId = 12,
               .unitId = 8,
               .type = 0,
               .actionType = 1,
               .fraction = 87.5,
               .uuid = "listen-1"});
    // This differs from the result above in its action, so a look-up that ignored the action could
    // show the wrong score on one of the two pages. The long fraction shows the rounding to six
    // significant digits: 66.666666 becomes 66.6667.
    AddResult({.objId = 12,
               .unitId = 8,
               .type = 0,
               .actionType = 2,
               .fraction = 66.666666,
               .uuid = "dict-1"});
    tavtest::RenderedPage page = Render("listenandsay_ifm.tpl", "objId=12&unitId=8&unitType=0");
    EXPECT_EQ(page.text("OBJ_UNIT_SENDWAV"), "Y");
    EXPECT_EQ(page.text("RESULT_SCORE"), "87.5");
    EXPECT_EQ(page.text("RESULT_UUID"), "listen-1");
    page = Render("dictation_ifm.tpl", "objId=12&unitId=8&unitType=0");
    EXPECT_EQ(page.text("RESULT_SCORE"), "66.6667");
    EXPECT_EQ(page.text("RESULT_UUID"), "dict-1");
    EXPECT_FALSE(page.has("OBJ_UNIT_SENDWAV"));
    // Task 13 exists but has no result, so the score is 0 and the uuid is empty; the results of
    // task 12 for the same unit must not be used.
    page = Render("listenandsay_ifm.tpl", "objId=13&unitId=8&unitType=0");
    EXPECT_EQ(page.text("OBJ_UNIT_SENDWAV"), "N");
    EXPECT_EQ(page.text("RESULT_SCORE"), "0");
    EXPECT_EQ(page.text("RESULT_UUID"), "");
    // Free practice looks nothing up.
    page = Render("listenandsay_ifm.tpl", "objId=0&unitId=8&unitType=0");
    EXPECT_EQ(page.text("OBJ_UNIT_SENDWAV"), "N");
    EXPECT_EQ(page.text("RESULT_SCORE"), "0");
    // A broken table leaves the defaults and the page is still rendered.
    Exec("DROP TABLE tav_resultlist");
    // The table is created again without the columns a result needs, so it exists but a query for
    // a score cannot succeed. The task's flag must still read Y below: a failed result look-up
    // must not disturb the task look-up.
    Exec("CREATE TABLE tav_resultlist (_ID INTEGER PRIMARY KEY)");
    page = Render("listenandsay_ifm.tpl", "objId=12&unitId=8&unitType=0");
    EXPECT_TRUE(page.served);
    EXPECT_EQ(page.text("RESULT_SCORE"), "0");
    EXPECT_EQ(page.text("OBJ_UNIT_SENDWAV"), "Y");
}

// Both styles change at a byte length. The first two words sit on either side of the limits: 13
// bytes of content with 34 of phonogram still give style 1, and 14 with 35 give style 2. The last
// two words check that the placeholders "无" and "null" are shown as an empty phonogram.
TEST_F(WordPracticePagesTest, WordStylesMeasureGbkPhonogramAndUtf8Content) {
    // 13 and 14 bytes of content; 34 and 35 bytes of phonogram in GBK ("θ" is two bytes there,
    // three in UTF-8).
    const std::string ph34 = std::string(32, 'a') + "θ";
    const std::string ph35 = std::string(33, 'a') + "θ";
    Package(0, 4).Write("list.xml", ListXml({{1, std::string(13, 'w'), ph34},
                                             {2, std::string(14, 'w'), ph35},
                                             {3, "你好", "无"},
                                             {4, "x", "null"}}));
    // Guards the premise of the test: 33 letters plus a two-byte "θ" must be 35 bytes in GBK, or
    // the second word would not sit just past the limit.
    ASSERT_EQ(Gbk(ph35.c_str()).size(), 35u);
    for (const char* name : {"listenandsay_ifm.tpl", "dictation_ifm.tpl"}) {
        const tavtest::RenderedPage page = Render(name, "unitId=4&unitType=0");
        ASSERT_EQ(page.rows("WORD_INFO").size(), 4u) << name;
        const char* lines[] = {"lh_style1", "lh_style2", "lh_style1", "lh_style1"};
        const char* words[] = {"b_style1", "b_style2", "b_style1", "b_style1"};
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(page.cell("WORD_INFO", i, "LINE_STYLE"), lines[i]) << name << i;
            EXPECT_EQ(page.cell("WORD_INFO", i, "WORD_STYLE"), words[i]) << name << i;
        }
        EXPECT_EQ(page.cell("WORD_INFO", 1, "WORD_PHONOGRAM"), Gbk(ph35.c_str()));
        EXPECT_EQ(page.cell("WORD_INFO", 2, "WORD_PHONOGRAM"), "");
        EXPECT_EQ(page.cell("WORD_INFO", 3, "WORD_PHONOGRAM"), "");
        // The content stays in UTF-8, unlike the phonogram, which is shown in GBK.
        EXPECT_EQ(page.cell("WORD_INFO", 2, "WORD_CONTENT"), "你好");
    }
}

// Goes through three states: no package, a list without items, and items with unusual audio names.
// With no package the JSON is "{}" and markers such as WORD_INFO and LESSON_NO are missing.
TEST_F(WordPracticePagesTest, ListsWithoutItemsOrPackagesAndHostileAudioNames) {
    tavtest::RenderedPage page = Render("dictation_ifm.tpl", "unitId=4&unitType=0");
    EXPECT_EQ(page.text("LIST_XMLDATA"), "{}");
    EXPECT_EQ(page.text("DISP_TITLE"), "");
    EXPECT_FALSE(page.has("WORD_INFO"));
    EXPECT_FALSE(page.has("LESSON_NO"));

    // With a list but no items the page has full JSON with an empty array, a title built as
    // "lessonNo [unitName]", and a WORD_INFO loop that is set but has no rows.
    Package(0, 4).Write("list.xml", "<xml><lessonNo>L</lessonNo><unitName>U</unitName></xml>");
    page = Render("listenandsay_ifm.tpl", "unitId=4&unitType=0");
    EXPECT_EQ(page.text("LIST_XMLDATA"), R"({"xml":{"unitId":4,"data":"","items":[]}})");
    EXPECT_EQ(page.text("DISP_TITLE"), "L [U]");
    EXPECT_TRUE(page.has("WORD_INFO"));
    EXPECT_TRUE(page.rows("WORD_INFO").empty());

    // A name that climbs out of the package directory or contains a quote gives an empty playUrl.
    // The item itself stays in the list, so the count is still three and the positions do not
    // shift.
    Package(0, 4).Write("list.xml", ListXml({{1, "a", "", "", "../../../web/x.mp3"},
                                             {2, "b", "", "", "b\".mp3"},
                                             {3, "c", "", "", "ok.mp3"}}));
    page = Render("dictation_ifm.tpl", "unitId=4&unitType=0");
    const rapidjson::Document doc = Json(page.text("LIST_XMLDATA"));
    // This is a reference into the parsed document, so doc has to stay alive while the items are
    // checked.
    const auto& items = doc["xml"]["items"];
    ASSERT_EQ(items.Size(), 3u);
    // The dictation page leaves out itemWavUrl, which the listen-and-say page includes. The order
    // of the members is part of the check.
    EXPECT_EQ(Members(items[0]), "itemId,playUrl,itemScore");
    EXPECT_STREQ(items[0]["playUrl"].GetString(), "");
    EXPECT_STREQ(items[1]["playUrl"].GetString(), "");
    EXPECT_STREQ(items[2]["playUrl"].GetString(), "../unit_zip_dl/0/4/ok.mp3");
}

// Previous and next follow the order of the list, not the size of the ids: the words stand as 0,
// 5, 3, so 5 leads on to 3. The id 0 is a real word, which is why -1 and not 0 means that there is
// no neighbour.
TEST_F(WordPracticePagesTest, WordLevel2NavigatesBetweenWords) {
    Package(0, 6).Write("list.xml", ListXml({{0, "zero", "", "", "0.mp3"},
                                             {5, "five", "null", "n5", "5.mp3"},
                                             {3, "three", "θ", "", "3.mp3"}},
                                            "L6", "U6", "f.dat"));
    struct Case {
        const char* wId;
        const char* prev;
        const char* next;
        const char* content;  // nullptr: no word markers
    };
    const Case cases[] = {{"0", "-1", "5", "zero"},
                          {"5", "0", "3", "five"},
                          {"3", "5", "-1", "three"},
                          {"9", "3", "-1", nullptr}};
    // For an id that is not in the list (9), the last word, 3, becomes the previous one and there
    // is no next one. The lesson number is still set, but the word's own markers are missing.
    for (const Case& c : cases) {
        const tavtest::RenderedPage page =
            Render("listenandsay_level2_ifm.tpl", std::string("unitId=6&unitType=0&wId=") + c.wId);
        EXPECT_EQ(page.text("PRE_GO_WORDID"), c.prev) << c.wId;
        EXPECT_EQ(page.text("PRE_GO_HIDDEN"), std::string(c.prev) == "-1" ? "go_hidden" : "")
            << c.wId;
        EXPECT_EQ(page.text("NEXT_GO_WORDID"), c.next) << c.wId;
        EXPECT_EQ(page.text("NEXT_GO_HIDDEN"), std::string(c.next) == "-1" ? "go_hidden" : "")
            << c.wId;
        EXPECT_EQ(page.text("LESSON_NO"), "L6");
        EXPECT_EQ(page.text("WORD_ID"), c.wId);
        if (c.content) {
            EXPECT_EQ(page.text("WORD_CONTENT"), c.content);
            EXPECT_EQ(page.text("XML_DATA"), "f.dat");
        } else {
            EXPECT_FALSE(page.has("WORD_CONTENT"));
            EXPECT_FALSE(page.has("XML_DATA"));
        }
    }
    const tavtest::RenderedPage page =
        Render("listenandsay_level2_ifm.tpl", "unitId=6&unitType=0&wId=5");
    EXPECT_EQ(page.text("WORD_PHONOGRAM"), "");
    EXPECT_EQ(page.text("WORD_ANNOTATE"), "n5");
    EXPECT_EQ(page.text("WORD_PLAYURL"), "../unit_zip_dl/0/6/5.mp3");
    // Without the package: hidden links and the defaults.
    const tavtest::RenderedPage none =
        Render("listenandsay_level2_ifm.tpl", "unitId=7&unitType=0&wId=1");
    EXPECT_EQ(none.text("PRE_GO_HIDDEN"), "go_hidden");
    EXPECT_EQ(none.text("NEXT_GO_HIDDEN"), "go_hidden");
    EXPECT_EQ(none.text("LESSON_NO"), "");
}

// With readUsetype=1 the outer page shows 0 for the ids, although the query sends objId=7,
// bookId=3 and integralType=4. An evalState in the query still counts, so EVAL_STATE is 2 even
// outside real-time mode.
TEST_F(WordPracticePagesTest, DictationOuterPagesAndUseType) {
    SetRealTime(false);
    const std::string query =
        "readUsetype=1&evalState=2&objId=7&bookId=3&integralType=4&title=a+b%20c%41&name=VW5pdCAz&"
        "unitId=9";
    const tavtest::RenderedPage dictation = Render("dictation.tpl", query);
    const tavtest::RenderedPage recite = Render("recite.tpl", query);
    for (const char* m : {"EVAL_STATE", "OBJ_ID", "TITLE", "UNIT_ID", "UNIT_NAME", "UNIT_CONTENT",
                          "INTEGRAL_TYPE"}) {
        EXPECT_EQ(dictation.text(m), recite.text(m)) << m;
    }
    EXPECT_EQ(dictation.text("EVAL_STATE"), "2");
    for (const char* m : {"OBJ_ID", "BOOK_TYPE", "BOOK_ID", "LESSON_ID", "INTEGRAL_TYPE"}) {
        EXPECT_EQ(dictation.text(m), "0") << m;
    }
    // The title is only partly decoded: "+" and "%20" become spaces, but "%41" stays as it is and
    // does not become "A".
    EXPECT_EQ(dictation.text("TITLE"), "a b c%41");
    EXPECT_EQ(dictation.text("UNIT_NAME"), "Unit 3");
    EXPECT_EQ(dictation.text("UNIT_CONTENT"), "VW5pdCAz");

    // The inner page keeps the task for its look-ups although the markers read 0.
    AddResult(
        {.objId = 7, .unitId = 9, .type = 0, .actionType = 2, .fraction = 95.5, .uuid = "d7"});
    // A listen-and-say result for the same task and unit; the dictation page must pass over it and
    // show 95.5.
    AddResult({.objId = 7, .unitId = 9, .type = 0, .actionType = 1, .fraction = 10, .uuid = "l7"});
    // Unit 8 comes before unit 9 and its package is ready, so it would be offered in free
    // practice. The hidden link below therefore shows that the page still knows it is working on a
    // task, although OBJ_ID reads 0.
    SetUnitList({{8, 0}, {9, 0}});
    runner().SetUnitZipFileReady(0, 8);
    const tavtest::RenderedPage inner = Render("dictation_ifm.tpl", query + "&unitType=0");
    EXPECT_EQ(inner.text("OBJ_ID"), "0");
    EXPECT_EQ(inner.text("RESULT_SCORE"), "95.5");
    EXPECT_EQ(inner.text("RESULT_UUID"), "d7");
    EXPECT_EQ(inner.text("PRE_GO_HIDDEN"), "go_hidden");
    EXPECT_EQ(inner.text("TITLE"), "a b c%41");
    EXPECT_FALSE(inner.has("EVAL_STATE"));
    // A decoded title stays text.
    EXPECT_EQ(Render("dictation.tpl", "title=%3Cb%3E").text("TITLE"), "&lt;b&gt;");
}

// The order the exercise page draws from a seed: each word after the first goes to position
// r % (n + 1) of the n words placed so far, r the next number of the C runtime's generator.
std::vector<int> ExpectedOrder(uint32_t seed, int count) {
    std::vector<int> order;
    uint32_t state = seed;
    for (int id = 1; id <= count; ++id) {
        // The first word is placed without drawing a number. A draw here would move the generator
        // one step on and change every later position.
        if (order.empty()) {
            order.push_back(id);
            continue;
        }
        // The multiplication is meant to wrap at 32 bits, which is well defined for an unsigned
        // type. The state has to stay uint32_t: a wider type would keep bits that change the later
        // numbers.
        state = state * 214013u + 2531011u;
        const size_t r = (state >> 16) & 0x7fff;
        // The remainder runs from 0 to the current size, so a word can go in front of the others,
        // between them or at the end. With seed 0 the draws are 38, 7719 and 21238: 38 % 2 = 0
        // gives {2, 1}, 7719 % 3 = 0 gives {3, 2, 1}, and 21238 % 4 = 2 gives {3, 2, 4, 1}.
        order.insert(order.begin() + static_cast<std::ptrdiff_t>(r % (order.size() + 1)), id);
    }
    return order;
}

// The exercise order depends on the clock alone: the current time is the seed, so a fixed time
// lets ExpectedOrder predict the page exactly.
TEST_F(WordPracticePagesTest, DictationExerciseShufflesFromOneSeedPerRender) {
    std::vector<Item> items;
    for (int id = 1; id <= 8; ++id)
        items.push_back({id, "w" + std::to_string(id) + "?", "", "a?", "w.mp3"});
    // Holds both forms of the question mark, full-width and ASCII. Each is replaced by one space
    // in the content, so "？ " turns into two spaces and the final "?" into a trailing one. The
    // annotation keeps its question mark.
    items[0].content = "是吗？ ok?";
    Package(0, 3).Write("list.xml", ListXml(items, "L3", "U3"));
    std::vector<std::vector<int>> orders;
    for (int second : {0, 1, 2}) {
        // The time must be set before the page is rendered, since it supplies the seed. One second
        // more gives a new seed and so a new draw.
        SetNow(2026, 3, 1, 8, 0, second);
        const tavtest::RenderedPage page =
            Render("pop_dictation_level2.tpl", "unitId=3&unitType=0&caller=c&name=VW5pdCAz");
        EXPECT_EQ(page.text("LESSON_NO"), "L3");
        // On this page UNIT_CONTENT holds the decoded name, whereas the outer pages put the base64
        // text there.
        EXPECT_EQ(page.text("UNIT_CONTENT"), "Unit 3");
        const rapidjson::Document doc = Json(page.text("LIST_XMLDATA"));
        EXPECT_FALSE(doc["xml"].HasMember("data"));
        std::vector<int> order;
        for (const auto& item : doc["xml"]["items"].GetArray()) {
            order.push_back(item["itemId"].GetInt());
            EXPECT_EQ(Members(item), "itemId,playUrl,content,annotate,itemScore");
            EXPECT_STREQ(item["annotate"].GetString(), "a?");
            const std::string content = item["content"].GetString();
            EXPECT_EQ(content.find('?'), std::string::npos) << content;
            if (item["itemId"].GetInt() == 1) {
                EXPECT_EQ(content, Gbk("是吗  ok "));
            }
        }
        // Compares the full order, so a change in the generator, in the seed or in the number of
        // draws per word shows up here.
        EXPECT_EQ(order, ExpectedOrder(static_cast<uint32_t>(now()), 8)) << second;
        orders.push_back(order);
    }
    // Fresh draws per word: the words are spread, not stacked at one place.
    EXPECT_NE(orders[0], orders[1]);
    // An order equal to the list would mean that no shuffle took place.
    EXPECT_NE(orders[0], (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));

    // Unit 4 has no package, so there is no exercise data and UNIT_NAME is empty. The name from
    // the query does not depend on the package and is still shown in UNIT_CONTENT.
    const tavtest::RenderedPage none =
        Render("pop_dictation_level2.tpl", "unitId=4&unitType=0&name=VW5pdCAz");
    EXPECT_EQ(none.text("LIST_XMLDATA"), "{}");
    EXPECT_EQ(none.text("UNIT_NAME"), "");
    EXPECT_EQ(none.text("UNIT_CONTENT"), "Unit 3");
}

}  // namespace
