// Characterisation of the word, reading and phonetic practice pages: each render, HTML and
// variables, is compared byte for byte with its golden file, for free practice (with unit
// navigation) and for a task (send flag and stored result), with query texts that need their
// escapes, the use type of the reading pages and units whose package is missing.
#include <string>
#include <vector>

#include "tests/pages_practice/practice_page_test.h"
#include "tests/support/golden.h"

namespace {

using practicetest::Item;
using practicetest::ListXml;

// The constructor lays down every package, row and setting, and the single test then renders all
// pages against them. The real-time switch is the only setting the test itself changes, so a
// difference between two renders comes from the page, the query or that switch.
class PracticePagesGoldenTest : public practicetest::PracticePageTest {
  protected:
    PracticePagesGoldenTest() {
        // All pages get the same template text, so their goldens differ through the variables a
        // page sets and not through layout.
        for (const char* name : kPages) WriteTemplate(name, kTemplate);
        // Words: a phonogram to clean, markup in the text, a name that leaves the package.
        Package(0, 8).Write("list.xml", ListXml({{1, "apple?", "null", "苹果", "a.mp3"},
                                                 {2, "a &lt;b&gt; \"c\"", "θp", "", "b.mp3"},
                                                 {3, "pear？", "无", "梨", "../c.mp3"}},
                                                "Lesson 2", "Fruit \"&amp;\""));
        // Clauses with a break, templates, a question mark and the whole text last.
        Package(1, 5).Write(
            "list.xml", ListXml({{1, "Tom: Hi, Ann!", "", "你好", "1.mp3", "<isblock>Y</isblock>"},
                                 {2, "Is it 1,000?", "", "", "2.mp3",
                                  "<tpl_cnt>Is it ?</tpl_cnt><tpl_dat>Is it #</tpl_dat>"},
                                 {3, "Bye…", "", "再见", "3.mp3"},
                                 {4, "Tom: Hi, Ann! Is it 1,000? Bye…", "", "", "all.mp3"}},
                                "L1", "Reading <1>"));
        // Items 2 and 3 name audio that is never written, so the goldens also hold clauses whose
        // length cannot be measured.
        Package(1, 5).Write("1.mp3", tavtest::SilentMp3(2));
        Package(1, 5).Write("all.mp3", tavtest::SilentMp3(9));
        // Unit 8 has a ready neighbour of its own type on both sides, 7 and 9. Unit 5 has only 6,
        // because 4 is in the list but is not marked ready.
        SetUnitList({{7, 0}, {8, 0}, {9, 0}, {4, 1}, {5, 1}, {6, 1}});
        runner().SetUnitZipFileReady(0, 7);
        runner().SetUnitZipFileReady(0, 9);
        runner().SetUnitZipFileReady(1, 6);
        AddTask({.taskId = 4, .etime = "20170306080000", .sendDat = "Y"});
        // The four results differ in unit, action type and score. A page that picks the wrong row
        // therefore shows another number, such as 60 in place of 85.5, and its golden no longer
        // matches.
        AddResult({.objId = 4, .unitId = 8, .type = 0, .actionType = 1, .fraction = 85.5});
        AddResult(
            {.objId = 4, .unitId = 8, .type = 0, .actionType = 2, .fraction = 60, .uuid = "r-2"});
        AddResult(
            {.objId = 4, .unitId = 5, .type = 1, .actionType = 1, .fraction = 70, .uuid = "r-3"});
        AddResult(
            {.objId = 4, .unitId = 5, .type = 1, .actionType = 2, .fraction = 75, .uuid = "r-4"});
        // Lesson 5 of book 2 puts unit 8 between 7 and 9, which are the ids the "free" query
        // sends. The JSON is bound as a parameter, so its quotes need no SQL escapes.
        Exec(
            "INSERT INTO tav_phoneticcatalog (bookId, bookName, lessonList, isDel) VALUES (2, "
            "'Book', ?, 0)",
            {R"([{"lessonId":5,"unitList":[{"unitId":7,"unitType":0},{"unitId":8,"unitType":0},)"
             R"({"unitId":9,"unitType":0}]}])"});
    }

