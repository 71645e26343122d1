// The inner page of a listen-speak exam: action records, navigation tree, evaluation list
// with restored answers, recording slots and part summaries from one data.json.
#include "common/string_util.h"
#include "pages/exam/listenspeak_exam_pages.h"
#include "tests/pages_exam/exam_page_test.h"

namespace {

using examtest::Json;

// Renders the level-2 page from a data.json written into a package folder and reads back the JSON
// texts the page sets for its scripts. The paper below feeds the first test: its actions become
// records, its headings tree nodes, and its question blocks evaluation entries and recording
// slots, while saved answers come doubly encoded in the query and are matched by question id. The
// other page tests write small papers of their own, and the last test calls the lookup of saved
// answers directly. Ids, scores and order in this paper are tied to the indexes and totals
// expected further down.
const char kPaper[] = R"({"name":"Paper \"1\"","version":"3","partIds":"12,15","partList":[
 {"id":12,"name":"Part A","answerView":{"fileName":"a.html"},"actionList":[
   {"actionType":6,"id":100,"partId":12,"playHint":"Heading 1","priority":1,"viewId":0,"questionId":0},
   {"actionType":1,"id":101,"partId":12,"playHint":"Choose","priority":2,"viewId":3,"questionId":0,
    "playTime":2.5,"playParams":"p","view":{"fileName":"v.html","id":9,"isDelete":0,"viewType":1,"name":"V"},
    "questionList":[{"answer":"B","evalContent":"","id":5,"name":"Q5","openEvalType":0,"options":"A|B",
      "questionType":1,"remark":"","score":2,"text":"t"},
     {"answer":"C","evalContent":"","id":6,"name":"Q6","openEvalType":0,"options":"","questionType":1,
      "remark":"","score":1.5,"text":"t"}]},
   {"actionType":1,"id":102,"partId":12,"playHint":"Empty","priority":3,"questionList":[]},
   {"actionType":4,"id":103,"partId":12,"playHint":"Listen","playParams":"","priority":4,"resourceId":7,
    "resource":{"category":1,"fileName":"a.MP3","id":7,"name":"A","resType":1,"remark":""}},
   {"actionType":4,"id":104,"partId":12,"playHint":"Listen","playParams":"","priority":5,"resourceId":8,
    "resource":{"category":1,"fileName":"b.wav","id":8,"name":"B","resType":1,"remark":""}},
   {"actionType":5,"id":105,"partId":12,"playHint":"Watch","playParams":"","priority":6,"resourceId":9,
    "synchro":1,"resource":{"category":2,"fileName":"m.mp4","id":9,"name":"M","resType":2,"remark":""}},
   {"actionType":7,"id":106,"partId":12,"playHint":"ignored","questionList":[{"id":1,"score":50}]}]},
 {"id":15,"name":"Part B","answerView":{"fileName":"b.html"},"actionList":[
   {"actionType":3,"id":200,"partId":15,"playHint":"Say","priority":1,"playTime":10,"playParams":"",
    "questionList":[{"answer":"","evalContent":"hello","id":9,"name":"Q9","openEvalType":2,"options":"",
      "questionType":3,"remark":"","score":5,"text":"t"}]},
   {"actionType":3,"id":201,"partId":15,"playHint":"Say more","priority":2},
   {"actionType":2,"id":202,"partId":15,"playHint":"Prompt","priority":3,"playTime":1,"playParams":""}]}]})";

// Saved answers as the list page hands them on: URL-encoded twice.
std::string Saved(const std::string& json) {
    // The second pass escapes the percent signs of the first, so a double quote becomes %22 and
    // then %2522. FindSavedAnswer takes this text as it stands and undoes both layers itself.
    const std::string once = StringUtil::UrlEscapeComponent(json, StringUtil::kUrlScriptKept);
    return StringUtil::UrlEscapeComponent(once, StringUtil::kUrlScriptKept);
}

class Level2PageTest : public examtest::ExamPageTest {
  protected:
    Level2PageTest() {
        WriteDumpTemplate("pop_listenspeakexamtest_level2.tpl");
        WriteDumpTemplate("pop_qytklistenspeakexamtest_level2.tpl");
    }
};

