/*
 * Both pages read the play lists from the per-user database and turn stored UTF-8 texts into
 * code-page text for their templates. The player page goes on to look up each entry's unit through
 * the runner, keeps the entries whose sound file exists on disk, and hands them over as one JSON
 * array for a script. It returns early at each lookup that finds nothing, so the variables set up
 * to that point tell how far it came.
 */
#include "pages/playlist_pages.h"

#include <rapidjson/document.h>

#include "common/file_util.h"
#include "common/string_util.h"
#include "database/stores/playlist_store.h"
#include "pages/page_json.h"
#include "tavurin/runner/tav_runner.h"

namespace {

using tavpages::Ansi;

// A path inside the unit folder: relative, without ".." steps, so an entry cannot point the
// player at files elsewhere.
bool StaysInFolder(const std::string& path) {
    // An empty path would name the unit folder itself, and a leading slash or backslash marks a
    // rooted path.
    if (path.empty() || path.front() == '/' || path.front() == '\\') return false;
    // Split at both kinds of separator, because either can divide steps on Windows: "a\..\b.mp3"
    // is refused, while "a..b.mp3" passes since only a whole step of ".." counts.
    for (const std::string& step : StringUtil::Split(path, "/", false)) {
        for (const std::string& part : StringUtil::Split(step, "\\", false)) {
            if (part == "..") return false;
        }
    }
    return true;
}

}  // namespace

void SetPlaylistInfo(tmpl::template_file& file, TavRunner& runner,
                     const std::function<std::string(const std::string&)>& show) {
    const std::vector<tavstore::PlaylistRow> lists =
        tavstore::PlaylistStore(runner.OpenUserDatabase()).Lists();
    if (lists.empty()) return;
    tmpl::loop rows;
    for (const tavstore::PlaylistRow& list : lists) {
        tmpl::row row;
        tmpl::row_var(row, "PLAYLIST_ID") = show(list.playListId);
        tmpl::row_var(row, "PLAYLIST_NAME") = show(list.playListName);
        rows.push_back(std::move(row));
    }
    file.get_var("PLAYLIST_INFO") = rows;
}

std::string RightPlaylistPage::Render(const std::string&) {
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    SetPlaylistInfo(file, runner(), [](const std::string& utf8) { return Ansi(utf8); });
    return Output(file);
}

std::string PopPlaylistPage::Render(const std::string& query) {
    const QueryParams params = ParseQuery(query);
    const std::string& listId = tavpages::Param(params, "playListId");
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    file.get_var("_CALLER_") = tavpages::Param(params, "caller");
    if (listId.empty()) return Output(file);

    TavRunner& runner = this->runner();
    tavstore::PlaylistStore store(runner.OpenUserDatabase());
    const std::optional<std::string> name = store.ListName(listId);
    // An unknown list id leaves PLAYLIST_ID and PLAYLIST_NAME unset; the caller is already filled
    // in.
    if (!name) return Output(file);
    file.get_var("PLAYLIST_ID") = listId;
    file.get_var("PLAYLIST_NAME") = Ansi(*name);

    const std::optional<std::vector<tavstore::PlaylistEntryRow>> entries = store.Entries(listId);
    // No result here leaves PLAYLIST_DATAS unset, whereas a list whose entries are all skipped
    // below still writes "[]".
    if (!entries) return Output(file);
    rapidjson::Document array(rapidjson::kArrayType);
    auto& alloc = array.GetAllocator();
    const std::string unitRoot = runner.GetAppDir() + "unit_zip_dl/";
    for (const tavstore::PlaylistEntryRow& e : *entries) {
        const int32_t keyId = static_cast<int32_t>(e.id);
        const int32_t unitId = static_cast<int32_t>(e.unitId);
        const int32_t type = static_cast<int32_t>(e.type);
        const std::string wavUrl = Ansi(e.wavUrl);
        std::string unitName;
        std::string content;
        if (!runner.FindUnitTypeContent(unitId, type, unitName, content)) continue;
        std::string label = unitName;
        // Types 0 and 1 get a prefix, other types the bare unit name. Type 0 with name "Unit 1"
        // and content "apple" gives the title "[单词]Unit 1-apple".
        if (type == 0) label = tavpages::Ansi("[单词]") + unitName;
        if (type == 1) label = tavpages::Ansi("[课文]") + unitName;
        if (!StaysInFolder(wavUrl)) continue;
        // One relative path serves both the disk check and the page's link: type 1, unit 205 and
        // "a.mp3" give "1/205/a.mp3".
        const std::string unitPath =
            std::to_string(type) + "/" + std::to_string(unitId) + "/" + wavUrl;
        if (!FileUtil::FileExists(unitRoot + unitPath)) continue;
        rapidjson::Value entry(rapidjson::kObjectType);
        entry.AddMember("title", rapidjson::Value(label + "-" + content, alloc), alloc);
        entry.AddMember("artist", rapidjson::Value("", alloc), alloc);
        entry.AddMember("wav", rapidjson::Value("../unit_zip_dl/" + unitPath, alloc), alloc);
        entry.AddMember("keyId", rapidjson::Value(std::to_string(keyId), alloc), alloc);
        // PushBack moves the entry into the array, so it must have all its members by now.
        array.PushBack(entry, alloc);
    }
    file.get_var("PLAYLIST_DATAS") = tavpages::json::WriteForScript(array);
    return Output(file);
}
