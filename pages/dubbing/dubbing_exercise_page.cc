/*
 * Renders the inner page of one dubbing exercise by setting template markers from three sources in
 * turn: the request, the pupil's database and the unit's package folder. Render classifies the
 * task's packages first, because the flag this leaves in the runner helps choose between the
 * data.json and the list.xml form. It then gathers a DubbingContent, lets ReadStoredResult add the
 * send state and score, and passes it to FillDubbingContent, which hands over to one of the two
 * form fillers. Package texts arrive as UTF-8 and are converted to ANSI before they reach a
 * marker. SetCartoonMedia and LineSeconds also serve the extended dubbing page.
 */
#include "pages/dubbing/dubbing_exercise_page.h"

#include <rapidjson/document.h>
#include <taglib/audioproperties.h>
#include <taglib/mpegfile.h>

#include <cstdlib>
#include <filesystem>
#include <pugixml.hpp>
#include <system_error>

#include "common/file_util.h"
#include "common/json_text.h"
#include "common/string_util.h"
#include "common/time_util.h"
#include "pages/dubbing/dubbing_support.h"
#include "pages/exam/exam_support.h"
#include "pages/homework_rules.h"
#include "pages/page_json.h"
#include "pages/stored_results.h"
#include "tavurin/audio/mp3_file_encoder.h"
#include "tavurin/runner/tav_runner.h"

using tavexam::HtmlText;
using tavexam::QueryText;

