// Phonetic-symbol unit pages: the unit's words, its stored result and the neighbouring units of
// the course catalogue; one word with its neighbours.
#include "pages/practice/phonetic_pages.h"

#include "common/string_util.h"
#include "database/stores/catalogue_store.h"
#include "pages/exam/exam_support.h"
#include "pages/page_json.h"
#include "pages/practice/catalogue_frame.h"
#include "pages/practice/practice_frame.h"
#include "tavurin/runner/tav_runner.h"

namespace js = tavpages::json;
using tavpages::AtoiText;
using tavpages::Param;
using tavpractice::Query;

namespace {

// Unit type whose neighbours WalkCatalogue links. MainPhoneticIfmPage lists units by the same
// value, written there as a literal 0, so the two have to change together.
constexpr int32_t kPhoneticNavType = 0;
constexpr int32_t kPhoneticActionType = 1;

// Passes the query's values through to the outer page. With `word` set it stops after WORD_ID, so
// OBJ_ID, BOOK_ID and LESSON_ID are not written for the one-word page.
void CopyOuterMarkers(tmpl::template_file& file, TavRunner& runner, const QueryParams& params,
                      bool word) {
    file.get_var("EVAL_STATE") = tavpractice::EvalState(runner, params);
    file.get_var("_CALLER_") = Query(params, "caller");
    file.get_var("UNIT_ID") = Query(params, "unitId");
    file.get_var("UNIT_TYPE") = Query(params, "unitType");
    if (word) {
        file.get_var("WORD_ID") = Query(params, "wId");
        return;
    }
    file.get_var("OBJ_ID") = Query(params, "objId");
    file.get_var("BOOK_ID") = Query(params, "bookId");
    file.get_var("LESSON_ID") = Query(params, "lessonId");
}

// The units of type 0 around `unitId` in the lesson of the course catalogue.
void WalkCatalogue(tmpl::template_file& file, TavRunner& runner, int32_t bookId, int32_t lessonId,
                   int32_t unitId) {
    // Returning early here or below leaves the neighbour markers as HideUnitNeighbours set them,
    // so that call must come before this one.
    if (bookId <= 0) return;
    const auto book = tavstore::CatalogueStore(runner.OpenUserDatabase())
                          .Book(tavstore::BookCatalogue::Phonetic, bookId);
    rapidjson::Document doc;
    // The stored list is UTF-8, but ParseAnsiJson expects the system code page, hence the
    // conversion. The order of the tests matters: the book must exist before it is read, and the
    // text must parse before its type is asked.
    if (!book || !tavpractice::ParseAnsiJson(StringUtil::Utf8ToAnsi(book->lessonList), doc) ||
        !doc.IsArray())
        return;
    bool first = true;
    for (const rapidjson::Value& lesson : doc.GetArray()) {
        if (!lesson.IsObject()) continue;
        // Lesson id 0 stands for the first lesson. With lessons 31 and 32 the 0 becomes 31 on the
        // first pass, and 32 then fails the comparison below. Entries that are no objects do not
        // use up `first`.
        if (first && lessonId == 0) lessonId = js::Int(lesson, "lessonId");
        first = false;
        const rapidjson::Value* units = js::Array(lesson, "unitList");
        // A matching lesson without a unit array is passed over as well, since there is nothing to
        // search for neighbours.
        if (js::Int(lesson, "lessonId") != lessonId || !units) continue;
        tavpractice::ShowUnitNeighbours(file, runner, kPhoneticNavType, *units, unitId);
    }
}

}  // namespace

std::string PopPhoneticPage::Render(const std::string& query) {
    const QueryParams params = ParseQuery(query);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    CopyOuterMarkers(file, runner(), params, false);
    return Output(file);
}

std::string PopPhoneticLevel2Page::Render(const std::string& query) {
    const QueryParams params = ParseQuery(query);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    CopyOuterMarkers(file, runner(), params, true);
    return Output(file);
}

