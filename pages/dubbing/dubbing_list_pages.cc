/*
 * Turns rows of the user database into the UNIT_INFO loops of the album, film, upload and share
 * pages. Each Render opens the database through the runner, queries a DubbingStore, converts the
 * texts to the system code page and adds what the runner knows about local files. If the database
 * is not open, the page is still output, but without its rows. The two catalogue pages with films
 * share FilmRows. The upload and share lists first call FillUnitOptions for the option list, then
 * load all matching records and cut the requested page out of them in memory.
 */
#include "pages/dubbing/dubbing_list_pages.h"

#include <map>
#include <optional>
#include <vector>

#include "common/file_util.h"
#include "common/string_util.h"
#include "database/stores/dubbing_store.h"
#include "pages/dubbing/dubbing_support.h"
#include "pages/exam/exam_support.h"
#include "tavurin/runner/tav_runner.h"

using tavdub::kFilmUnitType;
using tavexam::HtmlText;

namespace {

// Texts of the stores are UTF-8; the templates take the system code page.
using tavpages::Ansi;
// The low 32 bits of a stored integer.
int32_t Low32(int64_t value) { return static_cast<int32_t>(value); }

// The same two words serve for more than zip packages: the upload list reports whether the dubbing
// file is ready, and the share list needs both the package and the dubbing file.
const char* ZipStatus(bool ready) { return ready ? "already_zipfile" : "none_zipfile"; }

// The film rows of the catalogue pages; only the first film is open.
tmpl::loop FilmRows(const std::vector<tavstore::FilmTrackRow>& films, const TavRunner& runner) {
    tmpl::loop rows;
    // One row object is used for all films and keeps its values between passes, so every marker
    // has to be set on each pass; one set conditionally would show the previous film's value. The
    // other lists here work the same way.
    tmpl::row row;
    for (size_t i = 0; i < films.size(); ++i) {
        const tavstore::FilmTrackRow& f = films[i];
        const int32_t unitId = Low32(f.unitId);
        tmpl::row_var(row, "UNIT_TYPE") = kFilmUnitType;
        tmpl::row_var(row, "UNIT_ID") = unitId;
        tmpl::row_var(row, "UNIT_NAME") = HtmlText(Ansi(f.name));
        tmpl::row_var(row, "UNIT_IS_OPEN") = i == 0;
        tmpl::row_var(row, "UNIT_IS_ENABLE") = Low32(f.enable);
        tmpl::row_var(row, "UNIT_IS_NEW") = Low32(f.isNew);
        // With false, a file of the right name is enough for the picture to count as present; the
        // upload and share lists pass true and also have its content checked.
        tavdub::SetPreviewPicture(row, runner, Ansi(f.previewImg), false);
        tmpl::row_var(row, "UNIT_ZIPFILE") = HtmlText(Ansi(f.zipUrl));
        tmpl::row_var(row, "UNIT_ZIP_STATUS") =
            ZipStatus(runner.IsUnitZipFileReady(kFilmUnitType, unitId));
        rows.push_back(row);
    }
    return rows;
}

}  // namespace

// With an open database UNIT_INFO is set even if there are no albums, as an empty loop; with a
// closed one this method does not set it.
std::string DubAlbumPage::Render(const std::string& /*query*/) {
    TavRunner& runner = this->runner();
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    sql::Database& db = runner.OpenUserDatabase();
    if (db.isOpen()) {
        tmpl::loop rows;
        tmpl::row row;
        for (const tavstore::AlbumRow& a : tavstore::DubbingStore(db).Albums()) {
            tmpl::row_var(row, "UNIT_ID") = Low32(a.unitId);
            tmpl::row_var(row, "UNIT_NAME") = HtmlText(Ansi(a.unitName));
            tmpl::row_var(row, "UNIT_IS_ENABLE") = Low32(a.enable);
            tmpl::row_var(row, "UNIT_CARTOONCOUNT") = Low32(a.cartoonCount);
            tmpl::row_var(row, "UNIT_ISDELETE") = Low32(a.isDelete);
            tmpl::row_var(row, "UNIT_PRIORITY") = Low32(a.priority);
            tavdub::SetPreviewPicture(row, runner, Ansi(a.previewImg), false);
            rows.push_back(row);
        }
        file.get_var("UNIT_INFO") = rows;
    }
    return Output(file);
}

