// Training home page and the unit pages of textbook and extension-book lessons.
#include <map>
#include <vector>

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

// One entry of the lesson list. Textbook lessons carry an id and a number text from the server;
// for extension books the catalogue's lesson number goes into id, and number stays empty.
struct Lesson {
    int32_t id = 0;
    std::string number;
    std::string name;
};

// Two lessons to a row; the working row is kept across rows, so HAS_SIBLING_ITEM tells whether
// the second half belongs to this row.
tmpl::loop LessonRows(TavRunner& runner, const std::vector<Lesson>& lessons, int mode) {
    tmpl::loop rows;
    tmpl::row row;
    // Mode 4 asks for the integration values of action type 2, other modes for those of type 1.
    const int32_t actionType = mode == 4 ? 2 : 1;
    for (size_t i = 0; i < lessons.size(); ++i) {
        const Lesson& l = lessons[i];
        const std::string side = i % 2 == 0 ? "1" : "2";
        tmpl::row_var(row, "CHOOSE_ACTIVED_" + side) = i == 0 ? "active" : "blnormal";
        tmpl::row_var(row, "LESSON_ID_" + side) = l.id;
        tmpl::row_var(row, "LESSON_NO_" + side) = HtmlText(l.number);
        tmpl::row_var(row, "LESSON_NAME_" + side) = HtmlText(l.name);
        tmpl::row_var(row, "INTEGRATION_VALUE" + side) =
            runner.GetIntegrationValue(actionType, l.id);
        // With three lessons, the first row is added at i = 1 with true and the second at i = 2
        // with false. The "_2" markers of that second row still hold lesson two's values, because
        // the working row is not cleared, and the false is what says not to show them.
        tmpl::row_var(row, "HAS_SIBLING_ITEM") = i % 2 == 1;
        // Adds a copy; moving the row out would lose the state that the next pass goes on from.
        if (i % 2 == 1 || i + 1 == lessons.size()) rows.push_back(row);
    }
    return rows;
}

// The first catalogue row of an extension book; false when there is none.
bool ExtBookRow(TavRunner& runner, int32_t bookId, std::string& nameUtf8,
                std::string& lessonListAnsi) {
    // On false both outputs keep what they held. The two come in different encodings: the name as
    // UTF-8, the list in the system code page that ParseAnsiJson expects.
    const auto book = tavstore::CatalogueStore(runner.OpenSystemDatabase()).WordExBook(bookId);
    if (!book) return false;
    nameUtf8 = book->bookName;
    lessonListAnsi = StringUtil::Utf8ToAnsi(book->lessonList);
    return true;
}

}  // namespace

std::string MainTrainingPage::Render(const std::string& query) {
    TavRunner& runner = this->runner();
    const QueryParams params = ParseQuery(query);
    const int bookType = AtoiText(Param(params, "bookType"));
    const int mode = AtoiText(Param(params, "mode"));
    const std::string& picUrl = Param(params, "picurl");
    const std::string paramName = StringUtil::UrlUnescapeNonReserved(Param(params, "bookName"));
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    std::vector<Lesson> lessons;
    int32_t bookId = 0;
    std::string storedName;
    // Any other book type leaves bookId at 0 and the stored name empty; neither branch further
    // down runs, so the lesson rows come out empty.
    if (bookType == 0) {
        bookId = runner.GetUserCurBook();
        storedName = runner.GetUserCurBookName();
    } else if (bookType == 1) {
        bookId = runner.GetUserCurBookExtInfo(storedName);
    }
    file.get_var("BOOK_ID") = bookId;
    file.get_var("BOOK_TYPE") = bookType;
    file.get_var("MODE") = mode;
    tavpractice::Cover cover;
    // Writes the default cover first, because a page without a book to show does not reach the
    // later SetCover calls.
    tavpractice::SetCover(file, cover);
    const std::string storedAnsi = StringUtil::Utf8ToAnsi(storedName);
    if (bookType == 0) {
        file.get_var("BOOK_NAME") = HtmlText(!storedAnsi.empty() ? storedAnsi : paramName);
        tavpractice::LookUpCover(runner, tavpractice::CoverKind::kBook, picUrl, cover);
        tavpractice::SetCover(file, cover);
        tavpractice::CatalogueReply reply;
        tavpractice::RequestLessonList(runner, bookId, reply);
        for (rapidjson::SizeType i = 0; i < reply.size(); ++i) {
            const rapidjson::Value& r = reply[i];
            Lesson l{js::Int(r, "lessonId"), tavpractice::ReplyText(r, "lessonNo"),
                     tavpractice::ReplyText(r, "lessonName")};
            // Only textbooks fill LESSON_ID_0 and LESSON_NO_0; this is done here because l is
            // moved away below.
            if (i == 0) {
                file.get_var("LESSON_ID_0") = l.id;
                file.get_var("LESSON_NO_0") = HtmlText(l.number);
            }
            lessons.push_back(std::move(l));
        }
    } else if (bookType == 1 && bookId > 0) {
        std::string rowName;
        std::string lessonList;
        // A book without a catalogue row gets no BOOK_NAME here and no lessons.
        if (ExtBookRow(runner, bookId, rowName, lessonList)) {
            file.get_var("BOOK_NAME") = HtmlText(!storedAnsi.empty() ? storedAnsi : paramName);
            tavpractice::LookUpCover(runner, tavpractice::CoverKind::kBookExt, picUrl, cover);
            // The catalogue's name is the last choice, after the stored name and the query's. It
            // is still in UTF-8 at this point, so it is converted here.
            if (storedAnsi.empty() && paramName.empty()) {
                file.get_var("BOOK_NAME") = HtmlText(StringUtil::Utf8ToAnsi(rowName));
            } else if (!picUrl.empty()) {
                tavpractice::LookUpCover(runner, tavpractice::CoverKind::kBookExt,
                                         tavpractice::AbsoluteAddress(runner, picUrl), cover);
            }
            tavpractice::SetCover(file, cover);
            rapidjson::Document doc;
            if (tavpractice::ParseAnsiJson(lessonList, doc)) {
                if (doc.IsArray()) {
                    // The vector keeps the order of the catalogue, which the map would lose by
                    // sorting its keys. A number that occurs twice is listed twice, both times
                    // with the later name: 3 "A" and 3 "B" give two lessons 3 named "B".
                    std::vector<int32_t> numbers;
                    std::map<int32_t, std::string> names;
                    for (const rapidjson::Value& e : doc.GetArray()) {
                        if (!e.IsObject()) continue;
                        const int32_t no = js::Int(e, "lessonNo");
                        numbers.push_back(no);
                        names[no] = tavexam::AnsiText(e, "lessonName");
                    }
                    for (int32_t no : numbers) lessons.push_back({no, "", names[no]});
                }
            }
        }
    }
    file.get_var("LESSON_INFO") = LessonRows(runner, lessons, mode);
    return Output(file);
}

