/*
 * Renders the extended dubbing page, where the pupil picks a role and each line carries its own
 * text, sound and score. Render collects the request values in an ExtContent and adds the roles
 * from a service or from the stored task, then the last result. Only then does it call
 * FillExtContent, which relies on those fields being complete. That step builds the line records
 * from the pupil's saved work if there is any, otherwise from the package's data.json, and
 * RoleOptions gathers the selectable roles along the way. Texts are handled as ANSI once they
 * leave the JSON.
 */
#include "pages/dubbing/dubbing_ext_page.h"

#include <rapidjson/document.h>

#include <cstdlib>
#include <optional>
#include <vector>

#include "common/file_util.h"
#include "common/json_text.h"
#include "common/string_util.h"
#include "database/sql_database.h"
#include "database/stores/dubbing_store.h"
#include "pages/dubbing/dubbing_exercise_page.h"
#include "pages/dubbing/dubbing_support.h"
#include "pages/exam/exam_support.h"
#include "pages/page_json.h"
#include "pages/stored_results.h"
#include "tavurin/httpclient/httpclient_cartoon.h"
#include "tavurin/runner/tav_runner.h"

using tavexam::HtmlText;
using tavexam::QueryText;

namespace {

// Holds two ways to name a resource. A non-empty fileId selects the activity resource with resId;
// otherwise unitNo and typeNo identify a unit package. The role texts are lists separated by
// semicolons.
struct ExtContent {
    int32_t taskNo = 0;
    int32_t unitNo = 0;
    int32_t typeNo = 0;
    int32_t resId = 0;
    std::string fileId;
    std::string activity;
    std::string serverRoles;
    std::string taskRoles;
    std::string sendState;
    std::string resultUuid;
    double score = 0;
};

// The text stays in UTF-8 here, and each caller converts it. A missing or non-string member reads
// as empty.
std::string Utf8Of(const rapidjson::Value& o, const char* name) {
    auto it = o.FindMember(name);
    return it != o.MemberEnd() && it->value.IsString()
               ? std::string(it->value.GetString(), it->value.GetStringLength())
               : std::string();
}
// A number written as a string reads as 0, which matters for the unit match in Render: "unitId":
// "7" does not match unit 7.
int32_t IntOf(const rapidjson::Value& o, const char* name) {
    auto it = o.FindMember(name);
    return it != o.MemberEnd() && it->value.IsInt() ? it->value.GetInt() : 0;
}
// Accepts a number in either notation, so 2.5 and "2.5" both give 2.5. Text that does not start
// with a number gives 0.
double NumberOf(const rapidjson::Value& o, const char* name) {
    auto it = o.FindMember(name);
    if (it == o.MemberEnd()) return 0;
    if (it->value.IsNumber()) return it->value.GetDouble();
    if (it->value.IsString()) return std::atof(it->value.GetString());
    return 0;
}

// The role options: which form, the rows so far and the roles already offered.
class RoleOptions {
  public:
    // Chooses one of three forms. For an activity with roles "A;B;A" the options are A and B, and
    // the heading is the saved role or else A. For type 42 the heading is the full task text, with
    // the first role in UNIT_NAME1, and the saved role is not used. In the remaining case the list
    // opens with the all-roles entry and grows through Record.
    RoleOptions(tmpl::template_file& file, const ExtContent& c, bool saved,
                const std::string& savedRole)
        : file_(file) {
        const std::string all = tavpages::Ansi("全部角色");
        if (c.activity == "1" || c.activity == "2") {
            const std::vector<std::string> pieces = StringUtil::Split(c.serverRoles, ";", true);
            file_.get_var("UNIT_NAME") = HtmlText(saved ? savedRole : pieces.front());
            for (const std::string& p : pieces) Add(p);
        } else if (c.typeNo == 42) {
            const std::vector<std::string> pieces = StringUtil::Split(c.taskRoles, ";", true);
            file_.get_var("UNIT_NAME") = HtmlText(c.taskRoles);
            file_.get_var("UNIT_NAME1") = HtmlText(pieces.front());
            for (const std::string& p : pieces) Add(p);
        } else {
            allRoles_ = true;
            file_.get_var("UNIT_NAME") = HtmlText(saved ? savedRole : all);
            Add(all);
        }
    }
    // A record's role joins the options of the all-roles form the first time it occurs.
    void Record(const std::string& role) {
        // In the other two forms the list is fixed by the service or the task, so a role found
        // only in the records is not offered.
        if (allRoles_) Add(role);
    }
    // To be called after the last Record, because the rows reach the template only here.
    void Finish() {
        file_.get_var("EVAL_SID") = 0;
        file_.get_var("OPTION_INFO") = rows_;
    }

