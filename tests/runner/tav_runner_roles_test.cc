// The runner of each process: the browser's builds the services that reach the databases and
// serves its store operations; the renderer child's builds none of them, so the same operations
// answer their failure value, count the refusal and leave the program folder untouched.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "runner_test_util.h"
#include "tavurin/runner/integral_manager.h"

namespace {

class RolesTest : public runnertest::RunnerTest {
  protected:
    // Operations of the browser-only services, each with the result that shows it was served.
    static void ExpectServed(TavRunner& runner) {
        EXPECT_TRUE(runner.OpenSystemDatabase().isOpen());
        EXPECT_TRUE(runner.OpenUserDatabase().isOpen());
        EXPECT_TRUE(runner.AlreadyShowListentestTips());
        runner.RememberPackageKey(3, 41, "k41");
        EXPECT_EQ(runner.PackageKeyOf(3, 41), "k41");
        runner.SetHistoryTestList({{1, "page"}});
        EXPECT_EQ(runner.GetHistoryTestList().size(), 1u);
        double points = -1;
        EXPECT_TRUE(runner.Integrals().AddIntegral(2, 0, 0, points));
        EXPECT_EQ(points, 2);
    }
};

TEST_F(RolesTest, TheBrowsersRunnerServesItsStoreOperations) {
    EXPECT_EQ(runner().Role(), ProcessRole::kBrowser);
    runner().CloseUserDatabase(12);
    EXPECT_EQ(IntegralManager::Get(), &runner().Integrals());
    EXPECT_TRUE(runner().AwardLoginPoints());
    ExpectServed(runner());
    EXPECT_TRUE(std::filesystem::exists(home().path() / "sys.db"));
    EXPECT_TRUE(std::filesystem::exists(home().path() / "12.db"));
    EXPECT_EQ(runner().RefusedDatabaseRequests(), 0u);
}

TEST_F(RolesTest, TheRenderersRunnerBuildsNoBrowserServiceAndOpensNoFile) {
    runner_.reset();
    TavRunner renderer(ProcessRole::kRenderer);
    renderer.SetAppDir(home().dir());
    EXPECT_EQ(renderer.Role(), ProcessRole::kRenderer);
    // No points manager: the login step is refused, not thrown.
    EXPECT_FALSE(renderer.AwardLoginPoints());
    renderer.CloseUserDatabase(12);
    EXPECT_EQ(renderer.GetCurUserId(), 12);

    EXPECT_FALSE(renderer.OpenSystemDatabase().isOpen());
    EXPECT_FALSE(renderer.OpenUserDatabase().isOpen());
    EXPECT_FALSE(renderer.AlreadyShowListentestTips());
    EXPECT_EQ(renderer.GetLoginInfo(), "");
    renderer.RememberPackageKey(3, 41, "k41");
    EXPECT_EQ(renderer.PackageKeyOf(3, 41), "");
    renderer.SetHistoryTestList({{1, "page"}});
    EXPECT_TRUE(renderer.GetHistoryTestList().empty());
    EXPECT_THROW(renderer.Integrals(), std::logic_error);
    EXPECT_GE(renderer.RefusedDatabaseRequests(), 9u);

    EXPECT_FALSE(std::filesystem::exists(home().path() / "sys.db"));
    EXPECT_FALSE(std::filesystem::exists(home().path() / "12.db"));
    // Start-up and shut-down of the renderer need none of them either.
    renderer.InitRenderer("");
    renderer.ShutdownRenderer();
}

TEST_F(RolesTest, ABrowserRunnerFlaggedAsTheRenderersRefusesUntilTheFlagClears) {
    runner().CloseUserDatabase(12);
    runner().SetInRenderer(true);
    const size_t before = runner().RefusedDatabaseRequests();
    EXPECT_FALSE(runner().OpenUserDatabase().isOpen());
    EXPECT_EQ(runner().PackageKeyOf(3, 41), "");
    EXPECT_EQ(runner().RefusedDatabaseRequests(), before + 2);
    EXPECT_FALSE(std::filesystem::exists(home().path() / "12.db"));
    runner().SetInRenderer(false);
    ExpectServed(runner());
}

}  // namespace
