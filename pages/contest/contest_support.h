#pragma once
// Helpers shared by the contest and activity pages: the pupil's grade number and code, the
// stage picture markers, the event-activity test, the allow-list of activity addresses and
// reading activity rows.
#include <cstdint>
#include <functional>
#include <string>

#include "tmpl/tmpl.h"

class TavRunner;

namespace tavcontest {

// Grade number (1..12) and code ("g1".."g12") of a grade name in the system code page; 0 and
// the empty code for any other name.
int GradeNumber(const std::string& gradeAnsi);
std::string GradeCode(const std::string& gradeAnsi);

// The three picture markers of a stage (or of a unit, with another prefix).
struct StagePicture {
    bool hasPic = false;
    std::string local;  // "../activity_img_dl/<name>"
    std::string web;    // the full address when the cached file is missing
};

// The picture of an activity image address: relative addresses are put behind the server's
// base address; the cached file (in <program folder>activity_img_dl/) is used when it exists
// and is a picture. An empty address gives the preset (false, empty, empty). The texts are
// ready for a quoted attribute.
StagePicture PictureOf(const TavRunner& runner, const std::string& img);
// Writes the picture into a loop row or the page's variables as <prefix>HAS_PIC,
// <prefix>IMG_LOCAL and <prefix>IMG_WEB.
void SetPicture(tmpl::row& row, const StagePicture& pic, const char* prefix = "STAGE_");
void SetPicture(tmpl::template_file& file, const StagePicture& pic, const char* prefix = "STAGE_");

// An activity address that leads to an event page.
bool IsEventAddress(const std::string& url);
// Whether an address decrypted from a query may be used by the page: an http or https address
// whose host is the activity host or the server's host. Anyone who learns the cipher key could
// otherwise hand the page any address.
bool IsAllowedActivityAddress(const TavRunner& runner, const std::string& url);

// "yyyy.MM.d-yyyy.MM.d" of two millisecond texts.
std::string Timeline(const std::string& startMillis, const std::string& endMillis);

// The draws of the sample pages (leaderboard, promotion, record list), each 0..32767. Tests fix
// them for their thread; an empty function restores the thread's own generator.
using SampleRandom = std::function<int()>;
void SetThreadSampleRandom(SampleRandom source);
int SampleDraw();

// The folder name of an activity package: the last path component of its resPath, without a
// trailing ".zip"/".ZIP" part (the last four characters of a name longer than four that holds
// it); empty when the component could leave the package folder ("..", bytes that are not
// allowed in a package file name).
std::string ActivityPackageName(const std::string& resPath);
// <program folder>unit_zip_dl/AcitivityRes/<name>/ ; empty for an empty name.
std::string ActivityPackageFolder(const TavRunner& runner, const std::string& name);
// The browser's relative prefix of a package's files: "../unit_zip_dl/AcitivityRes/<name>/".
std::string ActivityPackagePrefix(const std::string& name);

// A setting's value (tav::Settings()), or its default when it is empty.
std::string Setting(const std::string& value, const char* fallback);

}  // namespace tavcontest
