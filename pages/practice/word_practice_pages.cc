// Listen-and-say and dictation pages: the word units of a textbook.
#include <vector>

#include "common/string_util.h"
#include "pages/exam/exam_support.h"
#include "pages/page_json.h"
#include "pages/practice/practice_frame.h"
#include "pages/practice/unit_practice_pages.h"
#include "tavurin/runner/tav_runner.h"

using tavpages::AtoiText;
using tavpages::Param;
using tavpractice::Query;

namespace {

// Both inner unit pages pass this same value to SetUnitNavigation, while the two action types
// below keep the stored results of the two exercises apart.
constexpr int32_t kWordNavType = 0;
constexpr int32_t kListenActionType = 1;
constexpr int32_t kDictationActionType = 2;

}  // namespace

// Builds the outer page from the query and the pupil's playlists alone. The word list is not
// loaded here but by the "_ifm" page.
std::string ListenandsayPage::Render(const std::string& query) {
    TavRunner& runner = this->runner();
    const QueryParams params = ParseQuery(query);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    file.get_var("EVAL_STATE") = tavpractice::EvalState(runner, params);
    tavpractice::SetUnitMarkers(file, params);
    // Going through AtoiText means the template gets a number whatever the query holds: a missing
    // value gives 0 and "12abc" gives 12.
    file.get_var("INTEGRAL_TYPE") = AtoiText(Param(params, "integralType"));
    tavpractice::SetPlaylists(file, runner);
    tavpractice::SetActivityMarkers(file, params);
    file.get_var("UNIT_NAME") = tavpractice::DecodedName(params);
    // Output expands the template, so every variable has to be set before this call; a later
    // assignment would not be in the returned text.
    return Output(file);
}

// Takes the unit's identity from the query, then uses the numeric ids to set the navigation, the
// result and the word list in turn.
std::string ListenandsayIfmPage::Render(const std::string& query) {
    TavRunner& runner = this->runner();
    const QueryParams params = ParseQuery(query);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    file.get_var("SHOW_ANIMAL") = tavpractice::ShowAnimal(runner);
    file.get_var("EVAL_STATE") = tavpractice::EvalState(runner, params);
    tavpractice::SetUnitMarkers(file, params);
    file.get_var("INTEGRAL_TYPE") = AtoiText(Param(params, "integralType"));
    file.get_var("IFLY_TRAINING_ENABLE") = runner.GetXfSpeechEvaluationForTrainingEnable();
    // A missing or non-numeric id becomes 0 and an oversized one is clamped to the 32-bit range,
    // so a bad query does not stop the page here.
    const int32_t objId = AtoiText(Param(params, "objId"));
    const int32_t unitId = AtoiText(Param(params, "unitId"));
    const int32_t unitType = AtoiText(Param(params, "unitType"));
    tavpractice::SetUnitNavigation(file, runner, objId, unitId, kWordNavType);
    tavpractice::SetTaskResult(file, runner, objId, unitId, unitType, kListenActionType);
    // Set ahead of FillWordList so that the variable is defined whatever that call does; the
    // template engine tells an unset variable from an empty one.
    file.get_var("LESSON_NO") = "";
    tavpractice::FillWordList(file, runner, unitType, unitId, true);
    tavpractice::SetActivityMarkers(file, params);
    return Output(file);
}

// SetOneItemOuter gets "wId", the same query parameter from which the inner page below reads the
// chosen word's id.
std::string ListenandsayLevel2Page::Render(const std::string& query) {
    TavRunner& runner = this->runner();
    const QueryParams params = ParseQuery(query);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    tavpractice::SetOneItemOuter(file, runner, params, "wId", "WORD");
    return Output(file);
}

