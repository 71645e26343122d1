// Book, menu, notice and page-support requests of the home page and its menus.
#include <string>

#include "tavurin/bridge/query_params.h"
#include "tavurin/bridge/tav_query_operations.h"
#include "tavurin/bridge/tav_query_support.h"
#include "tavurin/runner/tav_runner.h"

namespace tav::bridge {

namespace {

// Used by the four book-choice requests; the other parsed requests of these functions answer with
// kParamError.
constexpr char kRetryParamError[] = "参数错误，请重试";

// The home page's menu: task and question-bank counts, unread notices, the prize icon; a
// notice read.
void AddMenuQueries(QueryOperationTable& table) {
    table["Menu.GetTaskListNum"] = WithRunner([](const QueryCall& call, TavRunner& runner) {
        int today = 0;
        int history = 0;
        // Both counts come back through the arguments. They start at 0 so that the answer holds
        // numbers in any case.
        runner.GetTaskListNums(today, history);
        call.Success("{\"todayNum\":" + std::to_string(today) +
                     ", \"historyNum\":" + std::to_string(history) + "}");
    });
    // The count comes from the server.
    table["Menu.GetQytkListNum"] =
        WithRunnerOffTheUiThread([](const QueryCall& call, TavRunner& runner) {
            // Runs away from the UI thread, which would otherwise stand still until the server has
            // replied.
            call.Success("{\"qytkListNum\":" + std::to_string(runner.GetQytkListNum()) + "}");
        });
    table["Notice.GetUnreadCount"] = WithRunner([](const QueryCall& call, TavRunner& runner) {
        call.Success("{\"unreadCount\":" + std::to_string(runner.GetUnreadNoticeCount()) + "}");
    });
    table["Menu.IsShowPrizeNewIcon"] = WithRunner([](const QueryCall& call, TavRunner& runner) {
        call.Success(std::string("{\"result\": ") + JsonBool(runner.IsShowPrizeNewIcon()) + "}");
    });
    table["Menu.AlreadyShowPrizeNewIcon"] =
        WithRunner([](const QueryCall& call, TavRunner& runner) {
            // The answer has the same shape as that of Menu.IsShowPrizeNewIcon, with the runner's
            // own result in it.
            call.Success(std::string("{\"result\": ") + JsonBool(runner.AlreadyShowPrizeNewIcon()) +
                         "}");
        });
    table["Notice.SetReadNotice"] =
        ParsedRequest(kParamError, [](const QueryParams& p, const QueryCall& call, TavRunner& r) {
            int32_t noticeId = 0;
            // The 0 set above is not a default for the page: a request without noticeId is refused
            // before the runner is asked.
            if (!p.GetInt("noticeId", noticeId)) return false;
            // When the runner reports false, the request still succeeds and carries isSuccess
            // false. The page has to read the member and cannot rely on the failure path.
            call.Success(std::string("{\"isSuccess\": ") + JsonBool(r.SetReadNotice(noticeId)) +
                         "}");
            return true;
        });
}

// The pupil's current books: read, and chosen for each kind of book.
void AddBookChoiceQueries(QueryOperationTable& table) {
    // This key has no group prefix, unlike the others here. The keys are the names by which
    // requests are looked up, so it has to stay as it is.
    table["getUserCurBook"] = WithRunner([](const QueryCall& call, TavRunner& runner) {
        call.Success("{\"bookId\":" + std::to_string(runner.GetUserCurBook()) + "}");
    });
    table["Book.GetCurUserBookInfo"] = WithRunner([](const QueryCall& call, TavRunner& runner) {
        // The four kinds of book are kept apart in the runner and read one by one; the answer
        // joins them so that the page needs a single request.
        const int book = runner.GetUserCurBook();
        const int ext = runner.GetUserCurBookExt();
        const int phonics = runner.GetUserCurBookPhonics();
        const int exercise = runner.GetUserCurBookExercise();
        call.Success("{\"bookId\": " + std::to_string(book) + ", \"bookIdExt\": " +
                     std::to_string(ext) + ", \"bookIdPhonics\": " + std::to_string(phonics) +
                     ", \"bookIdExercise\": " + std::to_string(exercise) + "}");
    });
    table["Book.SetUserCurBook"] = ParsedRequest(
        kRetryParamError, [](const QueryParams& p, const QueryCall& call, TavRunner& r) {
            int32_t id = 0;
            std::string name;
            // Both members must be present before anything is stored, so an incomplete request
            // leaves the current book as it was. The other three setters follow the same rule.
            if (!p.GetInt("bookId", id) || !p.GetText("bookName", name)) return false;
            // Names arrive from the page in UTF-8 and the runner takes ANSI, hence the conversion
            // here and in the setters below.
            r.SetUserCurBookInfo(id, ToAnsi(name));
            call.Success("");
            return true;
        });
    table["Book.SetUserCurBookExt"] = ParsedRequest(
        kRetryParamError, [](const QueryParams& p, const QueryCall& call, TavRunner& r) {
            int32_t id = 0;
            std::string name;
            // The id and the name each have a member name of their own for this kind of book, so a
            // request written for Book.SetUserCurBook is refused here.
            if (!p.GetInt("bookIdExt", id) || !p.GetText("bookNameExt", name)) return false;
            r.SetUserCurBookExtInfo(id, ToAnsi(name));
            call.Success("");
            return true;
        });
    table["Book.SetUserCurBookPhonics"] = ParsedRequest(
        kRetryParamError, [](const QueryParams& p, const QueryCall& call, TavRunner& r) {
            int32_t id = 0;
            std::string name;
            // Only this kind of book also needs a picture address; a request without picUrl stores
            // nothing.
            std::string picUrl;
            // The name comes in `bookName`, not in a member named after phonics.
            if (!p.GetInt("bookIdPhonics", id) || !p.GetText("bookName", name) ||
                !p.GetText("picUrl", picUrl))
                return false;
            r.SetUserCurBookPhonicsInfo(id, ToAnsi(name), ToAnsi(picUrl));
            call.Success("");
            return true;
        });
    table["Book.SetUserCurBookExercise"] = ParsedRequest(
        kRetryParamError, [](const QueryParams& p, const QueryCall& call, TavRunner& r) {
            int32_t id = 0;
            std::string name;
            // Here the name does come in a member named after the kind of book, unlike the phonics
            // request above.
            if (!p.GetInt("bookIdExercise", id) || !p.GetText("bookNameExercise", name))
                return false;
            r.SetUserCurBookExerciseInfo(id, ToAnsi(name));
            call.Success("");
            return true;
        });
}

// The inner templates of units and activity packages, as HTML.
void AddInnerTemplateQueries(QueryOperationTable& table) {
    table["Tpl.GetInnerTplFmtHtml"] =
        ParsedRequest(kParamError, [](const QueryParams& p, const QueryCall& call, TavRunner& r) {
            int32_t unitId = 0;
            int32_t unitType = 0;
            if (!p.GetInt("unitId", unitId) || !p.GetInt("unitType", unitType)) return false;
            // The runner returns the template in ANSI, while answers to the page are UTF-8.
            // Without the conversion Chinese text in the HTML would arrive garbled.
            call.Success(ToUtf8(r.GetInnerTplFmtHtml(unitId, unitType)));
            return true;
        });
    table["Tpl.GetInnerTplFmtHtml_L2"] =
        ParsedRequest(kParamError, [](const QueryParams& p, const QueryCall& call, TavRunner& r) {
            int32_t unitId = 0;
            int32_t clauseId = 0;
            int32_t unitType = 0;
            if (!p.GetInt("unitId", unitId) || !p.GetInt("clauseId", clauseId) ||
                !p.GetInt("unitType", unitType))
                return false;
            // All three arguments are integers, so the compiler would not notice a swap: the
            // clause goes between the unit and its type.
            call.Success(ToUtf8(r.GetInnerTplFmtHtml_L2(unitId, clauseId, unitType)));
            return true;
        });
    table["Tpl.GetActivityInnerTplFmtHtml"] =
        ParsedRequest(kParamError, [](const QueryParams& p, const QueryCall& call, TavRunner& r) {
            std::string fileId;
            if (!p.GetText("fileId", fileId)) return false;
            // Packages are named by a text id, not a number, so the conversion runs both ways: the
            // id to ANSI, the HTML back to UTF-8.
            call.Success(ToUtf8(r.GetActivityInnerTplFmtHtml(ToAnsi(fileId))));
            return true;
        });
    table["Tpl.GetActivityInnerTplFmtHtml_L2"] =
        ParsedRequest(kParamError, [](const QueryParams& p, const QueryCall& call, TavRunner& r) {
            std::string fileId;
            int32_t clauseId = 0;
            // Both the package and the clause are required; a missing clauseId is refused and not
            // taken as clause 0.
            if (!p.GetText("fileId", fileId) || !p.GetInt("clauseId", clauseId)) return false;
            call.Success(ToUtf8(r.GetActivityInnerTplFmtHtml_L2(ToAnsi(fileId), clauseId)));
            return true;
        });
}

// Page support: clearing packages and recordings, the unit-type map, the cartoon's settings
// and the special-training count.
void AddPageSupportQueries(QueryOperationTable& table) {
    // Waits behind the page's submissions, so that packages and recordings are not cleared while
    // earlier submissions are still under way.
    table["Setting.ClearResourceAndRecord"] =
        AfterSends(WithRunner([](const QueryCall& call, TavRunner& runner) {
            (void)runner.ClearResourceAndRecord();
            // The result of the clearing is dropped, so this answer says that it has run, not that
            // everything was removed.
            call.Success("");
        }));
    table["Result.LoadUnitTypeContentMap"] =
        WithRunner([](const QueryCall& call, TavRunner& runner) {
            runner.LoadUnitTypeContentMap();
            // The map stays on the runner's side; the page only learns that the load call has
            // returned.
            call.Success("");
        });
    table["Cartoon.GetCartoonDiffAndType"] = WithRunner([](const QueryCall& call,
                                                           TavRunner& runner) {
        // Number texts go in bare; anything else is quoted so the answer stays JSON.
        call.Success("{\"diff\":" + JsonNumberText(ToUtf8(runner.GetCartoonDiff())) + "," +
                     "\"voiceType\":" + JsonNumberText(ToUtf8(runner.GetCartoonVoiceType())) + "," +
                     "\"filmType\":" + JsonNumberText(ToUtf8(runner.GetCartoonFilmType())) + "}");
    });
    table["Train.addTrainSpecial"] =
        ParsedRequest(kParamError, [](const QueryParams& p, const QueryCall& call, TavRunner& r) {
            int32_t unitId = 0;
            int32_t once = 0;
            // An explicit onceDoneNum of 0 is accepted, a missing one is not.
            if (!p.GetInt("unitId", unitId) || !p.GetInt("onceDoneNum", once)) return false;
            // hadDoneNum is the number that AddTrainSpecial returns, not the onceDoneNum which the
            // page sent.
            call.Success("{\"hadDoneNum\": " + std::to_string(r.AddTrainSpecial(unitId, once)) +
                         "}");
            return true;
        });
}

}  // namespace

// The order of the four calls does not matter, because their keys are all different. Assigning a
// key twice would silently replace the earlier operation, so a new request needs a name not yet in
// the table.
void AddBookQueries(QueryOperationTable& table) {
    AddMenuQueries(table);
    AddBookChoiceQueries(table);
    AddInnerTemplateQueries(table);
    AddPageSupportQueries(table);
}

}  // namespace tav::bridge