    // Each name must end in a four-character extension, because the test cuts that many characters
    // off to name the golden file.
    static constexpr const char* kPages[] = {"listenandsay.tpl",
                                             "listenandsay_ifm.tpl",
                                             "listenandsay_level2.tpl",
                                             "listenandsay_level2_ifm.tpl",
                                             "dictation.tpl",
                                             "dictation_ifm.tpl",
                                             "pop_dictation_level2.tpl",
                                             "pop_reading.tpl",
                                             "reading_ifm.tpl",
                                             "recite_ifm.tpl",
                                             "reading_level2.tpl",
                                             "reading_level2_ifm.tpl",
                                             "pop_phonetic.tpl",
                                             "pop_phonetic_ifm.tpl",
                                             "pop_phonetic_level2.tpl",
                                             "pop_phonetic_level2_ifm.tpl"};
    // The template holds both the word loop and the clause loop, so one text serves word pages and
    // reading pages alike.
    static constexpr const char kTemplate[] =
        "<h1><TMPL_VAR DISP_TITLE></h1><TMPL_LOOP WORD_INFO><p class=\"<TMPL_VAR LINE_STYLE> "
        "<TMPL_VAR WORD_STYLE>\"><TMPL_VAR WORD_CONTENT> [<TMPL_VAR WORD_PHONOGRAM>]</p>"
        "</TMPL_LOOP><TMPL_LOOP CLAUSE_INFO><p><TMPL_VAR CLAUSE_CONTENT> <i><TMPL_VAR "
        "CLAUSE_ANNOTATE></i></p><TMPL_VAR CLAUSE_BREAK></TMPL_LOOP>\n"
        "<script>var d=<TMPL_VAR LIST_XMLDATA>,t=\"<TMPL_VAR TITLE>\",n=\"<TMPL_VAR "
        "UNIT_NAME>\";</script>\n";
};

// Every page is rendered with every query, also with those meant for the other kind of unit. The
// six renders of a page are joined into one text, which gives one golden file for each page.
TEST_F(PracticePagesGoldenTest, WordReadingAndPhoneticPagesRenderAsBefore) {
    // "name" is base64 of "Fruit <&>", "title" URL-escaped.
    const std::vector<std::pair<std::string, std::string>> queries = {
        {"free",
         "caller=c%22x&unitId=8&unitType=0&bookType=1&bookId=2&lessonId=5&name=RnJ1aXQgPCY+&"
         "title=T%20%3Cx%3E&wId=2&cId=2&score=80&stageId=3&activityId=4&resGroupId=5&"
         "integralType=2&actionType=1&uploadFile=1&resUrl=r'u&serviceUrl=s"},
        {"task",
         "objId=4&unitId=8&unitType=0&bookId=2&taskId=4&wId=3&cId=3&evalState=1&integralType=x"},
        {"reading_free", "unitId=5&unitType=1&cId=1&wId=1&title=Read&name=UmVhZA=="},
        {"reading_task", "objId=4&unitId=5&unitType=1&cId=3&score=90"},
        {"reading_use", "readUsetype=1&uploadFile=1&objId=4&unitId=5&unitType=1&bookId=3&cId=2"},
        {"missing", "objId=4&unitId=11&unitType=0&wId=1&cId=1"},
    };
    for (const std::string name : kPages) {
        std::string renders;
        for (const auto& [label, query] : queries) {
            // Set before each render, so that no query inherits the value of the one before it.
            SetRealTime(label == "free");
            renders += "=== " + label + ": " + query + "\n" + Render(name, query).dump();
        }
        // Names the page in a failure. The golden of "dictation.tpl" is
        // "pages_practice/dictation.txt".
        SCOPED_TRACE(name);
        tavtest::ExpectGolden("pages_practice/" + name.substr(0, name.size() - 4) + ".txt",
                              renders);
    }
}

}  // namespace
