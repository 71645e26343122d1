// The speech client unit's pieces without the client: reference texts from list.xml and
// data.json with their cleaning, the answer records, and the result documents read into scores.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "common/string_util.h"
#include "engine/local_eval_engine.h"
#include "tavurin/bindings/iflytek/binding_speechevaluation.h"
#include "tests/support/binding_fixture.h"
#include "tests/support/ise_result_documents.h"
#include "tests/support/page_package.h"
#include "tests/support/test_model.h"
#include "tools/engine_model/form_writer.h"

namespace {

using binding_speechevaluation::MessageRouterDelegate;
using D = MessageRouterDelegate;

// Test literals are UTF-8, while the cleaning functions work on ANSI text. Input therefore goes
// through here first, and a result is turned back with AnsiToUtf8 before it is compared with a
// UTF-8 literal.
std::string Ansi(const char* utf8) { return StringUtil::Utf8ToAnsi(utf8); }

// Most functions tested here are static and called through D. The fixture supplies the runner they
// take and the temporary home folder in which each test lays out its packages, so tests share no
// files.
class SpeechTextsTest : public bindingtest::BindingFixture {
  protected:
    SpeechTextsTest() : BindingFixture(&binding_speechevaluation::CreateDelegates) {}
};

TEST_F(SpeechTextsTest, CleaningSpellingAndSpeakerLabels) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Expected texts are exact to the space. Brackets are dropped, and a whole number gets a space
    // on both sides: "see [1])." becomes "see 1." and then "see  one .". A decimal or a time gets
    // only the leading space, so "at 10:30" ends in "ten thirty". In "a-b-c" only the first hyphen
    // turns into a space. The ellipsis and the tab vanish without leaving a gap.
    const std::vector<Case> all = {
        {"Tom: It's a well-known fact (see [1]).", "It's a well known fact see  one ."},
        {"a-b-c", "a b-c"},
        {"1 and 11", " one  and  eleven "},
        {"It costs 3.5 at 10:30", "It costs  three five at  ten thirty"},
        {"Mr Smith Jones: hello", "hello"},
        {"Hello there, Tom", "Hello there, Tom"},  // no ":" → no label
        {"“Hi”，she said。Really？Yes！…\tok：‘x’", "\"Hi\",she said.Really?Yes!ok:'x'"},
    };
    for (const Case& c : all) {
        SCOPED_TRACE(c.in);
        // The order matters: cleaning turns full-width signs such as "：" into the plain ":" that
        // the number and label steps look for, and the label goes last.
        EXPECT_EQ(StringUtil::AnsiToUtf8(
                      D::StripSpeakerLabel(D::SpellOutNumbers(D::CleanPunctuation(Ansi(c.in))))),
                  c.out);
    }
    // White space around the word is accepted. A space inside, an apostrophe, a digit or an empty
    // text makes it no single word, and this decides between the "[word]" and "[content]" headers
    // further down.
    EXPECT_TRUE(D::IsSingleWord(" apple\t"));
    for (const char* not_one : {"an apple", "it's", "a1", ""})
        EXPECT_FALSE(D::IsSingleWord(not_one)) << not_one;
}

