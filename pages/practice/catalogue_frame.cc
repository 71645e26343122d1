/*
 * Shared plumbing for the catalogue pages: it maps grade names to ids, finds cached book covers,
 * fetches catalogue lists from the server and fills package and result markers. A list request
 * builds its client object, sets its parameters with a new time stamp and ends in Finish, which
 * posts it and fills a CatalogueReply. For covers, LookUpCover fills a Cover and SetCover then
 * writes it into the template. Apart from the constant grade table no state is kept here; the
 * runner supplies folders, hosts and databases. Grade names and reply text are handled in the
 * system code page, while JSON is parsed as UTF-8.
 */
#include "pages/practice/catalogue_frame.h"

#include "common/file_util.h"
#include "common/json_text.h"
#include "common/string_util.h"
#include "database/stores/catalogue_store.h"
#include "pages/exam/exam_support.h"
#include "pages/page_json.h"
#include "pages/template_page.h"
#include "tavurin/httpclient/httpclient_book.h"
#include "tavurin/runner/tav_runner.h"

namespace tavpractice {

namespace js = tavpages::json;

namespace {

// stage is the id of the first grade of the same school stage: 1002 and 1003 both carry 1001, and
// 1012 carries 1010.
struct Grade {
    const char* name;
    int id;
    int stage;
};
constexpr Grade kGrades[] = {{"一年级", 1001, 1001}, {"二年级", 1002, 1001}, {"三年级", 1003, 1001},
                             {"四年级", 1004, 1004}, {"五年级", 1005, 1004}, {"六年级", 1006, 1004},
                             {"七年级", 1007, 1007}, {"八年级", 1008, 1007}, {"九年级", 1009, 1007},
                             {"高一", 1010, 1010},   {"高二", 1011, 1010},   {"高三", 1012, 1010}};

// The table's names are converted for each comparison because the argument is in the system code
// page. The pointer returned refers to the static table, so it stays valid; null means an unknown
// name.
const Grade* FindGrade(const std::string& gradeAnsi) {
    for (const Grade& g : kGrades) {
        if (gradeAnsi == tavpages::Ansi(g.name)) return &g;
    }
    return nullptr;
}

// folder is appended to the program folder for the check on disk; prefix is what the page's
// picture address starts with. Both must name the same directory.
struct CoverPlace {
    const char* folder;
    const char* prefix;
};

CoverPlace PlaceOf(CoverKind kind) {
    switch (kind) {
        case CoverKind::kBook:
            return {"activity_img_dl/book/", "../activity_img_dl/book/"};
        case CoverKind::kBookExt:
            return {"activity_img_dl/bookext/", "../activity_img_dl/bookext/"};
        case CoverKind::kPhonics:
            return {"activity_img_dl/phonics/", "../activity_img_dl/phonics/"};
        case CoverKind::kNone:
            return {"", ""};
        case CoverKind::kTopic:
            // kTopic leaves the switch for the return below, which also serves as the result for a
            // value outside the enumeration.
            break;
    }
    return {"activity_img_dl/topic/", "../activity_img_dl/topic/"};
}

std::string Stamp(TavRunner& runner) {
    std::string stamp = runner.NewUniqueTimeStamp();
    return stamp;
}

// Shared end of the list requests; the parameters must be set before it runs. On a failed post or
// an unsuccessful reply `out` is left untouched, so callers pass a fresh CatalogueReply. A reply
// that does not parse still has ok and text set, but data stays null and size() gives 0.
template <class Request>
void Finish(Request& request, CatalogueReply& out) {
    if (!request.doPost() || !request.isSuccess()) return;
    out.ok = true;
    out.text = request.getResult();
    // data points into out.doc, so it is usable only while that document lives and is not parsed
    // again.
    if (tavexam::ParseReply(out.text, out.doc)) out.data = js::Array(out.doc, "data");
}

}  // namespace

int GradeId(const std::string& gradeAnsi) {
    const Grade* g = FindGrade(gradeAnsi);
    return g ? g->id : 0;
}

int StageId(const std::string& gradeAnsi) {
    const Grade* g = FindGrade(gradeAnsi);
    return g ? g->stage : 0;
}

void LookUpCover(const TavRunner& runner, CoverKind kind, const std::string& address,
                 Cover& cover) {
    // hasPic is set to true on a hit but not reset on a miss, so `cover` should come in freshly
    // constructed.
    if (address.empty()) return;
    const std::string name = StringUtil::GetFileNameFromPath(address);
    // Only a plain file name can name a cached cover; the name also goes into an address.
    if (name.empty() || name == "." || name == ".." || !tavexam::IsPackageFileName(name)) return;
    const CoverPlace place = PlaceOf(kind);
    const std::string path = runner.GetAppDir() + place.folder + name;
    cover.local = place.prefix + name;
    // Existence alone is not enough: a directory or a file that is no image counts as a miss, and
    // the page then gets the web address too.
    if (FileUtil::FileExists(path) && !FileUtil::IsDirectory(path) && FileUtil::IsImageFile(path)) {
        cover.hasPic = true;
        cover.web.clear();
    } else {
        cover.web = address;
    }
}

void SetCover(tmpl::template_file& file, const Cover& cover, const std::string& prefix) {
    file.get_var(prefix + "_HAS_PIC") = cover.hasPic;
    file.get_var(prefix + "_IMG_LOCAL") = tavexam::HtmlText(cover.local);
    file.get_var(prefix + "_IMG_WEB") = tavexam::HtmlText(cover.web);
}

std::string AbsoluteAddress(const TavRunner& runner, const std::string& address) {
    if (address.find("http://") != std::string::npos) return address;
    return runner.GetServerBaseUrl() + address;
}

void RequestBookList(TavRunner& runner, int gradeId, int bookType, int filterExercise,
                     int filterAudio, CatalogueReply& out) {
    httpclient_getBookList request(runner.GetServerBaseUrl());
    runner.GetSessionKey();
    request.setParams(Stamp(runner), gradeId, bookType, filterExercise, filterAudio);
    Finish(request, out);
}

void RequestLessonList(TavRunner& runner, int bookId, CatalogueReply& out) {
    httpclient_getLessonList request(runner.GetServerBaseUrl());
    request.setParams(Stamp(runner), bookId);
    Finish(request, out);
}

void RequestLessonPartList(TavRunner& runner, int lessonId, int unitType, CatalogueReply& out) {
    httpclient_getLessonPartList request(runner.GetServerBaseUrl());
    request.setParams(Stamp(runner), lessonId, unitType);
    Finish(request, out);
}

std::string ReplyText(const rapidjson::Value& record, const char* name) {
    return tavexam::AnsiText(record, name);
}

bool HasReplyText(const rapidjson::Value& record, const char* name) {
    return js::HasText(record, name);
}

std::string PackageHost(const TavRunner& runner) {
    std::string host = runner.GetResourceHost();
    // pop_back on an empty string is undefined, hence the check.
    if (!host.empty()) host.pop_back();
    return host;
}

void SetUnitPackage(tmpl::row& row, const TavRunner& runner, const std::string& host,
                    int32_t unitType, int32_t unitId, const std::string& packagePath) {
    tmpl::row_var(row, "UNIT_ZIPFILE") = tavexam::HtmlText(host + packagePath);
    tmpl::row_var(row, "UNIT_ZIP_STATUS") =
        runner.IsUnitZipFileReady(unitType, unitId) ? "already_zipfile" : "none_zipfile";
}

const char* ResultFlag(const tmpl::loop& rows) { return rows.empty() ? "noresult" : ""; }

std::set<int32_t> WordExBookIds(TavRunner& runner) {
    std::set<int32_t> ids;
    // Ids are narrowed to 32 bits to match the ids the pages read from JSON; the set drops
    // repeats.
    for (int64_t id : tavstore::CatalogueStore(runner.OpenSystemDatabase()).WordExBookIds())
        ids.insert(static_cast<int32_t>(id));
    return ids;
}

bool ParseAnsiJson(const std::string& ansi, rapidjson::Document& doc) {
    const std::string utf8 = StringUtil::AnsiToUtf8(ansi);
    tavjson::Parse(doc, utf8.c_str(), utf8.size());
    // True means only that the text is well-formed. Callers still check for an array before they
    // walk it.
    return !doc.HasParseError();
}

std::string WordExFolder(const std::string& zipFile) {
    std::string path = StringUtil::Replace(zipFile, "/", "\\", true);
    // "/a/b.zip" becomes "\a\b.zip" and then "\a\b". The length check keeps a bare ".zip" from
    // shrinking to nothing.
    if (path.size() > 4 &&
        (path.find(".zip") != std::string::npos || path.find(".ZIP") != std::string::npos)) {
        path.resize(path.size() - 4);
    }
    return path;
}

}  // namespace tavpractice