// Sets what the query alone can give first, then loads the unit's list to add its names and the
// chosen word.
std::string ListenandsayLevel2IfmPage::Render(const std::string& query) {
    TavRunner& runner = this->runner();
    const QueryParams params = ParseQuery(query);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    tavpractice::SetOneItemHead(file, runner, params, "wId", "WORD");
    file.get_var("TASK_ID") = Query(params, "taskId");
    file.get_var("OBJ_ID") = Query(params, "objId");
    const int32_t wordId = AtoiText(Param(params, "wId"));
    const int32_t unitId = AtoiText(Param(params, "unitId"));
    const int32_t unitType = AtoiText(Param(params, "unitType"));
    // Empty defaults for the two texts that come from the unit's list, so both are defined when
    // LoadUnitList fails and the page still renders.
    file.get_var("LESSON_NO") = "";
    file.get_var("UNIT_NAME") = "";
    file.get_var("IFLY_TRAINING_ENABLE") = runner.GetXfSpeechEvaluationForTrainingEnable();
    pugi::xml_document doc;
    if (tavpractice::LoadUnitList(runner, unitType, unitId, doc)) {
        // The node is only a handle into doc, so doc has to stay alive for as long as xml is used.
        const pugi::xml_node xml = doc.child("xml");
        file.get_var("LESSON_NO") = tavpractice::HtmlUtf8(xml, "lessonNo");
        file.get_var("UNIT_NAME") = tavpractice::HtmlUtf8(xml, "unitName");
        tavpractice::SetChosenWord(file, xml, unitType, unitId, wordId);
    }
    // Comes from the query, not from the list, and so stands outside the branch: it is set even
    // when the unit could not be loaded.
    file.get_var("STAGESCORE") = Query(params, "score");
    return Output(file);
}

// Like the listen-and-say outer page, but without playlists or an integral type. The unit's id and
// type go through as query values, with no lookup by number in this method.
std::string DictationPage::Render(const std::string& query) {
    TavRunner& runner = this->runner();
    const QueryParams params = ParseQuery(query);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    file.get_var("EVAL_STATE") = tavpractice::EvalState(runner, params);
    file.get_var("_CALLER_") = Query(params, "caller");
    file.get_var("UNIT_ID") = Query(params, "unitId");
    file.get_var("UNIT_TYPE") = Query(params, "unitType");
    tavpractice::SetBookMarkers(file, params);
    tavpractice::SetResourceMarkers(file, params);
    tavpractice::SetActivityMarkers(file, params);
    file.get_var("UNIT_NAME") = tavpractice::DecodedName(params);
    return Output(file);
}

std::string DictationIfmPage::Render(const std::string& query) {
    TavRunner& runner = this->runner();
    const QueryParams params = ParseQuery(query);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    tavpractice::SetResourceMarkers(file, params);
    file.get_var("SHOW_ANIMAL") = tavpractice::ShowAnimal(runner);
    // The unit's id and type are used twice: here as query values for the template, and further
    // down as numbers for the lookups.
    file.get_var("UNIT_ID") = Query(params, "unitId");
    file.get_var("UNIT_TYPE") = Query(params, "unitType");
    tavpractice::SetBookMarkers(file, params);
    const int32_t objId = AtoiText(Param(params, "objId"));
    const int32_t unitId = AtoiText(Param(params, "unitId"));
    const int32_t unitType = AtoiText(Param(params, "unitType"));
    tavpractice::SetUnitNavigation(file, runner, objId, unitId, kWordNavType);
    // The action type differs from the listen-and-say page's, so the same unit's dictation result
    // is looked up under its own key.
    tavpractice::SetStoredResult(file, runner, objId, unitId, unitType, kDictationActionType);
    tavpractice::FillWordList(file, runner, unitType, unitId, false);
    tavpractice::SetActivityMarkers(file, params);
    return Output(file);
}

namespace {

// Holds a word's texts as its own strings, so entries can be moved about in the vector without
// touching the XML document.
struct DictationWordItem {
    int32_t itemId = 0;
    std::string content;
    std::string phonogram;
    std::string annotate;
    std::string playUrl;
};

}  // namespace