// Writes the query values as text first, then uses their numeric forms to choose between catalogue
// links and a task, and to load the unit's words.
std::string PopPhoneticIfmPage::Render(const std::string& query) {
    TavRunner& runner = this->runner();
    const QueryParams params = ParseQuery(query);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    file.get_var("SHOW_ANIMAL") = tavpractice::ShowAnimal(runner);
    file.get_var("EVAL_STATE") = tavpractice::EvalState(runner, params);
    file.get_var("UNIT_ID") = Query(params, "unitId");
    file.get_var("UNIT_TYPE") = Query(params, "unitType");
    file.get_var("OBJ_ID") = Query(params, "objId");
    file.get_var("BOOK_ID") = Query(params, "bookId");
    file.get_var("LESSON_ID") = Query(params, "lessonId");
    const int32_t objId = AtoiText(Param(params, "objId"));
    const int32_t bookId = AtoiText(Param(params, "bookId"));
    const int32_t lessonId = AtoiText(Param(params, "lessonId"));
    const int32_t unitId = AtoiText(Param(params, "unitId"));
    const int32_t unitType = AtoiText(Param(params, "unitType"));
    // Free practice moves between the units of the course catalogue; a task's unit has no links.
    tavpractice::HideUnitNeighbours(file);
    // Runs after the hiding above, so links appear only where the catalogue really yields
    // neighbours.
    if (objId <= 0) WalkCatalogue(file, runner, bookId, lessonId, unitId);
    tavpractice::SetTaskResult(file, runner, objId, unitId, unitType, kPhoneticActionType);
    // Defaults for a unit whose list cannot be loaded: an empty title and a JSON object without
    // members, so the page's script still gets valid data.
    file.get_var("DISP_TITLE") = "";
    file.get_var("LIST_XMLDATA") = "{}";
    pugi::xml_document doc;
    if (tavpractice::LoadUnitList(runner, unitType, unitId, doc)) {
        const pugi::xml_node xml = doc.child("xml");
        // Lesson number 3, lesson name "ab" and unit name "cd" give "3-ab [cd]".
        file.get_var("DISP_TITLE") = tavpractice::HtmlUtf8(xml, "lessonNo") + "-" +
                                     tavpractice::HtmlUtf8(xml, "lessonName") + " [" +
                                     tavpractice::HtmlUtf8(xml, "unitName") + "]";
        // One read yields both forms of the words, the JSON text and the template rows, so the two
        // describe the same list.
        tavpractice::WordList words = tavpractice::ReadWordList(
            xml, unitType, unitId, true, tavpractice::WordStyles::kByWordLine);
        file.get_var("LIST_XMLDATA") = words.json;
        file.get_var("WORD_INFO") = words.rows;
    }
    return Output(file);
}

std::string PopPhoneticLevel2IfmPage::Render(const std::string& query) {
    TavRunner& runner = this->runner();
    const QueryParams params = ParseQuery(query);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    // Done before the list is loaded, so these markers are set even when the unit has no readable
    // list.
    tavpractice::SetOneItemHead(file, runner, params, "wId", "WORD");
    const int32_t wordId = AtoiText(Param(params, "wId"));
    const int32_t unitId = AtoiText(Param(params, "unitId"));
    const int32_t unitType = AtoiText(Param(params, "unitType"));
    pugi::xml_document doc;
    if (tavpractice::LoadUnitList(runner, unitType, unitId, doc)) {
        tavpractice::SetChosenWord(file, doc.child("xml"), unitType, unitId, wordId);
    }
    return Output(file);
}

namespace {

// The first live catalogue row (of a book when `bookId` is given); false when there is none.
bool CourseRow(sql::Database& db, int32_t bookId, std::string& name, std::string& pic,
               std::string& lessons, int32_t& id) {
    // The outputs are written only on success; on false the caller's variables keep what they
    // held.
    tavstore::CatalogueStore catalogue(db);
    std::optional<tavstore::CatalogueBookRow> book;
    if (bookId > 0) {
        book = catalogue.Book(tavstore::BookCatalogue::Phonetic, bookId);
    } else {
        book = catalogue.FirstBook(tavstore::BookCatalogue::Phonetic);
    }
    if (!book) return false;
    id = static_cast<int32_t>(book->bookId);
    // The texts leave here in the system code page, the form the callers hand to ParseAnsiJson and
    // HtmlText.
    name = StringUtil::Utf8ToAnsi(book->bookName);
    pic = StringUtil::Utf8ToAnsi(book->picurl);
    lessons = StringUtil::Utf8ToAnsi(book->lessonList);
    return true;
}

}  // namespace

// The query is ignored: the course home page shows the first live book of the catalogue with its
// lessons.
std::string MainPhoneticPage::Render(const std::string& /*query*/) {
    TavRunner& runner = this->runner();
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    // Without the system database the page goes out with just what PrepareTemplate set, although
    // the book itself is read from the user database.
    if (!runner.OpenSystemDatabase().isOpen()) return Output(file);
    sql::Database& db = runner.OpenUserDatabase();
    int32_t bookId = 0;
    std::string name;
    std::string pic;
    std::string lessons;
    tmpl::loop rows;
    // The 0 asks CourseRow for the first book rather than a given one; bookId receives the id that
    // was found.
    if (db.isOpen() && CourseRow(db, 0, name, pic, lessons, bookId)) {
        file.get_var("BOOK_ID") = bookId;
        file.get_var("BOOK_NAME") = tavexam::HtmlText(name);
        // Stands in for a book without a picture of its own. The picture in the else branch below
        // is for having no book at all.
        file.get_var("BOOK_PICURL") =
            pic.empty() ? std::string("images/jiaocai1.jpg") : tavexam::HtmlText(pic);
        rapidjson::Document doc;
        // A missing or malformed lesson list leaves `rows` empty, but the book's name and picture
        // are still shown.
        if (!lessons.empty() && tavpractice::ParseAnsiJson(lessons, doc) && doc.IsArray()) {
            for (rapidjson::SizeType i = 0; i < doc.Size(); ++i) {
                const rapidjson::Value& l = doc[i];
                if (!l.IsObject()) continue;
                tmpl::row row;
                // Decided by the position in the array, so at most one lesson starts out active.
                tmpl::row_var(row, "CHOOSE_ACTIVED") = i == 0 ? "active" : "blnormal";
                tmpl::row_var(row, "LESSON_ID") = js::Int(l, "lessonId");
                tmpl::row_var(row, "LESSON_NO") =
                    tavexam::HtmlText(tavexam::AnsiText(l, "lessonNo"));
                tmpl::row_var(row, "LESSON_NAME") =
                    tavexam::HtmlText(tavexam::AnsiText(l, "lessonName"));
                rows.push_back(std::move(row));
            }
        }
    } else {
        file.get_var("BOOK_ID") = 0;
        file.get_var("BOOK_NAME") = "";
        file.get_var("BOOK_PICURL") = "images/jiaocai-none-01.jpg";
    }
    // Set outside both branches, so the template gets a lesson loop, possibly empty, with or
    // without a book.
    file.get_var("LESSON_INFO") = rows;
    return Output(file);
}

