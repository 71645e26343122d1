// The custom-job pages: the outer page's answer permission and the inner page built from
// data.xml, each question.xml and the saved result.
#include "common/string_util.h"
#include "tests/pages_exam/exam_page_test.h"

namespace {

using pagetest::Gbk;

// Fixture for the outer page, which depends on a task row, and the inner page, which is put
// together from the unit's package files and a saved result row.
class CustomJobTest : public examtest::ExamPageTest {
  protected:
    CustomJobTest() {
        WriteDumpTemplate("pop_customjob.tpl");
        WriteDumpTemplate("pop_customjob_ifm.tpl");
    }
    // The tests vary just the id and isSubmit; the remaining columns are filler.
    void AddTask(int taskId, int isSubmit) {
        Exec(
            "INSERT INTO tav_tasklist (taskId, ftime, etime, isSubmit, taskType) VALUES (?, 'f', "
            "'e', ?, 0)",
            {taskId, isSubmit});
    }
};

// Answers are refused when a row with the task's id says it was submitted. An unknown id, no id, 0
// or text that is not a number all leave answering allowed.
TEST_F(CustomJobTest, OuterPageAllowsAnswersUntilTheTaskIsSubmitted) {
    AddTask(4, 1);
    AddTask(5, 0);
    const std::pair<const char*, const char*> cases[] = {{"objId=4", "0"}, {"objId=5", "1"},
                                                         {"objId=9", "1"}, {"", "1"},
                                                         {"objId=0", "1"}, {"objId=abc", "1"}};
    for (const auto& [q, canEval] : cases) {
        // With an empty `q` the query starts with "&", so this also checks that an empty first
        // part does not hide the parameters after it.
        const tavtest::RenderedPage page =
            Render("pop_customjob.tpl", std::string(q) + "&caller=c&bookId=b1");
        EXPECT_EQ(page.text("_CANEVAL_"), canEval) << q;
        EXPECT_EQ(page.text("BOOK_ID"), "b1");
    }
}

// data.xml gives the order of the questions and the scores; each question's own folder gives the
// content. The first questionId of a question is used and a second one ignored. q2 is listed
// without a question.xml, and the last id tries to step out of the unit folder.
const char kDataXml[] = R"(<?xml version="1.0" encoding="utf-8"?>
<xml><questions>
  <question><questionId>q1</questionId><questionId>ignored</questionId><score>10</score>
    <answers><answer><answerId>a1</answerId><score>4</score></answer>
             <answer><answerId>a2</answerId><score>6</score></answer></answers></question>
  <question><questionId>q2</questionId><score>5</score></question>
  <question><questionId>q3</questionId><score>2.5</score></question>
  <question><questionId>../q1</questionId><score>1</score></question>
</questions></xml>)";

// Both parts are pasted in as raw XML, so callers pass whole elements and do their own escaping.
std::string QuestionXml(const std::string& items, const std::string& answers) {
    return R"(<?xml version="1.0" encoding="utf-8"?><xml><resource>)" + items +
           "</resource><answers>" + answers + "</answers></xml>";
}

// The title sits in CDATA, so markup in it reaches the page as written. Key and tip are not
// wrapped; a caller has to entity-code them, as the "&lt;b&gt;" tip below does.
std::string Answer(const std::string& id, const std::string& type, const std::string& key = "",
                   const std::string& tip = "", const std::string& title = "T") {
    return "<answer><answerId>" + id + "</answerId><answerTitle><![CDATA[" + title +
           "]]></answerTitle><answerType>" + type + "</answerType><answerKey>" + key +
           "</answerKey><answerTip>" + tip + "</answerTip></answer>";
}

