/*
 * Fills the templates of the contest pop-ups from their query strings. Each Render method parses
 * the query, opens its template, runs PrepareTemplate on it and lets SetKeys copy the listed keys
 * to their markers before Output makes the page. Values the program knows itself, such as the
 * user's id or name, come from the runner and not from the query. The inner dubbing page goes
 * further: it finds the activity package named by the file id, reads its data.json and turns the
 * clip and its dialogue into markers and a record list for the page's script.
 */
#include "pages/contest/contest_popup_pages.h"

#include <rapidjson/document.h>

#include "common/file_util.h"
#include "common/string_util.h"
#include "common/time_util.h"
#include "pages/contest/contest_support.h"
#include "pages/exam/exam_support.h"
#include "pages/page_json.h"
#include "pages/playlist_pages.h"
#include "tavurin/runner/tav_runner.h"

namespace js = tavpages::json;
using tavexam::HtmlText;
using tavexam::QueryText;

namespace {

// How a query key reaches its marker: as the query text (kept inert in the page) or read as
// an integer.
enum class Kind { Text, Integer };

// One row of a page's table. The marker must match the spelling in that page's template, and this
// differs between pages: "resGroupId" fills RESGROUP_ID in some and RES_GROUP_ID in others. The
// kind differs too, so a table copied to another page needs checking row by row.
struct KeyMarker {
    const char* key;
    const char* marker;
    Kind kind;
};

// The table is taken as an array reference so that N is deduced and a row can be added without
// keeping a count. Integer rows assign a number to the marker; text rows pass through QueryText
// first, because the value comes from the query and lands in the page.
template <size_t N>
void SetKeys(tmpl::template_file& file, const QueryParams& params, const KeyMarker (&keys)[N]) {
    for (const KeyMarker& k : keys) {
        const std::string& value = tavpages::Param(params, k.key);
        if (k.kind == Kind::Integer)
            file.get_var(k.marker) = tavpages::AtoiText(value);
        else
            file.get_var(k.marker) = QueryText(value);
    }
}

}  // namespace

std::string PopKydsreadingPage::Render(const std::string& query) {
    static constexpr KeyMarker kKeys[] = {
        {"caller", "_CALLER_", Kind::Text},
        {"stageId", "STAGE_ID", Kind::Text},
        {"activityId", "ACTIVITY_ID", Kind::Text},
        {"resGroupId", "RESGROUP_ID", Kind::Text},
        {"resId", "RES_ID", Kind::Text},
        {"uploadAudio", "UPLOAD_AUDIO", Kind::Integer},
        {"showScore", "SHOW_SCORE", Kind::Integer},
    };
    const QueryParams params = ParseQuery(query);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    SetKeys(file, params, kKeys);
    // The callback runs HtmlText over the texts that SetPlaylistInfo hands it, so the encoding of
    // the playlists is chosen here by the page.
    SetPlaylistInfo(file, runner(), [](const std::string& utf8) { return HtmlText(utf8); });
    return Output(file);
}

std::string PopKydsreadingLevel2Page::Render(const std::string& query) {
    // Two keys more than the outer reading page, fileId and cId; the playlists are not set here.
    static constexpr KeyMarker kKeys[] = {
        {"caller", "_CALLER_", Kind::Text},
        {"fileId", "FILE_ID", Kind::Text},
        {"cId", "CLAUSE_ID", Kind::Text},
        {"stageId", "STAGE_ID", Kind::Text},
        {"activityId", "ACTIVITY_ID", Kind::Text},
        {"resGroupId", "RESGROUP_ID", Kind::Text},
        {"resId", "RES_ID", Kind::Text},
        {"uploadAudio", "UPLOAD_AUDIO", Kind::Integer},
        {"showScore", "SHOW_SCORE", Kind::Integer},
    };
    const QueryParams params = ParseQuery(query);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    SetKeys(file, params, kKeys);
    return Output(file);
}

std::string PopKydsdubbingPage::Render(const std::string& query) {
    // The four ids are read as integers here, while the reading pages pass the same keys on as
    // text. The file id stays text because it is a name and not a number.
    static constexpr KeyMarker kFirst[] = {
        {"caller", "_CALLER_", Kind::Text},
        {"stageId", "STAGE_ID", Kind::Integer},
        {"activityId", "ACTIVITY_ID", Kind::Integer},
        {"resGroupId", "RES_GROUP_ID", Kind::Integer},
        {"resId", "RES_ID", Kind::Integer},
        {"fileId", "FILE_ID", Kind::Text},
        {"uploadAudio", "UPLOAD_AUDIO", Kind::Integer},
        {"showScore", "SHOW_SCORE", Kind::Integer},
    };
    static constexpr KeyMarker kLast[] = {{"paramData", "PARAM_DATA", Kind::Text}};
    const QueryParams params = ParseQuery(query);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    SetKeys(file, params, kFirst);
    // The name is taken from the signed-in session. It is not the product of QueryText, so it
    // needs its own HtmlText call.
    file.get_var("USER_NAME") = HtmlText(runner().GetCurUserName());
    SetKeys(file, params, kLast);
    return Output(file);
}

