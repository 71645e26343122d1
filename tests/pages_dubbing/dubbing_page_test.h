#pragma once
// Shared set-up of the dubbing page tests: the harness with a logged-in pupil and the rows of
// the film catalogue, the uploaded and the shared dubbings.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/db_rows.h"
#include "tests/support/page_harness.h"
#include "tests/support/page_package.h"
#include "tests/support/page_rows.h"

namespace dubtest {

struct FilmRow {
    int unitId = 1;
    std::string name = "Film";
    int unitType = 131;
    std::string previewImg;
    std::string zipUrl = "http://res/f.zip";
    int isDel = 0;
    int isNew = 0;
    int difficulty = 0;
    int filmType = 0;
    int voiceType = 0;
    int albumUnitId = 0;
};

struct UploadRow {
    int cartoonId = 1;
    std::string paramData = "stage1";
    std::string cartoonTitle = "Film";
    double score = 0;
    long long createTime = 0;
    std::string videoUrl;
    std::string previewImg;
    std::string zipUrl;
};

struct ShareRow {
    int unitId = 1;
    int userId = 1001;
    std::string publicName = "Amy";
    int publicType = 1;
    std::string mp3File = "http://s/x.mp3";
    int isDel = 0;
};

class DubbingPageTest : public tavtest::PageHarness {
  protected:
    DubbingPageTest() { LoginUser(); }

    void AddFilm(const FilmRow& f) {
        Exec(
            "INSERT INTO tav_filmtrackNewcatalog (unitId, unitType, name, gradeId, previewImg, "
            "zipUrl,"
            " enable, isDel, isNew, difficulty, filmType, voiceType, albumUnitId)"
            " VALUES (?,?,?,0,?,?,1,?,?,?,?,?,?)",
            {f.unitId, f.unitType, f.name, f.previewImg, f.zipUrl, f.isDel, f.isNew, f.difficulty,
             f.filmType, f.voiceType, f.albumUnitId});
    }
    void AddUpload(const UploadRow& u) {
        Exec(
            "INSERT INTO tav_filmMyDubUpload (resultId, userId, cartoonId, videoUrl, score, "
            "createTime,"
            " paramData, cartoonTitle, previewImg, zipUrl) VALUES (1,1001,?,?,?,?,?,?,?,?)",
            {u.cartoonId, u.videoUrl, u.score, static_cast<int64_t>(u.createTime), u.paramData,
             u.cartoonTitle, u.previewImg, u.zipUrl});
    }
    void AddShare(const ShareRow& s) {
        Exec(
            "INSERT INTO tav_filmsharedtrack (unitId, userId, publicName, publicType, mp3File, "
            "fraction,"
            " taskTime, isPublished, isReady, isDel) VALUES (?,?,?,?,?,0,'',1,1,?)",
            {s.unitId, s.userId, s.publicName, s.publicType, s.mp3File, s.isDel});
    }
    // Registers a film package as ready on disk (a film package holds its sentence file).
    void MarkFilmReady(int unitId) {
        tavtest::PagePackage(appDir(), 131, unitId).Write("allSen.dat", "x");
        runner().SetUnitZipFileReady(131, unitId);
    }
    // `n` copies of a row of `table` (columns and values of one SELECT), the counter i
    // running from 0: fast enough for the paging cases.
    void AddRows(int n, const std::string& table, const std::string& columns,
                 const std::string& select) {
        Exec(
            "WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i + 1 < ?) "
            "INSERT INTO " +
                table + " (" + columns + ") SELECT " + select + " FROM c",
            {n});
    }
    std::string RowCount(const std::string& table) {
        return tavtest::QueryOne(UserDb(), "SELECT COUNT(*) FROM " + table);
    }
};

}  // namespace dubtest
