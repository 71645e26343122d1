/*
 * Fills the markers of the unit practice pages from query parameters, the runner's state, the user
 * database and a unit's list.xml. Setters write into the page's template file, and several begin
 * with neutral values, so an early return still leaves a page with hidden links or an empty list.
 * List data runs from LoadUnitList through the small node readers into ReadWordList or
 * SetChosenWord, which turn it into HTML text, addresses and script JSON. Some setters write the
 * same markers, such as OBJ_ID or UNIT_NAME, so the one called last decides the value.
 */
#include "pages/practice/practice_frame.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "common/file_util.h"
#include "common/string_util.h"
#include "database/sql_database.h"
#include "engine/form_file.h"
#include "pages/exam/exam_support.h"
#include "pages/exam/package_list.h"
#include "pages/load_error_page.h"
#include "pages/page_json.h"
#include "pages/playlist_pages.h"
#include "pages/stored_results.h"
#include "tavurin/runner/tav_runner.h"

namespace tavpractice {

namespace js = tavpages::json;

std::string Query(const QueryParams& params, const char* name) {
    return tavexam::QueryText(tavpages::Param(params, name));
}

std::string DecodedName(const QueryParams& params) {
    return tavexam::HtmlText(tavpages::DecodeBase64Text(tavpages::Param(params, "name")));
}

std::string TitleText(const QueryParams& params) {
    return tavexam::HtmlText(StringUtil::UrlUnescapeNonReserved(tavpages::Param(params, "title")));
}

// Any non-empty "evalState" wins over the runner's mode, including "0"; the mode is only asked
// when the parameter is absent or empty.
int EvalState(const TavRunner& runner, const QueryParams& params) {
    const std::string& given = tavpages::Param(params, "evalState");
    if (!given.empty()) return tavpages::AtoiText(given);
    return runner.IsRealTimeEvalMode() ? 0 : 1;
}

int ShowAnimal(const TavRunner& runner) {
    const std::string grade = runner.GetCurUserGradeName();
    // The names are converted with Ansi before comparing, because the grade name is matched as a
    // whole string, byte for byte, in that encoding.
    for (const char* name : {"一年级", "二年级", "三年级", "四年级", "五年级", "六年级"}) {
        if (grade == tavpages::Ansi(name)) return 1;
    }
    return 0;
}

void HideUnitNeighbours(tmpl::template_file& file) {
    file.get_var("PRE_GO_HIDDEN") = "go_hidden";
    file.get_var("PRE_GO_UNITID") = 0;
    file.get_var("NEXT_GO_HIDDEN") = "go_hidden";
    file.get_var("NEXT_GO_UNITID") = 0;
}

void SetUnitNavigation(tmpl::template_file& file, const TavRunner& runner, int32_t objId,
                       int32_t unitId, int32_t navType) {
    // Hiding comes first because both the task case and a failed or empty unit list return below
    // without touching the markers again.
    HideUnitNeighbours(file);
    if (objId > 0) return;
    rapidjson::Document doc;
    if (!tavexam::ParseReply(runner.GetUnitListJson(), doc)) return;
    const rapidjson::Value* data = js::Array(doc, "data");
    if (!data) return;
    ShowUnitNeighbours(file, runner, navType, *data, unitId);
}

// Neighbours follow the order of the array, not the size of the ids. With units 11, 12 and 13 of
// type navType and unitId 12, 11 is kept as previous, 12 sets found, and 13 becomes next and ends
// the loop. Units of another type are skipped, so they never come between two neighbours. Links
// are only ever switched on here, so the caller has to hide them first, as SetUnitNavigation does.
void ShowUnitNeighbours(tmpl::template_file& file, const TavRunner& runner, int32_t navType,
                        const rapidjson::Value& units, int32_t unitId) {
    int32_t previous = 0;
    int32_t next = 0;
    bool found = false;
    for (const rapidjson::Value& unit : units.GetArray()) {
        if (!unit.IsObject() || js::Int(unit, "unitType") != navType) continue;
        const int32_t id = js::Int(unit, "unitId");
        if (found) {
            next = id;
            break;
        }
        if (id == unitId) {
            found = true;
        } else {
            previous = id;
        }
    }
    // An id still 0 means there is no unit on that side, as for the first unit of the list. A
    // neighbour whose package is not ready stays hidden; the search does not move on to a farther
    // one.
    if (previous > 0 && runner.IsUnitZipFileReady(navType, previous)) {
        file.get_var("PRE_GO_HIDDEN") = "";
        file.get_var("PRE_GO_UNITID") = previous;
    }
    if (next > 0 && runner.IsUnitZipFileReady(navType, next)) {
        file.get_var("NEXT_GO_HIDDEN") = "";
        file.get_var("NEXT_GO_UNITID") = next;
    }
}

std::string TaskSendDat(TavRunner& runner, int32_t objId) {
    // Ids of 0 or below stand for practice outside a task, so the database is not opened for them.
    if (objId <= 0) return std::string();
    const auto task = tavpages::StoredTask(runner.OpenUserDatabase(), objId);
    return task ? task->sendDat : std::string();
}

void SetStoredResult(tmpl::template_file& file, TavRunner& runner, int32_t objId, int32_t unitId,
                     int32_t unitType, int32_t actionType) {
    // Both markers are written in every case: without a task or a stored result the score is 0.0
    // and the uuid is empty.
    double score = 0.0;
    std::string uuid;
    if (objId > 0) {
        if (const auto r = tavpages::FirstStoredResult(
                runner.OpenUserDatabase(),
                {.objId = objId, .unitId = unitId, .type = unitType, .actionType = actionType})) {
            uuid = StringUtil::Utf8ToAnsi(r->resultUuid);
            score = r->fraction;
        }
    }
    file.get_var("RESULT_SCORE") = score;
    file.get_var("RESULT_UUID") = tavexam::HtmlText(uuid);
}

void SetPlaylists(tmpl::template_file& file, TavRunner& runner) {
    // The converter turns the UTF-8 text into the system code page first and escapes it for HTML
    // afterwards, the same order as for the stored uuid.
    SetPlaylistInfo(file, runner, [](const std::string& utf8) {
        return tavexam::HtmlText(StringUtil::Utf8ToAnsi(utf8));
    });
}

void SetActivityMarkers(tmpl::template_file& file, const QueryParams& params) {
    file.get_var("STAGESCORE") = Query(params, "score");
    file.get_var("STAGE_ID") = Query(params, "stageId");
    file.get_var("ACTIVITY_ID") = Query(params, "activityId");
    file.get_var("RESGROUP_ID") = Query(params, "resGroupId");
    // Here "name" is passed on as query text, without the base64 decoding that DecodedName applies
    // for UNIT_NAME.
    file.get_var("UNIT_CONTENT") = Query(params, "name");
}

void SetUnitMarkers(tmpl::template_file& file, const QueryParams& params) {
    file.get_var("_CALLER_") = Query(params, "caller");
    file.get_var("UNIT_ID") = Query(params, "unitId");
    file.get_var("UNIT_TYPE") = Query(params, "unitType");
    file.get_var("OBJ_ID") = Query(params, "objId");
    file.get_var("BOOK_TYPE") = Query(params, "bookType");
    file.get_var("BOOK_ID") = Query(params, "bookId");
    file.get_var("LESSON_ID") = Query(params, "lessonId");
}

void SetResourceMarkers(tmpl::template_file& file, const QueryParams& params) {
    file.get_var("TITLE") = TitleText(params);
    file.get_var("ACTION_TYPE") = Query(params, "actionType");
    file.get_var("UPLOAD_FILE") = Query(params, "uploadFile");
    file.get_var("RES_URL") = Query(params, "resUrl");
    file.get_var("SERVICEURL") = Query(params, "serviceUrl");
}

void SetOneItemOuter(tmpl::template_file& file, const TavRunner& runner, const QueryParams& params,
                     const char* idParam, const std::string& item) {
    file.get_var("EVAL_STATE") = EvalState(runner, params);
    SetUnitMarkers(file, params);
    file.get_var("INTEGRAL_TYPE") = tavpages::AtoiText(tavpages::Param(params, "integralType"));
    file.get_var(item + "_ID") = Query(params, idParam);
    file.get_var("UNIT_NAME") = DecodedName(params);
    file.get_var("STAGESCORE") = Query(params, "score");
}

// The marker names are built from item: "WORD" gives WORD_ID, PRE_GO_WORDID and NEXT_GO_WORDID. A
// page that also calls SetChosenWord has to call this first, since it would otherwise hide the
// links to the neighbouring words again.
void SetOneItemHead(tmpl::template_file& file, const TavRunner& runner, const QueryParams& params,
                    const char* idParam, const std::string& item) {
    file.get_var("SHOW_ANIMAL") = ShowAnimal(runner);
    file.get_var("EVAL_STATE") = EvalState(runner, params);
    file.get_var("UNIT_ID") = Query(params, "unitId");
    file.get_var("UNIT_TYPE") = Query(params, "unitType");
    file.get_var(item + "_ID") = Query(params, idParam);
    file.get_var("PRE_GO_HIDDEN") = "go_hidden";
    file.get_var("PRE_GO_" + item + "ID") = -1;
    file.get_var("NEXT_GO_HIDDEN") = "go_hidden";
    file.get_var("NEXT_GO_" + item + "ID") = -1;
}

void SetTaskResult(tmpl::template_file& file, TavRunner& runner, int32_t objId, int32_t unitId,
                   int32_t unitType, int32_t actionType) {
    const std::string sendDat = TaskSendDat(runner, objId);
    SetStoredResult(file, runner, objId, unitId, unitType, actionType);
    // The comparison is exact, so an empty sendDat, which TaskSendDat gives when no task is found,
    // ends as "N".
    file.get_var("OBJ_UNIT_SENDWAV") = (objId > 0 && sendDat == "Y") ? "Y" : "N";
}

void FillWordList(tmpl::template_file& file, const TavRunner& runner, int32_t unitType,
                  int32_t unitId, bool withWavUrl, WordStyles styles) {
    // These defaults stay when the list cannot be loaded, and "{}" keeps LIST_XMLDATA a valid JSON
    // object for the page script. WORD_INFO is set only once the list has been read.
    file.get_var("DISP_TITLE") = "";
    file.get_var("UNIT_NAME") = "";
    file.get_var("LIST_XMLDATA") = "{}";
    pugi::xml_document doc;
    if (!LoadUnitList(runner, unitType, unitId, doc)) return;
    const pugi::xml_node xml = doc.child("xml");
    SetUnitTitle(file, xml);
    WordList words = ReadWordList(xml, unitType, unitId, withWavUrl, styles);
    file.get_var("LIST_XMLDATA") = words.json;
    file.get_var("WORD_INFO") = words.rows;
}

void SetBookMarkers(tmpl::template_file& file, const QueryParams& params) {
    // In this mode the page is tied to no task, book or lesson, whatever the query says. OBJ_ID,
    // BOOK_TYPE, BOOK_ID and LESSON_ID are also written by SetUnitMarkers, so the zeros last only
    // if that call does not follow this one.
    if (tavpages::Param(params, "readUsetype") == "1") {
        for (const char* name : {"OBJ_ID", "BOOK_TYPE", "BOOK_ID", "LESSON_ID", "INTEGRAL_TYPE"}) {
            file.get_var(name) = 0;
        }
        return;
    }
    file.get_var("OBJ_ID") = Query(params, "objId");
    file.get_var("BOOK_TYPE") = Query(params, "bookType");
    file.get_var("BOOK_ID") = Query(params, "bookId");
    file.get_var("LESSON_ID") = Query(params, "lessonId");
    file.get_var("INTEGRAL_TYPE") = tavpages::AtoiText(tavpages::Param(params, "integralType"));
}

bool LoadUnitList(const TavRunner& runner, int32_t unitType, int32_t unitId,
                  pugi::xml_document& doc) {
    // The folder name is appended directly, so GetAppDir has to end with a path separator.
    if (!FileUtil::IsDirectory(runner.GetAppDir() + "unit_zip_dl")) return false;
    return tavexam::LoadListXml(tavexam::UnitFolder(runner, unitType, unitId), doc);
}

std::string Utf8Text(const pugi::xml_node& node, const char* name) {
    // pugixml returns a null node for a missing child and an empty string for its text, so an
    // absent element reads as "" and callers need no check of their own.
    return node.child(name).text().get();
}

std::string AnsiText(const pugi::xml_node& node, const char* name) {
    return StringUtil::Utf8ToAnsi(Utf8Text(node, name));
}

std::string PackageName(const pugi::xml_node& node, const char* name) {
    std::string text = Utf8Text(node, name);
    return tavexam::IsPackageFileName(text) ? text : std::string();
}

std::string HtmlUtf8(const pugi::xml_node& node, const char* name) {
    return tavexam::HtmlText(Utf8Text(node, name));
}

int32_t ItemId(const pugi::xml_node& item) { return tavpages::AtoiText(Utf8Text(item, "itemId")); }

std::string ItemAudioUrl(int32_t unitType, int32_t unitId, const pugi::xml_node& item) {
    return tavexam::PackageAddress(tavexam::PackagePrefix(unitType, unitId),
                                   Utf8Text(item, "playUrl"));
}

std::string PackageFile(const TavRunner& runner, int32_t unitType, int32_t unitId,
                        const std::string& name) {
    // The name comes from the list, so it is checked before it is joined to the folder; callers
    // must treat an empty result as no file.
    if (!tavexam::IsPackageFileName(name)) return std::string();
    return tavexam::UnitFolder(runner, unitType, unitId) + name;
}

// Only a text that consists entirely of one of the two placeholders is cleared; a phonogram that
// merely contains one is kept. The comparison follows the conversion because the second
// placeholder is converted too.
std::string CleanPhonogram(const std::string& utf8) {
    std::string ansi = StringUtil::Utf8ToAnsi(utf8);
    if (ansi == "null" || ansi == tavpages::Ansi("无")) ansi.clear();
    return ansi;
}

// The length is counted in bytes, not characters, so text with multi-byte characters reaches the
// limit sooner. 34 bytes still give lh_style1, 35 give lh_style2.
const char* LineStyle(const std::string& measured) {
    return measured.size() >= 35 ? "lh_style2" : "lh_style1";
}

// Also counted in bytes: 13 give b_style1, 14 give b_style2.
const char* WordStyle(const std::string& measured) {
    return measured.size() > 13 ? "b_style2" : "b_style1";
}

// One pass over the items builds both results, so the template rows and the JSON items have the
// same order and ids. The JSON has the shape {"xml": {"unitId", "data", "items": [...]}}. A list
// without items gives no rows and an empty items array.
WordList ReadWordList(const pugi::xml_node& xml, int32_t unitType, int32_t unitId, bool withWavUrl,
                      WordStyles styles) {
    WordList out;
    rapidjson::Document doc(rapidjson::kObjectType);
    // Every value below is allocated from the document's allocator, so none of them may outlive
    // doc; the result leaves the function as a string.
    tavexam::Alloc& a = doc.GetAllocator();
    rapidjson::Value unit(rapidjson::kObjectType);
    unit.AddMember("unitId", unitId, a);
    unit.AddMember("data", tavexam::Str(Utf8Text(xml, "data"), a), a);
    rapidjson::Value items(rapidjson::kArrayType);
    for (pugi::xml_node item : xml.child("items").children("item")) {
        const int32_t id = ItemId(item);
        const std::string content = Utf8Text(item, "content");
        const std::string phonogramAnsi = AnsiText(item, "phonogram");
        rapidjson::Value o(rapidjson::kObjectType);
        o.AddMember("itemId", id, a);
        o.AddMember("playUrl", tavexam::Str(ItemAudioUrl(unitType, unitId, item), a), a);
        if (withWavUrl) o.AddMember("itemWavUrl", "", a);
        o.AddMember("itemScore", 0.0, a);
        // RapidJSON moves the value into the array and leaves o null, so all its members have to
        // be added before this call.
        items.PushBack(o, a);

        tmpl::row row;
        tmpl::row_var(row, "WORD_ID") = id;
        tmpl::row_var(row, "WORD_CONTENT") = tavexam::HtmlText(content);
        tmpl::row_var(row, "WORD_PHONOGRAM") =
            tavexam::HtmlText(CleanPhonogram(Utf8Text(item, "phonogram")));
        tmpl::row_var(row, "WORD_ANNOTATE") = HtmlUtf8(item, "annotate");
        // The two measured texts swap roles with the style. By default the phonogram picks the
        // line style and the word picks the word style; kByWordLine reverses that. The phonogram
        // is measured before CleanPhonogram, which makes no difference to the style because both
        // placeholders are far below the limits.
        const bool byWord = styles == WordStyles::kByWordLine;
        tmpl::row_var(row, "LINE_STYLE") = LineStyle(byWord ? content : phonogramAnsi);
        tmpl::row_var(row, "WORD_STYLE") = WordStyle(byWord ? phonogramAnsi : content);
        out.rows.push_back(std::move(row));
    }
    // The array is attached only after the loop because AddMember moves it and leaves items null;
    // the same holds for unit on the next line.
    unit.AddMember("items", items, a);
    doc.AddMember("xml", unit, a);
    out.json = js::WriteForScript(doc);
    return out;
}

// Walks the items in list order like ShowUnitNeighbours, but marks a missing neighbour with -1
// instead of 0. With words 5, 6 and 7 and wordId 6, previous is 5 and next is 7; with wordId 5,
// previous stays -1. The word markers are written only at the matching item.
void SetChosenWord(tmpl::template_file& file, const pugi::xml_node& xml, int32_t unitType,
                   int32_t unitId, int32_t wordId) {
    int32_t previous = -1;
    int32_t next = -1;
    bool found = false;
    for (pugi::xml_node item : xml.child("items").children("item")) {
        const int32_t id = tavpractice::ItemId(item);
        if (found) {
            next = id;
            break;
        }
        if (id != wordId) {
            previous = id;
            continue;
        }
        found = true;
        file.get_var("WORD_ID") = id;
        file.get_var("WORD_CONTENT") = tavpractice::HtmlUtf8(item, "content");
        file.get_var("WORD_PHONOGRAM") = tavexam::HtmlText(
            tavpractice::CleanPhonogram(tavpractice::Utf8Text(item, "phonogram")));
        file.get_var("WORD_ANNOTATE") = tavpractice::HtmlUtf8(item, "annotate");
        file.get_var("WORD_PLAYURL") = tavpractice::ItemAudioUrl(unitType, unitId, item);
        // This file name belongs to the whole list, so it is read from xml rather than from the
        // item.
        file.get_var("XML_DATA") = tavpractice::PackageName(xml, "data");
    }
    tavpages::ShowNeighbourLinks(file, "WORDID", previous, next);
}

void SetUnitTitle(tmpl::template_file& file, const pugi::xml_node& xml) {
    const std::string lessonNo = HtmlUtf8(xml, "lessonNo");
    const std::string unitName = HtmlUtf8(xml, "unitName");
    file.get_var("LESSON_NO") = lessonNo;
    file.get_var("UNIT_NAME") = unitName;
    // Both parts are already HTML text, so the joined title must not be escaped again. Lesson "3"
    // and unit "Food" give "3 [Food]".
    file.get_var("DISP_TITLE") = lessonNo + " [" + unitName + "]";
}

int RecordSeconds(double seconds) {
    double d = seconds * 1.5;
    // 3 seconds give 4.5 and round to 5. Products up to 1 skip the rounding and are cut by the
    // cast, so 0.5 seconds give 0.75 and return 0.
    if (d > 1) d = std::floor(d + 0.5);
    return static_cast<int>(d);
}

UnitSentences::UnitSentences(const std::string& formPath) {
    // An empty path or a file that cannot be opened leaves the list empty, and Text then returns
    // "" for every index.
    if (formPath.empty()) return;
    std::ifstream in(formPath, std::ios::binary);
    if (!in) return;
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    tav::engine::ParsedForms forms = tav::engine::ParseForms(std::move(bytes), -1, -1);
    // The texts keep the parser's order, so the index given to Text is the sentence's position in
    // the parsed form. Moving them is fine because forms is local and not used afterwards.
    for (tav::engine::FormSentence& s : forms.sentences) texts_.push_back(std::move(s.text));
}

std::string UnitSentences::Text(int32_t index) const {
    // The negative check must come before the cast, which would turn -1 into a huge unsigned
    // number.
    if (index < 0 || static_cast<size_t>(index) >= texts_.size()) return std::string();
    return texts_[static_cast<size_t>(index)];
}

}  // namespace tavpractice
