#pragma once
// What the catalogue pages (books, lessons and units to practise) share: grade ids, cover
// look-ups in the cover cache, the server's book, lesson and lesson part lists, the package
// state of a unit and the empty-list flags of unit loops.
#include <rapidjson/document.h>

#include <cstdint>
#include <set>
#include <string>

#include "tmpl/tmpl.h"

class TavRunner;

namespace tavpractice {

// Grade id of a grade name (system code page), 0 for other names.
int GradeId(const std::string& gradeAnsi);
// The grade id of the first grade of the name's school stage, 0 for other names.
int StageId(const std::string& gradeAnsi);

// kNone: no cache folder (the program folder itself) and no address prefix.
enum class CoverKind { kBook, kBookExt, kPhonics, kTopic, kNone };

struct Cover {
    bool hasPic = false;
    std::string local;
    std::string web;
};
// Looks a picture address up in the cover cache of its kind: a cached image gives the local
// address, anything else the local address with the web address as fallback. An empty
// address, or one whose file name is no plain name, leaves `cover` as it was.
void LookUpCover(const TavRunner& runner, CoverKind kind, const std::string& address, Cover& cover);
// BOOK_HAS_PIC, BOOK_IMG_LOCAL and BOOK_IMG_WEB (or the given prefix's markers), HTML text.
void SetCover(tmpl::template_file& file, const Cover& cover, const std::string& prefix = "BOOK");
// The address with the server base URL in front when it holds no "http://".
std::string AbsoluteAddress(const TavRunner& runner, const std::string& address);

// A catalogue reply: its text (system code page) and, parsed as UTF-8, its "data" array.
struct CatalogueReply {
    bool ok = false;  // the request succeeded
    std::string text;
    rapidjson::Document doc;
    const rapidjson::Value* data = nullptr;  // null when there is no "data" array
    rapidjson::SizeType size() const { return data ? data->Size() : 0; }
    const rapidjson::Value& operator[](rapidjson::SizeType i) const { return (*data)[i]; }
};
void RequestBookList(TavRunner& runner, int gradeId, int bookType, int filterExercise,
                     int filterAudio, CatalogueReply& out);
void RequestLessonList(TavRunner& runner, int bookId, CatalogueReply& out);
void RequestLessonPartList(TavRunner& runner, int lessonId, int unitType, CatalogueReply& out);

// A text member of a reply record converted back to the system code page ("" when missing).
std::string ReplyText(const rapidjson::Value& record, const char* name);
// Whether a member is present as text.
bool HasReplyText(const rapidjson::Value& record, const char* name);

// The resource host without its last character, as the package addresses want it.
std::string PackageHost(const TavRunner& runner);
// UNIT_ZIPFILE and UNIT_ZIP_STATUS of a unit row.
void SetUnitPackage(tmpl::row& row, const TavRunner& runner, const std::string& host,
                    int32_t unitType, int32_t unitId, const std::string& packagePath);
// The flag of a unit loop: "" with rows, "noresult" without.
const char* ResultFlag(const tmpl::loop& rows);

// The book ids of the local word-exercise catalogue (none without a system database).
std::set<int32_t> WordExBookIds(TavRunner& runner);
// A JSON text of the system code page, parsed as UTF-8 so that no trail byte reads as a quote.
bool ParseAnsiJson(const std::string& ansi, rapidjson::Document& doc);

// The folder of a word-exercise package below unit_zip_dl: its "zipFile" with "\" separators
// and without a ".zip" ending.
std::string WordExFolder(const std::string& zipFile);

}  // namespace tavpractice