// Package sentences of any length are cleaned: a 100 KB run of letters or digits once ended the
// program (the pattern engine recursed once per character).
TEST_F(SpeechTextsTest, LongPackageSentencesAreCleaned) {
    const std::string letters(100000, 'a');
    EXPECT_EQ(D::CleanPunctuation(letters + "-b"), letters + " b");
    EXPECT_EQ(D::StripSpeakerLabel("Tom" + letters + ": hi"), "hi");
    EXPECT_EQ(D::StripSpeakerLabel("x: " + letters), letters);
    EXPECT_TRUE(D::IsSingleWord(" " + letters + " "));
    // A number too long to be spelled gives the fixed words "too long input", set between spaces
    // like any other whole number, instead of failing.
    EXPECT_EQ(D::SpellOutNumbers("n " + std::string(100000, '7')), "n  too long input ");
    // A sentence of many numbers: every one is spelled out, in its place.
    std::string numbers, spelled;
    // One round, traced: "(" is dropped, "1" becomes " one ", the blank stays, "2:30" becomes "
    // two thirty" and the last blank stays. That makes three spaces between "one" and "two".
    for (int i = 0; i < 5000; ++i) {
        numbers += "(1 2:30 ";
        spelled += " one   two thirty ";
    }
    EXPECT_EQ(D::SpellOutNumbers(D::CleanPunctuation(numbers)), spelled);
    // The evaluation library's part C answer, whatever its length.
    const std::string gbkAnswer =
        Ansi("信息点得分: ") + std::string(100000, '1') + Ansi("综合得分: 5 总分: 11.5 ");
    // The total comes back as the text of the number, not as a value: "11.5" here, and "7" when
    // the number ends the answer with no blank after it. An answer of another form gives an empty
    // string.
    EXPECT_EQ(D::PartCTotal(gbkAnswer), "11.5");
    EXPECT_EQ(D::PartCTotal(Ansi("信息点得分: 1 综合得分: 5 总分: 7")), "7");
    EXPECT_EQ(D::PartCTotal("nothing of the form"), "");
}

// Each item stands for one case: a single word, a labelled sentence whose tpl_dat is only blanks,
// a tpl_dat that differs from the content, and a last item that is a word.
constexpr char kList[] = R"(<?xml version="1.0" encoding="utf-8"?>
<xml><items>
 <item><itemId>1</itemId><content>apple</content></item>
 <item><itemId>2</itemId><content>Tom: I have 2 apples.</content><tpl_dat>   </tpl_dat></item>
 <item><itemId>3</itemId><content>ignored</content><tpl_dat> Read this instead </tpl_dat></item>
 <item><itemId>4</itemId><content>aa</content></item>
</items></xml>)";

TEST_F(SpeechTextsTest, ItemTextsFromTheUnitList) {
    tavtest::PagePackage unit(home().dir(), 5, 12);
    unit.Write("list.xml", kList);
    // Starts as true so that the false expected for "apple" can only come from the call.
    bool sentence = true;
    std::string text;
    ASSERT_TRUE(D::GetItemTextFromList(*runner_, 5, 12, 1, sentence, text));
    EXPECT_EQ(text, "[word]\r\napple");
    EXPECT_FALSE(sentence);
    ASSERT_TRUE(D::GetItemTextFromList(*runner_, 5, 12, 2, sentence, text));
    // "2" becomes " two " between the blanks already there, hence the double spaces.
    // GetItemTextFromList keeps "Tom:", unlike the Tpl reader below.
    EXPECT_EQ(text, "[content]\r\nTom: I have  two  apples.");  // no label removal here
    EXPECT_TRUE(sentence);
    // An id no item carries: every item, the header chosen by the last one ("aa": a word).
    ASSERT_TRUE(D::GetItemTextFromList(*runner_, 5, 12, 99, sentence, text));
    // "ignored" shows that this reader takes the content even where an item has a tpl_dat.
    EXPECT_EQ(text, "[word]\r\napple\r\nTom: I have  two  apples.\r\nignored\r\naa");

    // A tpl_dat of blanks counts as none, so the content is used, with its speaker label removed.
    // Item 3 has a real one, which replaces the content and is trimmed.
    ASSERT_TRUE(D::GetItemTplTextFromList(*runner_, 5, 12, 2, text));
    EXPECT_EQ(text, "[content]\r\nI have  two  apples.");
    ASSERT_TRUE(D::GetItemTplTextFromList(*runner_, 5, 12, 3, text));
    EXPECT_EQ(text, "[content]\r\nRead this instead");
    // The last item ("aa") is left out; asking for it gives the whole text.
    ASSERT_TRUE(D::GetItemTplTextFromList(*runner_, 5, 12, 4, text));
    EXPECT_EQ(text, "[content]\r\napple\r\nI have  two  apples.\r\nRead this instead");

    // The content holds escaped paragraph tags. Each closing tag ends a line, and one more line
    // break follows the last paragraph.
    tavtest::PagePackage paragraphs(home().dir(), 13, 1);
    paragraphs.Write(
        "list.xml",
        "<xml><items><item><itemId>1</itemId><content>&lt;p&gt;One.&lt;/p&gt;&lt;p&gt;Two."
        "&lt;/p&gt;</content></item><item><itemId>2</itemId></item></items></xml>");
    ASSERT_TRUE(D::GetItemTplTextFromList(*runner_, 13, 1, 1, text));
    EXPECT_EQ(text, "[content]\r\nOne.\r\nTwo.\r\n\r\n");

    // A unit without a list makes both readers return false, and the caller's text must stay as it
    // was.
    text = "untouched";
    EXPECT_FALSE(D::GetItemTextFromList(*runner_, 5, 99, 1, sentence, text));
    EXPECT_FALSE(D::GetItemTplTextFromList(*runner_, 5, 99, 1, text));
    EXPECT_EQ(text, "untouched");
}