// The heading shows the album name and film count that the caller put in the query. The database
// supplies just the film rows, looked up by the numeric value of unitId.
std::string DubAlbumDetialPage::Render(const std::string& query) {
    TavRunner& runner = this->runner();
    const QueryParams params = ParseQuery(query);
    const std::string& unitId = tavpages::Param(params, "unitId");
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    file.get_var("UNIT_ID") = tavexam::QueryText(unitId);
    file.get_var("UNIT_NAME") =
        HtmlText(StringUtil::UrlUnescapeNonReserved(tavpages::Param(params, "unitName")));
    file.get_var("UNIT_CARTOONCOUNT") =
        tavexam::QueryText(tavpages::Param(params, "unitCartoonCount"));
    file.get_var("_CALLER_") = tavexam::QueryText(tavpages::Param(params, "caller"));
    sql::Database& db = runner.OpenUserDatabase();
    if (db.isOpen())
        file.get_var("UNIT_INFO") =
            FilmRows(tavstore::DubbingStore(db).AlbumFilms(tavpages::AtoiText(unitId)), runner);
    return Output(file);
}

std::string DubListPage::Render(const std::string& /*query*/) {
    TavRunner& runner = this->runner();
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    sql::Database& db = runner.OpenUserDatabase();
    if (db.isOpen()) {
        tavdub::SetOptionLoops(file, runner);
        // The upload list pages read tav_filmMyDubUpload as the synchronisation left it: the
        // film list leaves that table alone.
        const std::string difficulty = runner.GetSelectedCartoonDifficulty();
        const std::string filmType = runner.GetSelectedCartoonFilmType();
        tavstore::FilmSelection selection;
        // The two limits differ on purpose of their values: a difficulty of 0 is a real filter,
        // whereas a film type of 0 leaves that filter at its default. A difficulty of -1 sets no
        // filter either. The voice type is passed on without any such test.
        if (tavpages::AtoiText(difficulty) >= 0)
            selection.difficulty = StringUtil::AnsiToUtf8(difficulty);
        if (tavpages::AtoiText(filmType) > 0) selection.filmType = StringUtil::AnsiToUtf8(filmType);
        selection.voiceType = StringUtil::AnsiToUtf8(runner.GetSelectedCartoonVoiceType());
        file.get_var("UNIT_INFO") =
            FilmRows(tavstore::DubbingStore(db).SelectedFilms(kFilmUnitType, selection), runner);
    }
    return Output(file);
}

DubUploadListPage::DubUploadListPage(const std::string& templatePath, TavRunner& runner,
                                     bool contestStage)
    : TemplatePage(templatePath, runner), contestStage_(contestStage) {}

