// Reading outer, inner and one-clause pages and the recite inner page: clause rows and their
// markup with and without the local engine, recording times, navigation between clauses, the
// use type, and the engine's own sentence list left alone while a page renders.
#include "engine/local_eval_engine.h"
#include "tests/pages_practice/practice_page_test.h"
#include "tools/engine_model/form_writer.h"

namespace {

using pagetest::Gbk;
using practicetest::Item;
using practicetest::Json;
using practicetest::ListXml;

// Opening tag of a marked word. Expected texts are built as this tag, the word and a closing span,
// with punctuation left outside. It is a plain char array, so a sum that starts with it needs
// std::string around it.
const char kWord[] = "<span dcn=\"1\" class=\"fmt_txt fmt_normal\">";

// Most tests here write a unit with WriteUnit or Package, render a page on a dump template and
// read single variables, rows and cells. FrameGolden is the exception and compares the finished
// HTML.
class ReadingPagesTest : public practicetest::PracticePageTest {
  protected:
    ReadingPagesTest() {
        for (const char* name :
             {"pop_reading.tpl", "reading_ifm.tpl", "pop_kydsreadingEx_ifm.tpl", "recite_ifm.tpl",
              "reading_level2.tpl", "reading_level2_ifm.tpl"}) {
            // pop_reading_ifm.tpl is not among these names because FrameGolden writes its own
            // template for it.
            WriteDumpTemplate(name);
        }
    }
    // A package of a reading unit with clauses of the given audio lengths (seconds; -1: no
    // file) and a whole-text item last.
    void WriteUnit(int unitType, int unitId, const std::vector<Item>& items,
                   const std::vector<int>& seconds) {
        const tavtest::PagePackage pkg = Package(unitType, unitId);
        pkg.Write("list.xml", ListXml(items, "L1", "Reading"));
        // The audio list may be shorter than the item list. Items beyond its end get no file, just
        // like those with -1, and an empty list writes no audio at all.
        for (size_t i = 0; i < items.size() && i < seconds.size(); ++i) {
            if (seconds[i] >= 0) pkg.Write(items[i].playUrl, tavtest::SilentMp3(seconds[i]));
        }
    }
};

TEST_F(ReadingPagesTest, FrameGolden) {
    WriteTemplate(
        "pop_reading_ifm.tpl",
        "<h1><TMPL_VAR DISP_TITLE></h1><TMPL_LOOP CLAUSE_INFO><p id=\"c<TMPL_VAR CLAUSE_ID>\">"
        "<TMPL_VAR CLAUSE_CONTENT> <i><TMPL_VAR CLAUSE_ANNOTATE></i></p><TMPL_VAR "
        "CLAUSE_BREAK></TMPL_LOOP>"
        "<script>var t=<TMPL_VAR RECORD_TIME>,d=<TMPL_VAR LIST_XMLDATA>;</script>");
    // The clauses last 1 and 3 seconds and the whole text has no audio. A recording time is one
    // and a half times the audio, rounded, and at least 3. Clause 1 gives 1.5 and so 3, clause 2
    // gives 4.5 and so 5, and the text takes the clauses' sum, 4 seconds, which gives 6.
    WriteUnit(1, 5,
              {{1, "Tom: Hi, Ann!", "", "你好", "1.mp3", "<isblock>Y</isblock>"},
               {2, "Bye.", "", "", "2.mp3", "<isblock>y</isblock>"},
               {3, "Tom: Hi, Ann! Bye.", "", "", "all.mp3"}},
              {1, 3, -1});
    const tavtest::RenderedPage page = Render("pop_reading_ifm.tpl", "unitId=5&unitType=1");
    // The whole-text item makes no paragraph but stays in the script's item list. Only an
    // upper-case "Y" in isblock yields the break tag; the lower-case "y" of clause 2 leaves just
    // the line end.
    EXPECT_EQ(page.html,
              "<h1>L1 [Reading]</h1>"
              // The normalised reference keeps "Tom:" as a word; the note is marked against itself.
              "<p id=\"c1\">" +
                  std::string(kWord) + "Tom:</span> " + kWord + "Hi</span>, " + kWord +
                  "Ann</span>! <i>" + kWord + Gbk("你好") +
                  "</span></i></p><br/>\n"
                  "<p id=\"c2\">" +
                  kWord +
                  "Bye</span>. <i></i></p>\n"
                  "<script>var t=6,d={\"xml\":{\"unitId\":5,\"data\":\"forms.dat\",\"items\":["
                  "{\"itemId\":1,\"playUrl\":\"../unit_zip_dl/1/5/"
                  "1.mp3\",\"itemWavUrl\":\"\",\"itemScore\":0.0,\"itemRecTime\":3},"
                  "{\"itemId\":2,\"playUrl\":\"../unit_zip_dl/1/5/"
                  "2.mp3\",\"itemWavUrl\":\"\",\"itemScore\":0.0,\"itemRecTime\":5},"
                  "{\"itemId\":3,\"playUrl\":\"../unit_zip_dl/1/5/"
                  "all.mp3\",\"itemWavUrl\":\"\",\"itemScore\":0.0,\"itemRecTime\":3}]}};"
                  "</script>");
}

TEST_F(ReadingPagesTest, RecordingTimeOfTheWholeText) {
    struct Case {
        std::vector<int> seconds;  // clauses, then the whole text
        const char* recordTime;
    };
    // The whole text's time is one and a half times its length, kept between 3 and 190. 100
    // seconds give 150, 200 would give 300 and are cut to 190, and without its audio 10 + 20
    // seconds give 45.
    const Case cases[] = {
        {{1, 2, 100}, "150"},  // the whole text's audio
        {{1, 2, 200}, "190"},  // at most 190
        {{10, 20, -1}, "45"},  // no whole-text audio: the clauses' sum
        {{1, 1}, "3"},         // 1.5 rounds to 2, and then the sum's 3 seconds
        {{-1, -1, -1}, "3"},   // nothing measurable: still 3 seconds to record
    };
    // The increment before use gives each case a unit of its own, from 101 on. The audio names
    // repeat from case to case, so a shared unit would keep files of an earlier case where the
    // next one wants none.
    int unitId = 100;
    for (const Case& c : cases) {
        std::vector<Item> items;
        for (size_t i = 0; i < c.seconds.size(); ++i) {
            items.push_back({static_cast<int>(i + 1), "Word", "", "", std::to_string(i) + ".mp3"});
        }
        WriteUnit(1, ++unitId, items, c.seconds);
        for (const char* name : {"reading_ifm.tpl", "recite_ifm.tpl"}) {
            const tavtest::RenderedPage page =
                Render(name, "unitType=1&unitId=" + std::to_string(unitId));
            EXPECT_EQ(page.text("RECORD_TIME"), c.recordTime) << name << " " << unitId;
            // The last item is the whole text and makes no row, hence one row fewer than there are
            // lengths.
            EXPECT_EQ(page.rows("CLAUSE_INFO").size(), c.seconds.size() - 1) << name;
        }
    }
    // Without the package: the defaults.
    const tavtest::RenderedPage page = Render("reading_ifm.tpl", "unitType=1&unitId=999");
    EXPECT_EQ(page.text("RECORD_TIME"), "3");
    EXPECT_EQ(page.text("LIST_XMLDATA"), "{}");
    // The loop is not set at all here, which differs from a loop with no rows.
    EXPECT_FALSE(page.has("CLAUSE_INFO"));
}

TEST_F(ReadingPagesTest, EngineSentencesMarkTheClauseAndTheEngineListStaysAlone) {
    const tavtest::PagePackage pkg = Package(1, 7);
    // The file name matches the default data element of ListXml, and that is how the page finds
    // these sentences. Sentences 0 and 1 belong to items 0 and 1; the whole-text item has none.
    pkg.Write("forms.dat", tav::tools::WriteTaggedForm({{"GOOD", "MORNING"}, {"SEE", "YOU"}}, {}));
    WriteUnit(1, 7,
              {{0, "Good morning, Tom.", "", "", "a.mp3"},
               {1, "See you…", "", "", "b.mp3"},
               {2, "all", "", "", "c.mp3"}},
              {});
    // An evaluation's sentences loaded meanwhile.
    const std::string own =
        pkg.Write("own.dat", tav::tools::WriteTaggedForm({{"OTHER", "TEXT"}}, {}));
    // The engine keeps its sentences in one list without a handle. Loading another text first
    // makes it visible if a render replaces that list.
    ASSERT_EQ(LocalEvalEngine_LoadForms(own.c_str()), 1);

    runner().SetLocalEngineReady(true);
    tavtest::RenderedPage page = Render("reading_ifm.tpl", "unitType=1&unitId=7");
    // An assertion that stops the test, because the checks below index into these rows.
    ASSERT_EQ(page.rows("CLAUSE_INFO").size(), 2u);
    // Against the engine sentence "GOOD MORNING": "Tom" is not one of its words.
    EXPECT_EQ(page.cell("CLAUSE_INFO", 0, "CLAUSE_CONTENT"),
              std::string(kWord) + "Good</span> " + kWord + "morning</span>, Tom.");
    // The ellipsis is written as three points for the markup.
    EXPECT_EQ(page.cell("CLAUSE_INFO", 1, "CLAUSE_CONTENT"),
              std::string(kWord) + "See</span> " + kWord + "you</span>...");
    // The render has used the unit's sentences by now, yet the list still holds the text loaded
    // before. The sentence text ends in a space after its last word.
    EXPECT_STREQ(LocalEvalEngine_GetSentenceText(0), "OTHER TEXT ");

    // Recite keeps the ellipsis in the text it marks up.
    page = Render("recite_ifm.tpl", "unitType=1&unitId=7");
    EXPECT_EQ(page.cell("CLAUSE_INFO", 1, "CLAUSE_CONTENT"),
              std::string(kWord) + "See</span> " + kWord + "you</span>" + Gbk("…"));

    // Without the engine every word of the clause is marked.
    runner().SetLocalEngineReady(false);
    // The same unit and the same clause as before; only the engine flag differs. "Tom" is marked
    // now, because the clause itself takes the place of the engine sentence as reference.
    page = Render("reading_ifm.tpl", "unitType=1&unitId=7");
    EXPECT_EQ(
        page.cell("CLAUSE_INFO", 0, "CLAUSE_CONTENT"),
        std::string(kWord) + "Good</span> " + kWord + "morning</span>, " + kWord + "Tom</span>.");
    EXPECT_STREQ(LocalEvalEngine_GetSentenceText(0), "OTHER TEXT ");
    // The list outlives this test's fixture, so it is emptied for whatever runs next in the
    // process.
    LocalEvalEngine_ClearForms();

    // A form file named outside the package is not read.
    WriteFile("secret.dat", tav::tools::WriteTaggedForm({{"GOOD"}}, {}));
    // Three steps up from unit_zip_dl/1/8 lead to the directory WriteFile writes to, so the named
    // file does exist. If the page read it, "Good" would come out marked.
    Package(1, 8).Write(
        "list.xml", ListXml({{0, "Good day", "", "", "a.mp3"}, {1, "all", "", "", "b.mp3"}}, "L",
                            "U", "../../../secret.dat"));
    runner().SetLocalEngineReady(true);
    page = Render("reading_ifm.tpl", "unitType=1&unitId=8");
    // With the engine ready but no sentence to compare, the clause stays plain. It is not marked
    // against itself as it is when the engine is off.
    EXPECT_EQ(page.cell("CLAUSE_INFO", 0, "CLAUSE_CONTENT"), "Good day");
}

TEST_F(ReadingPagesTest, UseTypeTaskFlagAndResultsOfReadingAndRecite) {
    AddTask({.taskId = 3, .sendDat = "Y"});
    // Both results carry action type 1, the one the reading pages look up. Object 5 has a result
    // but no task row.
    AddResult(
        {.objId = 3, .unitId = 9, .type = 1, .actionType = 1, .fraction = 100, .uuid = "read"});
    AddResult(
        {.objId = 5, .unitId = 9, .type = 1, .actionType = 1, .fraction = 80, .uuid = "read5"});
    SetRealTime(false);
    tavtest::RenderedPage page =
        Render("pop_kydsreadingEx_ifm.tpl", "objId=3&unitId=9&unitType=1&evalState=2&name=n");
    // Unit 9 has no package in this test, so the checked values come from the query and the
    // database rows alone.
    EXPECT_EQ(page.text("OBJ_UNIT_SENDWAV"), "Y");
    EXPECT_EQ(page.text("RESULT_SCORE"), "100");
    EXPECT_EQ(page.text("RESULT_UUID"), "read");
    EXPECT_EQ(page.text("EVAL_STATE"), "2");
    EXPECT_EQ(page.text("UNIT_CONTENT"), "n");
    // The recite page shows only recite results.
    page = Render("recite_ifm.tpl", "objId=5&unitId=9&unitType=1");
    EXPECT_EQ(page.text("RESULT_SCORE"), "0");
    EXPECT_EQ(page.text("RESULT_UUID"), "");
    EXPECT_FALSE(page.has("UNIT_CONTENT"));

    // Names a task and carries non-zero ids, so that the zeros expected below can only come from
    // the use type.
    const std::string readUse =
        "readUsetype=1&uploadFile=1&objId=3&bookId=4&integralType=5&evalState=2&unitId=9&unitType="
        "1";
    page = Render("reading_ifm.tpl", readUse);
    for (const char* m :
         {"EVAL_STATE", "OBJ_ID", "BOOK_TYPE", "BOOK_ID", "LESSON_ID", "INTEGRAL_TYPE"}) {
        EXPECT_EQ(page.text(m), "0") << m;
    }
    // With the use type set, the flag follows uploadFile and not the task. The next query names
    // the same task, whose flag is "Y", but leaves uploadFile out and gets "N".
    EXPECT_EQ(page.text("OBJ_UNIT_SENDWAV"), "Y");
    EXPECT_EQ(page.text("RESULT_UUID"), "read");  // the task still looks its result up
    page = Render("reading_ifm.tpl", "readUsetype=1&objId=3");
    EXPECT_EQ(page.text("OBJ_UNIT_SENDWAV"), "N");
    // For the same query the recite page clears the object id but keeps the evaluation state,
    // unlike the reading page above.
    page = Render("recite_ifm.tpl", readUse);
    EXPECT_EQ(page.text("EVAL_STATE"), "2");
    EXPECT_EQ(page.text("OBJ_ID"), "0");
    page = Render("pop_reading.tpl", readUse + "&title=Hi%20%3Cb%3E+x&name=VW5pdCAz&caller=a%20b");
    EXPECT_EQ(page.text("EVAL_STATE"), "0");
    // The title is URL-decoded, with "+" read as a space, and then escaped for HTML. The caller,
    // checked below, is passed on exactly as it came.
    EXPECT_EQ(page.text("TITLE"), "Hi &lt;b&gt; x");
    EXPECT_EQ(page.text("UNIT_NAME"), "Unit 3");
    EXPECT_EQ(page.text("_CALLER_"), "a%20b");

    // Reading units navigate among the units of type 1.
    SetUnitList({{5, 1}, {6, 2}, {7, 1}, {9, 1}});
    for (int id : {5, 9}) runner().SetUnitZipFileReady(1, id);
    runner().SetUnitZipFileReady(2, 6);
    page = Render("reading_ifm.tpl", "unitId=7&unitType=1");
    EXPECT_EQ(page.text("PRE_GO_UNITID"), "5");
    EXPECT_EQ(page.text("NEXT_GO_UNITID"), "9");
}

TEST_F(ReadingPagesTest, ReciteCollectsTheTextsOfWordUnits) {
    const std::vector<Item> items = {
        {1, "Is it?", "", "", "a.mp3", "<tpl_cnt>(.*)</tpl_cnt><tpl_dat>(.*)</tpl_dat>"},
        {2, "B", "", "", "b.mp3"}};
    // The same list is stored as a word unit and as a reading unit, so only the unit type in the
    // query can change the outcome.
    Package(0, 4).Write("list.xml", ListXml(items));
    Package(1, 4).Write("list.xml", ListXml(items));
    struct Case {
        const char* unitType;
        const char* wordType;
        std::string content;
    };
    // An empty or non-numeric unit type counts as 0, the word type. The content joins the item
    // texts with a space after each one and, unlike the clause rows, includes the last item.
    const Case cases[] = {
        {"0", "1", "Is it? B "}, {"", "1", "Is it? B "}, {"x", "1", "Is it? B "}, {"1", "0", ""}};
    for (const Case& c : cases) {
        const tavtest::RenderedPage page =
            Render("recite_ifm.tpl", std::string("unitId=4&unitType=") + c.unitType);
        EXPECT_EQ(page.text("UNIT_WORD_TYPE"), c.wordType) << c.unitType;
        EXPECT_EQ(page.text("UNIT_WORD_CONTENT"), c.content) << c.unitType;
    }
    // Without the engine the clause is marked against itself with both templates; the question
    // mark stays full width for the page.
    const tavtest::RenderedPage page = Render("recite_ifm.tpl", "unitId=4&unitType=1");
    const std::string content = page.cell("CLAUSE_INFO", 0, "CLAUSE_CONTENT");
    EXPECT_NE(content.find(Gbk("？")), std::string::npos) << content;
    // The list has the half-width mark, so finding none shows that it was replaced and not
    // doubled. A byte search is reliable here, as the second byte of a GBK character is never as
    // low as "?".
    EXPECT_EQ(content.find('?'), std::string::npos) << content;
}

TEST_F(ReadingPagesTest, ClausePagesNavigateAndLeaveTheWholeTextOut) {
    std::vector<Item> items;
    // Item 5 is the whole text. All items share one audio file of 4 seconds.
    for (int id = 1; id <= 5; ++id)
        items.push_back({id, "Clause" + std::to_string(id), "", "n", "c.mp3"});
    Package(1, 2).Write("list.xml", ListXml(items, "L2", "U2", "f.dat"));
    Package(1, 2).Write("c.mp3", tavtest::SilentMp3(4));
    struct Case {
        const char* cId;
        const char* prev;
        const char* next;
    };
    // Clause 4 has no next clause because item 5 is the whole text. Asking for item 5 itself still
    // works and leads back to 4. Id 8 does not exist; it has no next clause, and its previous one
    // is the last item, 5.
    const Case cases[] = {{"1", "-1", "2"}, {"2", "1", "3"},  {"3", "2", "4"},
                          {"4", "3", "-1"}, {"5", "4", "-1"}, {"8", "5", "-1"}};
    for (const Case& c : cases) {
        const tavtest::RenderedPage page =
            Render("reading_level2_ifm.tpl", std::string("unitId=2&unitType=1&cId=") + c.cId);
        EXPECT_EQ(page.text("PRE_GO_CLAUSEID"), c.prev) << c.cId;
        // "-1" stands for no neighbour, and the hidden style must be set exactly when the id is
        // "-1".
        EXPECT_EQ(page.text("PRE_GO_HIDDEN"), std::string(c.prev) == "-1" ? "go_hidden" : "")
            << c.cId;
        EXPECT_EQ(page.text("NEXT_GO_CLAUSEID"), c.next) << c.cId;
        EXPECT_EQ(page.text("NEXT_GO_HIDDEN"), std::string(c.next) == "-1" ? "go_hidden" : "")
            << c.cId;
        EXPECT_EQ(page.text("LESSON_NO"), "L2");
        EXPECT_EQ(page.text("CLAUSE_ID"), c.cId);
        if (std::string(c.cId) == "8") {
            EXPECT_FALSE(page.has("CLAUSE_CONTENT"));
            // An id that is not in the list leaves no audio to measure, so the shortest time
            // applies.
            EXPECT_EQ(page.text("RECORD_TIME"), "3");
        } else {
            EXPECT_EQ(page.text("CLAUSE_CONTENT"),
                      std::string(kWord) + "Clause" + c.cId + "</span>");
            EXPECT_EQ(page.text("CLAUSE_ANNOTATE"), "n");
            EXPECT_EQ(page.text("CLAUSE_PLAYURL"), "../unit_zip_dl/1/2/c.mp3");
            EXPECT_EQ(page.text("XML_DATA"), "f.dat");
            // One and a half times the 4 seconds of the shared file.
            EXPECT_EQ(page.text("RECORD_TIME"), "6");
        }
    }
    // Items 1 to 3: the clause before the whole text has no next clause.
    Package(1, 3).Write("list.xml", ListXml({items[0], items[1], items[2]}));
    const tavtest::RenderedPage page =
        Render("reading_level2_ifm.tpl", "unitId=3&unitType=1&cId=2");
    EXPECT_EQ(page.text("PRE_GO_CLAUSEID"), "1");
    EXPECT_EQ(page.text("NEXT_GO_HIDDEN"), "go_hidden");

    // The query has no unit id, so all values checked here come from the query itself. Of "3x" the
    // leading digits count.
    const tavtest::RenderedPage outer =
        Render("reading_level2.tpl", "cId=4&name=VW5pdCAz&title=a+b&integralType=3x&evalState=0");
    EXPECT_EQ(outer.text("CLAUSE_ID"), "4");
    EXPECT_EQ(outer.text("UNIT_NAME"), "Unit 3");
    EXPECT_EQ(outer.text("TITLE"), "a b");
    EXPECT_EQ(outer.text("INTEGRAL_TYPE"), "3");
    EXPECT_EQ(outer.text("EVAL_STATE"), "0");
}

}  // namespace