TEST_F(SpeechTextsTest, ActivityListAndDetailListTexts) {
    home().write("unit_zip_dl/AcitivityRes/act1/list.xml", kList);
    std::string text;
    ASSERT_TRUE(D::GetActivityTextFromList(*runner_, "act1", 2, text));
    EXPECT_EQ(text, "[content]\r\nI have  two  apples.");
    EXPECT_FALSE(D::GetActivityTextFromList(*runner_, "../act1", 2, text));
    bool sentence = false;
    // No sentence-form file (and no engine model): no text from forms, outputs untouched.
    text = "kept";
    EXPECT_FALSE(D::GetActivityTextFromForms(*runner_, "act1", 1, "missing.dat", sentence, text));
    EXPECT_EQ(text, "kept");

    const std::string json =
        home()
            .write("data.json", R"({"detailList":[{"content":"Amy: Hello 2 you"},)"
                                R"({"content":"Bye. "},{"other":1},{"content":"Tom:"}]})")
            .string();
    // The texts follow the header directly, without a line break, and each ends in one blank. An
    // entry without content and a label with nothing after it ("Tom:") add nothing.
    EXPECT_EQ(D::DetailListText(json), "[content]Hello  two  you Bye. ");
    // A missing file and broken JSON both give the bare header, so a caller cannot tell them from
    // an empty list.
    EXPECT_EQ(D::DetailListText(home().dir() + "none.json"), "[content]");
    home().write("bad.json", "{\"detailList\": [");
    EXPECT_EQ(D::DetailListText(home().dir() + "bad.json"), "[content]");
}

// Two sections share secId 1 and both hold item 3 with record 1, once as PA and once as PB, so the
// lookup must choose between equal keys. Item 2 has no records at all.
constexpr char kRecords[] = R"(<?xml version="1.0" encoding="utf-8"?>
<xml><dicUrl>词典.dic</dicUrl><sections>
 <section><secId>1</secId><items>
  <item><itemId>2</itemId></item>
  <item><itemId>3</itemId><mp3Recs>
   <mp3Rec><recId>1</recId><evalType>PA</evalType><recScore>5</recScore>
    <evalTxts><evalTxt>Good morning.</evalTxt><evalTxt>How are you?</evalTxt></evalTxts></mp3Rec>
   <mp3Rec><recId>2</recId><evalType>PC</evalType></mp3Rec>
  </mp3Recs></item>
 </items></section>
 <section><secId>1</secId><items><item><itemId>3</itemId><mp3Recs>
   <mp3Rec><recId>1</recId><evalType>PB</evalType></mp3Rec></mp3Recs></item></items></section>
</sections></xml>)";

