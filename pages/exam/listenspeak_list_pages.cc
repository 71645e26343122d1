// The listen-speak exam catalogue: category tabs, one category's papers and the history of
// papers taken.
#include <cctype>
#include <chrono>
#include <map>

#include "common/des_cipher.h"
#include "common/file_util.h"
#include "common/string_util.h"
#include "pages/exam/exam_support.h"
#include "pages/exam/listenspeak_exam_pages.h"
#include "pages/page_json.h"
#include "tavurin/httpclient/httpclient_lists.h"
#include "tavurin/runner/tav_runner.h"

namespace js = tavpages::json;

namespace {

// The history is asked page by page; a server that keeps announcing pages is not followed
// past these bounds, so a render always ends.
constexpr int kMaxHistoryPages = 50;
// The clock is read only after a page has been handled, so a request under way is not cut short
// and a render can outlast the budget by the length of one request.
constexpr std::chrono::seconds kHistoryBudget{60};

// One tab row: class, name and link of a category object.
tmpl::row TabRow(const rapidjson::Value& category, bool first, const std::string& linkTail,
                 std::string& link) {
    // The link goes back through `link` as well as into the row, because both callers also need
    // the first tab's address. With id 12 and the tail "&second=2" it reads
    // listenspeakexam_ifm.tpl?paramData=12&second=2.
    tmpl::row row;
    tmpl::row_var(row, "UNIT_CATEGORYLIST_CLASS") = first ? "active" : "";
    if (js::HasText(category, "name")) {
        tmpl::row_var(row, "UNIT_CATEGORYLISTNAME") =
            tavexam::HtmlText(tavexam::AnsiText(category, "name"));
    }
    // Cleared first, so that an empty `link` after the call reliably means that the category had
    // no usable id.
    link.clear();
    const auto it = category.IsObject() ? category.FindMember("id") : category.MemberEnd();
    // Only a 32-bit integer id makes a link; an id given as text leaves the tab without an
    // address.
    if (category.IsObject() && it != category.MemberEnd() && it->value.IsInt()) {
        link = "listenspeakexam_ifm.tpl?paramData=" + std::to_string(it->value.GetInt()) + linkTail;
        tmpl::row_var(row, "UNIT_CATEGORYLIST_URL") = link;
    }
    return row;
}

// Guards the `category["id"]` access in the list page: RapidJSON's operator[] requires an object
// that has the member, and GetInt requires an integer.
bool HasIntId(const rapidjson::Value& v) {
    if (!v.IsObject()) return false;
    const auto it = v.FindMember("id");
    return it != v.MemberEnd() && it->value.IsInt();
}

// An odd number of digits is refused, since two digits make a byte: "1a2" fails and "1a2b" passes.
// Empty text passes too, so callers get true for a missing value.
bool IsHexText(const std::string& text) {
    for (char c : text) {
        // isxdigit is undefined for negative values other than EOF, which a plain char from the
        // upper half of a code page can be; hence the cast.
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return text.size() % 2 == 0;
}

// The cells a paper item gives both the unit list and the history.
void CommonPaperCells(tmpl::row& row, const rapidjson::Value& item, int stage) {
    const double recent = js::Number(item, "recentScore");
    const double recentAll = js::Number(item, "recentAllScore");
    tmpl::row_var(row, "UNIT_NAME") = tavexam::HtmlText(tavexam::AnsiText(item, "name"));
    tmpl::row_var(row, "UNIT_TYPE") = stage;
    tmpl::row_var(row, "UNIT_ID") = js::Int(item, "id");
    tmpl::row_var(row, "UNIT_IS_OPEN") = 1;
    tmpl::row_var(row, "UNIT_ZIPFILE") = tavexam::HtmlText(tavexam::AnsiText(item, "zipUrl"));
    tmpl::row_var(row, "UNIT_RECENTSCORE") = tavexam::ScoreText(recent);
    tmpl::row_var(row, "UNIT_RECENTALLSCORE") = tavexam::ScoreText(recentAll);
    // The ratio is a percentage: 45 of 60 gives 75. A zero full mark makes this floating-point
    // division yield NaN or infinity, so ScoreClass has to cope with values that are not finite.
    tmpl::row_var(row, "UNIT_ALLSCORE_TYPE") = tavexam::ScoreClass(recent * 100.0 / recentAll);
}

}  // namespace

std::string ListenspeakexamListPage::Render(const std::string& /*query*/) {
    TavRunner& runner = this->runner();
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    // The children are emptied before the reply is looked at, so the early return below cannot
    // leave tabs of an earlier reply for ListenspeakexamIfmPage to show.
    runner.SetListenSpeakCategoryChildren({});
    const std::string stored = runner.GetListenSpeakCategoryReply();
    rapidjson::Document reply;
    // `categories` points into `reply`, which must therefore outlive the loop. A reply that does
    // not parse or has no "data" array still renders the page, only without any tab, the history
    // tab included.
    const rapidjson::Value* categories =
        tavexam::ParseReply(stored, reply) ? js::Array(reply, "data") : nullptr;
    if (!categories) return Output(file);

    std::map<int, std::string> children;
    tmpl::loop rows;
    bool first = true;
    for (const rapidjson::Value& category : categories->GetArray()) {
        std::string link;
        rows.push_back(TabRow(category, first, "", link));
        if (first && !link.empty()) file.get_var("UNIT_CATEGORY0_URL") = link;
        first = false;
        // A category without an integer id is filed under 0. emplace keeps the first entry for a
        // key, so of two categories with the same id, or two without one, only the first one's
        // children are kept.
        const int id = HasIntId(category) ? category["id"].GetInt() : 0;
        std::string text;
        const rapidjson::Value* list = js::Array(category, "children");
        if (list && !list->Empty()) {
            // The list is wrapped as {"children": [...]} so that the category page can run it
            // through the same ParseReply and array lookup as a server reply. It is copied with
            // the wrapper's allocator because the original belongs to `reply`, which is read here
            // through const references.
            rapidjson::Document wrapper(rapidjson::kObjectType);
            tavexam::Alloc& a = wrapper.GetAllocator();
            wrapper.AddMember("children", rapidjson::Value(*list, a), a);
            text = js::Write(wrapper);
        }
        // Kept in the system code page, like the reply it came from.
        children.emplace(id, StringUtil::Utf8ToAnsi(text));
    }
    runner.SetListenSpeakCategoryChildren(std::move(children));
    file.get_var("UNIT_CATEGORYLIST_PARAM") = rows;
    // The history tab is no category of the reply, so its cells are variables of the file and not
    // a row of the loop. Its class is empty because the first category starts as the active tab.
    file.get_var("UNIT_CATEGORYLIST_CLASS_") = "";
    file.get_var("UNIT_CATEGORYLISTNAME_") = tavpages::Ansi("训练记录");
    file.get_var("UNIT_CATEGORYLIST_URL_") = "listenspeakexamhistory_ifm.tpl";
    return Output(file);
}

// Nothing is requested from the server here. The tabs come from the children that
// ListenspeakexamListPage left in the runner and the papers from the runner's stored pages, so
// both have to be in place before this render to appear.
std::string ListenspeakexamIfmPage::Render(const std::string& query) {
    TavRunner& runner = this->runner();
    const QueryParams params = ParseQuery(query);
    const std::string& paramData = tavpages::Param(params, "paramData");
    const std::string& second = tavpages::Param(params, "second");
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    // Opening a category from the top row drops the stored papers. The tab links built below carry
    // "&second=2", so following one of them keeps the pages.
    if (second.empty()) runner.SetListenSpeakPaperPages({});
    file.get_var("UNIT_PARAMDATA") = tavexam::QueryText(paramData);
    file.get_var("UNIT_PARAMSECOND") = tavexam::QueryText(second);

    bool shown = false;
    tmpl::loop tabs;
    std::string firstLink;
    // `it` points into this local map, so it stays valid whatever happens to the runner's own map
    // later in the render.
    const std::map<int, std::string> children = runner.GetListenSpeakCategoryChildren();
    const auto it = children.find(tavpages::AtoiText(paramData));
    if (it != children.end()) {
        rapidjson::Document doc;
        const rapidjson::Value* list =
            tavexam::ParseReply(it->second, doc) ? js::Array(doc, "children") : nullptr;
        if (list) {
            // An unknown category or one with no children leaves this false, which hides the tab
            // row and leaves the first address empty.
            shown = !list->Empty();
            bool first = true;
            for (const rapidjson::Value& child : list->GetArray()) {
                std::string link;
                tabs.push_back(TabRow(child, first, "&second=2", link));
                if (first) firstLink = link;
                first = false;
            }
        }
    }
    file.get_var("UNIT_CATEGORYLIST_PARAM") = tabs;
    file.get_var("UNIT_CATEGORY0_URL") = firstLink;
    file.get_var("UNIT_CATEGORYLIST_DISPLAY") = shown ? "display:block" : "display:none";
    file.get_var("UNIT_CATEGORYLIST_DISPLAYTYPE") = shown;

    const int stage = tavexam::StageCode(runner.GetCurUserGradeName());
    tmpl::loop papers;
    // A page that does not parse, or has no "dataList", is passed over, so one bad page does not
    // hide the papers of the others.
    for (const auto& [page, text] : runner.GetListenSpeakPaperPages()) {
        rapidjson::Document doc;
        if (!tavexam::ParseReply(text, doc)) continue;
        const rapidjson::Value* data = js::Object(doc, "data");
        const rapidjson::Value* items = data ? js::Array(*data, "dataList") : nullptr;
        if (!items) continue;
        for (const rapidjson::Value& item : items->GetArray()) {
            if (!item.IsObject()) continue;
            tmpl::row row;
            CommonPaperCells(row, item, stage);
            // The unpacking key stays in the process; the page gets a marker that the package
            // download resolves.
            const std::string cipher = tavexam::AnsiText(item, "encryptKey");
            const std::string key =
                IsHexText(cipher) ? DesCipher::DecryptFromHex(cipher) : std::string();
            // The key is passed on under the same stage and id that the row carries in UNIT_TYPE
            // and UNIT_ID. An empty key is passed on as well; the row then gets an empty cell in
            // place of the marker.
            runner.RememberPackageKey(stage, js::Int(item, "id"), key);
            tmpl::row_var(row, "UNIT_ZIPPARASEXT") =
                key.empty() ? "" : TavRunner::kPackageKeyMarker;
            tmpl::row_var(row, "UNIT_SUBMITEVALMODE") = js::Int(item, "submitEvalMode");
            const std::string folder = tavexam::UnitFolder(runner, stage, js::Int(item, "id"));
            // The item's version takes part in this check, whereas the history page below asks
            // only whether the folder exists.
            tmpl::row_var(row, "UNIT_ZIP_STATUS") =
                tavexam::PaperPackageCurrent(folder, js::Text(item, "version")) ? "already_zipfile"
                                                                                : "none_zipfile";
            // The raw text is kept because the status cells below test it for emptiness. In the
            // encoded cell a space becomes %20 after the first pass and %2520 after the second.
            const std::string temp = js::Text(item, "tempQuestionContent");
            // Encoded twice as script's encodeURIComponent would, for the page decodes it so;
            // read as UTF-8 up to a zero byte first, so that malformed bytes go as U+FFFD and
            // cannot make the page's decoding throw.
            const std::string once = StringUtil::UrlEscapeComponent(
                StringUtil::WideToUtf8(StringUtil::Utf8ToWide(temp)), StringUtil::kUrlScriptKept);
            // The encoding keeps "'" and "(" ")"; the quote is encoded as well so that the
            // text stays inert wherever the page puts it (decoding gives the same text).
            tmpl::row_var(row, "UNIT_TEMPQUESTIONCONTENT") = tavexam::QueryText(
                StringUtil::UrlEscapeComponent(once, StringUtil::kUrlScriptKept));
            tmpl::row_var(row, "UNIT_TEMPACTIONID") = js::Int(item, "tempActionId");
            // A paper scored 0 of 40 still counts as taken, because its full mark is not zero, and
            // so does an unscored paper with saved content. Only a paper with none of the three
            // gets "none_test" and an empty UNIT_TEMP_STATUS; the others get one of the two
            // savetemp values.
            const bool neverTaken = js::Number(item, "recentScore") == 0.0 &&
                                    js::Number(item, "recentAllScore") == 0.0 && temp.empty();
            tmpl::row_var(row, "UNIT_TEMP_STATUS") =
                neverTaken ? "" : (temp.empty() ? "none_savetemp" : "already_savetemp");
            tmpl::row_var(row, "UNIT_NOTEST_STATUS") = neverTaken ? "none_test" : "";
            papers.push_back(std::move(row));
        }
    }
    file.get_var("UNIT_INFO") = papers;
    return Output(file);
}

std::string ListenspeakexamhistoryIfmPage::Render(const std::string& /*query*/) {
    TavRunner& runner = this->runner();
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    const int stage = tavexam::StageCode(runner.GetCurUserGradeName());
    // The steady clock is used so that a change of the system time cannot stretch or cut the
    // budget.
    const auto deadline = std::chrono::steady_clock::now() + kHistoryBudget;

    tmpl::loop papers;
    int total = 0;
    for (int page = 1; page <= kMaxHistoryPages; ++page) {
        httpclient_getPaperHistoryList request(runner.GetServerBaseUrl());
        std::string stamp = runner.NewUniqueTimeStamp();
        request.setParams(stamp, page);
        // A failed request ends the loop but keeps the rows gathered so far, so the page then
        // shows a shorter history and not an error.
        if (!request.doPost() || !request.isSuccess()) break;
        // The page count is taken from the first reply only. With a total of 3 the loop asks for
        // pages 1, 2 and 3; with 0 it stops after page 1.
        if (page == 1) total = request.getTotalPage();
        rapidjson::Document doc;
        const rapidjson::Value* data =
            tavexam::ParseReply(request.getResult(), doc) ? js::Object(doc, "data") : nullptr;
        const rapidjson::Value* items = data ? js::Array(*data, "dataList") : nullptr;
        if (items) {
            for (const rapidjson::Value& item : items->GetArray()) {
                if (!item.IsObject()) continue;
                tmpl::row row;
                CommonPaperCells(row, item, stage);
                const std::string folder = tavexam::UnitFolder(runner, stage, js::Int(item, "id"));
                tmpl::row_var(row, "UNIT_ZIP_STATUS") =
                    FileUtil::IsDirectory(folder) ? "already_zipfile" : "none_zipfile";
                const int32_t evalStatus = js::Int(item, "evalStatus");
                tmpl::row_var(row, "UNIT_EVALSTATUS") = evalStatus;
                tmpl::row_var(row, "UNIT_EVALSTATUS_TYPE") = evalStatus == 2;
                // A time that is missing or not a 64-bit integer leaves 0, which is formatted like
                // any other value.
                int64_t millis = 0;
                const auto t = item.FindMember("resultTime");
                if (t != item.MemberEnd() && t->value.IsInt64()) millis = t->value.GetInt64();
                tmpl::row_var(row, "UNIT_RESULT_TIME") = tavexam::LocalTimeOfMillis(millis);
                tmpl::row_var(row, "UNIT_RESULT_ID") = js::Int(item, "resultId");
                papers.push_back(std::move(row));
            }
        }
        // Tested after the rows are added, so a page already fetched is never thrown away. A page
        // without a "dataList" adds no rows but does not stop the loop.
        if (page >= total || std::chrono::steady_clock::now() >= deadline) break;
    }
    file.get_var("UNIT_INFO") = papers;
    return Output(file);
}