std::string PopKydstaotiExPage::Render(const std::string& query) {
    static constexpr KeyMarker kKeys[] = {
        {"caller", "_CALLER_", Kind::Text},        {"paperId", "PAPER_ID", Kind::Text},
        {"score", "STAGESCORE", Kind::Text},       {"stageId", "STAGE_ID", Kind::Text},
        {"activityId", "ACTIVITY_ID", Kind::Text}, {"resGroupId", "RESGROUP_ID", Kind::Text},
    };
    const QueryParams params = ParseQuery(query);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    SetKeys(file, params, kKeys);
    // Always the signed-in user: a "userId" of the query never reaches the page.
    file.get_var("USER_ID") = runner().GetCurUserId();
    return Output(file);
}

std::string PopKydstestAnswerPage::Render(const std::string& query) {
    // The answer's address and result are passed on as text; nothing in this method interprets
    // them.
    static constexpr KeyMarker kKeys[] = {
        {"caller", "_CALLER_", Kind::Text},
        {"stageId", "STAGE_ID", Kind::Integer},
        {"activityId", "ACTIVITY_ID", Kind::Integer},
        {"resGroupId", "RES_GROUP_ID", Kind::Integer},
        {"resId", "RES_ID", Kind::Integer},
        {"fileId", "FILE_ID", Kind::Text},
        {"url", "URL", Kind::Text},
        {"result", "RESULT", Kind::Text},
    };
    const QueryParams params = ParseQuery(query);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    SetKeys(file, params, kKeys);
    return Output(file);
}

