/*
 * Fills the training unit page with the current book and, for book type 0, its cover and its
 * lessons, which are requested from the server while the page is being rendered. Lessons are laid
 * out two to a template row, the variables of the first ending in 1 and those of the second in 2.
 * A failed request or an unreadable reply still gives a page, with an empty lesson list.
 */
#include "pages/main_training_unit_page.h"

#include <rapidjson/document.h>

#include "common/file_util.h"
#include "common/json_text.h"
#include "common/string_util.h"
#include "database/stores/store_transaction.h"
#include "pages/page_json.h"
#include "tavurin/httpclient/httpclient_book.h"
#include "tavurin/httpclient/httpclient_support.h"
#include "tavurin/runner/tav_runner.h"

namespace js = tavpages::json;

std::string MainTrainingUnitPage::Render(const std::string& query) {
    TavRunner& runner = this->runner();
    const QueryParams params = ParseQuery(query);
    const int32_t bookType = tavpages::AtoiText(tavpages::Param(params, "bookType"));
    const int32_t mode = tavpages::AtoiText(tavpages::Param(params, "mode"));
    const std::string& picUrl = tavpages::Param(params, "picurl");
    const std::string serverUrl = runner.GetServerBaseUrl();

    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    file.get_var("SERVER_URL") = serverUrl;
    tmpl::loop rows;
    const std::string coverFolder = runner.GetAppDir() + "activity_img_dl/book";
    const std::string coverPrefix = "../activity_img_dl/book/";
    std::string bookName;
    const int bookId = runner.GetUserCurBookExerciseInfo(bookName);
    file.get_var("BOOK_ID") = bookId;
    file.get_var("BOOK_TYPE") = bookType;
    file.get_var("MODE") = mode;
    // These defaults stand when no cover is looked up, that is for another book type or without a
    // "picurl".
    file.get_var("BOOK_HAS_PIC") = false;
    file.get_var("BOOK_IMG_LOCAL") = "";
    file.get_var("BOOK_IMG_WEB") = "";

    if (bookType == 0) {
        // The name from the runner wins; the one in the query is the fallback and is unescaped
        // first.
        file.get_var("BOOK_NAME") =
            !bookName.empty()
                ? StringUtil::Utf8ToAnsi(bookName)
                : StringUtil::UrlUnescapeNonReserved(tavpages::Param(params, "bookName"));
        if (!picUrl.empty()) {
            const std::string web =
                picUrl.find("http://") != std::string::npos ? picUrl : serverUrl + picUrl;
            const std::string fileName = StringUtil::GetFileNameFromPath(web);
            // The cover is sought under the last part of its web address, so covers with the same
            // file name share one local file.
            const std::string local = coverFolder + "/" + fileName;
            // A name that is no plain file name (empty, "." or "..") never names a cover.
            const bool plainName = !fileName.empty() && fileName != "." && fileName != "..";
            const bool onDisk = plainName && FileUtil::FileExists(local) &&
                                !FileUtil::IsDirectory(local) && FileUtil::IsImageFile(local);
            file.get_var("BOOK_HAS_PIC") = onDisk;
            file.get_var("BOOK_IMG_LOCAL") = coverPrefix + fileName;
            // The web address is given when the local file cannot be used. BOOK_IMG_LOCAL is set
            // either way, so BOOK_HAS_PIC tells whether it can be relied on.
            file.get_var("BOOK_IMG_WEB") = onDisk ? std::string() : web;
        }

        httpclient_getLessonList request(serverUrl);
        std::string stamp = runner.NewUniqueTimeStamp();
        request.setParams(stamp, bookId);
        if (request.doPost() && request.isSuccess()) {
            const std::string& reply = request.replyBody();
            rapidjson::Document doc;
            tavjson::Parse(doc, reply.c_str(), reply.size());
            // Must come before the lessons are read, so that their names and numbers reach the
            // template in the system code page.
            if (!doc.HasParseError()) httpclient::ConvertStringsToAnsi(doc, doc.GetAllocator());
            // Stays null for a reply that did not parse or is no object; the count below is then 0
            // and the loop is skipped.
            const rapidjson::Value* lessons =
                !doc.HasParseError() && doc.IsObject() ? js::Array(doc, "data") : nullptr;
            const rapidjson::SizeType n = lessons ? lessons->Size() : 0;
            // One working row for the whole list, never emptied: a last row with one
            // lesson keeps the second lesson of the row before; HAS_SIBLING_ITEM tells.
            tmpl::row row;
            for (rapidjson::SizeType i = 0; i < n; ++i) {
                const rapidjson::Value& lesson = (*lessons)[i];
                const int32_t lessonId = js::Int(lesson, "lessonId");
                const std::string lessonName = js::Text(lesson, "lessonName");
                const std::string lessonNo = js::Text(lesson, "lessonNo");
                if (i == 0) {
                    file.get_var("LESSON_ID_0") = lessonId;
                    file.get_var("LESSON_NO_0") = lessonNo;
                }
                const double points = runner.GetIntegrationValue(mode == 4 ? 2 : 1, lessonId);
                const std::string side = i % 2 == 0 ? "1" : "2";
                tmpl::row_var(row, "CHOOSE_ACTIVED_" + side) = i == 0 ? "active" : "blnormal";
                tmpl::row_var(row, "LESSON_ID_" + side) = lessonId;
                tmpl::row_var(row, "LESSON_NO_" + side) = lessonNo;
                tmpl::row_var(row, "LESSON_NAME_" + side) = lessonName;
                tmpl::row_var(row, "INTEGRATION_VALUE" + side) = points;
                tmpl::row_var(row, "HAS_SIBLING_ITEM") = i % 2 == 1;
                // A row is added after its second lesson or at the end of the list: five lessons
                // give the pairs 0/1 and 2/3 and a last row with lesson 4 alone, where
                // HAS_SIBLING_ITEM is false. It is added as a copy because the loop goes on
                // writing to `row`.
                if (i % 2 == 1 || i + 1 == n) rows.push_back(row);
            }
        }
    }
    file.get_var("LESSON_INFO") = rows;
    return Output(file);
}