TEST_F(Level2PageTest, WalksThePaperIntoRecordsTreeEvaluationsAndSlots) {
    // The query sends unitId=12abc, yet the package is folder 12: the page echoes the id as sent
    // but uses the leading number in its paths.
    tavtest::PagePackage pkg = Package(7, 12);
    pkg.Write("data.json", kPaper);
    // Three seconds of silence, from which the record's playTime of 3.0 comes; b.wav is not
    // written, so its record falls back to 1.0.
    pkg.Write("a.MP3", tavtest::SilentMp3(3));
    // Question 5 has its score as text and question 9 as a number, and both forms must be read.
    // Question 6 has no saved entry, which decides the heading's colour further down.
    const std::string saved = Saved(
        R"([{"questionList":[{"questionId":5,"webRecordAudio":"","score":"0","userAnswer":"B"},)"
        R"({"questionId":9,"webRecordAudio":"r9.mp3","score":4,"userAnswer":""}]}])");
    const tavtest::RenderedPage page = Render("pop_listenspeakexamtest_level2.tpl",
                                              "unitId=12abc&unitType=7&caller=c1&taskId=4&"
                                              "tempActionId=101&testId=t9&tempQuestionContent=" +
                                                  saved);
    EXPECT_EQ(page.text("UNIT_ID"), "12abc");
    EXPECT_EQ(page.text("_CALLER_"), "c1");
    EXPECT_EQ(page.text("EVAL_MODE"), "");
    EXPECT_EQ(page.text("TASK_ID"), "4");
    EXPECT_EQ(page.text("USER_ID"), "1001");
    EXPECT_EQ(page.text("UNIT_TEMPACTIONID"), "101");
    EXPECT_EQ(page.text("TEST_ID"), "t9");
    EXPECT_EQ(page.text("PLAY_BEEP"), "0");
    // Part A gives 2 + 1.5 = 3.5 and part B gives 5, so 8.5 in all. The 50 points inside the
    // type-7 action are not counted.
    EXPECT_EQ(page.text("TOTAL_SCORE"), "8.5");
    EXPECT_EQ(page.text("TEST_NAME"), "Paper \\u00221\\u0022");
    EXPECT_EQ(page.text("ANSWER_URL"), "../unit_zip_dl/7/12/a.html");
    EXPECT_EQ(
        page.text("JSON_ZNODES"),
        R"([{"itemId":"12","itemScore":3.5,"name":"Part A","answerUrl":"../unit_zip_dl/7/12/a.html"},)"
        R"({"itemId":"15","itemScore":5.0,"name":"Part B","answerUrl":"../unit_zip_dl/7/12/b.html"}])");

    // Records: every action of types 1 to 6, none of type 7.
    const rapidjson::Document records = Json(page.text("JSON_NEWSTR"));
    // Part A gives six records, ids 100 to 105, and part B three, ids 200 to 202. They keep the
    // paper's order, so index 6 is the first action of part B.
    ASSERT_EQ(records.Size(), 9u);
    EXPECT_EQ(records[1]["view"]["fileName"].GetString(),
              std::string("../unit_zip_dl/7/12/v.html"));
    EXPECT_EQ(records[1]["questionList"].Size(), 2u);
    EXPECT_FALSE(records[1]["questionList"][0].HasMember("recId"));
    EXPECT_FALSE(records[2].HasMember("questionList"));  // an empty list is left out
    // An mp3 extension is turned to lower case; any other name gets .mp3 added behind it, so b.wav
    // becomes b.wav.mp3.
    EXPECT_EQ(records[3]["resource"]["fileName"].GetString(),
              std::string("../unit_zip_dl/7/12/a.mp3"));
    EXPECT_EQ(records[3]["resource"]["playTime"].GetDouble(), 3.0);
    EXPECT_EQ(records[4]["resource"]["fileName"].GetString(),
              std::string("../unit_zip_dl/7/12/b.wav.mp3"));
    EXPECT_EQ(records[4]["resource"]["playTime"].GetDouble(), 1.0);  // missing file
    EXPECT_EQ(records[5]["resource"]["fileName"].GetString(),
              std::string("tavapp://webapps/unit_zip_dl/7/12/m.mp4"));
    EXPECT_EQ(records[5]["synchro"].GetInt(), 1);
    EXPECT_EQ(records[6]["questionList"][0]["recId"].GetString(), std::string("9"));

    // Tree: root 1, part A 2, heading 3 (green: question 5 has an answer), part B 4.
    EXPECT_EQ(page.text("JSON_HTMLSTR"),
              R"([{"id":1,"pId":0,"name":"","open":true,"canPlay":false},)"
              R"({"id":2,"pId":1,"name":"Part A","open":true,"canPlay":false},)"
              R"({"id":3,"pId":2,"name":"Heading 1","font":{"color":"#FF3C3C"},"answerItem":true,)"
              R"("answered":false,"open":true,"canPlay":true,"actionType":6,"actionTypeid":100,)"
              R"("partId":12,"priority":1,"viewId":0,"questionId":0},)"
              R"({"id":4,"pId":1,"name":"Part B","open":true,"canPlay":false}])");

    const rapidjson::Document evals = Json(page.text("JSON_EVALSTR"));
    ASSERT_EQ(evals.Size(), 3u);  // type-1 block with questions, both type-3 blocks
    const rapidjson::Value& q5 = evals[0]["questionList"][0];
    // The saved score is 0, but the answer B equals the paper's answer, and that alone makes the
    // question correct.
    EXPECT_TRUE(q5["isCorrect"].GetBool());
    EXPECT_EQ(q5["userAnswer"].GetString(), std::string("B"));
    EXPECT_EQ(evals[0]["playHint"].GetString(), std::string("Heading 1"));
    EXPECT_EQ(evals[0]["partName"].GetString(), std::string("Part A"));
    const rapidjson::Value& q6 = evals[0]["questionList"][1];
    EXPECT_FALSE(q6["isCorrect"].GetBool());
    EXPECT_EQ(q6["userAnswer"].GetString(), std::string(""));
    // Part B's block keeps the paper's latest heading, and its own part name.
    EXPECT_EQ(evals[1]["playHint"].GetString(), std::string("Heading 1"));
    EXPECT_EQ(evals[1]["partName"].GetString(), std::string("Part B"));
    EXPECT_EQ(evals[1]["questionList"][0]["wav"].GetString(), std::string("r9.mp3"));
    EXPECT_EQ(evals[1]["questionList"][0]["userScore"].GetDouble(), 4.0);
    // Action 201 has no questions and still gets an entry, whereas the type-1 action 102 with its
    // empty list gets none.
    EXPECT_FALSE(evals[2].HasMember("questionList"));

    // One slot for each question of the type-1 and type-3 blocks, in paper order, with the
    // question id as text. Question 1 of the type-7 action gets none.
    EXPECT_EQ(page.text("JSON_MP3RECS"),
              R"([{"mp3":"","bEval":false,"recId":"5","resultUuid":""},)"
              R"({"mp3":"","bEval":false,"recId":"6","resultUuid":""},)"
              R"({"mp3":"","bEval":false,"recId":"9","resultUuid":""}])");

    // A new result id on every render; everything else stays.
    const tavtest::RenderedPage again = Render("pop_qytklistenspeakexamtest_level2.tpl",
                                               "unitId=12&unitType=7&tempQuestionContent=" + saved);
    EXPECT_NE(again.text("UNIT_RESULTUUID"), page.text("UNIT_RESULTUUID"));
    EXPECT_FALSE(again.text("UNIT_RESULTUUID").empty());
    EXPECT_EQ(again.text("JSON_HTMLSTR"), page.text("JSON_HTMLSTR"));
}