namespace {

// Gives an empty string for a missing member and for one of another type, so callers need no check
// of their own. The explicit length keeps a text with an embedded null whole.
std::string Utf8Member(const rapidjson::Value& object, const char* name) {
    auto it = object.FindMember(name);
    if (it == object.MemberEnd() || !it->value.IsString()) return "";
    return std::string(it->value.GetString(), it->value.GetStringLength());
}

// Only a JSON integer within 32 bits counts: 7 gives 7, while "7" in quotes, 7.5 or a missing
// member gives 0.
int32_t IntMember(const rapidjson::Value& object, const char* name) {
    auto it = object.FindMember(name);
    return it != object.MemberEnd() && it->value.IsInt() ? it->value.GetInt() : 0;
}

// Rounding to three decimals keeps binary noise out of the JSON: "1:02.345" becomes 62.345.
double Seconds(const std::string& utf8) {
    return NumberUtil::RoundTo(TimeUtil::ParseMinSecMillis(StringUtil::Utf8ToAnsi(utf8)), 3);
}

// A package file name under the unit link base; the bare base for a name that is not one.
std::string PackageLink(const std::string& base, const std::string& name) {
    return tavexam::IsPackageFileName(name) ? HtmlText(base + name) : HtmlText(base);
}

// Sets RECORD_TIME from the length of an audio file in the package, when there is one.
void SetRecordTime(tmpl::template_file& file, const std::string& path) {
    // Without a readable file the marker keeps the value Render gave it before. The directory test
    // matters because an existing path need not be a file.
    if (!FileUtil::FileExists(path) || FileUtil::IsDirectory(path)) return;
    const int seconds = tavdub::AudioSeconds(path);
    if (seconds >= 0) file.get_var("RECORD_TIME") = seconds;
}

// Returns false only for a soundtrack name that is not a single path component, or for an absent
// soundtrack whose extension is neither mp3 nor wav. A data.json that does not load is no failure:
// the page then gets an empty record list.
bool FillFromDataJson(tmpl::template_file& file, const std::string& folder,
                      const std::string& linkBase, int32_t answerMode) {
    rapidjson::Document doc;
    const bool loaded = tavexam::LoadJsonObject(folder + "data.json", doc);
    // Declared outside the loaded branch so that JSON_MP3RECS receives an array in either case.
    // Values added below must use this document's allocator, since they live inside it until it is
    // written.
    rapidjson::Document records(rapidjson::kArrayType);
    auto& alloc = records.GetAllocator();
    if (loaded) {
        auto cartoon = doc.FindMember("cartoon");
        std::string bgMusic;
        if (cartoon != doc.MemberEnd() && cartoon->value.IsObject()) {
            tavdub::SetCartoonMedia(file, cartoon->value, linkBase);
            bgMusic = StringUtil::Utf8ToAnsi(Utf8Member(cartoon->value, "bgMusic"));
        }
        // An empty name means the cartoon has no soundtrack. It must be skipped here, as the
        // folder joined with an empty name is the folder itself.
        if (!bgMusic.empty()) {
            // The soundtrack is a file of the package folder itself; a name that would leave it
            // can be neither read nor made.
            if (!FileUtil::IsSingleComponent(bgMusic)) return false;
            const std::string soundtrack = folder + bgMusic;
            if (!FileUtil::FileExists(soundtrack)) {
                // The extension is the text after the last dot and is compared case-sensitively.
                // "tune.v2.mp3" gives "mp3", and the source looked for is then "tune.v2.wav"; a
                // name without a dot gives an empty extension.
                const size_t dot = bgMusic.rfind('.');
                const std::string ext = dot == std::string::npos ? "" : bgMusic.substr(dot + 1);
                if (ext != "mp3" && ext != "wav") return false;
                if (ext == "mp3")
                    tavdub::MakeSoundtrack(folder + bgMusic.substr(0, dot) + ".wav", soundtrack);
            }
            // Measured after the step above, so that an MP3 made just now supplies its length too.
            SetRecordTime(file, soundtrack);
        }
        auto details = doc.FindMember("detailList");
        if (details != doc.MemberEnd() && details->value.IsArray()) {
            std::string dialogue;
            for (const rapidjson::Value& d : details->value.GetArray()) {
                if (!d.IsObject()) continue;
                // Role and content are escaped separately, so the paragraph tags stay markup while
                // a "<" inside a line is shown as text.
                dialogue += "<p>" + HtmlText(StringUtil::Utf8ToAnsi(Utf8Member(d, "role"))) + ":" +
                            HtmlText(StringUtil::Utf8ToAnsi(Utf8Member(d, "content"))) + "</p>";
                rapidjson::Value rec(rapidjson::kObjectType);
                rec.AddMember("senId", IntMember(d, "senId"), alloc);
                rec.AddMember("stime", Seconds(Utf8Member(d, "startTime")), alloc);
                rec.AddMember("etime", Seconds(Utf8Member(d, "endTime")), alloc);
                rec.AddMember("duration", Seconds(Utf8Member(d, "duration")), alloc);
                rec.AddMember("priority", IntMember(d, "priority"), alloc);
                // In answer mode 1 the record keeps its mp3 member but with an empty value, so the
                // page gets no sound for the line.
                const std::string mp3 =
                    answerMode == 1 ? "" : StringUtil::Utf8ToAnsi(Utf8Member(d, "audioUrl"));
                rec.AddMember("mp3", tavexam::Str(mp3, alloc), alloc);
                records.PushBack(rec, alloc);
            }
            file.get_var("DATE_DUBBINGTXT") = dialogue;
            file.get_var("EVAL_SID") = 0;
        }
    }
    file.get_var("JSON_MP3RECS") = tavpages::json::WriteForScript(records);
    return true;
}

// Covers the package form with a single text instead of timed lines, so no records are written. If
// list.xml does not load, the markers keep what they had. A missing element needs no test, because
// pugixml returns an empty text for an absent node.
void FillFromListXml(tmpl::template_file& file, const std::string& folder,
                     const std::string& linkBase) {
    pugi::xml_document doc;
    if (!doc.load_file((folder + "list.xml").c_str())) return;
    const pugi::xml_node root = doc.child("xml");
    const std::string title = StringUtil::Utf8ToAnsi(root.child("partName").text().get());
    const std::string playUrl = StringUtil::Utf8ToAnsi(root.child("playUrl").text().get());
    const std::string wavUrl = StringUtil::Utf8ToAnsi(root.child("wavUrl").text().get());
    file.get_var("DISP_TITLE") = tavexam::ScriptTitleText(title);
    file.get_var("DATE_PLAYMP3") = HtmlText(wavUrl);
    file.get_var("DATE_PLAYMP4") = HtmlText(playUrl);
    file.get_var("DATE_PLAYJPG") =
        PackageLink(linkBase, StringUtil::Utf8ToAnsi(root.child("tnimage").text().get()));
    file.get_var("DATE_PLAYMP4URL") =
        tavexam::IsPackageFileName(playUrl)
            ? HtmlText(linkBase + StringUtil::UrlEscapeComponent(playUrl))
            : HtmlText(linkBase);
    // Only the first item is used. Without one the title and media set above remain, but the text,
    // the evaluation data and the recording time are left alone.
    const pugi::xml_node item = root.child("items").child("item");
    if (!item) return;
    file.get_var("DATE_DUBBINGTXT") =
        HtmlText(StringUtil::Utf8ToAnsi(item.child("content").text().get()));
    file.get_var("EVAL_SID") = 0;
    file.get_var("EVAL_DAT") =
        HtmlText(StringUtil::Utf8ToAnsi(item.child("itemdata").text().get()));
    // The name comes from the package, so it is checked before being joined to the folder for
    // reading.
    if (tavexam::IsPackageFileName(wavUrl)) SetRecordTime(file, folder + wavUrl);
}

// Unit-list classification: the last package address of the task decides the flag.
void ClassifyTaskPackages(TavRunner& runner, int32_t taskNo) {
    // Each unit with a zipFile text overwrites the flag, so the order of the list matters: a
    // standard address followed by an external one leaves it true. A missing task, an unreadable
    // list or a list without such addresses leaves the earlier flag in place.
    const auto task = tavpages::StoredTask(runner.OpenUserDatabase(), taskNo);
    const std::string text = task ? task->unitList : std::string();
    rapidjson::Document doc;
    if (!text.empty()) tavjson::Parse(doc, text.c_str(), text.size());
    if (text.empty() || doc.HasParseError() || !doc.IsArray()) return;
    for (const rapidjson::Value& unit : doc.GetArray()) {
        if (!unit.IsObject()) continue;
        auto zip = unit.FindMember("zipFile");
        if (zip == unit.MemberEnd() || !zip->value.IsString()) continue;
        runner.SetExternalUnitRes(
            tavdub::IsExternalPackageAddress(StringUtil::Utf8ToAnsi(zip->value.GetString())));
    }
}

// The task's send state and the stored result of the unit's part; without a result a package
// of data.json takes the score the page was given (ascore).
void ReadStoredResult(TavRunner& runner, int32_t actionType, const std::string& ascore,
                      tavdub::DubbingContent& content) {
    // The send state is read before the test for stored results, so it is known even when there
    // are none.
    sql::Database& db = runner.OpenUserDatabase();
    if (const auto task = tavpages::StoredTask(db, content.taskNo))
        content.sendState = task->sendDat;
    if (!tavpages::HasStoredResults(db)) return;
    if (const auto r = tavpages::FirstStoredResult(db, {.objId = content.taskNo,
                                                        .unitId = content.unitNo,
                                                        .type = content.typeNo,
                                                        .actionType = actionType})) {
        content.resultUuid = StringUtil::Utf8ToAnsi(r->resultUuid);
        content.score = r->fraction;
    } else if (content.dataJson) {
        // A missing or non-numeric ascore gives 0. The list.xml form does not take this path and
        // keeps the initial score of 0.
        content.score = std::atof(ascore.c_str());
    }
}

}  // namespace