// Finds the lesson in the book's stored list and shows its units of type 0 with their pictures and
// package state. A lessonId of 0 selects the first lesson.
std::string MainPhoneticIfmPage::Render(const std::string& query) {
    TavRunner& runner = this->runner();
    const QueryParams params = ParseQuery(query);
    const std::string host = tavpractice::PackageHost(runner);
    const int32_t bookId = AtoiText(Param(params, "bookId"));
    int32_t lessonId = AtoiText(Param(params, "lessonId"));
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    // Uses the lesson id as the query gave it, before the fallback to the first lesson below. Id 0
    // gives 0; id 5 gives 0 in real-time evaluation mode and 1 otherwise.
    file.get_var("EVAL_STATE") = lessonId == 0 ? 0 : (runner.IsRealTimeEvalMode() ? 0 : 1);
    sql::Database& db = runner.OpenUserDatabase();
    if (!db.isOpen()) return Output(file);
    file.get_var("BOOK_ID") = bookId;
    file.get_var("LESSON_ID") = lessonId;
    tmpl::loop rows;
    int32_t id = 0;
    std::string name;
    std::string pic;
    std::string lessons;
    rapidjson::Document doc;
    // The bookId test keeps CourseRow from falling back to the first book, so a page opened
    // without a book lists no units. Each later test relies on the ones before it.
    if (bookId > 0 && CourseRow(db, bookId, name, pic, lessons, id) && !lessons.empty() &&
        tavpractice::ParseAnsiJson(lessons, doc) && doc.IsArray()) {
        bool first = true;
        for (const rapidjson::Value& l : doc.GetArray()) {
            if (!l.IsObject()) continue;
            // Only the first object in the list may replace a 0; from then on lessonId is fixed
            // and the comparison below picks the lesson.
            if (first && lessonId == 0) lessonId = js::Int(l, "lessonId");
            first = false;
            if (js::Int(l, "lessonId") != lessonId) continue;
            // Set before the unit list is checked, so a lesson without units still shows its
            // number.
            file.get_var("LESSON_NO") = tavexam::HtmlText(tavexam::AnsiText(l, "lessonNo"));
            // Replaces the value written above, which is 0 when the lesson was chosen by the
            // fallback.
            file.get_var("LESSON_ID") = lessonId;
            const rapidjson::Value* units = js::Array(l, "unitList");
            if (!units) continue;
            for (const rapidjson::Value& u : units->GetArray()) {
                // Units of other types are left out, which is why the row's UNIT_TYPE and the
                // package look-up below can use a plain 0.
                if (!u.IsObject() || js::Int(u, "unitType") != 0) continue;
                const int32_t unitId = js::Int(u, "unitId");
                const std::string unitPic = tavexam::AnsiText(u, "picurl");
                tmpl::row row;
                tmpl::row_var(row, "UNIT_ID") = unitId;
                tmpl::row_var(row, "UNIT_TYPE") = 0;
                tmpl::row_var(row, "UNIT_NAME") =
                    tavexam::HtmlText(tavexam::AnsiText(u, "unitName"));
                tmpl::row_var(row, "UNIT_PIC") = unitPic.empty()
                                                     ? std::string("images/muban_shu11.png")
                                                     : tavexam::HtmlText(unitPic);
                tavpractice::SetUnitPackage(row, runner, host, 0, unitId,
                                            tavexam::AnsiText(u, "zipFile"));
                rows.push_back(std::move(row));
            }
        }
    }
    file.get_var("UNIT_INFO") = rows;
    // Computed from the finished rows, so an unknown book, an unknown lesson and a lesson without
    // matching units all end in the same "noresult".
    file.get_var("INFOA_NORESULT") = tavpractice::ResultFlag(rows);
    return Output(file);
}