// Follows one job through its sources: scores from data.xml, titles, tips and keys from
// question.xml, and earlier answers from the saved result row.
TEST_F(CustomJobTest, InnerPageBuildsQuestionsBlanksAndSavedAnswers) {
    // Type 40 and unit 8 have to agree with the query and the result row below; the page's file
    // addresses contain them as 40/8.
    tavtest::PagePackage pkg = Package(40, 8);
    pkg.Write("data.xml", kDataXml);
    // Of the six items three are to appear: the text, the existing picture and a.mp3. The picture
    // without a file is dropped, b.MP3 has no b.wav, and the path that climbs out of the folder
    // gives nothing. a.mp3 carries no itemType and is still taken as audio, shown by the wav file
    // beside it.
    pkg.Write(
        "q1/question.xml",
        QuestionXml(
            "<item><itemUrl>t.txt</itemUrl><itemType>1</itemType></item>"
            "<item><itemUrl>i.png</itemUrl><itemType>2</itemType></item>"
            "<item><itemUrl>gone.png</itemUrl><itemType>2</itemType></item>"
            "<item><itemUrl>a.mp3</itemUrl></item>"
            "<item><itemUrl>b.MP3</itemUrl><itemType>3</itemType></item>"
            "<item><itemUrl>../../../etc/t.txt</itemUrl><itemType>1</itemType></item>",
            Answer("a1", "1", "YSCjrGI=", "&lt;b&gt;") + Answer("a2", "2x") + Answer("a3", "x2")));
    pkg.Write("q1/t.txt", "x < y\n");
    pkg.Write("q1/i.png", "png");
    pkg.Write("q1/a.wav", "wav");
    pkg.Write("q1/b.mp3", "mp3");
    pkg.Write("q3/question.xml", QuestionXml("", Answer("b1", "7", "", "", "<b>Title</b>")));
    // The saved answers are records separated by "$", with fields separated by "@": question,
    // answer, one more field, then the value. "q1@a1@x@B" restores B in a1. The a2 record has
    // three fields and is ignored, and a3 occurs twice to show which record counts.
    Exec(
        "INSERT INTO tav_resultlist (resultUuid, objId, unitId, type, actionType, fraction, "
        "taskTime, isLocalOnly,"
        " isReady, sendData, state, fileNo, isUploaded) VALUES ('u-9', 3, 8, 40, 0, 7.5, 't', 0, "
        "1, ?, 0, 0, 0)",
        {"q1@a1@x@B$q1@a2@B$q1@a3@x@\"><script>$q1@a3@y@C&D"});

    const tavtest::RenderedPage page =
        Render("pop_customjob_ifm.tpl", "objId=3&unitId=8&unitType=40&lessonId=L");
    EXPECT_EQ(page.text("RESULT_SCORE"), "7.5");
    EXPECT_EQ(page.text("RESULT_UUID"), "u-9");
    // The number equals the answers read from the question files: three in q1 and one in q3, the
    // title-only one included. The fileNo of 0 in the result row is not what is shown.
    EXPECT_EQ(page.text("RESULT_FILENO"), "4");
    // The ids are listed as data.xml gives them, including questions whose files are absent or
    // refused.
    EXPECT_EQ(page.text("QUESTION_IDS"), "q1,q2,q3,../q1");
    EXPECT_EQ(page.text("LESSON_ID"), "L");
    const tmpl::loop& rows = page.rows("QUESTION_INFO");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(tavtest::Cell(rows[0], "QUESTION_SCORE"), "10");
    // Text items are shown as text; the escape keeps "<" from opening markup.
    EXPECT_EQ(tavtest::Cell(rows[0], "QUESTION_CONTENT"),
              "<div class=\"cnt_text\"><pre style=\"margin:0;\">x &lt; y\n</pre></div>"
              "<div class=\"cnt_img\"><img src=\"../unit_zip_dl/40/8/q1/i.png\"></img></div>");
    EXPECT_EQ(tavtest::Cell(rows[0], "QUESTION_ATTACHMENT"),
              "<img class=\"cnt_mp3\" data-mp3=\"../unit_zip_dl/40/8/q1/a.wav\" "
              "src=\"images/mp3_icon.png\"></img>");
    const std::string blanks = tavtest::Cell(rows[0], "QUESTION_ANSWERS");
    // "a ，b" (in the code page) as the single-choice key: upper case, no blanks, plain comma,
    // Base64 again.
    const std::string a1 =
        "<tr><td class=\"ans_title\" style=\"text-align:left; padding:5px;\">T</td><td "
        "class=\"ans_type\">" +
        Gbk("单选题") +
        "</td><td class=\"ans_input\" style=\"text-align:left; padding:5px;\"><input type=\"text\" "
        "class=\"_uInput\""
        " data-qid=\"q1\" data-ansid=\"a1\" data-val=\"B\" data-key=\"QSxC\" data-type=\"0\" "
        "data-score=\"4\""
        " placeholder=\"&lt;b&gt;\" style=\"width:100%;margin: 3px 0;\"></input></td></tr>";
    // Rows follow the order of question.xml, so a1's row is compared as the start of the text and
    // the later rows are searched for. Its score of 4 is found in data.xml by the answer id.
    EXPECT_EQ(blanks.substr(0, a1.size()), a1);
    EXPECT_NE(blanks.find(Gbk("多选题")), std::string::npos);  // "2x" reads as 2
    EXPECT_NE(blanks.find("data-ansid=\"a2\" data-val=\"\""),
              std::string::npos);  // three fields: nothing
    EXPECT_NE(
        blanks.find(
            "<textarea class=\"_uInput\" data-qid=\"q1\" data-ansid=\"a3\" data-val=\"C&amp;D\""),
        std::string::npos);  // "x2" reads as 0; the later record wins and is escaped
    // The script text was in a3's first record, which the second one replaced, so it must not
    // surface in any field.
    EXPECT_EQ(blanks.find("<script>"), std::string::npos);
    // Without a question.xml the question keeps its row but has no answers.
    EXPECT_EQ(tavtest::Cell(rows[1], "QUESTION_ANSWERS"), "");
    // An answer of type 7 gives the title cell alone, with no type cell and no input. Markup in
    // the title is kept, unlike in the tip.
    EXPECT_EQ(tavtest::Cell(rows[2], "QUESTION_ANSWERS"),
              "<tr><td class=\"ans_title\" style=\"text-align:left; "
              "padding:5px;\"><b>Title</b></td></tr>");
    // A question id that leaves the unit folder reads no file.
    EXPECT_EQ(tavtest::Cell(rows[3], "QUESTION_ANSWERS"), "");
}