namespace tavdub {

// The video goes out twice: DATE_PLAYMP4 holds the bare name, DATE_PLAYMP4URL the full link with
// the name percent-escaped. A video or picture name that fails the package name test yields the
// bare link base, so no link is built from it.
void SetCartoonMedia(tmpl::template_file& file, const rapidjson::Value& c,
                     const std::string& linkBase) {
    const std::string video = StringUtil::Utf8ToAnsi(Utf8Member(c, "video"));
    file.get_var("DATE_PLAYMP3") = HtmlText(StringUtil::Utf8ToAnsi(Utf8Member(c, "bgMusic")));
    file.get_var("DATE_PLAYMP4") = HtmlText(video);
    file.get_var("DATE_PLAYJPG") =
        PackageLink(linkBase, StringUtil::Utf8ToAnsi(Utf8Member(c, "previewImg")));
    file.get_var("DATE_PLAYMP4URL") =
        tavexam::IsPackageFileName(video)
            ? HtmlText(linkBase + StringUtil::UrlEscapeComponent(video))
            : HtmlText(linkBase);
    file.get_var("DISP_TITLE") =
        tavexam::ScriptTitleText(StringUtil::Utf8ToAnsi(Utf8Member(c, "name")));
    file.get_var("EVAL_DAT") = HtmlText(StringUtil::Utf8ToAnsi(Utf8Member(c, "datFile")));
}

// Opens the file-local conversion to the other dubbing page, so both read line times alike.
double LineSeconds(const std::string& utf8) { return Seconds(utf8); }

bool IsExternalPackageAddress(const std::string& zipFile) {
    if (!HasWebScheme(zipFile)) return false;
    const std::string base = tavpages::homework::StandardResourceBase() + "/zip";
    std::string secure = base;
    if (secure.rfind("http://", 0) == 0) secure.insert(4, "s");
    return zipFile.find(base) == std::string::npos && zipFile.find(secure) == std::string::npos;
}

// The length is cut to whole seconds, so 61.9 seconds gives 61 and a clip under one second gives
// 0, which SetRecordTime still accepts as a length.
int AudioSeconds(const std::string& path) {
    TagLib::MPEG::File mpeg(path.c_str(), true, TagLib::AudioProperties::Average);
    if (!mpeg.isValid() || !mpeg.audioProperties()) return -1;
    return mpeg.audioProperties()->lengthInSeconds();
}

bool MakeSoundtrack(const std::string& wavPath, const std::string& mp3Path) {
    if (!FileUtil::FileExists(wavPath)) return false;
    const tavurin::Mp3EncodeOptions options = tavurin::RecordingMp3Options();
    // The UUID keeps two encodings of one soundtrack from writing to the same temporary file.
    // Lying beside the target, the file can be renamed without a copy between volumes.
    const std::string temporary = mp3Path + "." + TavRunner::CreateUuid() + ".tmp";
    tavurin::Mp3FileEncoder encoder;
    std::error_code ec;
    if (encoder.Encode(wavPath, temporary, options) != tavurin::Mp3FileEncoder::kOk) {
        // A failed encoding may leave a partial file, which is removed here. The error code
        // overload keeps a failing removal from throwing.
        std::filesystem::remove(temporary, ec);
        return false;
    }
    std::filesystem::rename(temporary, mp3Path, ec);
    if (ec) std::filesystem::remove(temporary, ec);
    return !ec;
}

// The result markers come first because they do not depend on the package. Without the download
// folder the page is still valid, so the answer is true, and only the data.json form can return
// false.
bool FillDubbingContent(tmpl::template_file& file, const TavRunner& runner,
                        const DubbingContent& content) {
    file.get_var("RESULT_SCORE") = content.score;
    file.get_var("RESULT_UUID") = HtmlText(content.resultUuid);
    file.get_var("OBJ_UNIT_SENDWAV") = content.taskNo >= 1 && content.sendState == "Y" ? "Y" : "N";
    if (!FileUtil::IsDirectory(runner.GetAppDir() + "unit_zip_dl")) return true;
    const std::string folder = tavexam::UnitFolder(runner, content.typeNo, content.unitNo);
    const std::string linkBase = tavexam::MediaPrefix(content.typeNo, content.unitNo);
    if (content.dataJson) return FillFromDataJson(file, folder, linkBase, content.answerMode);
    FillFromListXml(file, folder, linkBase);
    return true;
}

}  // namespace tavdub

