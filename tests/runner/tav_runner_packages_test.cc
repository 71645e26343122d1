// The unit-package registry scan and queries, and the clearing of a user's resources and
// records that keeps what the server has not received yet.
#include <gtest/gtest.h>

#include <filesystem>

#include "result_test_util.h"

namespace {

using runnertest::Exec;
using runnertest::QueryOne;

class PackageTest : public runnertest::ResultsTest {};

TEST_F(PackageTest, RegistryScan) {
    struct Unit {
        const char* folder;
        const char* marker;
        bool registered;
    } units[] = {
        {"1/5", "__tav__", true},    {"1/6", "list.xml", false}, {"18/5", "__tav__", false},
        {"130/5", "__tav__", false}, {"1/0", "__tav__", false},  {"1/abc", "__tav__", false},
        {"131/7", "__tav__", false}, {"131/8", "__tav__", true}, {"41/9", "__tav__", false},
        {"42/9", "__tav__", true},
    };
    for (const Unit& u : units)
        home().write(std::string("unit_zip_dl/") + u.folder + "/" + u.marker, "");
    home().write("unit_zip_dl/131/8/allSen.dat", "");
    home().write("unit_zip_dl/41/9/data.json", "{}");  // not yet prepared: registered, not ready
    int checks = 0;
    runner().UnitFolderStartup(false, [&] { ++checks; });
    EXPECT_EQ(checks, 1);
    for (const Unit& u : units) {
        const std::string folder = u.folder;
        const int type = std::atoi(folder.c_str());
        const int id = std::atoi(folder.substr(folder.find('/') + 1).c_str());
        EXPECT_EQ(runner().IsUnitZipFileReady(type, id), u.registered) << u.folder;
    }
    runner().SetUnitZipFileReady(2, 3);
    runner().SetUnitZipFileReady(131, 4);  // no allSen.dat: not registered
    EXPECT_TRUE(runner().IsUnitZipFileReady(2, 3));
    EXPECT_FALSE(runner().IsUnitZipFileReady(131, 4));
    runner().ClearUnitZipFileMap();
    EXPECT_FALSE(runner().IsUnitZipFileReady(1, 5));

    EXPECT_EQ(runner().UnitZipFolder(13, -2), home().dir() + "film_wav_dl");
    EXPECT_EQ(runner().UnitZipFolder(21, 2), home().dir() + "unit_zip_dl/ListenLib");
    home().write("film_wav_dl/x.mp4", "v");
    EXPECT_TRUE(runner().IsDubbingFileReady("C:/a/x.mp4"));
    EXPECT_TRUE(runner().IsDubbingFileReady("x.mp4"));
    EXPECT_FALSE(runner().IsDubbingFileReady("C:/a/"));

    // A fresh program folder: the unit folder is made and nothing is checked.
    std::filesystem::remove_all(home().path() / "unit_zip_dl");
    runner().UnitFolderStartup(false, [&] { ++checks; });
    EXPECT_EQ(checks, 1);
    EXPECT_TRUE(std::filesystem::is_directory(home().path() / "unit_zip_dl"));
}

// What an import killed half-way leaves behind is set right at start: the previous package
// moved aside comes back when nothing took its place, and is dropped otherwise; staging
// folders go; a folder not named by the id alone is never taken for the unit.
TEST_F(PackageTest, InterruptedImportsAreUndoneAtStart) {
    namespace fs = std::filesystem;
    const std::string uuid = "0b7e2c1a-4f5d-4e6a-9b8c-7d6e5f4a3b2c";
    struct Leftover {
        std::string folder;  // under unit_zip_dl, with its marker
        std::string after;   // where its content is after the start ("" gone)
    } const leftovers[] = {
        {"7/15.old-" + uuid, "7/15"},  // moved aside, new one not in place
        {"7/16.old-" + uuid, ""},      // moved aside, new one in place
        {"7/16", "7/16"},
        {"7/.staging-" + uuid + "/17", ""},  // unpacked, not installed
        {".staging-" + uuid, ""},
        {"ListenLib.old-" + uuid, "ListenLib"},          // a folder one level up
        {"4/22.old-not-a-uuid", "4/22.old-not-a-uuid"},  // not ours: left alone
    };
    for (const Leftover& l : leftovers)
        home().write("unit_zip_dl/" + l.folder + "/__tav__", l.folder);
    runner().UnitFolderStartup(false, {});
    const fs::path root = home().path() / "unit_zip_dl";
    for (const Leftover& l : leftovers) {
        SCOPED_TRACE(l.folder);
        if (!l.after.empty()) {
            EXPECT_EQ(home().read("unit_zip_dl/" + l.after + "/__tav__"), l.folder);
        }
        if (l.after != l.folder) {
            EXPECT_FALSE(fs::exists(root / l.folder));
        }
    }
    EXPECT_TRUE(runner().IsUnitZipFileReady(7, 15));
    EXPECT_TRUE(runner().IsUnitZipFileReady(7, 16));
    EXPECT_FALSE(runner().IsUnitZipFileReady(4, 22));
    EXPECT_EQ(runner().IsUnitZipFileReady(7, 17), false);
}

TEST_F(PackageTest, ClearingKeepsWhatIsNotUploaded) {
    Exec(runner().OpenSystemDatabase(),
         "insert into tav_user (userId, username, curBookId, "
         "testCatalogTimeStamp) values (12, 'amy', 5, '2025')");
    const std::string sent = runner().SaveEvalScore("", 0, 1, 1, 1, 90, 99, 99);
    const std::string unsent = runner().SaveEvalScore("", 0, 1, 1, 1, 90, 0, 1);
    Exec(user(),
         "insert into tav_integalRecord (type, objId, fraction, integral, createTime, "
         "remark, isUploaded, isDel) values (1, 0, 0, 1, '', '', 0, 0), "
         "(1, 0, 0, 1, '', '', 1, 0)");
    Exec(user(), "insert into tav_playlist (playListId, playListName) values ('p', 'n')");
    Exec(runner().OpenSystemDatabase(),
         "insert into tav_listenLibCatalog (libId, schemeId) values (1, 0)");
    home().write("unit_zip_dl/1/5/__tav__", "");
    home().write("activity_img_dl/a.png", "png");
    home().write("film_wav_dl/a.mp4", "");
    home().write("film_wav_dl/b.mp4", "video");
    home().write("film_wav_dl/c.mp3", "");
    home().write("film_wav_dl/d.mp4.part", "");
    runner().SetBookListSynced(true);
    runner().SetUnitZipFileReady(1, 5);

    EXPECT_TRUE(runner().ClearResourceAndRecord());
    EXPECT_EQ(Count("tav_resultlist"), "1");
    EXPECT_EQ(Column(unsent, "count(*)"), "1");
    EXPECT_EQ(Column(sent, "count(*)"), "0");
    EXPECT_EQ(Count("tav_integalRecord"), "1");
    EXPECT_EQ(Count("tav_playlist"), "1");
    EXPECT_EQ(QueryOne(runner().OpenSystemDatabase(),
                       "select curBookId || '|' || "
                       "testCatalogTimeStamp from tav_user"),
              "0|");
    EXPECT_EQ(QueryOne(runner().OpenSystemDatabase(), "select count(*) from tav_listenLibCatalog"),
              "0");
    EXPECT_TRUE(std::filesystem::is_empty(home().path() / "unit_zip_dl"));
    EXPECT_TRUE(std::filesystem::is_empty(home().path() / "activity_img_dl"));
    EXPECT_FALSE(std::filesystem::exists(home().path() / "film_wav_dl/a.mp4"));
    EXPECT_FALSE(std::filesystem::exists(home().path() / "film_wav_dl/d.mp4.part"));
    EXPECT_TRUE(std::filesystem::exists(home().path() / "film_wav_dl/b.mp4"));
    EXPECT_TRUE(std::filesystem::exists(home().path() / "film_wav_dl/c.mp3"));
    EXPECT_FALSE(runner().IsBookListSynced());
    EXPECT_FALSE(runner().IsUnitZipFileReady(1, 5));

    // A folder that cannot be deleted (missing) ends the work before the flags.
    std::filesystem::remove_all(home().path() / "activity_img_dl");
    runner().SetBookListSynced(true);
    EXPECT_FALSE(runner().ClearResourceAndRecord());
    EXPECT_TRUE(runner().IsBookListSynced());
    TavRunner nobody;
    EXPECT_FALSE(nobody.ClearResourceAndRecord());
}

// Exam scores and task answers that have not reached the server stay; received ones go.
TEST_F(PackageTest, ClearingKeepsScoresAndAnswersNotYetReceived) {
    // Reserved for its answers (not sent yet); discarded; sent with its answers.
    EXPECT_TRUE(runner().SendEvaluationScore(7, 100, 80, "d", "r"));
    EXPECT_TRUE(runner().SendEvaluationScore(8, 100, -1, "d", "r"));
    EXPECT_FALSE(runner().SendEvaluationScoreEx(9, 90, 100, 70, "d", "r", "c", "a"));
    Exec(user(), "update tav_evaluationScore set isUploaded = 1 where testId = 9");
    // Left unsent by a failed answer step.
    EXPECT_TRUE(runner().SendEvaluationScore(10, 100, 60, "d", "r"));
    EXPECT_FALSE(runner().UpdateAnswerStr(10, 10, "b", "c"));
    // A task unit's answer, which nothing has sent.
    EXPECT_TRUE(runner().AddTaskAnswerStr(3, 4, 2, 1, 100, 75, "ans"));
    home().write("unit_zip_dl/1/5/__tav__", "");
    home().write("activity_img_dl/a.png", "png");

    EXPECT_TRUE(runner().ClearResourceAndRecord());
    EXPECT_EQ(QueryOne(user(),
                       "select group_concat(testId || ':' || isUploaded) from (select * "
                       "from tav_evaluationScore order by _ID)"),
              "7:1,10:0");
    EXPECT_EQ(QueryOne(user(), "select group_concat(answer) from tav_taskAnswerInfo"), "ans");
    // The reserved score kept by the clear still takes its answer.
    EXPECT_FALSE(runner().UpdateAnswerStr(7, 7, "b", "c"));
    EXPECT_EQ(QueryOne(user(), "select answer from tav_evaluationScore where testId = 7"), "b");
}

}  // namespace