std::string MainTrainingIfmPage::Render(const std::string& query) {
    TavRunner& runner = this->runner();
    const QueryParams params = ParseQuery(query);
    const int bookType = AtoiText(Param(params, "bookType"));
    const int mode = AtoiText(Param(params, "mode"));
    const int bookId = AtoiText(Param(params, "bookId"));
    const int lessonId = AtoiText(Param(params, "lessonId"));
    const std::string host = tavpractice::PackageHost(runner);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    file.get_var("EVAL_STATE") = lessonId == 0 ? 0 : (runner.IsRealTimeEvalMode() ? 0 : 1);
    tavpractice::CatalogueReply reply;
    tavpractice::RequestLessonPartList(runner, lessonId, mode == 1 ? 1 : 0, reply);
    // A failed reply ends the page here: no new unit list is handed to the runner, and neither the
    // two lists nor their result flags are set.
    if (!reply.ok) return Output(file);
    runner.SetUnitListJson(reply.text);
    file.get_var("BOOK_TYPE") = bookType;
    file.get_var("MODE") = mode;
    file.get_var("BOOK_ID") = bookId;
    file.get_var("LESSON_ID") = lessonId;
    file.get_var("LESSON_NO") =
        HtmlText(StringUtil::UrlDecode(Param(params, "lessonNo"), StringUtil::kCodePageAcp));
    // Units of type 0 go to list A; the others, type 10 included, go to list B.
    tmpl::loop listA;
    tmpl::loop listB;
    for (rapidjson::SizeType i = 0; i < reply.size(); ++i) {
        const rapidjson::Value& u = reply[i];
        const int32_t unitId = js::Int(u, "unitId");
        const int32_t unitType = js::Int(u, "unitType");
        // A missing field is tested for before it is read and becomes an empty string; HAS_REMARK
        // passes the result of that test on to the template.
        const bool hasRemark = tavpractice::HasReplyText(u, "remark");
        std::string pic =
            tavpractice::HasReplyText(u, "picurl") ? tavpractice::ReplyText(u, "picurl") : "";
        const char* action = "action_34";
        const char* defaultPic = "images/muban_shu1.png";
        if (unitType == 0) {
            action = "action_12";
            defaultPic = "images/muban_shu.png";
        } else if (unitType == 10) {
            action = "action_0";
            defaultPic = "images/muban_shu10_xl.png";
        }
        tmpl::row row;
        tmpl::row_var(row, "UNIT_ID") = unitId;
        tmpl::row_var(row, "UNIT_TYPE") = unitType;
        tmpl::row_var(row, "UNIT_NAME") = HtmlText(tavpractice::ReplyText(u, "unitName"));
        tmpl::row_var(row, "CONTENT") = HtmlText(
            tavpractice::HasReplyText(u, "content") ? tavpractice::ReplyText(u, "content") : "");
        tmpl::row_var(row, "REMARK") =
            HtmlText(hasRemark ? tavpractice::ReplyText(u, "remark") : "");
        tmpl::row_var(row, "HAS_REMARK") = hasRemark;
        // The default picture is a fixed path written in this method and goes in as it is; the
        // server's text is escaped.
        tmpl::row_var(row, "UNIT_PIC") = pic.empty() ? std::string(defaultPic) : HtmlText(pic);
        tavpractice::SetUnitPackage(
            row, runner, host, unitType, unitId,
            tavpractice::HasReplyText(u, "zipFiles") ? tavpractice::ReplyText(u, "zipFiles") : "");
        tmpl::row_var(row, "UNIT_ACTIONTYPE_STATUS") = action;
        (unitType == 0 ? listA : listB).push_back(std::move(row));
    }
    file.get_var("UNIT_INFO_A") = listA;
    file.get_var("UNIT_INFO_B") = listB;
    file.get_var("INFOA_NORESULT") = tavpractice::ResultFlag(listA);
    file.get_var("INFOB_NORESULT") = tavpractice::ResultFlag(listB);
    return Output(file);
}

