#include "pages/dubbing/dubbing_list_pages.h"

#include <map>

#include "common/file_util.h"
#include "common/string_util.h"
#include "database/sql.h"
#include "database/table_definitions.h"
#include "pages/dubbing/dubbing_support.h"
#include "pages/exam/exam_support.h"
#include "pages/page_record.h"
#include "tavurin/runner/tav_runner.h"

using tavdub::kFilmUnitType;
using tavexam::HtmlText;
using tavpages::Int64Of;
using tavpages::IntOf;
using tavpages::TextOf;

namespace {

const char* ZipStatus(bool ready) { return ready ? "already_zipfile" : "none_zipfile"; }

// The film rows of the catalogue pages; only the first film is open.
tmpl::loop FilmRows(sql::Table& table, const TavRunner& runner) {
    tmpl::loop rows;
    tmpl::row row;
    for (int i = 0; i < table.recordCount(); ++i) {
        const sql::Record* r = table.getRecord(i);
        if (!r) continue;
        const int32_t unitId = IntOf(*r, "unitId");
        tmpl::row_var(row, "UNIT_TYPE") = kFilmUnitType;
        tmpl::row_var(row, "UNIT_ID") = unitId;
        tmpl::row_var(row, "UNIT_NAME") = HtmlText(TextOf(*r, "name"));
        tmpl::row_var(row, "UNIT_IS_OPEN") = i == 0;
        tmpl::row_var(row, "UNIT_IS_ENABLE") = IntOf(*r, "enable");
        tmpl::row_var(row, "UNIT_IS_NEW") = IntOf(*r, "isNew");
        tavdub::SetPreviewPicture(row, runner, TextOf(*r, "previewImg"), false);
        tmpl::row_var(row, "UNIT_ZIPFILE") = HtmlText(TextOf(*r, "zipUrl"));
        tmpl::row_var(row, "UNIT_ZIP_STATUS") =
            ZipStatus(runner.IsUnitZipFileReady(kFilmUnitType, unitId));
        rows.push_back(row);
    }
    return rows;
}

}  // namespace

std::string DubAlbumPage::Render(const std::string& /*query*/) {
    TavRunner& runner = *TavRunner::Get();
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    try {
        sql::Database& db = runner.OpenUserDatabase();
        if (db.isOpen()) {
            sql::Table table(db.handle(), "tav_cartoonAlbumList", tabledef::tav_cartoonAlbumList);
            table.open("isDelete <> 1");
            tmpl::loop rows;
            tmpl::row row;
            for (int i = 0; i < table.recordCount(); ++i) {
                const sql::Record* r = table.getRecord(i);
                if (!r) continue;
                tmpl::row_var(row, "UNIT_ID") = IntOf(*r, "unitId");
                tmpl::row_var(row, "UNIT_NAME") = HtmlText(TextOf(*r, "unitName"));
                tmpl::row_var(row, "UNIT_IS_ENABLE") = IntOf(*r, "enable");
                tmpl::row_var(row, "UNIT_CARTOONCOUNT") = IntOf(*r, "cartoonCount");
                tmpl::row_var(row, "UNIT_ISDELETE") = IntOf(*r, "isDelete");
                tmpl::row_var(row, "UNIT_PRIORITY") = IntOf(*r, "priority");
                tavdub::SetPreviewPicture(row, runner, TextOf(*r, "previewImg"), false);
                rows.push_back(row);
            }
            file.get_var("UNIT_INFO") = rows;
        }
    } catch (const sql::Exception&) {
        return "";
    }
    return Output(file);
}

std::string DubAlbumDetialPage::Render(const std::string& query) {
    TavRunner& runner = *TavRunner::Get();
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
    try {
        sql::Database& db = runner.OpenUserDatabase();
        if (db.isOpen()) {
            sql::Table table(db.handle(), "tav_filmtrackNewcatalog",
                             tabledef::tav_filmtrackNewcatalog);
            table.open("albumUnitId = ?", sql::Values{tavpages::AtoiText(unitId)});
            file.get_var("UNIT_INFO") = FilmRows(table, runner);
        }
    } catch (const sql::Exception&) {
        return "";
    }
    return Output(file);
}