TEST_F(SpeechTextsTest, RecordLookupByKey) {
    home().write("unit_zip_dl/AcitivityRes/act1/list.xml", kRecords);
    struct Case {
        const char* key;
        bool found;
        const char* type;
        double score;
        size_t texts;
    };
    // Keys are section, item and record id joined by dots. A found record without a recScore gives
    // 0, while a key that is not found leaves the starting -1. "kept" counts as one text, so two
    // sentences make 3.
    const std::vector<Case> all = {
        {"1.3.1", true, "PA", 5,
         3},  // the first of two entries with the key; appended after "kept"
        {"1.3.2", true, "PC", 0, 1},
        {"1.3.01", false, "", -1, 1},  // compared as text
        {"1.2.1", false, "", -1, 1},
    };
    for (const Case& c : all) {
        SCOPED_TRACE(c.key);
        double score = -1;
        std::string dictionary, type;
        std::vector<std::string> texts = {"kept"};
        EXPECT_EQ(D::GetActivityRecordInfo(*runner_, "act1", c.key, score, dictionary, type, texts),
                  c.found);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(score, c.score);
        EXPECT_EQ(texts.size(), c.texts);
        EXPECT_EQ(dictionary, Ansi("词典.dic"));  // written before the search
    }
    double score = -1;
    std::string dictionary, type;
    std::vector<std::string> texts;
    EXPECT_FALSE(
        D::GetActivityRecordInfo(*runner_, "none", "1.3.1", score, dictionary, type, texts));
    EXPECT_TRUE(dictionary.empty());
    tavtest::PagePackage unit(home().dir(), 7, 8);
    unit.Write("list.xml", kRecords);
    ASSERT_TRUE(D::GetUnitRecordInfo(*runner_, 7, 8, "1.3.1", score, dictionary, type, texts));
    // The list starts empty here, which allows an exact check of the sentences and their order.
    EXPECT_EQ(texts, (std::vector<std::string>{"Good morning.", "How are you?"}));
}

TEST_F(SpeechTextsTest, ScoreConversion) {
    // Marks out of 5 become marks out of 100: 4.3215 * 20 = 86.43. A mark outside 0 to 5 gives 0
    // and is not cut to the nearest limit, so 5.1 does not become 100.
    EXPECT_FLOAT_EQ(D::ConversionScore(4.3215f), 86.43f);
    EXPECT_FLOAT_EQ(D::ConversionScore(4.322f), 86.44f);
    EXPECT_FLOAT_EQ(D::ConversionScore(5.0f), 100.0f);
    EXPECT_FLOAT_EQ(D::ConversionScore(5.1f), 0.0f);
    EXPECT_FLOAT_EQ(D::ConversionScore(-0.5f), 0.0f);
    // Here the scale is given by the caller: 4.356 * 1 / 5 = 0.8712. A mark above the 5 gives 0
    // again.
    EXPECT_FLOAT_EQ(D::ConversionScoreEx(4.356f, 1, 5), 0.8712f);
    EXPECT_FLOAT_EQ(D::ConversionScoreEx(5.5f, 1, 5), 0.0f);
}

