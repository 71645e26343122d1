/*
 * Does the work the dubbing pages have in common: choosing between a cached and a remote preview
 * picture, turning the runner's option maps into template loops, converting page numbers to row
 * ranges and loading the film units. The functions write straight into the caller's row or
 * template and keep no state of their own. FillUnitOptions reads the films once and uses them both
 * for the option list and for the lookup map it returns.
 */
#include "pages/dubbing/dubbing_support.h"

#include <cmath>

#include "common/file_util.h"
#include "common/string_util.h"
#include "database/stores/dubbing_store.h"
#include "pages/exam/exam_support.h"
#include "pages/template_page.h"
#include "tavurin/runner/tav_runner.h"

namespace tavdub {

bool HasWebScheme(const std::string& text) {
    return text.find("http://") != std::string::npos || text.find("https://") != std::string::npos;
}

void SetPreviewPicture(tmpl::row& row, const TavRunner& runner, const std::string& address,
                       bool requireImage) {
    // Callers reuse one row for a whole list, so the three markers are cleared before the early
    // return; otherwise a film without a picture would show the one before it.
    tmpl::row_var(row, "UNIT_HAS_PIC") = false;
    tmpl::row_var(row, "UNIT_IMG_LOCAL") = "";
    tmpl::row_var(row, "UNIT_IMG_WEB") = "";
    if (address.empty()) return;
    // The parts are joined without adding a slash, so base or address must bring it.
    const std::string full = HasWebScheme(address) ? address : runner.GetServerBaseUrl() + address;
    const std::string name = StringUtil::GetFileNameFromPath(full);
    const std::string relative = "../activity_img_dl/dubbing/" + name;
    if (FileUtil::IsSingleComponent(name)) {
        const std::string local = runner.GetAppDir() + "activity_img_dl/dubbing/" + name;
        const bool present = FileUtil::FileExists(local) && !FileUtil::IsDirectory(local) &&
                             (!requireImage || FileUtil::IsImageFile(local));
        // Set even if the file is absent; the page then gets the local path and the web address
        // together, with UNIT_HAS_PIC false.
        tmpl::row_var(row, "UNIT_IMG_LOCAL") = tavexam::HtmlText(relative);
        if (present) {
            tmpl::row_var(row, "UNIT_HAS_PIC") = true;
            return;
        }
    }
    tmpl::row_var(row, "UNIT_IMG_WEB") = tavexam::HtmlText(full);
}

// A display name of exactly two characters is shown spaced apart; any other name as it is.
static std::string OptionName(const std::string& name) {
    const std::wstring wide = StringUtil::AnsiToWide(name);
    // Four bytes and two characters together mean two double-byte characters; "ab" or "abcd" stays
    // as it is. The spaces are added after HtmlText so that they remain entities.
    if (name.size() != 4 || wide.size() != 2) return tavexam::HtmlText(name);
    return tavexam::HtmlText(StringUtil::WideToAnsi(wide.substr(0, 1))) + "&nbsp;&nbsp;&nbsp;" +
           tavexam::HtmlText(StringUtil::WideToAnsi(wide.substr(1, 1)));
}

static void SetOptionLoop(tmpl::template_file& file,
                          const std::map<std::string, std::string>& options, const char* loopName,
                          const char* valueName, const char* nameName) {
    if (options.empty()) return;
    tmpl::loop rows;
    tmpl::row row;
    // The map sorts its keys as text, so the value "10" comes before "2".
    for (const auto& [value, name] : options) {
        tmpl::row_var(row, valueName) = tavexam::HtmlText(value);
        tmpl::row_var(row, nameName) = OptionName(name);
        rows.push_back(row);
    }
    file.get_var(loopName) = rows;
}

void SetOptionLoops(tmpl::template_file& file, const TavRunner& runner) {
    SetOptionLoop(file, runner.GetCartoonVoiceTypes(), "UNIT_VOICETYPE_PARAM",
                  "UNIT_VOICETYPE_VALUE", "UNIT_VOICETYPE_NAME");
    SetOptionLoop(file, runner.GetCartoonFilmTypes(), "UNIT_FILMTYPE_PARAM", "UNIT_FILMTYPE_VALUE",
                  "UNIT_FILMTYPE_NAME");
    SetOptionLoop(file, runner.GetCartoonDifficulties(), "UNIT_DIFFICULTY_PARAM",
                  "UNIT_DIFFICULTY_VALUE", "UNIT_DIFFICULTY_NAME");
}

int32_t PageWindow::PageCount(int64_t count) const {
    if (count <= 0) return 0;
    // Rounds up: with 100 rows a page, 100 rows need 1 page and 101 need 2. pageNum must be at
    // least 1 here, which ReadPageWindow and the default ensure.
    return static_cast<int32_t>((count + pageNum - 1) / pageNum);
}

PageWindow ReadPageWindow(const std::string& pageNo, const std::string& pageNum) {
    PageWindow w;
    w.pageNo = std::max<int32_t>(0, tavpages::AtoiText(pageNo));
    w.pageNum = tavpages::AtoiText(pageNum);
    if (w.pageNum < 1) w.pageNum = 100;
    return w;
}

DubUnitMap FillUnitOptions(tmpl::template_file& file, sql::Database& db, const TavRunner& runner) {
    DubUnitMap units;
    tmpl::loop rows;
    tmpl::row row;
    for (const tavstore::FilmTrackRow& film : tavstore::DubbingStore(db).Films(kFilmUnitType)) {
        DubUnitOption unit;
        unit.unitId = static_cast<int32_t>(film.unitId);
        unit.name = StringUtil::Utf8ToAnsi(film.name);
        unit.previewImg = StringUtil::Utf8ToAnsi(film.previewImg);
        unit.zipUrl = StringUtil::Utf8ToAnsi(film.zipUrl);
        unit.zipReady = runner.IsUnitZipFileReady(kFilmUnitType, unit.unitId);
        tmpl::row_var(row, "OP_UNIT_ID") = unit.unitId;
        tmpl::row_var(row, "OP_UNIT_NAME") = tavexam::HtmlText(unit.name);
        rows.push_back(row);
        // Comes last because the move empties the unit's texts, which the option row still reads.
        // A repeated id keeps both its rows in OPTION_INFO but has one entry in the map.
        units.emplace(unit.unitId, std::move(unit));
    }
    file.get_var("OPTION_INFO") = rows;
    return units;
}

}  // namespace tavdub
