// Topic home and unit pages, and the head of the special (exercise book) training.
#include "common/string_util.h"
#include "database/stores/store_transaction.h"
#include "pages/exam/exam_support.h"
#include "pages/page_json.h"
#include "pages/practice/catalogue_frame.h"
#include "pages/practice/catalogue_pages.h"
#include "tavurin/runner/tav_runner.h"

namespace js = tavpages::json;
using tavexam::HtmlText;
using tavpages::AtoiText;
using tavpages::Param;

std::string MainTopicPage::Render(const std::string& /*query*/) {
    TavRunner& runner = this->runner();
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    // RequestBookList gets a stage id here, where the selection panels pass a grade id.
    const int stage = tavpractice::StageId(runner.GetCurUserGradeName());
    tavpractice::CatalogueReply books;
    tavpractice::RequestBookList(runner, stage, 1, 0, 0, books);
    // Stays 0 when no books come back, and the lesson list is then requested for book 0.
    int32_t bookId = 0;
    // Converted with Ansi ahead of the comparison, because the literal and the reply's text must
    // be in the same encoding to match; just this exact name is rewritten.
    const std::string lowerGrades = tavpages::Ansi("小学日常话题(低年级)");
    for (rapidjson::SizeType i = 0; i < books.size(); ++i) {
        const rapidjson::Value& b = books[i];
        bookId = js::Int(b, "bookId");
        std::string name = tavpractice::ReplyText(b, "bookName");
        if (name == lowerGrades) name = tavpages::Ansi("低年级 小学日常话题");
        // Single markers, not rows: with several books each pass writes over the one before, so
        // the last book's id and name stand and its lessons are requested below.
        file.get_var("BOOK_ID") = bookId;
        file.get_var("BOOK_NAME") = HtmlText(name);
        const std::string cover = tavpractice::ReplyText(b, "bookCover");
        if (!cover.empty()) {
            tavpractice::Cover c;
            tavpractice::LookUpCover(runner, tavpractice::CoverKind::kTopic,
                                     tavpractice::AbsoluteAddress(runner, cover), c);
            if (c.hasPic) file.get_var("BOOK_HAS_PIC") = true;
            file.get_var("BOOK_IMG_LOCAL") = HtmlText(c.local);
            file.get_var("BOOK_IMG_WEB") = HtmlText(c.web);
        }
    }
    tavpractice::CatalogueReply lessons;
    tavpractice::RequestLessonList(runner, bookId, lessons);
    tmpl::loop rows;
    // Three lessons to a row. The header has no step of its own because the inner loop advances i
    // together with slot; it takes at least one lesson per row, so the loop ends.
    for (rapidjson::SizeType i = 0; i < lessons.size();) {
        tmpl::row row;
        for (int slot = 1; slot <= 3 && i < lessons.size(); ++slot, ++i) {
            const rapidjson::Value& l = lessons[i];
            const std::string n = std::to_string(slot);
            // No flag for slot 1: a row exists only when it has a first lesson.
            if (slot > 1) tmpl::row_var(row, "HAS_UN" + n) = true;
            tmpl::row_var(row, "LESSON_ID" + n) = js::Int(l, "lessonId");
            tmpl::row_var(row, "LESSON_NO" + n) = HtmlText(tavpractice::ReplyText(l, "lessonNo"));
            tmpl::row_var(row, "LESSON_NAME" + n) =
                HtmlText(tavpractice::ReplyText(l, "lessonName"));
            // The first lesson also fills the page's own markers, outside the rows.
            if (i == 0) {
                file.get_var("LESSON_ID0") = js::Int(l, "lessonId");
                file.get_var("LESSON_NO0") = HtmlText(tavpractice::ReplyText(l, "lessonNo"));
                file.get_var("LESSON_NAME0") = HtmlText(tavpractice::ReplyText(l, "lessonName"));
            }
            // Marks the first unused slot of the last row. With five lessons the second row holds
            // lessons 4 and 5, the last at slot 2, so HAS_UN3 becomes false; with four it ends at
            // slot 1 and HAS_UN2 becomes false, while HAS_UN3 is not set. A full row needs no
            // mark.
            if (i + 1 >= lessons.size() && slot < 3)
                tmpl::row_var(row, "HAS_UN" + std::to_string(slot + 1)) = false;
        }
        rows.push_back(std::move(row));
    }
    file.get_var("LESSON_INFO") = rows;
    return Output(file);
}

