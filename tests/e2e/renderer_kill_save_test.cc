// A save the pupil makes while the program's renderer child dies: whenever the child is killed
// (before the save, as the page presses, or while the browser process stores the result), the
// press stores exactly one result, and the page hears that one result once, never the failure
// that asks it to try again. A save sent as the page's first call to a renderer started again
// is answered too. So is every save of thousands in flight at once, in the installed program on
// a display. Skipped without Chromium (and without Xvfb and openbox for the bursts), and failed
// under CI.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/browser/devtools/chromium_process.h"
#include "tests/e2e/program_harness.h"
#include "tests/e2e/program_window.h"
#include "tests/platform_x11/x11_session.h"
#include "tests/support/require.h"
#include "tests/support/temp_dir.h"
#include "tools/renderer_kill_trial/kill_trial.h"

namespace {

TEST(RendererKillSaveTest, EachPressStoresOneResultWheneverTheRendererDies) {
    TAV_REQUIRE(!tav::browser::devtools::FindChromium({}).empty(), "no Chromium installed");
    killtrial::Session session({TAVCLIENTEDU_PATH, DEMO_API_PATH});
    std::string error;
    ASSERT_TRUE(session.Start(&error)) << error;
    // Five kills: as many as the program restarts its renderer in a minute.
    struct Case {
        const char* moment;
        int delay_ms;
        bool before;
    };
    const Case cases[] = {
        {"before the press: the save is the new renderer's first call", 0, true},
        {"as the page presses", 0, false},
        {"early in the save", 40, false},
        {"in the save", 120, false},
        {"late in the save", 300, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moment);
        const killtrial::Press press =
            session.PressAndKill(std::chrono::milliseconds(c.delay_ms), c.before);
        ASSERT_TRUE(press.killed) << session.Log();
        EXPECT_EQ(press.rows, 1) << press.Describe() << "\n" << session.Log();
        EXPECT_EQ(press.answers, 1) << press.Describe();
        EXPECT_EQ(press.restart_fails, 0) << press.Describe();
        EXPECT_TRUE(press.answer_is_row) << press.Describe();
    }
}

// Thousands of saves in flight when the renderer child dies, in the installed program on a
// display in both drawing modes, on two busy cores: the page sends 2,000 saves at once, the
// child is killed at a moment of the burst (once or twice running), and every save is stored
// exactly once, and its success, naming its own row, is heard once. The page sends again what
// the dead child took with it; the browser answers each call it has carried out already from
// what it kept, however many the page sent.
class RendererKillBurstTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        e2etest::StartWindowSession(session_);
        if (!e2etest::WindowSessionUp()) return;
        ASSERT_NO_FATAL_FAILURE(e2etest::InstallProgram(prefix_.dir()));
    }
    x11test::X11Session session_;
    tavtest::TempDir prefix_;
};

TEST_P(RendererKillBurstTest, EverySaveOfABurstIsStoredOnceWheneverTheRendererDies) {
    if (!e2etest::WindowSessionUp()) return;
    killtrial::Paths paths{(prefix_.path() / "bin" / "tavclientedu").string(), DEMO_API_PATH};
    paths.display = session_.display();
    paths.off_screen = GetParam();
    paths.cores = 2;
    killtrial::Session session(paths);
    std::string error;
    ASSERT_TRUE(session.Start(&error)) << error;
    using std::chrono::milliseconds;
    // The moments of the kills after the page was asked for the saves, and again after the
    // child before took its place: the saves on their way to the child and in it, being stored
    // (the browser takes seconds over 2,000 of them), and being sent again by the page. The two
    // drawing modes share the moments out, one burst each, so that each run stays short.
    struct Case {
        const char* moment;
        std::vector<milliseconds> kills;
    };
    const std::vector<Case> cases =
        GetParam() ? std::vector<Case>{{"while they are stored, and again while they are sent "
                                        "again",
                                        {milliseconds(400), milliseconds(250)}}}
                   : std::vector<Case>{
                         {"early, and again at once", {milliseconds(120), milliseconds(60)}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moment);
        // The two cores are busy while the page sends the saves and the child is killed.
        const killtrial::Burst burst = session.BurstAndKill(2000, c.kills, 2);
        EXPECT_EQ(burst.kills, static_cast<int>(c.kills.size())) << session.Log();
        EXPECT_TRUE(burst.Sound()) << burst.Describe();
    }
}

INSTANTIATE_TEST_SUITE_P(BothModes, RendererKillBurstTest, ::testing::Values(false, true),
                         e2etest::DrawingModeName);

}  // namespace
