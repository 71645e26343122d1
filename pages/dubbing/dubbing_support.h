#pragma once
// Helpers shared by the dubbing pages: the film unit type, web-address tests, the preview
// pictures of the picture cache, Base64 of the pseudo names, the page window of the paged
// lists and the film-unit option list.
#include <cstdint>
#include <map>
#include <string>

#include "database/sql_database.h"
#include "tmpl/tmpl.h"

class TavRunner;

namespace tavdub {

// The unit type of dubbing films.
inline constexpr int32_t kFilmUnitType = 131;

// Whether a text holds a web address ("http://" or "https://" anywhere in it).
bool HasWebScheme(const std::string& text);

// Sets UNIT_HAS_PIC, UNIT_IMG_LOCAL and UNIT_IMG_WEB of a row for a preview-picture address
// (system code page). A relative address is taken from the server; the picture counts as
// present when its file is in activity_img_dl/dubbing of the program folder (and, with
// `requireImage`, begins like a picture). The page never fetches it.
void SetPreviewPicture(tmpl::row& row, const TavRunner& runner, const std::string& address,
                       bool requireImage);

// The voice-type, film-type and difficulty option loops of the runner's option maps, in this
// order (a loop stays unset when its map is empty); a name of two characters is shown with the
// characters spaced apart.
void SetOptionLoops(tmpl::template_file& file, const TavRunner& runner);

// The page window of a paged list read from the query's pageNo and pageNum: pageNo 0-based,
// never negative; a page size below 1 means 100.
struct PageWindow {
    int32_t pageNo = 0;
    int32_t pageNum = 100;
    int64_t first() const { return int64_t{pageNo} * pageNum; }
    int64_t end() const { return (int64_t{pageNo} + 1) * pageNum; }
    // Pages needed for `count` rows: 0 for none.
    int32_t PageCount(int64_t count) const;
};
PageWindow ReadPageWindow(const std::string& pageNo, const std::string& pageNum);

// One film unit of the catalogue.
struct DubUnitOption {
    int32_t unitId = 0;
    std::string name;
    std::string previewImg;
    std::string zipUrl;
    bool zipReady = false;
};
using DubUnitMap = std::map<int32_t, DubUnitOption>;

// Fills OPTION_INFO with the film units (type 131, not deleted) in table order and returns
// them by unit id, the first row of an id winning. Throws tavstore::StoreError like the database.
DubUnitMap FillUnitOptions(tmpl::template_file& file, sql::Database& db, const TavRunner& runner);

}  // namespace tavdub