// Lists the uploads stored under one paramData value. The units returned by FillUnitOptions are
// not needed here, since each result row carries its own title, picture and package address.
std::string DubUploadListPage::Render(const std::string& query) {
    TavRunner& runner = this->runner();
    const QueryParams params = ParseQuery(query);
    const std::string& paramData = tavpages::Param(params, "paramData");
    const tavdub::PageWindow window = tavdub::ReadPageWindow(tavpages::Param(params, "pageNo"),
                                                             tavpages::Param(params, "pageNum"));
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    if (contestStage_) file.get_var("PARAMDATA") = tavexam::QueryText(paramData);
    {
        sql::Database& db = runner.OpenUserDatabase();
        if (db.isOpen()) tavdub::FillUnitOptions(file, db, runner);
    }
    {
        sql::Database& db = runner.OpenUserDatabase();
        if (db.isOpen()) {
            const std::vector<tavstore::MyDubResultRow> results =
                tavstore::DubbingStore(db).MyDubResults(StringUtil::AnsiToUtf8(paramData));
            const int count = static_cast<int>(results.size());
            // The query counts pages from 0 and the template from 1. The sum is made in 64 bits
            // because pageNo may be as large as 2147483647, where adding 1 would overflow an
            // int32_t.
            file.get_var("PAGE_NO") = std::to_string(int64_t{window.pageNo} + 1);
            file.get_var("PAGE_NUM") = window.pageNum;
            file.get_var("PAGE_NUMS") = window.PageCount(count);
            tmpl::loop rows;
            tmpl::row row;
            for (int j = 0; j < count; ++j) {
                // With pageNo 1 and pageNum 20 the rows 20 to 39 are kept. A page past the end
                // gives an empty loop, while the counts still describe the whole result.
                if (j < window.first()) continue;
                if (j >= window.end()) break;
                const tavstore::MyDubResultRow& r = results[j];
                const std::string title = Ansi(r.cartoonTitle);
                const float score = static_cast<float>(r.score);
                const std::string time = tavexam::LocalTimeOfMillis(r.createTime);
                const std::string videoUrl = Ansi(r.videoUrl);
                // A score of 87.456 reads 87.456 on the contest page and 87.5 on the other one; 90
                // reads 90 and 90.0. UNIT_SCORE gets the number itself, not this text.
                const std::string scoreText =
                    contestStage_ ? StringUtil::Format("%g", static_cast<double>(score))
                                  : StringUtil::Format("%.1f", static_cast<double>(score));
                // The literal is converted as well, so that the joined text is in one code page
                // before it is encoded; whoever decodes the Base64 gets system code page bytes,
                // not UTF-8.
                const std::string pseudo =
                    title + "   @   " + scoreText + tavpages::Ansi("分   @   ") + time;
                tmpl::row_var(row, "UNIT_TYPE") = kFilmUnitType;
                tmpl::row_var(row, "UNIT_ID") = Low32(r.cartoonId);
                tmpl::row_var(row, "UNIT_NAME") = HtmlText(title);
                tmpl::row_var(row, "UNIT_SCORE") = score;
                tmpl::row_var(row, "UNIT_CREATETIME") = time;
                tmpl::row_var(row, "B64_UNIT_NAME_PSEUDO") = tavpages::Base64Encode(pseudo);
                tmpl::row_var(row, "UNIT_ID_PSEUDO") = r.rowId;
                tavdub::SetPreviewPicture(row, runner, Ansi(r.previewImg), true);
                tmpl::row_var(row, "UNIT_ZIPFILE") = HtmlText(Ansi(r.zipUrl));
                tmpl::row_var(row, "DUBBING_MP3FILE") = HtmlText(videoUrl);
                tmpl::row_var(row, "UNIT_ZIP_STATUS") =
                    ZipStatus(runner.IsDubbingFileReady(videoUrl));
                // The download path is built from the bare file name, so an address ending in
                // /a.mp4 leads to film_wav_dl/a.mp4. A name that is not a single path component
                // gives an empty text, which also replaces the value left in the row by the
                // previous upload.
                const std::string name = StringUtil::GetFileNameFromPath(videoUrl);
                tmpl::row_var(row, "UNIT_MP4DOWNLOADPATH") =
                    FileUtil::IsSingleComponent(name)
                        ? HtmlText("tavapp://webapps/film_wav_dl/" + name)
                        : std::string();
                rows.push_back(row);
            }
            // This is the total over all pages, not the number of rows shown on this one.
            file.get_var("RECORD_COUNT") = count;
            file.get_var("UNIT_INFO") = rows;
        }
    }
    return Output(file);
}

DubShareListBase::DubShareListBase(const std::string& templatePath, TavRunner& runner,
                                   bool mineOnly)
    : TemplatePage(templatePath, runner), mineOnly_(mineOnly) {}