  private:
    // Roles are compared in their raw form and escaped only for the row. Empty names are dropped
    // and the order of first appearance is kept.
    void Add(const std::string& role) {
        if (role.empty()) return;
        for (const std::string& known : added_) {
            if (known == role) return;
        }
        added_.push_back(role);
        tmpl::row row;
        tmpl::row_var(row, "OP_UNIT_NAME") = HtmlText(role);
        rows_.push_back(std::move(row));
    }

    // Held by reference, so the template must outlive this object.
    tmpl::template_file& file_;
    bool allRoles_ = false;
    std::vector<std::string> added_;
    tmpl::loop rows_;
};

// The allocator must belong to the array that receives the record, because RapidJSON moves the
// value in without copying its strings. Role, content and translation are JSON-escaped before the
// array as a whole is serialised; the sound names go in as they are.
rapidjson::Value Record(int32_t senId, double stime, double etime, double duration,
                        int32_t priority, const std::string& mp3, const std::string& role,
                        const std::string& content, const std::string& translation,
                        const std::string& evalWav, double score, tavexam::Alloc& alloc) {
    rapidjson::Value r(rapidjson::kObjectType);
    r.AddMember("senId", senId, alloc);
    r.AddMember("stime", stime, alloc);
    r.AddMember("etime", etime, alloc);
    r.AddMember("duration", duration, alloc);
    r.AddMember("priority", priority, alloc);
    r.AddMember("mp3", tavexam::Str(mp3, alloc), alloc);
    r.AddMember("role", tavexam::Str(StringUtil::JsonStringEscape(role), alloc), alloc);
    r.AddMember("content", tavexam::Str(StringUtil::JsonStringEscape(content), alloc), alloc);
    r.AddMember("translation", tavexam::Str(StringUtil::JsonStringEscape(translation), alloc),
                alloc);
    r.AddMember("evalWav", tavexam::Str(evalWav, alloc), alloc);
    r.AddMember("score", score, alloc);
    return r;
}

void FillExtContent(tmpl::template_file& file, TavRunner& runner, const ExtContent& c) {
    file.get_var("RESULT_SCORE") = c.score;
    file.get_var("RESULT_UUID") = HtmlText(c.resultUuid);
    file.get_var("OBJ_UNIT_SENDWAV") = c.taskNo >= 1 && c.sendState == "Y" ? "Y" : "N";

    // Saved work: stored percent-encoded twice; decoded to UTF-8 so the JSON is read in the
    // encoding it was written in, each text converted on its way into a record.
    std::string savedDetail;
    std::string savedRole;
    {
        // The saved row is keyed by the same choice as the folder below: resource number and file
        // id, or unit number and type as text. Unit 7 of type 41 is looked up as 7 and "41",
        // together with the task number.
        const bool byFile = !c.fileId.empty();
        const std::optional<tavstore::DubTempRow> saved =
            tavstore::DubbingStore(runner.OpenUserDatabase())
                .FindDubTemp(byFile ? c.resId : c.unitNo,
                             byFile ? StringUtil::AnsiToUtf8(c.fileId) : std::to_string(c.typeNo),
                             c.taskNo);
        if (saved) {
            // Undoes the two encodings in turn: "%2541" becomes "%41" and then "A". The code page
            // matters in the second pass, where the real bytes appear: UTF-8 for the JSON, ANSI
            // for the role shown in the heading.
            const auto twice = [](const std::string& text, unsigned codePage) {
                return StringUtil::UrlDecode(StringUtil::UrlDecode(text, StringUtil::kCodePageUtf8),
                                             codePage);
            };
            savedDetail = twice(saved->detailList, StringUtil::kCodePageUtf8);
            savedRole = twice(saved->role, StringUtil::kCodePageAcp);
        }
    }

    const std::string root = runner.GetAppDir() + "unit_zip_dl";
    // Without the download folder neither the media, the roles nor JSON_DETAIL are set, even when
    // saved work was found. The result markers above remain.
    if (!FileUtil::IsDirectory(root)) return;
    // An activity resource lies in a folder named by its file id, one level below.
    const bool byFile = !c.fileId.empty();
    // The file id comes from the request and becomes part of a path, so one that is not a single
    // folder name must not be used for reading. Nothing is then loaded from disk and no media link
    // is built, but saved work can still fill the records.
    const bool folderOk = !byFile || FileUtil::IsSingleComponent(c.fileId);
    const std::string folder = byFile ? root + "/AcitivityRes/" + c.fileId + "/"
                                      : tavexam::UnitFolder(runner, c.typeNo, c.unitNo);
    const std::string linkBase = byFile
                                     ? "tavapp://webapps/unit_zip_dl/AcitivityRes/" + c.fileId + "/"
                                     : tavexam::MediaPrefix(c.typeNo, c.unitNo);
    rapidjson::Document doc;
    const bool loaded = folderOk && tavexam::LoadJsonObject(folder + "data.json", doc);
    if (loaded) {
        auto cartoon = doc.FindMember("cartoon");
        if (cartoon != doc.MemberEnd() && cartoon->value.IsObject()) {
            tavdub::SetCartoonMedia(file, cartoon->value, linkBase);
        }
    }
    // Stays an empty array when neither source gives lines, so the marker at the end still
    // receives valid JSON.
    rapidjson::Document records(rapidjson::kArrayType);
    auto& alloc = records.GetAllocator();
    if (!savedDetail.empty()) {
        rapidjson::Document saved;
        tavjson::Parse(saved, savedDetail.c_str(), savedDetail.size());
        if (!saved.HasParseError() && saved.IsArray()) {
            RoleOptions options(file, c, true, savedRole);
            for (const rapidjson::Value& e : saved.GetArray()) {
                if (!e.IsObject()) continue;
                const std::string role = StringUtil::Utf8ToAnsi(Utf8Of(e, "role"));
                // Saved times are already in seconds and are taken over unchanged, without the
                // length correction applied to package lines. The recorded sound and the score of
                // each line come back as well.
                records.PushBack(
                    Record(IntOf(e, "senId"), NumberOf(e, "stime"), NumberOf(e, "etime"),
                           NumberOf(e, "duration"), IntOf(e, "priority"),
                           StringUtil::Utf8ToAnsi(Utf8Of(e, "mp3")), role,
                           StringUtil::Utf8ToAnsi(Utf8Of(e, "content")),
                           StringUtil::Utf8ToAnsi(Utf8Of(e, "translation")),
                           StringUtil::Utf8ToAnsi(Utf8Of(e, "evalWav")), NumberOf(e, "score"),
                           alloc),
                    alloc);
                options.Record(role);
            }
            options.Finish();
        }
    } else if (loaded) {
        auto details = doc.FindMember("detailList");
        if (details != doc.MemberEnd() && details->value.IsArray()) {
            RoleOptions options(file, c, false, "");
            // End of the line before, used when a line's own times give no usable length. It
            // starts at 0, so the first line is then measured from the beginning of the film.
            double previousEnd = 0;
            for (const rapidjson::Value& d : details->value.GetArray()) {
                if (!d.IsObject()) continue;
                const std::string role = StringUtil::Utf8ToAnsi(Utf8Of(d, "role"));
                const double start = tavdub::LineSeconds(Utf8Of(d, "startTime"));
                const double end = tavdub::LineSeconds(Utf8Of(d, "endTime"));
                double length = tavdub::LineSeconds(Utf8Of(d, "duration"));
                // The length may not exceed the span from start to end: 10 to 12 with a duration
                // of 3 gives 2. If that span is zero or negative, the time since the previous
                // line's end is used: start and end 12 after a line ending at 9 gives 3.
                if (end - start < length)
                    length = end - start > 0 ? end - start : end - previousEnd;
                // Also catches an unreadable duration, which arrives as -1. A line from 10 to 10.3
                // lasting 0.3 after one ending at 9 gets 1.3.
                if (length < 0.5) length = end - previousEnd;
                // Must follow both corrections, which still need the end of the line before.
                previousEnd = end;
                records.PushBack(
                    Record(IntOf(d, "senId"), start, end, length, IntOf(d, "priority"),
                           StringUtil::Utf8ToAnsi(Utf8Of(d, "audioUrl")), role,
                           StringUtil::Utf8ToAnsi(Utf8Of(d, "content")),
                           StringUtil::Utf8ToAnsi(Utf8Of(d, "translation")), "", 0.0, alloc),
                    alloc);
                options.Record(role);
            }
            options.Finish();
        }
    }
    file.get_var("JSON_DETAIL") = tavpages::json::WriteForScript(records);
}

}  // namespace