std::string DubListPage::Render(const std::string& /*query*/) {
    TavRunner& runner = *TavRunner::Get();
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    try {
        sql::Database& db = runner.OpenUserDatabase();
        if (db.isOpen()) {
            tavdub::SetOptionLoops(file, runner);
            // The upload list pages read tav_filmMyDubUpload as the synchronisation left it:
            // the film list leaves that table alone.
            const std::string difficulty = runner.GetSelectedCartoonDifficulty();
            const std::string filmType = runner.GetSelectedCartoonFilmType();
            std::string where = "unitType = ? AND isDel <> 1";
            sql::Values values{kFilmUnitType};
            if (tavpages::AtoiText(difficulty) >= 0) {
                where += " AND difficulty = ?";
                values.emplace_back(StringUtil::AnsiToUtf8(difficulty));
            }
            if (tavpages::AtoiText(filmType) > 0) {
                where += " AND filmType = ?";
                values.emplace_back(StringUtil::AnsiToUtf8(filmType));
            }
            where += " AND voiceType = ?";
            values.emplace_back(StringUtil::AnsiToUtf8(runner.GetSelectedCartoonVoiceType()));
            sql::Table table(db.handle(), "tav_filmtrackNewcatalog",
                             tabledef::tav_filmtrackNewcatalog);
            table.open(where, values);
            file.get_var("UNIT_INFO") = FilmRows(table, runner);
        }
    } catch (const sql::Exception&) {
        return "";
    }
    return Output(file);
}

DubUploadListPage::DubUploadListPage(const std::string& templatePath, bool contestStage)
    : TemplatePage(templatePath), contestStage_(contestStage) {}

std::string DubUploadListPage::Render(const std::string& query) {
    TavRunner& runner = *TavRunner::Get();
    const QueryParams params = ParseQuery(query);
    const std::string& paramData = tavpages::Param(params, "paramData");
    const tavdub::PageWindow window = tavdub::ReadPageWindow(tavpages::Param(params, "pageNo"),
                                                             tavpages::Param(params, "pageNum"));
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    if (contestStage_) file.get_var("PARAMDATA") = tavexam::QueryText(paramData);
    try {
        sql::Database& db = runner.OpenUserDatabase();
        if (db.isOpen()) tavdub::FillUnitOptions(file, db, runner);
    } catch (const sql::Exception&) {
        return "";
    }
    try {
        sql::Database& db = runner.OpenUserDatabase();
        if (db.isOpen()) {
            sql::Table table(db.handle(), "tav_filmMyDubUpload", tabledef::tav_filmMyDubUpload);
            table.open("paramData = ?", sql::Values{StringUtil::AnsiToUtf8(paramData)});
            const int count = table.recordCount();
            file.get_var("PAGE_NO") = std::to_string(int64_t{window.pageNo} + 1);
            file.get_var("PAGE_NUM") = window.pageNum;
            file.get_var("PAGE_NUMS") = window.PageCount(count);
            tmpl::loop rows;
            tmpl::row row;
            for (int j = 0; j < count; ++j) {
                if (j < window.first()) continue;
                if (j >= window.end()) break;
                const sql::Record* r = table.getRecord(j);
                if (!r) continue;
                const std::string title = TextOf(*r, "cartoonTitle");
                const float score = static_cast<float>(tavpages::DoubleOf(*r, "score"));
                const std::string time = tavexam::LocalTimeOfMillis(Int64Of(*r, "createTime"));
                const std::string videoUrl = TextOf(*r, "videoUrl");
                const std::string scoreText =
                    contestStage_ ? StringUtil::Format("%g", static_cast<double>(score))
                                  : StringUtil::Format("%.1f", static_cast<double>(score));
                const std::string pseudo =
                    title + "   @   " + scoreText + tavpages::Ansi("分   @   ") + time;
                tmpl::row_var(row, "UNIT_TYPE") = kFilmUnitType;
                tmpl::row_var(row, "UNIT_ID") = IntOf(*r, "cartoonId");
                tmpl::row_var(row, "UNIT_NAME") = HtmlText(title);
                tmpl::row_var(row, "UNIT_SCORE") = score;
                tmpl::row_var(row, "UNIT_CREATETIME") = time;
                tmpl::row_var(row, "B64_UNIT_NAME_PSEUDO") = tavpages::Base64Encode(pseudo);
                tmpl::row_var(row, "UNIT_ID_PSEUDO") = Int64Of(*r, "_ID");
                tavdub::SetPreviewPicture(row, runner, TextOf(*r, "previewImg"), true);
                tmpl::row_var(row, "UNIT_ZIPFILE") = HtmlText(TextOf(*r, "zipUrl"));
                tmpl::row_var(row, "DUBBING_MP3FILE") = HtmlText(videoUrl);
                tmpl::row_var(row, "UNIT_ZIP_STATUS") =
                    ZipStatus(runner.IsDubbingFileReady(videoUrl));
                const std::string name = StringUtil::GetFileNameFromPath(videoUrl);
                tmpl::row_var(row, "UNIT_MP4DOWNLOADPATH") =
                    FileUtil::IsSingleComponent(name)
                        ? HtmlText("tavapp://webapps/film_wav_dl/" + name)
                        : std::string();
                rows.push_back(row);
            }
            file.get_var("RECORD_COUNT") = count;
            file.get_var("UNIT_INFO") = rows;
        }
    } catch (const sql::Exception&) {
        return "";
    }
    return Output(file);
}

