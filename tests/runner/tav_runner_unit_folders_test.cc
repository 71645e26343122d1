// The unit-folder start-up: units the server reports as changed are deleted before the scan
// (browser process), the renderer's scan variant, and the default start-up hook.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "runner_test_util.h"
#include "scripted_unit_check.h"

namespace {

namespace fs = std::filesystem;

using runnertest::ScriptedUnitCheck;

class UnitFoldersTest : public runnertest::RunnerTest {
  protected:
    UnitFoldersTest() {
        runner().SetWebBaseUrl("http://127.0.0.1:9/web/");
        runner().SetSessionBackend(&backend);
        for (const char* unit : {"3/5", "7/5", "17/6", "18/6", "2/8", "41/9"})
            home().write(std::string("unit_zip_dl/") + unit + "/__tav__", "");
        home().write("unit_zip_dl/41/9/data.json", "{}");
    }
    bool Exists(const std::string& unit) {
        return fs::exists(home().path() / "unit_zip_dl" / unit);
    }

    ScriptedUnitCheck backend;
};

TEST_F(UnitFoldersTest, ChangedUnitsAreDeletedBeforeTheScan) {
    runner().SetZipLogTimeStamp("20240101000000");
    // Id 5 is in type folders 3 and 7: only the first goes. 6 lies in 17 (tried) and 18 (not);
    // 0 and negative ids name nothing.
    backend.reply = ChangedUnitList{{5, 6, 0, -8, 404}, "20250101000000"};
    runner().RunUnitFolderStartup(false);
    EXPECT_EQ(backend.asked, std::vector<std::string>{"http://127.0.0.1:9/web/|20240101000000"});
    EXPECT_FALSE(Exists("3/5"));
    EXPECT_TRUE(Exists("7/5"));
    EXPECT_FALSE(Exists("17/6"));
    EXPECT_TRUE(Exists("18/6"));
    EXPECT_TRUE(Exists("2/8"));
    EXPECT_EQ(runner().GetZipLogTimeStamp(), "20250101000000");
    EXPECT_FALSE(runner().IsUnitZipFileReady(3, 5));
    EXPECT_TRUE(runner().IsUnitZipFileReady(7, 5));
    EXPECT_FALSE(runner().IsUnitZipFileReady(41, 9));  // data.json without allSen.dat
}

TEST_F(UnitFoldersTest, AFailedCheckOrAnEmptyStampChangesNothing) {
    runner().SetZipLogTimeStamp("20240101000000");
    backend.reply = std::nullopt;
    runner().RemoveChangedUnits();
    backend.reply = ChangedUnitList{{}, ""};
    runner().RemoveChangedUnits();
    EXPECT_EQ(backend.asked.size(), 2u);
    for (const char* unit : {"3/5", "7/5", "17/6", "2/8"}) EXPECT_TRUE(Exists(unit)) << unit;
    EXPECT_EQ(runner().GetZipLogTimeStamp(), "20240101000000");

    // Without a backend nobody is asked and nothing goes.
    runner().SetSessionBackend(nullptr);
    backend.reply = ChangedUnitList{{5}, "x"};
    runner().RemoveChangedUnits();
    EXPECT_TRUE(Exists("3/5"));
    EXPECT_EQ(backend.asked.size(), 2u);
}

TEST_F(UnitFoldersTest, TheRendererScansWithoutAskingAndWithoutTheDataJsonTest) {
    backend.reply = ChangedUnitList{{5}, "x"};
    home().write("unit_zip_dl/131/4/__tav__", "");  // no allSen.dat: never registered
    runner().RunUnitFolderStartup(true);
    EXPECT_TRUE(backend.asked.empty());
    EXPECT_TRUE(Exists("3/5"));
    EXPECT_TRUE(runner().IsUnitZipFileReady(3, 5));
    EXPECT_TRUE(runner().IsUnitZipFileReady(41, 9));
    EXPECT_FALSE(runner().IsUnitZipFileReady(131, 4));
}

TEST_F(UnitFoldersTest, StartUpRunsTheDefaultUnlessAServiceStandsIn) {
    backend.reply = ChangedUnitList{{5}, ""};
    runner().InitBrowser("");
    EXPECT_EQ(backend.asked.size(), 1u);
    EXPECT_FALSE(Exists("3/5"));
    EXPECT_TRUE(runner().IsUnitZipFileReady(7, 5));
    runner().Shutdown();

    // A runner without a program folder touches no folder.
    TavRunner nowhere;
    nowhere.SetSessionBackend(&backend);
    nowhere.RunUnitFolderStartup(false);
    EXPECT_EQ(backend.asked.size(), 1u);
}

// Downloads the program could not finish (killed half-way) leave their temporary files beside
// their targets; the start removes them at any depth, and only them.
TEST_F(UnitFoldersTest, UnfinishedDownloadsAreRemovedAtStart) {
    const std::string uuid = "4f1c2b3a-0000-4000-8000-00000000abcd";
    struct Case {
        std::string path;
        bool removed;
    } const cases[] = {
        {"unit_zip_dl/ListenLib/3/7/item_9.xml." + uuid + ".part", true},
        {"unit_zip_dl/ListenLib/3/7/mp3/a.mp3." + uuid + ".part", true},
        {"unit_zip_dl/7/15/list.xml." + uuid + ".part", true},
        {"film_wav_dl/clip.mp3." + uuid + ".part", true},
        {"activity_img_dl/topic/a b.png." + uuid + ".part", true},
        {"if_cache_dl/3/aGVsbG8." + uuid + ".part", true},
        {"unit_zip_dl/7/15/list.xml", false},
        {"unit_zip_dl/7/15/song.part", false},
        {"unit_zip_dl/7/15/a." + uuid.substr(1) + ".part", false},
        {"task_wav_up/x/a." + uuid + ".part", false},
    };
    for (const Case& c : cases) home().write(c.path, "bytes");
    runner().InitBrowser("");
    for (const Case& c : cases) EXPECT_EQ(!fs::exists(home().path() / c.path), c.removed) << c.path;
    runner().Shutdown();
}

}  // namespace