TEST_F(Level2PageTest, HeadingShowsTheStateOfItsLastQuestion) {
    struct Case {
        const char* saved;  // questionList of the saved answers for question 5
        bool isCorrect;
        const char* colour;
        bool answered;
    };
    // Answer B is right even with score 0; answer A is wrong with score 0 but right with a saved
    // score of 2, the full mark. The colour follows answered alone: #00965A for a given answer,
    // right or wrong, and #FF3C3C for an empty one.
    const Case cases[] = {
        {R"({"questionId":5,"userAnswer":"B","score":0,"webRecordAudio":""})", true, "#00965A",
         true},
        {R"({"questionId":5,"userAnswer":"A","score":"0","webRecordAudio":""})", false, "#00965A",
         true},
        {R"({"questionId":5,"userAnswer":"A","score":"2","webRecordAudio":""})", true, "#00965A",
         true},
        {R"({"questionId":5,"userAnswer":"","score":0,"webRecordAudio":""})", false, "#FF3C3C",
         false},
    };
    // Two headings come before the one question block, so the tree has four nodes: root, part, H
    // and Quiet. The block adds no node of its own.
    Package(7, 1).Write("data.json",
                        R"({"name":"P","partList":[{"id":1,"name":"A","answerView":{"fileName":""},
      "actionList":[{"actionType":6,"id":1,"playHint":"H"},{"actionType":6,"id":2,"playHint":"Quiet"},
      {"actionType":1,"id":3,"questionList":[{"id":5,"answer":"B","score":2}]}]}]})");
    for (const Case& c : cases) {
        const tavtest::RenderedPage page =
            Render("pop_listenspeakexamtest_level2.tpl",
                   "unitId=1&unitType=7&tempQuestionContent=" +
                       Saved(std::string(R"([{"questionList":[)") + c.saved + "]}]"));
        const rapidjson::Document tree = Json(page.text("JSON_HTMLSTR"));
        ASSERT_EQ(tree.Size(), 4u) << c.saved;
        // Only the latest node before the block is marked.
        EXPECT_STREQ(tree[2]["font"]["color"].GetString(), "#646E78") << c.saved;
        EXPECT_FALSE(tree[2]["answerItem"].GetBool());
        EXPECT_STREQ(tree[3]["font"]["color"].GetString(), c.colour) << c.saved;
        EXPECT_TRUE(tree[3]["answerItem"].GetBool());
        EXPECT_EQ(tree[3]["answered"].GetBool(), c.answered) << c.saved;
        EXPECT_EQ(Json(page.text("JSON_EVALSTR"))[0]["questionList"][0]["isCorrect"].GetBool(),
                  c.isCorrect)
            << c.saved;
        EXPECT_FALSE(page.has("ANSWER_URL"));
    }
}

