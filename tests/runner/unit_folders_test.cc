// UnitFolders on its own, over a temporary program folder: the folder rules, the changed-unit
// check with its stamp, the readiness of single packages, and the clearing of the user's
// resources, which touches nothing without the user's database.
#include "tavurin/runner/unit_folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fake_runner_host.h"
#include "scripted_unit_check.h"
#include "tavurin/runner/runner_settings.h"
#include "tavurin/runner/unit_package_registry.h"
#include "tests/support/db_rows.h"

namespace {

namespace fs = std::filesystem;

class UnitFoldersServiceTest : public ::testing::Test {
  protected:
    UnitFoldersServiceTest()
        : folders_(host_, packages_, settings_,
                   UnitFolders::ChangeCheck{[this] { return backend_; }, [this] { return stamp_; },
                                            [this](const std::string& s) { stamp_ = s; }}) {}

    bool Exists(const std::string& relative) const { return fs::exists(dir_.path() / relative); }

    tavtest::TempDir dir_;
    runnertest::FakeRunnerHost host_{dir_.dir()};
    UnitPackageRegistry packages_;
    RunnerSettings settings_;
    runnertest::ScriptedUnitCheck changes_;
    SessionBackend* backend_ = &changes_;
    std::string stamp_ = "20240101000000";
    UnitFolders folders_;
};

TEST_F(UnitFoldersServiceTest, FolderRulesAndReadinessAfterAnImport) {
    const std::string root = dir_.dir();
    struct Case {
        int type, id;
        std::string folder;
    } const cases[] = {
        {13, -2, root + "film_wav_dl"},          {131, -1, root + "film_wav_dl"},
        {41, 5, root + "unit_zip_dl/41/5"},  // a dubbing unit with a package of its own
        {20, 1, root + "unit_zip_dl/ListenLib"}, {22, 9, root + "unit_zip_dl/ListenLib"},
        {23, 9, root + "unit_zip_dl/WordExLib"}, {7, 15, root + "unit_zip_dl/7/15"},
        {1, -3, root + "unit_zip_dl/1/-3"},  // only dubbing types have clips
    };
    for (const Case& c : cases) EXPECT_EQ(folders_.Folder(c.type, c.id), c.folder) << c.type;

    folders_.SetReady(7, 15);
    folders_.SetReady(131, 4);  // a 131 package needs its sentence file
    dir_.write("unit_zip_dl/131/5/allSen.dat", "");
    folders_.SetReady(131, 5);
    EXPECT_TRUE(packages_.IsReady(7, 15));
    EXPECT_FALSE(packages_.IsReady(131, 4));
    EXPECT_EQ(packages_.Progress(131, 4), -1);
    EXPECT_TRUE(packages_.IsReady(131, 5));
    EXPECT_EQ(packages_.Progress(7, 15), 100);

    dir_.write("film_wav_dl/clip.mp4", "v");
    dir_.write("unit_zip_dl/wx/3/__tav__", "");
    EXPECT_TRUE(folders_.IsDubbingFileReady("D:\\films\\clip.mp4"));
    EXPECT_FALSE(folders_.IsDubbingFileReady(".."));
    EXPECT_TRUE(folders_.IsWordExPackageReady("wx\\3"));
    EXPECT_FALSE(folders_.IsWordExPackageReady("C:wx/3"));
    EXPECT_FALSE(folders_.IsWordExPackageReady("wx/3/../3"));
}

TEST_F(UnitFoldersServiceTest, TheChangedUnitCheckDeletesReportedUnitsAndKeepsItsStamp) {
    for (const char* unit : {"3/5", "7/5", "17/6", "18/6", "4/8"})
        dir_.write(std::string("unit_zip_dl/") + unit + "/__tav__", "");
    changes_.reply = ChangedUnitList{{5, 6, -4, 0}, "20250101000000"};
    folders_.RunStartup(false);
    EXPECT_EQ(changes_.asked, std::vector<std::string>{"http://127.0.0.1:9/web/|20240101000000"});
    EXPECT_FALSE(Exists("unit_zip_dl/3/5"));
    EXPECT_TRUE(Exists("unit_zip_dl/7/5"));  // only the first type folder of an id goes
    EXPECT_FALSE(Exists("unit_zip_dl/17/6"));
    EXPECT_TRUE(Exists("unit_zip_dl/18/6"));  // types above 17 are not looked at
    EXPECT_TRUE(Exists("unit_zip_dl/4/8"));
    EXPECT_EQ(stamp_, "20250101000000");
    EXPECT_FALSE(packages_.IsReady(3, 5));
    EXPECT_TRUE(packages_.IsReady(7, 5));

    // A failed check, or a reply without a stamp, keeps the stamp; the renderer never asks.
    changes_.reply = std::nullopt;
    folders_.RemoveChangedUnits();
    changes_.reply = ChangedUnitList{{8}, ""};
    folders_.RemoveChangedUnits();
    EXPECT_FALSE(Exists("unit_zip_dl/4/8"));
    EXPECT_EQ(stamp_, "20250101000000");
    folders_.RunStartup(true);
    EXPECT_EQ(changes_.asked.size(), 3u);

    // Without a backend nobody is asked; without a program folder nothing is scanned.
    backend_ = nullptr;
    folders_.RemoveChangedUnits();
    backend_ = &changes_;
    host_.appDir.clear();
    packages_.Clear();
    folders_.RunStartup(false);
    EXPECT_EQ(changes_.asked.size(), 3u);
    EXPECT_EQ(packages_.Size(), 0u);
}

TEST_F(UnitFoldersServiceTest, ClearingNeedsTheUserDatabaseAndResetsFlagsAndRegistry) {
    dir_.write("unit_zip_dl/1/5/__tav__", "");
    dir_.write("activity_img_dl/a.png", "png");
    folders_.SetReady(1, 5);
    settings_.Set(RunnerSettings::Flag::kListenLibChecked, true);

    // Nobody logged in: nothing is touched.
    EXPECT_FALSE(folders_.ClearResourceAndRecord());
    EXPECT_TRUE(Exists("unit_zip_dl/1/5/__tav__"));
    EXPECT_TRUE(packages_.IsReady(1, 5));
    EXPECT_TRUE(settings_.Is(RunnerSettings::Flag::kListenLibChecked));

    host_.SetUser(12);
    tavtest::Exec(host_.OpenUserDatabase(),
                  "insert into tav_playlist (playListId, playListName) values ('p', 'n')");
    EXPECT_TRUE(folders_.ClearResourceAndRecord());
    EXPECT_TRUE(fs::is_empty(dir_.path() / "unit_zip_dl"));
    EXPECT_TRUE(fs::is_empty(dir_.path() / "activity_img_dl"));
    EXPECT_EQ(tavtest::QueryOne(host_.OpenUserDatabase(), "select count(*) from tav_playlist"),
              "1");
    EXPECT_FALSE(packages_.IsReady(1, 5));
    EXPECT_FALSE(settings_.Is(RunnerSettings::Flag::kListenLibChecked));
}

}  // namespace