std::string MainTrainingExtIfmPage::Render(const std::string& query) {
    TavRunner& runner = this->runner();
    const QueryParams params = ParseQuery(query);
    const int bookType = AtoiText(Param(params, "bookType"));
    const int bookId = AtoiText(Param(params, "bookId"));
    int lessonId = AtoiText(Param(params, "lessonId"));
    const std::string host = runner.GetResourceHost();
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    // With the database closed the page goes out with none of the markers below, not even the ids
    // from the query.
    if (!runner.OpenSystemDatabase().isOpen()) return Output(file);
    file.get_var("BOOK_TYPE") = bookType;
    file.get_var("BOOK_ID") = bookId;
    file.get_var("LESSON_ID") = lessonId;
    tmpl::loop rows;
    std::string name;
    std::string lessonList;
    rapidjson::Document doc;
    // The order matters: ExtBookRow fills lessonList, ParseAnsiJson turns that into doc, and the
    // array test needs the parsed document. A failure at one step skips the rest and leaves the
    // rows empty.
    if (bookId > 0 && ExtBookRow(runner, bookId, name, lessonList) &&
        tavpractice::ParseAnsiJson(lessonList, doc) && doc.IsArray()) {
        // Cleared by the first object in the array, so a lessonId of 0 can be replaced just by
        // that lesson's number. With lessons 4 and 5 and lessonId 0 in the query, 4 is shown; with
        // lessonId 5, lesson 4 is passed over.
        bool first = true;
        for (const rapidjson::Value& lesson : doc.GetArray()) {
            if (!lesson.IsObject()) continue;
            const int32_t number = js::Int(lesson, "lessonNo");
            if (first && lessonId == 0) lessonId = number;
            first = false;
            if (number != lessonId) continue;
            file.get_var("LESSON_NO") = "";
            // Overwrites the query's value, which may have been 0, with the number of the lesson
            // really shown.
            file.get_var("LESSON_ID") = number;
            // Null when the lesson has no unit array; LESSON_ID is then already set, but no rows
            // are added.
            const rapidjson::Value* units = js::Array(lesson, "unitList");
            if (!units) continue;
            for (const rapidjson::Value& u : units->GetArray()) {
                if (!u.IsObject()) continue;
                const bool hasRemark = u.HasMember("remark");
                const std::string zipFile = tavexam::AnsiText(u, "zipFile");
                const std::string path = tavpractice::WordExFolder(zipFile);
                tmpl::row row;
                tmpl::row_var(row, "UNIT_ID") = js::Int(u, "unitNo");
                // Fixed for the units of extension books; no type is read from the catalogue.
                tmpl::row_var(row, "UNIT_TYPE") = 23;
                tmpl::row_var(row, "UNIT_NAME") = HtmlText(tavexam::AnsiText(u, "unitName"));
                tmpl::row_var(row, "REMARK") =
                    HtmlText(hasRemark ? tavexam::AnsiText(u, "remark") : "");
                tmpl::row_var(row, "HAS_REMARK") = hasRemark;
                tmpl::row_var(row, "UNIT_PIC") = "images/muban_shu19.jpg";
                // Plain joining: a slash between host and file name must come from one of the two.
                tmpl::row_var(row, "UNIT_ZIPFILE") = HtmlText(host + zipFile);
                tmpl::row_var(row, "UNIT_ZIP_STATUS") =
                    runner.IsWordExUnitZipFileReady(path) ? "already_zipfile" : "none_zipfile";
                tmpl::row_var(row, "DOWNLOAD_ZIPPATH") = HtmlText(path);
                rows.push_back(std::move(row));
            }
        }
    }
    file.get_var("UNIT_INFO") = rows;
    file.get_var("INFOA_NORESULT") = tavpractice::ResultFlag(rows);
    return Output(file);
}
