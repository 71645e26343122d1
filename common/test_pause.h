#pragma once
// A stop for the tests that kill the program in the middle of a write: when the setting
// TAV_TEST_PAUSE_AT names the point, the thread that reaches it creates the file named by
// TAV_TEST_PAUSE_FILE (so the test knows the write is half done) and then waits for ever; the
// test ends the program there with SIGKILL. Without the setting (always, outside such tests)
// a point costs one look at the settings.
namespace tav {

void TestPausePoint(const char* point);

}  // namespace tav