TEST_F(SpeechTextsTest, ReadersOnRecordedDocuments) {
    float score = -1;
    std::vector<float> list;
    ASSERT_TRUE(D::ReadWordResult(isetest::kWordResult, score, list));
    EXPECT_FLOAT_EQ(score, 86.43f);
    EXPECT_EQ(list, (std::vector<float>{86.43f}));

    list.clear();
    ASSERT_TRUE(D::ReadSentenceResult(isetest::kSentenceResult, score, list));
    EXPECT_FLOAT_EQ(score, 86.44f);
    // The list holds the sentence's own value, which differs from the paper total in score.
    EXPECT_EQ(list, (std::vector<float>{82.0f}));
    // Without a paper total the sentence reader keeps the earlier score; the word reader resets.
    EXPECT_FALSE(D::ReadSentenceResult(isetest::kMissingTotalResult, score, list));
    EXPECT_FLOAT_EQ(score, 86.44f);
    EXPECT_EQ(list.size(), 1u);
    EXPECT_FALSE(D::ReadWordResult(isetest::kMissingTotalResult, score, list));
    EXPECT_FLOAT_EQ(score, 0.0f);
    score = 7;
    EXPECT_FALSE(D::ReadSentenceResult("not xml <", score, list));
    EXPECT_FLOAT_EQ(score, 7.0f);

    std::string detail;
    ASSERT_TRUE(D::ReadSentenceWordDetail(isetest::kSentenceResult, score, detail));
    // Word values are fractions of full marks from 0 to 1, written with five decimals and joined
    // by commas.
    EXPECT_EQ(detail, "0.90000,0.60000,1.00000");
    detail.clear();
    ASSERT_TRUE(D::ReadChapterWordDetail(isetest::kChapterResult, score, detail));
    EXPECT_FLOAT_EQ(score, 90.0f);
    EXPECT_EQ(detail, "0.90000,0.60000,1.00000");  // a word without a total adds nothing
    detail.clear();
    EXPECT_FALSE(D::ReadSentenceWordDetail(isetest::kMissingTotalResult, score, detail));
    // The detail is filled even though the call returns false, so only the return value tells
    // whether the total was there.
    EXPECT_EQ(detail, "0.50000");

    float best = -1;
    ASSERT_TRUE(D::ReadChapterBest(isetest::kChapterResult, score, best));
    EXPECT_FLOAT_EQ(best, 92.0f);
    ASSERT_TRUE(D::ReadSentenceBest(isetest::kBestSentenceResult, score, best));
    EXPECT_FLOAT_EQ(score, 72.0f);
    EXPECT_FLOAT_EQ(best, 80.0f);

    // A rejected reading: every value 0.
    list.clear();
    detail.clear();
    // A rejected reading still returns true: its zeros are a result, unlike the false of a
    // document that has no total.
    ASSERT_TRUE(D::ReadSentenceResult(isetest::kRejectedResult, score, list));
    EXPECT_FLOAT_EQ(score, 0.0f);
    EXPECT_EQ(list, (std::vector<float>{0.0f}));
    ASSERT_TRUE(D::ReadSentenceWordDetail(isetest::kRejectedResult, score, detail));
    EXPECT_EQ(detail, "0.00000,0.00000");
    ASSERT_TRUE(D::ReadSentenceBest(isetest::kRejectedResult, score, best));
    EXPECT_FLOAT_EQ(best, 0.0f);

    // Two result texts of one session: the values add up, the last score holds.
    detail.clear();
    // The detail is not cleared between these calls, because the reader appends with a comma. A
    // caller must clear it before a new session, or the old words stay in front.
    ASSERT_TRUE(D::ReadSentenceWordDetail(isetest::kFragmentOne, score, detail));
    ASSERT_TRUE(D::ReadSentenceWordDetail(isetest::kFragmentTwo, score, detail));
    EXPECT_EQ(detail, "0.70000,0.50000");
    EXPECT_FLOAT_EQ(score, 80.0f);
}

}  // namespace

