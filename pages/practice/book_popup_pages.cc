// Book selection pop-ups from the pupil's local catalogues, and the word-exercise list page.
#include <set>

#include "common/string_util.h"
#include "database/stores/catalogue_store.h"
#include "pages/exam/exam_support.h"
#include "pages/page_json.h"
#include "pages/practice/catalogue_frame.h"
#include "pages/practice/catalogue_pages.h"
#include "tavurin/runner/tav_runner.h"

namespace js = tavpages::json;
using tavexam::HtmlText;
using tavpages::AtoiText;
using tavpages::Param;

namespace {

// The grade name of a grade key "g1" .. "g12"; "" for any other text.
std::string GradeOfKey(const std::string& key) {
    // The whole key has to match: "g7" is found at i = 6 and gives "七年级", while "g07", "G7" and
    // "g13" give the empty text.
    static const char* const kNames[] = {"一年级", "二年级", "三年级", "四年级", "五年级", "六年级",
                                         "七年级", "八年级", "九年级", "高一",   "高二",   "高三"};
    for (int i = 0; i < 12; ++i) {
        if (key == "g" + std::to_string(i + 1)) return tavpages::Ansi(kNames[i]);
    }
    return std::string();
}

// BOOK_INFO of the catalogue rows selected; unset without a user database. `only` (when
// given) keeps the books it holds.
void FillBooks(tmpl::template_file& file, TavRunner& runner, bool phonics,
               const std::string& gradeAnsi, const std::set<int32_t>* only) {
    sql::Database& db = runner.OpenUserDatabase();
    // With the database closed BOOK_INFO stays unset; with it open and no book selected it becomes
    // an empty loop.
    if (!db.isOpen()) return;
    tavstore::CatalogueStore catalogue(db);
    // The grade goes back to UTF-8 for the catalogue query. The phonics catalogue is read whole,
    // and gradeAnsi is ignored for it.
    const std::vector<tavstore::CatalogueBookRow> books =
        phonics ? catalogue.Books(tavstore::BookCatalogue::Phonics)
                : catalogue.Books(tavstore::BookCatalogue::Main, StringUtil::AnsiToUtf8(gradeAnsi));
    tmpl::loop rows;
    for (const tavstore::CatalogueBookRow& book : books) {
        const int32_t bookId = static_cast<int32_t>(book.bookId);
        // A null `only` means no filter, but an empty set drops every book.
        if (only && only->count(bookId) == 0) continue;
        const std::string pic = StringUtil::Utf8ToAnsi(book.picurl);
        tmpl::row row;
        tmpl::row_var(row, "BOOK_ID") = bookId;
        tmpl::row_var(row, "BOOK_NAME") = HtmlText(StringUtil::Utf8ToAnsi(book.bookName));
        // A book without a cover gets the stock picture, so BOOK_PICURL is never empty for lack of
        // a stored one.
        tmpl::row_var(row, "BOOK_PICURL") =
            pic.empty() ? std::string("images/jiaocai1.jpg") : HtmlText(pic);
        rows.push_back(std::move(row));
    }
    file.get_var("BOOK_INFO") = rows;
}

}  // namespace

std::string PopSelectbookPage::Render(const std::string& query) {
    const QueryParams params = ParseQuery(query);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    // The frame page lists no books itself; it passes on the caller, and the Ifm pages below fill
    // the lists.
    file.get_var("_CALLER_") = tavexam::QueryText(Param(params, "caller"));
    return Output(file);
}

std::string PopSelectbookIfmPage::Render(const std::string& query) {
    const QueryParams params = ParseQuery(query);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    // The grade key becomes a grade name before the query, since the catalogue is selected by
    // name; the null last argument keeps all books of that selection.
    FillBooks(file, runner(), false, GradeOfKey(Param(params, "grade")), nullptr);
    return Output(file);
}

std::string PopSelectbookExtIfmPage::Render(const std::string& query) {
    TavRunner& runner = this->runner();
    const QueryParams params = ParseQuery(query);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    // Same selection as the page above, narrowed to books that have word exercises. The set is a
    // local passed by pointer, which is enough because FillBooks uses it only during the call.
    const std::set<int32_t> books = tavpractice::WordExBookIds(runner);
    FillBooks(file, runner, false, GradeOfKey(Param(params, "grade")), &books);
    return Output(file);
}

std::string PopSelectbookPhonicsIfmPage::Render(const std::string& /*query*/) {
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    FillBooks(file, runner(), true, std::string(), nullptr);
    return Output(file);
}

std::string WordexlistPage::Render(const std::string& query) {
    TavRunner& runner = this->runner();
    const QueryParams params = ParseQuery(query);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    const int32_t bookId = AtoiText(Param(params, "bookId"));
    const int32_t lessonId = AtoiText(Param(params, "lessonId"));
    const int32_t unitId = AtoiText(Param(params, "unitId"));
    // Stays "about:blank" unless every step below succeeds: book found, lesson list parsed as an
    // array, lesson and unit matched, and package folder ready.
    std::string indexUrl = "about:blank";
    // Read from the system database, unlike the book lists above, which come from the user
    // database.
    const auto book = tavstore::CatalogueStore(runner.OpenSystemDatabase()).WordExBook(bookId);
    const std::string lessons = book ? StringUtil::Utf8ToAnsi(book->lessonList) : std::string();
    rapidjson::Document doc;
    if (!lessons.empty() && tavpractice::ParseAnsiJson(lessons, doc) && doc.IsArray()) {
        for (const rapidjson::Value& lesson : doc.GetArray()) {
            // js::Int reads a missing or non-numeric lessonNo as 0, so such a lesson matches when
            // lessonId is 0; unitNo below behaves the same way.
            if (!lesson.IsObject() || js::Int(lesson, "lessonNo") != lessonId) continue;
            if (const rapidjson::Value* units = js::Array(lesson, "unitList")) {
                for (const rapidjson::Value& u : units->GetArray()) {
                    if (!u.IsObject() || js::Int(u, "unitNo") != unitId) continue;
                    const std::string folder =
                        tavpractice::WordExFolder(tavexam::AnsiText(u, "zipFile"));
                    // The readiness check takes the folder as it is, and only the link has its
                    // backslashes turned round: "a\b" becomes "../unit_zip_dl/a/b/index.html".
                    if (runner.IsWordExUnitZipFileReady(folder)) {
                        indexUrl = tavexam::HtmlText("../unit_zip_dl/" +
                                                     StringUtil::Replace(folder, "\\", "/", true) +
                                                     "/index.html");
                    }
                    // The first matching unit decides. If its folder is not ready, no later unit
                    // with the same number is tried.
                    break;
                }
            }
            // Likewise the first matching lesson ends the search, even when it has no such unit.
            break;
        }
    }
    file.get_var("INDEX_URL") = indexUrl;
    return Output(file);
}
