/*
 * Gives the contest pages their shared lookups and checks. Grade names are matched against one
 * table, package and picture names are reduced to a single path component before a path is built
 * from them, and activity addresses are compared by host. PictureOf produces the values that the
 * two SetPicture overloads write out. The source of sample draws is the only state kept here, and
 * it is separate for each thread.
 */
#include "pages/contest/contest_support.h"

#include <array>
#include <cstdlib>
#include <random>

#include "common/file_util.h"
#include "common/settings/program_settings.h"
#include "common/string_util.h"
#include "common/time_util.h"
#include "pages/exam/exam_support.h"
#include "pages/template_page.h"
#include "tavurin/runner/tav_runner.h"

namespace tavcontest {

namespace {

// The name is UTF-8 and is converted for each comparison; number and code must describe the same
// grade.
struct GradeEntry {
    const char* nameUtf8;
    int number;
    const char* code;
};

constexpr std::array<GradeEntry, 12> kGrades{{
    {"一年级", 1, "g1"},
    {"二年级", 2, "g2"},
    {"三年级", 3, "g3"},
    {"四年级", 4, "g4"},
    {"五年级", 5, "g5"},
    {"六年级", 6, "g6"},
    {"七年级", 7, "g7"},
    {"八年级", 8, "g8"},
    {"九年级", 9, "g9"},
    {"高一", 10, "g10"},
    {"高二", 11, "g11"},
    {"高三", 12, "g12"},
}};

// Compares whole names in the system code page. The pointer leads into the constant table, so it
// stays valid and must not be freed; null means no such grade.
const GradeEntry* FindGrade(const std::string& gradeAnsi) {
    if (gradeAnsi.empty()) return nullptr;
    for (const GradeEntry& g : kGrades)
        if (tavpages::Ansi(g.nameUtf8) == gradeAnsi) return &g;
    return nullptr;
}

// The host of an http or https address, lower case; empty for any other text.
std::string HostOf(const std::string& url) {
    std::string rest;
    if (url.compare(0, 7, "http://") == 0)
        rest = url.substr(7);
    else if (url.compare(0, 8, "https://") == 0)
        rest = url.substr(8);
    else
        return "";
    const size_t end = rest.find_first_of("/?#:");
    std::string host = rest.substr(0, end);
    if (host.find('@') != std::string::npos) return "";  // no credentials in front of a host
    // The cast to unsigned char is needed because tolower is undefined for the negative values a
    // plain char can have.
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return host;
}

thread_local SampleRandom tSampleRandom;

}  // namespace

void SetThreadSampleRandom(SampleRandom source) { tSampleRandom = std::move(source); }

int SampleDraw() {
    if (tSampleRandom) return tSampleRandom();
    // Seeded once on a thread's first draw without a source of its own, then continued. The
    // remainder brings the generator's numbers into 0..32767.
    thread_local std::minstd_rand generator{std::random_device{}()};
    return static_cast<int>(generator() % 32768u);
}

std::string ActivityPackageName(const std::string& resPath) {
    const size_t slash = resPath.find_last_of("\\/");
    std::string name = slash == std::string::npos ? resPath : resPath.substr(slash + 1);
    // The cut comes before the name check on purpose of order: "...zip" shrinks to ".." and is
    // then refused. "x/unit7.zip" gives "unit7", and a path that ends in a slash gives an empty
    // name.
    if (name.size() > 4 &&
        (name.find(".zip") != std::string::npos || name.find(".ZIP") != std::string::npos))
        name.resize(name.size() - 4);
    if (name.empty() || name == "." || name == ".." || !tavexam::IsPackageFileName(name)) return "";
    return name;
}

// The name is joined without a check, so it must already be a single folder name. The empty result
// keeps an empty name from pointing at the folder that holds all packages.
std::string ActivityPackageFolder(const TavRunner& runner, const std::string& name) {
    return name.empty() ? std::string()
                        : runner.GetAppDir() + "unit_zip_dl/AcitivityRes/" + name + "/";
}

std::string ActivityPackagePrefix(const std::string& name) {
    return "../unit_zip_dl/AcitivityRes/" + name + "/";
}

// The fallback must not be null, since a string is built from it.
std::string Setting(const std::string& value, const char* fallback) {
    return value.empty() ? fallback : value;
}

int GradeNumber(const std::string& gradeAnsi) {
    const GradeEntry* g = FindGrade(gradeAnsi);
    return g ? g->number : 0;
}

std::string GradeCode(const std::string& gradeAnsi) {
    const GradeEntry* g = FindGrade(gradeAnsi);
    return g ? g->code : "";
}

StagePicture PictureOf(const TavRunner& runner, const std::string& img) {
    StagePicture pic;
    if (img.empty()) return pic;
    std::string full = img;
    if (full.find("http://") == std::string::npos && full.find("https://") == std::string::npos)
        full = runner.GetServerBaseUrl() + full;
    const size_t slash = full.find_last_of("\\/");
    const std::string name = slash == std::string::npos ? full : full.substr(slash + 1);
    // The cached name must stay a plain file name inside the cache folder.
    const bool plainName =
        !name.empty() && name != "." && name != ".." && tavexam::IsPackageFileName(name);
    // Only looked up on disk if the name passed the test above.
    const std::string cached = runner.GetAppDir() + "activity_img_dl/" + name;
    // Set even when the file is not cached yet; hasPic tells whether it can be shown. For
    // "up/a.png" it is "../activity_img_dl/a.png".
    pic.local = plainName ? tavexam::HtmlText("../activity_img_dl/" + name) : std::string();
    // A cached file that is not a picture counts as missing, and the page then gets the web
    // address instead.
    if (plainName && FileUtil::FileExists(cached) && FileUtil::IsImageFile(cached)) {
        pic.hasPic = true;
    } else {
        pic.web = tavexam::HtmlText(full);
    }
    return pic;
}

void SetPicture(tmpl::row& row, const StagePicture& pic, const char* prefix) {
    const std::string p(prefix);
    tmpl::row_var(row, p + "HAS_PIC") = pic.hasPic;
    tmpl::row_var(row, p + "IMG_LOCAL") = pic.local;
    tmpl::row_var(row, p + "IMG_WEB") = pic.web;
}

void SetPicture(tmpl::template_file& file, const StagePicture& pic, const char* prefix) {
    const std::string p(prefix);
    file.get_var(p + "HAS_PIC") = pic.hasPic;
    file.get_var(p + "IMG_LOCAL") = pic.local;
    file.get_var(p + "IMG_WEB") = pic.web;
}

bool IsEventAddress(const std::string& url) { return TavRunner::IsActivityEventAddress(url); }

bool IsAllowedActivityAddress(const TavRunner& runner, const std::string& url) {
    const std::string host = HostOf(url);
    // An empty host must be refused first, or it would match a base address that has no host
    // either.
    if (host.empty()) return false;
    // Whole hosts are compared, so a subdomain of an accepted host does not match.
    return host == HostOf(TavRunner::ActivityEventPagePrefix()) ||
           host == HostOf(runner.GetServerBaseUrl());
}

std::string Timeline(const std::string& startMillis, const std::string& endMillis) {
    return TimeUtil::FormatMillisAsDate(startMillis) + "-" +
           TimeUtil::FormatMillisAsDate(endMillis);
}

}  // namespace tavcontest
