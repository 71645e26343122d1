#include "pages/contest/contest_popup_pages.h"

#include "database/sql.h"
#include "database/table_definitions.h"
#include "pages/exam/exam_support.h"
#include "tavurin/runner/tav_runner.h"

using tavexam::HtmlText;
using tavexam::QueryText;

namespace {

// How a query key reaches its marker: as the query text (kept inert in the page) or read as
// an integer.
enum class Kind { Text, Integer };

struct KeyMarker {
    const char* key;
    const char* marker;
    Kind kind;
};

template <size_t N>
void SetKeys(tmpl::template_file& file, const QueryParams& params, const KeyMarker (&keys)[N]) {
    for (const KeyMarker& k : keys) {
        const std::string& value = tavpages::Param(params, k.key);
        if (k.kind == Kind::Integer) file.get_var(k.marker) = tavpages::AtoiText(value);
        else file.get_var(k.marker) = QueryText(value);
    }
}

}  // namespace

std::string PopKydsreadingPage::Render(const std::string& query) {
    static constexpr KeyMarker kKeys[] = {
            {"caller", "_CALLER_", Kind::Text},         {"stageId", "STAGE_ID", Kind::Text},
            {"activityId", "ACTIVITY_ID", Kind::Text},  {"resGroupId", "RESGROUP_ID", Kind::Text},
            {"resId", "RES_ID", Kind::Text},            {"uploadAudio", "UPLOAD_AUDIO", Kind::Integer},
            {"showScore", "SHOW_SCORE", Kind::Integer},
    };
    const QueryParams params = ParseQuery(query);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    SetKeys(file, params, kKeys);
    try {
        sql::Database& db = TavRunner::Get()->OpenUserDatabase();
        if (db.isOpen()) {
            sql::Table table(db.handle(), "tav_playlist", tabledef::tav_playlist);
            if (table.exists() && table.open() && table.recordCount() > 0) {
                tmpl::loop rows;
                for (int i = 0; i < table.recordCount(); ++i) {
                    const sql::Record* r = table.getRecord(i);
                    if (!r) continue;
                    const sql::Value* id = r->getValue("playListId");
                    const sql::Value* name = r->getValue("playListName");
                    tmpl::row row;
                    tmpl::row_var(row, "PLAYLIST_ID") = HtmlText(id ? id->asString() : "");
                    tmpl::row_var(row, "PLAYLIST_NAME") = HtmlText(name ? name->asString() : "");
                    rows.push_back(std::move(row));
                }
                file.get_var("PLAYLIST_INFO") = rows;
            }
        }
    } catch (const sql::Exception&) {
        // the list stays unset
    }
    return Output(file);
}

std::string PopKydsreadingLevel2Page::Render(const std::string& query) {
    static constexpr KeyMarker kKeys[] = {
            {"caller", "_CALLER_", Kind::Text},          {"fileId", "FILE_ID", Kind::Text},
            {"cId", "CLAUSE_ID", Kind::Text},            {"stageId", "STAGE_ID", Kind::Text},
            {"activityId", "ACTIVITY_ID", Kind::Text},   {"resGroupId", "RESGROUP_ID", Kind::Text},
            {"resId", "RES_ID", Kind::Text},             {"uploadAudio", "UPLOAD_AUDIO", Kind::Integer},
            {"showScore", "SHOW_SCORE", Kind::Integer},
    };
    const QueryParams params = ParseQuery(query);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    SetKeys(file, params, kKeys);
    return Output(file);
}

std::string PopKydsdubbingPage::Render(const std::string& query) {
    static constexpr KeyMarker kFirst[] = {
            {"caller", "_CALLER_", Kind::Text},          {"stageId", "STAGE_ID", Kind::Integer},
            {"activityId", "ACTIVITY_ID", Kind::Integer}, {"resGroupId", "RES_GROUP_ID", Kind::Integer},
            {"resId", "RES_ID", Kind::Integer},          {"fileId", "FILE_ID", Kind::Text},
            {"uploadAudio", "UPLOAD_AUDIO", Kind::Integer}, {"showScore", "SHOW_SCORE", Kind::Integer},
    };
    static constexpr KeyMarker kLast[] = {{"paramData", "PARAM_DATA", Kind::Text}};
    const QueryParams params = ParseQuery(query);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    SetKeys(file, params, kFirst);
    file.get_var("USER_NAME") = HtmlText(TavRunner::Get()->GetCurUserName());
    SetKeys(file, params, kLast);
    return Output(file);
}

std::string PopKydstaotiExPage::Render(const std::string& query) {
    static constexpr KeyMarker kKeys[] = {
            {"caller", "_CALLER_", Kind::Text},         {"paperId", "PAPER_ID", Kind::Text},
            {"score", "STAGESCORE", Kind::Text},        {"stageId", "STAGE_ID", Kind::Text},
            {"activityId", "ACTIVITY_ID", Kind::Text},  {"resGroupId", "RESGROUP_ID", Kind::Text},
    };
    const QueryParams params = ParseQuery(query);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    SetKeys(file, params, kKeys);
    // Always the signed-in user: a "userId" of the query never reaches the page.
    file.get_var("USER_ID") = TavRunner::Get()->GetCurUserId();
    return Output(file);
}

std::string PopKydstestAnswerPage::Render(const std::string& query) {
    static constexpr KeyMarker kKeys[] = {
            {"caller", "_CALLER_", Kind::Text},          {"stageId", "STAGE_ID", Kind::Integer},
            {"activityId", "ACTIVITY_ID", Kind::Integer}, {"resGroupId", "RES_GROUP_ID", Kind::Integer},
            {"resId", "RES_ID", Kind::Integer},          {"fileId", "FILE_ID", Kind::Text},
            {"url", "URL", Kind::Text},                  {"result", "RESULT", Kind::Text},
    };
    const QueryParams params = ParseQuery(query);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    SetKeys(file, params, kKeys);
    return Output(file);
}