// The result row has a score and a usable answer but an empty resultUuid. The score is shown
// regardless; the answers are restored just when there is a result id.
TEST_F(CustomJobTest, SavedAnswersNeedAResultIdAndTheJobNeedsItsFiles) {
    Exec(
        "INSERT INTO tav_resultlist (resultUuid, objId, unitId, type, actionType, fraction, "
        "taskTime, isLocalOnly,"
        " isReady, sendData, state, fileNo, isUploaded) VALUES ('', 3, 8, 40, 0, 2, 't', 0, 1, "
        "'q1@a1@x@B', 0, 0, 0)");
    // This render comes before the package is written. The score comes from the database and is
    // set, while the variables that depend on data.xml stay unset.
    const tavtest::RenderedPage none =
        Render("pop_customjob_ifm.tpl", "objId=3&unitId=8&unitType=40");
    EXPECT_EQ(none.text("RESULT_SCORE"), "2");
    for (const char* unset : {"RESULT_FILENO", "QUESTION_IDS", "QUESTION_INFO"})
        EXPECT_FALSE(none.has(unset));

    tavtest::PagePackage pkg = Package(40, 8);
    pkg.Write("data.xml", kDataXml);
    // Types 3 and 4 are answered from option lists instead of a text field, which the searches
    // below look for. Two answers also make RESULT_FILENO 2.
    pkg.Write("q1/question.xml", QuestionXml("", Answer("a1", "3") + Answer("a2", "4")));
    const tavtest::RenderedPage page =
        Render("pop_customjob_ifm.tpl", "objId=3&unitId=8&unitType=40");
    const std::string blanks = page.cell("QUESTION_INFO", 0, "QUESTION_ANSWERS");
    EXPECT_NE(blanks.find("data-val=\"\""), std::string::npos);  // no result id: nothing restored
    EXPECT_NE(blanks.find("<option value=\"1\">T</option>"), std::string::npos);
    EXPECT_NE(blanks.find("<option value=\"1\">&radic;</option><option value=\"0\">&Chi;</option>"),
              std::string::npos);
    EXPECT_EQ(page.text("RESULT_FILENO"), "2");

    // Replaces the good data.xml with a cut-off one. The question folder is still complete, so
    // this shows that no question is built once the list itself cannot be parsed.
    pkg.Write("data.xml", "<xml><questions>");
    EXPECT_FALSE(Render("pop_customjob_ifm.tpl", "unitId=8&unitType=40").has("QUESTION_INFO"));
}

}  // namespace

namespace {

// Values taken from the query come out percent-encoded: the quote becomes %22 and "<L>" becomes
// %3CL%3E, so they cannot end the attribute or open a tag. With no objId answering is allowed,
// which opens the condition around the button.
TEST_F(CustomJobTest, OuterPageGolden) {
    WriteTemplate(
        "pop_customjob.tpl",
        "<body data-caller=\"<TMPL_VAR _CALLER_>\" data-unit=\"<TMPL_VAR UNIT_TYPE>/<TMPL_VAR "
        "UNIT_ID>\">"
        "<TMPL_IF _CANEVAL_><button>submit</button></TMPL_IF><i><TMPL_VAR LESSON_ID></i></body>");
    EXPECT_EQ(Render("pop_customjob.tpl", "caller=x\"y&unitId=8&unitType=40&lessonId=<L>").html,
              "<body data-caller=\"x%22y\" "
              "data-unit=\"40/8\"><button>submit</button><i>%3CL%3E</i></body>");
}

}  // namespace