// Works in three stages: the query markers, then presets for everything the package may supply,
// then the package's own values over the presets. A missing or unreadable package therefore still
// yields a page, only without clip and dialogue.
std::string PopKydsdubbingIfmPage::Render(const std::string& query) {
    static constexpr KeyMarker kKeys[] = {
        {"caller", "_CALLER_", Kind::Text},
        {"stageId", "STAGE_ID", Kind::Integer},
        {"activityId", "ACTIVITY_ID", Kind::Integer},
        {"resGroupId", "RES_GROUP_ID", Kind::Integer},
        {"resId", "RES_ID", Kind::Integer},
        {"fileId", "FILE_ID", Kind::Text},
        {"uploadAudio", "UPLOAD_AUDIO", Kind::Integer},
        {"showScore", "SHOW_SCORE", Kind::Integer},
        {"paramData", "PARAM_DATA", Kind::Text},
    };
    const QueryParams params = ParseQuery(query);
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    SetKeys(file, params, kKeys);
    // Presets that must be set before the early return below. The title and the record time are
    // replaced later if the package has them; the record time stays 3 when there is no music file
    // or its length cannot be measured.
    file.get_var("RESULT_SCORE") = 0.0;
    file.get_var("RESULT_UUID") = "";
    file.get_var("DISP_TITLE") = "";
    file.get_var("RECORD_TIME") = 3;
    TavRunner& runner = this->runner();
    // The arguments go in the order activity, then stage, both read as integers from the same
    // query keys that filled the markers.
    file.get_var("STAGE_IS_JOINED") =
        runner.IsUserJoined(tavpages::AtoiText(tavpages::Param(params, "activityId")),
                            tavpages::AtoiText(tavpages::Param(params, "stageId")));
    if (!FileUtil::IsDirectory(runner.GetAppDir() + "unit_zip_dl")) return Output(file);

    // The file id names one package folder and nothing else.
    const std::string& fileId = tavpages::Param(params, "fileId");
    // The id becomes part of a path, so it must be a single folder name. "unit7" can pass, while
    // "a/b", "..\\x" and even "a..b" are refused, the last because ".." is not accepted at any
    // position.
    const bool plainFolder = !fileId.empty() && fileId.find_first_of("\\/") == std::string::npos &&
                             fileId.find("..") == std::string::npos &&
                             tavexam::IsPackageFileName(fileId);
    // A refused id gives an empty folder, which is the signal below to skip the package
    // altogether.
    const std::string folder = plainFolder ? tavcontest::ActivityPackageFolder(runner, fileId) : "";
    // Built from the id even when that was refused, but used only inside the block that needs a
    // non-empty folder. The folder name must be spelled as in ActivityPackageFolder, or the page
    // and the file checks would look in different places.
    const std::string base = "tavapp://webapps/unit_zip_dl/AcitivityRes/" + fileId + "/";
    rapidjson::Document doc;
    rapidjson::Document records(rapidjson::kArrayType);
    // Every record is built with the allocator of the records document, which has to outlive them
    // until they are written at the end.
    tavexam::Alloc& alloc = records.GetAllocator();
    if (!folder.empty() && tavexam::LoadJsonObject(folder + "data.json", doc)) {
        if (const rapidjson::Value* cartoon = js::Object(doc, "cartoon")) {
            const std::string video = tavexam::AnsiText(*cartoon, "video");
            const std::string music = tavexam::AnsiText(*cartoon, "bgMusic");
            const std::string picture = tavexam::AnsiText(*cartoon, "previewImg");
            // Names from data.json are joined to the folder, so a name that is not a plain package
            // file name is treated as if it were absent.
            const auto fileName = [](const std::string& name) {
                return tavexam::IsPackageFileName(name) ? name : std::string();
            };
            file.get_var("DATE_PLAYMP3") = HtmlText(fileName(music));
            file.get_var("DATE_PLAYMP4") = HtmlText(fileName(video));
            file.get_var("DATE_PLAYJPG") = HtmlText(tavexam::PackageAddress(base, picture));
            // With no usable video name the address stops at the package folder. Otherwise the
            // name is escaped as one URL component, since it may hold characters that have a
            // meaning in an address.
            file.get_var("DATE_PLAYMP4URL") =
                fileName(video).empty() ? base : base + StringUtil::UrlEscapeComponent(video);
            file.get_var("DISP_TITLE") =
                tavexam::ScriptTitleText(tavexam::AnsiText(*cartoon, "name"));
            file.get_var("EVAL_DAT") = HtmlText(tavexam::AnsiText(*cartoon, "datFile"));
            // The name is tested before the path is built, so only a file of this package is
            // opened and measured.
            if (!fileName(music).empty() && FileUtil::FileExists(folder + music)) {
                const double seconds = FileUtil::GetAudioDuration(folder + music);
                // The fraction is cut off: a clip of 12.9 seconds gives 12. A length of 0 or less
                // keeps the preset.
                if (seconds > 0) file.get_var("RECORD_TIME") = static_cast<int>(seconds);
            }
        }
        if (const rapidjson::Value* lines = js::Array(doc, "detailList")) {
            std::string dialogue;
            for (const rapidjson::Value& line : lines->GetArray()) {
                static const rapidjson::Value kEmpty(rapidjson::kObjectType);
                // An entry that is not an object is read as an empty one instead of being skipped,
                // so paragraph n and record n keep belonging to the same entry.
                const rapidjson::Value& l = line.IsObject() ? line : kEmpty;
                // Role and content are encoded one by one, because the tags around them must stay
                // markup. Role "Tom" with content "Hi" gives "<p>Tom:Hi</p>".
                dialogue += "<p>" + HtmlText(tavexam::AnsiText(l, "role")) + ":" +
                            HtmlText(tavexam::AnsiText(l, "content")) + "</p>";
                rapidjson::Value rec(rapidjson::kObjectType);
                rec.AddMember("senId", js::Int(l, "senId"), alloc);
                rec.AddMember(
                    "stime", TimeUtil::ParseMinSecMillis(tavexam::AnsiText(l, "startTime")), alloc);
                rec.AddMember("etime", TimeUtil::ParseMinSecMillis(tavexam::AnsiText(l, "endTime")),
                              alloc);
                rec.AddMember("duration",
                              TimeUtil::ParseMinSecMillis(tavexam::AnsiText(l, "duration")), alloc);
                rec.AddMember("priority", js::Int(l, "priority"), alloc);
                // An empty slot in each record. The literal is referenced and not copied by
                // RapidJSON, which is fine for a string constant but would not be for a local
                // buffer.
                rec.AddMember("mp3", "", alloc);
                // PushBack moves the record into the array and leaves rec null, so it must come
                // after the last AddMember.
                records.PushBack(rec, alloc);
            }
            // Already encoded piece by piece above; another HtmlText here would show the tags as
            // text.
            file.get_var("DATE_DUBBINGTXT") = dialogue;
            file.get_var("EVAL_SID") = 0;
        }
    }
    // Written outside the package block so that the script gets an array, if an empty one, when no
    // dialogue was read.
    file.get_var("JSON_MP3RECS") = js::WriteForScript(records);
    return Output(file);
}