namespace {

#ifdef TAV_ENGINE_TEST_MODEL_DIR
const std::string kModelDir = TAV_ENGINE_TEST_MODEL_DIR;
#else
const std::string kModelDir;
#endif

TEST_F(SpeechTextsTest, ItemTextsFromSentenceFormsThroughTheLocalEngine) {
    // Without a model the test is skipped on a developer's machine but fails where CI is "true",
    // so that a build there cannot lose this coverage unnoticed.
    if (kModelDir.empty() || !std::filesystem::exists(kModelDir + "/vryhmms.dll")) {
        const char* ci = std::getenv("CI");
        if (ci && std::string(ci) == "true") FAIL() << "no trained test model (espeak-ng missing)";
        GTEST_SKIP() << "no trained test model (espeak-ng missing at build time)";
    }
    // The engine is shared by the whole process. It is released and marked not ready so that the
    // InitLocalEvalEngine below starts afresh, with the model copied into the install folder
    // before it.
    LocalEvalEngine_Release();
    runner_->SetLocalEngineReady(false);
    std::filesystem::copy_file(kModelDir + "/vryhmms.dll", install().path() / "vryhmms.dll");
    // The words come from the model's own dictionary, since the form is written with those
    // pronunciations. The first sentence gets one word and the second two, to reach both headers.
    const auto prons = tavtest::ReadTestModelDictionary(kModelDir);
    std::vector<std::string> words;
    for (const auto& p : prons)
        if (words.size() < 3 && D::IsSingleWord(p.word)) words.push_back(p.word);
    ASSERT_EQ(words.size(), 3u);
    const std::string form = tav::tools::WriteTaggedForm({{words[0]}, {words[1], words[2]}}, prons);
    tavtest::PagePackage unit(home().dir(), 5, 12);
    const std::string formPath = unit.Write("s.dat", form);
    // The texts as the engine gives them (they are used unchanged).
    std::string first, second;
    {
        ASSERT_TRUE(D::InitLocalEvalEngine(*runner_));
        // The lock covers the direct engine calls and ends with the block, before the readers
        // below use the engine. The forms are cleared so that those readers have to load the file
        // themselves.
        LocalEvalEngineLock engine;
        LocalEvalEngine_LoadForms(formPath.c_str());
        first = LocalEvalEngine_GetSentenceText(0);
        second = LocalEvalEngine_GetSentenceText(1);
        LocalEvalEngine_ClearForms();
    }
    ASSERT_NE(first.find(words[0]), std::string::npos);
    ASSERT_NE(second.find(words[2]), std::string::npos);
    bool sentence = true;
    std::string text;
    // Sentences are counted from 0 here, so with two in the form index 2 is already past the end
    // and gives false.
    ASSERT_TRUE(D::GetItemTextFromForms(*runner_, 5, 12, 0, "s.dat", sentence, text));
    EXPECT_EQ(text, "[word]\r\n" + first);
    EXPECT_FALSE(sentence);
    ASSERT_TRUE(D::GetItemTextFromForms(*runner_, 5, 12, 1, "s.dat", sentence, text));
    EXPECT_EQ(text, "[content]\r\n" + second);
    EXPECT_TRUE(sentence);
    text = "kept";
    EXPECT_FALSE(D::GetItemTextFromForms(*runner_, 5, 12, 2, "s.dat", sentence, text));
    // The name leads back to the form just read, so the false comes from the folder step in the
    // name and not from a missing file.
    EXPECT_FALSE(D::GetItemTextFromForms(*runner_, 5, 12, 0, "../12/s.dat", sentence, text));
    EXPECT_EQ(text, "kept");

    // The activity's last item asks for every sentence, each followed by ", ".
    home().write("unit_zip_dl/AcitivityRes/act1/s.dat", form);
    home().write(
        "unit_zip_dl/AcitivityRes/act1/list.xml",
        "<xml><items><item><itemId>0</itemId></item><item><itemId>1</itemId></item></items></xml>");
    // Item 1 is the last in the list and gets the whole form, with ", " also after the final
    // sentence. Item 0 gets only its own sentence.
    ASSERT_TRUE(D::GetActivityTextFromForms(*runner_, "act1", 1, "s.dat", sentence, text));
    EXPECT_EQ(text, "[content]\r\n" + first + ", " + second + ", ");
    ASSERT_TRUE(D::GetActivityTextFromForms(*runner_, "act1", 0, "s.dat", sentence, text));
    EXPECT_EQ(text, "[word]\r\n" + first);
    EXPECT_FALSE(sentence);
    // Leaves the shared engine closed, so that a later test does not find this model loaded.
    LocalEvalEngine_Release();
    runner_->SetLocalEngineReady(false);
}

}  // namespace