std::string PopDubbingIfmPage::Render(const std::string& query) {
    TavRunner& runner = this->runner();
    const QueryParams params = ParseQuery(query);
    auto raw = [&params](const char* name) -> const std::string& {
        return tavpages::Param(params, name);
    };
    auto param = [&params](const char* name) { return QueryText(tavpages::Param(params, name)); };
    const std::string& unitType = raw("unitType");
    const int32_t taskNo = tavpages::AtoiText(raw("objId"));

    // Must run before dataJson is worked out below, which reads the flag set here. Without a task
    // number the flag keeps its value from an earlier call.
    if ((unitType == "41" || unitType == "42") && taskNo > 0) ClassifyTaskPackages(runner, taskNo);

    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    // Type 131 uses data.json regardless of the flag. Types 41 and 42 use it only for an external
    // package, and other types use list.xml.
    const bool dataJson =
        unitType == "131" || ((unitType == "41" || unitType == "42") && runner.IsExternalUnitRes());
    // Real-time evaluation gives 0, otherwise 1; an evalState in the request overrides both.
    int evalState = runner.IsRealTimeEvalMode() ? 0 : 1;
    if (!raw("evalState").empty()) evalState = tavpages::AtoiText(raw("evalState"));
    const bool cartoon = dataJson && raw("readUsetype") == "1";
    if (dataJson) {
        file.get_var("CHARTOON_NAME") = HtmlText(StringUtil::UrlUnescapeNonReserved(raw("name")));
        file.get_var("RES_URL") = param("resUrl");
        file.get_var("PARAM_DATA") = param("paramData");
        file.get_var("SERVICE_URL") = param("serviceUrl");
        file.get_var("ASCORE") = param("ascore");
    }
    // A cartoon opened this way is identified by cartoonId and the film type, with the task and
    // book markers at zero. Only the marker changes type: the folder is still found through the
    // requested unitType.
    if (cartoon) {
        file.get_var("UNIT_ID") = param("cartoonId");
        file.get_var("UNIT_TYPE") = tavdub::kFilmUnitType;
        for (const char* name : {"OBJ_ID", "BOOK_TYPE", "BOOK_ID", "LESSON_ID", "EVAL_STATE"})
            file.get_var(name) = 0;
    } else {
        file.get_var("UNIT_ID") = param("unitId");
        file.get_var("UNIT_TYPE") = param("unitType");
        file.get_var("OBJ_ID") = param("objId");
        file.get_var("BOOK_TYPE") = param("bookType");
        file.get_var("BOOK_ID") = param("bookId");
        file.get_var("LESSON_ID") = param("lessonId");
        file.get_var("EVAL_STATE") = evalState;
    }
    // Starting values for the content step, which replaces them only when the package supplies a
    // title or a measurable soundtrack. They must therefore be set before FillDubbingContent.
    file.get_var("DISP_TITLE") = "";
    file.get_var("RECORD_TIME") = 3;

    tavdub::DubbingContent content;
    content.dataJson = dataJson;
    content.taskNo = taskNo;
    content.typeNo = tavpages::AtoiText(unitType);
    content.unitNo = tavpages::AtoiText(cartoon ? raw("cartoonId") : raw("unitId"));
    content.answerMode = tavpages::AtoiText(raw("akatonganswerType"));
    // Selects which stored result is looked up. With ataskType 42, a data.json unit uses 42 and a
    // list.xml unit 41, while answer mode 1 replaces either with 0.
    int32_t actionType = dataJson && raw("ataskType") == "42" ? 42 : 41;
    if (content.answerMode == 1) actionType = 0;

    // Without a task nothing is looked up, and the score stays 0 even if ascore was given.
    if (taskNo > 0) ReadStoredResult(runner, actionType, raw("ascore"), content);

    if (!tavdub::FillDubbingContent(file, runner, content)) return "";

    // These three markers read "0" when the request lacks the value, whereas the ones in the table
    // below are passed on as they come.
    auto orZero = [&](const char* marker, const char* name) {
        if (raw(name).empty()) {
            file.get_var(marker) = "0";
        } else {
            file.get_var(marker) = param(name);
        }
    };
    orZero("AOBHID", "aobjId");
    orZero("ATASKTYPE", "ataskType");
    orZero("AUNITID", "aunitId");
    static const std::pair<const char*, const char*> kPassed[] = {
        {"ATASKID", "ataskId"},       {"AUNITTYPE", "aunitType"},    {"AQUESTIONL", "aquestionl"},
        {"AQUESTIONW", "aquestionw"}, {"AZIPFILE", "azipFile"},      {"STAGESCORE", "score"},
        {"STAGE_ID", "stageId"},      {"ACTIVITY_ID", "activityId"}, {"RESGROUP_ID", "resGroupId"},
    };
    for (const auto& [marker, name] : kPassed) file.get_var(marker) = param(name);
    return Output(file);
}
