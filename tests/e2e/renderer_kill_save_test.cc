// A save the pupil makes while the program's renderer child dies: whenever the child is killed
// (before the save, as the page presses, or while the browser process stores the result), the
// press stores exactly one result, and the page hears that one result once, never the failure
// that asks it to try again. A save sent as the page's first call to a renderer started again
// is answered too. Skipped without Chromium.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/browser/devtools/chromium_process.h"
#include "tests/support/require.h"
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

}  // namespace