std::string DubShareListBase::Render(const std::string& query) {
    TavRunner& runner = this->runner();
    const QueryParams params = ParseQuery(query);
    // A negative or zero refUnitId becomes 0, which means no unit filter in the query below;
    // REF_UNITID then shows 0.
    const int32_t refUnitId =
        std::max<int32_t>(0, tavpages::AtoiText(tavpages::Param(params, "refUnitId")));
    // The pupil's own list ignores pageNo and pageNum. Its default window is just a placeholder,
    // as the uses of the window below are skipped when mineOnly_ is set.
    const tavdub::PageWindow window =
        mineOnly_ ? tavdub::PageWindow{}
                  : tavdub::ReadPageWindow(tavpages::Param(params, "pageNo"),
                                           tavpages::Param(params, "pageNum"));
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    file.get_var("REF_UNITID") = refUnitId;
    tavdub::DubUnitMap units;
    {
        sql::Database& db = runner.OpenUserDatabase();
        if (!db.isOpen()) return Output(file);
        // The unit map has to be complete before the tracks are read, because names, pictures and
        // package addresses of the rows come from it and a track without an entry is dropped.
        units = tavdub::FillUnitOptions(file, db, runner);
    }
    const int32_t userId = runner.GetCurUserId();
    {
        sql::Database& db = runner.OpenUserDatabase();
        if (db.isOpen()) {
            const std::vector<tavstore::SharedTrackRow> tracks =
                tavstore::DubbingStore(db).SharedTracks(
                    mineOnly_ ? std::optional<int64_t>(userId) : std::nullopt,
                    refUnitId > 0 ? std::optional<int64_t>(refUnitId) : std::nullopt);
            const int count = static_cast<int>(tracks.size());
            if (!mineOnly_) {
                file.get_var("PAGE_NO") = std::to_string(int64_t{window.pageNo} + 1);
                file.get_var("PAGE_NUM") = window.pageNum;
                file.get_var("PAGE_NUMS") = window.PageCount(count);
            }
            // Starts at the number of tracks found. On the paged list it drops by one for a track
            // in the window that has no known unit or no reachable file; the pupil's own list
            // keeps the full number.
            int recordCount = count;
            tmpl::loop rows;
            tmpl::row row;
            for (int j = 0; j < count; ++j) {
                if (!mineOnly_) {
                    // The window counts tracks as the store returned them, before the tests below,
                    // so a page of 20 from which 3 tracks are dropped shows 17 rows.
                    if (j < window.first()) continue;
                    if (j >= window.end()) break;
                }
                const tavstore::SharedTrackRow& r = tracks[j];
                const int32_t unitId = Low32(r.unitId);
                const int32_t publicType = Low32(r.publicType);
                std::string publicName = Ansi(r.publicName);
                if (publicName.empty()) publicName = tavpages::Ansi("匿名");
                const std::string mp3File = Ansi(r.mp3File);
                const auto unit = units.find(unitId);
                const bool hiddenType = publicType == 97 || publicType == 98 || publicType == 99;
                if (mineOnly_ && hiddenType) continue;
                // On the paged list this test comes before the one for hidden types, and the order
                // affects the count: a hidden track with an unknown unit lowers recordCount, one
                // with a known unit is left out without changing it.
                if (unit == units.end()) {
                    if (!mineOnly_) --recordCount;
                    continue;
                }
                if (hiddenType) continue;
                const bool fileReady = runner.IsDubbingFileReady(mp3File);
                // Either a web address or a ready local file is enough to keep the track. One that
                // has just the web address is still listed, but its status below is none_zipfile.
                if (!tavdub::HasWebScheme(mp3File) && !fileReady) {
                    if (!mineOnly_) --recordCount;
                    continue;
                }
                const tavdub::DubUnitOption& u = unit->second;
                // Joined after the fallback for an empty publicName, so the part behind "@" is
                // filled in either case. The raw text goes into the Base64 marker and the HtmlText
                // form into UNIT_NAME_PSEUDO.
                const std::string pseudo = u.name + "@" + publicName;
                if (mineOnly_) tmpl::row_var(row, "REC_ID") = Low32(r.rowId);
                tmpl::row_var(row, "UNIT_TYPE") = kFilmUnitType;
                tmpl::row_var(row, "UNIT_ID") = unitId;
                tmpl::row_var(row, "UNIT_NAME") = HtmlText(u.name);
                tmpl::row_var(row, "UNIT_NAME_PSEUDO") = HtmlText(pseudo);
                if (!mineOnly_) tmpl::row_var(row, "UNIT_ID_PSEUDO") = r.rowId;
                tmpl::row_var(row, "B64_UNIT_NAME_PSEUDO") = tavpages::Base64Encode(pseudo);
                if (!mineOnly_) tmpl::row_var(row, "IS_ME_SHARE") = Low32(r.userId) == userId;
                tmpl::row_var(row, "PUBLIC_TYPE") = publicType;
                tmpl::row_var(row, "PUBLIC_NAME") = HtmlText(publicName);
                tmpl::row_var(row, "CSS_SHARE_BTN") =
                    publicType == 0 ? "delete_share_btn" : "add_share_btn";
                tavdub::SetPreviewPicture(row, runner, u.previewImg, true);
                tmpl::row_var(row, "UNIT_ZIPFILE") = HtmlText(u.zipUrl);
                tmpl::row_var(row, "DUBBING_MP3FILE") = HtmlText(mp3File);
                tmpl::row_var(row, "UNIT_ZIP_STATUS") = ZipStatus(u.zipReady && fileReady);
                rows.push_back(row);
            }
            file.get_var("RECORD_COUNT") = recordCount;
            file.get_var("UNIT_INFO") = rows;
        }
    }
    return Output(file);
}