TEST_F(Level2PageTest, MissingOrBrokenPaperRendersAnEmptyPaper) {
    // Three ways to have no paper: no file at all, text that does not parse, and valid JSON that
    // is not an object.
    for (const char* content : {"", "{not json", "[1,2]"}) {
        tavtest::PagePackage pkg = Package(7, 2);
        // Clears the folder first, so the empty round really has no data.json and no round reads
        // the file of the one before.
        pkg.Remove();
        if (*content) pkg.Write("data.json", content);
        const tavtest::RenderedPage page =
            Render("pop_listenspeakexamtest_level2.tpl", "unitId=2&unitType=7");
        EXPECT_EQ(page.text("TEST_NAME"), "") << content;
        EXPECT_EQ(page.text("TOTAL_SCORE"), "0");
        for (const char* empty : {"JSON_NEWSTR", "JSON_EVALSTR", "JSON_MP3RECS", "JSON_ZNODES"}) {
            EXPECT_EQ(page.text(empty), "[]") << empty;
        }
        EXPECT_EQ(page.text("JSON_HTMLSTR"),
                  R"([{"id":1,"pId":0,"name":"","open":true,"canPlay":false}])");
        EXPECT_FALSE(page.has("ANSWER_URL"));
    }
}

TEST(FindSavedAnswerTest, FirstMatchWinsAndOtherShapesRestoreNothing) {
    auto find = [](const std::string& json, int id) {
        // The preset values show what a miss does: all three must come back untouched, which reads
        // as -|-|-1.
        std::string wav = "-", answer = "-";
        double score = -1;
        PopListenspeakexamtestLevel2Page::FindSavedAnswer(Saved(json), wav, answer, id, score);
        return wav + "|" + answer + "|" + StringUtil::Format("%g", score);
    };
    // Question 7 is saved twice and the first entry is taken. Its score is a text with a tail,
    // 1.5x, and is read as its leading number, 1.5.
    const std::string twice =
        R"([{"questionList":[{"questionId":7,"webRecordAudio":"w","score":"1.5x","userAnswer":"C"}]},)"
        R"({"questionList":[{"questionId":7,"webRecordAudio":"v","score":3,"userAnswer":"D"}]}])";
    EXPECT_EQ(find(twice, 7), "w|C|1.5");
    EXPECT_EQ(find(twice, 8), "-|-|-1");
    EXPECT_EQ(find(R"({"questionList":[{"questionId":7}]})", 7), "-|-|-1");  // not an array
    EXPECT_EQ(find("not json", 7), "-|-|-1");
    // The list page hands a quote on as %27 after the two encodings; it reads back as a quote.
    std::string wav, answer;
    double score = 0;
    std::string saved =
        Saved(R"([{"questionList":[{"questionId":3,"userAnswer":"it's","score":1}]}])");
    // Done after both encodings, so %27 is encoded once amid text that is encoded twice. The first
    // decoding already yields the quote, and the second must leave it alone.
    saved = StringUtil::Replace(saved, "'", "%27", true);
    PopListenspeakexamtestLevel2Page::FindSavedAnswer(saved, wav, answer, 3, score);
    EXPECT_EQ(answer, "it's");
}

}  // namespace