// Reads the unit's words, inserts each at a random place in a vector and writes the result as one
// object: "xml" holding "unitId" and the array "items".
std::string DictationLevel2Page::Render(const std::string& query) {
    TavRunner& runner = this->runner();
    const QueryParams params = ParseQuery(query);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    file.get_var("_CALLER_") = Query(params, "caller");
    // Stays in place when the list cannot be loaded, so the page's data is still a valid, empty
    // object.
    file.get_var("LIST_XMLDATA") = "{}";
    file.get_var("LESSON_NO") = "";
    file.get_var("UNIT_NAME") = "";
    const int32_t unitId = AtoiText(Param(params, "unitId"));
    const int32_t unitType = AtoiText(Param(params, "unitType"));
    pugi::xml_document doc;
    if (tavpractice::LoadUnitList(runner, unitType, unitId, doc)) {
        const pugi::xml_node xml = doc.child("xml");
        file.get_var("LESSON_NO") = tavpractice::HtmlUtf8(xml, "lessonNo");
        file.get_var("UNIT_NAME") = tavpractice::HtmlUtf8(xml, "unitName");
        // One seed per render; each insertion takes a fresh draw, so the words are spread
        // over the whole list instead of all landing at the same place.
        tavpractice::PageRandom random(static_cast<uint32_t>(runner.Now()));
        // Converted once before the loop, because the mark's bytes in the system code page may
        // differ from those of the UTF-8 source text.
        const std::string fullWidthMark = tavpages::Ansi("？");
        std::vector<DictationWordItem> words;
        for (pugi::xml_node item : xml.child("items").children("item")) {
            DictationWordItem w;
            w.itemId = tavpractice::ItemId(item);
            w.content = tavpractice::AnsiText(item, "content");
            // Both forms of the question mark become a blank rather than vanish, so "a?b" reads "a
            // b" and its parts stay separate. Only content is treated; annotate keeps its marks.
            w.content = StringUtil::Replace(w.content, fullWidthMark, " ", true);
            w.content = StringUtil::Replace(w.content, "?", " ", true);
            w.phonogram = tavpractice::AnsiText(item, "phonogram");
            w.annotate = tavpractice::AnsiText(item, "annotate");
            w.playUrl = tavpractice::ItemAudioUrl(unitType, unitId, item);
            if (words.empty()) {
                words.push_back(std::move(w));
                // w has just been moved from, so falling through would insert an emptied word a
                // second time.
                continue;
            }
            const size_t n = words.size();
            // The remainder runs from 0 to n inclusive, which covers every gap and the end. With
            // three words, a draw of 7 gives 3 and appends, while a draw of 9 gives 1 and inserts
            // before the second word.
            const size_t p = static_cast<size_t>(random.Next()) % (n + 1);
            words.insert(words.begin() + static_cast<std::ptrdiff_t>(p), std::move(w));
        }
        rapidjson::Document json(rapidjson::kObjectType);
        // Every value below is built with this document's allocator, so the whole tree lives
        // exactly as long as json.
        tavexam::Alloc& a = json.GetAllocator();
        rapidjson::Value unit(rapidjson::kObjectType);
        unit.AddMember("unitId", unitId, a);
        rapidjson::Value items(rapidjson::kArrayType);
        for (const DictationWordItem& w : words) {
            rapidjson::Value o(rapidjson::kObjectType);
            o.AddMember("itemId", w.itemId, a);
            o.AddMember("playUrl", tavexam::Str(w.playUrl, a), a);
            o.AddMember("content", tavexam::Str(w.content, a), a);
            o.AddMember("annotate", tavexam::Str(w.annotate, a), a);
            // Every word starts at zero; this method looks up no stored result.
            o.AddMember("itemScore", 0.0, a);
            items.PushBack(o, a);
        }
        // RapidJSON moves a value when it is added and leaves the source null, so items is
        // attached only once it is full, and unit only after that.
        unit.AddMember("items", items, a);
        json.AddMember("xml", unit, a);
        file.get_var("LIST_XMLDATA") = tavpages::json::WriteForScript(json);
    }
    // Taken from the query, unlike UNIT_NAME, so it is filled even when the list did not load.
    file.get_var("UNIT_CONTENT") = tavpractice::DecodedName(params);
    return Output(file);
}
