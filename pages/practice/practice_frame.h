#pragma once
// What the unit practice pages (listen and say, reading, recite, dictation) share: the query
// texts they copy into markers, the evaluation state, the grade animal, the navigation between
// the units of the cached lesson part list and between the items of one unit, the task flag
// and stored-result look-ups, the playlist loop, the unit's list.xml with its item JSON and
// word loop, the engine sentences of a unit read for the page alone, and recording times.
#include <rapidjson/document.h>

#include <cstdint>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "pages/template_page.h"

class TavRunner;

namespace tavpractice {

// The phonetic pages measure the word for the line style and the phonogram for the word style.
enum class WordStyles { kByPhonogramLine, kByWordLine };

// A query parameter made inert for a marker (percent-encoded like the browser would have).
std::string Query(const QueryParams& params, const char* name);
// The query's "name" decoded from base64, as HTML text.
std::string DecodedName(const QueryParams& params);
// "title" after URL unescaping of the unreserved bytes, as HTML text.
std::string TitleText(const QueryParams& params);

// 0 in real-time evaluation mode, else 1; a non-empty "evalState" replaces it (atoi).
int EvalState(const TavRunner& runner, const QueryParams& params);
// 1 for the six primary-school grades, else 0.
int ShowAnimal(const TavRunner& runner);

// PRE_GO_* / NEXT_GO_* of the units around `unitId` among the units of `navType` in the
// cached lesson part list; both links hidden for a task (objId > 0) or a unit not downloaded.
void SetUnitNavigation(tmpl::template_file& file, const TavRunner& runner, int32_t objId,
                       int32_t unitId, int32_t navType);
// Both unit links hidden, with unit ids 0.
void HideUnitNeighbours(tmpl::template_file& file);
// Offers the units of `navType` before and after `unitId` in an array of unit objects
// ({"unitId", "unitType"}): ids above 0 whose packages are on disk.
void ShowUnitNeighbours(tmpl::template_file& file, const TavRunner& runner, int32_t navType,
                        const rapidjson::Value& units, int32_t unitId);
// sendDat of task `objId` ("" when there is none or the database fails).
std::string TaskSendDat(TavRunner& runner, int32_t objId);
// RESULT_SCORE and RESULT_UUID of the stored result of a task's unit and action.
void SetStoredResult(tmpl::template_file& file, TavRunner& runner, int32_t objId, int32_t unitId,
                     int32_t unitType, int32_t actionType);
// PLAYLIST_INFO from tav_playlist; unset when there is none or the database fails.
void SetPlaylists(tmpl::template_file& file, TavRunner& runner);
// STAGESCORE, STAGE_ID, ACTIVITY_ID, RESGROUP_ID and UNIT_CONTENT ("name" unchanged).
void SetActivityMarkers(tmpl::template_file& file, const QueryParams& params);
// OBJ_ID, BOOK_TYPE, BOOK_ID, LESSON_ID and INTEGRAL_TYPE: all the integer 0 when
// "readUsetype" is "1", else the query texts and the integer of "integralType".
void SetBookMarkers(tmpl::template_file& file, const QueryParams& params);

// _CALLER_, UNIT_ID, UNIT_TYPE, OBJ_ID, BOOK_TYPE, BOOK_ID and LESSON_ID: the query texts.
void SetUnitMarkers(tmpl::template_file& file, const QueryParams& params);
// TITLE, ACTION_TYPE, UPLOAD_FILE, RES_URL and SERVICEURL of the pages opened with a resource.
void SetResourceMarkers(tmpl::template_file& file, const QueryParams& params);
// The outer page of one word or clause: EVAL_STATE, the unit markers, INTEGRAL_TYPE (the
// integer), <item>_ID (the query text of `idParam`), UNIT_NAME (DecodedName) and STAGESCORE.
void SetOneItemOuter(tmpl::template_file& file, const TavRunner& runner, const QueryParams& params,
                     const char* idParam, const std::string& item);
// The head of a page of one word or clause: SHOW_ANIMAL, EVAL_STATE, UNIT_ID, UNIT_TYPE,
// <item>_ID (the query text of `idParam`) and both item links hidden (PRE_GO_<item>ID and
// NEXT_GO_<item>ID -1), for `item` "WORD" or "CLAUSE".
void SetOneItemHead(tmpl::template_file& file, const TavRunner& runner, const QueryParams& params,
                    const char* idParam, const std::string& item);
// The stored result of a task's unit and action (SetStoredResult) and OBJ_UNIT_SENDWAV: "Y" for a
// task (objId > 0) whose sendDat is "Y", else "N".
void SetTaskResult(tmpl::template_file& file, TavRunner& runner, int32_t objId, int32_t unitId,
                   int32_t unitType, int32_t actionType);
// DISP_TITLE, UNIT_NAME and LIST_XMLDATA empty ("{}"), and with the unit's list.xml its title
// (SetUnitTitle), item JSON and WORD_INFO rows (ReadWordList).
void FillWordList(tmpl::template_file& file, const TavRunner& runner, int32_t unitType,
                  int32_t unitId, bool withWavUrl,
                  WordStyles styles = WordStyles::kByPhonogramLine);

// The unit's list.xml below the program's unit_zip_dl folder; false when the folder or the
// file is missing or the file does not parse.
bool LoadUnitList(const TavRunner& runner, int32_t unitType, int32_t unitId,
                  pugi::xml_document& doc);
// Raw (UTF-8) text of a child element.
std::string Utf8Text(const pugi::xml_node& node, const char* name);
// A file name the list gives for a package file; "" when it would leave the package.
std::string PackageName(const pugi::xml_node& node, const char* name);
// The same as HTML text.
std::string HtmlUtf8(const pugi::xml_node& node, const char* name);
// The text converted to the system code page.
std::string AnsiText(const pugi::xml_node& node, const char* name);
int32_t ItemId(const pugi::xml_node& item);
// The page address of an item's audio: the package prefix and its playUrl, "" when the name
// would leave the package.
std::string ItemAudioUrl(int32_t unitType, int32_t unitId, const pugi::xml_node& item);
// The file of a package name inside the unit's folder, "" when the name would leave it.
std::string PackageFile(const TavRunner& runner, int32_t unitType, int32_t unitId,
                        const std::string& name);

// A phonogram (UTF-8) in the system code page; "null" and "无" become empty.
std::string CleanPhonogram(const std::string& utf8);
const char* LineStyle(const std::string& measured);
const char* WordStyle(const std::string& measured);

// WORD_INFO rows (texts as HTML text) and the item JSON of a unit. Each item object holds itemId,
// playUrl, itemWavUrl (when wanted) and itemScore (0.0).
struct WordList {
    tmpl::loop rows;
    std::string json;
};
WordList ReadWordList(const pugi::xml_node& xml, int32_t unitType, int32_t unitId, bool withWavUrl,
                      WordStyles styles = WordStyles::kByPhonogramLine);

// The word `wordId` of a unit (WORD_ID, WORD_CONTENT, WORD_PHONOGRAM, WORD_ANNOTATE,
// WORD_PLAYURL, XML_DATA) and PRE_GO_* / NEXT_GO_* of the words before and after it.
void SetChosenWord(tmpl::template_file& file, const pugi::xml_node& xml, int32_t unitType,
                   int32_t unitId, int32_t wordId);
// LESSON_NO, UNIT_NAME and DISP_TITLE ("<lessonNo> [<unitName>]") of a list.
void SetUnitTitle(tmpl::template_file& file, const pugi::xml_node& xml);

// Seconds allowed to record audio of `seconds`: 1.5 times it, rounded half up above 1.
int RecordSeconds(double seconds);

// The sentences of a unit's form file, read for one page: evaluations on other threads keep
// the engine's own list.
class UnitSentences {
  public:
    explicit UnitSentences(const std::string& formPath);
    // The sentence's words joined by blanks; "" out of range.
    std::string Text(int32_t index) const;

  private:
    std::vector<std::string> texts_;
};

// The C runtime's linear congruential generator, seeded once per render, so an order is
// drawn from fresh numbers for each step yet can be reproduced from its seed.
class PageRandom {
  public:
    explicit PageRandom(uint32_t seed) : state_(seed) {}
    // 0 .. 32767.
    int Next() {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<int>((state_ >> 16) & 0x7fff);
    }

  private:
    uint32_t state_;
};

}  // namespace tavpractice
