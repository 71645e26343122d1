#include "pages/playlist_pages.h"

#include <rapidjson/document.h>

#include "common/file_util.h"
#include "common/string_util.h"
#include "database/sql.h"
#include "database/table_definitions.h"
#include "pages/page_json.h"
#include "tavurin/runner/tav_runner.h"

namespace {

std::string TextOf(const sql::Record& record, const char* column) {
    const sql::Value* v = record.getValue(column);
    return v ? StringUtil::Utf8ToAnsi(v->asString()) : std::string();
}

// A path inside the unit folder: relative, without ".." steps, so an entry cannot point the
// player at files elsewhere.
bool StaysInFolder(const std::string& path) {
    if (path.empty() || path.front() == '/' || path.front() == '\\') return false;
    for (const std::string& step : StringUtil::Split(path, "/", false)) {
        for (const std::string& part : StringUtil::Split(step, "\\", false)) {
            if (part == "..") return false;
        }
    }
    return true;
}

int32_t IntOf(const sql::Record& record, const char* column) {
    const sql::Value* v = record.getValue(column);
    return v ? static_cast<int32_t>(v->asInteger()) : 0;
}

}  // namespace

std::string RightPlaylistPage::Render(const std::string&) {
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    try {
        sql::Database& db = TavRunner::Get()->OpenUserDatabase();
        if (db.isOpen()) {
            sql::Table table(db.handle(), "tav_playlist", tabledef::tav_playlist);
            if (table.exists() && table.open() && table.recordCount() > 0) {
                tmpl::loop rows;
                for (int i = 0; i < table.recordCount(); ++i) {
                    tmpl::row row;
                    tmpl::row_var(row, "PLAYLIST_ID") = TextOf(*table.getRecord(i), "playListId");
                    tmpl::row_var(row, "PLAYLIST_NAME") =
                        TextOf(*table.getRecord(i), "playListName");
                    rows.push_back(std::move(row));
                }
                file.get_var("PLAYLIST_INFO") = rows;
            }
        }
    } catch (const sql::Exception&) {
        // The page shows what was set before the error.
    }
    return Output(file);
}

std::string PopPlaylistPage::Render(const std::string& query) {
    const QueryParams params = ParseQuery(query);
    const std::string& listId = tavpages::Param(params, "playListId");
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    file.get_var("_CALLER_") = tavpages::Param(params, "caller");
    if (listId.empty()) return Output(file);

    TavRunner& runner = *TavRunner::Get();
    try {
        sql::Database& db = runner.OpenUserDatabase();
        if (!db.isOpen()) return Output(file);
        sql::Table lists(db.handle(), "tav_playlist", tabledef::tav_playlist);
        if (!lists.exists() || !lists.open("playListId = ?", sql::Values{listId}) ||
            lists.recordCount() == 0) {
            return Output(file);
        }
        file.get_var("PLAYLIST_ID") = listId;
        file.get_var("PLAYLIST_NAME") = TextOf(*lists.getRecord(0), "playListName");

        sql::Table entries(db.handle(), "tav_playwavlist", tabledef::tav_playwavlist);
        if (!entries.exists()) return Output(file);
        rapidjson::Document array(rapidjson::kArrayType);
        auto& alloc = array.GetAllocator();
        if (entries.open("playListId = ?", sql::Values{listId})) {
            const std::string unitRoot = runner.GetAppDir() + "unit_zip_dl/";
            for (int i = 0; i < entries.recordCount(); ++i) {
                const sql::Record& r = *entries.getRecord(i);
                const int32_t keyId = IntOf(r, "_ID");
                const int32_t unitId = IntOf(r, "unitId");
                const int32_t type = IntOf(r, "type");
                const std::string wavUrl = TextOf(r, "wavUrl");
                std::string name;
                std::string content;
                if (!runner.FindUnitTypeContent(unitId, type, name, content)) continue;
                std::string label = name;
                if (type == 0) label = tavpages::Ansi("[单词]") + name;
                if (type == 1) label = tavpages::Ansi("[课文]") + name;
                if (!StaysInFolder(wavUrl)) continue;
                const std::string unitPath =
                    std::to_string(type) + "/" + std::to_string(unitId) + "/" + wavUrl;
                if (!FileUtil::FileExists(unitRoot + unitPath)) continue;
                rapidjson::Value entry(rapidjson::kObjectType);
                entry.AddMember("title", rapidjson::Value(label + "-" + content, alloc), alloc);
                entry.AddMember("artist", rapidjson::Value("", alloc), alloc);
                entry.AddMember("wav", rapidjson::Value("../unit_zip_dl/" + unitPath, alloc),
                                alloc);
                entry.AddMember("keyId", rapidjson::Value(std::to_string(keyId), alloc), alloc);
                array.PushBack(entry, alloc);
            }
        }
        file.get_var("PLAYLIST_DATAS") = tavpages::json::WriteForScript(array);
    } catch (const sql::Exception&) {
        // The variables set before the error stay.
    }
    return Output(file);
}