std::string MainTopicIfmPage::Render(const std::string& query) {
    TavRunner& runner = this->runner();
    const QueryParams params = ParseQuery(query);
    const int bookId = AtoiText(Param(params, "bookId"));
    const int lessonId = AtoiText(Param(params, "lessonId"));
    const std::string host = tavpractice::PackageHost(runner);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    // 0 without a lesson or in real-time evaluation, otherwise 1.
    file.get_var("EVAL_STATE") = lessonId == 0 ? 0 : (runner.IsRealTimeEvalMode() ? 0 : 1);
    tavpractice::CatalogueReply reply;
    tavpractice::RequestLessonPartList(runner, lessonId, 1, reply);
    tmpl::loop rows;
    // On a failed reply no new unit list is handed to the runner, and the page gets an empty loop
    // and the flag that ResultFlag makes of it.
    if (reply.ok) {
        // The runner gets the whole reply, including the unit types left out of the rows below.
        runner.SetUnitListJson(reply.text);
        file.get_var("BOOK_ID") = bookId;
        file.get_var("LESSON_ID") = lessonId;
        for (rapidjson::SizeType i = 0; i < reply.size(); ++i) {
            const rapidjson::Value& u = reply[i];
            const int32_t unitId = js::Int(u, "unitId");
            const int32_t unitType = js::Int(u, "unitType");
            if (unitType != 1) continue;
            tmpl::row row;
            tmpl::row_var(row, "UNIT_ID") = unitId;
            tmpl::row_var(row, "UNIT_TYPE") = unitType;
            tmpl::row_var(row, "UNIT_NAME") = HtmlText(tavpractice::ReplyText(u, "unitName"));
            tavpractice::Cover c;
            const std::string pic = tavpractice::ReplyText(u, "picurl");
            if (!pic.empty()) {
                tavpractice::LookUpCover(runner, tavpractice::CoverKind::kTopic,
                                         tavpractice::AbsoluteAddress(runner, pic), c);
            }
            tmpl::row_var(row, "UNIT_HAS_PIC") = c.hasPic;
            tmpl::row_var(row, "UNIT_IMG_LOCAL") = HtmlText(c.local);
            tmpl::row_var(row, "UNIT_IMG_WEB") = HtmlText(c.web);
            // Writes into the row, so it must come before the row is moved into the loop.
            tavpractice::SetUnitPackage(row, runner, host, unitType, unitId,
                                        tavpractice::ReplyText(u, "zipFiles"));
            rows.push_back(std::move(row));
        }
    }
    file.get_var("UNIT_INFO") = rows;
    file.get_var("INFOA_NORESULT") = tavpractice::ResultFlag(rows);
    return Output(file);
}

std::string MainTrainingSpecialPage::Render(const std::string& query) {
    TavRunner& runner = this->runner();
    const QueryParams params = ParseQuery(query);
    const int bookType = AtoiText(Param(params, "bookType"));
    const int mode = AtoiText(Param(params, "mode"));
    const std::string& picUrl = Param(params, "picurl");
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    file.get_var("SERVER_URL") = HtmlText(runner.GetServerBaseUrl());
    const tavpractice::CoverKind kind = bookType == 0   ? tavpractice::CoverKind::kBook
                                        : bookType == 1 ? tavpractice::CoverKind::kBookExt
                                                        : tavpractice::CoverKind::kNone;
    // Filled by the call below together with the returned id, so the name must not be read before
    // it.
    std::string stored;
    const int bookId = runner.GetUserCurBookExerciseInfo(stored);
    file.get_var("BOOK_ID") = bookId;
    file.get_var("BOOK_TYPE") = bookType;
    file.get_var("MODE") = mode;
    tavpractice::Cover cover;
    const std::string storedAnsi = StringUtil::Utf8ToAnsi(stored);
    // The stored name comes first; the query's name, unescaped here, is the substitute when none
    // is stored.
    file.get_var("BOOK_NAME") = HtmlText(
        !storedAnsi.empty() ? storedAnsi
                            : StringUtil::UrlUnescapeNonReserved(Param(params, "bookName")));
    // Without picurl the cover keeps its default values, and SetCover writes those.
    if (!picUrl.empty())
        tavpractice::LookUpCover(runner, kind, tavpractice::AbsoluteAddress(runner, picUrl), cover);
    tavpractice::SetCover(file, cover);
    return Output(file);
}
