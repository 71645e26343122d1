// A lesson arrives in the whole program: the page asks for a unit package
// ("JsExt.UzfDownload" through app.downloadUnitZipFile), the program downloads it from the
// demonstration API on 127.0.0.1, imports it into its unit folder, reports progress and
// success to the page's callback, and a template page then shows the unit's content. The page
// closes the window only when everything it saw was right.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/browser/devtools/chromium_process.h"
#include "platform/process/child_process.h"
#include "tests/e2e/program_harness.h"
#include "tests/support/temp_dir.h"

namespace e2etest {
namespace {

constexpr auto kLimit = std::chrono::milliseconds(45000);

TEST(PackageDownloadTest, PageDownloadsImportsAndShowsAUnit) {
    TAV_REQUIRE(!tav::browser::devtools::FindChromium({}).empty(), "no Chromium installed");
    tavtest::TempDir home, runtime;
    tavtest::ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path().string());
    DemoApi api;
    ASSERT_TRUE(api.Start("demo-e2e-key")) << api.Err();
    std::filesystem::copy(TAV_FIXTURES_DIR "/web_package", home.path() / "web",
                          std::filesystem::copy_options::recursive);
    home.write("web/index.html",
               R"(<!doctype html><html><head><meta charset="utf-8"></head><body><script>
var seen = [];
app.downloadUnitZipFile(7, 15, ')" +
                   api.base_url() + R"(res/unit/7/15.zip', function (name, args) {
  seen.push(String(args[2]));
  if (args[2] === 'TAV_OK' || args[2] === 'TAV_ERROR')
    location.href = 'pop_tasktest_level2.tpl?unitId=15&unitType=7&seen=' + encodeURIComponent(seen.join(','));
});
</script></body></html>)");

    tav::ChildProcess program;
    tav::ProcessOptions options;
    options.argv = {TAVCLIENTEDU_PATH, "--headless"};
    options.environment =
        ProgramEnvironment(home.dir(), runtime.path().string(),
                           {"TAV_DES_KEY=demo-e2e-key", "TAV_SERVER_BASE_URL=" + api.base_url(),
                            "TAV_WEB_BASE_URL=" + api.base_url()});
    ASSERT_TRUE(program.Start(options));
    const bool ended = program.Wait(kLimit);
    if (!ended) {
        program.Kill(SIGTERM);
        if (!program.Wait(kLimit)) program.Kill(SIGKILL);
    }
    ASSERT_TRUE(ended) << "the unit page did not confirm the download\n" << program.Err();
    EXPECT_EQ(program.ExitCode(), 0) << program.Err();
    const std::filesystem::path unit = home.path() / "unit_zip_dl" / "7" / "15";
    EXPECT_TRUE(std::filesystem::exists(unit / "list.xml"));
    EXPECT_TRUE(std::filesystem::exists(unit / "__tav__"));
    ExpectNoProcessLeftMentioning(home.dir() + "cache");
}

}  // namespace
}  // namespace e2etest