std::string PopDubbingExtIfmPage::Render(const std::string& query) {
    TavRunner& runner = this->runner();
    const QueryParams params = ParseQuery(query);
    auto raw = [&params](const char* name) -> const std::string& {
        return tavpages::Param(params, name);
    };
    auto param = [&params](const char* name) { return QueryText(tavpages::Param(params, name)); };
    // Both sets of identifiers are read here whichever applies, since FillExtContent decides
    // between them by the file id.
    ExtContent c;
    c.resId = tavpages::AtoiText(raw("resId"));
    c.fileId = raw("fileId");
    c.unitNo = tavpages::AtoiText(raw("unitId"));
    c.typeNo = tavpages::AtoiText(raw("unitType"));
    c.taskNo = tavpages::AtoiText(raw("objId"));
    c.activity = raw("activity");

    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    // The request wins over the runner's mode, which gives 0 for real-time evaluation and 1
    // otherwise.
    int evalState = runner.IsRealTimeEvalMode() ? 0 : 1;
    if (!raw("evalState").empty()) evalState = tavpages::AtoiText(raw("evalState"));
    file.get_var("RES_GROUP_ID") = tavpages::AtoiText(raw("resGroupId"));
    file.get_var("RES_ID") = c.resId;
    file.get_var("FILE_ID") = param("fileId");
    file.get_var("UPLOAD_AUDIO") = tavpages::AtoiText(raw("uploadAudio"));
    file.get_var("SHOW_SCORE") = tavpages::AtoiText(raw("showScore"));
    file.get_var("CHARTOON_NAME") = HtmlText(StringUtil::UrlUnescapeNonReserved(raw("name")));
    file.get_var("RES_URL") = param("resUrl");
    file.get_var("PARAM_DATA") = param("paramData");
    file.get_var("SERVICE_URL") = param("serviceUrl");
    file.get_var("UNIT_ID") = param("unitId");
    file.get_var("UNIT_TYPE") = param("unitType");
    file.get_var("OBJ_ID") = param("objId");
    file.get_var("BOOK_TYPE") = param("bookType");
    file.get_var("BOOK_ID") = param("bookId");
    file.get_var("LESSON_ID") = param("lessonId");
    file.get_var("EVAL_STATE") = evalState;
    file.get_var("HW_OLDCANTOON") = c.typeNo == 41 ? 1 : 0;

    std::string stamp = runner.NewUniqueTimeStamp();
    // Activity 1 asks for the roles by resource number, activity 2 by unit number. If the request
    // fails the role text stays empty, and the page is still built.
    if (c.activity == "1" || c.activity == "2") {
        httpclient_getCartoonDubRoles request(runner.GetServerBaseUrl());
        request.setParams(stamp, c.activity == "1" ? c.resId : c.unitNo);
        if (request.doPost() && request.isSuccess()) c.serverRoles = request.getData();
    }
    // Here ataskType alone decides the kind of stored result; a value other than 42 counts as 41.
    const int32_t actionType = raw("ataskType") == "42" ? 42 : 41;
    file.get_var("DISP_TITLE") = "";

    if (c.taskNo > 0) {
        sql::Database& db = runner.OpenUserDatabase();
        if (const auto task = tavpages::StoredTask(db, c.taskNo)) {
            c.sendState = task->sendDat;
            // Only type 42 takes its roles from the task, so for other types the text is left
            // empty and the search is skipped.
            const std::string text = c.typeNo == 42 ? task->unitList : std::string();
            rapidjson::Document doc;
            if (!text.empty()) tavjson::Parse(doc, text.c_str(), text.size());
            if (!text.empty() && !doc.HasParseError() && doc.IsArray()) {
                for (const rapidjson::Value& u : doc.GetArray()) {
                    // Number and type must both match, since the same number may occur under
                    // another type. The first match ends the search, and its paramData holds the
                    // role list.
                    if (!u.IsObject() || IntOf(u, "unitId") != c.unitNo ||
                        IntOf(u, "unitType") != c.typeNo) {
                        continue;
                    }
                    c.taskRoles = StringUtil::Utf8ToAnsi(Utf8Of(u, "paramData"));
                    break;
                }
            }
        }
        if (const auto r = tavpages::FirstStoredResult(db, {.objId = c.taskNo,
                                                            .unitId = c.unitNo,
                                                            .type = c.typeNo,
                                                            .actionType = actionType})) {
            // Without a stored result the identifier stays empty and the score 0. The ascore value
            // of the request is not consulted on this page.
            c.resultUuid = StringUtil::Utf8ToAnsi(r->resultUuid);
            c.score = r->fraction;
        }
    }

    // Has to come after the service call and the database reads, whose results it uses for the
    // role options and the score markers.
    FillExtContent(file, runner, c);

    // An absent value becomes "0" for these three markers, while those in the table below pass
    // through as given.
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