DubShareListBase::DubShareListBase(const std::string& templatePath, bool mineOnly)
    : TemplatePage(templatePath), mineOnly_(mineOnly) {}

std::string DubShareListBase::Render(const std::string& query) {
    TavRunner& runner = *TavRunner::Get();
    const QueryParams params = ParseQuery(query);
    const int32_t refUnitId =
        std::max<int32_t>(0, tavpages::AtoiText(tavpages::Param(params, "refUnitId")));
    const tavdub::PageWindow window =
        mineOnly_ ? tavdub::PageWindow{}
                  : tavdub::ReadPageWindow(tavpages::Param(params, "pageNo"),
                                           tavpages::Param(params, "pageNum"));
    tmpl::template_file file(templatePath());
    PrepareTemplate(file);
    file.get_var("REF_UNITID") = refUnitId;
    tavdub::DubUnitMap units;
    try {
        sql::Database& db = runner.OpenUserDatabase();
        if (!db.isOpen()) return Output(file);
        units = tavdub::FillUnitOptions(file, db, runner);
    } catch (const sql::Exception&) {
        return "";
    }
    const int32_t userId = runner.GetCurUserId();
    try {
        sql::Database& db = runner.OpenUserDatabase();
        if (db.isOpen()) {
            std::string where = "isDel <> 1";
            sql::Values values;
            if (mineOnly_) {
                where = "userId = ? AND isDel <> 1";
                values.emplace_back(userId);
            }
            if (refUnitId > 0) {
                where += " AND unitId = ?";
                values.emplace_back(refUnitId);
            }
            sql::Table table(db.handle(), "tav_filmsharedtrack", tabledef::tav_filmsharedtrack);
            table.open(where, "_ID DESC", values);
            const int count = table.recordCount();
            if (!mineOnly_) {
                file.get_var("PAGE_NO") = std::to_string(int64_t{window.pageNo} + 1);
                file.get_var("PAGE_NUM") = window.pageNum;
                file.get_var("PAGE_NUMS") = window.PageCount(count);
            }
            int recordCount = count;
            tmpl::loop rows;
            tmpl::row row;
            for (int j = 0; j < count; ++j) {
                if (!mineOnly_) {
                    if (j < window.first()) continue;
                    if (j >= window.end()) break;
                }
                const sql::Record* r = table.getRecord(j);
                if (!r) continue;
                const int32_t unitId = IntOf(*r, "unitId");
                const int32_t publicType = IntOf(*r, "publicType");
                std::string publicName = TextOf(*r, "publicName");
                if (publicName.empty()) publicName = tavpages::Ansi("匿名");
                const std::string mp3File = TextOf(*r, "mp3File");
                const auto unit = units.find(unitId);
                const bool hiddenType = publicType == 97 || publicType == 98 || publicType == 99;
                if (mineOnly_ && hiddenType) continue;
                if (unit == units.end()) {
                    if (!mineOnly_) --recordCount;
                    continue;
                }
                if (hiddenType) continue;
                const bool fileReady = runner.IsDubbingFileReady(mp3File);
                if (!tavdub::HasWebScheme(mp3File) && !fileReady) {
                    if (!mineOnly_) --recordCount;
                    continue;
                }
                const tavdub::DubUnitOption& u = unit->second;
                const std::string pseudo = u.name + "@" + publicName;
                if (mineOnly_) tmpl::row_var(row, "REC_ID") = IntOf(*r, "_ID");
                tmpl::row_var(row, "UNIT_TYPE") = kFilmUnitType;
                tmpl::row_var(row, "UNIT_ID") = unitId;
                tmpl::row_var(row, "UNIT_NAME") = HtmlText(u.name);
                tmpl::row_var(row, "UNIT_NAME_PSEUDO") = HtmlText(pseudo);
                if (!mineOnly_) tmpl::row_var(row, "UNIT_ID_PSEUDO") = Int64Of(*r, "_ID");
                tmpl::row_var(row, "B64_UNIT_NAME_PSEUDO") = tavpages::Base64Encode(pseudo);
                if (!mineOnly_) tmpl::row_var(row, "IS_ME_SHARE") = IntOf(*r, "userId") == userId;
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
    } catch (const sql::Exception&) {
        return "";
    }
    return Output(file);
}
